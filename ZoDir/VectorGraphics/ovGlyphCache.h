// Glyph outlines kept in memory: a process-wide cache of glyph caches (one per font key) and
// the vector text whose glyphs are references into it. Caches are filled from a show's
// "VectTextCache: " streams or by vectorizing with the installed fonts.
#pragma once

#include "ZoDir/TextOut/ovTextElement.h"
#include "ZoDir/VectorGraphics/ovTextProducer2.h"
#include "ZoDir/VectorGraphics/ovTextStreams.h"
#include "ZoDir/ovStream.h"

#include <unordered_map>
#include <vector>

class TGlyphData : public TCommonObject {
  LVX_CLASS(TGlyphData)
public:
  TGlyphInfo Info;
  TPath Path;
};

class TGlyphCache : public TCommonObject {
  LVX_CLASS(TGlyphCache)
public:
  WideString FontKey;

  // Clears the cache, then reads one VectTextCache stream from the reader's position: glyph
  // count, the key, the glyph records. A short read raises the read error and keeps the glyphs
  // read so far.
  void LoadFrom(TTextStreamReader& reader);
  // The same from the stream's position; a short stream raises EStreamReadError.
  void LoadFromStream(TStream* stream);
  void SaveTo(TTextStreamWriter& writer) const;
  TGlyphData* FindGlyph(uint16_t glyph, int32_t& index);
  // Appends copies of both; the info's font key must be the cache's.
  TGlyphData* AddGlyph(const TGlyphInfo& info, const TPath& path, int32_t& index);
  void Clear();
  int32_t Count() const { return int32_t(FGlyphs.size()); }
  TGlyphData* Glyph(int32_t index) const { return FGlyphs[size_t(index)].get(); }

private:
  std::vector<TOwned<TGlyphData>> FGlyphs;
  std::unordered_map<uint16_t, int32_t> FIndex;  // first glyph of each index
};

class TFontCache : public TCommonObject {
  LVX_CLASS(TFontCache)
public:
  // Exact, case-sensitive; index -1 when absent.
  TGlyphCache* FindGlyphCache(const WideString& fontKey, int32_t& index);
  TGlyphCache* AddGlyphCache();
  TGlyphCache* AddNamedGlyphCache(const WideString& fontKey, int32_t& index);
  void Clear();
  int32_t Count() const { return int32_t(FCaches.size()); }
  TGlyphCache* Cache(int32_t index) const { return FCaches[size_t(index)].get(); }
  // A different show id empties the cache.
  void SetShowId(const WideString& id);
  const WideString& ShowId() const { return FShowId; }

private:
  std::vector<TOwned<TGlyphCache>> FCaches;
  WideString FShowId;
};

// The process's font cache (created at start-up).
TFontCache* FontCache();

class TGlyphPointer : public TCommonObject {
  LVX_CLASS(TGlyphPointer)
public:
  uint16_t Glyph = 0;
  WideString FontKey;
  int32_t X = 0;      // pen position in the line, pixels of its size
  float Size = 0.0f;  // points
};

class TGlyphLine : public TCommonObject {
  LVX_CLASS(TGlyphLine)
public:
  TGlyphPointer* Add(const WideString& fontKey, uint16_t glyph, float size, int32_t x);
  int32_t Count() const { return int32_t(FItems.size()); }
  TGlyphPointer* Item(int32_t index) const;
private:
  std::vector<TOwned<TGlyphPointer>> FItems;
};

class TCachedVectorText : public TVectorText {
  LVX_CLASS(TCachedVectorText)
public:
  explicit TCachedVectorText(int32_t lineCount);

  void GetLineMetrics(int32_t line, TVectorLineMetrics& metrics) override;
  int32_t GetGlyphCount(int32_t line) override;
  void GetLineGlyphPath(int32_t line, int32_t glyph, TPath& path) override;
  void GetLineGlyphMetrics(int32_t line, int32_t glyph, int32_t& A, int32_t& B, int32_t& C, int32_t& advance,
                           int32_t& ascent, int32_t& descent, int32_t& height, int32_t& x) override;

  TGlyphLine* Line(int32_t line) const;
  // Writes the text as a "VectTxt2: " stream.
  void SaveTo(TTextStreamWriter& writer) const;
  void SaveToStream(TMemoryStream* stream) const;

private:
  // The cached glyph of a pointer; fails the assertions for a missing font or glyph.
  TGlyphData* CachedGlyph(const TGlyphPointer* p) const;
  std::vector<TOwned<TGlyphLine>> FLines;
};

// Called after each glyph pointer is added while a cached text is read.
using TFontHook = void (*)(void* data, const WideString& fontKey);

// Creates a cached text from a "VectTxt2: " stream read from the reader's position. A short or
// malformed stream raises the read error and creates nothing.
TCachedVectorText* ReadCachedVectorText(TTextStreamReader& reader, TFontHook hook, void* hookData);

// Reads a "VectTxt2: " stream from its start into a new cached text (null on a read error,
// which is raised as EStreamReadError).
void LoadCachedVectorText(TCachedVectorText*& text, TStream* stream, TFontHook hook, void* hookData);

// A cached text of the lines built with the installed fonts; a face that is not TrueType is
// replaced by the default face in font. Glyphs go into caches whose key names the font file
// they were taken from as a third field, so they never mix with a show's stored glyphs of the
// same face.
TCachedVectorText* BuildCachedVectorText(TFontParams& font, const std::vector<WideString>& lines);
