// The default window procedure: creation text, closing, painting and erasing, activation and
// focus, text, position notices, system keys and commands, the cursor, hit testing, and the
// window's own scroll bars (UserScrollBars.cpp).
#include "Platform/User/UserScrollBars.h"
#include "Platform/User/UserState.h"

#include <algorithm>

using namespace UserCore;

LRESULT DefWindowProcW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto w = Find(wnd);
  if (!w) return 0;
  if (LRESULT bars = 0; ScrollBarDefault(wnd, msg, wParam, lParam, bars)) return bars;
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      TGuard g(S().Lock);
      if (cs && cs->lpszName) w->Text = cs->lpszName;
      return TRUE;
    }
    case WM_CLOSE:
      DestroyWindow(wnd);
      return 0;
    case WM_PAINT:
      ValidateRect(wnd, nullptr);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_NCACTIVATE:
      return TRUE;
    case WM_MOUSEACTIVATE:
      return MA_ACTIVATE;
    case WM_ACTIVATE:
      if ((wParam & 0xFFFF) != WA_INACTIVE) {
        HWND focus = GetFocus();
        if (!focus || TopLevelOf(focus) != wnd) SetFocus(wnd);
      }
      return 0;
    case WM_CANCELMODE:
      if (GetCapture() == wnd) ReleaseCapture();
      return 0;
    case WM_SETTEXT: {
      {
        TGuard g(S().Lock);
        const auto* t = reinterpret_cast<const char16_t*>(lParam);
        w->Text = t ? t : u"";
      }
      SyncNative(w);
      return TRUE;
    }
    case WM_GETTEXTLENGTH: {
      TGuard g(S().Lock);
      return LRESULT(w->Text.size());
    }
    case WM_GETTEXT: {
      auto* buf = reinterpret_cast<char16_t*>(lParam);
      if (!buf || wParam == 0) return 0;
      TGuard g(S().Lock);
      const size_t n = std::min(w->Text.size(), size_t(wParam) - 1);
      std::copy_n(w->Text.data(), n, buf);
      buf[n] = 0;
      return LRESULT(n);
    }
    case WM_WINDOWPOSCHANGED: {
      auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
      if (!wp) return 0;
      RECT r, band;
      UINT kind;
      {
        TGuard g(S().Lock);
        r = w->Rect;
        band = w->Nc;
        kind = SizeKind(*w);
      }
      // WM_MOVE tells where the client area lies, WM_SIZE its size
      if (!(wp->flags & SWP_NOMOVE)) Send(wnd, WM_MOVE, 0, MakeLParam(r.left + band.left, r.top + band.top));
      if (!(wp->flags & SWP_NOSIZE))
        Send(wnd, WM_SIZE, kind,
             MakeLParam(std::max<LONG>(0, r.right - r.left - band.left - band.right),
                        std::max<LONG>(0, r.bottom - r.top - band.top - band.bottom)));
      return 0;
    }
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4 && (lParam & (1 << 29))) PostMessageW(TopLevelOf(wnd), WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) Send(wnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_SETCURSOR: {
      // A child's parent decides first; then the client area takes the class cursor (none
      // leaves the cursor to the program) and the sizing borders their arrows.
      HWND parent = nullptr;
      HCURSOR classCursor;
      {
        TGuard g(S().Lock);
        if (w->Style & WS_CHILD) parent = w->Parent;
        classCursor = w->Class->Wc.hCursor;
      }
      if (parent && SendMessageW(parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
      const LRESULT hit = int16_t(lParam & 0xFFFF);
      const char16_t* shape = IDC_ARROW;
      switch (hit) {
        case HTCLIENT:
          // only over the window itself: a child's cursor is not its parent's
          if (!classCursor || HWND(wParam) != wnd) return FALSE;
          SetCursor(classCursor);
          return TRUE;
        case HTLEFT: case HTRIGHT: shape = IDC_SIZEWE; break;
        case HTTOP: case HTBOTTOM: shape = IDC_SIZENS; break;
        case HTTOPLEFT: case HTBOTTOMRIGHT: shape = IDC_SIZENWSE; break;
        case HTTOPRIGHT: case HTBOTTOMLEFT: shape = IDC_SIZENESW; break;
        case HTNOWHERE: return FALSE;
        default: break;
      }
      SetCursor(LoadCursorW(nullptr, shape));
      return TRUE;
    }
    case WM_NCHITTEST: {
      // No frame is drawn by us: a sizable top-level window's outer band of the sizing-frame
      // width answers as its sizing borders.
      const POINT p{int16_t(lParam & 0xFFFF), int16_t((lParam >> 16) & 0xFFFF)};
      RECT r;
      DWORD style;
      bool child;
      {
        TGuard g(S().Lock);
        r = ScreenRect(w);
        style = w->Style;
        child = w->Parent != nullptr;
      }
      if (p.x < r.left || p.x >= r.right || p.y < r.top || p.y >= r.bottom) return HTNOWHERE;
      if (child || !(style & WS_THICKFRAME) || (style & (WS_MAXIMIZE | WS_MINIMIZE))) return HTCLIENT;
      const int f = GetSystemMetrics(SM_CXSIZEFRAME);
      const bool left = p.x < r.left + f, right = p.x >= r.right - f;
      const bool top = p.y < r.top + f, bottom = p.y >= r.bottom - f;
      if (top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
      if (bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
      if (left) return HTLEFT;
      if (right) return HTRIGHT;
      return HTCLIENT;
    }
    default:
      return 0;
  }
}
