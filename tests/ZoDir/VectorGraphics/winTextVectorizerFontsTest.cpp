// Vector text built from the installed fonts, through the GDI text element.
#include "ZoDir/TextOut/winTextElement.h"
#include "ZoDir/VectorGraphics/ovGlyphCache.h"
#include "ZoDir/VectorGraphics/winTextVectorizer.h"
#include "ZoDir/ovStream.h"

#include <gtest/gtest.h>

namespace {

TFontParams Arial72() {
  TFontParams f;
  f.Face = u"Arial";
  f.Size = 72;
  return f;
}

}  // namespace

TEST(WinVectorizerFonts, CreatesLaidOutElementsWithSubstitutedRuns) {
  TOwned<TVectorizer> v(CreateWinVectorizer());
  TOwned<TTextElementEx> latin(v->CreateTextElement(Arial72(), u"Hello", 5, 1));
  ASSERT_NE(latin, nullptr);
  EXPECT_EQ(latin->Length, 5);
  EXPECT_EQ(latin->GlyphCount(), 5);
  EXPECT_GT(latin->TotalWidth(), 0);
  // Three Latin characters, counting the space, and four Hebrew letters make the length 7. How the
  // runs fall can depend on the installed fonts, so the test asks just for more than one.
  TOwned<TTextElementEx> mixed(v->CreateTextElement(Arial72(), u"ab \u05E9\u05DC\u05D5\u05DD", 7, 1));
  ASSERT_NE(mixed, nullptr);
  auto* w = dynamic_cast<TWinTextElement*>(mixed.get());
  ASSERT_NE(w, nullptr);
  EXPECT_GT(w->RunCount(), 1);
  EXPECT_EQ(w->FontAccept, nullptr);  // the acceptance callback lasts for the layout only
}

TEST(WinVectorizerFonts, BuiltCacheRoundTripsThroughItsStream) {
  TFontParams f = Arial72();
  TOwned<TCachedVectorText> text(BuildCachedVectorText(f, {u"Hello"}));
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->GetGlyphCount(0), 5);
  TOwned<TMemoryStream> stream = MakeOwned<TMemoryStream>();
  text->SaveToStream(stream.get());
  TCachedVectorText* loaded = nullptr;
  // The stream is passed on just as SaveToStream left it, without a rewind. The result arrives as
  // a raw pointer in loaded, which back then owns.
  LoadCachedVectorText(loaded, stream.get(), nullptr, nullptr);
  TOwned<TCachedVectorText> back(loaded);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->GetGlyphCount(0), 5);
  for (int32_t g = 0; g < 5; ++g) {
    TPath a, b;
    text->GetLineGlyphPath(0, g, a);
    back->GetLineGlyphPath(0, g, b);
    // Without this check two empty paths would compare as equal, and a cache that stored no
    // outlines would pass.
    ASSERT_GT(a.count, 0);
    ASSERT_EQ(a.count, b.count);
    for (int32_t i = 0; i < a.count; ++i) {
      // Counts were compared first, so index i is valid in both paths.
      EXPECT_FLOAT_EQ(a.elements[size_t(i)].x, b.elements[size_t(i)].x);
      EXPECT_FLOAT_EQ(a.elements[size_t(i)].y, b.elements[size_t(i)].y);
    }
  }
}
