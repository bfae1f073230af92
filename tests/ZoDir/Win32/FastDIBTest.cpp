/*
 * Checks a bitmap that keeps its pixels in one block of memory: the row length and colour masks
 * derived from its size, failed allocations, brush fills, saving as BMP and decoding run-length
 * data. It also covers the bridge to the TBitmap family, where BitmapFactoryHook creates such
 * bitmaps and WrapFastDIB puts one around an existing DIB. SetSize is what creates the pixels, so
 * the tests call it before they draw, save or decode. The last case looks at the processor
 * features.
 */
#include "ZoDir/Win32/FastDIB.h"

#include "ZoDir/Graphics/SysPixelFormat.h"
#include "ZoDir/ovStream.h"
#include "fixtures/DebugCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <unistd.h>

TEST(FastDIB, SizesAndMasks) {
  TOwned<TFastDIB> d = MakeOwned<TFastDIB>();
  d->SetSize(3, 2, 24);
  // Three pixels of 24 bits take 9 bytes, and rows are rounded up to a multiple of 4, which gives
  // 12 with a gap of 3.
  EXPECT_EQ(d->BytesPerRow, 12);
  EXPECT_EQ(d->Gap, 3);
  EXPECT_EQ(d->Size, 24);
  ASSERT_EQ(d->Scanlines.size(), 2u);
  EXPECT_EQ(d->Scanlines[1], d->Bits + 12);
  uint8_t* bits = d->Bits;
  d->SetSize(3, 2, 24);
  EXPECT_EQ(d->Bits, bits) << "the same values keep the pixels";

  d->SetSize(10, 10, 16);
  EXPECT_EQ(d->Info.bmiHeader.biCompression, BI_RGB);
  EXPECT_EQ(d->RMask, 0x7C00u);
  EXPECT_EQ(d->GMask, 0x3E0u);
  EXPECT_EQ(d->BMask, 0x1Fu);
  d->SetSize(10, 10, 0);  // the screen's depth: 32 bits with masks
  EXPECT_EQ(d->Bpp, 32);
  EXPECT_EQ(d->Info.bmiHeader.biCompression, BI_BITFIELDS);
  EXPECT_EQ(d->RMask, 0xFF0000u);
  EXPECT_EQ(d->BMask, 0xFFu);
  // The last three arguments are the bits for red, green and blue. The masks are packed from the
  // top: 5 bits at 0xF800, 6 at 0x7E0, 5 at 0x1F.
  d->SetSizeEx(4, 4, 16, 5, 6, 5);
  EXPECT_EQ(d->RMask, 0xF800u);
  EXPECT_EQ(d->GMask, 0x7E0u);
  EXPECT_EQ(d->BMask, 0x1Fu);
  d->SetSize(9, 1, 1);
  // Nine pixels of 1 bit need 2 bytes and are padded to 4; at 4 bits they need 5 and are padded to
  // 8.
  EXPECT_EQ(d->BytesPerRow, 4);
  d->SetSize(9, 1, 4);
  EXPECT_EQ(d->BytesPerRow, 8);
}

TEST(FastDIB, AllocationFailuresRaise) {
  TOwned<TFastDIB> d = MakeOwned<TFastDIB>();
  try {
    // A row is 65500 * 3 = 196500 bytes, so the whole would be nearly 12.9 billion bytes, more
    // than a 32-bit size can express.
    d->SetSize(65500, 65500, 24);
    FAIL();
  } catch (const EOutOfMemory& e) {
    EXPECT_STREQ(e.what(), "DIB too large: 65500 x 65500 pixels at 24 bits");
  }
  // A failed SetSize leaves no pixels behind, and the same object can be tried again.
  EXPECT_EQ(d->Bits, nullptr);
  EXPECT_THROW(d->SetSize(-3, 2, 24), EOutOfMemory);
  EXPECT_THROW(d->SetSize(3, 2, 12), EOutOfMemory);
  EXPECT_THROW(TOwned<TBitmap>(BitmapFactoryHook(65500, 65500, pfA8R8G8B8, {}, nullptr, TDibBitmap::StaticClass())),
               EOutOfMemory);
}

TEST(FastDIB, FactoryAndBridge) {
  TOwned<TBitmap> b(BitmapFactoryHook(3, 2, pfA8R8G8B8, {}, nullptr, TDibBitmap::StaticClass()));
  auto* dib = dynamic_cast<TDibBitmap*>(b.get());
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->DIB()->Bpp, 32);
  EXPECT_EQ(dib->ScanLine(0), dib->DIB()->Scanlines[1]) << "row 0 is the top: the last row in memory";
  EXPECT_EQ(dib->ScanLine(1), dib->DIB()->Bits);
  // Not a DIB format, or not exactly the class: handed on (nobody makes a TDibBitmap).
  EXPECT_EQ(BitmapFactoryHook(3, 2, pfB8G8R8, {}, nullptr, TDibBitmap::StaticClass()), nullptr);
  EXPECT_EQ(BitmapFactoryHook(3, 2, pfB5G5R5X1, {}, nullptr, TDibBitmap::StaticClass()), nullptr);
  TOwned<TBitmap> other(BitmapFactoryHook(3, 2, pfA8R8G8B8, {}, nullptr, TSysBitmap::StaticClass()));
  EXPECT_STREQ(other->ClassName(), "TSysDirectWrapper");

  // "B5G6R5" DIBs have the 5-6-5 layout, so a copy keeps its colours.
  TOwned<TSysBitmap> red(CreateSysBitmap(2, 2, pfA8R8G8B8));
  red->FillRect(RECT{0, 0, 2, 2}, 0xFFFF0000u);
  TOwned<TBitmap> dib16(red->CreateCopy(pfB5G6R5, TDibBitmap::StaticClass()));
  ASSERT_NE(dib16, nullptr);
  auto* d16 = static_cast<TDibBitmap*>(dib16.get());
  // Full red fills the top five bits, 31 << 11 = 0xF800. The surface check after it shows that GDI
  // reads the same layout.
  EXPECT_EQ(d16->Row16(0)[0], 0xF800);
  TGdiSurface s;
  ASSERT_TRUE(GdiGetDCSurface(d16->DIB()->hDC, s));
  EXPECT_EQ(GdiPixelToColor(s, 1, 1), RGB(255, 0, 0));

  TOwned<TFastDIB> plain = MakeOwned<TFastDIB>();
  plain->SetSize(2, 2, 16);
  // plain goes on owning the DIB, so the wrapper is created with false and must not free it.
  TOwned<TDibBitmap> w(WrapFastDIB(plain.get(), false));
  EXPECT_EQ(w->PixelFormat, pfB5G5R5X1) << "an uncompressed 16-bit DIB is 5-5-5";
  plain->SetSize(2, 2, 24);
  TOwned<TDibBitmap> w24(WrapFastDIB(plain.get(), false));
  EXPECT_EQ(w24->PixelFormat, pfR8G8B8);

  TDebugCapture capture;
  // plain has 24 bits at this point, which does not fit the 32-bit format asked for.
  EXPECT_THROW(TDibBitmap(plain.get(), pfA8R8G8B8, false), EAbort);
  EXPECT_THROW(DibBitsToPixelFormat(12), EAbort);
  EXPECT_EQ(DibBitsToPixelFormat(8), pfY8);
  EXPECT_EQ(DibBitsToPixelFormat(15), pfB5G5R5X1);
}

TEST(FastDIB, BrushFill) {
  TOwned<TFastDIB> d = MakeOwned<TFastDIB>();
  d->SetSize(4, 2, 24);
  d->SetBrush(BS_SOLID, 0, RGB(10, 20, 30));
  // The right and bottom edges are excluded, so pixels 1 and 2 of the top row are painted. The
  // colour is stored blue first: 30, 20, 10.
  d->FillRect(RECT{1, 0, 3, 1});
  TOwned<TDibBitmap> w(WrapFastDIB(d.get(), false));
  EXPECT_EQ(w->Row24(0)[1], (TFColor{30, 20, 10}));
  EXPECT_EQ(w->Row24(0)[3], TFColor{});
  EXPECT_EQ(w->Row24(1)[1], TFColor{});
  // The handle is kept as a plain value, to ask GDI afterwards whether the object still exists.
  HBRUSH first = d->Brush;
  d->SetBrush(BS_HATCHED, HS_VERTICAL, RGB(1, 1, 1));
  EXPECT_EQ(GetObjectType(first), 0u) << "the previous brush is deleted";
}

TEST(FastDIB, SaveToStream) {
  struct TCase {
    int Bits;
    int Offset;
  };
  // The two headers take 14 + 40 = 54 bytes. At 8 bits a palette of 256 * 4 follows, giving 1078,
  // and depth 0 picks 32 bits with three 4-byte masks, giving 66.
  for (const TCase c : {TCase{24, 54}, TCase{8, 1078}, TCase{16, 54}, TCase{0, 66}}) {
    TOwned<TFastDIB> d = MakeOwned<TFastDIB>();
    d->SetSize(3, 2, c.Bits);
    // A marker in the first pixel byte, looked for again at the offset that the file header gives.
    if (d->Bits) d->Bits[0] = 0xAB;
    TOwned<TMemoryStream> m = MakeOwned<TMemoryStream>();
    d->SaveToStream(m.get());
    m->SetPosition(0);
    // 0x4D42 read low byte first is "BM", the signature of a BMP file.
    EXPECT_EQ(m->ReadWord(), 0x4D42);
    const uint32_t size = m->ReadCardinal();
    m->ReadCardinal();
    const uint32_t offset = m->ReadCardinal();
    EXPECT_EQ(int(offset), c.Offset) << c.Bits;
    EXPECT_EQ(int64_t(size), int64_t(offset) + d->Size);
    EXPECT_EQ(m->GetSize(), int64_t(size));
    m->SetPosition(offset);
    EXPECT_EQ(m->ReadByte(), 0xAB);
  }
}

TEST(FastDIB, SaveToFile) {
  char dir[] = "/tmp/lvx_dib_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/x.bmp";
  TOwned<TFastDIB> d = MakeOwned<TFastDIB>();
  d->SetSize(3, 2, 24);
  d->SaveToFile(PosixToProgramPath(path));
  d->SaveToFile(PosixToProgramPath(path));  // replaces the file
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  fseek(f, 0, SEEK_END);
  EXPECT_EQ(ftell(f), 54 + 24);
  fclose(f);
  // The file goes first, because rmdir removes empty directories only.
  remove(path.c_str());
  rmdir(dir);
}

TEST(FastDIB, RunLengthDecoding) {
  TOwned<TFastDIB> d = MakeOwned<TFastDIB>();
  d->SetSize(6, 3, 8);
  // 3 x 5, end of line, absolute run 7 8 9 (padded), delta (1, 1), 2 x 4 beyond the row,
  // end of bitmap, then a run that must not be read.
  const uint8_t rle8[] = {3, 5, 0, 0, 0, 3, 7, 8, 9, 0, 0, 2, 1, 1, 9, 4, 0, 1, 6, 1};
  // The jump leads from column 3 of the second line to column 4 of the third. The run of nine 4s
  // finds room for two pixels there, and the rest must not spill out of the row.
  d->DecodeRLE8(rle8);
  EXPECT_EQ(std::memcmp(d->ScanLine(0), "\5\5\5\0\0\0", 6), 0);
  // The escapes are octal, so \10 and \11 are 8 and 9.
  EXPECT_EQ(std::memcmp(d->ScanLine(1), "\7\10\11\0\0\0", 6), 0);
  EXPECT_EQ(std::memcmp(d->ScanLine(2), "\0\0\0\0\4\4", 6), 0);
  d->DecodeRLE8(std::span<const uint8_t>(rle8, 3));  // cut data stops safely

  TOwned<TFastDIB> n = MakeOwned<TFastDIB>();
  n->SetSize(5, 2, 4);
  // A run alternates the two halves of its byte, so five pixels of 0x12 are 1 2 1 2 1 and the last
  // byte holds 0x10. The absolute run takes A, B and C from two bytes and needs no padding.
  const uint8_t rle4[] = {5, 0x12, 0, 0, 0, 3, 0xAB, 0xC0, 0, 1};
  n->DecodeRLE4(rle4);
  EXPECT_EQ(n->ScanLine(0)[0], 0x12);
  EXPECT_EQ(n->ScanLine(0)[1], 0x12);
  EXPECT_EQ(n->ScanLine(0)[2], 0x10);
  EXPECT_EQ(n->ScanLine(1)[0], 0xAB);
  EXPECT_EQ(n->ScanLine(1)[1], 0xC0);
}

TEST(FastDIB, ProcessorFeatures) {
  EXPECT_GE(CPUFeatures.Count, 1);
#if defined(__x86_64__)
  // The vendor text of x86 processors is twelve characters, delivered in three 4-byte registers.
  EXPECT_EQ(std::strlen(CPUFeatures.Vendor), 12u);
  // SSE2 and MMX belong to the x86-64 baseline, so both flags must be set on such a machine.
  EXPECT_TRUE(CPUFeatures.Flags & cfSSE2);
  EXPECT_TRUE(CPUFeatures.Flags & cfMMX);
#endif
}
