/*
 * Checks that an effect number and a variant text lead to the right effect object, with the right
 * sources, direction and step range. A table names the class, kind and orientation expected for
 * each pair; the test lets the generator create the effect, builds the same one directly from the
 * same surfaces and settings, and compares the two. Further tests cover the parsing of variants,
 * the pairs that yield no effect, and the fade, which accepts any variant. The surfaces are
 * cleared before creation, since marking them all as changed is part of what is checked.
 */
#include "LvxLib2/GdiEngine/GdiEffectGenerator.h"

#include "LvxLib2/GdiEngine/GdiManyEffects.h"
#include "LvxLib2/GdiEngine/GdiPushSlideFadeEffects.h"

#include "EffectFixtures.h"

#include <gtest/gtest.h>

#include <string>

using namespace effect_fixtures;

namespace {

// A generator with its surfaces and settings filled in. The size 45 by 27 is not a multiple of the
// cell size, so the grid has partial cells at the right and bottom.
struct TGenerator {
  TOwned<TEffectGenerator> G = MakeOwned<TEffectGenerator>();
  TOwned<TGdiEffSurface> Out = TOwned<TGdiEffSurface>(NewSurface(45, 27));
  TOwned<TGdiEffSurface> In = TOwned<TGdiEffSurface>(NewSurface(45, 27));
  TGenerator() {
    G->ResultSurface->AttachDIB([] {
      auto* d = new TFastDIB();
      d->SetSize(45, 27, 24);
      return d;
    }());
    // The generator gets plain pointers here, while Out and In remain the owners, so the fixture
    // must outlive any effect that draws from them.
    G->OutgoingSurface = Out.get();
    G->IncomingSurface = In.get();
    G->OutputWidth = 45, G->OutputHeight = 27;
    G->RollBlock.Radius = 5, G->RollBlock.Angle = 3.14159265f;
    // Expected repeats these settings, the broom offset and the centre as literal numbers, so a
    // change here has to be made there too.
    G->MosaicDX = 5, G->MosaicDY = 4, G->MosaicSC = 30;
    G->BroomOffset = 6;
    G->CenterX = 10, G->CenterY = 20;
  }
  void ClearAll() {
    for (TGdiEffSurface* s : {G->ResultSurface, Out.get(), In.get()}) s->ClearCells();
  }
  bool AllMarked() const {
    for (const TGdiEffSurface* s : {G->ResultSurface, Out.get(), In.get()})
      for (const auto& col : s->Cells)
        for (const TEffCell& c : col)
          if (!c.Changed) return false;
    return true;
  }
};

// Swapped means the outgoing picture is source 1 instead of the incoming one. ReversedRange means
// the steps run from StepMax down to StepMin. A wipe moves towards source 1 as the step rises, so
// using both still goes from outgoing to incoming, but with the shape running backwards.
struct TEntry {
  int32_t Effect;
  const char* Variant;
  const char* Class;
  int32_t Kind;
  bool Swapped;
  bool ReversedRange;
};

// The same effect built directly, with the sources as the entry says.
TGdiEffect* Expected(const TEntry& e, TGenerator& g, int32_t soft) {
  TGdiEffSurface* r = g.G->ResultSurface;
  TGdiEffSurface* s1 = e.Swapped ? g.Out.get() : g.In.get();
  TGdiEffSurface* s2 = e.Swapped ? g.In.get() : g.Out.get();
  const std::string c = e.Class;
  if (c == "TGdiRandomEffect") return new TGdiRandomEffect(5, 4, 30, r, s1, s2);
  if (c == "TGdiFade") return new TGdiFade(r, s1, s2);
  if (c == "TGdiArrow") return new TGdiArrow(soft, r, s1, s2, 45, 27);
  if (c == "TGdiCircle") return new TGdiCircle(soft, r, s1, s2, 10, 20, 45, 27);
  if (c == "TGdiSquare") return new TGdiSquare(soft, r, s1, s2, 45, 27);
  if (c == "TGdiRectangle") return new TGdiRectangle(soft, r, s1, s2, 45, 27);
  if (c == "TGdiDoubleLine") return new TGdiDoubleLine(soft, r, s1, s2, e.Kind, 45, 27);
  if (c == "TGdiLine") return new TGdiLine(soft, r, s1, s2, e.Kind, 45, 27);
  if (c == "TGdiBroom") return new TGdiBroom(soft, 6, r, s1, s2, e.Kind, 45, 27);
  if (c == "TGdiPush") return new TGdiPush(r, s1, s2, e.Kind);
  if (c == "TGdiSlide") return new TGdiSlide(r, s1, s2, e.Kind);
  return new TGdiRollEffect(g.G->RollBlock, r, s1, s2, e.Kind);
}

std::vector<TEntry> Catalogue() {
  // Effects 3 to 10 and 12 come in pairs of variants with one kind, the second of each pair being
  // swapped and reversed. The slides have a kind for each variant and are never swapped.
  std::vector<TEntry> t = {
      {1, "3", "TGdiRandomEffect", 0, false, false},
      {2, "1", "TGdiFade", 0, false, false},
      {16, "h", "TGdiFade", 0, false, false},
      {17, "4", "TGdiFade", 0, false, false},
      {18, "a", "TGdiFade", 0, false, false},
      {3, "1", "TGdiArrow", 0, false, false},
      {3, "2", "TGdiArrow", 0, true, true},
      {4, "2", "TGdiCircle", 0, false, false},
      {4, "1", "TGdiCircle", 0, true, true},
      {5, "2", "TGdiSquare", 0, false, false},
      {5, "1", "TGdiSquare", 0, true, true},
      {6, "2", "TGdiRectangle", 0, true, true},
      {6, "1", "TGdiRectangle", 0, false, false},
      {7, "4", "TGdiDoubleLine", 3, false, false},
      {7, "3", "TGdiDoubleLine", 3, true, true},
      {7, "2", "TGdiDoubleLine", 4, false, false},
      {7, "1", "TGdiDoubleLine", 4, true, true},
      {8, "4", "TGdiDoubleLine", 2, false, false},
      {8, "3", "TGdiDoubleLine", 2, true, true},
      {8, "2", "TGdiDoubleLine", 1, false, false},
      {8, "1", "TGdiDoubleLine", 1, true, true},
      {9, "1", "TGdiLine", 4, false, false},
      {9, "2", "TGdiLine", 4, true, true},
      {9, "3", "TGdiLine", 3, false, false},
      {9, "4", "TGdiLine", 3, true, true},
      {10, "2", "TGdiLine", 1, false, false},
      {10, "1", "TGdiLine", 1, true, true},
      {10, "4", "TGdiLine", 2, false, false},
      {10, "3", "TGdiLine", 2, true, true},
      {12, "1", "TGdiPush", 1, false, false},
      {12, "2", "TGdiPush", 1, true, true},
      {12, "4", "TGdiPush", 2, false, false},
      {12, "3", "TGdiPush", 2, true, true},
      {13, "1", "TGdiSlide", 1, false, false},
      {13, "2", "TGdiSlide", 2, false, false},
      {13, "3", "TGdiSlide", 4, false, false},
      {13, "4", "TGdiSlide", 3, false, false},
  };
  // Indexed by variant number minus 1. A letter uses the kind of the digit at the same place with
  // both flags set: "3" and "c" are both kind 4.
  const int32_t broom[] = {3, 1, 4, 2, 6, 5, 7, 8};
  const char* forward[] = {"1", "2", "3", "4", "5", "6", "7", "8"};
  const char* reversed[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
  for (int32_t i = 0; i < 8; ++i) {
    t.push_back({11, forward[i], "TGdiBroom", broom[i], false, false});
    t.push_back({11, reversed[i], "TGdiBroom", broom[i], true, true});
  }
  // For effect 14 variants 5 to 8 are both swapped and reversed. For effect 15 the two flags are
  // independent: variant 2 is reversed but not swapped, and variant 8 is swapped but not reversed,
  // as range15[7 % 4] is false.
  const int32_t roll14[] = {1, 4, 2, 3, 2, 3, 1, 4}, roll15[] = {5, 7, 8, 6, 8, 6, 5, 7};
  const bool range15[] = {false, true, true, false};
  for (int32_t i = 0; i < 8; ++i) {
    t.push_back({14, forward[i], "TGdiRollEffect", roll14[i], i >= 4, i >= 4});
    t.push_back({15, forward[i], "TGdiRollEffect", roll15[i], i >= 4, range15[i % 4]});
  }
  return t;
}

}  // namespace

TEST(EffectGenerator, VariantNumbers) {
  // Digits 1 to 8 and then lower-case a to h give 1 to 16. Everything else gives 0, including
  // capitals, an empty text and more than one character.
  struct Case { const char16_t* Text; int32_t Number; } cases[] = {
      {u"1", 1}, {u"8", 8}, {u"a", 9}, {u"h", 16}, {u"0", 0}, {u"9", 0}, {u"i", 0}, {u"A", 0}, {u"", 0}, {u"12", 0}};
  for (const Case& c : cases) EXPECT_EQ(VariantNumber(c.Text), c.Number);
}

TEST(EffectGenerator, Catalogue) {
  const int32_t soft = 3;
  for (const TEntry& entry : Catalogue()) {
    TGenerator g;
    // The random effect draws its thresholds from this hook. The generated and the directly built
    // effect must see the same seed, or their maps could not be compared. The hook is global and
    // stays set after the test.
    RandomEffectSeed = [] { return 11u; };
    g.ClearAll();
    // The variants in the table are plain ASCII, so widening each char gives the UTF-16 text.
    const std::u16string variant(entry.Variant, entry.Variant + std::char_traits<char>::length(entry.Variant));
    TOwned<TGdiEffect> made(g.G->CreateEffect(entry.Effect, variant, soft));
    const std::string what = std::to_string(entry.Effect) + " \"" + entry.Variant + "\"";
    ASSERT_TRUE(made) << what;
    EXPECT_TRUE(g.AllMarked()) << what;
    RandomEffectSeed = [] { return 11u; };
    TOwned<TGdiEffect> want(Expected(entry, g, soft));
    EXPECT_STREQ(made->ClassName(), entry.Class) << what;
    EXPECT_EQ(made->Result, g.G->ResultSurface) << what;
    // Comparing addresses is enough, because both effects were given the surfaces of the same
    // fixture.
    EXPECT_EQ(made->Source1, want->Source1) << what;
    EXPECT_EQ(made->Source2, want->Source2) << what;
    EXPECT_EQ(made->StepMin, want->StepMin) << what;
    EXPECT_EQ(made->StepMax, want->StepMax) << what;
    // StepMin and StepMax keep their order in the effect itself; only the generator's StepFrom and
    // StepTo are exchanged for a reversed entry.
    EXPECT_EQ(g.G->StepFrom, float(entry.ReversedRange ? want->StepMax : want->StepMin)) << what;
    EXPECT_EQ(g.G->StepTo, float(entry.ReversedRange ? want->StepMin : want->StepMax)) << what;
    // What else can differ depends on the family: wipes are compared by threshold map, origin and
    // edge width, the push, slide and fade group by mode, and rolls by kind.
    if (auto* m = dynamic_cast<TGdiManyEffects*>(made.get())) {
      auto* w = dynamic_cast<TGdiManyEffects*>(want.get());
      EXPECT_TRUE(m->Thresholds == w->Thresholds) << what;
      EXPECT_EQ(m->OriginX, w->OriginX) << what;
      EXPECT_EQ(m->EdgeSteps, w->EdgeSteps) << what;
    } else if (auto* p = dynamic_cast<TGdiPushSlideFadeEffects*>(made.get())) {
      EXPECT_EQ(p->Mode, dynamic_cast<TGdiPushSlideFadeEffects*>(want.get())->Mode) << what;
    } else if (auto* r = dynamic_cast<TGdiRollEffect*>(made.get())) {
      EXPECT_EQ(r->Kind, entry.Kind) << what;
    }
  }
}

TEST(EffectGenerator, NilCasesStillMarkTheSurfaces) {
  // Covers effect numbers outside the catalogue and variants the effect does not have. A variant
  // that parses is not enough: "a" is number 9, which the brooms accept but effects 4 and 15 do
  // not.
  struct Case { int32_t Effect; const char16_t* Variant; } cases[] = {
      {0, u"1"}, {19, u"1"}, {-3, u"1"}, {13, u"5"}, {3, u"3"}, {4, u"a"}, {7, u"5"}, {9, u""},
      {11, u"i"}, {12, u"5"}, {14, u"9"}, {15, u"a"}, {6, u"12"}};
  for (const Case& c : cases) {
    TGenerator g;
    g.G->StepFrom = 7, g.G->StepTo = 9;
    g.ClearAll();
    TGdiEffect* e = g.G->CreateEffect(c.Effect, c.Variant, 4);
    EXPECT_EQ(e, nullptr) << c.Effect;
    EXPECT_TRUE(g.AllMarked()) << c.Effect;
    FreeObject(e);
  }
}

TEST(EffectGenerator, FadeIgnoresTheVariant) {
  TGenerator g;
  // The empty text parses to number 0, which gives no effect elsewhere, so the fade has to be
  // chosen without looking at the variant.
  TOwned<TGdiEffect> a(g.G->CreateEffect(2, u"h", 0)), b(g.G->CreateEffect(2, u"1", 0)), c(g.G->CreateEffect(2, u"", 0));
  for (TGdiEffect* e : {a.get(), b.get(), c.get()}) {
    EXPECT_STREQ(e->ClassName(), "TGdiFade");
    EXPECT_EQ(e->Source1, g.In.get());
    EXPECT_EQ(e->StepMax, 256);
  }
  EXPECT_EQ(g.G->StepFrom, 0);
  EXPECT_EQ(g.G->StepTo, 256);
}
