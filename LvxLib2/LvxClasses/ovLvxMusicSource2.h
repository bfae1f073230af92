// The music plan of a show: its main play list, which runs along the whole show, and for each
// slide in play order its voice comment and, optionally, a play list of its own. Read from the
// flat music keys of a project or from its "Music" object blocks.
//   TOwned<TLvxMusicSource> m = MakeOwned<TLvxMusicSource>(source);
//   TMusicItemInfo item;
//   GetPlayItem(m->MainList(), 3, item);   // item 3 mod count, moved by whole list rounds
//   TSlideMusicInfo* s = m->SlideMusic(0); // s->Sound, s->SoundLength, s->PlayList
// An inconsistent project raises the assertion that names it; nothing of the plan is kept then.
#pragma once

#include "LvxLib2/LvxClasses/ovLvxSource2.h"

#include <vector>

struct TMusicItemInfo {
  WideString Name;      // a file name or a composite description
  double Start = 0;     // ms on the list's time line
  double Offset = 0;    // ms into the file
  double Length = 0;    // ms
};

class TPlayList : public TCommonObject {
  LVX_CLASS(TPlayList)
public:
  explicit TPlayList(bool repeat) : Repeat(repeat) {}
  // Appends an item starting at the running end time.
  void Add(const WideString& name, double length);
  // Clears, then appends the source's items in a new random order each round (at least one).
  void AddShuffled(const TPlayList* source, int32_t rounds);
  // Empties the items; the running end time stays.
  void Clear() { Items.clear(); }
  int32_t Count() const { return int32_t(Items.size()); }

  std::vector<TMusicItemInfo> Items;
  double EndTime = 0;  // the largest start + length so far
  bool Repeat;
};

// The item at index mod count, its start moved by (index div count) x the end time; an empty
// item for an empty list. A negative index is an assertion failure.
void GetPlayItem(const TPlayList* list, int32_t index, TMusicItemInfo& item);

class TSlideMusicInfo : public TCommonObject {
  LVX_CLASS(TSlideMusicInfo)
public:
  void Dispose() override;
  TSlideInfo Timing;
  int32_t NextIndex = 0;  // 0-based index of the following slide, 0 after the last
  WideString Sound;       // empty: no voice comment
  double SoundStart = 0;  // 0 as built
  double SoundOffset = 0; // ms into the sound at which it starts; 0 as built
  double SoundLength = 0; // ms
  TPlayList* PlayList = nullptr;  // owned; none when the slide has no list of its own
};

class TLvxMusicSource : public TCommonObject {
  LVX_CLASS(TLvxMusicSource)
public:
  // The source must be given.
  explicit TLvxMusicSource(TLvxSource* source);
  void Dispose() override;

  int32_t SlideCount() const { return int32_t(FSlides.size()); }
  TSlideMusicInfo* SlideMusic(int32_t index) const { return FSlides[size_t(index)]; }
  TPlayList* MainList() const { return FMainList; }
  double GetShowDuration() const { return FSource->TotalDuration; }
  TLvxSource* Source() const { return FSource; }

  bool MusicOn = false;
  bool SyncMode = false;
  bool Repeat = false;
  bool Random = false;
  bool CutSounds = false;
  bool RandomDisabled = false;

private:
  void BuildSlides(bool newer);
  void FreeAll();
  TLvxSource* FSource;
  TIniStorage* FDocument;
  std::vector<TSlideMusicInfo*> FSlides;  // owned
  TPlayList* FMainList = nullptr;          // owned
};
