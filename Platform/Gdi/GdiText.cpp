#include "Platform/Gdi/GdiText.h"

#include "Platform/Win32/Win32Kernel.h"
#include "Platform/Win32/Win32Units.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>
#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <map>
#include <mutex>
#include <unordered_map>

namespace {

// ---- the project's fonts ------------------------------------------------------------------

// Folders of the Debian packages fonts-liberation2, fonts-noto-core and fonts-dejavu-core, and
// of a CJK font when one is installed. Nothing else is ever looked at.
const char* const kFontFolders[] = {
    "/usr/share/fonts/truetype/liberation2",
    "/usr/share/fonts/truetype/noto",
    "/usr/share/fonts/truetype/dejavu",
    "/usr/share/fonts/opentype/noto",
};

struct TFontConfig {
  FcConfig* Config = nullptr;
  std::vector<std::string> Files;
};

bool IsFontFile(const std::string& name) {
  auto ends = [&](const char* e) {
    const size_t n = std::strlen(e);
    return name.size() > n && strcasecmp(name.c_str() + name.size() - n, e) == 0;
  };
  return ends(".ttf") || ends(".otf") || ends(".ttc");
}

// Built on first use (scanning the files takes a fraction of a second) and destroyed at
// shut-down, after which no face resolves.
std::mutex gConfigLock;
TFontConfig* gConfig = nullptr;
bool gConfigClosed = false;

const TFontConfig& ProjectFonts() {
  static const TFontConfig kNone;
  std::lock_guard<std::mutex> g(gConfigLock);
  if (gConfig || gConfigClosed) return gConfig ? *gConfig : kNone;
  gConfig = [] {
    auto* c = new TFontConfig;
    c->Config = FcConfigCreate();
    for (const char* folder : kFontFolders) {
      DIR* d = opendir(folder);
      if (!d) continue;
      std::vector<std::string> names;
      while (dirent* e = readdir(d))
        if (IsFontFile(e->d_name)) names.emplace_back(e->d_name);
      closedir(d);
      std::sort(names.begin(), names.end());
      for (auto& n : names) {
        std::string path = std::string(folder) + "/" + n;
        if (FcConfigAppFontAddFile(c->Config, reinterpret_cast<const FcChar8*>(path.c_str())))
          c->Files.push_back(path);
      }
    }
    return c;
  }();
  return *gConfig;
}

void CloseProjectFonts() {
  std::lock_guard<std::mutex> g(gConfigLock);
  gConfigClosed = true;
  if (!gConfig) return;
  FcConfigDestroy(gConfig->Config);
  gConfig->Config = nullptr;
  delete gConfig;
  gConfig = nullptr;
  FcFini();
}

TUnitRegistration gFontsUnit(150, "GdiText", nullptr, [] { CloseProjectFonts(); });

struct TFaceChoice {
  std::string File;
  int Index = 0;
  std::string Family;
  int Weight = FC_WEIGHT_REGULAR;
  int Slant = FC_SLANT_ROMAN;
};

std::string Lower(std::string s) {
  for (auto& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// Every face of a family in the project's configuration (exact family name, any case).
std::mutex gFcLock;  // queries of the project's configuration

std::vector<TFaceChoice> FacesOfFamily(const std::string& family) {
  std::vector<TFaceChoice> out;
  if (family.empty()) return out;
  std::lock_guard<std::mutex> fc(gFcLock);
  const auto& fonts = ProjectFonts();
  if (!fonts.Config) return out;
  FcPattern* p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* os = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_VARIABLE,
                                     nullptr);
  FcFontSet* set = FcFontList(fonts.Config, p, os);
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcPattern* f = set->fonts[i];
      FcChar8* file = nullptr;
      int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, width = FC_WIDTH_NORMAL;
      FcBool variable = FcFalse;
      if (FcPatternGetString(f, FC_FILE, 0, &file) != FcResultMatch) continue;
      FcPatternGetInteger(f, FC_INDEX, 0, &index);
      FcPatternGetInteger(f, FC_WEIGHT, 0, &weight);
      FcPatternGetInteger(f, FC_SLANT, 0, &slant);
      FcPatternGetInteger(f, FC_WIDTH, 0, &width);
      FcPatternGetBool(f, FC_VARIABLE, 0, &variable);
      if (width != FC_WIDTH_NORMAL || variable) continue;  // condensed cuts, variation masters
      out.push_back({reinterpret_cast<const char*>(file), index, family, weight, slant});
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(os);
  FcPatternDestroy(p);
  std::sort(out.begin(), out.end(), [](const TFaceChoice& a, const TFaceChoice& b) {
    return std::tie(a.File, a.Index) < std::tie(b.File, b.Index);
  });
  return out;
}

bool FamilyExists(const std::string& family) { return !FacesOfFamily(family).empty(); }

// The documented Windows faces and the project fonts standing in for them.
struct TAlias {
  const char* Face;
  const char* Family;
};
const TAlias kAliases[] = {
    {"arial", "Liberation Sans"},
    {"times new roman", "Liberation Serif"},
    {"courier new", "Liberation Mono"},
    {"kartika", "Noto Sans Malayalam"},
    {"vrinda", "Noto Sans Bengali"},
    {"mv boli", "Noto Sans Thaana"},
    {"gautami", "Noto Sans Telugu"},
    {"tunga", "Noto Sans Kannada"},
    {"shruti", "Noto Sans Gujarati"},
    {"raavi", "Noto Sans Gurmukhi"},
    {"estrangelo edessa", "Noto Sans Syriac"},
    {"latha", "Noto Sans Tamil"},
    {"mangal", "Noto Sans Devanagari"},
    {"sylfaen", "DejaVu Sans"},
    {"microsoft sans serif", "DejaVu Sans"},
    {"wingdings", "DejaVu Sans"},
};
const char* const kCjkFamilies[] = {"Noto Sans CJK JP", "Noto Sans Mono CJK JP",
                                    "Noto Serif CJK JP"};
constexpr char16_t kMissingSign = 0x2639;  // the symbol face shows its "L" as this sign

std::string ResolveFamily(const std::string& face) {
  const std::string key = Lower(face);
  if (key.empty()) return {};
  for (const auto& a : kAliases)
    if (key == a.Face) return a.Family;
  if (key == "ms gothic") {
    for (const char* f : kCjkFamilies)
      if (FamilyExists(f)) return f;
    return {};
  }
  // A face given by its own family name.
  auto faces = FacesOfFamily(face);
  return faces.empty() ? std::string() : face;
}

// ---- faces --------------------------------------------------------------------------------

std::mutex gFtLock;  // every FreeType call holds it

FT_Library FtLibrary() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

struct TFontFace {
  std::string File;
  int Index = 0;
  std::string Family;
  int Weight = FC_WEIGHT_REGULAR;
  int Slant = FC_SLANT_ROMAN;
  FT_Face Face = nullptr;
  hb_font_t* Hb = nullptr;
  int UnitsPerEm = 2048;
  bool FixedPitch = false;
  // vertical metrics in font units
  int WinAscent = 0, WinDescent = 0, TypoAscender = 0, TypoDescender = 0, TypoLineGap = 0;
  int HheaAscender = 0, HheaDescender = 0, HheaLineGap = 0;
  int AvgCharWidth = 0, MaxAdvance = 0, WeightClass = 400, CapHeight = 0, XHeight = 0;
  int StrikeoutSize = 0, StrikeoutPosition = 0, UnderlinePosition = 0, UnderlineThickness = 0;
  int FsSelection = 0, FsType = 0;
  long ItalicAngle = 0;  // 16.16 degrees
  FT_BBox Box{};
  PANOSE Panose;
  std::vector<WCRANGE> Ranges;  // BMP coverage
  DWORD GlyphsSupported = 0;
  WCHAR FirstChar = 0, LastChar = 0, DefaultChar = 0x1F;

  bool Maps(char16_t c) const {
    auto it = std::upper_bound(Ranges.begin(), Ranges.end(), c,
                               [](char16_t v, const WCRANGE& r) { return v < r.wcLow; });
    if (it == Ranges.begin()) return false;
    --it;
    return c < uint32_t(it->wcLow) + it->cGlyphs;
  }
};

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
    if (!FT_IS_SCALABLE(face)) {
      FT_Done_Face(face);
      return nullptr;
    }
    f->UnitsPerEm = face->units_per_EM ? face->units_per_EM : 2048;
    f->FixedPitch = FT_IS_FIXED_WIDTH(face);
    f->Box = face->bbox;
    f->MaxAdvance = face->max_advance_width;
    f->HheaAscender = face->ascender;
    f->HheaDescender = face->descender;
    f->HheaLineGap = face->height - (face->ascender - face->descender);
    f->UnderlinePosition = face->underline_position;
    f->UnderlineThickness = face->underline_thickness;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
      f->WinAscent = os2->usWinAscent;
      f->WinDescent = os2->usWinDescent;
      f->TypoAscender = os2->sTypoAscender;
      f->TypoDescender = os2->sTypoDescender;
      f->TypoLineGap = os2->sTypoLineGap;
      f->AvgCharWidth = os2->xAvgCharWidth;
      f->WeightClass = os2->usWeightClass;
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
      f->WinDescent = -face->descender;
      f->TypoDescender = face->descender;
      f->StrikeoutSize = f->UnderlineThickness;
      f->StrikeoutPosition = f->UnitsPerEm / 4;
    }
    if (auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST)))
      f->ItalicAngle = post->italicAngle;
    // BMP coverage as disjoint ascending ranges.
    FT_UInt gi = 0;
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
  if (f->Maps(0x1F))
    for (char16_t c = 1; c < 0xFFFF; ++c)
      if (!f->Maps(c)) {
        f->DefaultChar = c;
        break;
      }
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(f->File.c_str());
  if (!blob) return nullptr;
  hb_face_t* hface = hb_face_create(blob, unsigned(f->Index));
  hb_blob_destroy(blob);
  f->Hb = hb_font_create(hface);
  hb_face_destroy(hface);
  hb_font_set_scale(f->Hb, f->UnitsPerEm, f->UnitsPerEm);
  hb_font_make_immutable(f->Hb);
  cache->emplace(key, f);
  return f;
}

// ---- font objects -------------------------------------------------------------------------

int RoundPx(double v) { return int(std::floor(v + 0.5)); }

struct TGlyphData {
  std::vector<FT_Vector> Points;
  std::vector<char> Tags;
  std::vector<short> Contours;
  FT_BBox Box{};
  long Advance = 0;  // font units
  bool Valid = false;
};

class TGdiFont final : public TGdiObject {
public:
  DWORD ObjectType() const override { return OBJ_FONT; }

  LOGFONTW Log;
  std::shared_ptr<TFontFace> Face;
  double Ppem = 16;
  double Scale = 1;  // pixels per font unit
  bool SimBold = false;
  bool SimItalic = false;
  bool SymbolMap = false;
  long BoldStrength = 0;  // font units
  TEXTMETRICW Metrics;

  int Px(double fontUnits) const { return RoundPx(fontUnits * Scale); }

  // The shaping text: the symbol face maps its "L" to the visible sign.
  std::u16string MapText(const WCHAR* text, int count) const {
    std::u16string s(text, text + count);
    if (SymbolMap)
      for (auto& c : s)
        if (c == u'L') c = kMissingSign;
    return s;
  }

  const TGlyphData& Glyph(unsigned gid) {
    std::lock_guard<std::mutex> g(FLock);
    auto it = FGlyphs.find(gid);
    if (it != FGlyphs.end()) return it->second;
    TGlyphData& d = FGlyphs[gid];
    std::lock_guard<std::mutex> ft(gFtLock);
    FT_Face face = Face->Face;
    if (FT_Load_Glyph(face, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
      return d;
    FT_GlyphSlot slot = face->glyph;
    d.Advance = slot->advance.x;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      FT_Outline& o = slot->outline;
      if (SimBold) FT_Outline_Embolden(&o, BoldStrength);
      if (SimItalic) {
        FT_Matrix shear{0x10000, 0x3333, 0, 0x10000};  // x += y / 5
        FT_Outline_Transform(&o, &shear);
      }
      d.Points.assign(o.points, o.points + o.n_points);
      d.Tags.assign(o.tags, o.tags + o.n_points);
      d.Contours.assign(o.contours, o.contours + o.n_contours);
      if (o.n_points > 0) FT_Outline_Get_BBox(&o, &d.Box);
    }
    if (SimBold) d.Advance += BoldStrength;
    d.Valid = true;
    return d;
  }

  // The shaping advance: the font's horizontal metrics, read without loading the outline.
  int AdvancePx(unsigned gid) const {
    long adv = hb_font_get_glyph_h_advance(Face->Hb, gid);
    if (SimBold) adv += BoldStrength;
    return Px(double(adv));
  }

  ABC AbcOf(unsigned gid) {
    const TGlyphData& d = Glyph(gid);
    ABC r;
    const int adv = AdvancePx(gid);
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

private:
  std::mutex FLock;
  std::unordered_map<unsigned, TGlyphData> FGlyphs;
};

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

void FillMetrics(TGdiFont& f) {
  const TFontFace& face = *f.Face;
  TEXTMETRICW& m = f.Metrics;
  m.tmAscent = f.Px(face.WinAscent);
  m.tmDescent = f.Px(face.WinDescent);
  m.tmHeight = m.tmAscent + m.tmDescent;
  m.tmInternalLeading = std::max(0, m.tmHeight - RoundPx(f.Ppem));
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
  m.tmPitchAndFamily = BYTE((face.FixedPitch ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE);
  m.tmCharSet = ANSI_CHARSET;
}

// ---- shaping ------------------------------------------------------------------------------

struct TShaped {
  std::vector<uint16_t> Glyphs;       // visual order
  std::vector<int32_t> Dx;            // per glyph, whole pixels
  std::vector<int32_t> CharGlyph;     // per character: first glyph (visual) of its cluster
  std::vector<int32_t> CharAdvance;   // per character: its cluster's advance on the first char
  std::vector<int32_t> VisualChars;   // characters in display order
  std::vector<uint8_t> Levels;        // per character
  int32_t Width = 0;
};

bool SimpleScript(UScriptCode s) {
  switch (s) {
    case USCRIPT_LATIN: case USCRIPT_GREEK: case USCRIPT_CYRILLIC: case USCRIPT_COMMON:
    case USCRIPT_INHERITED: case USCRIPT_ARMENIAN: case USCRIPT_GEORGIAN: case USCRIPT_HEBREW:
      return true;
    default:
      return false;
  }
}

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
  hb_buffer_add_utf16(buf, reinterpret_cast<const uint16_t*>(text.data()), n, unsigned(start), len);
  hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buf, hb_script_from_string(uscript_getShortName(script), -1));
  hb_buffer_guess_segment_properties(buf);
  unsigned flags = HB_BUFFER_FLAG_DO_NOT_INSERT_DOTTED_CIRCLE;
  if (start == 0) flags |= HB_BUFFER_FLAG_BOT;
  if (start + len == n) flags |= HB_BUFFER_FLAG_EOT;
  hb_buffer_set_flags(buf, hb_buffer_flags_t(flags));
  // marks keep clusters of their own unless shaping joins them (a missing mark stays visible)
  hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
  std::vector<hb_feature_t> features;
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
    const int dx = font.AdvancePx(info[i].codepoint);
    out.Dx.push_back(dx);
    out.Width += dx;
    if (cluster >= start && cluster < start + len) {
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
    if (U_SUCCESS(err)) ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.data()), n, 0, nullptr, &err);
    int32_t runs = U_SUCCESS(err) ? ubidi_countRuns(bidi, &err) : 0;
    if (U_SUCCESS(err)) {
      const UBiDiLevel* levels = ubidi_getLevels(bidi, &err);
      if (U_SUCCESS(err) && levels)
        for (int i = 0; i < n; ++i) out.Levels[size_t(i)] = levels[i];
      for (int32_t r = 0; r < runs; ++r) {
        int32_t s = 0, l = 0;
        UBiDiDirection d = ubidi_getVisualRun(bidi, r, &s, &l);
        ShapeRun(font, text, s, l, d == UBIDI_RTL, out);
      }
      done = true;
    }
    if (bidi) ubidi_close(bidi);
  }
  if (!done) ShapeRun(font, text, 0, n, false, out);
  return out;
}

// ---- outlines -----------------------------------------------------------------------------

struct TOutlineWriter {
  double M11, M12, M21, M22, Scale;
  std::vector<uint8_t> Bytes;
  size_t HeaderAt = 0;
  size_t RecordAt = 0;  // 0: no open record
  WORD RecordType = 0;
  bool Native = false;
  double LastX = 0, LastY = 0;  // pixels, untransformed
  bool Open = false;

  void Put32(uint32_t v) {
    for (int i = 0; i < 4; ++i) Bytes.push_back(uint8_t(v >> (8 * i)));
  }
  void Put16(uint16_t v) {
    Bytes.push_back(uint8_t(v));
    Bytes.push_back(uint8_t(v >> 8));
  }
  static uint32_t Fixed(double v) {
    const double f = std::nearbyint(v * 65536.0);
    const double c = std::clamp(f, -2147483648.0, 2147483647.0);
    return uint32_t(int32_t(c));
  }
  void PutPoint(double x, double y) {
    const double tx = M11 * x + M21 * y;
    const double ty = M12 * x + M22 * y;
    const uint32_t fx = Fixed(tx), fy = Fixed(ty);
    Put16(uint16_t(fx & 0xFFFF));
    Put16(uint16_t(fx >> 16));
    Put16(uint16_t(fy & 0xFFFF));
    Put16(uint16_t(fy >> 16));
  }
  void SetCount(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) Bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
  }
  void CloseRecord() {
    if (!RecordAt) return;
    const size_t points = (Bytes.size() - RecordAt - 4) / 8;
    Bytes[RecordAt + 2] = uint8_t(points);
    Bytes[RecordAt + 3] = uint8_t(points >> 8);
    RecordAt = 0;
  }
  void Record(WORD type) {
    // a record holds at most 0xFFFF points; spline records keep whole segments
    if (RecordAt && RecordType == type && (Bytes.size() - RecordAt - 4) / 8 < 0xFFF0) return;
    CloseRecord();
    RecordAt = Bytes.size();
    RecordType = type;
    Put16(type);
    Put16(0);
  }
  void CloseContour() {
    if (!Open) return;
    CloseRecord();
    SetCount(HeaderAt, uint32_t(Bytes.size() - HeaderAt));
    Open = false;
  }
  void Move(double x, double y) {
    CloseContour();
    HeaderAt = Bytes.size();
    Put32(0);
    Put32(TT_POLYGON_TYPE);
    PutPoint(x, y);
    Open = true;
    LastX = x;
    LastY = y;
  }
  void Line(double x, double y) {
    Record(TT_PRIM_LINE);
    PutPoint(x, y);
    LastX = x;
    LastY = y;
  }
  void Conic(double cx, double cy, double x, double y) {
    if (Native) {
      CloseRecord();  // one control point per record keeps the implied points exact
      Record(TT_PRIM_QSPLINE);
      PutPoint(cx, cy);
      PutPoint(x, y);
      CloseRecord();
    } else {
      // the quadratic raised to the cubic with the same curve
      Record(TT_PRIM_CSPLINE);
      PutPoint(LastX + 2.0 / 3.0 * (cx - LastX), LastY + 2.0 / 3.0 * (cy - LastY));
      PutPoint(x + 2.0 / 3.0 * (cx - x), y + 2.0 / 3.0 * (cy - y));
      PutPoint(x, y);
    }
    LastX = x;
    LastY = y;
  }
  void Cubic(double c1x, double c1y, double c2x, double c2y, double x, double y) {
    Record(TT_PRIM_CSPLINE);
    PutPoint(c1x, c1y);
    PutPoint(c2x, c2y);
    PutPoint(x, y);
    LastX = x;
    LastY = y;
  }
};

int OnMove(const FT_Vector* to, void* user) {
  auto* w = static_cast<TOutlineWriter*>(user);
  w->Move(to->x * w->Scale, to->y * w->Scale);
  return 0;
}
int OnLine(const FT_Vector* to, void* user) {
  auto* w = static_cast<TOutlineWriter*>(user);
  w->Line(to->x * w->Scale, to->y * w->Scale);
  return 0;
}
int OnConic(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* w = static_cast<TOutlineWriter*>(user);
  w->Conic(c->x * w->Scale, c->y * w->Scale, to->x * w->Scale, to->y * w->Scale);
  return 0;
}
int OnCubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* w = static_cast<TOutlineWriter*>(user);
  const double s = w->Scale;
  w->Cubic(c1->x * s, c1->y * s, c2->x * s, c2->y * s, to->x * s, to->y * s);
  return 0;
}

double FixedToDouble(const FIXED& f) { return double(f.value) + double(f.fract) / 65536.0; }

}  // namespace

// ---- API ----------------------------------------------------------------------------------

std::string GdiResolveFamily(const std::u16string& faceName) {
  return ResolveFamily(Utf16ToUtf8(faceName));
}

std::vector<std::string> GdiProjectFontFiles() { return ProjectFonts().Files; }

namespace {
// Face names resolve once: the alias table and the configuration never change in a run.
std::vector<TFaceChoice> ResolvedFaces(const std::string& face) {
  static std::mutex lock;
  static auto* cache = new std::unordered_map<std::string, std::vector<TFaceChoice>>;
  const std::string key = Lower(face);
  {
    std::lock_guard<std::mutex> g(lock);
    auto it = cache->find(key);
    if (it != cache->end()) return it->second;
  }
  std::vector<TFaceChoice> faces = FacesOfFamily(ResolveFamily(face));
  std::lock_guard<std::mutex> g(lock);
  return cache->emplace(key, std::move(faces)).first->second;
}
}  // namespace

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
  if (!lf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  size_t len = 0;
  while (len < LF_FACESIZE && lf->lfFaceName[len]) ++len;
  if (len == LF_FACESIZE) len = LF_FACESIZE - 1;  // an unterminated name reads 31 characters
  std::u16string faceName(lf->lfFaceName, lf->lfFaceName + len);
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
  const bool wantBold = lf->lfWeight >= 600;
  const bool wantItalic = lf->lfItalic != 0;
  const TFaceChoice* best = nullptr;
  int bestScore = 0;
  for (const auto& c : faces) {
    const bool bold = c.Weight >= FC_WEIGHT_DEMIBOLD;
    const bool italic = c.Slant != FC_SLANT_ROMAN;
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
  font->Log = *lf;
  font->Log.lfFaceName[len] = 0;
  for (size_t i = len; i < LF_FACESIZE; ++i) font->Log.lfFaceName[i] = 0;
  font->Face = faceData;
  const int upem = faceData->UnitsPerEm;
  if (lf->lfHeight < 0)
    font->Ppem = -double(lf->lfHeight);
  else if (lf->lfHeight > 0) {
    const int cell = faceData->WinAscent + faceData->WinDescent;
    font->Ppem = cell > 0 ? double(lf->lfHeight) * upem / cell : double(lf->lfHeight);
  } else
    font->Ppem = 16;
  font->Scale = font->Ppem / upem;
  font->SimBold = wantBold && best->Weight < FC_WEIGHT_DEMIBOLD;
  font->SimItalic = wantItalic && best->Slant == FC_SLANT_ROMAN;
  font->BoldStrength = upem / 32;
  font->SymbolMap = Lower(face) == "wingdings";
  FillMetrics(*font);
  return static_cast<HFONT>(GdiRegisterObject(font));
}

int GetObjectA(HGDIOBJ object, int size, void* buffer) {
  auto font = GdiLookup<TGdiFont>(object);
  if (!font) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!buffer) return int(sizeof(LOGFONTA));
  if (size <= 0) return 0;
  LOGFONTA a;
  const LOGFONTW& w = font->Log;
  a.lfHeight = w.lfHeight;
  a.lfWidth = w.lfWidth;
  a.lfEscapement = w.lfEscapement;
  a.lfOrientation = w.lfOrientation;
  a.lfWeight = w.lfWeight;
  a.lfItalic = w.lfItalic;
  a.lfUnderline = w.lfUnderline;
  a.lfStrikeOut = w.lfStrikeOut;
  a.lfCharSet = w.lfCharSet;
  a.lfOutPrecision = w.lfOutPrecision;
  a.lfClipPrecision = w.lfClipPrecision;
  a.lfQuality = w.lfQuality;
  a.lfPitchAndFamily = w.lfPitchAndFamily;
  for (int i = 0; i < LF_FACESIZE - 1 && w.lfFaceName[i]; ++i)
    a.lfFaceName[i] = w.lfFaceName[i] < 0x100 ? char(w.lfFaceName[i]) : '?';
  const int n = std::min(size, int(sizeof(LOGFONTA)));
  std::memcpy(buffer, &a, size_t(n));
  return n;
}

bool GdiGetFontInfo(HFONT handle, TGdiFontInfo& info) {
  auto font = GdiLookup<TGdiFont>(handle);
  if (!font) return false;
  info.File = font->Face->File;
  info.FaceIndex = font->Face->Index;
  info.Family = font->Face->Family;
  info.PixelsPerEm = font->Ppem;
  info.SimulatedBold = font->SimBold;
  info.SimulatedItalic = font->SimItalic;
  info.MapsMissingSign = font->SymbolMap;
  return true;
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
  auto font = SelectedFont(dc);
  if (!font || !metrics) return 0;
  *metrics = font->Metrics;
  return 1;
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
  auto font = SelectedFont(dc);
  if (!font || !metrics) return 0;
  const TEXTMETRICW& w = font->Metrics;
  TEXTMETRICA a;
  a.tmHeight = w.tmHeight;
  a.tmAscent = w.tmAscent;
  a.tmDescent = w.tmDescent;
  a.tmInternalLeading = w.tmInternalLeading;
  a.tmExternalLeading = w.tmExternalLeading;
  a.tmAveCharWidth = w.tmAveCharWidth;
  a.tmMaxCharWidth = w.tmMaxCharWidth;
  a.tmWeight = w.tmWeight;
  a.tmOverhang = w.tmOverhang;
  a.tmDigitizedAspectX = w.tmDigitizedAspectX;
  a.tmDigitizedAspectY = w.tmDigitizedAspectY;
  a.tmFirstChar = BYTE(std::min<int>(w.tmFirstChar, 0xFF));
  a.tmLastChar = BYTE(std::min<int>(w.tmLastChar, 0xFF));
  a.tmDefaultChar = BYTE(std::min<int>(w.tmDefaultChar, 0xFF));
  a.tmBreakChar = BYTE(w.tmBreakChar);
  a.tmItalic = w.tmItalic;
  a.tmUnderlined = w.tmUnderlined;
  a.tmStruckOut = w.tmStruckOut;
  a.tmPitchAndFamily = w.tmPitchAndFamily;
  a.tmCharSet = w.tmCharSet;
  *metrics = a;
  return 1;
}

UINT GetOutlineTextMetricsA(HDC dc, UINT size, OUTLINETEXTMETRICA* metrics) {
  auto font = SelectedFont(dc);
  if (!font) return 0;
  if (!metrics) return sizeof(OUTLINETEXTMETRICA);
  const TFontFace& face = *font->Face;
  OUTLINETEXTMETRICA o;
  o.otmSize = sizeof(OUTLINETEXTMETRICA);
  GetTextMetricsA(dc, &o.otmTextMetrics);
  o.otmPanoseNumber = face.Panose;
  o.otmfsSelection = UINT(face.FsSelection);
  o.otmfsType = UINT(face.FsType);
  o.otmsCharSlopeRise = 1;
  o.otmsCharSlopeRun = 0;
  o.otmItalicAngle = int32_t(face.ItalicAngle * 10 / 65536);
  o.otmEMSquare = UINT(face.UnitsPerEm);
  o.otmAscent = font->Px(face.TypoAscender);
  o.otmDescent = font->Px(face.TypoDescender);
  o.otmLineGap = UINT(std::max(0, font->Px(face.TypoLineGap)));
  o.otmsCapEmHeight = UINT(std::max(0, font->Px(face.CapHeight)));
  o.otmsXHeight = UINT(std::max(0, font->Px(face.XHeight)));
  o.otmrcFontBox = RECT{font->Px(double(face.Box.xMin)), font->Px(double(face.Box.yMax)),
                        font->Px(double(face.Box.xMax)), font->Px(double(face.Box.yMin))};
  o.otmMacAscent = font->Px(face.HheaAscender);
  o.otmMacDescent = font->Px(face.HheaDescender);
  o.otmMacLineGap = UINT(std::max(0, font->Px(face.HheaLineGap)));
  o.otmusMinimumPPEM = 9;
  o.otmsStrikeoutSize = UINT(std::max(1, font->Px(face.StrikeoutSize)));
  o.otmsStrikeoutPosition = font->Px(face.StrikeoutPosition);
  o.otmsUnderscoreSize = std::max(1, font->Px(face.UnderlineThickness));
  o.otmsUnderscorePosition = font->Px(face.UnderlinePosition);
  const UINT n = std::min<UINT>(size, sizeof(OUTLINETEXTMETRICA));
  std::memcpy(metrics, &o, n);
  return n;
}

DWORD GetGlyphOutlineW(HDC dc, UINT character, UINT format, GLYPHMETRICS* gm, DWORD size,
                       void* buffer, const MAT2* matrix) {
  auto font = SelectedFont(dc);
  if (!font || !gm || !matrix) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }
  const UINT kind = format & 0x0F;
  if (kind != GGO_METRICS && kind != GGO_NATIVE && kind != GGO_BEZIER) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return GDI_ERROR;
  }
  hb_codepoint_t gid = character;
  if (!(format & GGO_GLYPH_INDEX)) {
    UINT c = character;
    if (font->SymbolMap && c == 'L') c = kMissingSign;
    if (!hb_font_get_nominal_glyph(font->Face->Hb, c, &gid)) gid = 0;
  }
  if (gid >= hb_face_get_glyph_count(hb_font_get_face(font->Face->Hb))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }
  const TGlyphData& d = font->Glyph(gid);
  if (!d.Valid) return GDI_ERROR;

  TOutlineWriter w;
  w.M11 = FixedToDouble(matrix->eM11);
  w.M12 = FixedToDouble(matrix->eM12);
  w.M21 = FixedToDouble(matrix->eM21);
  w.M22 = FixedToDouble(matrix->eM22);
  w.Scale = font->Scale;
  w.Native = kind == GGO_NATIVE;

  // metrics from the transformed points
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (size_t i = 0; i < d.Points.size(); ++i) {
    const double x = d.Points[i].x * w.Scale, y = d.Points[i].y * w.Scale;
    const double tx = w.M11 * x + w.M21 * y, ty = w.M12 * x + w.M22 * y;
    if (i == 0 || tx < minX) minX = tx;
    if (i == 0 || tx > maxX) maxX = tx;
    if (i == 0 || ty < minY) minY = ty;
    if (i == 0 || ty > maxY) maxY = ty;
  }
  *gm = GLYPHMETRICS{};
  const int adv = font->Px(double(d.Advance));
  if (d.Points.empty()) {
    gm->gmBlackBoxX = gm->gmBlackBoxY = 1;
  } else {
    gm->gmBlackBoxX = UINT(std::max(1, int(std::ceil(maxX) - std::floor(minX))));
    gm->gmBlackBoxY = UINT(std::max(1, int(std::ceil(maxY) - std::floor(minY))));
    gm->gmptGlyphOrigin = POINT{LONG(std::floor(minX)), LONG(std::ceil(maxY))};
  }
  gm->gmCellIncX = int16_t(RoundPx(adv * w.M11));
  gm->gmCellIncY = int16_t(RoundPx(adv * w.M12));
  if (kind == GGO_METRICS || d.Points.empty()) return 0;

  FT_Outline o{};
  o.n_points = short(d.Points.size());
  o.n_contours = short(d.Contours.size());
  o.points = const_cast<FT_Vector*>(d.Points.data());
  o.tags = const_cast<char*>(d.Tags.data());
  o.contours = const_cast<short*>(d.Contours.data());
  FT_Outline_Funcs funcs{OnMove, OnLine, OnConic, OnCubic, 0, 0};
  if (FT_Outline_Decompose(&o, &funcs, &w) != 0) return GDI_ERROR;
  w.CloseContour();
  const DWORD needed = DWORD(w.Bytes.size());
  if (!buffer || size == 0) return needed;
  if (size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return GDI_ERROR;
  }
  std::memcpy(buffer, w.Bytes.data(), needed);
  return needed;
}

BOOL GetCharABCWidthsI(HDC dc, UINT first, UINT count, const WORD* glyphs, ABC* widths) {
  auto font = SelectedFont(dc);
  if (!font || !widths) return 0;
  const unsigned total = hb_face_get_glyph_count(hb_font_get_face(font->Face->Hb));
  for (UINT i = 0; i < count; ++i) {
    const unsigned gid = glyphs ? glyphs[i] : first + i;
    widths[i] = gid < total ? font->AbcOf(gid) : ABC{};
  }
  return 1;
}

DWORD GetFontUnicodeRanges(HDC dc, GLYPHSET* glyphSet) {
  auto font = SelectedFont(dc);
  if (!font) return 0;
  const auto& ranges = font->Face->Ranges;
  const DWORD bytes = DWORD(16 + 4 * std::max<size_t>(ranges.size(), 1));
  if (!glyphSet) return bytes;
  glyphSet->cbThis = bytes;
  glyphSet->flAccel = 0;
  glyphSet->cGlyphsSupported = font->Face->GlyphsSupported;
  glyphSet->cRanges = DWORD(ranges.size());
  // the caller allocated cbThis bytes; write through a byte pointer past the declared array
  auto* out = reinterpret_cast<uint8_t*>(glyphSet) + 16;
  for (size_t i = 0; i < ranges.size(); ++i) std::memcpy(out + 4 * i, &ranges[i], 4);
  return bytes;
}

DWORD GetFontLanguageInfo(HDC dc) {
  auto font = SelectedFont(dc);
  if (!font) return GCP_ERROR;
  return GCP_REORDER | GCP_GLYPHSHAPE | GCP_LIGATE | GCP_DIACRITIC;
}

DWORD GetCharacterPlacementW(HDC dc, const WCHAR* text, int count, int, GCP_RESULTSW* r,
                             DWORD flags) {
  auto font = SelectedFont(dc);
  if (!font || count < 0 || (count > 0 && !text)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string s = font->MapText(text, count);
  TShaped sh = Shape(*font, s, (flags & GCP_REORDER) != 0);
  const int n = count;
  if (r) {
    const bool byGlyph = r->lpGlyphs != nullptr;
    if (byGlyph && sh.Glyphs.size() > r->nGlyphs) {
      r->nGlyphs = UINT(sh.Glyphs.size());  // what shaping needs; the caller may ask again
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::vector<int32_t> visualPos(size_t(n), 0);
    for (size_t v = 0; v < sh.VisualChars.size(); ++v) visualPos[size_t(sh.VisualChars[v])] = int32_t(v);
    std::vector<int32_t> glyphX(sh.Glyphs.size() + 1, 0);
    for (size_t g = 0; g < sh.Glyphs.size(); ++g) glyphX[g + 1] = glyphX[g] + sh.Dx[g];
    if (byGlyph)
      for (size_t g = 0; g < sh.Glyphs.size(); ++g) r->lpGlyphs[g] = sh.Glyphs[g];
    if (r->lpDx) {
      if (byGlyph)
        for (size_t g = 0; g < sh.Glyphs.size(); ++g) r->lpDx[g] = sh.Dx[g];
      else
        for (int v = 0; v < n; ++v) r->lpDx[v] = sh.CharAdvance[size_t(sh.VisualChars[size_t(v)])];
    }
    for (int c = 0; c < n; ++c) {
      const int32_t g = std::max(0, sh.CharGlyph[size_t(c)]);
      if (r->lpOrder) r->lpOrder[c] = UINT(byGlyph ? g : visualPos[size_t(c)]);
      if (r->lpCaretPos) r->lpCaretPos[c] = glyphX[size_t(std::min<size_t>(size_t(g), sh.Glyphs.size()))];
      if (r->lpClass) r->lpClass[c] = (sh.Levels[size_t(c)] & 1) ? GCP_CLASS_HEBREW : GCP_CLASS_LATIN;
      if (r->lpOutString) r->lpOutString[visualPos[size_t(c)]] = text[c];
    }
    r->nGlyphs = byGlyph ? UINT(sh.Glyphs.size()) : UINT(n);
    r->nMaxFit = n;
  }
  const DWORD width = DWORD(std::clamp(sh.Width, 0, 0xFFFF));
  const DWORD height = DWORD(std::clamp<LONG>(font->Metrics.tmHeight, 0, 0xFFFF));
  const DWORD result = width | height << 16;
  return result ? result : 1u << 16;  // an empty text of a zero-height font still succeeds
}

BOOL GetTextExtentExPointW(HDC dc, const WCHAR* text, int count, int maxExtent, int* fit,
                           int* extents, SIZE* size) {
  auto font = SelectedFont(dc);
  if (!font || count < 0 || (count > 0 && !text)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string s = font->MapText(text, count);
  TShaped sh = Shape(*font, s, true);
  int sum = 0, fits = 0;
  for (int i = 0; i < count; ++i) {
    sum += sh.CharAdvance[size_t(i)];
    if (extents) extents[i] = sum;
    if (sum <= maxExtent) fits = i + 1;
  }
  if (fit) *fit = fits;
  if (size) *size = SIZE{sh.Width, font->Metrics.tmHeight};
  return 1;
}

BOOL GetTextExtentPoint32W(HDC dc, const WCHAR* text, int count, SIZE* size) {
  return GetTextExtentExPointW(dc, text, count, 0, nullptr, nullptr, size);
}

BOOL GetTextExtentPointW(HDC dc, const WCHAR* text, int count, SIZE* size) {
  return GetTextExtentPoint32W(dc, text, count, size);
}

BOOL ExtTextOutW(HDC dc, int, int, UINT, const RECT*, const WCHAR*, UINT, const int*) {
  if (!GdiLookupDC(dc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
