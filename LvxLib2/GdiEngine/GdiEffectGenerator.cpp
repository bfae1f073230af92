/*
 * Turns an effect number and a one-character variant into a ready effect object. CreateEffect
 * parses the variant, picks a kind and a direction through a switch and small tables, and passes
 * the sources to the constructor in the order the direction asks for. The effect's own step range
 * then becomes StepFrom and StepTo. Surfaces, output size and effect parameters are read during
 * the call, so they must be set before it.
 */
#include "LvxLib2/GdiEngine/GdiEffectGenerator.h"

#include "LvxLib2/GdiEngine/GdiManyEffects.h"
#include "LvxLib2/GdiEngine/GdiPushSlideFadeEffects.h"

int32_t VariantNumber(const WideString& variant) {
  if (variant.size() != 1) return 0;
  const char16_t c = variant[0];
  if (c >= u'1' && c <= u'8') return int32_t(c - u'0');
  // "c" gives 2 + 9 = 11; upper-case letters fall through to 0.
  if (c >= u'a' && c <= u'h') return int32_t(c - u'a') + 9;
  return 0;
}

TEffectGenerator::TEffectGenerator() { ResultSurface = new TGdiEffSurface(); }

void TEffectGenerator::Dispose() {
  FreeAndNil(ResultSurface);
  TCommonObject::Dispose();
}

namespace {

// Picks the kind of a variant from a table; -1 when the variant has no entry.
struct TVariantKind {
  int32_t Variant;
  int32_t Kind;
  bool Reversed;
};
template <size_t N>
const TVariantKind* Find(const TVariantKind (&table)[N], int32_t variant) {
  for (const TVariantKind& e : table)
    if (e.Variant == variant) return &e;
  return nullptr;
}

}  // namespace

TGdiEffect* TEffectGenerator::CreateEffect(int32_t effect, const WideString& variantText, int32_t softEdge) {
  const int32_t v = VariantNumber(variantText);
  TGdiEffSurface* const out = ResultSurface;
  const int32_t w = OutputWidth, h = OutputHeight;
  bool swapped = false, reversedRange = false;
  // The constructors take (source 1, source 2); forward sources are (incoming, outgoing).
  auto s1 = [&] { return swapped ? OutgoingSurface : IncomingSurface; };
  auto s2 = [&] { return swapped ? IncomingSurface : OutgoingSurface; };
  // A reversed wipe exchanges the sources and also runs the range backwards. It starts at StepMax,
  // where source 1, now the outgoing picture, covers everything, and ends at StepMin on the
  // incoming one. Changing just one of the two would start the transition on the wrong picture.
  auto direction = [&](bool reversed) { swapped = reversed, reversedRange = reversed; };
  TGdiEffect* e = nullptr;
  switch (effect) {
    case 1: e = new TGdiRandomEffect(MosaicDX, MosaicDY, MosaicSC, out, s1(), s2()); break;
    case 2:
    case 16:
    case 17:
    case 18: e = new TGdiFade(out, s1(), s2()); break;
    case 3:
      if (v == 1 || v == 2) {
        direction(v == 2);
        e = new TGdiArrow(softEdge, out, s1(), s2(), w, h);
      }
      break;
    case 4:
      if (v == 1 || v == 2) {
        direction(v == 1);
        e = new TGdiCircle(softEdge, out, s1(), s2(), CenterX, CenterY, w, h);
      }
      break;
    case 5:
      if (v == 1 || v == 2) {
        direction(v == 1);
        e = new TGdiSquare(softEdge, out, s1(), s2(), w, h);
      }
      break;
    case 6:
      if (v == 1 || v == 2) {
        direction(v == 2);
        e = new TGdiRectangle(softEdge, out, s1(), s2(), w, h);
      }
      break;
    case 7:
    case 8: {
      static const TVariantKind k7[] = {{4, 3, false}, {3, 3, true}, {2, 4, false}, {1, 4, true}};
      static const TVariantKind k8[] = {{4, 2, false}, {3, 2, true}, {2, 1, false}, {1, 1, true}};
      // Both tables need the same number of rows, or the conditional would decay to a pointer and
      // Find could not deduce N. Effect 7 with variant 3 finds kind 3 reversed.
      if (const TVariantKind* k = Find(effect == 7 ? k7 : k8, v)) {
        direction(k->Reversed);
        e = new TGdiDoubleLine(softEdge, out, s1(), s2(), k->Kind, w, h);
      }
      break;
    }
    case 9:
    case 10: {
      static const TVariantKind k9[] = {{1, 4, false}, {2, 4, true}, {3, 3, false}, {4, 3, true}};
      static const TVariantKind k10[] = {{2, 1, false}, {1, 1, true}, {4, 2, false}, {3, 2, true}};
      if (const TVariantKind* k = Find(effect == 9 ? k9 : k10, v)) {
        direction(k->Reversed);
        e = new TGdiLine(softEdge, out, s1(), s2(), k->Kind, w, h);
      }
      break;
    }
    case 11:
      if (v >= 1 && v <= 16) {
        // Eight kinds serve sixteen variants: variant 11 takes index 10 % 8 = 2, kind 4, and runs
        // reversed.
        static const int32_t kinds[] = {3, 1, 4, 2, 6, 5, 7, 8};
        direction(v > 8);
        e = new TGdiBroom(softEdge, BroomOffset, out, s1(), s2(), kinds[(v - 1) % 8], w, h);
      }
      break;
    case 12: {
      static const TVariantKind k12[] = {{1, 1, false}, {2, 1, true}, {4, 2, false}, {3, 2, true}};
      if (const TVariantKind* k = Find(k12, v)) {
        direction(k->Reversed);
        e = new TGdiPush(out, s1(), s2(), k->Kind);
      }
      break;
    }
    case 13:
      if (v >= 1 && v <= 4) {
        static const int32_t kinds[] = {1, 2, 4, 3};
        e = new TGdiSlide(out, s1(), s2(), kinds[v - 1]);
      }
      break;
    case 14:
      if (v >= 1 && v <= 8) {
        static const int32_t kinds[] = {1, 4, 2, 3, 2, 3, 1, 4};
        direction(v > 4);
        e = new TGdiRollEffect(RollBlock, out, s1(), s2(), kinds[v - 1]);
      }
      break;
    case 15:
      if (v >= 1 && v <= 8) {
        static const int32_t kinds[] = {5, 7, 8, 6, 8, 6, 5, 7};
        static const bool ranges[] = {false, true, true, false};  // reversed range per variant
        // Here the two flags are independent: variant 2 reverses the range without swapping,
        // variant 6 does both.
        swapped = v > 4;
        reversedRange = ranges[(v - 1) % 4];
        e = new TGdiRollEffect(RollBlock, out, s1(), s2(), kinds[v - 1]);
      }
      break;
    default: break;
  }
  if (e) {
    StepFrom = float(reversedRange ? e->StepMax : e->StepMin);
    StepTo = float(reversedRange ? e->StepMin : e->StepMax);
  }
  // Step leaves the marks of cells the front has not met, so this marking is what gets them drawn
  // in the first step.
  for (TGdiEffSurface* s : {OutgoingSurface, IncomingSurface, ResultSurface})
    if (s) s->MarkAllChanged();
  return e;
}
