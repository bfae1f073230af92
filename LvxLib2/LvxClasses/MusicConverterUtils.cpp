/*
 * Turns a project's music block into two composite sound descriptions, each a name with a
 * duration: the background music, and the sound comment mixed with extra sounds. ReadMusic
 * flattens the block into a list, shuffles the random tracks, then lays the items out on a time
 * line in ms; it also calls ReadSoundComment, which places the comment and the extra items.
 * SlideVideoSounds gathers the sounds of a slide's videos in the form these two take as extra
 * items. Levels run from 0 to 1000 in the envelopes.
 */
#include "LvxLib2/LvxClasses/MusicConverterUtils.h"

#include "LvxLib2/LvxClasses/LvxVideoObject.h"
#include "LvxLib2/LvxClasses/ovLvxObjects4.h"
#include "LvxLib2/LvxClasses/ovLvxSlideRandom.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Music/CompositeDecoder.h"
#include "ZoDir/Win32/oxExceptions.h"
#include "ZoDir/Win32/oxStringUtils.h"
#include "ZoDir/Win32/oxSysUtils.h"
#include "ZoDir/ovIniStorage.h"
#include "ZoDir/ovIniUtils.h"
#include "ZoDir/ovLog.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace {

bool TypeIs(TIniObject* o, std::u16string_view lower) { return LowerCase(o->GetTypeName()) == lower; }

int32_t ReadInt(TCommonIniSection* s, const char16_t* key, int32_t def) { return IniReadInteger(s, key, def); }

// Adds the fades and the level of an item of duration d (ms) with level v (0..1000).
void AddLevelEnvelope(TCompositeItem* item, int32_t d, int32_t fadeIn, int32_t fadeOut, int32_t v) {
  // An item at full level without fades needs no envelope.
  if (fadeIn <= 0 && fadeOut <= 0 && v == 1000) return;
  // With d 10000, fadeIn 1000, fadeOut 2000 and v 800 the points are (0,0), (1000,800), (8000,800)
  // and (10000,0).
  TVolumeParams* e = item->AddEnvelope();
  if (fadeIn > 0) {
    e->AddPoint(0, 0);
    e->AddPoint(fadeIn, v);
  }
  if (fadeOut > 0) {
    e->AddPoint(d - fadeOut, v);
    e->AddPoint(d, 0);
  }
  // Fade points already carry the level, so the flat line is added only when there are none.
  if (v != 1000 && e->Count() == 0) {
    e->AddPoint(0, v);
    e->AddPoint(d, v);
  }
}

// The item's extra envelope from its text; a text that is not one is left out with a log line.
void AddVolumeText(TCompositeItem* item, TCommonIniSection* block, int32_t beginTime) {
  const WideString text = block->ReadString(u"VolumeParams", u"");
  if (text.empty()) return;
  // Remembered so that a text failing halfway loses only the envelopes it added, while the fades
  // and crosses set before stay.
  const int32_t before = item->Envelopes->Count();
  try {
    item->AddVolumeParams(text, beginTime);
  } catch (const EConvertError&) {
    auto& list = item->Envelopes->Items;
    while (int32_t(list.size()) > before) {
      FreeObject(list.back());
      list.pop_back();
    }
    GetLog()->Add(u"Music: VolumeParams of " + item->FileName + u" ignored: " + text);
  }
}

// Converting a double outside the int32 range is undefined in C++, so the value is clamped first;
// NaN, the one value unequal to itself, gives 0.
int32_t Sat32(double v) {
  if (!(v == v)) return 0;
  return int32_t(std::clamp(v, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max())));
}

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t Round32(double v) { return Sat32(std::nearbyint(v)); }

// The slide number of a section name "slide<digits>" (any letter case); 0 when it is none.
int32_t SlideNumber(const WideString& name) {
  const WideString lower = LowerCase(name);
  if (lower.size() <= 5 || lower.compare(0, 5, u"slide") != 0) return 0;
  int64_t n = 0;
  for (size_t i = 5; i < lower.size(); ++i) {
    if (lower[i] < u'0' || lower[i] > u'9') return 0;
    n = n * 10 + (lower[i] - u'0');
    // Checked after each digit, so a long run of digits cannot overflow n.
    if (n > MaxSlideCount) return 0;
  }
  return int32_t(n);
}

WideString Dec(int64_t n) { return Utf8ToUtf16(std::to_string(n)); }

// Transitions count as off unless opt_fx_enable is 1 and some opt_fx_eff key has a value. The keys
// are tried from 1 upwards until one is missing, so a gap in the numbering ends the search.
bool TransitionsOff(TIniSection* main) {
  if (IniReadInteger(main, u"opt_fx_enable", 1) != 1) return true;
  for (int32_t k = 1;; ++k) {
    TIniIdent* key = main->FindKey(u"opt_fx_eff" + Dec(k));
    if (!key) return true;
    if (!key->GetValue().empty()) return false;
  }
}

// The transition time into slide n + 1.
double TransitionInto(TIniStorage* document, TIniSection* main, int32_t next) {
  TIniSection* s = document->FindSection(u"slide" + Dec(next));
  if (!s) return 0;
  const bool off = TransitionsOff(main);
  // A slide with its own effect does not follow the general switch: its EffectTime counts even
  // when transitions are off, unless its class is -1. Class 0 means no transition time in either
  // case.
  if (IniReadInteger(s, u"Pers_Effect", 0) != 0) {
    const int32_t effectClass = IniReadInteger(s, u"Effect_Class", 0);
    if (effectClass == 0 || (off && effectClass == -1)) return 0;
    return IniReadFloat(s, u"EffectTime", 0);
  }
  return off ? 0 : IniReadFloat(main, u"opt_fx_time", 0);
}

// Blocks nested deeper than the show's objects are not looked at.
constexpr int32_t MaxDepth = TLvxObject::MaxDepth;

// The time span of one slide in the show, in ms. The infinite default leaves video durations uncut
// when the slide's times are unknown.
struct TVideoWindow {
  double Start = 0;
  double Length = std::numeric_limits<double>::infinity();
};

void CollectVideoSounds(TIniIdentList* node, TIniStorage* document, TIniObject* boss, const TVideoWindow& window,
                        std::set<WideString>& taken, TExtraMusicItems& out, int32_t depth = 0) {
  if (depth > MaxDepth) return;
  for (TIniObject* o = node->GetFirstObject(); o; o = node->GetNextObject(o)) {
    const WideString type = LowerCase(o->GetTypeName());
    // A keypoint is skipped with everything inside it, since the recursion below is not reached.
    if (type == u"keypoint") continue;
    if (type == u"video" || type == u"mainvideo") {
      const WideString guid = o->ReadString(u"ClipGUID", u"");
      TIniObject* clip = boss && !guid.empty() ? FindClipBlock(boss, guid) : nullptr;
      TExtraMusicItem item;
      bool mute, fromDisk;
      if (clip) {
        item.FileName = clip->ReadString(u"FileName", u"");
        item.Duration = std::nearbyint(IniReadFloat(clip, u"Duration", 0));
        item.Offset = IniReadFloat(clip, u"StartVideoTime", 0);
        item.Position = IniReadFloat(clip, u"StartLVXTime", 0);
        fromDisk = IniReadInteger(clip, u"LoadFromDisk", 0) != 0;
        // A clip spanning several slides is heard once, from the first slide showing it. If that
        // slide starts before this one, the sound belongs there; taken stops a second object of
        // the same clip on this slide from adding it again.
        mute = IniReadInteger(clip, u"Mute", 0) != 0 || ClipStartTime(document, guid) < window.Start ||
               taken.count(guid) != 0;
      } else {
        mute = IniReadInteger(o, u"Mute", 0) != 0;
        fromDisk = IniReadInteger(o, u"LoadFromDisk", 0) != 0;
        item.FileName = o->ReadString(u"FileName", u"");
        item.Position = IniReadFloat(o, u"StartLVXTime", 0);
        item.Offset = IniReadFloat(o, u"StartVideoTime", 0);
        // A video without a clip ends with its slide: Duration 10000 at Position 3000 in a window
        // of 8000 is cut to 5000. Clip sounds above are not cut, as they may run on into later
        // slides.
        item.Duration = std::min(IniReadFloat(o, u"Duration", 0), window.Length - item.Position);
      }
      if (!mute && !item.FileName.empty()) {
        if (fromDisk) item.FileName = u"LoadFromDisk:" + item.FileName;  // opened from disk by the loader
        out.push_back(item);
        // Marked only when the sound was really added, so a clip without a file name does not
        // count as taken.
        if (clip) taken.insert(guid);
      }
    }
    CollectVideoSounds(o, document, boss, window, taken, out, depth + 1);
  }
}

}  // namespace

// ---- the reader --------------------------------------------------------------------------------

int32_t TMusicOptionsReader::NextKey() {
  // Keys are kept between reads, and ReadMusic restarts KeyPosition, so reading the same music
  // again with one reader gives the same shuffle. Slot value 0 means not drawn yet, hence the 1
  // added to the random number. Past KeyCacheSize items the keys repeat.
  int32_t& slot = Keys[KeyPosition % KeyCacheSize];
  if (slot == 0) slot = 1 + RandomInt(16776960);
  ++KeyPosition;
  return slot;
}

void TMusicOptionsReader::ReadMusic(TIniObject* music, const TExtraMusicItems& extra, bool randomDisabled) {
  KeyPosition = 0;
  MusicName.clear();
  MusicDuration = 0;
  Repeat = false;
  CommentName.clear();
  CommentDuration = 0;
  TOwned<TCompositeParams> params = MakeOwned<TCompositeParams>();

  // The flat list: a track (separator) before its items.
  struct TEntry {
    TIniObject* Block;
    bool Track;
    int32_t Key;
  };
  std::vector<TEntry> list;
  bool metComment = false;
  auto walk = [&](auto&& self, TIniIdentList* node, int32_t depth) -> void {
    if (depth > MaxDepth) return;
    for (TIniObject* o = node->GetFirstObject(); o; o = node->GetNextObject(o)) {
      if (TypeIs(o, u"tmusictrack")) {
        // The track goes in before its children, so its items are those up to the next track in
        // the list.
        list.push_back({o, true, 0});
        self(self, o, depth + 1);
      } else if (TypeIs(o, u"tmusicitem")) {
        list.push_back({o, false, 0});
      } else if (TypeIs(o, u"tmusicoptions")) {
        Repeat = ReadInt(o, u"IsRepeat", 0) > 0;
      } else if (TypeIs(o, u"tsoundcomment")) {
        ReadSoundComment(o, extra);
        metComment = true;
      }
    }
  };
  if (music) walk(walk, music, 0);
  // Without a comment block the extra sounds must still be placed, and the comment results set.
  if (!metComment) ReadSoundComment(nullptr, extra);

  RandomizeFromClock();
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i].Track || ReadInt(list[i].Block, u"IsRandom", 0) <= 0 || randomDisabled) continue;
    size_t end = i + 1;
    while (end < list.size() && !list[end].Track) ++end;
    // All keys are set before sorting, because the comparison needs them fixed. The stable sort
    // leaves items with equal keys in their block order.
    for (size_t k = i + 1; k < end; ++k) list[k].Key = NextKey();
    std::stable_sort(list.begin() + ptrdiff_t(i + 1), list.begin() + ptrdiff_t(end),
                     [](const TEntry& a, const TEntry& b) { return a.Key < b.Key; });
  }

  // Each track starts again at 0, so tracks sound side by side and the longest one gives the
  // music's duration. The 64-bit sums keep long lists from overflowing; Sat32 narrows them at the
  // end.
  int64_t cursor = 0, trackEnd = 0, longest = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].Track) {
      longest = std::max(longest, trackEnd);
      cursor = trackEnd = 0;
      continue;
    }
    TIniObject* b = list[i].Block;
    TIniObject* next = i + 1 < list.size() && !list[i + 1].Track ? list[i + 1].Block : nullptr;
    // Taken before the pause is added, so an opening item with a pause still counts as first.
    const bool first = trackEnd == 0;
    const int32_t d = ReadInt(b, u"Duration", 0);
    const int32_t volume = ReadInt(b, u"Volume", 100);
    const int32_t v = Sat32(double(volume) * 10);
    const int32_t crossMode = ReadInt(b, u"CrossMode", 0);
    const int32_t cross = ReadInt(b, u"Cross", 0);
    const int32_t pause = ReadInt(b, u"Pause", 0);
    if (crossMode == 1 && pause > 0) {
      cursor += pause;
      trackEnd += pause;
    }
    TCompositeItem* item = params->AddItem(b->ReadString(u"FileName", u""), Sat32(double(cursor)));
    const int32_t startTime = ReadInt(b, u"StartTime", 0);
    item->BeginTime = startTime;
    item->Duration = d;
    AddLevelEnvelope(item, d, ReadInt(b, u"FadeIn", 0), ReadInt(b, u"FadeOut", 0), v);
    TVolumeParams* crossEnvelope = nullptr;
    if (crossMode == 0 && cross > 0) {
      crossEnvelope = item->AddEnvelope();
      crossEnvelope->AddPoint(0, 0);
      crossEnvelope->AddPoint(cross, 1000);
      // The cross overlaps the item with the one before. With the cursor at 10000 and a cross of
      // 2000 the item moves to 8000; if it lasts 5000, the cursor ends at 13000. The first item
      // has nothing to overlap and only fades in.
      if (!first) {
        cursor -= cross;
        trackEnd -= cross;
        item->TimeLine = std::max(0, Sat32(double(item->TimeLine) - cross));
      }
    }
    // The cross is stored on the later item, so the fade-out of this one has to be read ahead from
    // its neighbour. It shares the envelope of the fade-in when there is one. For d 10000 and a
    // cross of 2000 the level falls from 1000 at 8000 to 0 at 10000.
    if (next && ReadInt(next, u"CrossMode", 0) == 0) {
      const int32_t c = ReadInt(next, u"Cross", 0);
      if (c > 0) {
        if (!crossEnvelope) crossEnvelope = item->AddEnvelope();
        crossEnvelope->AddPoint(d - c, 1000);
        crossEnvelope->AddPoint(d, 0);
      }
    }
    AddVolumeText(item, b, startTime);
    cursor += d;
    trackEnd += d;
    // Items are dropped only after the cursor has moved past them, so a silent or nameless item
    // leaves its time empty and later items keep their places.
    if (item->FileName.empty()) {
      // a description ends at its first item without a file: the items after it would be lost
      GetLog()->Add(u"Music: an item without a file name is left out");
      params->DeleteItem(item);
    } else if (volume == 0) {
      params->DeleteItem(item);
    }
  }
  // No separator follows the last track, so it is compared here.
  longest = std::max(longest, trackEnd);
  params->Duration = Sat32(double(longest));
  MusicDuration = double(params->Duration);
  MusicName = params->GetName();
}

void TMusicOptionsReader::ReadSoundComment(TIniObject* comment, const TExtraMusicItems& extra) {
  TOwned<TCompositeParams> params = MakeOwned<TCompositeParams>();
  double total = 0;
  if (comment) {
    const WideString name = comment->ReadString(u"FileName", u"");
    // A name of "error", in any letter case, is treated like no comment at all.
    if (!name.empty() && LowerCase(name) != u"error") {
      const int32_t startTime = ReadInt(comment, u"StartTime", 0);
      const int32_t pause = std::max(0, ReadInt(comment, u"Pause", 0));
      // Summed in 64 bits so that duration plus pause cannot overflow. A LengthLimit of 0 or less
      // means no limit.
      int64_t l = int64_t(ReadInt(comment, u"Duration", 0)) + pause;
      if (LengthLimit > 0 && LengthLimit < double(l)) l = int64_t(LengthLimit);
      const int32_t length = Sat32(double(l));
      TCompositeItem* item = params->AddItem(name, pause);
      item->BeginTime = startTime;
      item->Duration = length;
      AddLevelEnvelope(item, length, ReadInt(comment, u"FadeIn", 0), ReadInt(comment, u"FadeOut", 0),
                       Sat32(double(ReadInt(comment, u"Volume", 100)) * 10));
      AddVolumeText(item, comment, startTime);
      total = length;
    }
  }
  for (const TExtraMusicItem& e : extra) {
    if (e.FileName.empty()) continue;  // a video without a file has no sound
    TCompositeItem* item = params->AddItem(e.FileName, Round32(e.Position));
    item->BeginTime = Round32(e.Offset);
    item->Duration = Round32(e.Duration);
    if (e.Volume != 1.0f) {
      // A volume of 0.5 gives a flat envelope at 500; at 1.0 none is needed.
      const int32_t v = Round32(double(e.Volume) * 1000);
      TVolumeParams* env = item->AddEnvelope();
      env->AddPoint(0, v);
      env->AddPoint(item->Duration, v);
    }
    // The end of the latest sound counts, not the sum: a comment of 8500 and a video from 6000
    // lasting 4000 give 10000.
    total = std::max(total, e.Position + e.Duration);
  }
  params->Duration = Round32(total);
  CommentDuration = double(params->Duration);
  CommentName = params->GetName();
}

// ---- helpers -----------------------------------------------------------------------------------

TIniObject* FindChildObject(TIniIdentList* parent, const WideString& name) {
  if (!parent) return nullptr;
  // Names are compared without regard to letter case, and the first match wins.
  const WideString lower = LowerCase(name);
  for (TIniObject* o = parent->GetFirstObject(); o; o = parent->GetNextObject(o))
    if (LowerCase(o->GetName()) == lower) return o;
  return nullptr;
}

TExtraMusicItems SlideVideoSounds(TIniStorage* document, TIniSection* slide) {
  TExtraMusicItems out;
  if (!document || !slide) return out;
  TIniSection* main = document->FindSection(u"main");
  TVideoWindow window;
  const int32_t n = SlideNumber(slide->GetName());
  if (n > 0 && main) {
    // Key opt_synchpos n holds the end of slide n, so a slide starts at the key before its own and
    // slide 1 at 0. For slide 3 with 20000 under key 2, 28000 under key 3 and a transition of 1500
    // into slide 4, the window starts at 20000 and lasts 9500: the video is still heard while the
    // next slide comes in.
    window.Start = n < 2 ? 0 : IniReadFloat(main, u"opt_synchpos" + Dec(n - 1), 0);
    if (main->FindKey(u"opt_synchpos" + Dec(n)))
      window.Length = IniReadFloat(main, u"opt_synchpos" + Dec(n), 0) - window.Start +
                      TransitionInto(document, main, n + 1);
  }
  std::set<WideString> taken;
  CollectVideoSounds(slide, document, FindVideoBoss(main), window, taken, out);
  return out;
}
