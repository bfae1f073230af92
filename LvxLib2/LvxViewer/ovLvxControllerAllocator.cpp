/*
 * Places a form, optionally far to the left at first, and keeps its place and size in step with a
 * stored rectangle. The constructor measures and shows the form, SetClientRect feeds
 * SetClientBounds, and a real change there reaches the form through the virtual UpdateBounds.
 */
#include "LvxLib2/LvxViewer/ovLvxControllerAllocator.h"

TControllerAllocatorFactory AllocContollerAllocator = nullptr;

TControllerAllocator::TControllerAllocator(TOvForm* form, bool hideUntilFirstFrame)
    : Form(form), HideUntilFirstFrame(hideUntilFirstFrame) {
  LVX_ASSERT(form, "Assertion failure");
  RECT client{};
  Form->GetClientRect(client);
  const RECT window = Form->BoundsRect();
  FrameWidth = (window.right - window.left) - (client.right - client.left);
  FrameHeight = (window.bottom - window.top) - (client.bottom - client.top);
  RECT r = window;
  // Both edges move, so the width stays: 100 to 900 becomes -9900 to -9100.
  if (HideUntilFirstFrame) {
    r.left -= HiddenFormOffset;
    r.right -= HiddenFormOffset;
  }
  Form->SetBoundsRect(r);
  Form->Show();
}

void TControllerAllocator::UpdateBounds(bool place) {
  if (place) {
    Form->SetBoundsRect(Bounds);
  } else {
    Form->SetBounds(Form->Left(), Form->Top(), Bounds.right - Bounds.left, Bounds.bottom - Bounds.top);
  }
}

void TControllerAllocator::SetClientBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  const RECT old = Bounds;
  Bounds = RECT{left, top, left + width, top + height};
  if (old == Bounds || (IsRectEmpty(old) && IsRectEmpty(Bounds))) return;
  // While hiding, only the size is applied; placing would bring the form into view.
  UpdateBounds(!HideUntilFirstFrame);
}

void TControllerAllocator::SetClientRect(const RECT& rect) {
  SetClientBounds(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

TControllerAllocProc TControllerAllocator::AllocProc() {
  // The lambda captures nothing, so userData must be the allocator itself; it also reorders the
  // arguments.
  return [](void* userData, TLvxDrawController* wrapper, TDrawController*& controller, int32_t reason, bool& flag,
            int32_t mode, SIZE& size, TDeviceDrawer*& drawer) {
    return static_cast<TControllerAllocator*>(userData)->AllocateController(wrapper, controller, drawer, size, mode,
                                                                            flag, reason);
  };
}
