/*
 * Mixes the items of a composite description, placed along one timeline, into a single PCM stream.
 * The description travels as a name, a marker followed by INI text, which Load merges and parses
 * into items and volume envelopes. The converter's Open compiles the envelopes and puts the items
 * into Waiting; Seek and Mix then pass them through Opened, Playing and Finished as MixPosition
 * advances, and a Seek brings them back. Convert asks Mix for one block per call and trims the
 * last one to the Duration.
 */
#include "ZoDir/Music/CompositeDecoder.h"

#include "ZoDir/Music/MediaInfoExtractor3.h"
#include "ZoDir/Music/MusicClasses.h"
#include "ZoDir/Music/winWavConverters.h"
#include "ZoDir/Win32/oxFileUtils.h"
#include "ZoDir/Win32/oxSysUtils.h"
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/ovLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

WideString Dec(int64_t v) {
  const std::string s = std::to_string(v);
  return WideString(s.begin(), s.end());
}

int32_t Sat32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// round(v), ties to even, held inside 32 bits; not a number gives 0.
int32_t RoundSat(double v) {
  if (std::isnan(v)) return 0;
  // The limits are tested before the cast, because converting a double outside the range of
  // int32_t is undefined.
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(std::nearbyint(v));
}

// The sum is formed in 64 bits, so an overflow stays at the limit instead of wrapping round to the
// other sign.
void AddSat(int32_t& sum, int32_t v) { sum = Sat32(int64_t(sum) + v); }

int32_t SectionCount(TIniStorage* ini) {
  int32_t n = 0;
  for (TCommonIniItem* i = ini->GetFirst(); i; i = i->Next())
    if (i->AsSection()) ++n;
  return n;
}

const WideString kMain = u"Main";
const WideString kMainVolume = u"MainVolume";
const WideString kDuration = u"Duration";
const WideString kFadeCount = u"FadeCount";

}  // namespace

// ---- TVolumeParams -----------------------------------------------------------------------------

void TVolumeParams::Compile(int32_t durationMs) {
  // Turns the points (ms, thousandths) into segments that end at byte positions in the mix format.
  // It must run again after the points or the duration change, because seeking and stepping read
  // only Segments.
  Segments.clear();
  FCursor = 0;
  std::vector<TVolumeItem> copies = Points;
  // The last level is held up to the end of the duration. With a point already there, the copy
  // shares its time and the pass below merges the two.
  if (!copies.empty()) copies.push_back({durationMs, Points.back().Level});
  // The sort has to be stable, since among points of equal time the one added last wins.
  std::stable_sort(copies.begin(), copies.end(),
                   [](const TVolumeItem& a, const TVolumeItem& b) { return a.Time < b.Time; });
  std::vector<TVolumeItem> points;
  for (size_t i = 0; i < copies.size(); ++i) {
    if (i + 1 < copies.size() && copies[i + 1].Time == copies[i].Time) continue;  // the later one stays
    points.push_back(copies[i]);
  }
  int32_t previousLevel = InitialLevel();
  int64_t previousPosition = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const int64_t position = MsToMixBytes(points[i].Time);
    TVolumeItem2 s{};
    s.EndPosition = position;
    if (position == previousPosition) {
      s.Slope = 0;
      s.Flat = true;
    } else {
      // The slope is the gain change per frame of 4 bytes: levels are thousandths, and 1000 / 4 =
      // 250. Rising from 0 to 1000 over 4000 bytes gives 1000 / (4000 * 250) = 0.001, which
      // reaches 1.0 after 1000 frames.
      s.Slope = (double(points[i].Level) - previousLevel) / (double(position - previousPosition) * 250);
      s.Flat = points[i].Level == previousLevel;
    }
    s.IsLast = i + 1 == points.size();
    s.Level = points[i].Level / 1000.0;
    Segments.push_back(s);
    previousLevel = points[i].Level;
    previousPosition = position;
  }
}

void TVolumeParams::SetGain(double g) {
  Gain = g;
  // Gains within one percent of 1 count as unity, which lets Product skip the envelope and Mix add
  // samples unscaled.
  IsUnity = 0.99 < g && g < 1.01;
}

// Works backwards from the end of the first segment that ends after p. For a rise from 0 to 1 over
// 4000 bytes with slope 0.001, p = 1000 gives 1.0 - 3000 / 4 * 0.001 = 0.25. At or past the last
// end the gain is 0.
void TVolumeParams::SeekGain(int64_t p) {
  for (const TVolumeItem2& s : Segments)
    if (s.EndPosition > p) {
      SetGain(s.Level - double(s.EndPosition - p) / 4 * s.Slope);
      return;
    }
  SetGain(0);
}

// Returns the gain change per frame at p and leaves Gain alone, except before position 0, where
// the gain is set to the initial level. Past the last segment the slope is 0 and ended is
// reported.
double TVolumeParams::GetSlope(int64_t p, bool& ended, bool& flat) {
  ended = flat = false;
  if (p < 0) {
    SetGain(InitialLevel() / 1000.0);
    return 0;
  }
  if (Segments.empty()) {  // nothing to follow: this envelope has ended
    ended = true;
    return 0;
  }
  if (p > Segments.back().EndPosition) {
    ended = Segments.back().IsLast;
    return 0;
  }
  if (Segments.size() < 2) return 0;
  size_t k;
  // FCursor is the segment before the current one, so steady playback finds its segment without a
  // search. On a boundary or after a jump the search starts again from the first segment.
  if (FCursor + 1 < Segments.size() && Segments[FCursor].EndPosition < p && p < Segments[FCursor + 1].EndPosition) {
    k = FCursor + 1;
  } else {
    k = 0;
    while (Segments[k].EndPosition < p) ++k;  // the last segment ends at or after p
    FCursor = k > 0 ? k - 1 : 0;
  }
  flat = Segments[k].Flat;
  return Segments[k].Slope;
}

bool TVolumeParams::LoadFromIni(TIniStorage* ini, const WideString& name) {
  Points.clear();
  Segments.clear();
  FCursor = 0;
  const WideString prefix = u"Vol_" + name + u"_";
  for (int64_t k = 0;; ++k) {
    const WideString section = prefix + Dec(k);
    const int32_t time = ini->ReadInteger(section, u"0", -1);
    const int32_t level = ini->ReadInteger(section, u"1", -1);
    // Points are numbered from 0 without a stored count, so the first missing or negative level
    // ends the list. Point 0 of envelope 1 of item 0 is in section "Vol_0_1_0".
    if (level < 0) break;
    Points.push_back({time, level});
  }
  return true;
}

void TVolumeParams::SavePoints(TIniStorage* ini, const WideString& name) {
  const WideString prefix = u"Vol_" + name + u"_";
  for (size_t k = 0; k < Points.size(); ++k) {
    const WideString section = prefix + Dec(int64_t(k));
    ini->WriteInteger(section, u"0", Points[k].Time);
    ini->WriteInteger(section, u"1", Points[k].Level);
  }
}

// ---- TVolumeParamsList -------------------------------------------------------------------------

void TVolumeParamsList::Dispose() {
  Clear();
  TCommonObject::Dispose();
}

TVolumeParams* TVolumeParamsList::Add() {
  // The slot is made before the object, so a failing push_back has no new envelope to leak.
  Items.push_back(nullptr);
  Items.back() = new TVolumeParams;
  return Items.back();
}

void TVolumeParamsList::Clear() {
  std::vector<TVolumeParams*> items;
  // The list is emptied before the envelopes are freed, so it never holds pointers to freed ones.
  items.swap(Items);
  for (TVolumeParams* e : items) FreeObject(e);
}

void TVolumeParamsList::RemoveAutomatic() {
  for (size_t i = 0; i < Items.size();)
    if (Items[i]->Automatic) {
      TVolumeParams* e = Items[i];
      Items.erase(Items.begin() + ptrdiff_t(i));
      FreeObject(e);
    } else {
      ++i;
    }
}

bool TVolumeParamsList::LoadFromIni(TIniStorage* ini, const WideString& section) {
  Clear();
  int32_t n = ini->ReadInteger(section, kFadeCount, 0);
  // A count outside this range fails the load. For an item's envelopes that makes the item's own
  // load fail too, which ends the reading of items.
  if (n < 0 || n > 1000000) return false;
  n = std::min(n, SectionCount(ini));  // an envelope that holds points has a section of its own
  for (int32_t e = 0; e < n; ++e) Add()->LoadFromIni(ini, section + u"_" + Dec(e));
  return true;
}

void TVolumeParamsList::SaveToIni(TIniStorage* ini, const WideString& section) {
  // Automatic envelopes are not stored, because Compile makes them anew; a stored one would come
  // back as an ordinary envelope and fade twice. Saving therefore also removes them from the live
  // list, and they return with the next Compile.
  RemoveAutomatic();
  ini->WriteInteger(section, kFadeCount, Count());
  for (int32_t e = 0; e < Count(); ++e) Items[size_t(e)]->SavePoints(ini, section + u"_" + Dec(e));
}

void TVolumeParamsList::Compile(int32_t durationMs) {
  // The previous automatic fade goes first, so compiling again replaces it instead of adding a
  // second one.
  RemoveAutomatic();
  for (TVolumeParams* e : Items) e->Compile(durationMs);
  if (AutomaticFade) {
    TVolumeParams* a = Add();
    a->Automatic = true;
    // Fades 10 ms in and 10 ms out: for 5000 ms the points lie at 0, 10, 4990 and 5000. Below 20
    // ms the middle two are added out of order, which the sort in Compile puts right.
    a->AddPoint(0, 0);
    a->AddPoint(10, 1000);
    a->AddPoint(Sat32(int64_t(durationMs) - 10), 1000);
    a->AddPoint(durationMs, 0);
    a->Compile(durationMs);
  }
}

void TVolumeParamsList::SeekAll(int64_t p) {
  for (TVolumeParams* e : Items) e->SeekGain(p);
}

bool TVolumeParamsList::StepAll(int64_t p) {
  bool all = true;
  for (TVolumeParams* e : Items) {
    bool ended, flat;
    // Asking one byte further on puts a position that lies exactly on a segment's end into the
    // next segment, or past the last one, where the envelope reports its end.
    const double slope = e->GetSlope(p + 1, ended, flat);
    if (!flat) e->SetGain(e->Gain + slope);
    all = all && ended;
  }
  // True only when no envelope is still running; an empty list counts as ended.
  return all;
}

// Multiplies the gains that are not near 1. When allUnity comes back true, the product is exactly
// 1.0.
double TVolumeParamsList::Product(bool& allUnity) const {
  double g = 1.0;
  allUnity = true;
  for (const TVolumeParams* e : Items)
    if (!e->IsUnity) {
      g *= e->Gain;
      allUnity = false;
    }
  return g;
}

// ---- TCompositeItem ----------------------------------------------------------------------------

TCompositeItem::TCompositeItem() : Envelopes(new TVolumeParamsList(true)) {}

void TCompositeItem::Dispose() {
  FreeAndClear(Envelopes);
  TCommonObject::Dispose();
}

// Reads "position:volume" pairs separated by commas, with positions in samples at 44100 per second
// and 65536 as full volume. "44100:32768" with beginTime 200 becomes 1000 - 200 = 800 ms at level
// 500. Pieces without a colon are skipped, and an envelope is added only once a pair is found.
void TCompositeItem::AddVolumeParams(const WideString& text, int32_t beginTime) {
  TVolumeParams* envelope = nullptr;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(u',', start);
    if (end == WideString::npos) end = text.size();
    const WideString piece = text.substr(start, end - start);
    start = end + 1;
    const size_t colon = piece.find(u':');
    if (colon == WideString::npos) continue;
    const int32_t pos = StrToInt(piece.substr(0, colon));
    const int32_t vol = StrToInt(piece.substr(colon + 1));
    if (!envelope) envelope = AddEnvelope();
    const int64_t time = int64_t(std::nearbyint(pos / 44100.0 * 1000)) - beginTime;
    envelope->AddPoint(Sat32(time), Sat32(int64_t(std::nearbyint(vol / 65536.0 * 1000))));
  }
}

int64_t TCompositeItem::EndTime(int32_t sourceDuration) const {
  if (Duration != 0) return int64_t(TimeLine) + Duration;
  // Without a Duration the end is the source's length plus 10000 ms: TimeLine 2000 and a source of
  // 3000 give 15000.
  return int64_t(TimeLine) + sourceDuration + 10000;
}

bool TCompositeItem::LoadFromIni(TIniStorage* ini, int32_t index) {
  const WideString section = Dec(index);
  FileName = ini->ReadString(section, u"FileName", u"");
  // A missing FileName is how callers learn that there are no more items.
  if (FileName.empty()) return false;
  TimeLine = ini->ReadInteger(section, u"TimeLine", 0);
  BeginTime = ini->ReadInteger(section, u"BeginTime", 0);
  Duration = ini->ReadInteger(section, kDuration, 0);
  return Envelopes->LoadFromIni(ini, section);
}

void TCompositeItem::SaveToIni(TIniStorage* ini, int32_t index, int64_t timeOffset) {
  const WideString section = Dec(index);
  ini->WriteString(section, u"FileName", FileName);
  ini->WriteInteger(section, u"TimeLine", Sat32(TimeLine + timeOffset));
  ini->WriteInteger(section, u"BeginTime", BeginTime);
  ini->WriteInteger(section, kDuration, Duration);
  Envelopes->SaveToIni(ini, section);
}

// ---- TCompositeParams --------------------------------------------------------------------------

void TCompositeParams::Dispose() {
  Clear();
  TCommonObject::Dispose();
}

TCompositeItem* TCompositeParams::AddItem(const WideString& fileName, int32_t timeLine) {
  Items.push_back(nullptr);
  TCompositeItem* item = NewItem();
  Items.back() = item;
  item->FileName = fileName;
  item->TimeLine = timeLine;
  return item;
}

void TCompositeParams::DeleteItem(TCompositeItem* item) {
  const auto it = std::find(Items.begin(), Items.end(), item);
  if (it == Items.end()) return;
  Items.erase(it);
  FreeObject(item);
}

TVolumeParams* TCompositeParams::AddMainEnvelope() {
  if (!MainVolume) MainVolume = new TVolumeParamsList(false);
  return MainVolume->Add();
}

void TCompositeParams::Clear() {
  std::vector<TCompositeItem*> items;
  // The items leave the list before they are freed, as in TVolumeParamsList::Clear.
  items.swap(Items);
  for (TCompositeItem* i : items) FreeObject(i);
  FreeAndClear(MainVolume);
}

// Writes the items and the main volume to an INI and returns it as one line behind the marker, or
// an empty string on failure. Saving strips the automatic envelopes from the items, so a compiled
// list must be compiled again afterwards.
WideString TCompositeParams::GetName() {
  try {
    TOwned<TIniStorage> ini = MakeOwned<TIniStorage>();
    ini->WriteInteger(kMain, kDuration, Duration);
    for (size_t i = 0; i < Items.size(); ++i) Items[i]->SaveToIni(ini.get(), int32_t(i), 0);
    if (MainVolume && MainVolume->Count() > 0) MainVolume->SaveToIni(ini.get(), kMainVolume);
    WideString text;
    if (!IniToLine(ini.get(), text)) return WideString();
    return WideString(CompositeGuid) + text;
  } catch (...) {
    return WideString();
  }
}

// Replaces the current content with what the merged description holds. Running out of memory is
// passed on to the caller, while other exceptions clear the items and give false. A description
// without items or with a Duration of 0 or less also gives false, but what was read stays.
bool TCompositeParams::Load(const WideString& name) {
  Clear();
  Duration = 0;
  try {
    TOwned<TIniStorage> ini = MergeCompositeDescriptions(name);
    Duration = ini->ReadInteger(kMain, kDuration, 0);
    for (int32_t i = 0; i < std::numeric_limits<int32_t>::max(); ++i) {
      TCompositeItem* item = NewItem();
      if (!item->LoadFromIni(ini.get(), i)) {
        FreeObject(item);
        break;
      }
      Items.push_back(item);
    }
    if (ini->SectionExists(kMainVolume)) {
      MainVolume = new TVolumeParamsList(false);
      MainVolume->LoadFromIni(ini.get(), kMainVolume);
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    Clear();
    return false;
  }
  return Duration > 0 && !Items.empty();
}

void TCompositeParams::GetMediaInfo(TMediaInfo& info) const {
  memset(&info, 0, sizeof info);
  info.FormatCode = kFormatComposite;
  info.Duration = Duration;
  info.WaveFormat = MixingFormat;
}

bool IsCompositeName(const WideString& name) {
  return !name.empty() && name.compare(0, CompositeGuidLength, CompositeGuid) == 0;
}

// Parses the whole description to learn its Duration; info is written only on success.
bool CompositeMediaInfo(const WideString& name, TMediaInfo& info) {
  if (!IsCompositeName(name)) return false;
  TOwned<TCompositeParams> p = MakeOwned<TCompositeParams>();
  const bool ok = p->Load(name);
  if (ok) p->GetMediaInfo(info);
  return ok;
}

// Finds the next marker that stands at the start of a line, or the end of the name. A slash and
// the character after it are read as a pair, so "/n" starts a line, while in "//n" the first two
// belong together and the n is plain text. A marker inside a line, such as in a file name, is not
// taken for a new part.
size_t NextCompositePart(const WideString& name, size_t from) {
  bool lineStart = true;
  size_t i = from;
  while (i < name.size()) {
    if (lineStart && name.compare(i, CompositeGuidLength, CompositeGuid) == 0) return i;
    if (name[i] == u'/' && i + 1 < name.size()) {
      lineStart = name[i + 1] == u'n';
      i += 2;
    } else {
      lineStart = false;
      ++i;
    }
  }
  return name.size();
}

TOwned<TIniStorage> MergeCompositeDescriptions(const WideString& name) {
  TOwned<TIniStorage> merged = MakeOwned<TIniStorage>();
  if (!IsCompositeName(name)) return merged;
  int64_t offset = 0;
  int32_t next = 0;
  bool haveMaster = false;
  size_t pos = 0;
  // Once pos reaches the end of the name the comparison meets an empty rest, which differs from
  // the marker and ends the loop.
  while (name.compare(pos, CompositeGuidLength, CompositeGuid) == 0) {
    const size_t start = pos + CompositeGuidLength;
    const size_t end = NextCompositePart(name, start);
    pos = end;
    TOwned<TIniFile> part = MakeOwned<TIniFile>();
    // A part that cannot be parsed adds neither items nor time.
    if (!LineToIni(name.substr(start, end - start), part.get())) continue;
    for (int32_t k = 0; next < std::numeric_limits<int32_t>::max(); ++k) {
      TOwned<TCompositeItem> item = MakeOwned<TCompositeItem>();
      if (!item->LoadFromIni(part.get(), k)) break;
      // Items are renumbered across the parts and moved by the Durations before them. With parts
      // of 60000 and 30000 ms, an item at 1000 in the second lands at 61000, and the merged
      // Duration is 90000.
      item->SaveToIni(merged.get(), next++, offset);
    }
    offset = std::clamp<int64_t>(offset + part->ReadInteger(kMain, kDuration, 0), std::numeric_limits<int32_t>::min(),
                                 std::numeric_limits<int32_t>::max());
    merged->WriteInteger(kMain, kDuration, int32_t(offset));
    if (part->SectionExists(kMainVolume)) {
      if (haveMaster) {
        GetLog()->Add(u"Composite music: master volume of a later part dropped");
        continue;
      }
      haveMaster = true;
      TOwned<TVolumeParamsList> master = MakeOwned<TVolumeParamsList>(false);
      master->LoadFromIni(part.get(), kMainVolume);
      master->SaveToIni(merged.get(), kMainVolume);
    }
  }
  return merged;
}

// ---- TCompositeItem2 ---------------------------------------------------------------------------

namespace {

TWavConverter* DefaultItemConverter(TStream* stream, const WideString& name, const TMediaInfo& info) {
  return WavConverterFactory ? WavConverterFactory(stream, name, info) : nullptr;
}

}  // namespace

void TCompositeItem2::Dispose() {
  FreeAndClear(Converter);
  TCompositeItem::Dispose();
}

bool TCompositeItem2::Open(const TCompositeOpeners& player) {
  // A new opening has no start inside a block yet, even when the item is still open and the rest
  // is skipped.
  BlockOffset = -1;
  if (FOpened) return true;
  TStream* stream = nullptr;
  try {
    stream = StreamWrapper->OpenStream(this, FileName, player.Open);
  } catch (...) {
    stream = nullptr;
  }
  if (!stream) return false;
  Stream = stream;
  // Set before the steps that can fail, each of which goes through Close to hand the stream back.
  FOpened = true;
  try {
    if (!ExtractMediaInfo(stream, ExtractFileExt(FileName), MediaInfo) || MediaInfo.FormatCode == kFormatNone) {
      Close(player);
      return false;
    }
    // Probing for the format reads from the stream, so it is rewound before the converter gets it.
    StreamWrapper->Seek(stream, 0, 0);
    Converter = player.MakeConverter ? player.MakeConverter(stream, FileName, MediaInfo)
                                     : DefaultItemConverter(stream, FileName, MediaInfo);
    if (!Converter) {
      Close(player);
      return false;
    }
    Converter->Stream = stream;
    if (!Converter->Open(MediaInfo)) {
      Close(player);
      return false;
    }
  } catch (...) {
    Close(player);
    return false;
  }
  return true;
}

void TCompositeItem2::Close(const TCompositeOpeners& player) {
  // The converter goes before the stream it reads from.
  FreeAndClear(Converter);
  TStream* stream = Stream;
  Stream = nullptr;
  if (stream) StreamWrapper->CloseStream(this, stream, player.Close);
  FOpened = false;
}

// ---- TCompositeConverter -----------------------------------------------------------------------

namespace {

int32_t CompareTimeLine(TCommonObject* a, TCommonObject* b) {
  const int32_t x = static_cast<TCompositeItem*>(a)->TimeLine;
  const int32_t y = static_cast<TCompositeItem*>(b)->TimeLine;
  return x < y ? -1 : x > y ? 1 : 0;
}

TCompositeItem2* ItemAt(TChannelList* list, int32_t i) { return list->At<TCompositeItem2>(i); }

// Moves the item at index i of one list to the end of another.
void MoveItem(TChannelList* from, int32_t i, TChannelList* to) { to->Add(from->Extract(i)); }

// Negative times seek to 0.
uint32_t SeekMs(int64_t ms) { return uint32_t(std::clamp<int64_t>(ms, 0, std::numeric_limits<uint32_t>::max())); }

}  // namespace

TCompositeConverter::TCompositeConverter(const TCompositeOpeners& player, const WideString& name)
    : Name(name),
      Player(player),
      Params(new TCompositeParams2),
      Waiting(new TChannelList),
      Opened(new TChannelList),
      Playing(new TChannelList),
      Finished(new TChannelList),
      MixBuffer(new TLocalBuffer) {}

void TCompositeConverter::Dispose() {
  for (TChannelList* list : {Waiting, Opened, Playing, Finished}) {
    if (!list) continue;
    for (int32_t i = 0; i < list->Count(); ++i) {
      TCompositeItem2* item = ItemAt(list, i);
      // The stream has to be handed back here, with the player's callback, because the item's own
      // Dispose frees only the converter.
      item->Close(Player);
      FreeObject(item);
    }
    list->ClearNoFree();
  }
  FreeAndClear(Waiting);
  FreeAndClear(Opened);
  FreeAndClear(Playing);
  FreeAndClear(Finished);
  FreeAndClear(Params);
  FreeAndClear(MasterVolume);
  FreeAndClear(MixBuffer);
  SumBuffer.clear();
  TWavConverter::Dispose();
}

bool TCompositeConverter::Open(const TMediaInfo& info) {
  Input->Format = MixingFormat;
  MixBuffer->Format = MixingFormat;
  SetTargetFormat(MixingFormat);
  Params->Load(Name);
  for (TCompositeItem* item : Params->Items) {
    // an item without a Duration of its own is enveloped to the end of the description
    const int64_t rest = int64_t(Params->Duration) - item->TimeLine;
    // The envelopes end with the item or with the whole piece, whichever comes first: an item of
    // 20000 ms at 50000 in a piece of 60000 is compiled for 10000. Mix finishes an item when its
    // envelopes end, so this length also limits how long it plays.
    const int64_t length = item->Duration != 0 ? std::min<int64_t>(item->Duration, rest) : rest;
    item->Envelopes->Compile(Sat32(length));
    Waiting->Add(item);
  }
  if (Params->MainVolume) {
    Params->MainVolume->Compile(Params->Duration);
    // Ownership moves to the converter, so Params must forget the pointer or it would be freed
    // twice. The items, now in Waiting, are dropped from Params below for the same reason.
    MasterVolume = Params->MainVolume;
    Params->MainVolume = nullptr;
  }
  Params->Items.clear();
  Waiting->Sort(CompareTimeLine);
  const bool ok = TWavConverter::Open(info);
  Output->Format = MixingFormat;
  return ok;
}

bool TCompositeConverter::OpenItem(TCompositeItem2* item) {
  if (!item->Open(Player)) {
    GetLog()->Add(u"Composite music: item not opened: " + item->FileName);
    return false;
  }
  return true;
}

// Returns every item to Waiting, discards buffered sound and sorts the items again for the new
// position. Open items stay open, so going back to them does not open their sources again.
void TCompositeConverter::Seek(uint32_t ms) {
  Positioned = true;
  FEnded = false;
  for (TChannelList* list : {Opened, Playing, Finished}) {
    while (list->Count() > 0) {
      ItemAt(list, 0)->BlockOffset = -1;
      MoveItem(list, 0, Waiting);
    }
  }
  Waiting->Sort(CompareTimeLine);
  MixPosition = MsToMixBytes(ms);
  Input->Consume(Input->Count);
  Output->Consume(Output->Count);
  MixBuffer->Consume(MixBuffer->Count);
  const int64_t a = ms;
  for (int32_t i = 0; i < Waiting->Count();) {
    TCompositeItem2* item = ItemAt(Waiting, i);
    const int64_t c = item->TimeLine;
    // an item that plays to the end of its source ends when the source does: open it to know
    if (item->Duration == 0 && c < a && !item->IsOpened() && !OpenItem(item)) {
      MoveItem(Waiting, i, Finished);
      continue;
    }
    if (a >= item->EndTime()) {
      MoveItem(Waiting, i, Finished);
      continue;
    }
    // Waiting is sorted by TimeLine, so the items after this one start too late as well.
    if (a < c - LookAheadMs) break;
    item->Envelopes->SeekAll(MsToMixBytes(a - c));
    if (!OpenItem(item)) {
      MoveItem(Waiting, i, Finished);  // tried again after the next Seek
      continue;
    }
    item->Converter->SetTargetFormat(MixingFormat);
    if (c < a) {
      // Starts inside the source: with TimeLine 2000, BeginTime 500 and a seek to 5000, reading
      // begins at 5000 + 500 - 2000 = 3500 ms.
      item->Converter->Seek(SeekMs(a + item->BeginTime - c));
      MoveItem(Waiting, i, Playing);
    } else {
      // Not started yet, or starting exactly here: the source waits at its beginning until Mix
      // reaches the item's block.
      item->Converter->Seek(SeekMs(item->BeginTime));
      MoveItem(Waiting, i, Opened);
    }
  }
  Position = double(ms);
}

// Produces one block at MixPosition in MixBuffer: starts items that fall into it, sums the playing
// ones, applies the master volume and opens the items that come next. Returns false once the
// Duration is reached.
bool TCompositeConverter::Mix() {
  if (!Positioned) Seek(0);
  // The sums are kept in 32 bits, so several loud items can add up without being clipped before
  // the master volume is applied.
  SumBuffer.assign(2 * BlockFrames, 0);
  const int64_t P = MixPosition;

  for (int32_t i = 0; i < Opened->Count();) {
    TCompositeItem2* item = ItemAt(Opened, i);
    const int64_t S = MsToMixBytes(item->TimeLine);
    if (P <= S && S <= P + BlockBytes) {
      item->BlockOffset = S - P;
      MoveItem(Opened, i, Playing);
    } else {
      ++i;
    }
  }

  for (int32_t i = 0; i < Playing->Count();) {
    TCompositeItem2* item = ItemAt(Playing, i);
    uint32_t n = BlockFrames, e = BlockBytes, first = 0;
    int64_t V = MsToMixBytes(item->TimeLine);
    // An item that starts inside the block fills only its tail. With a start 400 bytes in, the
    // first 100 frames are skipped and first is 200, as each frame has two samples. V = P makes
    // its envelopes start from 0, and the offset is cleared so that the next block is a full one.
    if (item->BlockOffset >= 0) {
      e = BlockBytes - uint32_t(item->BlockOffset);
      n = e / 4;
      first = 2 * (BlockFrames - n);
      V = P;
      item->BlockOffset = -1;
    }
    TWavConverter* conv = item->Converter;
    const bool more = conv->Fill(e);
    const int16_t* samples = reinterpret_cast<const int16_t*>(conv->Output->Start());
    TVolumeParamsList* env = item->Envelopes;
    // The gains are computed afresh for each block, so rounding errors from adding the slope frame
    // by frame do not build up beyond it.
    env->SeekAll(P - V);
    bool ended = false;
    for (uint32_t o = 0; o < n; ++o) {
      ended = env->StepAll(P - V + 4 * int64_t(o));
      if (ended) break;
      bool unity;
      double g = env->Product(unity);
      // A product above 10 sets the envelopes back to their gains at the start of the block.
      if (g > 10) {
        env->SeekAll(P - V);
        env->StepAll(P - V);
        g = env->Product(unity);
      }
      for (uint32_t ch = 0; ch < 2; ++ch) {
        const int16_t s = samples[2 * o + ch];
        int32_t& sum = SumBuffer[first + 2 * o + ch];
        // Near 1 the sample is added as it is, and a gain of 0.00001 or less adds nothing.
        if (unity || (g >= 0.99 && g < 1.01))
          AddSat(sum, s);
        else if (g >= 1.01 || (g > 0.00001 && g < 0.99))
          AddSat(sum, RoundSat(g * s));
      }
    }
    // A finished item is kept, not freed, so that a later Seek can play it again. The index stays
    // put after a move, because the next item has slid into its place.
    if (ended || !more)
      MoveItem(Playing, i, Finished);
    else
      ++i;
    conv->Output->Consume(e);
  }

  // The master follows the position in the whole piece, not in an item.
  if (MasterVolume) MasterVolume->SeekAll(P);
  MixBuffer->Reserve(BlockBytes);
  int16_t* out = reinterpret_cast<int16_t*>(MixBuffer->Tail());
  for (uint32_t c = 0; c < BlockFrames; ++c) {
    double m = 1;
    bool unity = true;
    if (MasterVolume) {
      MasterVolume->StepAll(P + 4 * int64_t(c));
      m = MasterVolume->Product(unity);
    }
    for (uint32_t ch = 0; ch < 2; ++ch) {
      int32_t x = SumBuffer[2 * c + ch];
      if (!unity) {
        if (m >= 1.01 || (m >= 0.001 && m < 0.99))
          x = RoundSat(m * x);
        else if (m < 0.001)
          x = 0;
      }
      // Clipping comes after the master volume: two samples of 30000 sum to 60000, and a master
      // gain of 0.5 brings them back to 30000 without distortion.
      out[2 * c + ch] = int16_t(std::clamp<int32_t>(x, -32768, 32767));
    }
  }
  MixBuffer->Count += BlockBytes;
  MixPosition += BlockBytes;

  const int64_t ahead = MsToMixBytes(LookAheadMs);
  // Opens the items that start within the look-ahead, so their sources are ready before their
  // block is due. The list is sorted, so the loop can end at the first item outside the window.
  for (int32_t i = 0; i < Waiting->Count();) {
    TCompositeItem2* item = ItemAt(Waiting, i);
    const int64_t S = MsToMixBytes(item->TimeLine);
    if (S < MixPosition || S > MixPosition + ahead) break;
    if (!OpenItem(item)) {
      MoveItem(Waiting, i, Finished);
      continue;
    }
    item->Converter->SetTargetFormat(MixingFormat);
    item->Converter->Seek(SeekMs(item->BeginTime));
    MoveItem(Waiting, i, Opened);
  }
  return MsToMixBytes(Params->Duration) > MixPosition;
}

bool TCompositeConverter::Convert(TLocalBuffer*) {
  if (!Positioned) Seek(0);
  if (FEnded) return false;
  // Mix advances MixPosition, so the block's start is noted first to work out how much of it lies
  // before the Duration.
  const int64_t start = MixPosition;
  if (!Mix()) {
    // the last block goes out up to the Duration; the call after it ends the music
    FEnded = true;
    const int64_t keep = std::clamp<int64_t>(MsToMixBytes(Params->Duration) - start, 0, BlockBytes);
    // If the piece ends 1000 bytes into the block, 1000 bytes are kept. Nothing is left when a
    // Seek went to the end or beyond, and the call then reports the end at once.
    MixBuffer->Count -= BlockBytes - uint32_t(keep);
    if (keep == 0) return false;
  }
  TWavConverter::Convert(MixBuffer);
  return true;
}

TWavConverter* CreateCompositeConverter(const TCompositeOpeners& player, const WideString& name) {
  return new TCompositeConverter(player, name);
}

TWavConverter* CreateCompositeConverter(TMusicPlayer* player, const WideString& name) {
  // Without a player the callbacks stay empty. MakeConverter is not set in either case, so items
  // get their converters from WavConverterFactory.
  TCompositeOpeners openers;
  if (player) {
    openers.Open = player->GetOpenStreamCallback();
    openers.Close = player->GetCloseStreamCallback();
  }
  return new TCompositeConverter(openers, name);
}

namespace {

// Makes composite names known to the rest of the program through hooks while the unit is active;
// shutting down clears them in reverse order.
TUnitRegistration gCompositeDecoderUnit(
    6110, "CompositeDecoder",
    [] {
      VirtualNameHook = IsCompositeName;
      VirtualMediaInfoHook = CompositeMediaInfo;
      CompositeConverterFactory = CreateCompositeConverter;
    },
    [] {
      CompositeConverterFactory = nullptr;
      VirtualMediaInfoHook = nullptr;
      VirtualNameHook = nullptr;
    });

}  // namespace
