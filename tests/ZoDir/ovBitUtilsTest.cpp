#include "ZoDir/ovBitUtils.h"

#include <gtest/gtest.h>

TEST(ovBitUtils, BitSetKeepsBitsInsideItsSize) {
  auto set = MakeOwned<TBitSet>();
  set->SetSize(0x10000);
  EXPECT_EQ(set->Bytes().size(), 0x2000u);
  set->SetBit(0x10000, true);
  EXPECT_FALSE(set->GetBit(0x10000));
  EXPECT_FALSE(set->GetBit(-1));
  set->SetBit(0xFFFF, true);
  EXPECT_TRUE(set->GetBit(0xFFFF));
  for (int i = 0; i < 16; ++i) set->SetBit(i, true);
  set->SetSize(3);
  set->SetSize(16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(set->GetBit(i), i < 3) << i;
  set->SetSize(-5);
  EXPECT_EQ(set->Size(), 16);
}
