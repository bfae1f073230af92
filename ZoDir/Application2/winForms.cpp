/*
 * Ties a form object to a real window: form settings become window styles and calls, and window
 * messages become form updates and input events. Several setters return false while there is no
 * window, and CreateHandle later reads the settings from the form. WndProc offers messages to the
 * hooks, then to OwnHandling; what neither has handled goes to the default procedure and then to
 * AfterDefault. Changes made by the user or the system come back through these two handlers as
 * update records.
 */
#include "ZoDir/Application2/winForms.h"

#include "Platform/Gdi/GdiBitmaps.h"
#include "ZoDir/Application2/winApplication.h"
#include "ZoDir/Application2/winInput.h"
#include "ZoDir/Win32/oxExceptions.h"
#include "ZoDir/Win32/oxUnits.h"

#include <mutex>

HBRUSH FormBrush = nullptr;
UINT FreeFormMessage = 0;

namespace {

const char16_t kClassName[] = u"TOvForm";
ATOM gClassAtom = 0;
// Recursive because messages sent during creation may make another form on the same thread.
std::recursive_mutex gCreationLock;
TWinFormController* gCreating = nullptr;

TUnitRegistration gWinFormsUnit(
    1460, "winForms",
    [] {
      FormBrush = GetSysColorBrush(COLOR_BTNFACE);
      FreeFormMessage = HookManager->NewMessageNumber();
    },
    [] {
      if (gClassAtom) UnregisterClassW(kClassName, GetModuleInstance());
      gClassAtom = 0;
    });

TFormController* MakeWinFormController(TOvForm* form) { return new TWinFormController(form); }

// Show-command indexes (of the window API's table) by show state.
int32_t ShowIndexOf(uint8_t showState) { return showState == 1 ? 7 : showState == 2 ? 6 : 11; }

}  // namespace

void RegisterWinFormController() { RegisterFormControllerFactory(&MakeWinFormController); }

// Numbers outside -23 to 0 become 0. Those without a case, such as 0, -2 and -12, show the arrow,
// and -1 shows no cursor. A resource number takes precedence over the system shape.
void SetCursorShape(int32_t index) {
  if (index < -23 || index > 0) index = 0;
  const char16_t* system = IDC_ARROW;
  uintptr_t resource = 0;
  switch (index) {
    case -1: ::SetCursor(nullptr); return;
    case -3: system = IDC_CROSS; break;
    case -4: system = IDC_IBEAM; break;
    case -5: case -22: system = IDC_SIZEALL; break;
    case -6: system = IDC_SIZENESW; break;
    case -7: system = IDC_SIZENS; break;
    case -8: system = IDC_SIZENWSE; break;
    case -9: system = IDC_SIZEWE; break;
    case -10: system = IDC_UPARROW; break;
    case -11: system = IDC_WAIT; break;
    case -14: resource = 107; break;
    case -15: resource = 135; break;
    case -18: system = IDC_NO; break;
    case -19: system = IDC_APPSTARTING; break;
    case -20: system = IDC_HELP; break;
    case -21: system = IDC_HAND; break;
    case -23: resource = 106; break;
    default: break;
  }
  ::SetCursor(resource ? LoadCursorW(GetModuleInstance(), MakeIntResource(resource)) : LoadCursorW(nullptr, system));
}

// Drops the icons a border kind can't carry. Of icons 15, kinds 1 to 3 keep 15, kind 5 loses bit 4
// and keeps 11, kind 6 loses bits 2 and 4 and keeps 9; the other kinds have none.
uint8_t EffectiveBorderIcons(uint8_t borderKind, uint8_t icons) {
  switch (borderKind) {
    case 1: case 2: case 3: return icons;
    case 5: return icons & 0xFB;
    case 6: return icons & 0xF9;
    default: return 0;
  }
}

void ComputeFormStyles(uint8_t showState, uint8_t borderKind, uint8_t icons, uint8_t stayOnTop, bool visible,
                       DWORD& style, DWORD& exStyle) {
  switch (borderKind) {
    case 0: style = WS_POPUP; exStyle = 0; break;
    case 1: style = 0x06C40000u; exStyle = WS_EX_WINDOWEDGE; break;
    case 2: case 3: style = 0x06C40000u; exStyle = WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW; break;
    case 4: style = WS_POPUP | WS_BORDER; exStyle = WS_EX_WINDOWEDGE; break;
    case 5: case 6: style = WS_CAPTION; exStyle = WS_EX_WINDOWEDGE; break;
    default:
      LVX_ASSERT_FAIL("Unknown border kind");
      style = exStyle = 0;
      return;
  }
  exStyle |= WS_EX_CONTROLPARENT;
  if (stayOnTop) exStyle |= WS_EX_TOPMOST;
  if (visible) style |= WS_VISIBLE;
  if (showState == 1) style |= WS_MINIMIZE;
  if (showState == 2) style |= WS_MAXIMIZE;
  const uint8_t effective = EffectiveBorderIcons(borderKind, icons);
  // The minimize and maximize boxes depend on bit 1: icons 6 give neither. Icons 7 with border
  // kind 5 are cut to 3, which gives the system menu and the minimize box.
  if (effective & 1) {
    style |= WS_SYSMENU;
    if (effective & 2) style |= WS_MINIMIZEBOX;
    if (effective & 4) style |= WS_MAXIMIZEBOX;
  }
  if (effective & 8) exStyle |= WS_EX_CONTEXTHELP;
}

// ---- TWinFormController -----------------------------------------------------------------------------
TWinFormController::TWinFormController(TOvForm* form) : TCustomWinFormController(form) { ManagesCapture = true; }

void TWinFormController::Dispose() {
  if (FHandle) {
    HWND h = FHandle;
    // Destroyed while the thunk is alive, since the window's last messages still arrive through
    // it.
    WndAPI->DestroyWindow(h);
    FHandle = nullptr;
  }
  if (FThunk) FreeThunk(FThunk);
  TCustomWinFormController::Dispose();
}

// Serves as the class procedure until a window's first message. That message binds the window to
// gCreating and swaps in the object's thunk, then is passed on so that the object does not miss
// it.
LRESULT TWinFormController::CreationProc(void*, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  TWinFormController* self = gCreating;
  if (!self) return DefWindowProcW(wnd, msg, wParam, lParam);
  self->FHandle = wnd;
  WndAPI->SetWindowLong(wnd, GWLP_WNDPROC,
                        LONG_PTR(reinterpret_cast<intptr_t>(static_cast<TWndProcRecord*>(self->FThunk))));
  TWndProcArgs args{wnd, msg, wParam, lParam};
  return self->WndProc(args);
}

// Does nothing when a window exists, so other methods call it freely to have one made on demand.
void TWinFormController::CreateHandle() {
  if (FHandle) return;
  static const TWndProcRecord creation{&TWinFormController::CreationProc, nullptr};
  if (!gClassAtom) {
    WNDCLASSW wc;
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = &creation;
    wc.hInstance = GetModuleInstance();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = FormBrush;
    wc.lpszClassName = kClassName;
    gClassAtom = WndAPI->RegisterClass(wc);
    if (!gClassAtom) RaiseLastOSError();
  }
  TWndCreateParams p;
  p.ClassName = kClassName;
  p.WindowName = FForm->Caption();
  ComputeFormStyles(FForm->ShowState(), FForm->BorderKind(), FForm->BorderIcons(), FForm->StayOnTop(),
                    FForm->Visible(), p.Style, p.ExStyle);
  const RECT b = FForm->BoundsRect();
  p.X = b.left;
  p.Y = b.top;
  p.Width = b.right - b.left;
  p.Height = b.bottom - b.top;
  // The hidden application window becomes the owner unless the form is ownerless or there is no
  // application object.
  p.Parent = FForm->Ownerless() || !OvApplication ? nullptr : OvApplication->Handle();
  {
    std::lock_guard<std::recursive_mutex> g(gCreationLock);
    if (!FThunk) FThunk = MakeWindowProcThunk(WndMethodOf<TWinFormController, &TWinFormController::WndProc>(this));
    // Saved, and put back on the throwing path too, so a form created during another form's
    // creation leaves the outer binding as it was.
    TWinFormController* previous = gCreating;
    gCreating = this;
    try {
      WndAPI->CreateWindow(p, nullptr);
    } catch (...) {
      gCreating = previous;
      throw;
    }
    gCreating = previous;
  }
  // CreationProc fills FHandle during the call and WM_DESTROY clears it, so the member is tested
  // here and not the call's result.
  if (!FHandle) RaiseLastOSError();
  RECT r;
  WndAPI->GetWindowBounds(FHandle, r);
  // Sets the bounds the window already has; the purpose is SWP_FRAMECHANGED, which makes it
  // recalculate its frame.
  SetWindowPos(FHandle, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER);
}

void TWinFormController::RecreateHandle() {
  if (FHandle) {
    HWND h = FHandle;
    WndAPI->DestroyWindow(h);
    FHandle = nullptr;
  }
  CreateHandle();
}

// Asking for the handle creates the window; a method that must not do so tests FHandle instead.
HWND TWinFormController::Handle() {
  CreateHandle();
  return FHandle;
}

// Centres three quarters of the work area. With an area of 1604 by 1000 at the origin, frame sizes
// of 4 and a caption of 24, the width is 1600 * 3 / 4 = 1200 and the height 1020 * 3 / 4 = 765, so
// left is 202 and top 117.
void TWinFormController::GetDefaultBounds(RECT& rect) {
  RECT w{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &w, 0);
  const int32_t width = ((w.right - w.left - GetSystemMetrics(SM_CXFRAME)) * 3) / 4;
  const int32_t height = ((w.bottom - w.top - GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION)) * 3) / 4;
  rect.left = w.left + (w.right - w.left - width) / 2;
  rect.top = w.top + (w.bottom - w.top - height) / 2;
  rect.right = rect.left + width;
  rect.bottom = rect.top + height;
}

bool TWinFormController::HasCapture() { return FHandle && GetCapture() == FHandle; }

void TWinFormController::ClientToScreen(POINT point, POINT& out) {
  CreateHandle();
  out = point;
  ::ClientToScreen(FHandle, &out);
}

void TWinFormController::ScreenToClient(POINT point, POINT& out) {
  CreateHandle();
  out = point;
  ::ScreenToClient(FHandle, &out);
}

bool TWinFormController::SetBounds(const RECT& rect) {
  if (!FHandle) return false;
  SetWindowPos(FHandle, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER);
  return true;
}

bool TWinFormController::SetCaption(const WideString& caption) {
  if (!FHandle) return false;
  // The form is told of the new text when WM_SETTEXT reaches AfterDefault, not here.
  WndAPI->SetWindowText(FHandle, caption);
  return true;
}

bool TWinFormController::SetCursor(int32_t cursor) {
  TFormUpdate u;
  u.Kind = fuCursor;
  u.Cursor = cursor;
  Update(u);
  if (FHandle) {
    POINT p;
    GetCursorPoint(p);
    // The shape changes at once just when the pointer is over the client area; elsewhere the next
    // WM_SETCURSOR decides. The uint16_t casts keep a negative x out of the y half: -5 is packed
    // as 65531.
    if (WindowFromPoint(p) == FHandle &&
        WndAPI->SendMessage(FHandle, WM_NCHITTEST, 0, LPARAM(uint16_t(p.x)) | (LPARAM(uint16_t(p.y)) << 16)) == HTCLIENT)
      SetCursorShape(FForm->Cursor());
  }
  return true;
}

// Returns false when nothing changes. Showing makes the window if needed and uses the form's show
// state; the form learns of the change when WM_SHOWWINDOW reaches AfterDefault.
bool TWinFormController::SetVisible(bool visible) {
  if (visible == FForm->Visible()) return false;
  if (visible) {
    CreateHandle();
    WndAPI->ShowWindow(FHandle, ShowIndexOf(FForm->ShowState()), true);
    return true;
  }
  if (!FHandle) return false;
  ::ShowWindow(FHandle, SW_HIDE);
  return true;
}

bool TWinFormController::SetOwnerless(bool ownerless) {
  if (!FHandle) return false;
  TFormUpdate u;
  u.Kind = fuOwnerless;
  u.Ownerless = ownerless;
  // The owner is chosen in CreateHandle, so the window is made anew. The update goes first because
  // CreateHandle reads Ownerless() from the form.
  Update(u);
  RecreateHandle();
  return true;
}

bool TWinFormController::SetStayOnTop(uint8_t value) {
  if (!FHandle) return false;
  TFormUpdate u;
  u.Kind = fuStayOnTop;
  u.StayOnTop = value;
  Update(u);
  SetWindowPos(FHandle, value ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE);
  return true;
}

bool TWinFormController::SetShowState(uint8_t state) {
  // A hidden window is left alone; SetVisible uses the form's show state when it shows the window.
  if (!FHandle || !IsWindowVisible(FHandle)) return false;
  TFormUpdate u;
  u.Kind = fuShowState;
  u.ShowState = state;
  Update(u);
  WndAPI->ShowWindow(FHandle, ShowIndexOf(state), true);
  return true;
}

// Writes both style words and has the frame recalculated, as the new styles would not show on it
// otherwise. SetWindowLong sends WM_STYLECHANGING, where OwnHandling would put its own computed
// bits in; FStylesChanging holds that back. The flag is cleared on the throwing path too, or later
// style changes from elsewhere would go unfiltered.
void TWinFormController::RewriteStyles(uint8_t kind, int32_t changedKind) {
  FStylesChanging = true;
  try {
    DWORD style, exStyle;
    ComputeFormStyles(FForm->ShowState(), kind, FForm->BorderIcons(), FForm->StayOnTop(), FForm->Visible(), style,
                      exStyle);
    WndAPI->SetWindowLong(FHandle, GWL_STYLE, LONG_PTR(style));
    WndAPI->SetWindowLong(FHandle, GWL_EXSTYLE, LONG_PTR(exStyle));
    SetWindowPos(FHandle, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
  } catch (...) {
    FStylesChanging = false;
    throw;
  }
  FStylesChanging = false;
  NotifyChanged(changedKind);
}

bool TWinFormController::SetBorderKind(uint8_t kind) {
  if (!FHandle) return false;
  TFormUpdate u;
  u.Kind = fuBorderKind;
  u.BorderKind = kind;
  Update(u);
  RewriteStyles(kind, fuBorderKind);
  return true;
}

bool TWinFormController::SetBorderIcons(uint8_t icons) {
  if (!FHandle) return false;
  TFormUpdate u;
  u.Kind = fuBorderIcons;
  u.BorderIcons = icons;
  Update(u);
  RewriteStyles(FForm->BorderKind(), fuBorderIcons);
  return true;
}

void TWinFormController::Activate() {
  LVX_ASSERT(FHandle != nullptr, "Activation of a form without a window");
  SetActiveWindow(FHandle);
}

// CloseQuery may replace the default action, which is to hide. For caFree the form is freed
// through a posted message, because Close may be running inside WM_CLOSE, and WndProc still uses
// this controller afterwards. Without a window the form is freed at once, so the caller must not
// touch it again.
void TWinFormController::Close() {
  int32_t action = caHide;
  FForm->CloseQuery(action);
  switch (action) {
    case caNone: break;
    case caHide: SetVisible(false); break;
    case caFree:
      if (FHandle) WndAPI->PostMessage(FHandle, FreeFormMessage, 0, 0);
      else FreeObject(FForm);
      break;
    case caMinimize: SetShowState(1); break;
    default: LVX_ASSERT_FAIL("Unknown close action");
  }
}

void TWinFormController::SetCapture() {
  LVX_ASSERT(FHandle != nullptr, "Capture for a form without a window");
  ::SetCapture(FHandle);
  // Reported when the capture was really obtained. Its loss is reported from WM_CAPTURECHANGED,
  // which is why ReleaseCapture sends no notice itself.
  if (GetCapture() == FHandle) NotifyChanged(fuCaptureChanged);
}

void TWinFormController::ReleaseCapture() {
  LVX_ASSERT(FHandle != nullptr, "Capture release for a form without a window");
  if (GetCapture() == FHandle) ::ReleaseCapture();
}

// Needs an existing window, unlike GetClientRect, which makes one. The repaint is requested
// without erasing the background.
void TWinFormController::Invalidate() {
  LVX_ASSERT(FHandle != nullptr, "Invalidation of a form without a window");
  ::InvalidateRect(FHandle, nullptr, FALSE);
}

void TWinFormController::InvalidateRect(const RECT& rect) {
  LVX_ASSERT(FHandle != nullptr, "Invalidation of a form without a window");
  ::InvalidateRect(FHandle, &rect, FALSE);
}

void TWinFormController::GetClientRect(RECT& rect) {
  CreateHandle();
  ::GetClientRect(FHandle, &rect);
}

// Gives 1 for minimized, 2 for maximized and 0 for the rest; no window and a failed query also
// give 0.
uint8_t TWinFormController::ShowStateOfWindow() {
  WINDOWPLACEMENT p;
  if (!FHandle || !GetWindowPlacement(FHandle, &p)) return 0;
  if (p.showCmd == UINT(SW_SHOWMINIMIZED) || p.showCmd == UINT(SW_MINIMIZE)) return 1;
  if (p.showCmd == UINT(SW_SHOWMAXIMIZED)) return 2;
  return 0;
}

// Action 1 takes the capture, and action 2 gives it back once no bit of 0x70 is left in shift:
// 0x10 keeps it, 0x04 releases it. The release waits until DoMouse is done, even by an exception,
// so the handler still runs with the capture. HasCapture is asked again because the handler may
// have lost it.
void TWinFormController::MouseRoutine(uint32_t shift, int32_t x, int32_t y, int32_t button, int32_t action) {
  bool release = false;
  if (ManagesCapture) {
    if (action == 1 && !HasCapture()) SetCapture();
    if (action == 2 && (shift & 0x70) == 0) release = true;
  }
  try {
    FForm->DoMouse(uint8_t(shift), x, y, button, uint8_t(action));
  } catch (...) {
    if (release && HasCapture()) ReleaseCapture();
    throw;
  }
  if (release && HasCapture()) ReleaseCapture();
}

// Mouse, wheel and key messages return early with handled still false, so WndProc also gives them
// to the default procedure.
void TWinFormController::OwnHandling(HWND wnd, TWndMessage& msg, bool& handled) {
  if (DecodeMouseMessage(wnd, msg, [this](uint32_t s, int32_t x, int32_t y, int32_t b, int32_t a) {
        MouseRoutine(s, x, y, b, a);
      }))
    return;
  if (DecodeWheelMessage(wnd, msg, [this](uint32_t s, int32_t x, int32_t y, int32_t d) {
        FForm->DoMouseWheel(uint8_t(s), x, y, d);
      }))
    return;
  if (DecodeKeyMessage(wnd, msg, [this](uint32_t s, uint16_t& key, int32_t kind) {
        key = FForm->DoKey(uint8_t(s), key, uint8_t(kind));
      }))
    return;
  switch (msg.Msg) {
    case WM_DESTROY:
      // Cleared before the default procedure runs; WndProc finishes the message with args.Wnd,
      // which does not depend on this member.
      FHandle = nullptr;
      break;
    case WM_ACTIVATE: {
      TFormUpdate batch[2];
      batch[0].Kind = fuVisible;
      batch[0].Visible = IsWindowVisible(wnd) != 0;
      batch[1].Kind = fuShowState;
      batch[1].ShowState = ShowStateOfWindow();
      ApplyUpdates(batch, 2);
      break;
    }
    case WM_CLOSE:
      // Set before Close, so that an exception from it does not lead to the default procedure,
      // which would destroy the window.
      handled = true;
      Close();
      break;
    case WM_SETCURSOR:
      // The low word is the hit-test code. Outside the client area the default procedure picks the
      // cursor, such as the sizing arrows on the frame.
      if ((msg.LParam & 0xFFFF) == HTCLIENT) {
        SetCursorShape(FForm->Cursor());
        msg.Result = 1;
        handled = true;
      }
      break;
    case WM_WINDOWPOSCHANGED: {
      RECT r;
      WndAPI->GetWindowBounds(wnd, r);
      // The message stays unhandled after the batch, since the default procedure derives WM_SIZE
      // and WM_MOVE from it.
      TFormUpdate batch[4];
      batch[0].Kind = fuPosition;
      batch[0].Left = r.left;
      batch[0].Top = r.top;
      batch[1].Kind = fuSize;
      batch[1].Width = r.right - r.left;
      batch[1].Height = r.bottom - r.top;
      batch[2].Kind = fuStayOnTop;
      batch[2].StayOnTop = (WndAPI->GetWindowLong(wnd, GWL_EXSTYLE) & WS_EX_TOPMOST) ? 1 : 0;
      batch[3].Kind = fuShowState;
      batch[3].ShowState = ShowStateOfWindow();
      ApplyUpdates(batch, 4);
      break;
    }
    case WM_STYLECHANGING:
      // For style changes not made by RewriteStyles, the bits within the form masks are replaced
      // by those computed from the form, and the bits outside them pass as requested.
      if (!FStylesChanging && msg.LParam) {
        auto* ss = reinterpret_cast<STYLESTRUCT*>(msg.LParam);
        DWORD style, exStyle;
        ComputeFormStyles(FForm->ShowState(), FForm->BorderKind(), FForm->BorderIcons(), FForm->StayOnTop(),
                          FForm->Visible(), style, exStyle);
        if (int(msg.WParam) == GWL_STYLE) ss->styleNew = (ss->styleNew & ~FormStyleMask) | (style & FormStyleMask);
        else if (int(msg.WParam) == GWL_EXSTYLE)
          ss->styleNew = (ss->styleNew & ~FormExStyleMask) | (exStyle & FormExStyleMask);
      }
      break;
    case WM_SYSCOMMAND:
      // Border kind 3 refuses sizing from the system menu or frame. The low four bits are masked
      // off because the system uses them itself: 0xF008 becomes 0xF000, which is SC_SIZE.
      if (FForm->BorderKind() == 3 && (msg.WParam & 0xFFF0) == SC_SIZE) {
        msg.Result = 0;
        handled = true;
      }
      break;
    case WM_SIZING:
      // The form may change the drag rectangle in place, before the system applies it.
      if (msg.LParam) FForm->AdjustBounds(*reinterpret_cast<RECT*>(msg.LParam));
      break;
    case WM_CAPTURECHANGED:
      NotifyChanged(fuCaptureChanged);
      break;
    default:
      break;
  }
}

// Runs for unhandled messages once the default procedure has done its part; for WM_SETTEXT, for
// instance, the new text can be read back just then.
void TWinFormController::AfterDefault(HWND wnd, TWndMessage& msg) {
  switch (msg.Msg) {
    case WM_ACTIVATE: {
      TFormUpdate u;
      // The high word tells whether the window is minimized, so it is masked off before the
      // comparison.
      u.Kind = (msg.WParam & 0xFFFF) != WA_INACTIVE ? fuActive : fuInactive;
      Update(u);
      break;
    }
    case WM_SETTEXT: {
      TFormUpdate u;
      u.Kind = fuCaption;
      WndAPI->GetWindowText(wnd, u.Caption);
      Update(u);
      break;
    }
    case WM_SHOWWINDOW: {
      TFormUpdate u;
      u.Kind = fuVisible;
      u.Visible = msg.WParam != 0;
      Update(u);
      break;
    }
    case WM_CANCELMODE: {
      TFormUpdate u;
      // This message carries no activation state, so the system is asked for it.
      u.Kind = GetActiveWindow() == wnd ? fuActive : fuInactive;
      Update(u);
      break;
    }
    case WM_NCHITTEST:
      // The range covers the eight sizing edges and corners. Reported as client area, they offer
      // no sizing by mouse for border kind 3.
      if (FForm->BorderKind() == 3 && msg.Result >= HTLEFT && msg.Result <= HTBOTTOMRIGHT) msg.Result = HTCLIENT;
      break;
    default:
      break;
  }
}

LRESULT TWinFormController::WndProc(TWndProcArgs& args) {
  // Dealt with before the rest and left at once, as no member may be used after the form is freed.
  // The test against 0 keeps message 0 from matching while no number has been taken.
  if (args.Msg == FreeFormMessage && FreeFormMessage != 0) {
    FreeObject(FForm);  // frees this controller and its window
    return 0;
  }
  TWndMessage m{args.Msg, args.WParam, args.LParam, 0};
  bool handled = false;
  try {
    HookManager->Dispatch(this, args.Wnd, m, handled);
    if (!handled) OwnHandling(args.Wnd, m, handled);
  } catch (...) {
    // Without an application object there is nobody to show the exception, so it goes to the
    // caller. Once shown, an unhandled message still gets its default processing.
    if (!WinApplication) throw;
    WinApplication->HandleException();
  }
  if (!handled) {
    m.Result = WndAPI->DefWindowProc(args.Wnd, m.Msg, m.WParam, m.LParam);
    AfterDefault(args.Wnd, m);
  }
  // Runs for handled messages as well, with the result already in m.
  HookManager->DispatchPostDefault(this, args.Wnd, m);
  return m.Result;
}
