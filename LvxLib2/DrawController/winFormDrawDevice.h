// The window side of a draw controller: the target window of a form and its activity, with a
// hook before and a hook after each of the form's messages for the draw controller.
#pragma once

#include "ZoDir/Application2/winForms.h"
#include "ZoDir/Win32/winHooks.h"

class TWinDrawDevice : public TCommonObject {
  LVX_CLASS(TWinDrawDevice)
public:
  virtual HWND WindowHandle() = 0;
  virtual bool FormActive() = 0;
  // The framework's default rectangle, for a device without a window.
  virtual void DefaultRect(RECT& rect) = 0;

  // Set by the draw controller; empty handlers are skipped.
  TMsgHandler BeforeMessageHook;
  TPostDefaultHandler AfterMessageHook;
};

class TOvDrawDevice : public TWinDrawDevice {
  LVX_CLASS(TOvDrawDevice)
public:
  // The controller must be given.
  explicit TOvDrawDevice(TWinFormController* controller);
  void Dispose() override;

  // The form's window; none before it was created.
  HWND WindowHandle() override;
  bool FormActive() override;
  void DefaultRect(RECT& rect) override;
  TWinFormController* Controller() const { return FController; }

private:
  void BeforeMessage(HWND wnd, TWndMessage& msg, bool& handled);
  void AfterMessage(HWND wnd, TWndMessage& msg);

  TWinFormController* FController;
};
