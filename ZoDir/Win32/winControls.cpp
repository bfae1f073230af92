/*
 * Wraps child windows in control objects. Create takes the window class that ClassInfo describes,
 * keeps its procedure in ClassProc and registers a copy under the control's own name with
 * CreationProc in its place. CreationProc finds the object of a window and calls its WndProc,
 * where a derived class answers the message or passes it down to ClassProc. CreatingControl
 * carries the object from Create to the first message of its window.
 */
#include "ZoDir/Win32/winControls.h"

#include "Platform/Gdi/GdiBitmaps.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Graphics/ovImage.h"
#include "ZoDir/Win32/FastDIB.h"
#include "ZoDir/Win32/oxExceptions.h"
#include "ZoDir/Win32/winImageUtils.h"

#include <unordered_map>

TWinControl* CreatingControl = nullptr;

namespace {

// A window procedure is held as a pointer to such a record. This one must live as long as the
// program, since panels keep its address in ClassProc.
const TWndProcRecord kDefaultRecord{
    [](void*, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
      return DefWindowProcW(wnd, msg, wParam, lParam);
    },
    nullptr};


}  // namespace

// The class procedure of every control class. The first message of a window binds it to the
// control being made; from then on each message goes to that control's WndProc, which hands it
// to the copied class's procedure. After WM_NCDESTROY the window is unbound.
LRESULT TWinControl::CreationProc(void*, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  static std::unordered_map<HWND, TWinControl*> bound;  // GUI thread only
  auto it = bound.find(wnd);
  TWinControl* control = it != bound.end() ? it->second : nullptr;
  if (!control) {
    LVX_ASSERT(GetCurrentThreadId() == MainThreadId(), "TWinControl: windows are made on the main thread");
    control = CreatingControl;
    if (!control) return DefWindowProcW(wnd, msg, wParam, lParam);
    // Cleared before the message is handed on, so that a window made while it is handled is not
    // bound to this control as well.
    CreatingControl = nullptr;
    control->Window = wnd;
    bound[wnd] = control;
  }
  TWndProcArgs args{wnd, msg, wParam, lParam};
  const LRESULT r = control->WndProc(args);
  // Handle values are reused, and a stale entry would send a new window's messages to this
  // control. The entry is erased by key because an insertion during WndProc may have invalidated
  // the iterator.
  if (msg == WM_NCDESTROY) bound.erase(wnd);
  return r;
}

void TWinControl::Create(HWND parent) {
  // Set before ClassInfo is called, as TWinPanel::ClassInfo already reads the name.
  WindowClassName = Utf8ToUtf16(ClassName());
  WNDCLASSW wc;
  ClassInfo(wc);
  // Kept before wc gets the new procedure, and needed before CreateWindowExW, because messages
  // sent during creation are already forwarded to it.
  ClassProc = wc.lpfnWndProc;
  static const TWndProcRecord creation{&TWinControl::CreationProc, nullptr};
  WNDCLASSW registered;
  const bool known = GetClassInfoW(GetModuleInstance(), WindowClassName.c_str(), &registered) != 0;
  // A class registered earlier with this same procedure is reused. One of the same name with
  // another procedure would bypass the controls, so it is replaced.
  if (!known || registered.lpfnWndProc != &creation) {
    if (known) UnregisterClassW(WindowClassName.c_str(), GetModuleInstance());
    wc.hInstance = GetModuleInstance();
    wc.lpfnWndProc = &creation;
    wc.lpszClassName = WindowClassName.c_str();
    if (!RegisterClassW(&wc)) RaiseLastOSError();
  }
  TCreateParams p;
  CreateParams(p);
  CreatingControl = this;
  HWND wnd = CreateWindowExW(p.ExStyle, WindowClassName.c_str(), p.Caption.c_str(), p.Style, p.X, p.Y, p.Width, p.Height,
                             parent, nullptr, GetModuleInstance(), p.Param);
  // Also covers a creation that failed before any message came; otherwise the next unbound window
  // would be tied to this control.
  CreatingControl = nullptr;
  if (!wnd) RaiseLastOSError();
  Window = wnd;
  if (parent) TakeFont(parent);
}

void TWinControl::Dispose() {
  TCommonObject::Dispose();
  // DestroyWindow still sends messages through this object's WndProc, so it has to run while the
  // object is alive. IsWindow skips a handle whose window is already gone.
  if (Window && IsWindow(Window)) DestroyWindow(Window);
  Window = nullptr;
}

void TWinControl::TakeFont(HWND from) {
  if (!Window) return;
  // The handle itself is passed on, not a copy of the font, so the font must outlive its use in
  // this control.
  const LRESULT font = SendMessageW(from, WM_GETFONT, 0, 0);
  SendMessageW(Window, WM_SETFONT, WPARAM(font), 0);
}

void TWinControl::CreateParams(TCreateParams& p) {
  p = TCreateParams{};
  p.Style = WS_CHILD;
}

LRESULT TWinControl::WndProc(TWndProcArgs& a) {
  if (a.Msg == WM_SETFONT) Font = reinterpret_cast<HANDLE>(a.WParam);
  // Answered from the remembered handle, because a class built on the default procedure does not
  // store a font. Without one the question goes to ClassProc.
  if (a.Msg == WM_GETFONT && Font) return reinterpret_cast<LRESULT>(Font);
  const LRESULT r = CallWindowProcW(ClassProc, a.Wnd, a.Msg, a.WParam, a.LParam);
  // The window's last message: the control forgets the window.
  if (a.Msg == WM_NCDESTROY && a.Wnd == Window) Window = nullptr;
  return r;
}

void TWinControl::GetBounds(RECT& rect) {
  rect = RECT{};
  if (Window) WndAPI->GetWindowBounds(Window, rect);
}

void TWinControl::SetBounds(const RECT& r) {
  SetWindowPos(Window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER);
}

void TWinControl::SetText(const WideString& text) { SetWindowTextW(Window, text.c_str()); }

void TWinControl::SetParent(HWND parent) {
  ::SetParent(Window, parent);
  TakeFont(parent);
}

void TWinControl::Show(bool visible) { ShowWindow(Window, visible ? SW_SHOW : SW_HIDE); }

// ---- label ---------------------------------------------------------------------------------

void TWinLabel::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  p.Width = 31;
  p.Height = 13;
  p.ExStyle |= WS_EX_TRANSPARENT;
}

void TWinLabel::ClassInfo(WNDCLASSW& wc) {
  if (!GetClassInfoW(nullptr, u"Static", &wc) && !GetClassInfoW(GetModuleInstance(), u"Static", &wc))
    RaiseLastOSError();
}

LRESULT TWinLabel::WndProc(TWndProcArgs& a) {
  // Claims the background as erased without painting, so what the parent drew stays visible behind
  // the text.
  if (a.Msg == WM_ERASEBKGND) return 1;
  // Copied first, since the base WndProc sets Window to null on the window's last message.
  HWND wnd = Window;
  const LRESULT r = TWinControl::WndProc(a);
  // A click counts only if the label holds the mouse capture at release and the pointer is still
  // inside its client area.
  if (a.Msg == WM_LBUTTONUP && wnd && GetCapture() == wnd && OnClick) {
    POINT p;
    RECT client;
    GetCursorPos(&p);
    ScreenToClient(wnd, &p);
    GetClientRect(wnd, &client);
    if (p.x >= client.left && p.x < client.right && p.y >= client.top && p.y < client.bottom) OnClick(this);
  }
  return r;
}

// ---- panels --------------------------------------------------------------------------------

void TWinPanel::ClassInfo(WNDCLASSW& wc) {
  wc = WNDCLASSW{};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &kDefaultRecord;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = WindowClassName.c_str();
}

void TImagePanel::Dispose() {
  FreeAndNil(Picture);
  FreeAndNil(Fitted);
  TWinPanel::Dispose();
}

void TImagePanel::Clear() {
  FreeAndNil(Picture);
  FreeAndNil(Fitted);
  if (Window) InvalidateRect(Window, nullptr, TRUE);
}

bool TImagePanel::LoadPicture(const WideString& fileName) {
  Clear();
  try {
    Picture = LoadImageFromFile(fileName);
  } catch (const std::exception&) {
    Picture = nullptr;
  }
  if (Window) InvalidateRect(Window, nullptr, TRUE);
  return Picture != nullptr;
}

void TImagePanel::Paint() {
  RECT client{};
  GetClientRect(Window, &client);
  const int cw = client.right, ch = client.bottom;
  // Fitted caches the picture scaled to the current client size. It is built at the first paint
  // that needs it and dropped by Clear and by WM_SIZE.
  if (Picture && !Fitted && cw > 0 && ch > 0)
    Fitted = CreateFittedDib(Picture, cw, ch, GetSysColor(COLOR_BTNFACE), true, true);
  HDC dc = GetDC(Window);
  HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  if (Fitted) {
    const int pw = Fitted->Width, ph = Fitted->AbsHeight;
    const int top = ph < ch ? (ch - ph) / 2 : 0;
    const int left = pw < cw ? (cw - pw) / 2 : 0;
    // The bands fill just what the picture leaves free, so nothing is painted twice and flickers.
    // With a 200 x 100 client and a 100 x 100 picture, left is 50 and top 0: the side bands are 50
    // wide, the other two are empty and skipped.
    const RECT bands[4] = {{0, 0, cw, top}, {0, top + ph, cw, ch}, {0, top, left, top + ph},
                           {left + pw, top, cw, top + ph}};
    for (const RECT& b : bands)
      if (b.right > b.left && b.bottom > b.top) FillRect(dc, &b, face);
    BitBlt(dc, left, top, pw, ph, Fitted->hDC, 0, 0, SRCCOPY);
  } else {
    RECT update{};
    if (!GetUpdateRect(Window, &update, FALSE) || update.right <= update.left) update = client;
    FillRect(dc, &update, face);
  }
  ReleaseDC(Window, dc);
  // Painting went through GetDC, which does not validate. Without this call WM_PAINT would keep
  // coming.
  ValidateRect(Window, nullptr);
}

LRESULT TImagePanel::WndProc(TWndProcArgs& a) {
  switch (a.Msg) {
    case WM_SIZE:
      FreeAndNil(Fitted);
      // The whole panel is repainted, as a new size moves the centred picture too.
      InvalidateRect(Window, nullptr, TRUE);
      break;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
    default:
      break;
  }
  return TWinPanel::WndProc(a);
}
