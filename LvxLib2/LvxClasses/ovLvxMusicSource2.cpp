/*
 * Builds the music plan of a show from its project document. The constructor looks for a "Music"
 * block in the main section and reads either such object blocks or the flat numbered keys; the
 * mode flags come first, because BuildSlides depends on them when it fills one entry for each
 * slide. Play lists keep a running end time that places each added item, and GetPlayItem turns a
 * finished list into an endless one. The source and its document are borrowed and have to outlive
 * the plan.
 */
#include "LvxLib2/LvxClasses/ovLvxMusicSource2.h"

#include "LvxLib2/LvxClasses/MusicConverterUtils.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/oxExceptions.h"
#include "ZoDir/ovIniStorage.h"
#include "ZoDir/ovIniUtils.h"
#include "ZoDir/ovLog.h"

#include <algorithm>
#include <cmath>

namespace {

WideString Dec(int64_t n) { return Utf8ToUtf16(std::to_string(n)); }

void Note(const WideString& text) { GetLog()->Add(u"Music: " + text); }

}  // namespace

// ---- play lists --------------------------------------------------------------------------------

void TPlayList::Add(const WideString& name, double length) {
  // Items of 3000 and 2000 ms added to a new list start at 0 and 3000 and leave EndTime at 5000. A
  // negative length does not move EndTime back.
  TMusicItemInfo item;
  item.Name = name;
  item.Start = EndTime;
  item.Length = length;
  Items.push_back(item);
  EndTime = std::max(EndTime, item.Start + length);
}

void TPlayList::AddShuffled(const TPlayList* source, int32_t rounds) {
  Clear();
  const std::vector<TMusicItemInfo> items = source->Items;  // the source may be this list
  for (int32_t r = 0; r < std::max(1, rounds); ++r) {
    RandomizeFromClock();
    std::vector<std::pair<int32_t, size_t>> keys;
    keys.reserve(items.size());
    // Each item draws a random key and the keys are sorted; items that draw the same key keep
    // their source order.
    for (size_t i = 0; i < items.size(); ++i) keys.emplace_back(RandomInt(1000000), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& k : keys) Add(items[k.second].Name, items[k.second].Length);
  }
}

void GetPlayItem(const TPlayList* list, int32_t index, TMusicItemInfo& item) {
  LVX_ASSERT(index >= 0, "Incorrect play item index");
  item = TMusicItemInfo();
  if (!list || list->Items.empty()) return;
  const int32_t count = list->Count();
  // With three items of 3000 ms, index 7 gives item 1 (7 mod 3) moved by two rounds of 9000, so it
  // starts at 21000. The list's Repeat flag is not looked at; that is left to the caller.
  item = list->Items[size_t(index % count)];
  item.Start += double(index / count) * list->EndTime;
}

// ---- slide entries -----------------------------------------------------------------------------

void TSlideMusicInfo::Dispose() {
  FreeObject(PlayList);
  PlayList = nullptr;
  TCommonObject::Dispose();
}

// ---- the music source --------------------------------------------------------------------------

TLvxMusicSource::TLvxMusicSource(TLvxSource* source) : FSource(source), FDocument(nullptr) {
  LVX_ASSERT(source != nullptr, "No LvxSource for music source");
  FDocument = source->Document();
  TIniSection* main = source->Main();
  try {
    FMainList = new TPlayList(false);
    TIniObject* music = FindChildObject(main, u"Music");
    if (music) {
      MusicOn = true;
      Random = false;
      RandomDisabled = IniReadInteger(main, u"opt_disablemusicrandom", 0) != 0;
      TMusicOptionsReader reader;
      reader.ReadMusic(music, {}, RandomDisabled);
      if (reader.MusicDuration > 0) FMainList->Add(reader.MusicName, reader.MusicDuration);
      Repeat = FMainList->Repeat = reader.Repeat;
      SyncMode = IniReadInteger(main, u"opt_syncmode", 0) != 0;
      CutSounds = IniReadInteger(main, u"opt_fullyplaysound", 0) == 0;
      // SyncMode, CutSounds and RandomDisabled have to be set by now, since BuildSlides reads
      // them. The flat branch also needs Repeat, which the slides' own lists take over.
      BuildSlides(true);
    } else {
      MusicOn = main && IniReadInteger(main, u"opt_usemusic", 0) != 0;
      if (MusicOn) {
        SyncMode = IniReadInteger(main, u"opt_syncmode", 0) != 0;
        Repeat = FMainList->Repeat = IniReadInteger(main, u"opt_repeatmusic", 1) != 0;
        Random = IniReadInteger(main, u"opt_rndmusic", 0) != 0;
        CutSounds = IniReadInteger(main, u"opt_fullyplaysound", 0) == 0;
        BuildSlides(false);
        const int32_t count = IniReadInteger(main, u"opt_music_count", 0);
        for (int32_t n = 1; n <= count; ++n) {
          TIniIdent* key = main->FindKey(u"opt_music" + Dec(n));
          // The first gap ends the list: a count of 5 with keys 1, 2 and 4 gives two items.
          if (!key) break;  // the keys present
          // A missing length counts as 0, so the item stays in the list and shares its start with
          // the next one.
          FMainList->Add(key->GetValue(), IniReadInteger(main, u"opt_lengthlist" + Dec(n), 0));
        }
      }
    }
    // A synchronized list that reaches to within 200 ms of the show's end need not start over: for
    // a show of 60000 ms, 59900 turns Repeat off and 59800 does not. The list's own flag keeps the
    // value read.
    if (SyncMode && Repeat && FMainList->EndTime + 200 > GetShowDuration()) Repeat = false;
  } catch (...) {
    // C++ runs no destructor for an object whose constructor throws, so the lists made so far are
    // freed here.
    FreeAll();
    throw;
  }
}

void TLvxMusicSource::FreeAll() {
  for (TSlideMusicInfo* s : FSlides) FreeObject(s);
  FSlides.clear();
  FreeObject(FMainList);
  FMainList = nullptr;
}

void TLvxMusicSource::Dispose() {
  FreeAll();
  TCommonObject::Dispose();
}

void TLvxMusicSource::BuildSlides(bool newer) {
  const int32_t count = FSource->SlideCount;
  // A negative count would become a huge size after the cast, hence the lower bound.
  std::vector<TIniSection*> sections(size_t(std::max(0, count)), nullptr);
  for (int32_t i = 0; i < count; ++i) {
    sections[size_t(i)] = GetSlideSection(FDocument, i);
    LVX_ASSERT(sections[size_t(i)] != nullptr, "Slide not Found");
  }
  // For each slide the end of its comment window when sounds may play on: the end of the slide
  // before the next slide that has a comment of its own (the last slide's end when none does).
  std::vector<double> windowEnd(sections.size(), 0);
  if (newer && !CutSounds && count > 0) {
    double end = FSource->Timeline[size_t(count - 1)].End;
    // Runs backwards. With slides ending at 1000, 2000, 3000 and 4000 and a comment on the third,
    // the last two get 4000 and the first two 2000, so a comment on the first slide may sound
    // until the third begins.
    for (int32_t i = count - 1; i >= 0; --i) {
      windowEnd[size_t(i)] = end;
      TIniObject* comment = FindChildObject(FindChildObject(sections[size_t(i)], u"Music"), u"SoundComment");
      if (comment && !comment->ReadString(u"FileName", u"").empty() && i > 0)
        end = FSource->Timeline[size_t(i - 1)].End;
    }
  }

  TMusicOptionsReader comments;
  for (int32_t i = 0; i < count; ++i) {
    TIniSection* section = sections[size_t(i)];
    auto* info = new TSlideMusicInfo;
    // Stored before it is filled, so FreeAll also finds it when a later step raises.
    FSlides.push_back(info);
    info->Timing = FSource->Timeline[size_t(i)];
    info->NextIndex = i + 1 < count ? i + 1 : 0;
    TIniObject* music = newer ? FindChildObject(section, u"Music") : nullptr;

    if (newer) {
      const TExtraMusicItems sounds = SlideVideoSounds(FDocument, section);
      // Sounds of the slide's videos are enough by themselves; music may be null here.
      if (music || !sounds.empty()) {
        const double end = CutSounds ? info->Timing.End : windowEnd[size_t(i)];
        // The limit counts from the slide's start, in whole milliseconds, and has to be set before
        // ReadMusic: a window ending at 2000 for a slide starting at 500 allows 1500.
        comments.LengthLimit = std::nearbyint(end - info->Timing.Start);
        comments.ReadMusic(music, sounds, false);
        if (comments.CommentDuration > 0) {
          info->Sound = comments.CommentName;
          info->SoundLength = comments.CommentDuration;
        }
      }
    } else {
      WideString sound = section->ReadString(u"Sound", u"");
      // A lone "@" is treated as no sound.
      if (sound == u"@") sound.clear();
      if (!sound.empty()) {
        double length = IniReadInteger(section, u"SoundLength", -1);
        if (length < 0) {
          Note(u"sound of " + section->GetName() + u" left out, it has no length: " + sound);
        } else {
          // A sound of 5000 ms on a slide of 3000 is cut to 3000; without CutSounds it keeps its
          // full length.
          if (CutSounds) length = std::min(length, info->Timing.End - info->Timing.Start);
          info->Sound = sound;
          info->SoundLength = length;
        }
      }
    }

    // A slide gets its own list when both keys have these values, and never in SyncMode, where the
    // main list has to keep step with the slides.
    if (SyncMode || section->ReadString(u"UsePersonal", u"") != u"1" || section->ReadString(u"MusicAction", u"") != u"2")
      continue;
    if (newer) {
      if (music) {
        TMusicOptionsReader own;
        own.ReadMusic(music, {}, RandomDisabled);
        info->PlayList = new TPlayList(own.Repeat);
        if (own.MusicDuration > 0) info->PlayList->Add(own.MusicName, own.MusicDuration);
      } else {
        // An empty list is not the same as none: a null PlayList means that the slide has no list
        // of its own.
        info->PlayList = new TPlayList(false);
      }
    } else {
      info->PlayList = new TPlayList(Repeat);
      const int32_t n = IniReadInteger(section, u"MusicCount", 0);
      for (int32_t k = 1; k <= n; ++k) {
        TIniIdent* key = section->FindKey(u"SubMusic" + Dec(k));
        if (!key) break;  // the keys present
        const WideString name = key->GetValue();
        const int32_t length = IniReadInteger(section, u"SubMusicLength" + Dec(k), -1);
        // An item without a name or length is logged and skipped, and the numbers after it are
        // still read; a missing key ends the loop.
        if (name.empty())
          Note(u"item " + Dec(k) + u" of " + section->GetName() + u" left out, it has no name");
        else if (length < 0)
          Note(u"item " + Dec(k) + u" of " + section->GetName() + u" left out, it has no length: " + name);
        else
          info->PlayList->Add(name, length);
      }
    }
  }
}
