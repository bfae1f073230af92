// The overlay the engine draws above the slides of every frame: the show's logo, the navigation
// bar (through a TNavPanel) and the show dialogs opened over the slides, with the bar's auto-hide
// fades and the 200 ms dialog fades. It is also the first stop of a pointer event: open dialogs
// from the top down, then the panel; only an event neither takes goes on to the slides.
//   TOwned<TThirdSlide> overlay = CreateThirdSlide(files, project, RECT{0, 0, 800, 600}, 9000, 1,
//                                                  repaint, isPlaying, seek, setVolume);
//   overlay->MouseEvent(shift, x, y, 1, 2, action, hit, handled);   // a left release
//   overlay->UpdateFades(showTime);                                  // once a pass, before drawing
//   overlay->OpenDialog(producer->CreateCustomDialog(u"help"));      // again closes it
// Everything but the builder runs on the engine thread; the overlay has no lock.
#pragma once

#include "LvxLib2/LvxClasses/ovLvxObjects4.h"
#include "LvxLib2/NavPanel/LvxNavigationPanel3.h"
#include "LvxLib2/NavPanel/MouseMoveDetection.h"

#include <functional>
#include <vector>

// The dialog side of a slide the overlay shows as a dialog. The dialog unit fills these in;
// while one is missing a dialog has no name, never pauses the show, is drawn at the opacity
// its own class gives and takes no pointer events.
struct TOverlayDialogHooks {
  // "help" or the name of the dialog the action opened.
  WideString (*Name)(TLvxSlide* dialog) = nullptr;
  // True when the show pauses while the dialog is open.
  bool (*Pause)(TLvxSlide* dialog) = nullptr;
  // The fade opacity in percent that the dialog is to be drawn at.
  void (*SetOpacity)(TLvxSlide* dialog, float opacity) = nullptr;
  // Hover and press looks; the object under the pointer (or null), the action on a release.
  TCommonObject* (*MouseAction)(TLvxSlide* dialog, uint8_t shift, int32_t x, int32_t y, int32_t button,
                                int32_t kind, TLvxActionInfo& action) = nullptr;
};
extern TOverlayDialogHooks OverlayDialogHooks;

// One picture over the slides.
struct TOverlayItem {
  TImage* Image = nullptr;  // not owned
  TImageDrawParams Params;  // only the opacity changes
  TFloatPoint Position{};   // top-left corner in output pixels
  TFloatPoint Centre{};     // always (0, 0)
  float Transform[4] = {1, 0, 0, 1};  // x scale, 0, 0, y scale
};

// The item of an image placed into a rectangle.
TOverlayItem MakeOverlayItem(TImage* image, const TImageDrawParams& params, const RECT& rect);

// The anchor of an "opt_logo_pos" value (any value outside 0..8 is the centre).
int32_t LogoAnchor(int32_t position);

// Pointer event kinds of TThirdSlide::MouseEvent.
inline constexpr int32_t omMove = 0, omDown = 1, omUp = 2, omDoubleClick = 3;

class TThirdSlide : public TDrawItem {
  LVX_CLASS(TThirdSlide)
public:
  using TRepaintEvent = std::function<void(const RECT& rect)>;
  using TIsPlayingEvent = std::function<bool()>;
  using TSeekEvent = std::function<void(double time)>;
  using TSetVolumeEvent = std::function<void(double volume)>;

  TThirdSlide();
  void Dispose() override;

  // Takes the dialog (null is ignored). While a closing fade runs it is freed; a dialog of a
  // name already open closes that one and is freed.
  void OpenDialog(TOwned<TLvxSlide> dialog);
  // Removes and frees the dialog at once; -1 is the top one. There must be such a dialog.
  void CloseDialog(int32_t index);
  // Starts the closing fade; -1 or any index outside the list means the top one.
  void StartClosingDialog(int32_t index);
  // Before the show navigates: every pausing dialog but the topmost goes at once, that one
  // fades out; the others stay.
  void CloseDialogs();
  TLvxSlide* TopDialog() const;
  // The first from the bottom with exactly that name, and its index; null and 0 when none.
  TLvxSlide* FindDialog(const WideString& name, int32_t& index) const;
  bool IsModalDialogOpen() const;
  int32_t DialogCount() const { return int32_t(FDialogs.size()); }
  TLvxSlide* DialogAt(int32_t index) const;
  float DialogOpacity(int32_t index) const;

  // One pointer event in output pixels (kind omMove..omDoubleClick; button 1 left, 4 right,
  // 5 middle, 0 none). The action is reset and may be filled; handled tells whether the
  // slides are to be left out.
  void MouseEvent(uint8_t shift, int32_t x, int32_t y, int32_t button, int32_t kind, TLvxActionInfo& action,
                  TCommonObject*& hit, bool& handled);
  // Once a pass while the device is ready, before drawing; time is the show time in ms.
  void UpdateFades(double time);
  // 0 without a panel, 2 while the pointer is over the bar, else 1 after a recent move, else 0.
  int32_t NavBarState();

  void Draw(TDeviceDrawer* drawer) override;

  // The panel's picture of the bar.
  void OnBarImage(TImage* image, const TImageDrawParams& params, int32_t& index, const RECT& rect);
  // Places a picture of the show as the logo; no logo when it does not load or cannot be sized.
  void AddLogo(const WideString& fileName, const TImageDrawParams& params, float size, const TFloatPoint& anchorPoint,
               const TFloatPoint& referencePoint);
  RECT LogoRect(float size, const TFloatPoint& anchorPoint, const TFloatPoint& referencePoint) const;
  void CreatePanel(std::vector<WideString> buttons, int32_t hue, bool showBackground, const TFloatPoint& anchorPoint,
                   const TFloatPoint& referencePoint, float viewScale, const WideString& skinFile,
                   bool useVideoScale, double volume, double duration);

  // Leaves the bar out of the frames drawn while set (a capture for printing or saving).
  bool HideNavBar = false;

  RECT Area{};
  RECT BarRect{};
  TRepaintEvent RepaintRequest;
  TIsPlayingEvent IsPlaying;
  TSeekEvent Seek;
  TSetVolumeEvent SetVolume;
  TFileAccessor* Files = nullptr;

  bool AutoHide = false;
  bool HideOnStart = false;
  int32_t FadeOutTime = 1000, FadeInTime = 500;  // ms
  float BarOpacity = 100;
  bool BarHidden = false;

  TNavPanel* Panel() const { return FPanel.get(); }
  TMouseMoveDetector* Detector() const { return FDetector.get(); }
  const std::vector<TOverlayItem>& Items() const { return FItems; }
  int32_t NavItemIndex() const { return FNavItem; }
  int32_t LogoItemIndex() const { return FLogoItem; }
  TImage* LogoImage() const { return FLogo.get(); }

private:
  struct TOpenDialog {
    TOwned<TLvxSlide> Slide;
    float Opacity = 0;  // percent
    bool DrawnOnce = false;
  };
  void SetDialogOpacity(TOpenDialog& dialog, float opacity);

  TOwned<TNavPanel> FPanel;
  TOwned<TMouseMoveDetector> FDetector;
  std::vector<TOverlayItem> FItems;
  int32_t FNavItem = -1;
  int32_t FLogoItem = -1;
  TOwned<TImage> FLogo;
  std::vector<TOpenDialog> FDialogs;  // bottom first
  uint32_t FDialogFadeStart = 0, FDialogFadeEnd = 0;
  bool FDialogStartPending = false;
  bool FClosing = false;
  int32_t FFadeIndex = -1;
  float FFadeValue = 0;
  uint32_t FBarFadeStart = 0, FBarFadeEnd = 0;
};

// The overlay of a show from its project's [main] section (project may be null: no logo and no
// panel). The accessor must be given; area is the slide area in output pixels, duration the
// show's in ms, volume the music volume 0..1 (0 without music).
TOwned<TThirdSlide> CreateThirdSlide(TFileAccessor* accessor, TIniStorage* project, const RECT& area, double duration,
                                     double volume, TThirdSlide::TRepaintEvent repaint,
                                     TThirdSlide::TIsPlayingEvent isPlaying, TThirdSlide::TSeekEvent seek,
                                     TThirdSlide::TSetVolumeEvent setVolume);
