/*
 * Checks how pixel formats are built from names, how converters are chosen for a pair of formats,
 * and the small colour helpers. A format name is parsed into channels in storage order, and two
 * formats then select a converter object that turns source bytes into destination bytes. The
 * tables fix the class chosen as well as the bytes produced, since several classes could handle
 * the same pair with different rounding. Formats and converters are shared objects: asking again
 * must return the same pointer.
 */
#include "ZoDir/Graphics/SysPixelFormat.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// Spells the channels in stored order, least significant first. Channel indexes the letter string,
// so 0 is unused, 1 to 3 are red, green and blue, and 4 is alpha.
AnsiString ChannelText(const TCommonPixelFormat* f) {
  static const char kLetters[] = "XRGBA";
  AnsiString s;
  for (const auto& c : f->Channels) s += kLetters[c.Channel] + std::to_string(c.Bits);
  return s;
}
}  // namespace

TEST(PixelFormat, GrammarTable) {
  struct TCase {
    const char* Name;
    const char* Storage;  // least significant first
    int Bits, Bytes;
    bool Packed, Alpha;
  };
  // Names list channels from the most significant down, so the storage column is normally the name
  // reversed. The B5G6R5 and B5G5R5X1 rows are exceptions that keep their order. Bytes are rounded
  // up from bits, 12 bits taking 2 bytes, and an empty name still gets 1 byte.
  const TCase cases[] = {
      {"A8R8G8B8", "B8G8R8A8", 32, 4, false, true},
      {"R8G8B8", "B8G8R8", 24, 3, false, false},
      {"B8G8R8", "R8G8B8", 24, 3, false, false},
      {"X8B8G8R8", "R8G8B8X8", 32, 4, false, false},
      {"Y8", "A8", 8, 1, false, true},
      {"a8r8g8b8", "B8G8R8A8", 32, 4, false, true},
      {"B5G6R5", "B5G6R5", 16, 2, true, false},      // red in the top bits
      {"B5G5R5X1", "B5G5R5X1", 16, 2, true, false},  // bit 15 unused
      {"R5G6B5", "B5G6R5", 16, 2, true, false},
      {"X1R5G5B5", "B5G5R5X1", 16, 2, true, false},
      {"RG8", "G8", 8, 1, false, false},   // a letter followed by a letter is replaced
      {"8R8", "R8X8", 16, 2, false, false},  // a count without a letter is unused
      {"R-8 _G4", "G4R8", 12, 2, true, false},
      {"", "", 0, 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TCommonPixelFormat* f = PixelFormatByName(c.Name);
    EXPECT_EQ(f->Name, c.Name);
    EXPECT_EQ(ChannelText(f), c.Storage);
    EXPECT_EQ(f->BitsPerPixel, c.Bits);
    EXPECT_EQ(f->BytesPerPixel, c.Bytes);
    EXPECT_EQ(f->BitPacked, c.Packed);
    EXPECT_EQ(f->HasAlpha, c.Alpha);
    // Formats are compared by address, so a second lookup must not create another object.
    EXPECT_EQ(PixelFormatByName(c.Name), f) << "one object per name";
  }
  EXPECT_EQ(PixelFormatByName("A8R8G8B8"), pfA8R8G8B8);
  EXPECT_EQ(PixelFormatByNameHook("R8G8B8"), pfR8G8B8);
}

// Every fixed converter and the generic kinds, by pair: source bytes in, destination bytes out.
TEST(PixelFormat, ConverterTable) {
  struct TCase {
    const char* Dest;
    const char* Source;
    const char* Class;
    std::vector<uint8_t> In, Out;
  };
  // Fixed converters only shift 5-bit values up, so 31 becomes 0xF8, while TBitConvertor fills the
  // low bits and gives 255. For grey 200 in B5G6R5, 25<<11 | 50<<5 | 25 = 0xCE59, stored low byte
  // first as 0x59, 0xCE. A missing alpha becomes 255, but missing colours and unused bytes become
  // 0.
  const TCase cases[] = {
      {"B8G8R8", "A8", "TAYtoRGBConvertor", {7, 200}, {7, 7, 7, 200, 200, 200}},
      {"R8G8B8", "A8", "TAYtoRGBConvertor", {9}, {9, 9, 9}},
      {"B8G8R8", "Y8", "TAYtoRGBConvertor", {1}, {1, 1, 1}},
      {"R8G8B8", "Y8", "TAYtoRGBConvertor", {255}, {255, 255, 255}},
      // grey into two-byte pixels: 200 -> 5 bits 25, 6 bits 50
      {"B5G6R5", "Y8", "TAYtoRGBConvertor", {200}, {0x59, 0xCE}},
      {"B5G6R5", "A8", "TAYtoRGBConvertor", {255}, {0xFF, 0xFF}},
      {"B5G5R5X1", "Y8", "TAYtoRGBConvertor", {200}, {0x39, 0x67}},
      {"B5G5R5X1", "A8", "TAYtoRGBConvertor", {0}, {0, 0}},
      {"A8B8G8R8", "B8G8R8", "TRGBToRGBA", {1, 2, 3}, {1, 2, 3, 255}},
      {"A8R8G8B8", "R8G8B8", "TRGBToRGBA", {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}},
      {"B8G8R8", "A8B8G8R8", "TRGBAToRGB", {1, 2, 3, 4}, {1, 2, 3}},
      {"R8G8B8", "A8R8G8B8", "TRGBAToRGB", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 5, 6, 7}},
      {"R8G8B8", "R5G6B5", "TR5G6B5ToBGR8", {0x1F, 0xF8}, {0xF8, 0x00, 0xF8}},
      {"R8G8B8", "R5G6B5", "TR5G6B5ToBGR8", {0xE0, 0x07}, {0x00, 0xFC, 0x00}},
      {"R8G8B8", "X1R5G5B5", "TX1R5G5B5ToBGR8", {0x00, 0xFC}, {0x00, 0x00, 0xF8}},  // bit 15 ignored
      // generic converters
      {"A8R8G8B8", "A8R8G8B8", "TDirectConvertor", {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"X8B8G8R8", "A8R8G8B8", "TByteConvertor", {1, 2, 3, 4}, {3, 2, 1, 0}},
      {"A8R8G8B8", "Y8", "TByteConvertor", {77}, {0, 0, 0, 77}},  // Y is the alpha channel
      {"A8R8G8B8", "B8G8R8", "TByteConvertor", {1, 2, 3}, {3, 2, 1, 255}},
      {"R8G8B8", "B5G6R5", "TBitConvertor", {0x00, 0xF8}, {0, 0, 255}},  // red in bits 11..15
      {"R8G8B8", "B5G5R5X1", "TBitConvertor", {0x00, 0x7C}, {0, 0, 255}},
      {"R8G8B8", "B5G5R5X1", "TBitConvertor", {0x21, 0x00}, {15, 15, 0}},  // 1 -> 15 (low bits set)
      {"B5G6R5", "R8G8B8", "TBitConvertor", {0xFF, 0x00, 0x80}, {0x1F, 0x80}},
      {"A8R8G8B8", "B5G6R5", "TBitConvertor", {0, 0}, {0, 0, 0, 255}},  // alpha default
      {"R5G6B5", "B5G6R5", "TBitConvertor", {0x34, 0x12}, {0x34, 0x12}},  // one layout, two names
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Source) + "->" + c.Dest);
    TCommonPixelFormat* d = PixelFormatByName(c.Dest);
    TCommonPixelFormat* s = PixelFormatByName(c.Source);
    TConvertOperator* conv = PixelConverterHook(d, s);
    ASSERT_NE(conv, nullptr);
    EXPECT_STREQ(conv->ClassName(), c.Class);
    // Both entry points must hand out the same converter for a pair.
    EXPECT_EQ(GetPixelConverter(d, s), conv);
    // ConvertPixels counts pixels, not bytes, so the input length is divided by the source pixel
    // size.
    const int32_t count = int32_t(c.In.size()) / s->BytesPerPixel;
    // A guard byte after the run stays untouched.
    std::vector<uint8_t> out(c.Out.size() + 1, 0xEE);
    conv->ConvertPixels(out.data(), c.In.data(), count);
    EXPECT_EQ(out.back(), 0xEE);
    out.pop_back();
    EXPECT_EQ(out, c.Out);
  }
}

TEST(PixelFormat, ConvertToByIndexAndReplacement) {
  TConvertOperator* conv = GetPixelConverter(pfA8R8G8B8, pfR8G8B8);
  const uint8_t src[] = {9, 9, 9, 1, 2, 3};
  TFColorA dst[3] = {};
  // The destination offset counts pixels and the source offset counts bytes. The leading 9s would
  // show up in dst[1] if reading began at byte 0, and dst[0] would change if the index were
  // ignored.
  conv->ConvertTo32(dst, src, 1, 3, 1);  // element 1, byte 3
  EXPECT_EQ(dst[0], (TFColorA{0, 0, 0, 0}));
  EXPECT_EQ(dst[1], (TFColorA{1, 2, 3, 255}));
  // A new registration for a pair replaces the old converter.
  TCommonPixelFormat* a = PixelFormatByName("A8X8X8X8");
  TCommonPixelFormat* b = PixelFormatByName("X8X8X8A8");
  // No other case here uses this pair, so replacing its converter cannot disturb their results.
  RegisterPixelConverter(a, b, new TDirectConvertor(4));
  EXPECT_STREQ(GetPixelConverter(a, b)->ClassName(), "TDirectConvertor");
  RegisterPixelConverter(a, b, new TRGBAToRGB);
  EXPECT_STREQ(GetPixelConverter(a, b)->ClassName(), "TRGBAToRGB");
}

TEST(PixelFormat, BitConversionTables) {
  // 5 bits into 8: 31 -> 255, 1 -> 15, 0 -> 0; 8 into 5: truncation.
  TCommonPixelFormat* g5 = PixelFormatByName("G5X3");
  TCommonPixelFormat* g8 = PixelFormatByName("G8");
  TConvertOperator* up = GetPixelConverter(g8, g5);
  // G5X3 keeps green in the top five bits, hence the shift by 3. Widening sets the three low bits
  // of a nonzero value: 1 gives 1<<3 | 7 = 15 and 31 gives 255, while 0 stays 0 so that black
  // remains black.
  for (auto [in, out] : {std::pair<uint8_t, uint8_t>{31 << 3, 255}, {1 << 3, 15}, {0, 0}}) {
    uint8_t d = 0;
    up->ConvertPixels(&d, &in, 1);
    EXPECT_EQ(d, out) << int(in);
  }
  uint8_t d = 0, s = 0xFF;
  // Narrowing drops the low three bits: 255 becomes 31, stored as 248.
  GetPixelConverter(g5, g8)->ConvertPixels(&d, &s, 1);
  EXPECT_EQ(d, 31 << 3);
}

TEST(PixelFormat, ColourRoutines) {
  EXPECT_EQ(PackARGB(1, 2, 3, 4), 0x04010203u);
  EXPECT_EQ(ReplaceAlpha(0x80, 0x11223344u), 0x80223344u);
  // SwapRB also clears the top byte, so an alpha of 0xFF does not survive.
  EXPECT_EQ(SwapRB(0xFF112233u), 0x00332211u);
  // A COLORREF has red in its low byte, so 0x33 ends up as the red member.
  EXPECT_EQ(ColorRefToBGR(0x00112233u), (TFColor{0x11, 0x22, 0x33}));
  EXPECT_EQ(MakeBGR(1, 2, 3), (TFColor{3, 2, 1}));
  // Each byte is averaged separately and rounded down, with no carry between channels:
  // (0xFF+0x01)/2 = 0x80 and (0x00+0xFF)/2 = 0x7F.
  EXPECT_EQ(AverageColor(0xFF00FF01u, 0x01FF0003u), 0x807F7F02u);
  EXPECT_TRUE(SameRGB(0x00123456u, 0xFF123456u));
  EXPECT_FALSE(SameColor(0x00123456u, 0x00654321u, false));
  // Both colours have alpha 0, and the flag makes fully transparent colours equal whatever their
  // RGB.
  EXPECT_TRUE(SameColor(0x00123456u, 0x00654321u, true));
  const TFontParams f = MakeFontParams(u"Arial", FONT_STYLE_BOLD, 12.5f, 1, 2, 1);
  EXPECT_EQ(f.Face, u"Arial");
  EXPECT_EQ(f.Style, FONT_STYLE_BOLD);
  EXPECT_EQ(f.Size, 12.5f);
  EXPECT_EQ(f.SecondValue, 2u);
  EXPECT_EQ(f.TightBounds, 1);

  struct TCase {
    TFColorA Pixel;
    TColor32 Color;
    TFColorA Expected;
  };
  const TCase cases[] = {
      {{10, 20, 30, 0}, 0x80405060u, {0x60, 0x50, 0x40, 0x80}},    // transparent pixel: copy
      {{10, 20, 30, 99}, 0x00405060u, {10, 20, 30, 99}},           // transparent colour: nothing
      {{10, 20, 30, 99}, 0xFF405060u, {0x60, 0x50, 0x40, 0xFF}},   // opaque colour: copy
      {{100, 200, 0, 255}, 0x80FF0000u, {50, 100, 127, 255}},      // floor((C-P)*Ca/256)
      {{200, 200, 200, 128}, 0x80000000u, {66, 66, 66, 192}},      // both partial
  };
  // In the fourth row, red is 255*128/256 = 127.5, rounded down to 127, and blue is 100-50 = 50.
  // In the last row the alphas combine to 128+128-64 = 192, and black weighs 128/192, leaving
  // 200/3 = 66.
  for (const auto& c : cases) {
    TFColorA p = c.Pixel;
    BlendPixel(p, c.Color);
    EXPECT_EQ(p, c.Expected) << std::hex << c.Color;
  }
}
