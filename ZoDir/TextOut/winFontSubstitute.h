// Font substitution: cuts a text into runs, each in a face that really has its characters.
// Stretches the requested face covers stay in it; the rest go to the first face of a fixed
// fall-back list (same pitch class) that covers them, sized so that its ascent matches the
// requested font's. Each run is reported to a sink.
#pragma once

#include "ZoDir/Win32/winFontUtils.h"
#include "ZoDir/ovBitUtils.h"

#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

class TFontItem : public TCommonObject {
  LVX_CLASS(TFontItem)
public:
  uint8_t PitchClass = 0;       // 1 when TMPF_FIXED_PITCH (a variable-pitch face) is set
  TOwned<TBitSet> Coverage[4];  // per style index: 0 regular, 1 bold, 2 italic, 3 bold italic
  TFontParams Font;             // the first description registered for the face
  char16_t DefaultChar = u'?';
  uint16_t DefaultGlyph = 3;
  // the size-match cache
  TFontMetrics MatchMetrics;
  uint8_t MatchStyle = 0;
  double MatchedSize = 0;
  bool HasMatch = false;
  bool Loaded = false;
};

// (data, text, 1-based position, out accepted, real font, run font, count)
using TFontRunSink = std::function<void(void* data, const WideString& text, int32_t position,
                                        bool& accepted, bool realFont, const TFontParams& font,
                                        int32_t count)>;

// Style index of a description: its bold and italic bits.
inline int FontStyleIndex(uint8_t style) { return style & 3; }

class TFontReplacer : public TCommonObject {
  LVX_CLASS(TFontReplacer)
public:
  TFontReplacer();
  void Dispose() override;

  // Faces registered for the fall-back list, in order; they are made into items on first use
  // (an absent face gives none).
  void RegisterFallback(const TFontParams& font);
  const std::vector<TFontItem*>& Fallbacks();

  TFontItem* GetItem(const TFontParams& font, bool addToFallbacks);
  TFontItem* FindItem(const TFontParams& font);
  TFontItem* CreateItem(const TFontParams& font, bool addToFallbacks);
  bool LoadItem(TFontItem* item);
  void LoadCoverage(TFontItem* item);
  // How many leading characters of text[start .. start + count - 1] (1-based) the face covers.
  int32_t CoveredCount(TFontItem* item, int styleIndex, const WideString& text, int32_t count,
                       int32_t start);
  void SetSink(TFontRunSink sink);
  // Cuts count characters of text from the 1-based start into runs reported to sink.
  void SplitText(const WideString& text, int32_t start, TFontRunSink sink, void* data,
                 const TFontParams& font, int32_t count);
  // The size of the item's face whose ascent first exceeds the requested ascent.
  double MatchSize(TFontItem* item, const TFontMetrics& requested, const TFontParams& font,
                   int32_t dpi);

private:
  void EnsureFallbacks();
  void ProcessRange(const WideString& text, int32_t p, int32_t e, const TFontParams& font,
                    TFontItem* item, const TFontMetrics& requested, bool requestedFace);
  bool EmitRun(const WideString& text, int32_t p, int32_t s, const TFontParams& font,
               TFontItem* item, const TFontMetrics& requested);
  TFontItem* NextFallback(TFontItem* item, bool fromStart);
  int32_t CoveredClusters(TFontItem* item, int styleIndex, const WideString& text, int32_t p,
                          int32_t e, bool covered);

  std::recursive_mutex FLock;
  std::unordered_map<WideString, TOwned<TFontItem>> FItems;
  std::vector<TFontItem*> FFallbacks;
  std::vector<TFontParams> FPending;
  TFontRunSink FSink;
  void* FSinkData = nullptr;
  int32_t FDpi = 96;
};

// The one service; created at start-up with the fourteen fall-back faces.
extern TFontReplacer* FontReplacer;

// 1 plus the marks that follow position (1-based), not going past end.
int32_t ClusterLength(const WideString& text, int32_t position, int32_t end);
