/*
 * Connects a form's window controller to a draw controller. The constructor registers two handlers
 * with the hook manager, and these pass each message on to the hooks the draw controller has set.
 * Dispose removes both and drops the controller pointer, after which the queries answer with no
 * window, not active and an empty rectangle.
 */
#include "LvxLib2/DrawController/winFormDrawDevice.h"

TOvDrawDevice::TOvDrawDevice(TWinFormController* controller) : FController(controller) {
  LVX_ASSERT(controller, "Assertion failure");
  HookManager->AddAllMessageHook(FController, MsgHandlerOf<TOvDrawDevice, &TOvDrawDevice::BeforeMessage>(this));
  HookManager->AddPostDefaultHook(FController,
                                  PostDefaultHandlerOf<TOvDrawDevice, &TOvDrawDevice::AfterMessage>(this));
}

void TOvDrawDevice::Dispose() {
  if (FController) {
    HookManager->RemoveAllMessageHook(FController,
                                      MsgHandlerOf<TOvDrawDevice, &TOvDrawDevice::BeforeMessage>(this));
    HookManager->RemovePostDefaultHook(FController,
                                       PostDefaultHandlerOf<TOvDrawDevice, &TOvDrawDevice::AfterMessage>(this));
    FController = nullptr;
  }
  TWinDrawDevice::Dispose();
}

HWND TOvDrawDevice::WindowHandle() {
  // Testing HandleAllocated first means Handle isn't asked for while the form has no window.
  return FController && FController->HandleAllocated() ? FController->Handle() : nullptr;
}

bool TOvDrawDevice::FormActive() { return FController && FController->Form() && FController->Form()->Active(); }

void TOvDrawDevice::DefaultRect(RECT& rect) {
  if (FController) FController->GetDefaultBounds(rect);
  else rect = RECT{0, 0, 0, 0};
}

void TOvDrawDevice::BeforeMessage(HWND wnd, TWndMessage& msg, bool& handled) {
  if (BeforeMessageHook.Code) BeforeMessageHook.Code(BeforeMessageHook.Object, wnd, msg, handled);
}

void TOvDrawDevice::AfterMessage(HWND wnd, TWndMessage& msg) {
  if (AfterMessageHook.Code) AfterMessageHook.Code(AfterMessageHook.Object, wnd, msg);
}
