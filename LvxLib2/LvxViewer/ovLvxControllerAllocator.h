// The maker of the window draw controller and its drawer for a form, and the placement of the
// form: the form waits 10,000 pixels left of its place until the first frame (unless the
// allocator places it at once). A platform unit installs the factory hook that makes the
// allocator for a form.
//   TControllerAllocator* a = AllocContollerAllocator(form);
//   engine's callback: a->AllocProc()  (argument order of TLvxDrawController)
#pragma once

#include "LvxLib2/LvxViewer/ovLvxEngineUtils.h"
#include "ZoDir/Application2/ovForms.h"

#include <functional>

inline constexpr int32_t HiddenFormOffset = 10000;

class TControllerAllocator : public TCommonObject {
  LVX_CLASS(TControllerAllocator)
public:
  // Measures the form's frame, takes its bounds (10,000 pixels to the left when hiding), sets
  // them and shows the form.
  TControllerAllocator(TOvForm* form, bool hideUntilFirstFrame);

  // With place set the form gets the stored rectangle; without, it keeps its left and top and
  // takes the stored rectangle's size.
  virtual void UpdateBounds(bool place);
  // GUI thread. Fills in the window controller and the drawer; false when it gives up.
  virtual bool AllocateController(TLvxDrawController* drawController, TDrawController*& controller,
                                  TDeviceDrawer*& drawer, SIZE& size, int32_t mode, bool& wish, int32_t reason) = 0;

  // Stores the rectangle; a change (other than between two empty ones) updates the form.
  void SetClientBounds(int32_t left, int32_t top, int32_t width, int32_t height);
  void SetClientRect(const RECT& rect);
  // AllocateController in the wrapper's callback form.
  TControllerAllocProc AllocProc();

  TOvForm* Form;
  RECT Bounds{0, 0, 0, 0};
  int32_t FrameWidth = 0, FrameHeight = 0;  // window size minus client size
  bool HideUntilFirstFrame;
  // The viewer's handler for a show that can never be drawn (both drawers failed); called
  // once, on the GUI thread.
  std::function<void()> OnDrawFailed;
};

using TControllerAllocatorFactory = TControllerAllocator* (*)(TOvForm* form);
// Installed by the platform's allocator unit at start-up.
extern TControllerAllocatorFactory AllocContollerAllocator;
