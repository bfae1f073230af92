/*
 * Builds BMP files and compressed image containers in memory, reads them back and compares pixels,
 * formats and stream positions. Streams start with filler bytes, so a reader must work from the
 * current position, and a refused input must leave the position where it was. BMP tests go through
 * Read, which returns a bitmap or null; container tests go through LoadGfx, which returns a store
 * whose picture is decoded on the first request for it. Damage to a container's header refuses the
 * load, while damage to its payload shows up only as a substitute picture. The last test checks
 * the order in which the two loaders are registered.
 */
#include "ZoDir/Graphics/SysBitmapLoader.h"
#include "ZoDir/Graphics/SysGfxLoader.h"
#include "ZoDir/Graphics/ovBitmapLoader.h"
#include "ZoDir/ovStream.h"

#include "fixtures/BmpFile.h"
#include "fixtures/Deflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace bmpfile;

// Puts lead filler bytes before the data and leaves the position just behind them, so offsets
// counted from the start of the stream instead of the start of the picture would read the wrong
// bytes.
TOwned<TMemoryStream> StreamOf(const Bytes& b, size_t lead = 0) {
  auto m = MakeOwned<TMemoryStream>();
  Bytes all(lead, 0xEE);
  all.insert(all.end(), b.begin(), b.end());
  m->WriteData(all.data(), int32_t(all.size()));
  m->SetPosition(int64_t(lead));
  return m;
}

// Every refused file in the BmpReader tests also passes the check that the position is back at 3;
// the caller only sees null.
TOwned<TDirectBitmap> Read(const Bytes& b) {
  auto m = StreamOf(b, 3);
  TOwned<TDirectBitmap> r(ReadBmpStream(m.get()));
  if (!r) {
    EXPECT_EQ(m->GetPosition(), 3);
  }
  return r;
}

// Valid only for 24-bit bitmaps, as it steps through the row by the size of TFColor. Row 0 is the
// top row.
TFColor Px(TDirectBitmap* b, int x, int y) { return reinterpret_cast<TFColor*>(b->Row(y))[x]; }

// The members are in the order blue, green, red, as in the file, so Red has its 255 last.
const TFColor Red{0, 0, 255}, Green{0, 255, 0}, Blue{255, 0, 0}, Black{0, 0, 0}, White{255, 255, 255};

TEST(BmpReader, PaletteDepthsBottomUpAndTopDown) {
  // 1 bit: rows padded to 4 bytes; first file row is the bottom row.
  auto one = Read(MakeBmp({3, 2, 1, 0, 2, Palette({Black, White}), {0xA0, 0, 0, 0, 0x40, 0, 0, 0}}));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->PixelFormat, pfR8G8B8);
  // 0xA0 is 1010 0000, giving white, black, white from the high bit down. As the first file row it
  // lands in y = 1; 0x40 then makes only the middle pixel of y = 0 white.
  EXPECT_EQ(Px(one.get(), 0, 1), White);
  EXPECT_EQ(Px(one.get(), 1, 1), Black);
  EXPECT_EQ(Px(one.get(), 2, 1), White);
  EXPECT_EQ(Px(one.get(), 1, 0), White);
  // 4 bits, top-down, high nibble first, odd width.
  auto four = Read(MakeBmp({3, -1, 4, 0, 3, Palette({Red, Green, Blue}), {0x12, 0x00, 0, 0}}));
  ASSERT_TRUE(four);
  // 0x12 holds indexes 1 and 2, Green and Blue; the third pixel is the high nibble of the next
  // byte, index 0, Red.
  EXPECT_EQ(Px(four.get(), 0, 0), Green);
  EXPECT_EQ(Px(four.get(), 1, 0), Blue);
  EXPECT_EQ(Px(four.get(), 2, 0), Red);
  // 8 bits with two colours used: index 2 and above are black.
  auto eight = Read(MakeBmp({2, 1, 8, 0, 2, Palette({Red, Green}), {1, 7, 0, 0}}));
  ASSERT_TRUE(eight);
  EXPECT_EQ(Px(eight.get(), 0, 0), Green);
  EXPECT_EQ(Px(eight.get(), 1, 0), Black);
}

TEST(BmpReader, DirectDepthsAndMasks) {
  // The negative height makes the first file row the top one. Each row is 3 bytes of pixel plus 1
  // of padding, so the second pixel starts at byte 4.
  auto top = Read(MakeBmp({1, -2, 24, 0, 0, {}, {1, 2, 3, 0, 4, 5, 6, 0}}));
  ASSERT_TRUE(top);
  EXPECT_EQ(Px(top.get(), 0, 0), (TFColor{1, 2, 3}));
  EXPECT_EQ(Px(top.get(), 0, 1), (TFColor{4, 5, 6}));

  Bytes m565, m555;
  Put32(m565, 0xF800), Put32(m565, 0x7E0), Put32(m565, 0x1F);
  Put32(m555, 0x7C00), Put32(m555, 0x3E0), Put32(m555, 0x1F);
  auto a = Read(MakeBmp({1, 1, 16, 3, 0, m565, {0x34, 0x12, 0, 0}}));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->PixelFormat, pfB5G6R5);
  // 16-bit pixels are kept as stored, low byte first, not widened to 24 bits.
  EXPECT_EQ(a->Row(0)[0], 0x34);
  auto b = Read(MakeBmp({1, 1, 16, 3, 0, m555, {0, 0, 0, 0}}));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->PixelFormat, pfB5G5R5X1);
  // Without masks (compression 0), 16-bit data counts as 5-5-5.
  EXPECT_EQ(Read(MakeBmp({1, 1, 16, 0, 0, {}, {0, 0, 0, 0}}))->PixelFormat, pfB5G5R5X1);
  // A 124-byte header carries its masks inside.
  TBmpSpec v5{1, 1, 16, 3, 0, {}, {0, 0, 0, 0}, 124};
  Bytes file = MakeBmp(v5);
  // 14 bytes of file header and 40 of basic info header come before the masks, so red, green and
  // blue occupy bytes 54 to 65.
  for (int i = 0; i < 12; ++i) file[14 + 40 + i] = m565[i];
  auto c = Read(file);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->PixelFormat, pfB5G6R5);

  auto alpha = Read(MakeBmp({1, 1, 32, 0, 0, {}, {9, 8, 7, 0}}));
  ASSERT_TRUE(alpha);
  EXPECT_EQ(alpha->PixelFormat, pfA8R8G8B8);
  // A zero alpha byte stays zero; the reader does not turn such pixels opaque.
  EXPECT_EQ(alpha->Row(0)[3], 0);
  EXPECT_EQ(alpha->Row(0)[0], 9);
}

TEST(BmpReader, RunLengthData) {
  // RLE8, 4 x 2: run of 3, absolute 3 (odd, padded), EOL, end.
  auto r8 = Read(MakeBmp({4, 2, 8, 1, 3, Palette({Black, Red, Green}),
                          {3, 1, 0, 0, 0, 3, 2, 2, 1, 0, 0, 1}}));
  ASSERT_TRUE(r8);
  // The first row decoded is the bottom one: the run fills x = 0 to 2 with Red, and x = 3, never
  // written, stays at index 0, Black. After the end of line, the absolute block writes 2, 2, 1
  // into y = 0; its fourth byte is padding.
  EXPECT_EQ(Px(r8.get(), 0, 1), Red);
  EXPECT_EQ(Px(r8.get(), 2, 1), Red);
  EXPECT_EQ(Px(r8.get(), 3, 1), Black);
  EXPECT_EQ(Px(r8.get(), 0, 0), Green);
  EXPECT_EQ(Px(r8.get(), 2, 0), Red);
  // RLE4: a run of alternating indexes, a delta, an absolute run of 3 (2 bytes).
  auto r4 = Read(MakeBmp({4, -2, 4, 2, 3, Palette({Black, Red, Green}),
                          {3, 0x12, 0, 0, 0, 2, 1, 0, 0, 3, 0x21, 0x20, 0, 1}}));
  ASSERT_TRUE(r4);
  // The run 3, 0x12 alternates its nibbles into 1, 2, 1. After the end of line the delta moves x
  // to 1, so the nibbles 2, 1, 2 land in x = 1 to 3 of row 1 and x = 0 stays Black.
  EXPECT_EQ(Px(r4.get(), 0, 0), Red);
  EXPECT_EQ(Px(r4.get(), 1, 0), Green);
  EXPECT_EQ(Px(r4.get(), 2, 0), Red);
  EXPECT_EQ(Px(r4.get(), 3, 1), Green);
  EXPECT_EQ(Px(r4.get(), 0, 1), Black);
  EXPECT_EQ(Px(r4.get(), 2, 1), Red);
  // A run past the end, a delta beyond the picture then a write, and data that stops short.
  for (const Bytes& bad : {Bytes{9, 1, 0, 1}, Bytes{0, 2, 9, 0, 1, 1}, Bytes{2, 1, 0}})
    EXPECT_FALSE(Read(MakeBmp({4, 2, 8, 1, 2, Palette({Black, Red}), bad})));
}

TEST(BmpReader, RunLengthAreaIsBoundByItsData) {
  // 120 bytes declaring 8192 x 8192 pixels: refused before anything is decoded.
  const Bytes bomb = MakeBmp({8192, 8192, 4, 2, 0, Bytes(64, 0), {0, 1}});
  ASSERT_EQ(bomb.size(), 120u);
  EXPECT_FALSE(Read(bomb));
  // 2049 x 2048 is 4196352 pixels, just above 2^22 (4194304), and two bytes of data cannot justify
  // that. 2048 x 2048 is exactly 2^22 and is still accepted with the same data.
  EXPECT_FALSE(Read(MakeBmp({2049, 2048, 8, 1, 1, Palette({Black}), {0, 1}})));
  EXPECT_TRUE(Read(MakeBmp({2048, 2048, 8, 1, 1, Palette({Black}), {0, 1}})));
  // A real picture beyond 2^22 pixels, all in runs of 255 (the densest runs there are).
  const int32_t w = 4096, h = 1100;
  Bytes runs;
  for (int32_t y = 0; y < h; ++y) {
    // A row of 4096 takes sixteen runs of 255 and one of 16, so 34 bytes plus 2 for the end of
    // line. The 4505600 pixels thus come from 39602 bytes, about 114 pixels a byte, which the area
    // limit must let through.
    for (int32_t x = 0; x < w; x += 255) runs.insert(runs.end(), {uint8_t(std::min(255, w - x)), 1});
    runs.insert(runs.end(), {0, 0});
  }
  runs.insert(runs.end(), {0, 1});
  auto big = Read(MakeBmp({w, h, 8, 1, 2, Palette({Black, Red}), runs}));
  ASSERT_TRUE(big);
  EXPECT_EQ(Px(big.get(), w - 1, h - 1), Red);
}

TEST(BmpReader, RefusedFiles) {
  Bytes good = MakeBmp({1, 1, 24, 0, 0, {}, {1, 2, 3, 0}});
  ASSERT_TRUE(Read(good));
  Bytes longer = good;
  // The size field starts at byte 2. The file has 58 bytes, so changing the lowest byte is enough
  // to declare 59.
  longer[2] = uint8_t(good.size() + 1);  // file size beyond the bytes present
  Bytes truncated(good.begin(), good.end() - 2);
  // The size field is made to match the shortened file, so the refusal must come from the missing
  // pixel data and not from a wrong file size.
  truncated[2] = uint8_t(truncated.size());
  Bytes huge = MakeBmp({0x7FFFFFFF, 0x7FFFFFFF, 24, 0, 0, {}, {}});
  Bytes hugeRle = MakeBmp({60000, 60000, 8, 1, 0, Palette({Black}), {0, 1}});
  // The remaining entries are an unsupported depth of 2 bits, run-length compression with 24 bits,
  // a zero width, a zero height, and a file that ends inside its header.
  for (const Bytes& bad : {longer, truncated, huge, hugeRle, MakeBmp({1, 1, 2, 0, 0, {}, {0, 0, 0, 0}}),
                           MakeBmp({1, 1, 24, 1, 0, {}, {0, 0, 0, 0}}), MakeBmp({0, 1, 24, 0, 0, {}, {}}),
                           MakeBmp({1, 0, 24, 0, 0, {}, {}}), Bytes{'B', 'M', 1}})
    EXPECT_FALSE(Read(bad));
}

TEST(BmpLoader, StoreOrNilWithPositionKept) {
  auto m = StreamOf(MakeBmp({2, 1, 24, 0, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0}}));
  TRef<TBitmapStore> store = TRef<TBitmapStore>::Adopt(LoadBmpImage(m.get(), u"a.bmp", false, nullptr, nullptr));
  ASSERT_TRUE(store);
  EXPECT_EQ(store->Params.Width, 2);
  TBitmap* level = store->GetLevelBitmap(0, pfR8G8B8, nullptr);
  ASSERT_TRUE(level);
  // The signature is wrong but there are enough bytes to read one, so the loader has to move back
  // to position 1 after looking.
  auto n = StreamOf(Bytes{'X', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1);
  EXPECT_EQ(LoadBmpImage(n.get(), u"a.bmp", false, nullptr, nullptr), nullptr);
  EXPECT_EQ(n->GetPosition(), 1);
}

// ---- the image container ------------------------------------------------------------------
const std::vector<std::pair<std::string, std::string>> kFields = {
    {"File", "p.png"}, {"Width", "2"}, {"Height", "1"}, {"OriginalSize", "99"}, {"Width", "7"}};

// The stream is freed on return, so the store must already hold whatever it needs for decoding
// later. The position is read after the load, whether that succeeded or not.
TRef<TBitmapStore> LoadGfx(const Bytes& b, int64_t* position = nullptr) {
  auto m = StreamOf(b, 2);
  TRef<TBitmapStore> s = TRef<TBitmapStore>::Adopt(LoadGfxImage(m.get(), u"x.png", false, nullptr, nullptr));
  if (position) *position = m->GetPosition();
  return s;
}

TEST(GfxLoader, GoodContainerDecodesLazily) {
  const Bytes bmp = MakeBmp({2, 1, 24, 0, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0}});
  // OriginalSize says 99 although the BMP has 62 bytes, and the container still loads.
  auto store = LoadGfx(MakeGfx(kFields, RawDeflate(bmp)));
  ASSERT_TRUE(store);
  EXPECT_EQ(store->Params.Width, 2);  // the first "Width" counts
  EXPECT_EQ(store->Params.Height, 1);
  EXPECT_EQ(store->Params.PixelFormat, pfA8R8G8B8);
  auto* image = static_cast<TGfxBitmapStore*>(store.Get())->Image();
  EXPECT_EQ(image->FileName, u"p.png");
  // Loading keeps only the compressed payload. The first GetLevelBitmap fills Bitmap, and the
  // payload is released once it has been decoded.
  EXPECT_TRUE(image->Payload && !image->Bitmap);
  TBitmap* level = store->GetLevelBitmap(0, pfR8G8B8, nullptr);
  ASSERT_TRUE(level);
  TFColor px[2];
  level->GetPixels24(px, 0, 0, 0, 2);
  EXPECT_EQ(px[1], (TFColor{4, 5, 6}));
  EXPECT_EQ(image->Payload, nullptr);
}

TEST(GfxLoader, DamagedPayloadIsOpaqueGreen) {
  // These bytes do not decompress, yet the load succeeds, as the size can be taken from the header
  // fields. The failure is met in DecodeGfxBitmap, which fills a 2 x 1 picture with the bytes 0,
  // FF, 0, FF per pixel.
  auto store = LoadGfx(MakeGfx(kFields, Bytes{0xFF, 0xFF, 0xFF, 0x00, 0x12}));
  ASSERT_TRUE(store);
  auto* image = static_cast<TGfxBitmapStore*>(store.Get())->Image();
  TDirectBitmap* b = DecodeGfxBitmap(image);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Width, 2);
  EXPECT_EQ(b->Height, 1);
  EXPECT_EQ(b->PixelFormat, pfA8R8G8B8);
  EXPECT_EQ(Bytes(b->Row(0), b->Row(0) + 8), (Bytes{0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF}));
  // A second call returns the same bitmap, so the substitute is kept like a decoded picture.
  EXPECT_EQ(DecodeGfxBitmap(image), b);
}

TEST(GfxLoader, HeaderSizeFollowsTheBmpInside) {
  // The fields claim 2 x 1 but the BMP inside is 3 x 2, and Params must follow the BMP. Its rows
  // are 9 bytes padded to 12, hence 24 bytes.
  const Bytes bmp = MakeBmp({3, 2, 24, 0, 0, {}, Bytes(24, 7)});
  auto store = LoadGfx(MakeGfx(kFields, RawDeflate(bmp)));
  ASSERT_TRUE(store);
  EXPECT_EQ(store->Params.Width, 3);
  EXPECT_EQ(store->Params.Height, 2);
}

TEST(GfxLoader, BadHeadersAreRefused) {
  const Bytes payload = RawDeflate(MakeBmp({2, 1, 24, 0, 0, {}, Bytes(8, 1)}));
  // Apart from the last two, each entry spoils one field of a header whose payload is good. 100000
  // x 100000 would be 10^10 pixels, and a lone 0xC3 starts a UTF-8 sequence that never ends. The
  // last two are a header that breaks off and a wrong signature.
  const std::vector<Bytes> bad = {
      MakeGfx({{"File", "p"}, {"Width", "2"}, {"Height", "1"}}, payload),                        // no OriginalSize
      MakeGfx({{"File", "p"}, {"Width", "x"}, {"Height", "1"}, {"OriginalSize", "1"}}, payload),
      MakeGfx({{"File", "p"}, {"Width", "0"}, {"Height", "1"}, {"OriginalSize", "1"}}, payload),
      MakeGfx({{"File", "p"}, {"Width", "100000"}, {"Height", "100000"}, {"OriginalSize", "1"}}, payload),
      MakeGfx({{"File", "\xC3"}, {"Width", "2"}, {"Height", "1"}, {"OriginalSize", "1"}}, payload),
      Bytes{'O', 'V', 'G', 'F', 3, 0, 9, 0, 'a'},
      Bytes{'O', 'V', 'G', 'G'},
  };
  for (const Bytes& b : bad) {
    int64_t position = -1;
    EXPECT_FALSE(LoadGfx(b, &position));
    EXPECT_EQ(position, 2);
  }
}

TEST(GfxLoader, RegisteredBeforeTheBmpLoader) {
  int gfx = -1, bmp = -1;
  for (size_t i = 0; i < ImageLoaders.size(); ++i) {
    if (ImageLoaders[i].Loader == LoadGfxImage) gfx = int(i);
    if (ImageLoaders[i].Loader == LoadBmpImage) bmp = int(i);
  }
  ASSERT_GE(gfx, 0);
  // The container loader also claims .bmp, and loaders are tried in the order of the list, so it
  // must see such a name first. A BMP loader that is not registered stays at -1 and fails here
  // too.
  EXPECT_GT(bmp, gfx);
  EXPECT_EQ(ImageLoaders[size_t(gfx)].Extensions,
            (std::vector<WideString>{u".ovgfx", u".bmp", u".dib", u".png", u".gif"}));
}

}  // namespace
