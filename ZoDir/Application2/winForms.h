// The Win32 side of a form: creates the form's window on demand with styles from the form's
// state, carries out the form's setters on it, turns its messages into update batches and key,
// mouse and wheel calls, manages the mouse capture and frees the form on a deferred destroy.
// Also the framework's cursor shapes.
#pragma once

#include "Platform/Gdi/GdiObjects.h"
#include "ZoDir/Application2/ovForms.h"
#include "ZoDir/Win32/winHooks.h"
#include "ZoDir/Win32/winWndAPI.h"

class TCustomWinFormController : public TFormController {
  LVX_CLASS(TCustomWinFormController)
public:
  using TFormController::TFormController;
  virtual bool HandleAllocated() = 0;
  virtual void CreateHandle() = 0;
  virtual void RecreateHandle() = 0;
  virtual HWND Handle() = 0;
};

class TWinFormController : public TCustomWinFormController {
  LVX_CLASS(TWinFormController)
public:
  explicit TWinFormController(TOvForm* form);
  void Dispose() override;

  bool HandleAllocated() override { return FHandle != nullptr; }
  void CreateHandle() override;
  void RecreateHandle() override;
  HWND Handle() override;

  void GetDefaultBounds(RECT& rect) override;
  bool HasCapture() override;
  void ClientToScreen(POINT point, POINT& out) override;
  void ScreenToClient(POINT point, POINT& out) override;
  bool SetBounds(const RECT& rect) override;
  bool SetCaption(const WideString& caption) override;
  bool SetCursor(int32_t cursor) override;
  bool SetVisible(bool visible) override;
  bool SetOwnerless(bool ownerless) override;
  bool SetStayOnTop(uint8_t value) override;
  bool SetShowState(uint8_t state) override;
  bool SetBorderKind(uint8_t kind) override;
  bool SetBorderIcons(uint8_t icons) override;
  void Activate() override;
  void Close() override;
  void SetCapture() override;
  void ReleaseCapture() override;
  void Invalidate() override;
  void InvalidateRect(const RECT& rect) override;
  void GetClientRect(RECT& rect) override;

  bool ManagesCapture = false;

private:
  static LRESULT CreationProc(void* context, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT WndProc(TWndProcArgs& args);
  void OwnHandling(HWND wnd, TWndMessage& msg, bool& handled);
  void AfterDefault(HWND wnd, TWndMessage& msg);
  void MouseRoutine(uint32_t shift, int32_t x, int32_t y, int32_t button, int32_t action);
  void Update(TFormUpdate u) { ApplyUpdates(&u, 1); }
  void RewriteStyles(uint8_t kind, int32_t changedKind);
  uint8_t ShowStateOfWindow();

  HWND FHandle = nullptr;
  TWndProcThunk* FThunk = nullptr;
  bool FStylesChanging = false;
};

// The background of the forms' window class (the button face until the program sets another).
extern HBRUSH FormBrush;
// Posted to a form's window to free the form from the message loop.
extern UINT FreeFormMessage;

void RegisterWinFormController();
// SetCursor with the cursor of a framework cursor index (-23..0; others count as 0).
void SetCursorShape(int32_t index);
// The icons a border kind keeps of the form's set.
uint8_t EffectiveBorderIcons(uint8_t borderKind, uint8_t icons);
// The window styles of a form's state; a border kind outside 0..6 is an assertion failure.
void ComputeFormStyles(uint8_t showState, uint8_t borderKind, uint8_t icons, uint8_t stayOnTop, bool visible,
                       DWORD& style, DWORD& exStyle);
inline constexpr DWORD FormStyleMask = 0x86CF0000u;
inline constexpr DWORD FormExStyleMask = 0x00010180u;
