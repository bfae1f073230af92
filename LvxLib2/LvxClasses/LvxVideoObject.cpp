/*
 * Plays videos on slides, either one by one or as clips that several slides share. A TLvxVideo
 * finds its TExtractorWrapper in the host's list by a key of loop number and GUID; the wrapper
 * opens the file, runs the extractor and lends out one decoded frame at a time. With a clip GUID,
 * a TVideoClip2 on the wrapper supplies file, duration and start times from the tracks section in
 * place of the video's own fields. For each frame, Prepare requests decoding, DrawSelf takes a
 * frame and DrawFinished gives it back. At startup the unit links itself into the object factory
 * and the main-image hooks.
 */
#include "LvxLib2/LvxClasses/LvxVideoObject.h"

#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/VectorGraphics/ovTextImage.h"
#include "ZoDir/Win32/oxExceptions.h"
#include "ZoDir/Win32/oxStringUtils.h"
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/ovIniUtils.h"
#include "ZoDir/ovLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

const WideString TracksSectionName = u"tracks";

namespace {

// Tests the class name, so a class derived from TLvxVideo under another name does not match. Null
// gives false.
bool IsExactVideo(const TCommonObject* object) {
  return object && std::strcmp(object->ClassName(), "TLvxVideo") == 0;
}

// Not-a-number becomes 0, and the clamp comes before the cast because converting an out-of-range
// double to an integer is undefined. In the default rounding mode halves go to the even neighbour:
// 2.5 gives 2.
int32_t RoundToInt(double v) {
  if (!(v == v)) return 0;
  return int32_t(std::clamp(std::nearbyint(v), -2147483648.0, 2147483647.0));
}

TCommonIniSection* SectionOf(TLvxSlideHost* host, const WideString& name) {
  return host && host->SectionCallback ? host->SectionCallback(name) : nullptr;
}

// [main] "opt_synchpos" followed by the slide index: where that slide begins.
double SlideStartOf(TCommonIniSection* main, int32_t index) {
  // The first slide begins at 0 whatever the section holds; a missing section gives 0 for the
  // others too.
  if (index == 0) return 0;
  return main ? IniReadFloat(main, u"opt_synchpos" + Utf8ToUtf16(std::to_string(index)), 0) : 0;
}

// Keeps a value within (0, limit]: anything else becomes fallback.
double WithinVideo(double value, double limit, double fallback) {
  // A not-a-number value fails both comparisons and becomes the fallback as well. With a limit of
  // 0, as when no video is open, nothing passes.
  return value > 0 && value <= limit ? value : fallback;
}

// The hooks that were in place before this unit; each may be null, so they are tested before the
// call.
TObjectFactoryHook gSavedFactory = nullptr;
TClearMainMarksHook gSavedClearMainMarks = nullptr;
TFindMainImageHook gSavedFindMainImage = nullptr;

// The video links of the main-mark hooks: they walk the tree for videos, then hand the object
// to the link before them.
void ClearVideoMarksBelow(TLvxObject* object) {
  if (!object) return;
  if (IsExactVideo(object)) static_cast<TLvxVideo*>(object)->Main = false;
  for (int32_t i = 0; i < object->ChildCount(); ++i) ClearVideoMarksBelow(object->ChildAt(i));
}

void ClearVideoMainMarks(TLvxObject* object) {
  ClearVideoMarksBelow(object);
  if (gSavedClearMainMarks) gSavedClearMainMarks(object);
}

// Searches depth first and stops at the first video marked Main. If its source does not open, the
// object is still returned with its name, and size keeps the caller's value.
TLvxObject* FindMainVideoBelow(TLvxObject* object, WideString& name, SIZE& size) {
  if (!object) return nullptr;
  if (IsExactVideo(object) && static_cast<TLvxVideo*>(object)->Main) {
    auto* video = static_cast<TLvxVideo*>(object);
    name = video->GetFileName();
    if (TFrameSource* s = video->OpenSource()) size = SIZE{s->Info().FrameWidth, s->Info().FrameHeight};
    return object;
  }
  for (int32_t i = 0; i < object->ChildCount(); ++i)
    if (TLvxObject* found = FindMainVideoBelow(object->ChildAt(i), name, size)) return found;
  return nullptr;
}

// A main video takes precedence over whatever the earlier hook would find.
TLvxObject* FindVideoMainImage(TLvxObject* object, WideString& name, SIZE& size) {
  if (TLvxObject* found = FindMainVideoBelow(object, name, size)) return found;
  return gSavedFindMainImage ? gSavedFindMainImage(object, name, size) : nullptr;
}

}  // namespace

// ---- clip functions ---------------------------------------------------------------------------

TIniObject* FindVideoBoss(TCommonIniSection* section) {
  // The type name is compared with its exact case here, unlike in FindClipBlock.
  if (!section) return nullptr;
  for (TIniObject* o = section->GetFirstObject(); o; o = section->GetNextObject(o))
    if (o->GetTypeName() == u"VideoBoss") return o;
  return nullptr;
}

TIniObject* FindClipBlock(TCommonIniSection* boss, const WideString& clipGuid) {
  if (!boss) return nullptr;
  for (TIniObject* o = boss->GetFirstObject(); o; o = boss->GetNextObject(o))
    if (LowerCase(o->GetTypeName()) == u"videoclip" && o->ReadString(u"ClipGUID", u"") == clipGuid) return o;
  return nullptr;
}

namespace {
// Searches the object tree for a video of the clip; an empty GUID matches the first video met. Key
// points are skipped with all they contain, and a video of another clip is not searched below. The
// depth limit ends the recursion on overly deep nesting.
bool HasClipVideo(TCommonIniSection* section, const WideString& clipGuid, int32_t depth) {
  if (!section || depth > TLvxObject::MaxDepth) return false;
  for (TIniObject* o = section->GetFirstObject(); o; o = section->GetNextObject(o)) {
    const WideString type = LowerCase(o->GetTypeName());
    if (type == u"keypoint") continue;
    if (type == u"video" || type == u"mainvideo") {
      if (clipGuid.empty() || clipGuid == o->ReadString(u"ClipGUID", u"")) return true;
    } else if (HasClipVideo(o, clipGuid, depth + 1)) {
      return true;
    }
  }
  return false;
}
}  // namespace

bool SectionHasClipVideo(TCommonIniSection* section, const WideString& clipGuid) {
  return HasClipVideo(section, clipGuid, 0);
}

// Finds the first slide that shows the clip and returns where that slide begins, or -1 when there
// is none. Slide sections count from 1 but start positions from 0, hence n - 1: a clip first met
// in Slide3 gives the value of opt_synchpos2.
double ClipStartTime(TIniStorage* project, const WideString& clipGuid) {
  if (!project) return -1;
  TIniSection* main = project->FindSection(u"main");
  const int32_t count = main ? IniReadInteger(main, u"opt_slidescount", 0) : 0;
  for (int32_t n = 1; n <= count; ++n) {
    TIniSection* slide = project->FindSection(u"Slide" + Utf8ToUtf16(std::to_string(n)));
    if (!slide) break;  // the slides present
    if (SectionHasClipVideo(slide, clipGuid)) return SlideStartOf(main, n - 1);
  }
  return -1;
}

WideString MakeVideoKey(const WideString& text, int32_t loop) { return Utf8ToUtf16(std::to_string(loop)) + u":" + text; }

// Cuts at the first colon, the one MakeVideoKey put in, so colons within the text survive: "2:a:b"
// gives "a:b". A key without a colon gives an empty text.
WideString VideoKeyGuidPart(const WideString& key) {
  const size_t colon = key.find(u':');
  return colon == WideString::npos ? WideString() : key.substr(colon + 1);
}

// Videos with the same key share one wrapper, and so one extractor and one held frame. A wrapper
// found in the list gets a reference added for the caller, who gives it up with _Release.
TExtractorWrapper* GetVideoWrapper(TLvxSlideHost* host, const WideString& key) {
  LVX_ASSERT(host != nullptr && host->VideoWrappers != nullptr, "GetVideoWrapper: no host");
  for (int32_t i = 0; i < host->VideoWrappers->Count(); ++i) {
    auto* w = host->VideoWrappers->At<TExtractorWrapper>(i);
    if (w->Key == key) {
      w->_AddRef();
      return w;
    }
  }
  auto* w = new TExtractorWrapper(host, key);
  w->AfterConstruction();
  host->VideoWrappers->Add(w);  // listed, not counted: the wrapper leaves the list when freed
  return w;
}

// ---- the wrapper ------------------------------------------------------------------------------

TExtractorWrapper::TExtractorWrapper(TLvxSlideHost* host, const WideString& key)
    : Host(host), Key(key), GuidPart(VideoKeyGuidPart(key)), Clips(MakeOwned<TList>()) {}

// The held frame goes back before the extractor stops, while there is still one to take it. Source
// is just forgotten here, and the use count falls to 0 however many users there were.
void TExtractorWrapper::StopExtractor() {
  if (Extractor) {
    if (Held.FrameImage) Extractor->ReturnFrame(Held);
    Extractor->Stop();
  }
  Held = TVideoFrameRecord{};
  HeldUses = 0;
  Extractor.Reset();
  Source = nullptr;
}

void TExtractorWrapper::Dispose() {
  StopExtractor();
  // Leaving the host's list keeps GetVideoWrapper from finding a wrapper that is being freed.
  if (Host && Host->VideoWrappers) Host->VideoWrappers->Remove(this);
  if (Clips) Clips->Clear();
  Clips.reset();
  TCommonRefObject::Dispose();
}

// Opens the new file before the old extractor is stopped. A failure still drops the old video and
// keeps the new name, with OpenFailure telling a stream that could not be opened from one that is
// not a video. The same name returns at once, so a change of LoadFromDisk alone reopens nothing.
void TExtractorWrapper::SetFileName(const WideString& name) {
  if (name == FileName) return;
  FileName = name;
  TOwned<TStream> stream;
  if (Host && Host->Accessor) {
    if (LoadFromDisk) {
      WideString path = name;
      if (Host->Accessor->ResolvePath(path)) stream.reset(Host->Accessor->OpenDiskFile(path).release());
    } else {
      stream = Host->Accessor->OpenStream(name);
    }
  }
  const bool opened = stream != nullptr;
  TFrameSource* source = opened ? OpenVideoSource(stream.release(), true, name) : nullptr;
  StopExtractor();
  if (source) {
    OpenFailure = open_Ok;
    Source = source;
    Extractor = TLvxVideoExtractor::Create(source, true);
    // A new extractor has no images and no request yet, so both one-time steps must be able to run
    // again.
    FramesAdded = false;
    FirstRequestDone = false;
  } else {
    OpenFailure = opened ? open_NotVideo : open_Missing;
  }
}

// In milliseconds: 250 frames at 25 per second give 10000. Without a source or a positive frame
// rate it is 0, which makes the setters treat every length as out of range.
double TExtractorWrapper::Duration() const {
  if (!Source || !(Source->Info().FrameRate > 0)) return 0;
  return Source->Info().FrameCount / Source->Info().FrameRate * 1000;
}

std::pair<double, double> TExtractorWrapper::FrameTimeRange(int32_t index) const {
  return Extractor ? Extractor->FrameTimeRange(index) : std::pair<double, double>{0, 0};
}

// Gives the extractor up to two images to decode into, once per opened file. FramesAdded is set
// first, so an image that could not be created is not tried again.
void TExtractorWrapper::AddFrameImages(TDeviceDrawer* drawer) {
  if (FramesAdded || !Extractor || !Source) return;
  FramesAdded = true;
  for (int i = 0; i < 2; ++i)
    if (TYUVImage* image = drawer->CreateVideoFrame(Source->Info().FrameWidth, Source->Info().FrameHeight))
      Extractor->AddImage(image);
}

// Starts decoding once per opened file; further calls do nothing until SetFileName opens another.
void TExtractorWrapper::RequestOnce(bool wait, double videoTime) {
  if (FirstRequestDone || !Extractor) return;
  FirstRequestDone = true;
  Extractor->Request(wait, videoTime);
}

// Lends the nearest decoded frame and counts its users. While one is held, later callers get that
// same frame whatever rate or time they ask for, so each successful call needs its own
// ReleaseFrame.
TVideoFrameRecord* TExtractorWrapper::TakeFrame(double wantedRate, double videoTime) {
  LVX_ASSERT(Extractor, "TExtractorWrapper.TakeFrame: no extractor");
  if (HeldUses > 0) {
    ++HeldUses;
    return &Held;
  }
  // A record without an image is not a failure: it means no frame is available, and it leads to
  // the null result without a second try.
  const auto failed = [this] { return Held.FrameImage && (Held.FrameImage->Lost.load() || Held.FrameIndex < 0); };
  Extractor->TakeNearestFrame(Held, wantedRate, videoTime);
  if (failed()) {
    Extractor->ReturnFrame(Held);
    // The second try waits for the decoder, so the frame asked for has a chance to be ready when
    // it is taken again.
    Extractor->Request(true, videoTime);
    Extractor->TakeNearestFrame(Held, wantedRate, videoTime);
    if (failed()) {
      // Decoded twice without a picture: nothing is drawn for this frame.
      GetLog()->Add(u"Video frame not decoded: " + FileName + u" at " +
                    Utf8ToUtf16(std::to_string(Extractor->FrameIndexOfTime(videoTime))));
      Extractor->ReturnFrame(Held);
    }
  }
  if (!Held.FrameImage) return nullptr;
  HeldUses = 1;
  return &Held;
}

// The frame goes back to the extractor with the last user: after two calls of TakeFrame, the first
// release merely lowers the count to 1.
void TExtractorWrapper::ReleaseFrame() {
  LVX_ASSERT(Extractor, "TExtractorWrapper.ReleaseFrame: no extractor");
  LVX_ASSERT(HeldUses > 0, "TExtractorWrapper.ReleaseFrame: no frame held");
  if (--HeldUses == 0) Extractor->ReturnFrame(Held);
}

// ---- clips ------------------------------------------------------------------------------------

TVideoClip2::TVideoClip2(TExtractorWrapper* wrapper, TLvxSlideHost* host) : Host(host), Wrapper(wrapper) {
  // AttachWrapper looks in this list, so a later video with the same key finds this clip and makes
  // no second one.
  wrapper->Clips->Add(this);
  Reload();
}

// Looked up anew at each call, so no pointer to the block is kept between calls. Null when the
// host has no tracks section or the section has no such clip.
TIniObject* TVideoClip2::Block() {
  return FindClipBlock(SectionOf(Host, TracksSectionName), Wrapper->GuidPart);
}

// Without a block the fields keep their values. The times are taken as written, without the range
// check of the setters.
void TVideoClip2::Reload() {
  TIniObject* block = Block();
  if (!block) return;
  // Has to be set before SetFileName, which reads it to choose between the disk file and the
  // accessor's stream.
  Wrapper->LoadFromDisk = IniReadInteger(block, u"LoadFromDisk", 0) != 0;
  Wrapper->SetFileName(block->ReadString(u"FileName", u""));
  Duration = IniReadFloat(block, u"Duration", 0);
  StartVideoTime = IniReadFloat(block, u"StartVideoTime", 0);
  StartTime = IniReadFloat(block, u"StartLVXTime", 0);
  Caption = block->ReadString(u"ClipCaption", u"");
  StartSlideIndex = IniReadInteger(block, u"StartSlideIdx", 0);
  Mute = IniReadInteger(block, u"Mute", 0) != 0;
  MasterId = block->ReadString(u"MasterID", u"");
  ClipStart = SlideStartOf(SectionOf(Host, u"main"), StartSlideIndex);
}

// Writes the block back after a change by a setter. StartSlideIdx and MasterID are read by Reload
// but not written here.
void TVideoClip2::Save() {
  TIniObject* block = Block();
  if (!block) return;
  block->WriteString(u"FileName", Wrapper->FileName);
  block->WriteString(u"Duration", FloatToText6(Duration));
  block->WriteString(u"StartVideoTime", FloatToText6(StartVideoTime));
  block->WriteString(u"StartLVXTime", FloatToText6(StartTime));
  block->WriteString(u"LoadFromDisk", BoolToText(Wrapper->LoadFromDisk));
  block->WriteString(u"Mute", BoolToText(Mute));
  block->WriteString(u"ClipCaption", Caption);
  block->WriteString(u"ClipGUID", Wrapper->GuidPart);
}

void TVideoClip2::SetFileName(const WideString& name) {
  if (name == Wrapper->FileName) return;
  Wrapper->SetFileName(name);
  // Puts the old times through the range check against the new file. With 20000 and a start of
  // 15000 stored, a video of 12000 gives a duration of 12000 and a start of 0. The Save below is
  // still needed, as the setters save nothing when their value stays the same.
  SetDuration(Duration);
  SetStartVideoTime(StartVideoTime);
  Save();
}

// Stores the choice without reopening; it takes effect when a different file name is set.
void TVideoClip2::SetLoadFromDisk(bool value) {
  if (value == Wrapper->LoadFromDisk) return;
  Wrapper->LoadFromDisk = value;
  Save();
}

// Zero, negative or too long values become the whole length of the video.
void TVideoClip2::SetDuration(double value) {
  const double d = WithinVideo(value, Wrapper->Duration(), Wrapper->Duration());
  if (d == Duration) return;
  Duration = d;
  Save();
}

// Out of range falls back to the beginning of the video, not to its length.
void TVideoClip2::SetStartVideoTime(double value) {
  const double v = WithinVideo(value, Wrapper->Duration(), 0);
  if (v == StartVideoTime) return;
  StartVideoTime = v;
  Save();
}

// ---- the video object -------------------------------------------------------------------------

void TLvxVideo::SetDefaults() {
  DurationMs = 10000;
  StartTimeMs = StartVideoTimeMs = 0;
  SmoothBorder = true;
  FrameParams = TBorderParams{};
  AspectFactor = 1;
  BorderOffset = TFloatPoint{0, 0};
  DeinterlaceMode = deinterlace_Auto;
  WantedRate = 60;
}

void TLvxVideo::Dispose() {
  // The frame has to go back before the wrapper is released, since that may free the wrapper. Clip
  // is simply let go, as other videos may use it through the wrapper's list.
  if (FrameHeld && Wrapper && Wrapper->Extractor) Wrapper->ReleaseFrame();
  FrameHeld = false;
  if (Wrapper) Wrapper->_Release();
  Wrapper = nullptr;
  Clip = nullptr;
  FPlaceholder.reset();
  FreeAndNil(FShadow);
  TLvxObject::Dispose();
}

// Drops the old wrapper, then finds one for the current GUID and loop. A video without a clip GUID
// uses its own GUID, so it does not share by clip; on loop 1 its key is "1:" and that GUID.
// Wrapper stays null without a host, and Clip stays null without a clip GUID.
void TLvxVideo::AttachWrapper() {
  if (FrameHeld && Wrapper && Wrapper->Extractor) Wrapper->ReleaseFrame();
  FrameHeld = false;
  if (Wrapper) Wrapper->_Release();
  Wrapper = nullptr;
  Clip = nullptr;
  TLvxSlideHost* host = GetHost();
  TLvxSlide* slide = GetSlide();
  if (!host) return;
  Wrapper = GetVideoWrapper(host, MakeVideoKey(ClipGuid.empty() ? Guid : ClipGuid, slide ? slide->Loop : 0));
  if (ClipGuid.empty()) return;
  if (Wrapper->Clips->Count() > 0) {
    Clip = Wrapper->Clips->At<TVideoClip2>(0);
    Clip->Reload();
  } else {
    Clip = new TVideoClip2(Wrapper, host);
  }
}

// With a clip the shared values win, and the video's own fields are not consulted.
WideString TLvxVideo::GetFileName() const { return Clip ? Clip->Wrapper->FileName : FFileName; }
double TLvxVideo::GetDuration() const { return Clip ? Clip->Duration : DurationMs; }
double TLvxVideo::GetStartTime() const { return Clip ? Clip->StartTime : StartTimeMs; }
double TLvxVideo::GetStartVideoTime() const { return Clip ? Clip->StartVideoTime : StartVideoTimeMs; }

void TLvxVideo::SetFileName(const WideString& name) {
  if (!Wrapper) AttachWrapper();
  if (!Wrapper) return;
  if (Clip) {
    Clip->SetFileName(name);
    // The shared file has changed for all videos of the clip on this slide, so their sizes must
    // follow.
    RefreshClipUsers();
  } else {
    FFileName = name;
    Wrapper->SetFileName(name);
    UpdateGeometry();
  }
  // The full length of the new file, or 0 if it did not open; ReadKeys narrows it afterwards with
  // SetDuration.
  DurationMs = Wrapper->Duration();
  FPlaceholder.reset();
  if (Wrapper->OpenFailure != open_Ok) {
    FPlaceholder = MakePlaceholderImage(name, Wrapper->OpenFailure == open_NotVideo, true);
    // UpdateGeometry leaves the size alone when there is no source, so the placeholder has to
    // supply it.
    if (FPlaceholder) {
      Width = FPlaceholder->Width();
      Height = FPlaceholder->Height();
    }
  }
}

void TLvxVideo::SetLoadFromDisk(bool value) {
  if (!Wrapper) AttachWrapper();
  if (Clip)
    Clip->SetLoadFromDisk(value);
  else if (Wrapper)
    Wrapper->LoadFromDisk = value;
}

// Without a wrapper the limit is 0, so the result is 0 whatever value is passed.
void TLvxVideo::SetDuration(double value) {
  if (Clip) {
    Clip->SetDuration(value);
    return;
  }
  const double limit = Wrapper ? Wrapper->Duration() : 0;
  DurationMs = WithinVideo(value, limit, limit);
}

void TLvxVideo::SetStartVideoTime(double value) {
  if (Clip) {
    Clip->SetStartVideoTime(value);
    return;
  }
  StartVideoTimeMs = WithinVideo(value, Wrapper ? Wrapper->Duration() : 0, 0);
}

void TLvxVideo::SetBorderParams(const TBorderParams& value) {
  if (SameBorderParams(value, FrameParams)) return;
  FrameParams = value;
  ContentChanged = true;
  UpdateGeometry();
}

void TLvxVideo::SetSmoothBorder(bool value) {
  if (value == SmoothBorder) return;
  SmoothBorder = value;
  ContentChanged = true;
}

// Walks the whole slide, or just this object and its children when there is no slide, with its own
// stack instead of recursion.
void TLvxVideo::RefreshClipUsers() {
  std::vector<TLvxObject*> stack{GetSlide() ? static_cast<TLvxObject*>(GetSlide()) : this};
  while (!stack.empty()) {
    TLvxObject* o = stack.back();
    stack.pop_back();
    if (IsExactVideo(o) && static_cast<TLvxVideo*>(o)->ClipGuid == ClipGuid) {
      static_cast<TLvxVideo*>(o)->UpdateGeometry();
      o->UpdatePlacement(false);
    }
    for (int32_t i = 0; i < o->ChildCount(); ++i) stack.push_back(o->ChildAt(i));
  }
}

// Works out the size on the slide from the visible picture, the aspect and the border. A frame of
// 720 x 576 shown whole at 4:3 has a factor of about 1.0667 and becomes 768 wide; a border of 5
// percent of the frame height adds 29 on each side, giving 826 x 634. Without a source nothing
// changes, and an aspect outside the three cases keeps the factor it had.
void TLvxVideo::UpdateGeometry() {
  TFrameSource* source = OpenSource();
  if (!source) return;
  const TFrameSourceInfo& info = source->Info();
  if (info.DisplayAspect == kAspectSquare)
    AspectFactor = 1;
  else if (info.DisplayAspect == kAspect4x3)
    AspectFactor = info.FrameHeight * 1.333333 / info.FrameWidth;
  else if (info.DisplayAspect == kAspect16x9)
    AspectFactor = info.FrameHeight * 1.777778 / info.FrameWidth;
  const RECT r = GetBorderPictureRect(FrameParams, info.FrameWidth, info.FrameHeight);
  VisibleRect[0] = r.left;
  VisibleRect[1] = r.top;
  VisibleRect[2] = r.right;
  VisibleRect[3] = r.bottom;
  const int32_t w = RoundToInt((r.right - r.left) * AspectFactor), h = r.bottom - r.top;
  if (FrameParams.BorderOn) {
    const int32_t c = RoundToInt(double(info.FrameHeight) * FrameParams.BorderWidth / 100);
    Width = w + 2 * c;
    Height = h + 2 * c;
    BorderOffset = TFloatPoint{float(c), float(c)};
  } else {
    Width = w;
    Height = h;
    BorderOffset = TFloatPoint{0, 0};
  }
  PlacementChanged = true;
}

// Turns a time on the slide into a time in the video: the start position before the video begins,
// then running, then held at start plus duration. For a clip, s moves back by the time passed
// since the clip's own slide began. With that slide at 5000, this one at 15000, a start time of 0,
// a video start of 500 and a duration of 30000, slide time 2000 gives s = -10000 and video time
// 12500.
double TLvxVideo::VideoTimeAt(double t) {
  double s = GetStartTime();
  const double v = GetStartVideoTime(), d = GetDuration();
  if (t < std::max(DeltaTime1, s)) return v;
  if (Clip) s -= GetSlideTime(origin_SlideBegin) - Clip->ClipStart;
  return t <= s + d ? t - s + v : d + v;
}

double TLvxVideo::CurrentVideoTime() { return VideoTimeAt(KeyPoints->CurrentTime - GetSlideTime(origin_SlideBegin)); }

// The order matters: the GUID chooses the wrapper, LoadFromDisk decides how the file is opened,
// and the open file gives the limits for duration and start.
void TLvxVideo::ReadKeys(TCommonIniSection* block) {
  static const WideString deinterlaceNames[] = {u"auto", u"wave", u"bobeven", u"bobodd"};
  ClipGuid = block->ReadString(u"ClipGUID", u"");
  Mute = IniReadInteger(block, u"Mute", 0) != 0;
  StartTimeMs = IniReadFloat(block, u"StartLVXTime", 0);
  AttachWrapper();
  if (Clip) {
    // Kept in the video's own fields without a range check, since the getters answer from the
    // clip.
    DurationMs = IniReadFloat(block, u"Duration", 0);
    StartVideoTimeMs = IniReadFloat(block, u"StartVideoTime", 0);
    RefreshClipUsers();
  } else {
    SetLoadFromDisk(IniReadInteger(block, u"LoadFromDisk", 0) != 0);
    SetFileName(block->ReadString(u"FileName", u""));
    SetDuration(IniReadFloat(block, u"Duration", 0));
    SetStartVideoTime(IniReadFloat(block, u"StartVideoTime", 0));
  }
  SetSmoothBorder(IniReadInteger(block, u"AntialiasedBorder", 1) != 0);

  SetBorderParams(ReadBorderParams(block, FrameParams));
  // Needed even after SetBorderParams, which returns early when the parameters are unchanged.
  UpdateGeometry();

  DeinterlaceMode = uint8_t(IniReadIndexCI(block, u"DeinterlaceType", deinterlaceNames, deinterlace_Auto));
  if (auto* object = dynamic_cast<TIniObject*>(block); object && LowerCase(object->GetTypeName()) == u"mainvideo") {
    TLvxObject* root = this;
    while (root->Parent) root = root->Parent;
    // Clears the marks of the whole tree from its root before setting this one, so that this video
    // becomes the main object.
    ClearMainMarksHook(root);
    Main = true;
  }
  TLvxObject::ReadKeys(block);
}

bool TLvxVideo::SetTime(bool recursive, double t) {
  if (t != KeyPoints->CurrentTime) PlacementChanged = true;
  return TLvxObject::SetTime(recursive, t);
}

// Asks for the first frame without waiting, so decoding can run before the first draw. The time
// comes from the argument, as the object's own current time may differ.
void TLvxVideo::Prepare(TDeviceDrawer* drawer, double time) {
  if (Wrapper && Wrapper->Extractor) {
    Wrapper->AddFrameImages(drawer);
    Wrapper->RequestOnce(false, VideoTimeAt(time - GetSlideTime(origin_SlideBegin)));
  }
  TLvxObject::Prepare(drawer, time);
}

void TLvxVideo::DrawSelf(TDeviceDrawer* drawer) {
  if (!Visible || !IsSideVisible() || Hidden) return;
  if (ShadowOn && Width >= 1 && Height >= 1) {
    TLvxSlideHost* host = GetHost();
    TShadowParams p = ShadowParams;
    // The shadow is built opaque and the object's opacity is applied when it is drawn, so a fade
    // does not force a new shadow; a change of size does.
    p.StartAlpha = p.EndAlpha = 255;
    p.Direction = 8;
    p.Width = Width;
    p.Height = Height;
    p.MipLevel = 0;
    if ((!FShadow || !FShadow->SameParams(p)) && host && host->ShadowGenerator) {
      FreeAndNil(FShadow);
      FShadow = CreateBoxShadow(host->ShadowGenerator.get(), p, host->Accessor);
    }
    if (FShadow) {
      TVector3 c[4];
      GetCorners(c, 3, 0);
      // The side of a square of equal area: 400 x 100 gives 200.
      FShadow->ObjectSize = float(std::sqrt(double(FShadow->Params().Width) * double(FShadow->Params().Height)));
      FShadow->Draw(drawer, c[0], TFloatPoint{0, 0}, SubVector3(c[0], c[1]), SubVector3(c[0], c[3]), ShadowDistance,
                    float(ShadowAngle), GetOpacity());
    }
  }
  TFrameSource* source = OpenSource();
  if (!source) {
    if (FPlaceholder)
      drawer->DrawImage(FPlaceholder.get(), Frame.Origin, TFloatPoint{-TopLeft.x, -TopLeft.y}, Frame.X, Frame.Y,
                        TImageDrawParams{});
    return;
  }
  Wrapper->AddFrameImages(drawer);
  const double time = CurrentVideoTime();
  // A frame already held is used again until DrawFinished, so drawing the object twice in one pass
  // shows the same picture and adds no second use.
  if (!FrameHeld) {
    TVideoFrameRecord* r = Wrapper->TakeFrame(WantedRate, time);
    if (!r) return;  // no frame to give
    HeldFrame = *r;
    FrameHeld = true;
  }

  TVideoDrawParams record;
  record.Opacity = GetOpacity();
  record.SmoothBorder = SmoothBorder ? 1 : 0;
  std::copy(std::begin(VisibleRect), std::end(VisibleRect), record.SourceRect);
  const auto [a, b] = Wrapper->FrameTimeRange(HeldFrame.FrameIndex);
  // An interlaced frame holds two fields, and the half of the frame's time decides which one
  // shows: for a frame from 40 to 80, time 50 is in the first half.
  const bool firstHalf = time < (a + b) / 2;
  switch (DeinterlaceMode) {
    case deinterlace_Auto:
      // Without interlacing the choice is 0. Otherwise the first half gives 1 and the second 2,
      // swapped when the second field comes first.
      record.FieldChoice = !source->Info().Interlaced ? 0 : firstHalf != source->Info().SecondFieldFirst ? 1 : 2;
      break;
    case deinterlace_Wave: record.FieldChoice = 0; break;
    case deinterlace_BobEven: record.FieldChoice = firstHalf ? 1 : 2; break;
    case deinterlace_BobOdd: record.FieldChoice = firstHalf ? 2 : 1; break;
    default: LVX_ASSERT_FAIL("LvxVideoObject: unknown deinterlace mode");
  }

  TFloatPoint imagePoint;
  if (FrameParams.BorderOn) {
    TBoxDrawParams box;
    box.SmoothEdges = SmoothBorder ? 1 : 0;
    box.Opacity = GetOpacity();
    box.Slope = Height < 1 ? 1.0f : float(double(Width) / Height);
    box.ColourA = box.ColourB = PackARGB(FrameParams.Red, FrameParams.Green, FrameParams.Blue, FrameParams.Alpha);
    drawer->DrawBox(Frame.Origin, TFloatPoint{-TopLeft.x, -TopLeft.y}, Frame.X, Frame.Y, box);
    // The point is in pixels of the video, and the X axis is stretched by AspectFactor at the draw
    // call, so the horizontal offset is divided by it. With TopLeft.x at -413, a border of 29 and
    // a factor of 1.0667, x is 384 / 1.0667 = 360, the middle of a frame 720 wide.
    imagePoint = TFloatPoint{float(VisibleRect[0] - (TopLeft.x + BorderOffset.x) / AspectFactor),
                             float(VisibleRect[1] - (TopLeft.y + BorderOffset.y))};
  } else {
    imagePoint = TFloatPoint{float(VisibleRect[0] - TopLeft.x / AspectFactor), float(VisibleRect[1] - TopLeft.y)};
  }
  drawer->DrawVideoObject(HeldFrame.FrameImage, Frame.Origin, imagePoint, ScaleVector3(Frame.X, float(AspectFactor)),
                          Frame.Y, record);
}

void TLvxVideo::DrawFinished(TDeviceDrawer* drawer) {
  if (FrameHeld && Wrapper) {
    const double rate = OpenSource() ? OpenSource()->Info().FrameRate : 0;
    // Asks for another draw when the shown frame is too far from the wanted one. At 25 frames per
    // second and a wanted rate of 60 the allowance is 1, so a distance of 2 redraws. The
    // assignment also clears the flag when the frame is near enough.
    PlacementChanged = std::abs(int64_t(HeldFrame.WantedFrame) - HeldFrame.FrameIndex) > std::ceil(rate / WantedRate);
    Wrapper->ReleaseFrame();
  }
  FrameHeld = false;
  TLvxObject::DrawFinished(drawer);
}

// Types other than the two video ones go on to the factory that was hooked before, or give null if
// there was none.
TLvxObject* CreateVideoObject(const AnsiString& type, TLvxObject* parent, const WideString& guid) {
  if (type == "video" || type == "mainvideo") return TLvxObject::Make<TLvxVideo>(parent, guid);
  return gSavedFactory ? gSavedFactory(type, parent, guid) : nullptr;
}

namespace {
// The first function saves each hook before replacing it, which makes this unit a link in the
// chain; the second puts the saved ones back. A unit that hooks in later has to unhook earlier, or
// its link would be cut out here.
TUnitRegistration gLvxVideoObjectUnit(
    3138, "LvxVideoObject",
    [] {
      gSavedFactory = ObjectFactoryHook;
      ObjectFactoryHook = CreateVideoObject;
      gSavedClearMainMarks = ClearMainMarksHook;
      ClearMainMarksHook = ClearVideoMainMarks;
      gSavedFindMainImage = FindMainImageHook;
      FindMainImageHook = FindVideoMainImage;
    },
    [] {
      ObjectFactoryHook = gSavedFactory;
      ClearMainMarksHook = gSavedClearMainMarks;
      FindMainImageHook = gSavedFindMainImage;
    });
}  // namespace
