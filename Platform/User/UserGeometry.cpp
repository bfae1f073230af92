// Window geometry: positions, sizes, showing and hiding, placement, coordinates, and the
// mirroring of top-level windows into the backend's native windows.
#include "Platform/User/UserState.h"

#include "Platform/Win32/Win32Kernel.h"

#include <algorithm>

namespace UserCore {

// Child windows have no native counterpart and return at once. The state is copied under the lock,
// while the hit test and the backend call run after its release.
void SyncNative(const std::shared_ptr<TWindow>& w) {
  if (w->Parent) return;
  TNativeWindowState st;
  {
    TGuard g(S().Lock);
    st.Wnd = w->Handle;
    st.Rect = w->Rect;
    st.Style = w->Style;
    st.ExStyle = w->ExStyle;
    st.Owned = w->Owner != nullptr;
    st.Title = w->Text;
    st.Store = w->Store;
    st.Visible = (w->Style & WS_VISIBLE) && !w->Dead && !w->Destroying;
  }
  // The WS_VISIBLE style stays as it is; only the native window's visibility also depends on the
  // monitor test.
  if (st.Visible) st.Visible = TouchesMonitor(st.Rect);
  if ((st.Style & WS_THICKFRAME) && !w->Destroying && !w->Dead) {
    // The window itself decides whether it can be resized, by its answer for its last pixel at the
    // bottom right. With right 300 and bottom 200 the point asked is (299, 199). An answer from
    // HTLEFT to HTBOTTOMRIGHT means a sizing border; HTCLIENT or HTCAPTION lies below that range
    // and means none.
    const LRESULT hit = Send(st.Wnd, WM_NCHITTEST, 0, MakeLParam(st.Rect.right - 1, st.Rect.bottom - 1));
    st.Resizable = hit >= HTLEFT && hit <= HTBOTTOMRIGHT;
  }
  Backend().SyncWindow(st);
}

UINT SizeKind(const TWindow& w) {
  // Minimized is tested first, so it wins when both bits are set.
  if (w.Style & WS_MINIMIZE) return SIZE_MINIMIZED;
  if (w.Style & WS_MAXIMIZE) return SIZE_MAXIMIZED;
  return SIZE_RESTORED;
}

// The steps depend on their order: the window may first alter the request, then rectangle and
// style change under the lock, then the store, the stacking and the repaints follow. The native
// window is synced next, and WM_WINDOWPOSCHANGED, focus and activation come last, when the new
// state is complete.
BOOL SetWindowPosOnGui(HWND wnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  auto w = Find(wnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  WINDOWPOS wp;
  wp.hwnd = wnd;
  wp.hwndInsertAfter = insertAfter;
  wp.x = x;
  wp.y = y;
  wp.cx = cx;
  wp.cy = cy;
  wp.flags = flags;
  if (!(flags & SWP_NOSENDCHANGING)) {
    // The handler gets the address of wp and may rewrite position, size or flags, so the placement
    // below reads wp and not the arguments. It may also destroy the window, hence the lookup after
    // it.
    Send(wnd, WM_WINDOWPOSCHANGING, 0, LPARAM(&wp));
    if (!Find(wnd)) return FALSE;
  }
  bool sizeChanged = false, moved = false, shown = false, hidden = false;
  std::shared_ptr<TBackingStore> resized;
  // A child's former place and its place among its siblings, for what the change uncovers.
  RECT oldRect;
  bool wasVisible = false;
  std::vector<HWND> oldSiblings;
  {
    TGuard g(S().Lock);
    oldRect = w->Rect;
    wasVisible = (w->Style & WS_VISIBLE) != 0;
    if (w->Parent)
      if (auto p = Find(w->Parent)) oldSiblings = p->Children;
    RECT r = w->Rect;
    if (!(wp.flags & SWP_NOMOVE)) {
      // A move keeps the size: (10,10)-(110,60) moved to x 30, y 10 becomes (30,10)-(130,60).
      // Asking for the present position does not count as a move.
      moved = wp.x != r.left || wp.y != r.top;
      const int width = r.right - r.left, height = r.bottom - r.top;
      r.left = wp.x;
      r.top = wp.y;
      r.right = wp.x + width;
      r.bottom = wp.y + height;
    }
    if (!(wp.flags & SWP_NOSIZE)) {
      // Negative sizes become zero, so the rectangle is not inverted.
      const int cw = std::max(0, wp.cx), ch = std::max(0, wp.cy);
      sizeChanged = cw != r.right - r.left || ch != r.bottom - r.top;
      r.right = r.left + cw;
      r.bottom = r.top + ch;
    }
    w->Rect = r;
    // The flags are corrected to what really happened, so WM_WINDOWPOSCHANGED reports a call with
    // unchanged bounds as neither move nor resize.
    if (!moved) wp.flags |= SWP_NOMOVE;
    if (!sizeChanged) wp.flags |= SWP_NOSIZE;
    if (!(wp.flags & SWP_NOZORDER) && !w->Parent) {
      if (wp.hwndInsertAfter == HWND_TOPMOST) w->ExStyle |= WS_EX_TOPMOST;
      if (wp.hwndInsertAfter == HWND_NOTOPMOST) w->ExStyle &= ~WS_EX_TOPMOST;
    }
    // Shown and hidden record a real transition. Showing a visible window therefore sets neither,
    // and causes no repaint or activation on that account.
    if ((wp.flags & SWP_SHOWWINDOW) && !(w->Style & WS_VISIBLE)) {
      w->Style |= WS_VISIBLE;
      shown = true;
    }
    if ((wp.flags & SWP_HIDEWINDOW) && (w->Style & WS_VISIBLE)) {
      w->Style &= ~WS_VISIBLE;
      hidden = true;
    }
    if (sizeChanged) resized = w->Store;
  }
  // Outside the window lock: a drawing thread holds the store's lock while it marks dirty
  // rectangles, which wakes the GUI thread through the window lock.
  if (resized) {
    // The size is read under the window lock, which is released before the store's lock is taken,
    // so this step does not hold both.
    int32_t width, height;
    {
      TGuard g(S().Lock);
      width = w->Rect.right - w->Rect.left;
      height = w->Rect.bottom - w->Rect.top;
    }
    resized->Lock();
    resized->Resize(width, height);
    resized->Unlock();
  }
  // a new band moves the client area: all of it repaints
  if ((sizeChanged || (flags & SWP_FRAMECHANGED)) && RecalcNonClient(wnd) && !sizeChanged) InvalidateAll(w);
  if (!(wp.flags & SWP_NOZORDER)) {
    HWND after = wp.hwndInsertAfter;
    if (after == HWND_BOTTOM) {
      if (w->Parent) SendToBack(wnd);
    } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST || !w->Parent) {
      // A top-level window comes to the front for every value but HWND_BOTTOM, which leaves its
      // place alone. Placing behind a given sibling is for children.
      BringToFront(wnd);
    } else {
      PlaceAfterSibling(wnd, after);
    }
  }
  if (w->Parent && !(wp.flags & SWP_NOREDRAW)) {
    bool restacked = false;
    {
      TGuard g(S().Lock);
      // Comparing the sibling order with the copy taken earlier keeps a stacking request that
      // changes nothing from causing a repaint.
      if (auto p = Find(w->Parent)) restacked = p->Children != oldSiblings;
    }
    // The parent and the children under the old place repaint what the window no longer
    // covers; the window repaints where it now shows.
    if (wasVisible && (moved || sizeChanged || hidden)) InvalidateUncovered(w->Parent, oldRect);
    if ((w->Style & WS_VISIBLE) && (moved || sizeChanged || shown || restacked)) InvalidateAll(w);
  } else if ((sizeChanged || shown) && !(wp.flags & SWP_NOREDRAW)) {
    InvalidateAll(w);
  }
  SyncNative(w);
  Send(wnd, WM_WINDOWPOSCHANGED, 0, LPARAM(&wp));
  if (hidden) {
    auto& s = S();
    HWND active, focus;
    {
      TGuard g(s.Lock);
      active = s.Active;
      focus = s.Focus;
    }
    // Focus must not stay inside a hidden window. It goes to the parent, or to no window when a
    // top-level one is hidden.
    if (focus && IsSelfOrDescendant(focus, wnd)) SetFocus(w->Parent ? w->Parent : nullptr);
    if (active == wnd) Deactivate(wnd);
  }
  if (shown && !(wp.flags & SWP_NOACTIVATE) && !w->Parent) SetActiveWindow(wnd);
  return TRUE;
}

}  // namespace UserCore

using namespace UserCore;

BOOL ShowWindow(HWND wnd, int command) {
  auto w = Find(wnd);
  if (!w) return FALSE;
  return BOOL(RunOnGui([&]() -> LRESULT {
    const bool wasVisible = (w->Style & WS_VISIBLE) != 0;
    UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER;
    bool activate = true;
    auto setState = [&](DWORD add, const RECT* r) {
      TGuard g(S().Lock);
      // The normal rectangle is saved only when leaving the normal state. Going from normal to
      // maximized and then to minimized thus keeps the first rectangle, and a restore returns to
      // it.
      if (!(w->Style & (WS_MINIMIZE | WS_MAXIMIZE))) w->NormalRect = w->Rect;
      w->Style = (w->Style & ~(WS_MINIMIZE | WS_MAXIMIZE)) | add;
      if (r) w->Rect = *r;
    };
    RECT target;
    switch (command) {
      case SW_HIDE:
        if (!wasVisible) return FALSE;
        Send(wnd, WM_SHOWWINDOW, FALSE, 0);
        SetWindowPosOnGui(wnd, nullptr, 0, 0, 0, 0, flags | SWP_HIDEWINDOW | SWP_NOACTIVATE);
        return TRUE;
      case SW_SHOWMAXIMIZED: {
        HMONITOR m = MonitorFromWindow(wnd, MONITOR_DEFAULTTONEAREST);
        MONITORINFO mi;
        GetMonitorInfoA(m, &mi);
        target = mi.rcWork;
        setState(WS_MAXIMIZE, nullptr);
        // Dropping SWP_NOMOVE and SWP_NOSIZE marks target as filled. The rectangle itself is left
        // for SetWindowPosOnGui to change, so that it notices the new size and resizes the store.
        flags = SWP_NOZORDER;
        break;
      }
      case SW_MINIMIZE:
      case SW_SHOWMINIMIZED:
      case SW_SHOWMINNOACTIVE:
        setState(WS_MINIMIZE, nullptr);
        // Of the three minimizing commands, SW_SHOWMINIMIZED alone activates the window.
        activate = command == SW_SHOWMINIMIZED;
        break;
      case SW_RESTORE:
      case SW_SHOWNORMAL:
      case SW_SHOWDEFAULT:
        // A window in its normal state keeps its rectangle; NormalRect is used only when coming
        // back from minimized or maximized.
        if (w->Style & (WS_MINIMIZE | WS_MAXIMIZE)) {
          TGuard g(S().Lock);
          target = w->NormalRect;
          w->Style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
          flags = SWP_NOZORDER;
        }
        break;
      case SW_SHOWNOACTIVATE:
      case SW_SHOWNA:
        activate = false;
        break;
      default:
        break;
    }
    if (!wasVisible) Send(wnd, WM_SHOWWINDOW, TRUE, 0);
    if (!activate) flags |= SWP_NOACTIVATE;
    // Target holds a value only in the cases that removed SWP_NOSIZE, so a new case that moves the
    // window must set both.
    if (!(flags & SWP_NOSIZE)) {
      SetWindowPosOnGui(wnd, nullptr, target.left, target.top, target.right - target.left,
                        target.bottom - target.top, flags | SWP_SHOWWINDOW);
    } else {
      SetWindowPosOnGui(wnd, nullptr, 0, 0, 0, 0, flags | SWP_SHOWWINDOW);
    }
    // Minimizing leaves the rectangle as it was, so the WM_SIZE for it is sent here explicitly.
    if (Find(wnd) && (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE))
      Send(wnd, WM_SIZE, SIZE_MINIMIZED, 0);
    // SetWindowPosOnGui activates only a window that was hidden before, so one already visible is
    // activated here.
    if (wasVisible && activate && !w->Parent && Find(wnd)) SetActiveWindow(wnd);
    return wasVisible ? TRUE : FALSE;
  }));
}

BOOL GetWindowPlacement(HWND wnd, WINDOWPLACEMENT* p) {
  auto w = Find(wnd);
  if (!w || !p) return FALSE;
  TGuard g(S().Lock);
  p->flags = 0;
  // Hidden takes precedence, so a hidden maximized window reports SW_HIDE.
  if (!(w->Style & WS_VISIBLE)) p->showCmd = SW_HIDE;
  else if (w->Style & WS_MINIMIZE) p->showCmd = SW_SHOWMINIMIZED;
  else if (w->Style & WS_MAXIMIZE) p->showCmd = SW_SHOWMAXIMIZED;
  else p->showCmd = SW_SHOWNORMAL;
  p->rcNormalPosition = (w->Style & (WS_MINIMIZE | WS_MAXIMIZE)) ? w->NormalRect : w->Rect;
  p->ptMinPosition = POINT{-1, -1};
  p->ptMaxPosition = POINT{-1, -1};
  return TRUE;
}

BOOL SetWindowPlacement(HWND wnd, const WINDOWPLACEMENT* p) {
  auto w = Find(wnd);
  if (!w || !p) return FALSE;
  const RECT r = p->rcNormalPosition;
  const bool special = (w->Style & (WS_MINIMIZE | WS_MAXIMIZE)) != 0;
  if (special) {
    TGuard g(S().Lock);
    // While the window is minimized or maximized the new rectangle is only stored. If showCmd is
    // SW_SHOWNORMAL, the ShowWindow call below takes it as the restore target.
    w->NormalRect = r;
  } else {
    SetWindowPos(wnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ShowWindow(wnd, int(p->showCmd));
  return TRUE;
}

BOOL SetWindowPos(HWND wnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  // This check fails early on the calling thread. SetWindowPosOnGui looks the window up again,
  // since it may be gone by the time the work runs.
  if (!Find(wnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return BOOL(RunOnGui([&]() -> LRESULT { return SetWindowPosOnGui(wnd, insertAfter, x, y, cx, cy, flags); }));
}

BOOL MoveWindow(HWND wnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(wnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL GetWindowRect(HWND wnd, RECT* rect) {
  if (!rect) return FALSE;
  if (wnd == kDesktop) {
    // The desktop has the bounds of the primary monitor; without a primary monitor the call fails.
    for (const auto& m : CurrentMonitors())
      if (m.Primary) {
        *rect = m.Bounds;
        return TRUE;
      }
    return FALSE;
  }
  auto w = Find(wnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  TGuard g(S().Lock);
  *rect = ScreenRect(w);
  return TRUE;
}

namespace {
// The client area in screen coordinates; the desktop's is the primary monitor.
BOOL ClientOnScreen(HWND wnd, RECT* r) {
  if (wnd == kDesktop) return GetWindowRect(wnd, r);
  auto w = Find(wnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  TGuard g(S().Lock);
  *r = ClientScreenRect(w);
  return TRUE;
}

// Moves a point by the client area's screen origin, one way (+1) or back (-1).
BOOL OffsetByOrigin(HWND wnd, POINT* p, int sign) {
  RECT r;
  if (!p || !ClientOnScreen(wnd, &r)) return FALSE;
  // With the client origin at (100, 50), client point (5, 5) becomes screen point (105, 55), and
  // sign -1 takes it back.
  p->x += sign * r.left;
  p->y += sign * r.top;
  return TRUE;
}
}  // namespace

BOOL GetClientRect(HWND wnd, RECT* rect) {
  RECT r;
  if (!rect || !ClientOnScreen(wnd, &r)) return FALSE;
  *rect = RECT{0, 0, r.right - r.left, r.bottom - r.top};
  return TRUE;
}

BOOL ClientToScreen(HWND wnd, POINT* p) { return OffsetByOrigin(wnd, p, 1); }
BOOL ScreenToClient(HWND wnd, POINT* p) { return OffsetByOrigin(wnd, p, -1); }

