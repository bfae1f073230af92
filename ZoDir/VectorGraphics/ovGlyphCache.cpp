/*
 * Keeps glyph outlines per font key in one process-wide cache and lets vector text refer to them
 * by key and glyph number instead of holding outlines itself. Text is either read from a stream or
 * built by vectorizing lines with installed fonts. Building fills the cache as it goes, while
 * reading stores only references, so the matching glyph caches have to be loaded before metrics or
 * paths are asked for. Each such request looks the glyph up again and fails an assertion when it
 * is absent. Paths are scaled on request from the stored size to the size of the reference.
 */
#include "ZoDir/VectorGraphics/ovGlyphCache.h"

#include "Platform/Gdi/GdiObjects.h"
#include "Platform/Gdi/GdiText.h"
#include "ZoDir/VectorGraphics/winTextVectorizer.h"
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/ovUTF8.h"

#include <cmath>
#include <string>

namespace {
TFontCache* gFontCache = nullptr;

// The null test matters because FontCache() may already have created the cache on demand before
// this start-up function runs.
TUnitRegistration gOvGlyphCacheUnit(
    2430, "ovGlyphCache", [] { if (!gFontCache) gFontCache = new TFontCache(); },
    [] { FreeAndNil(gFontCache); });

// One path element of a VectTextCache glyph record.
constexpr size_t kElementSize = 12;
// Smallest line and glyph pointer of a "VectTxt2: " stream.
constexpr size_t kLineSize = 4;
// X, size, glyph number and key length: 14 bytes, the record of a pointer whose key has no units.
constexpr size_t kPointerSize = 4 + 4 + 2 + 4;

std::string Narrow(const WideString& s) { return WideToUtf8(s); }
}  // namespace

TFontCache* FontCache() {
  if (!gFontCache) gFontCache = new TFontCache();
  return gFontCache;
}

// ---- TGlyphCache -----------------------------------------------------------------------------

void TGlyphCache::Clear() {
  FGlyphs.clear();
  FIndex.clear();
}

// The field order must match SaveTo exactly. Advance and height are not in the record, so loaded
// glyphs keep the values a new TGlyphInfo starts with.
void TGlyphCache::LoadFrom(TTextStreamReader& r) {
  Clear();
  const int32_t count = r.ReadInteger();
  const int32_t nameLength = r.ReadInteger();
  FontKey = r.ReadUnits(nameLength);
  // Each record is read in turn: a count beyond the stream ends in the read error after the
  // glyphs that were there.
  for (int32_t i = 0; i < count; ++i) {
    // The glyph joins the cache only once its record is complete; a read error midway destroys
    // this one and leaves the earlier ones.
    auto g = MakeOwned<TGlyphData>();
    g->Info.id.fontKey = FontKey;
    g->Info.id.glyph = r.ReadWord();
    g->Info.A = r.ReadInteger();
    g->Info.B = r.ReadInteger();
    g->Info.C = r.ReadInteger();
    g->Info.ascent = r.ReadInteger();
    g->Info.descent = r.ReadInteger();
    g->Info.id.size = r.ReadSingle();
    const int32_t points = r.ReadInteger();
    // Checked before the resize below, so that a damaged count is not used to allocate memory.
    r.CheckCount(points, kElementSize);
    if (points > 0) {
      g->Path.elements.resize(size_t(points));
      for (TPathElement& e : g->Path.elements) {
        e.x = r.ReadSingle();
        e.y = r.ReadSingle();
        e.command = r.ReadInteger();
      }
      g->Path.count = points;
    }
    // The present size is the position the glyph is about to take. emplace does not overwrite, so
    // if a glyph number repeats, FindGlyph keeps returning the first record and later ones are
    // reachable only by position.
    FIndex.emplace(g->Info.id.glyph, int32_t(FGlyphs.size()));
    FGlyphs.push_back(std::move(g));
  }
}

void TGlyphCache::SaveTo(TTextStreamWriter& w) const {
  w.WriteInteger(int32_t(FGlyphs.size()));
  w.WriteInteger(int32_t(FontKey.size()));
  w.WriteUnits(FontKey);
  for (const auto& g : FGlyphs) {
    w.WriteWord(g->Info.id.glyph);
    w.WriteInteger(g->Info.A);
    w.WriteInteger(g->Info.B);
    w.WriteInteger(g->Info.C);
    w.WriteInteger(g->Info.ascent);
    w.WriteInteger(g->Info.descent);
    w.WriteSingle(g->Info.id.size);
    // The element vector can be longer than the path, because path buffers are reused and only
    // grow. With count 3 and 10 elements, 3 are written; a count outside the vector is clamped to
    // 0 .. size.
    const int32_t n = std::max<int32_t>(0, std::min<int32_t>(g->Path.count, int32_t(g->Path.elements.size())));
    w.WriteInteger(n);
    for (int32_t i = 0; i < n; ++i) {
      const TPathElement& e = g->Path.elements[size_t(i)];
      w.WriteSingle(e.x);
      w.WriteSingle(e.y);
      w.WriteInteger(e.command);
    }
  }
}

// The returned glyph stays owned by the cache. Adding glyphs does not move it, but Clear and
// LoadFrom destroy it.
TGlyphData* TGlyphCache::FindGlyph(uint16_t glyph, int32_t& index) {
  const auto it = FIndex.find(glyph);
  if (it == FIndex.end()) {
    index = -1;
    return nullptr;
  }
  index = it->second;
  return FGlyphs[size_t(index)].get();
}

// Does not look for an existing entry: call FindGlyph first, or the new glyph is stored where
// FindGlyph cannot reach it.
TGlyphData* TGlyphCache::AddGlyph(const TGlyphInfo& info, const TPath& path, int32_t& index) {
  if (info.id.fontKey != FontKey) AssertFailed("Assertion failure", ModulePathOf(__FILE__), 442);
  auto g = MakeOwned<TGlyphData>();
  g->Info = info;
  g->Path = path;
  index = int32_t(FGlyphs.size());
  FIndex.emplace(info.id.glyph, index);
  FGlyphs.push_back(std::move(g));
  return FGlyphs.back().get();
}

// ---- TFontCache ------------------------------------------------------------------------------

TGlyphCache* TFontCache::FindGlyphCache(const WideString& fontKey, int32_t& index) {
  // A linear search; if two caches share a key, the one added first is found.
  for (size_t i = 0; i < FCaches.size(); ++i)
    if (FCaches[i]->FontKey == fontKey) {
      index = int32_t(i);
      return FCaches[i].get();
    }
  index = -1;
  return nullptr;
}

// The new cache has no key yet; the caller sets one or lets LoadFrom read it. Nothing here
// prevents a second cache with the same key.
TGlyphCache* TFontCache::AddGlyphCache() {
  FCaches.push_back(MakeOwned<TGlyphCache>());
  return FCaches.back().get();
}

TGlyphCache* TFontCache::AddNamedGlyphCache(const WideString& fontKey, int32_t& index) {
  index = int32_t(FCaches.size());
  TGlyphCache* c = AddGlyphCache();
  c->FontKey = fontKey;
  return c;
}

// Destroys every cache, so pointers obtained from them become invalid. Cached texts hold keys
// rather than pointers and work again once their fonts are back in the cache.
void TFontCache::Clear() { FCaches.clear(); }

void TFontCache::SetShowId(const WideString& id) {
  if (id == FShowId) return;
  FShowId = id;
  Clear();
}

// ---- TGlyphLine ------------------------------------------------------------------------------

TGlyphPointer* TGlyphLine::Add(const WideString& fontKey, uint16_t glyph, float size, int32_t x) {
  auto p = MakeOwned<TGlyphPointer>();
  p->FontKey = fontKey;
  p->Glyph = glyph;
  p->Size = size;
  p->X = x;
  FItems.push_back(std::move(p));
  return FItems.back().get();
}

// Returns null outside the range; CachedGlyph turns that null into an assertion failure.
TGlyphPointer* TGlyphLine::Item(int32_t index) const {
  if (index < 0 || size_t(index) >= FItems.size()) return nullptr;
  return FItems[size_t(index)].get();
}

// ---- TCachedVectorText -----------------------------------------------------------------------

TCachedVectorText::TCachedVectorText(int32_t lineCount) {
  // A negative count gives a text without lines. All lines are created here, empty, so that
  // readers and builders can fill them through Line().
  LineCount = std::max(lineCount, 0);
  FLines.reserve(size_t(LineCount));
  for (int32_t i = 0; i < LineCount; ++i) FLines.push_back(MakeOwned<TGlyphLine>());
}

TGlyphLine* TCachedVectorText::Line(int32_t line) const {
  LVX_ASSERT(line >= 0 && size_t(line) < FLines.size(), "List index out of bounds");
  return FLines[size_t(line)].get();
}

// Resolves the reference anew on each call, first the cache by key and then the glyph by number,
// so a cache reloaded in the meantime is picked up.
TGlyphData* TCachedVectorText::CachedGlyph(const TGlyphPointer* p) const {
  LVX_ASSERT(p != nullptr, "List index out of bounds");
  int32_t index;
  TGlyphCache* cache = FontCache()->FindGlyphCache(p->FontKey, index);
  if (!cache) AssertFailed("Font " + Narrow(p->FontKey) + " not found", ModulePathOf(__FILE__), 281);
  TGlyphData* g = cache->FindGlyph(p->Glyph, index);
  if (!g)
    AssertFailed("Glyph " + Narrow(p->FontKey) + " " + std::to_string(p->Glyph) + " not found",
                 ModulePathOf(__FILE__), 284);
  return g;
}

int32_t TCachedVectorText::GetGlyphCount(int32_t line) { return Line(line)->Count(); }

void TCachedVectorText::GetLineGlyphMetrics(int32_t line, int32_t glyph, int32_t& A, int32_t& B, int32_t& C,
                                            int32_t& advance, int32_t& ascent, int32_t& descent, int32_t& height,
                                            int32_t& x) {
  const TGlyphPointer* p = Line(line)->Item(glyph);
  // Must come before p is used below, since CachedGlyph is what rejects a null pointer. The
  // metrics are returned as stored, without the scaling that GetLineGlyphPath applies.
  const TGlyphData* g = CachedGlyph(p);
  A = g->Info.A;
  B = g->Info.B;
  C = g->Info.C;
  advance = g->Info.advance;
  ascent = g->Info.ascent;
  descent = g->Info.descent;
  height = g->Info.height;
  x = p->X;
}

void TCachedVectorText::GetLineGlyphPath(int32_t line, int32_t glyph, TPath& path) {
  const TGlyphPointer* p = Line(line)->Item(glyph);
  const TGlyphData* g = CachedGlyph(p);
  // A glyph stored at size 24 and referenced at size 12 gives k = 0.5, so a point at x = 10 comes
  // out at 5.
  const float k = p->Size / g->Info.id.size;
  // Set before the early return, so the caller gets an empty path and not the one left from its
  // previous call.
  path.count = 0;
  // A glyph stored at size 0 (or a size that is not finite) has no scale: nothing to draw.
  if (!std::isfinite(k)) return;
  const int32_t n = std::max<int32_t>(0, std::min<int32_t>(g->Path.count, int32_t(g->Path.elements.size())));
  // Only ever grows the caller's buffer, which makes it cheap to reuse for many glyphs; count, not
  // the vector's size, tells how many elements are valid.
  if (path.elements.size() < size_t(n)) path.elements.resize(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    const TPathElement& e = g->Path.elements[size_t(i)];
    path.elements[size_t(i)] = TPathElement{e.x * k, e.y * k, e.command};
  }
  path.count = n;
}

void TCachedVectorText::GetLineMetrics(int32_t line, TVectorLineMetrics& metrics) {
  const TGlyphLine* l = Line(line);
  std::vector<TLineGlyphBox> boxes;
  boxes.reserve(size_t(l->Count()));
  for (int32_t i = 0; i < l->Count(); ++i) {
    const TGlyphPointer* p = l->Item(i);
    const TGlyphData* g = CachedGlyph(p);
    boxes.push_back(TLineGlyphBox{p->X, g->Info.A, g->Info.B, g->Info.C, g->Info.ascent, g->Info.descent});
  }
  metrics = ComputeLineMetrics(boxes, FontMetrics);
}

// Writes references only, with the key repeated for each glyph. The outlines have to be saved
// separately through TGlyphCache::SaveTo.
void TCachedVectorText::SaveTo(TTextStreamWriter& w) const {
  w.WriteInteger(LineCount);
  w.WriteInteger(FontMetrics.ascent);
  w.WriteInteger(FontMetrics.descent);
  w.WriteSingle(FontMetrics.underlinePosition);
  w.WriteSingle(FontMetrics.underlineThickness);
  w.WriteSingle(FontMetrics.strikeoutPosition);
  w.WriteSingle(FontMetrics.strikeoutThickness);
  for (const auto& l : FLines) {
    w.WriteInteger(l->Count());
    for (int32_t i = 0; i < l->Count(); ++i) {
      const TGlyphPointer* p = l->Item(i);
      w.WriteInteger(p->X);
      w.WriteSingle(p->Size);
      w.WriteWord(p->Glyph);
      w.WriteInteger(int32_t(p->FontKey.size()));
      w.WriteUnits(p->FontKey);
    }
  }
}

// The caller owns the result. On a read error the partly filled text is destroyed, but the hook
// has already run for the glyphs read before it.
TCachedVectorText* ReadCachedVectorText(TTextStreamReader& r, TFontHook hook, void* hookData) {
  const int32_t lines = r.ReadInteger();
  // Every line needs at least its glyph count; the lines are made before they are read.
  r.CheckCount(lines, kLineSize);
  auto text = MakeOwned<TCachedVectorText>(lines);
  text->FontMetrics.ascent = r.ReadInteger();
  text->FontMetrics.descent = r.ReadInteger();
  text->FontMetrics.underlinePosition = r.ReadSingle();
  text->FontMetrics.underlineThickness = r.ReadSingle();
  text->FontMetrics.strikeoutPosition = r.ReadSingle();
  text->FontMetrics.strikeoutThickness = r.ReadSingle();
  for (int32_t i = 0; i < text->LineCount; ++i) {
    TGlyphLine* line = text->Line(i);
    const int32_t glyphs = r.ReadInteger();
    r.CheckCount(glyphs, kPointerSize);
    for (int32_t j = 0; j < glyphs; ++j) {
      const int32_t x = r.ReadInteger();
      const float size = r.ReadSingle();
      const uint16_t glyph = r.ReadWord();
      const int32_t keyLength = r.ReadInteger();
      const WideString key = r.ReadUnits(keyLength);
      line->Add(key, glyph, size, x);
      // Runs once per glyph, so the hook sees the same key many times and must cope with repeats.
      if (hook) hook(hookData, key);
    }
  }
  return text.release();
}

// ---- streams -----------------------------------------------------------------------------------

namespace {
// The bytes from the stream's position to its end.
std::vector<uint8_t> RestOf(TStream* stream, int64_t& start) {
  start = stream->GetPosition();
  std::vector<uint8_t> bytes;
  const int64_t size = stream->GetSize();
  // The reported size is only a hint for reserving memory; the loop below reads until the stream
  // yields nothing more.
  if (size >= 0 && size - start > 0 && size - start < int64_t(INT32_MAX)) bytes.reserve(size_t(size - start));
  uint8_t chunk[65536];
  for (;;) {
    const int32_t n = stream->ReadData(chunk, int32_t(sizeof chunk));
    if (n <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

// Parses from memory, then moves the stream to just behind the bytes used, because RestOf has left
// it at its end. Starting at 100 with 40 bytes parsed, it ends at 140, ready for whatever follows.
// The stream must therefore allow seeking.
template <class F>
void ReadFromStream(TStream* stream, F read) {
  int64_t start = 0;
  const std::vector<uint8_t> bytes = RestOf(stream, start);
  TTextStreamReader r(bytes.data(), bytes.size());
  try {
    read(r);
  } catch (const ETextStreamReadError&) {
    // On a read error the stream is left where parsing stopped.
    stream->SetPosition(start + int64_t(r.Position()));
    throw EStreamReadError("Stream read error");
  }
  stream->SetPosition(start + int64_t(r.Position()));
}

void Write(TMemoryStream* stream, const std::vector<uint8_t>& bytes) {
  // WriteData takes a 32-bit length, so larger buffers are refused before the cast; a partial
  // write also counts as an error.
  if (bytes.size() > size_t(INT32_MAX) || stream->WriteData(bytes.data(), int32_t(bytes.size())) != int32_t(bytes.size()))
    throw EStreamWriteError("Stream write error");
}
}  // namespace

void TGlyphCache::LoadFromStream(TStream* stream) {
  ReadFromStream(stream, [this](TTextStreamReader& r) { LoadFrom(r); });
}

void TCachedVectorText::SaveToStream(TMemoryStream* stream) const {
  std::vector<uint8_t> bytes;
  TTextStreamWriter w(bytes);
  // Serialized in full first, so a failure while gathering the data leaves the stream untouched.
  SaveTo(w);
  Write(stream, bytes);
}

void LoadCachedVectorText(TCachedVectorText*& text, TStream* stream, TFontHook hook, void* hookData) {
  // Any earlier text is not freed here. The pointer is assigned again only after a complete read,
  // so it remains null when an error is raised.
  text = nullptr;
  stream->SetPosition(0);
  ReadFromStream(stream, [&](TTextStreamReader& r) { text = ReadCachedVectorText(r, hook, hookData); });
}

// ---- building with the installed fonts ---------------------------------------------------------

namespace {
// The font key with the file the face and style resolve to here ("Arial:" becomes
// "Arial::/usr/share/fonts/.../LiberationSans-Regular.ttf"); unchanged when nothing resolves.
WideString LocalFontKey(const WideString& key) {
  TFontParams f = DefaultFontParams();
  ParseFontKey(key, f.Face, f.Style);
  HFONT font = CreateFontFromParams(f);
  if (!font) return key;
  TGdiFontInfo info;
  const bool ok = GdiGetFontInfo(font, info);
  // Released before the result is examined, so both returns below leave no font handle behind.
  DeleteObject(font);
  if (!ok || info.File.empty()) return key;
  return key + u':' + Utf8ToWide(info.File);
}
}  // namespace

TCachedVectorText* BuildCachedVectorText(TFontParams& font, const std::vector<WideString>& lines) {
  TOwned<TVectorizer> v(CreateVectorizerHook ? CreateVectorizerHook() : nullptr);
  LVX_ASSERT(v != nullptr, "No vectorizer");
  if (!v->IsTrueType(font)) font.Face = DefaultFontParams().Face;
  auto text = MakeOwned<TCachedVectorText>(int32_t(lines.size()));
  v->GetOutlineMetrics(font, text->FontMetrics);
  // Remembers each resolved key for this build, since LocalFontKey creates a font every time it is
  // called.
  std::unordered_map<WideString, WideString> localKeys;
  TPath path;
  for (size_t i = 0; i < lines.size(); ++i) {
    TOwned<TTextElementEx> e(v->CreateTextElement(font, lines[i], int32_t(lines[i].size()), 1));
    LVX_ASSERT(e != nullptr, "No text element");
    TGlyphLine* line = text->Line(int32_t(i));
    for (int32_t j = 0, n = e->GlyphCount(); j < n; ++j) {
      TGlyphInfo info;
      e->GetGlyph(j, info);
      auto k = localKeys.find(info.id.fontKey);
      if (k == localKeys.end()) k = localKeys.emplace(info.id.fontKey, LocalFontKey(info.id.fontKey)).first;
      // Replaced before any cache access: the cache is created under this key, and AddGlyph
      // asserts that both agree.
      info.id.fontKey = k->second;
      int32_t index;
      TGlyphCache* cache = FontCache()->FindGlyphCache(info.id.fontKey, index);
      if (!cache) cache = FontCache()->AddNamedGlyphCache(info.id.fontKey, index);
      // Glyphs are matched by number alone, whatever their size. One first stored at size 12 also
      // serves size 24, where GetLineGlyphPath scales it by 2.
      if (!cache->FindGlyph(info.id.glyph, index)) {
        v->GetGlyphPath(info.id, path);
        cache->AddGlyph(info, path, index);
      }
      line->Add(info.id.fontKey, info.id.glyph, info.id.size, info.x);
    }
  }
  // Ownership passes to the caller; until here an exception would have destroyed the text, though
  // glyphs already added stay in the font cache.
  return text.release();
}
