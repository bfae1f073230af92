// Video objects and clips: the clip functions, shared wrappers, video time, geometry, drawing
// with field choice and border, placeholders, decode failures and the main-video mark, over a
// scripted video source and a drawer that records video draws.
#include "LvxLib2/LvxClasses/LvxVideoObject.h"
#include "fixtures/LogCapture.h"
#include "fixtures/MemoryFrameImage.h"
#include "fixtures/ShowObjects.h"
#include "fixtures/TempFolder.h"
#include "ZoDir/VectorGraphics/ovTextImage.h"

#include <gtest/gtest.h>

using namespace showobjects;

namespace {

// The smallest key point block, all defaults; a helper appends it inside an object so that the
// object has one key point.
std::string KeyPoint() { return "object :KeyPoint\nend\n"; }
// Nests one key point inside the object, so the block closes with two "end" lines. The keys go in
// as they stand and must finish with a newline, or the key point's first line would join the last
// key.
std::string Video(const std::string& keys, const std::string& type = "video") {
  return "object v:" + type + "\n" + keys + KeyPoint() + "end\n";
}

// A source of frames 640 x 480 (or as set), 25 frames a second, 250 frames; decodes fail from
// FailFrom on.
struct TScript {
  // A source copies this when it is opened, so a change reaches only sources opened afterwards.
  TFrameSourceInfo Info;
  // The first frame index that fails: -1 lets all frames decode, 0 fails all of them. Unlike Info
  // it is read on every decode, so a test can change it while a source is open.
  int32_t FailFrom = -1;
  int Opened = 0;
  TScript() {
    Info.FrameWidth = 640;
    Info.FrameHeight = 480;
    Info.FrameRate = 25;
    Info.FrameCount = 250;
  }
};
// The factory lambda captures nothing and finds the script of the current rig here. Each rig
// overwrites it, so only one rig may be in use at a time.
TScript* gScript = nullptr;

class TScriptedSource : public TFrameSource {
  LVX_CLASS(TScriptedSource)
public:
  // The stream is remembered only when it is handed over; otherwise FStream stays null and Dispose
  // leaves the caller's stream alone.
  TScriptedSource(TStream* stream, bool owns, TScript* script) : FStream(owns ? stream : nullptr), FScript(script) {
    FInfo = script->Info;
  }
  // Reports success or failure without writing any pixels, so tests can check which draws happen
  // but not what a frame contains. With FailFrom = 3, frames 0 to 2 succeed and frame 3 fails.
  bool GetFrame(int32_t index, TYUVImage*) override { return FScript->FailFrom < 0 || index < FScript->FailFrom; }
  bool GetFrame24(int32_t, TSysBitmap*) override { return false; }
  void Dispose() override {
    FreeObject(FStream);
    TFrameSource::Dispose();
  }
private:
  TStream* FStream;
  TScript* FScript;
};

// What one DrawVideoObject call received. Frame is a bare address that the record does not own; it
// may be compared with null but not read after the draw, when the frame has been given back.
struct TVideoCall {
  TYUVImage* Frame;
  TVector3 Position, XAxis;
  TFloatPoint ImagePoint;
  TVideoDrawParams Params;
};

class TVideoDrawer : public TShowRecordingDrawer {
  LVX_CLASS(TVideoDrawer)
public:
  bool MakesFrames = true;
  std::vector<TVideoCall> Videos;
  // Returning null plays a drawer that cannot hold video frames, which leaves the decoder nothing
  // to write into.
  TYUVImage* CreateVideoFrame(int32_t w, int32_t h) override {
    return MakesFrames ? new TMemoryFrameImage(w, h) : nullptr;
  }
  void DrawVideoObject(TYUVImage* frame, const TVector3& position, const TFloatPoint& imagePoint,
                       const TVector3& xAxis, const TVector3&, const TVideoDrawParams& params) override {
    Videos.push_back({frame, position, xAxis, imagePoint, params});
  }
};

// A show rig whose videos come from Script instead of a real decoder. The factory is a global, so
// the rig saves it on construction and puts it back at the end, which keeps one test's factory out
// of the next.
struct TVideoRig : TShowObjectsRig {
  TScript Script;
  TVideoDrawParams Dummy;
  TOwned<TVideoDrawer> Video = MakeOwned<TVideoDrawer>();
  TVideoSourceFactory Saved = VideoSourceFactory;
  TOwned<TIniFile> Project;

  TVideoRig() {
    gScript = &Script;
    // Counts each opening, which lets a test tell a shared source from a second one. The new
    // source keeps a pointer to the rig's script, so it must be gone before the rig's members are.
    VideoSourceFactory = [](TStream* stream, bool owns, const WideString&) -> TFrameSource* {
      ++gScript->Opened;
      return new TScriptedSource(stream, owns, gScript);
    };
    Source->Files[u"CLIP.AVI"] = "x";
  }
  // The order matters. Slide and Host belong to the base and would by themselves be destroyed
  // after Script and Video, which sources and frames still refer to. They therefore go first, then
  // threads get up to five seconds to end, and only then does the factory change back.
  ~TVideoRig() {
    Slide.reset();
    Host.reset();
    WaitForActiveThreads(5000);
    VideoSourceFactory = Saved;
  }
  // The project answers "tracks" with [main]'s VideoBoss block and other names by section.
  void UseProject(const std::string& text) {
    Project = MakeOwned<TIniFile>();
    auto m = MakeOwned<TMemoryStream>();
    m->WriteData(text.data(), int32_t(text.size()));
    // Writing leaves the position at the end; without the rewind the project would load as empty.
    m->SetPosition(0);
    Project->LoadFromStream(m.get());
    TIniFile* p = Project.get();
    // The callback holds a bare pointer into Project, so Project has to live as long as the host
    // can ask. The destructor keeps to this by dropping the host before the members go.
    Host->SectionCallback = [p](const WideString& name) -> TCommonIniSection* {
      if (name == TracksSectionName) return FindVideoBoss(p->FindSection(u"main"));
      return p->FindSection(name);
    };
  }
  // Gives the last child of the slide, so with two video blocks the caller gets the second. The
  // result is null when the section does not load or the last child is not a video. The slide owns
  // the object.
  TLvxVideo* Read(const std::string& blocks) {
    TIniSection* s = Load("[Slide]\n" + blocks, u"Slide");
    EXPECT_NE(s, nullptr);
    if (!s) return nullptr;
    Slide->ReadChildren(s);
    return dynamic_cast<TLvxVideo*>(Slide->ChildAt(Slide->ChildCount() - 1));
  }
  // Draws the slide at show time t and finishes the frame.
  void DrawAt(double t) {
    // The time must be set before drawing, because the draw uses the state this update computed.
    // DrawFinished comes last and lets go of the frame held for the draw. The rig's slide begins
    // at 1000, so DrawAt(1500) shows slide time 500.
    Slide->SetTimeAndUpdate(true, t);
    Video->DrawItem(Slide.get());
    Slide->DrawFinished(Video.get());
  }
};

// Three slides beginning at 0, 5000 and 8000. StartSlideIdx counts from zero, so clip C1 starts
// with the second slide, at 5000. The video of Slide2 sits inside a group so that a search has to
// go below the top level.
const char* kProject =
    "[main]\nopt_slidescount=3\nopt_synchpos1=5000\nopt_synchpos2=8000\n"
    "object b:VideoBoss\n"
    "object c:videoclip\nClipGUID=C1\nFileName=clip.avi\nDuration=9000\nStartSlideIdx=1\nClipCaption=Cap\nend\n"
    "end\n"
    "[Slide1]\nobject i:image\nend\n"
    "[Slide2]\nobject g:group\nobject v:video\nClipGUID=C1\nend\nend\n"
    "[Slide3]\nobject v:mainvideo\nClipGUID=C1\nend\n";

TEST(VideoClips, FindingClipsAndTheirStart) {
  TVideoRig rig;
  rig.UseProject(kProject);
  TIniFile* p = rig.Project.get();
  TIniObject* boss = FindVideoBoss(p->FindSection(u"main"));
  ASSERT_NE(boss, nullptr);
  ASSERT_NE(FindClipBlock(boss, u"C1"), nullptr);
  EXPECT_EQ(FindClipBlock(boss, u"c1"), nullptr);  // exact
  EXPECT_TRUE(SectionHasClipVideo(p->FindSection(u"Slide2"), u"C1"));  // below a group
  EXPECT_TRUE(SectionHasClipVideo(p->FindSection(u"Slide3"), u""));
  EXPECT_FALSE(SectionHasClipVideo(p->FindSection(u"Slide1"), u""));
  EXPECT_DOUBLE_EQ(ClipStartTime(p, u"C1"), 5000);  // the second slide
  // An unknown clip gives -1, which cannot be mistaken for a clip that starts at 0.
  EXPECT_DOUBLE_EQ(ClipStartTime(p, u"C2"), -1);
  // The key is the number, a colon and the GUID. Taking the GUID back cuts at the first colon
  // only, so a GUID with a colon of its own survives the round trip.
  EXPECT_EQ(MakeVideoKey(u"G:x", 3), u"3:G:x");
  EXPECT_EQ(VideoKeyGuidPart(u"3:G:x"), u"G:x");
}

TEST(VideoClips, WrappersAreSharedPerLoop) {
  TVideoRig rig;
  rig.UseProject(kProject);
  TLvxVideo* a = rig.Read(Video("ClipGUID=C1\n"));
  // Made with the same number as the rig's slide, so its video is expected to share the wrapper;
  // the slide made with 1 further down must get its own.
  auto other = TLvxSlide::Make(rig.Host.get(), 0);
  TIniSection* s = rig.Load("[S]\n" + Video("ClipGUID=C1\n"), u"S");
  other->ReadChildren(s);
  auto* b = dynamic_cast<TLvxVideo*>(other->ChildAt(0));
  auto next = TLvxSlide::Make(rig.Host.get(), 1);
  next->ReadChildren(s);
  auto* c = dynamic_cast<TLvxVideo*>(next->ChildAt(0));
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->Wrapper, b->Wrapper);
  EXPECT_NE(a->Wrapper, c->Wrapper);
  EXPECT_EQ(rig.Host->VideoWrappers->Count(), 2);
  EXPECT_EQ(a->Clip, b->Clip);
  EXPECT_EQ(a->GetFileName(), u"clip.avi");
  EXPECT_DOUBLE_EQ(a->GetDuration(), 9000);
  EXPECT_DOUBLE_EQ(a->Clip->ClipStart, 5000);
  EXPECT_EQ(rig.Script.Opened, 2);  // one source per wrapper
  other.reset();
  next.reset();
  // Dropping the other slides removes the wrapper that only c used. The one shared by a and b
  // stays, because a still holds it.
  EXPECT_EQ(rig.Host->VideoWrappers->Count(), 1);
}

// The host's list only names its wrappers: a slide still holding one when the host goes
// frees it once, later, without reaching the freed host.
TEST(VideoClips, AWrapperMayOutliveItsHost) {
  TVideoRig rig;
  rig.UseProject(kProject);
  TLvxVideo* v = rig.Read(Video("ClipGUID=C1\n"));
  ASSERT_NE(v, nullptr);
  // Moving the slide out leaves the rig's pointer empty, so the rig's destructor does not free it
  // again. The host then goes first, the reverse of the usual order. v stays valid as long as the
  // moved slide lives.
  TOwned<TLvxSlide> slide = std::move(rig.Slide);
  rig.Host.reset();
  EXPECT_EQ(v->Wrapper->Host, nullptr);
  slide.reset();
}

TEST(VideoClips, ClipSettingsAreWrittenBack) {
  TVideoRig rig;
  rig.UseProject(kProject);
  TLvxVideo* v = rig.Read(Video("ClipGUID=C1\n"));
  ASSERT_NE(v, nullptr);
  v->SetStartVideoTime(1500);
  // 250 frames at 25 a second last 10000 ms, so 20000 is cut to 10000 before it is written.
  v->SetDuration(20000);  // beyond the video: its length
  // The settings belong to the clip's block in the project, not to the video object that was
  // changed; the keys that were not set must come through unchanged.
  TIniObject* block = FindClipBlock(FindVideoBoss(rig.Project->FindSection(u"main")), u"C1");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->ReadString(u"StartVideoTime", u""), FloatToText6(1500));
  EXPECT_EQ(block->ReadString(u"Duration", u""), FloatToText6(10000));
  EXPECT_EQ(block->ReadString(u"ClipCaption", u""), u"Cap");
  EXPECT_EQ(block->ReadString(u"FileName", u""), u"clip.avi");
}

TEST(VideoObjects, LoadFromDiskOpensTheDiskFile) {
  TVideoRig rig;
  TTempFolder folder;
  folder.WriteFile("disk.avi", "x");
  // A full path into the temporary folder. The rig's in-memory files have no such entry, so
  // opening can only succeed from the disk.
  const std::string path = Utf16ToUtf8(folder.Program(u"disk.avi"));
  TLvxVideo* v = rig.Read(Video("LoadFromDisk=1\nFileName=" + path + "\n"));
  ASSERT_NE(v, nullptr);
  EXPECT_NE(v->OpenSource(), nullptr);
  v = rig.Read(Video("LoadFromDisk=1\nFileName=" + Utf16ToUtf8(folder.Program(u"none.avi")) + "\n"));
  EXPECT_EQ(v->Wrapper->OpenFailure, open_Missing);
}

// The video waits on its start frame until StartLVXTime, runs for Duration and then holds its last
// time. At 3000 it has run 1000 ms, giving 500 + 1000 = 1500; from 5000 on it stays at 500 + 3000
// = 3500.
TEST(VideoObjects, VideoTimeAlongTheSlide) {
  TVideoRig rig;
  TLvxVideo* v = rig.Read(Video("FileName=clip.avi\nStartLVXTime=2000\nStartVideoTime=500\nDuration=3000\n"));
  ASSERT_NE(v, nullptr);
  const struct {
    double T, Want;
  } rows[] = {{0, 500}, {1999, 500}, {2000, 500}, {3000, 1500}, {5000, 3500}, {7000, 3500}};
  for (const auto& r : rows) EXPECT_DOUBLE_EQ(v->VideoTimeAt(r.T), r.Want) << r.T;
}

TEST(VideoObjects, ClipContinuesOnTheNextSlide) {
  TVideoRig rig;
  rig.UseProject(kProject);
  // The clip began at 5000, so at the start of this slide 8000 - 5000 = 3000 ms of it have already
  // played.
  rig.Slide->SlideBegin = 8000;  // the third slide
  TLvxVideo* v = rig.Read(Video("ClipGUID=C1\n"));
  ASSERT_NE(v, nullptr);
  EXPECT_DOUBLE_EQ(v->VideoTimeAt(0), 3000);  // the second slide ran 3000 ms of it
  EXPECT_DOUBLE_EQ(v->VideoTimeAt(1000), 4000);
}

TEST(VideoObjects, DurationAndStartAreKeptWithinTheVideo) {
  TVideoRig rig;  // 250 frames at 25: 10000 ms
  // A duration of 0 means the whole video, and one that is too long is cut to it. A negative start
  // becomes 0, and so does a start of 12000, which lies past the end; it is not moved to the last
  // frame.
  const struct {
    const char* Keys;
    double Duration, Start;
  } rows[] = {{"Duration=3000\nStartVideoTime=500\n", 3000, 500},
              {"Duration=0\nStartVideoTime=-5\n", 10000, 0},
              {"Duration=20000\nStartVideoTime=12000\n", 10000, 0}};
  for (const auto& r : rows) {
    TLvxVideo* v = rig.Read(Video(std::string("FileName=clip.avi\n") + r.Keys));
    ASSERT_NE(v, nullptr);
    EXPECT_DOUBLE_EQ(v->GetDuration(), r.Duration) << r.Keys;
    EXPECT_DOUBLE_EQ(v->GetStartVideoTime(), r.Start) << r.Keys;
  }
}

TEST(VideoObjects, GeometryByAspectAndBorder) {
  TVideoRig rig;
  TLvxVideo* v = rig.Read(Video("FileName=clip.avi\nEnableBorder=1\nBorderWidth=10\n"));
  ASSERT_NE(v, nullptr);
  // The border width is a percentage of the frame height: 10 percent of 480 is 48 on each side, so
  // 640 + 96 = 736 and 480 + 96 = 576.
  EXPECT_EQ(v->Width, 736);
  EXPECT_EQ(v->Height, 576);
  EXPECT_FLOAT_EQ(v->BorderOffset.x, 48);
  rig.Script.Info.FrameWidth = 720;
  rig.Script.Info.FrameHeight = 576;
  rig.Script.Info.DisplayAspect = kAspect16x9;
  // A new file name makes the next read open a new source, which picks up the changed Info.
  rig.Source->Files[u"WIDE.AVI"] = "x";
  v = rig.Read(Video("FileName=wide.avi\n"));
  // The factor stretches the width only: 720 stored columns times about 1.4222 give 1024, while
  // the height stays 576.
  EXPECT_NEAR(v->AspectFactor, 576 * 1.777778 / 720, 1e-9);
  EXPECT_EQ(v->Width, 1024);
  EXPECT_EQ(v->Height, 576);
}

TEST(VideoObjects, MissingAndBrokenFilesShowPlaceholders) {
  TVideoRig rig;
  TLvxVideo* v = rig.Read(Video("FileName=gone.avi\n"));
  ASSERT_NE(v, nullptr);
  ASSERT_NE(v->Placeholder(), nullptr);
  EXPECT_EQ(v->Wrapper->OpenFailure, open_Missing);
  EXPECT_EQ(v->Width, v->Placeholder()->Width());
  // A placeholder is a still picture, so it reaches the drawer as an image and not as a video.
  rig.DrawAt(1500);
  ASSERT_EQ(rig.Video->Images.size(), 1u);
  EXPECT_TRUE(rig.Video->Videos.empty());
  // The file exists this time, so the failure is of another kind than a missing file. The rig's
  // destructor restores the saved factory.
  VideoSourceFactory = nullptr;  // nothing opens as a video
  rig.Source->Files[u"TEXT.AVI"] = "not a video";
  v = rig.Read(Video("FileName=text.avi\n"));
  EXPECT_EQ(v->Wrapper->OpenFailure, open_NotVideo);
  EXPECT_NE(v->Placeholder(), nullptr);
}

TEST(VideoObjects, FieldChoiceByDeinterlaceMode) {
  TVideoRig rig;
  rig.Script.Info.Interlaced = true;
  // frame 25 spans 980..1020 ms of the video: 990 is in its first half, 1010 in its second
  const struct {
    const char* Mode;
    bool SecondFieldFirst;
    uint8_t First, Second;
  } rows[] = {{"BobOdd", false, 2, 1}, {"bobeven", false, 1, 2}, {"Wave", false, 0, 0},
              {"Auto", false, 1, 2},   {"Auto", true, 2, 1}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.Mode);
    // Set before the slide is replaced and read again: the old slide's video has to go and a new
    // source open for the changed field order to count.
    rig.Script.Info.SecondFieldFirst = r.SecondFieldFirst;
    rig.Slide = TLvxSlide::Make(rig.Host.get(), 0);
    rig.Slide->Width = 800, rig.Slide->Height = 600, rig.Slide->SlideBegin = 1000, rig.Slide->SlideEnd = 9000;
    rig.Video->Videos.clear();
    TLvxVideo* v = rig.Read(Video(std::string("FileName=clip.avi\nDeinterlaceType=") + r.Mode + "\n"));
    ASSERT_NE(v, nullptr);
    // The slide begins at 1000, so the draws at 1990 and 2010 show video times 990 and 1010. Both
    // fall in frame 25, so only the half of the frame can change the field. Auto acts like BobEven
    // when the first field leads and like BobOdd when the second does.
    v->Wrapper->Extractor->Request(true, 1000);
    rig.DrawAt(1990);
    v->Wrapper->Extractor->Request(true, 1010);
    rig.DrawAt(2010);
    ASSERT_EQ(rig.Video->Videos.size(), 2u);
    EXPECT_EQ(rig.Video->Videos[0].Params.FieldChoice, r.First);
    EXPECT_EQ(rig.Video->Videos[1].Params.FieldChoice, r.Second);
  }
}

TEST(VideoObjects, DrawsTheFrameOfTheTimeWithBorderAndAspect) {
  TVideoRig rig;
  TLvxVideo* v = rig.Read(Video("FileName=clip.avi\nEnableBorder=1\nBorderWidth=10\nBorderColor=255,0,0,255\n"));
  ASSERT_NE(v, nullptr);
  rig.DrawAt(1500);  // video time 500: frame 12
  ASSERT_EQ(rig.Video->Videos.size(), 1u);
  ASSERT_EQ(rig.Video->Boxes.size(), 1u);
  const TVideoCall& c = rig.Video->Videos[0];
  ASSERT_NE(c.Frame, nullptr);
  EXPECT_EQ(c.Params.SourceRect[2], 640);
  EXPECT_EQ(c.Params.SourceRect[3], 480);
  EXPECT_EQ(c.Params.SmoothBorder, 1);
  // The image point is the negated corner of the picture, which lies 48 inside the object's corner
  // because of the border.
  EXPECT_FLOAT_EQ(c.ImagePoint.x, -(v->TopLeft.x + 48));
  EXPECT_EQ(v->FrameHeld, false);  // released after the frame
  // A frame still held here would mean that DrawFinished had not given it back.
  EXPECT_EQ(v->Wrapper->HeldUses, 0);
  EXPECT_EQ(v->Wrapper->Extractor->PoolCount(), 2);
}

TEST(VideoObjects, FramesThatFailTwiceDrawNothing) {
  TVideoRig rig;
  TLogCapture log;
  rig.Script.FailFrom = 0;
  TLvxVideo* v = rig.Read(Video("FileName=clip.avi\n"));
  ASSERT_NE(v, nullptr);
  rig.DrawAt(1500);
  EXPECT_TRUE(rig.Video->Videos.empty());
  EXPECT_TRUE(log.Contains("Video frame not decoded: clip.avi"));
  // The open source reads FailFrom on each decode, so the same video recovers without being read
  // again. The next draw is 40 ms on, one frame later.
  rig.Script.FailFrom = -1;  // decodes again: drawn
  rig.DrawAt(1540);
  EXPECT_EQ(rig.Video->Videos.size(), 1u);
}

TEST(VideoObjects, ADrawerWithoutVideoFramesDrawsNothing) {
  TVideoRig rig;
  rig.Video->MakesFrames = false;
  // Opening does not depend on the drawer: the video is still created, and only its drawing is
  // skipped.
  ASSERT_NE(rig.Read(Video("FileName=clip.avi\n")), nullptr);
  rig.DrawAt(1500);
  EXPECT_TRUE(rig.Video->Videos.empty());
}

TEST(VideoObjects, MainVideoMark) {
  TVideoRig rig;
  TLvxVideo* second = rig.Read(Video("FileName=clip.avi\n", "mainvideo") + Video("FileName=clip.avi\n", "mainvideo"));
  ASSERT_NE(second, nullptr);
  // Read returned the last child, so the earlier video has to be fetched by its index.
  auto* first = dynamic_cast<TLvxVideo*>(rig.Slide->ChildAt(0));
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->Main);  // the later mark clears the earlier
  EXPECT_TRUE(second->Main);
  WideString name;
  SIZE size{0, 0};
  // The hook reports the video that kept the mark, with its file name and the size of the source's
  // frame.
  EXPECT_EQ(FindMainImageHook(rig.Slide.get(), name, size), second);
  EXPECT_EQ(name, u"clip.avi");
  EXPECT_EQ(size.cx, 640);
  EXPECT_EQ(size.cy, 480);
}

}  // namespace
