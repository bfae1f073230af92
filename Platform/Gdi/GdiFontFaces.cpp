// FreeType faces, opened once per file and index with their tables and coverage, and the font
// objects over them: a face at one pixel size with its simulated styles and text metrics.
#include "Platform/Gdi/GdiTextPrivate.h"

#include "Platform/Win32/Win32Kernel.h"

#include FT_OUTLINE_H
#include FT_BBOX_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <map>

namespace GdiTextImpl {

namespace {

// Not recursive: code that holds it must not call Glyph or RenderCoverage. Where two locks are
// needed, the font's or the face cache's lock is taken first and this one second.
std::mutex gFtLock;  // every FreeType call holds it

// A failed initialisation is remembered as null, so later calls do not try again and no face opens
// for the rest of the run.
FT_Library FtLibrary() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

}  // namespace

// upper_bound finds the first range that starts after c, so only the range before it can hold c.
// This relies on Ranges being ascending and disjoint. A range of 95 codes from 0x20 covers 0x20 to
// 0x7E; 0x7F fails the last test.
bool TFontFace::Maps(char16_t c) const {
    auto it = std::upper_bound(Ranges.begin(), Ranges.end(), c,
                               [](char16_t v, const WCRANGE& r) { return v < r.wcLow; });
    if (it == Ranges.begin()) return false;
    --it;
    // The sum is made in 32 bits because a range that ends at 0xFFFF has the end 0x10000, which
    // would wrap to 0 in 16 bits.
    return c < uint32_t(it->wcLow) + it->cGlyphs;
}

namespace {

// The cache lock is held for the whole opening, so two threads asking for the same face cannot
// both load it. Failures are not cached and are tried again at the next request.
std::shared_ptr<TFontFace> OpenFace(const TFaceChoice& choice) {
  static std::mutex lock;
  static auto* cache = new std::map<std::pair<std::string, int>, std::shared_ptr<TFontFace>>;
  std::lock_guard<std::mutex> g(lock);
  auto key = std::make_pair(choice.File, choice.Index);
  auto it = cache->find(key);
  if (it != cache->end()) return it->second;

  auto f = std::make_shared<TFontFace>();
  f->File = choice.File;
  f->Index = choice.Index;
  f->Family = choice.Family;
  f->Weight = choice.Weight;
  f->Slant = choice.Slant;
  {
    std::lock_guard<std::mutex> ft(gFtLock);
    if (!FtLibrary() || FT_New_Face(FtLibrary(), f->File.c_str(), f->Index, &f->Face) != 0)
      return nullptr;
    FT_Face face = f->Face;
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    // Glyph works on outlines only, so a face with nothing but bitmap strikes is refused.
    if (!FT_IS_SCALABLE(face)) {
      FT_Done_Face(face);
      return nullptr;
    }
    // Never 0, because NewFont divides by it.
    f->UnitsPerEm = face->units_per_EM ? face->units_per_EM : 2048;
    f->FixedPitch = FT_IS_FIXED_WIDTH(face);
    f->Box = face->bbox;
    f->MaxAdvance = face->max_advance_width;
    f->HheaAscender = face->ascender;
    f->HheaDescender = face->descender;
    // FreeType's height runs from baseline to baseline. With ascender 1854, descender -434 and
    // height 2355 the gap is 2355 - 2288 = 67 units.
    f->HheaLineGap = face->height - (face->ascender - face->descender);
    f->UnderlinePosition = face->underline_position;
    f->UnderlineThickness = face->underline_thickness;
    // FreeType marks a missing OS/2 table with version 0xFFFF.
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
      f->WinAscent = os2->usWinAscent;
      f->WinDescent = os2->usWinDescent;
      f->TypoAscender = os2->sTypoAscender;
      f->TypoDescender = os2->sTypoDescender;
      f->TypoLineGap = os2->sTypoLineGap;
      f->AvgCharWidth = os2->xAvgCharWidth;
      f->WeightClass = os2->usWeightClass;
      // The table has these two fields only from version 2 on.
      f->CapHeight = os2->version >= 2 ? os2->sCapHeight : 0;
      f->XHeight = os2->version >= 2 ? os2->sxHeight : 0;
      f->StrikeoutSize = os2->yStrikeoutSize;
      f->StrikeoutPosition = os2->yStrikeoutPosition;
      f->FsSelection = os2->fsSelection;
      f->FsType = os2->fsType;
      BYTE* p = &f->Panose.bFamilyType;
      for (int i = 0; i < 10; ++i) p[i] = os2->panose[i];
    } else {
      f->WinAscent = f->TypoAscender = face->ascender;
      // The descender is negative below the baseline, while WinDescent is a positive distance.
      f->WinDescent = -face->descender;
      f->TypoDescender = face->descender;
      f->StrikeoutSize = f->UnderlineThickness;
      f->StrikeoutPosition = f->UnitsPerEm / 4;
    }
    if (auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST)))
      f->ItalicAngle = post->italicAngle;
    // BMP coverage as disjoint ascending ranges.
    FT_UInt gi = 0;
    // FreeType hands out codes in ascending order and ends with glyph 0, so extending the last
    // range is enough to keep Ranges sorted. Codes 0x41, 0x42, 0x43 and 0x61 become a range of 3
    // from 0x41 and a range of 1 from 0x61. The count is limited to what its 16 bits hold.
    FT_ULong c = FT_Get_First_Char(face, &gi);
    while (gi != 0 && c <= 0xFFFF) {
      if (!f->Ranges.empty() && uint32_t(f->Ranges.back().wcLow) + f->Ranges.back().cGlyphs == c &&
          f->Ranges.back().cGlyphs < 0xFFFF)
        ++f->Ranges.back().cGlyphs;
      else
        f->Ranges.push_back({char16_t(c), 1});
      ++f->GlyphsSupported;
      c = FT_Get_Next_Char(face, c, &gi);
    }
  }
  if (!f->Ranges.empty()) {
    f->FirstChar = f->Ranges.front().wcLow;
    f->LastChar = char16_t(f->Ranges.back().wcLow + f->Ranges.back().cGlyphs - 1);
  }
  // Only a face that maps 0x1F gets another default: the lowest code from 1 up that it does not
  // map. The loop stops before 0xFFFF because a 16-bit counter would wrap there and never end.
  if (f->Maps(0x1F))
    for (char16_t c = 1; c < 0xFFFF; ++c)
      if (!f->Maps(c)) {
        f->DefaultChar = c;
        break;
      }
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(f->File.c_str());
  if (!blob) return nullptr;
  hb_face_t* hface = hb_face_create(blob, unsigned(f->Index));
  // The face holds its own reference to the blob, and the font one to the face, so the local
  // references can go at once.
  hb_blob_destroy(blob);
  f->Hb = hb_font_create(hface);
  hb_face_destroy(hface);
  // With this scale HarfBuzz advances come out in font units, the unit Glyph uses, and one Hb
  // serves fonts of every size.
  hb_font_set_scale(f->Hb, f->UnitsPerEm, f->UnitsPerEm);
  hb_font_make_immutable(f->Hb);
  cache->emplace(key, f);
  return f;
}

}  // namespace

const TGlyphData& TGdiFont::Glyph(unsigned gid) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FGlyphs.find(gid);
  if (it != FGlyphs.end()) return it->second;
  // The entry is made before loading, so a glyph that fails to load stays cached without Valid
  // being set and is not tried again.
  TGlyphData& d = FGlyphs[gid];
  std::lock_guard<std::mutex> ft(gFtLock);
  FT_Face face = Face->Face;
  // Unscaled loading keeps pixel sizes out of the shared face, so fonts of different sizes can use
  // it in turn. The next load overwrites the glyph slot, which is why the outline is copied while
  // gFtLock is held.
  if (FT_Load_Glyph(face, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
    return d;
  FT_GlyphSlot slot = face->glyph;
  d.Advance = slot->advance.x;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Outline& o = slot->outline;
    if (SimBold) FT_Outline_Embolden(&o, BoldStrength);
    if (SimItalic) {
      // 0x3333 is 0.2 in 16.16 fixed point: a point 1000 units above the baseline moves about 200
      // to the right.
      FT_Matrix shear{0x10000, 0x3333, 0, 0x10000};  // x += y / 5
      FT_Outline_Transform(&o, &shear);
    }
    d.Points.assign(o.points, o.points + o.n_points);
    d.Tags.assign(o.tags, o.tags + o.n_points);
    d.Contours.assign(o.contours, o.contours + o.n_contours);
    // Measured after both simulations, so the box includes the thickening and the slant.
    if (o.n_points > 0) FT_Outline_Get_BBox(&o, &d.Box);
  }
  if (SimBold) d.Advance += BoldStrength;
  d.Valid = true;
  return d;
}

// The caller supplies the bitmap with its buffer; FreeType only draws into it.
bool RenderCoverage(FT_Outline& outline, FT_Bitmap& bitmap) {
  std::lock_guard<std::mutex> ft(gFtLock);
  return FtLibrary() && FT_Outline_Get_Bitmap(FtLibrary(), &outline, &bitmap) == 0;
}

// Adds the same BoldStrength as Glyph, so both agree on the width, but needs no outline.
int TGdiFont::AdvancePx(unsigned gid) const {
  long adv = hb_font_get_glyph_h_advance(Face->Hb, gid);
  if (SimBold) adv += BoldStrength;
  return Px(double(adv));
}

// The three parts always add up to the advance. A box from 100 to 1000 units at scale 1/128 gives
// left 0 and right 8; with an advance of 9 that is A 0, B 8, C 1. A and C turn negative where the
// ink overhangs.
ABC TGdiFont::AbcOf(unsigned gid) {
  const TGlyphData& d = Glyph(gid);
  ABC r;
  const int adv = AdvancePx(gid);
  // A space, or a glyph that did not load, has no ink: its whole advance goes into C.
  if (d.Points.empty()) {
    r.abcA = 0;
    r.abcB = 0;
    r.abcC = adv;
    return r;
  }
  const int left = int(std::floor(d.Box.xMin * Scale));
  const int right = int(std::ceil(d.Box.xMax * Scale));
  r.abcA = left;
  r.abcB = UINT(std::max(0, right - left));
  r.abcC = adv - left - int(r.abcB);
  return r;
}

// The caller gets its own reference, so the font survives being deselected or deleted while in
// use.
std::shared_ptr<TGdiFont> SelectedFont(HDC dc) {
  auto d = GdiLookupDC(dc);
  if (!d) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::shared_ptr<TGdiObject> f;
  {
    std::lock_guard<std::recursive_mutex> g(d->StateLock);
    f = d->Font;
  }
  auto font = std::dynamic_pointer_cast<TGdiFont>(f);
  if (!font) SetLastError(ERROR_INVALID_HANDLE);
  return font;
}

namespace {

// Reads Face, Log, Ppem, Scale and the simulation fields, so NewFont must set them first.
void FillMetrics(TGdiFont& f) {
  const TFontFace& face = *f.Face;
  TEXTMETRICW& m = f.Metrics;
  m.tmAscent = f.Px(face.WinAscent);
  m.tmDescent = f.Px(face.WinDescent);
  // Adds the rounded parts instead of rounding the sum, so that height is exactly ascent plus
  // descent.
  m.tmHeight = m.tmAscent + m.tmDescent;
  m.tmInternalLeading = std::max(0, m.tmHeight - RoundPx(f.Ppem));
  // The part of the line gap that the Windows cell already takes up is subtracted. With a gap of
  // 67 and a cell 100 units taller than the hhea one, -33 is left and the leading becomes 0.
  const int lineGap = face.HheaLineGap -
                      ((face.WinAscent + face.WinDescent) - (face.HheaAscender - face.HheaDescender));
  m.tmExternalLeading = std::max(0, f.Px(lineGap));
  m.tmAveCharWidth = f.Px(face.AvgCharWidth + (f.SimBold ? f.BoldStrength : 0));
  m.tmMaxCharWidth = f.Px(face.MaxAdvance + (f.SimBold ? f.BoldStrength : 0));
  m.tmWeight = f.SimBold ? FW_BOLD : (f.Log.lfWeight >= 600 && face.Weight >= FC_WEIGHT_DEMIBOLD ? FW_BOLD
                                                                                                  : face.WeightClass);
  m.tmOverhang = 0;
  m.tmDigitizedAspectX = 96;
  m.tmDigitizedAspectY = 96;
  m.tmFirstChar = face.FirstChar;
  m.tmLastChar = face.LastChar;
  m.tmDefaultChar = face.DefaultChar;
  m.tmBreakChar = 0x20;
  m.tmItalic = f.Log.lfItalic ? 255 : 0;
  m.tmUnderlined = f.Log.lfUnderline ? 255 : 0;
  m.tmStruckOut = f.Log.lfStrikeOut ? 255 : 0;
  // The Windows flag has the reverse sense of its name: TMPF_FIXED_PITCH set means variable pitch.
  m.tmPitchAndFamily = BYTE((face.FixedPitch ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE);
  m.tmCharSet = ANSI_CHARSET;
}

}  // namespace

std::shared_ptr<TGdiFont> NewFont(const LOGFONTW& lf) {
  size_t len = 0;
  while (len < LF_FACESIZE && lf.lfFaceName[len]) ++len;
  if (len == LF_FACESIZE) len = LF_FACESIZE - 1;  // an unterminated name reads 31 characters
  std::u16string faceName(lf.lfFaceName, lf.lfFaceName + len);
  std::string face;
  try {
    face = Utf16ToUtf8(faceName);
  } catch (...) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const auto faces = ResolvedFaces(face);
  if (faces.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);  // absent face
    return nullptr;
  }
  const bool wantBold = lf.lfWeight >= 600;
  const bool wantItalic = lf.lfItalic != 0;
  const TFaceChoice* best = nullptr;
  int bestScore = 0;
  for (const auto& c : faces) {
    const bool bold = c.Weight >= FC_WEIGHT_DEMIBOLD;
    const bool italic = c.Slant != FC_SLANT_ROMAN;
    // A wrong boldness outweighs everything else. For a bold request a regular upright face scores
    // 1000 + |80 - 200| = 1120 and the bold one 0. On a tie the earlier face stays.
    int score = (bold != wantBold ? 1000 : 0) + (italic != wantItalic ? 100 : 0) +
                std::abs(c.Weight - (wantBold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR));
    // a bold request never takes a lighter face's simulation over a regular-weight face
    if (!best || score < bestScore) {
      best = &c;
      bestScore = score;
    }
  }
  auto faceData = OpenFace(*best);
  if (!faceData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto font = std::make_shared<TGdiFont>();
  font->Log = lf;
  font->Log.lfFaceName[len] = 0;
  // Clears what the caller's buffer held after the terminator.
  for (size_t i = len; i < LF_FACESIZE; ++i) font->Log.lfFaceName[i] = 0;
  font->Face = faceData;
  const int upem = faceData->UnitsPerEm;
  // A negative height is the em size, a positive one the whole cell, and 0 means 16 pixels. Height
  // 18 with a cell of 2288 units and 2048 per em gives 18 * 2048 / 2288, about 16.1.
  if (lf.lfHeight < 0)
    font->Ppem = -double(lf.lfHeight);
  else if (lf.lfHeight > 0) {
    const int cell = faceData->WinAscent + faceData->WinDescent;
    font->Ppem = cell > 0 ? double(lf.lfHeight) * upem / cell : double(lf.lfHeight);
  } else
    font->Ppem = 16;
  font->Scale = font->Ppem / upem;
  // Styles are simulated only where the chosen face lacks them, so a real bold is not thickened
  // again.
  font->SimBold = wantBold && best->Weight < FC_WEIGHT_DEMIBOLD;
  font->SimItalic = wantItalic && best->Slant == FC_SLANT_ROMAN;
  // In font units: 2048 / 32 = 64, half a pixel at 16 pixels per em.
  font->BoldStrength = upem / 32;
  // Tested on the requested name, because the family it resolves to also stands in for ordinary
  // text faces.
  font->SymbolMap = Lower(face) == "wingdings";
  FillMetrics(*font);
  return font;
}

}  // namespace GdiTextImpl
