// The music plan: play lists of the flat keys, composite music of "Music" blocks (tracks,
// cross-fades, pauses, volumes), voice comments with their windows and the video sounds.
#include "LvxLib2/LvxClasses/ovLvxMusicSource2.h"
#include "LvxLib2/LvxClasses/LvxVideoObject.h"
#include "LvxLib2/LvxClasses/MusicConverterUtils.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Music/CompositeDecoder.h"
#include "ZoDir/Win32/oxFileUtils.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/IniText.h"
#include "fixtures/LogCapture.h"

#include <gtest/gtest.h>

namespace {

// Holds the chain behind a music plan: the plan is built on Show, which is built on Doc and Files.
// The members are declared in that order so that they go in reverse, Show before the document and
// the accessor it was given.
class MusicPlan : public testing::Test {
protected:
  TOwned<TFileAccessor> Files = MakeOwned<TFileAccessor>(MakeRef<TRealFileSource>().Get());
  TOwned<TIniFile> Doc;
  TOwned<TLvxSource> Show;

  TOwned<TLvxMusicSource> Plan(const std::string& text) {
    Doc = MakeOwned<TIniFile>();
    EXPECT_TRUE(LoadIniText(Doc.get(), text));
    Show = MakeOwned<TLvxSource>(Files.get(), false, Doc.get());
    return MakeOwned<TLvxMusicSource>(Show.get());
  }
};

// Three slides of 5 s each.
const std::string Slides3 =
    "[main]\nopt_slidescount=3\nopt_synchpos1=5000\nopt_synchpos2=10000\nopt_synchpos3=15000\nopt_fx_enable=0\n";

// A body that is not empty must end with a line break, because end follows it directly. An empty
// name gives a nameless object, written as object :Type.
std::string Block(const std::string& name, const std::string& type, const std::string& body) {
  return "object " + name + ":" + type + "\n" + body + "end\n";
}
std::string Item(const std::string& keys) { return Block("", "TMusicItem", keys); }

// One corner of a volume envelope: milliseconds from the start of the item, and a level where 1000
// is full volume.
struct TPoint {
  int32_t Time, Level;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};
using TEnvelope = std::vector<TPoint>;

// Plain copy of a composite item, so that results can be compared after the loaded parameters are
// cleared. TimeLine is the place in the composite, BeginTime the offset into the file.
struct TItemView {
  std::string File;
  int32_t TimeLine, BeginTime, Duration;
  std::vector<TEnvelope> Envelopes;
};

// Loads a composite by the name the plan gave it and copies what the tests compare before Clear
// empties the parameters. duration, if given, receives the length of the whole composite.
std::vector<TItemView> Items(const WideString& name, int32_t* duration = nullptr) {
  TCompositeParams p;
  EXPECT_TRUE(p.Load(name));
  if (duration) *duration = p.Duration;
  std::vector<TItemView> out;
  for (TCompositeItem* i : p.Items) {
    TItemView v{U(i->FileName), i->TimeLine, i->BeginTime, i->Duration, {}};
    for (TVolumeParams* e : i->Envelopes->Items) {
      TEnvelope points;
      for (const TVolumeItem& pt : e->Points) points.push_back({pt.Time, pt.Level});
      v.Envelopes.push_back(points);
    }
    out.push_back(v);
  }
  p.Clear();
  return out;
}

TEST_F(MusicPlan, FlatKeysMainListAndPlayItems) {
  auto none = Plan(Slides3);
  EXPECT_FALSE(none->MusicOn);
  EXPECT_EQ(none->SlideCount(), 0);
  EXPECT_EQ(none->MainList()->Count(), 0);
  TMusicItemInfo empty;
  // On an empty list even index 5 is no error; the item has no name and zero times.
  GetPlayItem(none->MainList(), 5, empty);
  EXPECT_TRUE(empty.Name.empty());
  EXPECT_EQ(empty.Start + empty.Length, 0);

  // A count beyond the keys present stops at them.
  auto m = Plan(Slides3 + "opt_usemusic=1\nopt_music_count=2000000000\nopt_music1=a.mp3\nopt_lengthlist1=60000\n"
                          "opt_music2=b.mp3\nopt_lengthlist2=90000\nopt_lengthlist3=5\n[Slide1]\n[Slide2]\n[Slide3]\n");
  EXPECT_TRUE(m->MusicOn);
  EXPECT_TRUE(m->Repeat);
  EXPECT_EQ(m->SlideCount(), 3);
  ASSERT_EQ(m->MainList()->Count(), 2);
  EXPECT_EQ(m->MainList()->EndTime, 150000);
  struct TRow {
    int32_t Index;
    const char16_t* Name;
    double Start;
  } rows[] = {{0, u"a.mp3", 0}, {1, u"b.mp3", 60000}, {2, u"a.mp3", 150000}, {3, u"b.mp3", 210000}, {7, u"b.mp3", 510000}};
  // Indexes past the end go round: 7 in a list of 2 is item 1 after three full rounds, so it
  // starts at 3 * 150000 + 60000 = 510000.
  for (const TRow& r : rows) {
    TMusicItemInfo item;
    GetPlayItem(m->MainList(), r.Index, item);
    EXPECT_EQ(item.Name, r.Name) << r.Index;
    EXPECT_EQ(item.Start, r.Start) << r.Index;
  }
  TMusicItemInfo item;
  TDebugCapture quiet;
  EXPECT_ANY_THROW(GetPlayItem(m->MainList(), -1, item));

  // Shuffled: every item each round, on one running time line.
  TPlayList shuffled(true);
  shuffled.AddShuffled(m->MainList(), 7);
  ASSERT_EQ(shuffled.Count(), 14);
  EXPECT_EQ(shuffled.EndTime, 7 * 150000);
  // Two different names in each pair mean that each round of two plays both items, whatever order
  // was drawn.
  for (int32_t r = 0; r < 7; ++r)
    EXPECT_NE(shuffled.Items[size_t(2 * r)].Name, shuffled.Items[size_t(2 * r + 1)].Name);
  EXPECT_EQ(shuffled.Items[13].Start + shuffled.Items[13].Length, 7 * 150000);
}

TEST_F(MusicPlan, FlatSlideSoundsAndOwnLists) {
  const std::string slides =
      "[Slide1]\nSound=long.wav\nSoundLength=8000\nUsePersonal=1\nMusicAction=2\nMusicCount=5\n"
      "SubMusic1=x.mp3\nSubMusicLength1=1000\nSubMusic2=\nSubMusicLength2=1000\nSubMusic3=y.mp3\n"
      "SubMusic4=z.mp3\nSubMusicLength4=2500\n"
      "[Slide2]\nSound=@\nUsePersonal=1\nMusicAction=1\n"
      "[Slide3]\nSound=nolength.wav\n";
  struct TRow {
    const char* Keys;
    double Length1;
    bool OwnList;
  } rows[] = {{"", 5000, true}, {"opt_fullyplaysound=1\n", 8000, true}, {"opt_syncmode=1\n", 5000, false}};
  // The same slides run under three settings. The 8000 ms sound is cut to slide 1's 5000 ms unless
  // opt_fullyplaysound is set, and opt_syncmode drops the slide's own list.
  for (const TRow& r : rows) {
    TLogCapture log;
    auto m = Plan(Slides3 + "opt_usemusic=1\n" + r.Keys + slides);
    ASSERT_EQ(m->SlideCount(), 3) << r.Keys;
    EXPECT_EQ(U(m->SlideMusic(0)->Sound), "long.wav");
    EXPECT_EQ(m->SlideMusic(0)->SoundLength, r.Length1) << r.Keys;
    // Slide 2's sound @ gives none, and its MusicAction 1 makes no own list, unlike the 2 of slide
    // 1.
    EXPECT_TRUE(m->SlideMusic(1)->Sound.empty());
    EXPECT_EQ(m->SlideMusic(1)->PlayList, nullptr);
    // A sound without a length is left out, with a log line, and the rest of the plan stays.
    EXPECT_TRUE(m->SlideMusic(2)->Sound.empty());
    EXPECT_TRUE(log.Contains("left out, it has no length: nolength.wav"));
    // The last slide leads back to the first.
    EXPECT_EQ(m->SlideMusic(2)->NextIndex, 0);
    EXPECT_EQ(m->SlideMusic(0)->NextIndex, 1);
    EXPECT_EQ(m->SlideMusic(1)->Timing.Start, 5000);
    TPlayList* own = m->SlideMusic(0)->PlayList;
    ASSERT_EQ(own != nullptr, r.OwnList) << r.Keys;
    if (!own) continue;
    // The items without a name or a length are left out.
    ASSERT_EQ(own->Count(), 2);
    EXPECT_EQ(U(own->Items[0].Name), "x.mp3");
    EXPECT_EQ(U(own->Items[1].Name), "z.mp3");
    EXPECT_EQ(own->Items[1].Start, 1000);
    EXPECT_EQ(own->EndTime, 3500);
    EXPECT_TRUE(own->Repeat);
    EXPECT_TRUE(log.Contains("item 2 of Slide1 left out, it has no name"));
    EXPECT_TRUE(log.Contains("item 3 of Slide1 left out, it has no length: y.mp3"));
  }
}

TEST_F(MusicPlan, SyncModeRepeatsOnlyAListLongEnough) {
  // The slides last 15000 ms. In sync mode a list 100 ms short counts as long enough and is not
  // repeated, one 300 ms short is, so the limit lies in between; the list's own Repeat stays on
  // either way.
  struct TRow {
    int32_t Length;
    bool Sync, Repeat;
  } rows[] = {{14900, true, false}, {14700, true, true}, {14900, false, true}};
  for (const TRow& r : rows) {
    auto m = Plan(Slides3 + "opt_usemusic=1\nopt_music_count=1\nopt_music1=a.mp3\nopt_lengthlist1=" +
                  std::to_string(r.Length) + "\nopt_syncmode=" + (r.Sync ? "1" : "0") +
                  "\n[Slide1]\n[Slide2]\n[Slide3]\n");
    EXPECT_EQ(m->Repeat, r.Repeat) << r.Length;
    EXPECT_TRUE(m->MainList()->Repeat);
  }
}

TEST_F(MusicPlan, MissingSlideSectionAsserts) {
  Doc = MakeOwned<TIniFile>();
  ASSERT_TRUE(LoadIniText(Doc.get(), Slides3 + "opt_usemusic=1\n[Slide1]\n[Slide3]\n"));
  Show = MakeOwned<TLvxSource>(Files.get(), false, Doc.get());
  TDebugCapture quiet;
  // Built by hand, not through Plan, so that only the music source stands inside the check: the
  // show itself accepts the gap at Slide2, and the music source refuses it.
  EXPECT_ANY_THROW(MakeOwned<TLvxMusicSource>(Show.get()));
}

// ---- composite music of the blocks -------------------------------------------------------------

TEST_F(MusicPlan, TracksCrossFadesPausesAndVolumes) {
  // In the first row a cross of 2000 pulls the next item back by that much, so 10000 ms items
  // start at 0, 8000 and 16000 and end at 26000. The last has no fade out since nothing follows.
  // With a pause, 3000 + 500 puts b at 3500 and the end at 4500.
  struct TRow {
    const char* What;
    std::string Body;
    // Length of the whole block, with silence counted: the muted gap and the item without a file
    // give no entry but still move the next item on. With several tracks side by side the longest
    // decides, here 5000.
    int32_t Duration;
    // Volume 50 becomes level 500 and 80 becomes 800; a FadeOut of 500 in 4000 ms starts at 3500.
    // Text envelopes count samples at 44100 a second and full volume as 65536, from the start of
    // the file: 44100:32768 with StartTime 500 becomes time 1000 - 500 = 500, level 500.
    std::vector<TItemView> Expected;
  } rows[] = {
      {"three cross-fades",
       Block("", "TMusicTrack",
             Item("FileName=a\nDuration=10000\nCross=2000\n") + Item("FileName=b\nDuration=10000\nCross=2000\n") +
                 Item("FileName=c\nDuration=10000\nCross=2000\n")),
       26000,
       {{"a", 0, 0, 10000, {{{0, 0}, {2000, 1000}, {8000, 1000}, {10000, 0}}}},
        {"b", 8000, 0, 10000, {{{0, 0}, {2000, 1000}, {8000, 1000}, {10000, 0}}}},
        {"c", 16000, 0, 10000, {{{0, 0}, {2000, 1000}}}}}},
      {"pause before an item",
       Item("FileName=a\nDuration=3000\nStartTime=700\n") + Item("FileName=b\nDuration=1000\nCrossMode=1\nPause=500\n"),
       4500,
       {{"a", 0, 700, 3000, {}}, {"b", 3500, 0, 1000, {}}}},
      {"half volume, fades, and a silent gap",
       Item("FileName=a\nDuration=4000\nVolume=50\n") + Item("FileName=gap\nDuration=2000\nVolume=0\n") +
           Item("FileName=b\nDuration=4000\nFadeIn=1000\nFadeOut=500\nVolume=80\n"),
       10000,
       {{"a", 0, 0, 4000, {{{0, 500}, {4000, 500}}}},
        {"b", 6000, 0, 4000, {{{0, 0}, {1000, 800}, {3500, 800}, {4000, 0}}}}}},
      {"items before the first track form a track; the longest track counts",
       Item("FileName=a\nDuration=3000\n") + Block("", "TMusicTrack", Item("FileName=b\nDuration=5000\n")) +
           Block("", "TMusicTrack", Item("FileName=c\nDuration=1000\n")) + Item("FileName=d\nDuration=1000\n"),
       5000,
       {{"a", 0, 0, 3000, {}}, {"b", 0, 0, 5000, {}}, {"c", 0, 0, 1000, {}}, {"d", 1000, 0, 1000, {}}}},
      {"an item without a file is left out, its time stays silent",
       Item("FileName=a\nDuration=1000\n") + Item("Duration=2000\n") + Item("FileName=b\nDuration=500\n"),
       3500,
       {{"a", 0, 0, 1000, {}}, {"b", 3000, 0, 500, {}}}},
      {"an extra envelope as text; one that is not numbers is left out",
       Item("FileName=a\nDuration=3000\nStartTime=500\nVolumeParams=44100:32768,88200:65536\n") +
           Item("FileName=b\nDuration=1000\nVolumeParams=44100:loud\n"),
       4000,
       {{"a", 0, 500, 3000, {{{500, 500}, {1500, 1000}}}}, {"b", 3000, 0, 1000, {}}}},
  };
  for (const TRow& r : rows) {
    TLogCapture log;
    auto m = Plan(Slides3 + Block("Music", "TMusic", Block("", "TMusicOptions", "IsRepeat=1\n") + r.Body) +
                  "[Slide1]\n[Slide2]\n[Slide3]\n");
    EXPECT_TRUE(m->MusicOn) << r.What;
    EXPECT_TRUE(m->MainList()->Repeat) << r.What;
    ASSERT_EQ(m->MainList()->Count(), 1) << r.What;
    EXPECT_EQ(m->MainList()->EndTime, r.Duration) << r.What;
    int32_t duration = 0;
    const std::vector<TItemView> items = Items(m->MainList()->Items[0].Name, &duration);
    EXPECT_EQ(duration, r.Duration) << r.What;
    ASSERT_EQ(items.size(), r.Expected.size()) << r.What;
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].File, r.Expected[i].File) << r.What;
      EXPECT_EQ(items[i].TimeLine, r.Expected[i].TimeLine) << r.What << " " << i;
      EXPECT_EQ(items[i].BeginTime, r.Expected[i].BeginTime) << r.What << " " << i;
      EXPECT_EQ(items[i].Duration, r.Expected[i].Duration) << r.What << " " << i;
      EXPECT_EQ(items[i].Envelopes.size(), r.Expected[i].Envelopes.size()) << r.What << " " << i;
      // A wrong number of envelopes is reported above without stopping the test, so the loop stays
      // within the shorter of the two.
      for (size_t e = 0; e < std::min(items[i].Envelopes.size(), r.Expected[i].Envelopes.size()); ++e)
        EXPECT_EQ(items[i].Envelopes[e], r.Expected[i].Envelopes[e]) << r.What << " " << i << " " << e;
    }
    if (r.Body.find("loud") != std::string::npos) {
      EXPECT_TRUE(log.Contains("VolumeParams of b ignored"));
    }
  }
}

TEST_F(MusicPlan, RandomTracksRepeatTheirOrderWithOneReader) {
  std::string items;
  for (int i = 0; i < 12; ++i) items += Item("FileName=" + std::to_string(i) + "\nDuration=1000\n");
  Doc = MakeOwned<TIniFile>();
  ASSERT_TRUE(LoadIniText(Doc.get(), "[main]\n" + Block("Music", "TMusic", Block("", "TMusicTrack", "IsRandom=1\n" + items))));
  TIniObject* music = FindChildObject(Doc->FindSection(u"main"), u"music");
  ASSERT_NE(music, nullptr);
  auto order = [](const WideString& name) {
    std::string s;
    for (const TItemView& v : Items(name)) s += v.File + ",";
    return s;
  };
  TMusicOptionsReader r;
  // The reader keeps the order it drew, so a second read with it must give the same sequence.
  r.ReadMusic(music, {}, false);
  const std::string first = order(r.MusicName);
  r.ReadMusic(music, {}, false);
  EXPECT_EQ(order(r.MusicName), first);
  // Stays 12 * 1000 after two reads, so each read starts its sum afresh.
  EXPECT_EQ(r.MusicDuration, 12000);
  TMusicOptionsReader fixed;
  // The third argument switches the shuffling off, so the tracks keep the order of the text.
  fixed.ReadMusic(music, {}, true);
  EXPECT_EQ(order(fixed.MusicName), "0,1,2,3,4,5,6,7,8,9,10,11,");
  EXPECT_NE(first, order(fixed.MusicName));  // 1 in 12! to fail by chance
}

TEST_F(MusicPlan, VoiceCommentsAndVideoSounds) {
  // The 800 ms transition is what later lengthens slide 2's window. The clip's length of 2999.6 is
  // rounded to 3000.
  const std::string main = Slides3 + "opt_fx_enable=1\nopt_fx_eff1=A\nopt_fx_time=800\n" +
                           Block("Music", "TMusic", "") +
                           Block("", "VideoBoss",
                                 Block("", "videoclip",
                                       "ClipGUID=G1\nFileName=clip.avi\nDuration=2999.6\nStartVideoTime=100\n"
                                       "StartLVXTime=250\nLoadFromDisk=1\n"));
  // The negative pause is taken as none: the comment is expected at 0.
  const std::string comment = Block("Music", "TMusic",
                                    Block("SoundComment", "TSoundComment", "FileName=talk.mp3\nDuration=8000\nPause=-5\n"));
  // Slide 2 names clip G1 twice and slide 3 once more, to show that it is heard a single time.
  const std::string slides =
      "[Slide1]\n" + comment + "UsePersonal=1\nMusicAction=2\n" +
      "[Slide2]\n" +
      Block("", "Picture", Block("", "video", "FileName=own.avi\nStartLVXTime=1000\nDuration=20000\nStartVideoTime=40\n") +
                               Block("", "keypoint", Block("", "video", "FileName=never.avi\n"))) +
      Block("", "mainvideo", "ClipGUID=G1\n") + Block("", "video", "ClipGUID=G1\n") +
      Block("", "video", "FileName=muted.avi\nMute=1\n") + "[Slide3]\n" +
      Block("", "video", "ClipGUID=G1\n");
  struct TRow {
    const char* Keys;
    int32_t CommentLength;
  } rows[] = {{"", 5000}, {"opt_fullyplaysound=1\n", 8000}};
  for (const TRow& r : rows) {
    auto m = Plan(main + r.Keys + slides);
    ASSERT_EQ(m->SlideCount(), 3);
    // Slide 1's comment, limited to its window; the block's empty list is its own play list.
    std::vector<TItemView> c = Items(m->SlideMusic(0)->Sound);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].File, "talk.mp3");
    EXPECT_EQ(c[0].TimeLine, 0);
    EXPECT_EQ(c[0].Duration, r.CommentLength) << r.Keys;
    EXPECT_EQ(m->SlideMusic(0)->SoundLength, r.CommentLength);
    ASSERT_NE(m->SlideMusic(0)->PlayList, nullptr);
    EXPECT_EQ(m->SlideMusic(0)->PlayList->Count(), 0);
    // Slide 2: its own video limited to the window (5000 + the 800 ms transition into slide 3,
    // minus its position), then the clip once; a muted video and one under a key point give none.
    c = Items(m->SlideMusic(1)->Sound);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].File, "own.avi");
    EXPECT_EQ(c[0].TimeLine, 1000);
    EXPECT_EQ(c[0].BeginTime, 40);
    EXPECT_EQ(c[0].Duration, 4800);
    EXPECT_EQ(c[1].File, "LoadFromDisk:clip.avi");
    EXPECT_EQ(c[1].TimeLine, 250);
    EXPECT_EQ(c[1].BeginTime, 100);
    EXPECT_EQ(c[1].Duration, 3000);
    // The end of the sound that lasts longest: 1000 + 4800, past the clip's 250 + 3000.
    EXPECT_EQ(m->SlideMusic(1)->SoundLength, 5800);
    // Slide 3: the clip began on slide 2, so it is not heard again.
    EXPECT_TRUE(m->SlideMusic(2)->Sound.empty());
  }
  // Start of the slide where the clip first appears, without the clip's own 250; an unknown clip
  // gives -1.
  EXPECT_EQ(ClipStartTime(Doc.get(), u"G1"), 5000);
  EXPECT_EQ(ClipStartTime(Doc.get(), u"G2"), -1);
}

}  // namespace
