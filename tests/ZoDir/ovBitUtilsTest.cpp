/*
 * Checks the bit counting functions at their edges and TBitSet's bounds and resizing.
 */
#include "ZoDir/ovBitUtils.h"

#include <gtest/gtest.h>

TEST(BitUtils, PopcountAndParity) {
  EXPECT_EQ(Popcount32(0), 0);
  EXPECT_EQ(Popcount32(0xFFFFFFFFu), 32);
  EXPECT_EQ(Popcount32(0x80000001u), 2);
  EXPECT_EQ(Parity32(7), 1);
  EXPECT_EQ(Parity32(0xFFFFFFFFu), 0);
  EXPECT_EQ(Parity32(0x00010000u), 1);
  EXPECT_EQ(Parity32(0x00010001u), 0);
}

TEST(BitSet, BoundsAndResizing) {
  auto s = MakeOwned<TBitSet>();
  s->SetSize(0x10000);
  // 0x10000 bits at 8 to a byte make 0x2000 bytes.
  EXPECT_EQ(s->Bytes().size(), 0x2000u);
  s->SetBit(0x10000, true);
  EXPECT_FALSE(s->GetBit(0x10000));
  s->SetBit(-1, true);
  EXPECT_FALSE(s->GetBit(-1));
  s->SetBit(0xFFFF, true);
  EXPECT_TRUE(s->GetBit(0xFFFF));
  // Bit 0xFFFF is bit 7 of the last byte, since bits are numbered from the low end.
  EXPECT_EQ(s->Bytes().back(), 0x80);
  s->SetSize(16);
  for (int i = 0; i < 16; ++i) s->SetBit(i, true);
  // Shrinking to 3 keeps the first byte, so its bits 3 to 7 must be cleared or they would reappear
  // when the set grows again.
  s->SetSize(3);
  s->SetSize(-4);  // ignored
  EXPECT_EQ(s->Size(), 3);
  EXPECT_FALSE(s->GetBit(3));
  s->SetSize(16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(s->GetBit(i), i < 3) << i;
  s->SetBit(2, false);
  EXPECT_FALSE(s->GetBit(2));
  s->SetSize(9);
  EXPECT_EQ(s->Bytes().size(), 2u);
}
