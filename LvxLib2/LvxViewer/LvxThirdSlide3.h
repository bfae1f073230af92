// The overlay: the last item of every frame, drawn above the slides. This build of it draws
// nothing, takes no pointer event, has no navigation bar and keeps no dialog (a dialog handed
// to OpenDialog is freed at once); the engine talks to it only through the operations below.
//   TOwned<TThirdSlide> o = CreateThirdSlide(accessor, project, area, 9000, 1.0f, {}, isPlaying, seek, setVolume);
//   o->UpdateFades(t);
//   o->MouseEvent(shift, x, y, button, kind, action, hit, handled);
#pragma once

#include "LvxLib2/LvxClasses/ovLvxObjects4.h"
#include "LvxLib2/LvxViewer/ovLvxEngineTypes.h"
#include "LvxLib2/LvxViewer/ovLvxFileAccessor2.h"

#include <functional>

class TThirdSlide : public TDrawItem {
  LVX_CLASS(TThirdSlide)
public:
  using TRepaintRequest = std::function<void(const RECT& rect)>;
  using TIsPlaying = std::function<bool()>;
  using TSeek = std::function<void(double ms)>;
  using TSetVolume = std::function<void(float volume)>;

  void Draw(TDeviceDrawer*) override {}
  void DrawFinished(TDeviceDrawer*) override {}

  // Takes the dialog (frees it: there is no dialog layer here).
  void OpenDialog(TLvxSlide* dialog);
  void StartClosingDialog(int32_t) {}
  void CloseDialogs() {}
  bool IsDialogOpen() const { return false; }
  bool IsModalDialogOpen() const { return false; }
  // Never handles the event; the action comes back empty.
  void MouseEvent(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind, TLvxActionInfo& action,
                  TLvxObject*& hit, bool& handled);
  void UpdateFades(double) {}
  // 0: no navigation panel.
  int32_t NavBarState() const { return 0; }

  RECT Area{0, 0, 0, 0};
  double Duration = 0;
  float Volume = 0;
  bool HideNavBar = false;
  TRepaintRequest RepaintRequest;
  TIsPlaying IsPlaying;
  TSeek Seek;
  TSetVolume SetVolume;
};

// The overlay of a show; the accessor must be given.
TOwned<TThirdSlide> CreateThirdSlide(TFileAccessor* accessor, TIniStorage* project, const RECT& area, double duration,
                                     float volume, TThirdSlide::TRepaintRequest repaint, TThirdSlide::TIsPlaying isPlaying,
                                     TThirdSlide::TSeek seek, TThirdSlide::TSetVolume setVolume);
