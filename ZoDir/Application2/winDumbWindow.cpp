/*
 * Makes a hidden pop-up window on first use and routes its messages to an object. The class is
 * registered with CreationProc; on the first message that procedure finds the object in tCreating,
 * stores the window handle in it and puts the object's thunk in its own place. Later messages go
 * straight to ObjectProc and on to the virtual WndProc.
 */
#include "ZoDir/Application2/winDumbWindow.h"

#include <mutex>

namespace {
const char16_t kClassName[] = u"TDumbWindow";
bool gRegistered = false;
// Creation may be asked from any thread and runs on the GUI thread: one at a time.
std::mutex gCreateLock;
TDumbWindow* tCreating = nullptr;
}  // namespace

// The window's first message: bind it to the object being created.
LRESULT TDumbWindow::CreationProc(void*, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  TDumbWindow* self = tCreating;
  if (!self) return DefWindowProcW(wnd, msg, wParam, lParam);
  tCreating = nullptr;
  self->Handle = wnd;
  WndAPI->SetWindowLong(wnd, GWLP_WNDPROC,
                        LONG_PTR(reinterpret_cast<intptr_t>(static_cast<TWndProcRecord*>(self->FThunk))));
  TWndProcArgs args{wnd, msg, wParam, lParam};
  return self->ObjectProc(args);
}

void TDumbWindow::WndProc(TWndMessage& msg) {
  msg.Result = WndAPI->DefWindowProc(Handle, msg.Msg, msg.WParam, msg.LParam);
}

LRESULT TDumbWindow::ObjectProc(TWndProcArgs& args) {
  TWndMessage m{args.Msg, args.WParam, args.LParam, 0};
  // WndProc passes Handle to the default procedure, so Handle is cleared after the call, on the
  // throwing path too. The next SetBounds then makes a new window.
  if (args.Msg == WM_DESTROY) {
    try {
      WndProc(m);
    } catch (...) {
      Handle = nullptr;
      throw;
    }
    Handle = nullptr;
    return m.Result;
  }
  WndProc(m);
  return m.Result;
}

void TDumbWindow::CreateHandle() {
  // The thunk outlives a destroyed window and serves the next one as well.
  if (!FThunk) FThunk = MakeWindowProcThunk(WndMethodOf<TDumbWindow, &TDumbWindow::ObjectProc>(this));
  static const TWndProcRecord creation{CreationProc, nullptr};
  if (!gRegistered) {
    WNDCLASSW wc;
    wc.lpfnWndProc = &creation;
    wc.hInstance = GetModuleInstance();
    wc.lpszClassName = kClassName;
    LVX_ASSERT(WndAPI->RegisterClass(wc) != 0, "TDumbWindow class can not be registered");
    gRegistered = true;
  }
  std::lock_guard<std::mutex> g(gCreateLock);
  tCreating = this;
  TWndCreateParams p;
  p.ClassName = kClassName;
  p.Style = WS_POPUP;
  p.ExStyle = WS_EX_TOOLWINDOW;
  HWND wnd = WndAPI->CreateWindow(p, nullptr);
  tCreating = nullptr;
  LVX_ASSERT(wnd != nullptr, "TDumbWindow can not be created");
}

void TDumbWindow::SetBounds(const RECT& r) {
  if (!Handle) CreateHandle();
  // For {10, 20, 110, 70} the window goes to (10, 20), 100 wide and 50 high.
  SetWindowPos(Handle, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOOWNERZORDER);
}

void TDumbWindow::Dispose() {
  // Destroyed before the thunk is freed, as DestroyWindow still sends messages through it.
  if (Handle) WndAPI->DestroyWindow(Handle);
  Handle = nullptr;
  FreeThunk(FThunk);
  TCommonObject::Dispose();
}
