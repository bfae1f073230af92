// Themed push-button faces. A theme is a folder holding "btn.ini" and skin pictures; the theme
// file cuts nine parts (corners, edges, centre) out of the skin pictures for each of the states
// normal, hover and click. A producer composes a face of any width from them, recolours it and
// names it with its "Button: " name.
//   TButtonProducerHost host(loader, abort, source->SerialNumber());
//   TButtonProducer* aqua = host.GetProducer(u"aqua");
//   aqua->LoadSkin(btnIni, u"aqua");
//   TOwned<TImage> face(aqua->GetButtonImage(1, 120, 0, 0, 0));   // "Button: aqua:1:120:0:0:0"
// Skin pictures are loaded once per file source and path, through the loader of the producer
// that first asks for them, and stay cached for the life of the program.
#pragma once

#include "ZoDir/Graphics/ovImage.h"
#include "ZoDir/VectorGraphics/ovTextProducer2.h"
#include "ZoDir/ovHashLists.h"
#include "ZoDir/ovIniFile.h"
#include "ZoDir/ovIniUtils.h"

#include <functional>
#include <mutex>

inline constexpr char16_t ButtonNamePrefix[] = u"Button: ";
inline constexpr char16_t ButtonIncorrectImageText[] = u"Incorrect Image: ";
inline constexpr char16_t ButtonFileOpenErrorText[] = u"FileOpenError";

// A part of a skin picture: the file (relative to the theme) and the rectangle, right and bottom
// exclusive.
struct TBtnIniString {
  WideString FileName;
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The parts of one state, in this order.
enum TButtonPart : int32_t {
  bpLeftTop, bpTop, bpRightTop, bpRight, bpRightBottom, bpBottom, bpLeftBottom, bpLeft, bpCenter
};
inline constexpr int32_t ButtonPartCount = 9;
inline constexpr int32_t ButtonStateCount = 3;  // normal, hover, click

// The label filtering a theme asks for.
inline constexpr uint8_t btnFilterNearest = 0, btnFilterBilinear = 1, btnFilterDefault = 2;

// The fields of a "Button: " name.
struct TButtonImageParams {
  WideString Theme;
  uint8_t State = 0;
  int32_t Width = 0;
  int32_t Hue = 0, Saturation = 0, Lightness = 0;
};

WideString ButtonImageName(const WideString& theme, uint8_t state, int32_t width, int32_t hue, int32_t saturation,
                           int32_t lightness);
// The fields after the prefix, cut at ":"; a number that does not read gives 0. False when the
// prefix is missing, the state is not a byte or the width lies outside 1 .. the generated-picture
// cap: such a name makes no face.
bool ParseButtonImageName(const WideString& name, TButtonImageParams& params);
// "file,left,top,right,bottom"; numbers that do not read give 0.
TBtnIniString ParseBtnIniString(const WideString& value);

// Answers the picture of a path (relative to the buttons folder; the caller owns it), or null.
using TButtonPartLoader = std::function<TImage*(const WideString& path)>;
// Asks whether long loops should stop.
using TButtonAbortEvent = std::function<void(bool& stop)>;

class TButtonProducer : public TCommonObject {
  LVX_CLASS(TButtonProducer)
public:
  // sourceId tells the skin pictures of one file source from those of another; the theme name
  // is the one the host was asked for until a theme file is loaded.
  TButtonProducer(TButtonPartLoader loader, TButtonAbortEvent onAbort, uint32_t sourceId,
                  const WideString& themeName = WideString());
  void Dispose() override;

  // Reads the theme file from the stream's position and remembers the theme name. A stream that
  // does not read as an INI document leaves the producer without a theme (false).
  bool LoadSkin(TStream* stream, const WideString& themeName);
  // Reads the parts and text settings; sets the skin size and the loaded flag.
  void ReadSkin(TIniFile* ini);
  // The face (the caller owns it): MakeButtonImage, or the "FileOpenError" image once the shared
  // picture cache has ended.
  TImage* GetButtonImage(int32_t state, int32_t width, int32_t hue, int32_t saturation, int32_t lightness);
  // Null when the face would lie outside the generated-picture cap (or no theme is loaded); an
  // "Incorrect Image: " image when a part's picture is missing or not of the skin's size.
  TImage* MakeButtonImage(int32_t state, int32_t width, int32_t hue, int32_t saturation, int32_t lightness);
  // Yellow text on blue in the default font.
  TImage* MakeErrorImage(const WideString& text);

  // The state's part (state 0..2, part 0..8).
  TBtnIniString Part(int32_t state, int32_t part);
  bool Loaded();
  WideString ThemeName();
  int32_t SkinWidth();
  int32_t SkinHeight();
  TColorRGB TextColor();
  float BtnOffset();
  float BtnMinWidth();
  uint8_t Filtering();

  uint32_t SourceId() const { return FSourceId; }
  const TButtonPartLoader& Loader() const { return FLoader; }

private:
  bool Aborted();

  std::recursive_mutex FLock;
  TBtnIniString FParts[ButtonStateCount * ButtonPartCount];
  TColorRGB FTextColor;
  float FBtnOffset = 0, FBtnMinWidth = 0;
  uint8_t FFiltering = btnFilterDefault;
  int32_t FSkinWidth = 0, FSkinHeight = 0;
  bool FLoaded = false;
  WideString FThemeName;
  TOwned<TTextProducer> FTextProducer;
  TButtonPartLoader FLoader;
  TButtonAbortEvent FOnAbort;
  uint32_t FSourceId;
};

// The producers of one show, one per theme name.
class TButtonProducerHost : public TCommonObject {
  LVX_CLASS(TButtonProducerHost)
public:
  TButtonProducerHost(TButtonPartLoader loader, TButtonAbortEvent onAbort, uint32_t sourceId);
  void Dispose() override;
  // The producer of exactly that name (the newest one), else a new one, listed.
  TButtonProducer* GetProducer(const WideString& themeName);
  // The same without making one: null when none is listed.
  TButtonProducer* FindProducer(const WideString& themeName);
  int32_t Count();

private:
  std::recursive_mutex FLock;
  TOwned<TList> FProducers;
  TButtonPartLoader FLoader;
  TButtonAbortEvent FOnAbort;
  uint32_t FSourceId;
};

// The program-wide cache of skin pictures by file source and path; entries are never removed.
class THashBitmaps : public THashList {
  LVX_CLASS(THashBitmaps)
public:
  explicit THashBitmaps(int32_t bucketCount) : THashList(bucketCount) {}
  void Dispose() override;
  // The cached picture of the producer's source and the path, else the producer's loader's
  // answer (also none), cached. The picture stays the cache's. The loader runs outside the lock.
  TImage* Get(TButtonProducer* producer, const WideString& path);

private:
  std::recursive_mutex FLock;
};

// The shared cache; null before the unit starts and after it ends.
THashBitmaps* ButtonBitmaps();

// The face of a "Button: " name, or null when the name is not one, its theme has no loaded
// skin in the host, or it makes nothing. A name never adds a producer (only the buttons that
// load a theme do), so that names of unknown themes leave the host as it was.
TImage* AnswerButtonImageName(TButtonProducerHost* host, const WideString& name);
