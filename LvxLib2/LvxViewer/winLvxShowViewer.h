// The controller allocator of a Win32 form: which drawer draws the show (Direct3D when wished
// and possible, else the GDI drawer; GDI again after Direct3D failed) and which draw controller
// shows it (window, full screen, or exclusive full screen), with the form's size, place and
// border. The switches gdi, noexclusive, resize, desktopalign and display act here.
// Start-up installs WinAllocatorFactory as the allocator hook.
//   TControllerAllocator* a = AllocContollerAllocator(mainForm);
//   auto dc = MakeOwned<TLvxDrawController>(a->AllocProc(), a);
#pragma once

#include "LvxLib2/DrawController/winDrawController2.h"
#include "LvxLib2/DrawController/winFormDrawDevice.h"
#include "LvxLib2/LvxViewer/ovLvxControllerAllocator.h"

class TWinFormControllerAllocator : public TControllerAllocator {
  LVX_CLASS(TWinFormControllerAllocator)
public:
  // The form must have a Win32 form controller. Hides the form until the first frame.
  explicit TWinFormControllerAllocator(TOvForm* form);
  void Dispose() override;

  // GUI thread only (asserted). Reason 0: first allocation; 1: the device failed.
  bool AllocateController(TLvxDrawController* drawController, TDrawController*& controller, TDeviceDrawer*& drawer,
                          SIZE& size, int32_t mode, bool& wish, int32_t reason) override;

  TOvDrawDevice* Device() const { return FDevice; }

private:
  TOvDrawDevice* FDevice = nullptr;  // owned
  bool FFailureReported = false;
};

// A new allocator for a form with a Win32 controller; else the previous hook's answer.
TControllerAllocator* WinAllocatorFactory(TOvForm* form);

// The switch noexclusive, or desktop composition on.
bool UseNoExclusive();
// The switch display minus 1 when it names a monitor; else the primary monitor (searched from
// the last down to index 1), else 0.
int32_t GetDisplayIndex();
// The Direct3D application object: none in this build (no Direct3D 9 library), so every show
// is drawn by the GDI drawer.
bool GetD3DApp();
// True for a Direct3D drawer (any drawer other than the GDI one).
bool IsD3DDrawer(TDeviceDrawer* drawer);
