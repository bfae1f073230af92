// Video objects of a slide and their clips. A TLvxVideo maps the slide's play time to a video
// time and draws the frame of that time, taken from a frame extractor; video objects showing the
// same file in the same loop of the show share one TExtractorWrapper. A clip ("videoclip" block
// of the project's "VideoBoss" block) is a video running across several slides: its video
// objects share the clip's settings through TVideoClip2. Also the sprite-sheet tag that a bitmap
// store may carry.
//   TExtractorWrapper* w = GetVideoWrapper(host, MakeVideoKey(guid, loop));   // one reference
#pragma once

#include "LvxLib2/LvxClasses/ovLvxObjects4.h"
#include "ZoDir/Graphics/Video/LvxVideoExtractor.h"
#include "ZoDir/Win32/oxTypes.h"

#include <cstdint>

// Describes the picture of the store it is attached to as a sprite sheet.
class TTilesTag : public TCommonObject {
  LVX_CLASS(TTilesTag)
public:
  int32_t FrameCount = 1;
  int32_t Columns = 1;
  int32_t Rows = 1;
  AnsiString Durations;  // "100,120,..." in ms
  int32_t RepeatCount = 0;
};

// The section name under which the slide host's section callback answers the video clip block.
extern const WideString TracksSectionName;

class TVideoClip2;

enum : uint8_t { open_Ok = 0, open_NotVideo = 1, open_Missing = 2 };

// One opened video (source and extractor) shared by the video objects of one key.
class TExtractorWrapper : public TCommonRefObject {
  LVX_CLASS(TExtractorWrapper)
public:
  TExtractorWrapper(TLvxSlideHost* host, const WideString& key);
  void Dispose() override;

  // Opens the file (nothing when the name is the current one).
  void SetFileName(const WideString& name);
  // Frame count / frame rate in ms; 0 without a source.
  double Duration() const;
  std::pair<double, double> FrameTimeRange(int32_t index) const;
  // Once: two frame images of the source's size from the drawer go to the extractor.
  void AddFrameImages(TDeviceDrawer* drawer);
  // Once: the first request.
  void RequestOnce(bool wait, double videoTime);
  // The frame of the time, shared by the users of one draw; none when the extractor has no
  // frame to give or the frame could not be decoded.
  TVideoFrameRecord* TakeFrame(double wantedRate, double videoTime);
  void ReleaseFrame();

  TLvxSlideHost* Host = nullptr;
  TFrameSource* Source = nullptr;  // owned by the extractor
  TRef<TLvxVideoExtractor> Extractor;
  WideString FileName;
  bool LoadFromDisk = false;
  uint8_t OpenFailure = open_Ok;
  TVideoFrameRecord Held;
  int32_t HeldUses = 0;
  bool FramesAdded = false;
  bool FirstRequestDone = false;
  WideString Key;
  WideString GuidPart;
  TOwned<TList> Clips;  // of TVideoClip2, owned

private:
  void StopExtractor();
};

// The settings of one clip, kept in the clip's block of the project.
class TVideoClip2 : public TCommonObject {
  LVX_CLASS(TVideoClip2)
public:
  // Joins the wrapper's clips and reloads.
  TVideoClip2(TExtractorWrapper* wrapper, TLvxSlideHost* host);
  void Reload();
  void Save();
  void SetFileName(const WideString& name);
  void SetLoadFromDisk(bool value);
  void SetDuration(double value);
  void SetStartVideoTime(double value);

  TLvxSlideHost* Host = nullptr;
  TExtractorWrapper* Wrapper = nullptr;
  double Duration = 0;
  double StartTime = 0;
  double StartVideoTime = 0;
  bool Mute = false;
  WideString Caption;
  WideString MasterId;
  int32_t StartSlideIndex = 0;
  double ClipStart = 0;

private:
  TIniObject* Block();
};

enum : uint8_t { deinterlace_Auto = 0, deinterlace_Wave = 1, deinterlace_BobEven = 2, deinterlace_BobOdd = 3 };

class TLvxVideo : public TLvxObject {
  LVX_CLASS(TLvxVideo)
public:
  void Dispose() override;
  void DrawFinished(TDeviceDrawer* drawer) override;
  void DrawSelf(TDeviceDrawer* drawer) override;
  void ReadKeys(TCommonIniSection* block) override;
  bool SetTime(bool recursive, double t) override;
  void SetDefaults() override;
  void Prepare(TDeviceDrawer* drawer, double time) override;

  void AttachWrapper();
  void SetFileName(const WideString& name);
  void SetLoadFromDisk(bool value);
  void SetDuration(double value);
  void SetStartVideoTime(double value);
  void SetBorderParams(const TBorderParams& value);
  void SetSmoothBorder(bool value);
  WideString GetFileName() const;
  double GetDuration() const;
  double GetStartTime() const;
  double GetStartVideoTime() const;
  // The video position at time t after the slide's begin.
  double VideoTimeAt(double t);
  double CurrentVideoTime();
  void UpdateGeometry();
  TFrameSource* OpenSource() const { return Wrapper ? Wrapper->Source : nullptr; }
  TImage* Placeholder() const { return FPlaceholder.get(); }

  TVideoClip2* Clip = nullptr;
  WideString ClipGuid;
  double DurationMs = 10000;
  double StartTimeMs = 0;
  double StartVideoTimeMs = 0;
  bool Mute = false;
  TExtractorWrapper* Wrapper = nullptr;  // one reference
  TVideoFrameRecord HeldFrame;
  bool FrameHeld = false;
  double WantedRate = 60;
  TBorderParams FrameParams;
  TFloatPoint BorderOffset{0, 0};
  double AspectFactor = 1;
  int32_t VisibleRect[4] = {0, 0, 0, 0};
  uint8_t DeinterlaceMode = deinterlace_Auto;
  bool SmoothBorder = true;
  bool Main = false;

private:
  void RefreshClipUsers();
  WideString FFileName;  // without a clip
  TOwned<TImage> FPlaceholder;
  TShadow* FShadow = nullptr;  // owned
};

// Clip blocks of the project.
TIniObject* FindVideoBoss(TCommonIniSection* section);
TIniObject* FindClipBlock(TCommonIniSection* boss, const WideString& clipGuid);
bool SectionHasClipVideo(TCommonIniSection* section, const WideString& clipGuid);
// The start of the first slide showing the clip, -1 when none does.
double ClipStartTime(TIniStorage* project, const WideString& clipGuid);
WideString MakeVideoKey(const WideString& text, int32_t loop);
WideString VideoKeyGuidPart(const WideString& key);

// The host's wrapper of the key (one more reference), or a new one listed by the host.
TExtractorWrapper* GetVideoWrapper(TLvxSlideHost* host, const WideString& key);

// Makes "video" and "mainvideo" objects, else hands the type to the factory before it.
TLvxObject* CreateVideoObject(const AnsiString& type, TLvxObject* parent, const WideString& guid);
