// Composite music: several sources on one time line, each with its start, length and volume
// envelopes, plus master envelopes over the whole, travelling as one file name (the identifier
// and the description escaped into one line), and the converter that mixes it.
//   TCompositeParams p;  p.Duration = 60000;
//   TCompositeItem* i = p.AddItem(u"song.mp3", 0);  i->Duration = 60000;
//   WideString name = p.GetName();              // IsCompositeName(name)
//   TCompositeParams q;  q.Load(name);           // the same description
// Positions inside the mixer and the envelopes are bytes of the mixing format.
#pragma once

#include "ZoDir/Music/ChannelList.h"
#include "ZoDir/Music/WavConverter.h"
#include "ZoDir/Music/ovIni2Str.h"

#include <functional>
#include <vector>

inline constexpr char16_t CompositeGuid[] = u"9213AB40-17BB-458F-9C4C-1806F44BEB65";
inline constexpr size_t CompositeGuidLength = 36;

// 4 x trunc(ms x 176400 / 4000): whole frames of the mixing format.
constexpr int64_t MsToMixBytes(int64_t ms) { return 4 * (ms * 176400 / 4000); }

// ---- volume envelopes --------------------------------------------------------------------------

struct TVolumeItem {
  int32_t Time;   // ms from the item start
  int32_t Level;  // 0..1000, 1000 is unity
};

// One compiled segment, ending at a point.
struct TVolumeItem2 {
  int64_t EndPosition;
  double Slope;  // gain change per frame over the segment
  bool IsLast;
  double Level;  // gain at the end
  bool Flat;
};

class TVolumeParams : public TCommonObject {
  LVX_CLASS(TVolumeParams)
public:
  void AddPoint(int32_t time, int32_t level) { Points.push_back({time, level}); }
  int32_t Count() const { return int32_t(Points.size()); }
  // The level of the first point as added; 1000 without points.
  int32_t InitialLevel() const { return Points.empty() ? 1000 : Points.front().Level; }
  // Segments for the duration (ms): the last level holds to its end.
  void Compile(int32_t durationMs);
  void SetGain(double g);
  // The gain at the byte position; 0 when no segment ends after it.
  void SeekGain(int64_t p);
  // The slope at the byte position; ended when p lies after the last segment (or there are
  // no segments), flat when its segment keeps one level.
  double GetSlope(int64_t p, bool& ended, bool& flat);
  bool LoadFromIni(TIniStorage* ini, const WideString& name);
  void SavePoints(TIniStorage* ini, const WideString& name);

  std::vector<TVolumeItem> Points;
  std::vector<TVolumeItem2> Segments;
  double Gain = 0;
  bool IsUnity = false;
  bool Automatic = false;

private:
  size_t FCursor = 0;  // the segment before the one last found
};

// Envelopes whose gains multiply.
class TVolumeParamsList : public TCommonObject {
  LVX_CLASS(TVolumeParamsList)
public:
  explicit TVolumeParamsList(bool automaticFade) : AutomaticFade(automaticFade) {}
  void Dispose() override;

  TVolumeParams* Add();
  int32_t Count() const { return int32_t(Items.size()); }
  TVolumeParams* Get(int32_t i) const { return Items[size_t(i)]; }
  void Clear();
  void RemoveAutomatic();
  // False for a FadeCount outside 0..1000000. No more envelopes are made than the document
  // has sections.
  bool LoadFromIni(TIniStorage* ini, const WideString& section);
  void SaveToIni(TIniStorage* ini, const WideString& section);
  // Compiles every envelope; with the automatic fade, adds the 10 ms fade in and out.
  void Compile(int32_t durationMs);
  void SeekAll(int64_t p);
  // True when every envelope has ended (also for none).
  bool StepAll(int64_t p);
  // The product of the gains off unity (1.0 when none is).
  double Product(bool& allUnity) const;

  std::vector<TVolumeParams*> Items;  // owned
  const bool AutomaticFade;
};

// ---- the description ---------------------------------------------------------------------------

class TCompositeItem : public TCommonObject {
  LVX_CLASS(TCompositeItem)
public:
  TCompositeItem();
  void Dispose() override;

  TVolumeParams* AddEnvelope() { return Envelopes->Add(); }
  // Pairs "pos:vol" separated by ","; pos in samples at 44100 Hz, vol in 1/65536. A number that
  // is not one raises EConvertError.
  void AddVolumeParams(const WideString& text, int32_t beginTime);
  // TimeLine + Duration; with Duration 0, TimeLine + the source's duration + 10000.
  int64_t EndTime(int32_t sourceDuration) const;
  bool LoadFromIni(TIniStorage* ini, int32_t index);
  void SaveToIni(TIniStorage* ini, int32_t index, int64_t timeOffset);

  WideString FileName;
  int32_t TimeLine = 0;
  int32_t BeginTime = 0;
  int32_t Duration = 0;
  TVolumeParamsList* Envelopes;  // owned, with the automatic fade
};

class TCompositeParams : public TCommonObject {
  LVX_CLASS(TCompositeParams)
public:
  void Dispose() override;

  TCompositeItem* AddItem(const WideString& fileName, int32_t timeLine);
  void DeleteItem(TCompositeItem* item);
  TVolumeParams* AddMainEnvelope();
  // The composite name; empty when the description cannot be written.
  WideString GetName();
  bool Load(const WideString& name);
  void GetMediaInfo(TMediaInfo& info) const;
  void Clear();

  int32_t Duration = 0;
  std::vector<TCompositeItem*> Items;  // owned
  TVolumeParamsList* MainVolume = nullptr;  // owned

protected:
  virtual TCompositeItem* NewItem() { return new TCompositeItem; }
};

bool IsCompositeName(const WideString& name);
bool CompositeMediaInfo(const WideString& name, TMediaInfo& info);
// The chained parts of a name as one document: their items numbered on, each part's items
// shifted by the durations of the parts before it; master envelopes come from the first part
// that has them.
TOwned<TIniStorage> MergeCompositeDescriptions(const WideString& name);
// The index where the next part begins, at or after from: where the identifier starts an
// escaped line; the name's length when none does.
size_t NextCompositePart(const WideString& name, size_t from);

// ---- the converter -----------------------------------------------------------------------------

// Makes the converter of an opened item source (not opened yet); none when the format has none.
using TItemConverterMaker =
    std::function<TWavConverter*(TStream* stream, const WideString& name, const TMediaInfo& info)>;

// How the mixer reaches its items' files: the player's stream callbacks (none: the stream
// wrapper's own) and the converter maker (none: the program's converter factory).
struct TCompositeOpeners {
  OpenStreamCallback Open;
  CloseStreamCallback Close;
  TItemConverterMaker MakeConverter;
};

class TCompositeItem2 : public TCompositeItem {
  LVX_CLASS(TCompositeItem2)
public:
  // Frees the converter; the stream goes only through Close, with the player's callback.
  void Dispose() override;
  bool Open(const TCompositeOpeners& player);
  void Close(const TCompositeOpeners& player);
  bool IsOpened() const { return FOpened; }
  int64_t EndTime() const { return TCompositeItem::EndTime(MediaInfo.Duration); }

  TStream* Stream = nullptr;
  TMediaInfo MediaInfo{};
  TWavConverter* Converter = nullptr;  // owned
  int64_t BlockOffset = -1;

private:
  bool FOpened = false;
};

class TCompositeParams2 : public TCompositeParams {
  LVX_CLASS(TCompositeParams2)
protected:
  TCompositeItem* NewItem() override { return new TCompositeItem2; }
};

class TCompositeConverter : public TWavConverter {
  LVX_CLASS(TCompositeConverter)
public:
  static constexpr uint32_t BlockBytes = 10000;
  static constexpr uint32_t BlockFrames = 2500;
  static constexpr int32_t LookAheadMs = 5000;

  TCompositeConverter(const TCompositeOpeners& player, const WideString& name);
  void Dispose() override;
  void Seek(uint32_t ms) override;
  bool Convert(TLocalBuffer* input) override;
  bool ReadInput() override { return true; }
  bool Open(const TMediaInfo& info) override;

  // Mixes the next block into the mix buffer; true while the Duration lies beyond it.
  bool Mix();

  WideString Name;
  TCompositeOpeners Player;
  TCompositeParams2* Params;  // owned
  TChannelList* Waiting;
  TChannelList* Opened;
  TChannelList* Playing;
  TChannelList* Finished;
  TVolumeParamsList* MasterVolume = nullptr;  // owned
  int64_t MixPosition = 0;
  std::vector<int32_t> SumBuffer;
  TLocalBuffer* MixBuffer;
  bool Positioned = false;

private:
  // Opens an item; one that cannot be opened goes to Finished with a log line.
  bool OpenItem(TCompositeItem2* item);
  bool FEnded = false;  // the last block went out
};

class TMusicPlayer;

TWavConverter* CreateCompositeConverter(const TCompositeOpeners& player, const WideString& name);
// With the player's stream callbacks (none without a player); installed as the channels'
// composite converter factory, as CompositeMediaInfo is their media information of such names.
TWavConverter* CreateCompositeConverter(TMusicPlayer* player, const WideString& name);
