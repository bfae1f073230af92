// Shaping: ICU's bidi levels and visual runs, script segments within a run, and HarfBuzz for
// the glyphs of each segment, with per-character cluster glyphs and advances.
#include "Platform/Gdi/GdiTextPrivate.h"

#include <unicode/ubidi.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include <algorithm>

namespace GdiTextImpl {

namespace {

// Turns UTF-16 text into glyphs and advances in display order. Shape gets the visual runs from
// ICU, ShapeRun cuts each run by script, and ShapeSegment has HarfBuzz shape each piece. They all
// append to one TShaped, so pieces must be handled in the order they appear on screen, from the
// left. Glyphs, Dx and VisualChars grow in that order, while CharGlyph, CharAdvance and Levels are
// sized by Shape beforehand and indexed by UTF-16 position in the whole text.
bool SimpleScript(UScriptCode s) {
  switch (s) {
    case USCRIPT_LATIN: case USCRIPT_GREEK: case USCRIPT_CYRILLIC: case USCRIPT_COMMON:
    case USCRIPT_INHERITED: case USCRIPT_ARMENIAN: case USCRIPT_GEORGIAN: case USCRIPT_HEBREW:
      return true;
    default:
      return false;
  }
}

// A surrogate pair is joined only if both halves lie before end. A lone half is returned as it is
// with length 1, so the caller still moves forward.
UChar32 CodePointAt(const std::u16string& t, int i, int end, int& len) {
  char16_t c = t[size_t(i)];
  if (U16_IS_LEAD(c) && i + 1 < end && U16_IS_TRAIL(t[size_t(i) + 1])) {
    len = 2;
    return U16_GET_SUPPLEMENTARY(c, t[size_t(i) + 1]);
  }
  len = 1;
  return c;
}

void ShapeSegment(TGdiFont& font, const std::u16string& text, int start, int len, bool rtl,
                  UScriptCode script, TShaped& out) {
  const int n = int(text.size());
  hb_buffer_t* buf = hb_buffer_create();
  // HarfBuzz gets the whole text plus the segment's place in it, so it sees the neighbouring
  // characters as context and reports clusters as positions in the full text.
  hb_buffer_add_utf16(buf, reinterpret_cast<const uint16_t*>(text.data()), n, unsigned(start), len);
  hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buf, hb_script_from_string(uscript_getShortName(script), -1));
  // Fills in only what is still unset, such as the language; the direction set above stays.
  hb_buffer_guess_segment_properties(buf);
  unsigned flags = HB_BUFFER_FLAG_DO_NOT_INSERT_DOTTED_CIRCLE;
  // Only a segment that touches a real end of the text is flagged, so a script change in the
  // middle does not count as one.
  if (start == 0) flags |= HB_BUFFER_FLAG_BOT;
  if (start + len == n) flags |= HB_BUFFER_FLAG_EOT;
  hb_buffer_set_flags(buf, hb_buffer_flags_t(flags));
  // marks keep clusters of their own unless shaping joins them (a missing mark stays visible)
  hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
  std::vector<hb_feature_t> features;
  // With these features off, "fi" is not merged by liga and keeps two glyphs. Other scripts keep
  // the default features.
  if (SimpleScript(script)) {
    for (const char* f : {"kern=0", "liga=0", "clig=0"}) {
      hb_feature_t ft;
      if (hb_feature_from_string(f, -1, &ft)) features.push_back(ft);
    }
  }
  hb_shape(font.Face->Hb, buf, features.data(), unsigned(features.size()));
  unsigned count = 0;
  hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
  const size_t first = out.Glyphs.size();
  std::vector<int> clusters;
  for (unsigned i = 0; i < count; ++i) {
    const int visual = int(out.Glyphs.size());
    const int cluster = int(info[i].cluster);
    out.Glyphs.push_back(uint16_t(info[i].codepoint));
    // The advance comes from the font's whole-pixel widths; HarfBuzz's own positions are not read,
    // so Width is the plain sum of Dx.
    const int dx = font.AdvancePx(info[i].codepoint);
    out.Dx.push_back(dx);
    out.Width += dx;
    if (cluster >= start && cluster < start + len) {
      // All glyphs of a cluster add their advance to the character that starts it. Since visual
      // only grows, CharGlyph keeps the leftmost glyph.
      out.CharAdvance[size_t(cluster)] += dx;
      if (out.CharGlyph[size_t(cluster)] < 0 || visual < out.CharGlyph[size_t(cluster)])
        out.CharGlyph[size_t(cluster)] = visual;
      clusters.push_back(cluster);
    }
  }
  (void)first;
  hb_buffer_destroy(buf);
  // Characters inside a cluster take the cluster's first glyph.
  std::sort(clusters.begin(), clusters.end());
  clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
  for (int j = start; j < start + len; ++j) {
    if (out.CharGlyph[size_t(j)] >= 0) continue;
    // Finds the nearest cluster start at or before j: with clusters 4 and 7, characters 5 and 6
    // take the glyph of 4, and their own advance stays 0. If the segment gave no clusters, the
    // index is first, which can lie one past the last glyph.
    auto it = std::upper_bound(clusters.begin(), clusters.end(), j);
    int owner = it == clusters.begin() ? (clusters.empty() ? -1 : clusters.front()) : *(it - 1);
    out.CharGlyph[size_t(j)] = owner >= 0 ? out.CharGlyph[size_t(owner)] : int32_t(first);
  }
  // display order of the characters
  if (rtl)
    for (int j = start + len - 1; j >= start; --j) out.VisualChars.push_back(j);
  else
    for (int j = start; j < start + len; ++j) out.VisualChars.push_back(j);
}

// Shapes a visual run (one direction) split by script; in a right-to-left run the script
// segments follow each other from the logical end.
void ShapeRun(TGdiFont& font, const std::u16string& text, int start, int len, bool rtl, TShaped& out) {
  struct TSeg {
    int Start, Len;
    UScriptCode Script;
  };
  std::vector<TSeg> segs;
  int i = start;
  const int end = start + len;
  while (i < end) {
    int segStart = i;
    // Common and inherited characters never end a segment: leading ones join the script that
    // follows, later ones stay with the script before, so "12 ab" is one Latin segment. As cur
    // starts out common, the first character cannot break the loop, and each pass consumes
    // something.
    UScriptCode cur = USCRIPT_COMMON;
    while (i < end) {
      int l = 1;
      UChar32 cp = CodePointAt(text, i, end, l);
      UErrorCode err = U_ZERO_ERROR;
      UScriptCode s = uscript_getScript(cp, &err);
      if (U_FAILURE(err)) s = USCRIPT_COMMON;
      if (s != USCRIPT_COMMON && s != USCRIPT_INHERITED) {
        if (cur == USCRIPT_COMMON)
          cur = s;
        else if (s != cur)
          break;
      }
      i += l;
    }
    segs.push_back({segStart, i - segStart, cur});
  }
  if (rtl) std::reverse(segs.begin(), segs.end());
  for (auto& s : segs) ShapeSegment(font, text, s.Start, s.Len, rtl, s.Script, out);
}


}  // namespace

TShaped Shape(TGdiFont& font, const std::u16string& text, bool reorder) {
  TShaped out;
  const int n = int(text.size());
  out.CharGlyph.assign(size_t(n), -1);
  out.CharAdvance.assign(size_t(n), 0);
  out.Levels.assign(size_t(n), 0);
  if (n == 0) return out;
  bool done = false;
  if (reorder) {
    UErrorCode err = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(n, 0, &err);
    // Paragraph level 0 fixes the base direction as left to right, even for a text that opens with
    // Hebrew.
    if (U_SUCCESS(err)) ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.data()), n, 0, nullptr, &err);
    int32_t runs = U_SUCCESS(err) ? ubidi_countRuns(bidi, &err) : 0;
    if (U_SUCCESS(err)) {
      const UBiDiLevel* levels = ubidi_getLevels(bidi, &err);
      if (U_SUCCESS(err) && levels)
        for (int i = 0; i < n; ++i) out.Levels[size_t(i)] = levels[i];
      // Runs are numbered from the left of the display, but s and l are logical positions in the
      // text.
      for (int32_t r = 0; r < runs; ++r) {
        int32_t s = 0, l = 0;
        UBiDiDirection d = ubidi_getVisualRun(bidi, r, &s, &l);
        ShapeRun(font, text, s, l, d == UBIDI_RTL, out);
      }
      done = true;
    }
    if (bidi) ubidi_close(bidi);
  }
  // Taken without reordering or after an ICU failure. No glyph has been appended in either case,
  // so nothing is shaped twice.
  if (!done) ShapeRun(font, text, 0, n, false, out);
  return out;
}

}  // namespace GdiTextImpl
