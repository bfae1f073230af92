// Stored text data: "VectTextCache: " and "VectTxt2: " streams read from streams as a show's
// objects read them (loaded, written back, laid out and their glyph paths rasterized) and text
// image names (parsed, converted, case marks).
#include "ZoDir/VectorGraphics/ovGlyphCache.h"
#include "ZoDir/VectorGraphics/ovRasterizerUtils.h"
#include "ZoDir/VectorGraphics/ovTextImage.h"
#include "ZoDir/Win32/oxExceptions.h"
#include "fuzz/FuzzInput.h"

#include <cstdlib>
#include <vector>

namespace {

void NoRow(void*, TOutline*, int32_t, const uint16_t* cov, int32_t last, int32_t first) {
  for (int32_t x = first; x <= last; ++x)
    if (cov[x] > 256) std::abort();
}

void Scale(void*, const TFloatPoint& s, TFloatPoint& o) { o = TFloatPoint{s.x * 0.5f + 4, s.y * 0.5f + 20}; }

void LoadCacheHook(void* data, const WideString& key) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(data);
  int32_t index;
  if (FontCache()->FindGlyphCache(key, index) || bytes->empty()) return;
  TOwned<TMemoryStream> m = FuzzInputStream(bytes->data(), bytes->size());
  TGlyphCache* c = FontCache()->AddGlyphCache();
  try {
    c->LoadFromStream(m.get());
  } catch (const EStreamReadError&) {
  }
  c->FontKey = key;
}

void Streams(const uint8_t* data, size_t size) {
  // The first half is a glyph cache, the second a text using it.
  const size_t half = size / 2;
  std::vector<uint8_t> cache(data, data + half);
  {
    TGlyphCache c;
    TOwned<TMemoryStream> m = FuzzInputStream(cache.data(), cache.size());
    try {
      c.LoadFromStream(m.get());
      std::vector<uint8_t> out;
      TTextStreamWriter w(out);
      c.SaveTo(w);
      // Writing back gives as many bytes as were read.
      if (int64_t(out.size()) != m->GetPosition()) std::abort();
    } catch (const EStreamReadError&) {
    }
  }
  TOwned<TMemoryStream> m = FuzzInputStream(data + half, size - half);
  m->SetPosition(m->GetSize());  // read from the start all the same
  TCachedVectorText* raw = nullptr;
  try {
    LoadCachedVectorText(raw, m.get(), &LoadCacheHook, &cache);
  } catch (const EStreamReadError&) {
    if (raw) std::abort();
    return;
  }
  if (!raw) std::abort();
  TOwned<TCachedVectorText> text(raw);
  std::vector<uint8_t> out;
  TTextStreamWriter w(out);
  text->SaveTo(w);
  if (int64_t(out.size()) != m->GetPosition()) std::abort();
  try {
    std::vector<TFloatPoint> origins(size_t(text->LineCount));
    std::vector<RECT> boxes(size_t(text->LineCount));
    LayoutVectorText(text.get(), 0.5f, 50.0f, origins, boxes);
    auto outline = MakeOwned<TOutline>();
    auto rasterizer = MakeOwned<TRasterizer>();
    outline->RowPainter = TRowPainter{&NoRow, nullptr};
    TPath path;
    for (int32_t i = 0; i < text->LineCount && i < 8; ++i)
      for (int32_t j = 0; j < text->GetGlyphCount(i) && j < 16; ++j) {
        text->GetLineGlyphPath(i, j, path);
        outline->Reset();
        outline->EvenOdd = (j & 1) != 0;
        if (FlattenPath(path, *outline, TPathTransform{&Scale, nullptr})) rasterizer->Rasterize(outline.get(), 48, 40);
      }
  } catch (const EAbort&) {
    // a glyph or font the caches do not have
  }
}

void Names(const uint8_t* data, size_t size) {
  WideString name;
  for (size_t i = 0; i + 1 < size; i += 2) name += char16_t(data[i] | (data[i + 1] << 8));
  TTextLines lines;
  TTextParams p = DefaultTextParams();
  ParseTextImageName(UnmarkUpperCase(name), lines, p);
  if (lines.empty()) std::abort();
  ParseTextImageOrigin(name);
  const WideString v = TextToVectorTextName(name);
  WideString face;
  uint8_t style = 0;
  ParseVectorTextName(UnmarkUpperCase(v), lines, face, style);
  TextImageName(lines, p);
  for (const WideString& l : lines)
    if (UnmarkUpperCase(MarkUpperCase(l)) != l) std::abort();
}

}  // namespace

LVX_FUZZ_TARGET_START

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || !FuzzInputTaken(size)) return 0;
  FontCache()->Clear();
  if (data[0] & 1)
    Names(data + 1, size - 1);
  else
    Streams(data + 1, size - 1);
  return 0;
}
