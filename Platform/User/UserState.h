// Inside the window services: the records and the one state they live in, shared by the
// subsystem files of Platform/User. Callers outside the layer never include this header.
//
// All window state is under one lock; window procedures are never called while it is held.
// Each queue has its own mutex, taken after the state lock where both are needed.
#pragma once

#include "Platform/User/UserBackend.h"
#include "Platform/User/UserWindows.h"
#include "Platform/Win32/Win32Kernel.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace UserCore {

// ---- records ---------------------------------------------------------------------------------
struct TClass {
  std::u16string Name;  // as registered
  std::u16string Key;   // lower case, for lookup
  WNDCLASSW Wc;
  ATOM Atom = 0;
};

// A window's own scroll bar (SB_HORZ, SB_VERT): its range, page and position.
struct TScrollBarState {
  int Min = 0, Max = 0;
  UINT Page = 0;
  int Pos = 0, TrackPos = 0;
};

struct TWindow {
  HWND Handle = nullptr;
  std::shared_ptr<TClass> Class;
  WNDPROC Proc = nullptr;
  DWORD Style = 0;
  DWORD ExStyle = 0;
  RECT Rect;        // top-level: screen; child: parent's client coordinates
  RECT NormalRect;  // placement while minimized or maximized
  HWND Parent = nullptr;  // WS_CHILD windows
  HWND Owner = nullptr;   // top-level windows
  std::vector<HWND> Children;  // sibling order, front first (creation order)
  LONG_PTR UserData = 0;
  LONG_PTR Id = 0;
  HINSTANCE Instance = nullptr;
  std::vector<uint8_t> Extra;
  std::u16string Text;
  bool Destroying = false;
  bool Dead = false;
  bool UpdatePending = false;
  RECT Update;
  // A child's non-client band on each side (left, top, right, bottom thickness): its scroll
  // bars, set by WM_NCCALCSIZE; the client area is the window's rectangle less the band.
  RECT Nc;
  bool NcPending = false;  // the band needs WM_NCPAINT
  TScrollBarState Bars[2];  // SB_HORZ, SB_VERT
  std::shared_ptr<TBackingStore> Store;  // top-level only
};

struct TSlot {
  uint32_t Generation = 1;
  std::shared_ptr<TWindow> Window;
};

struct TQueue;

// A message or an operation sent to the thread of a queue; the sender waits for Done.
struct TSent {
  HWND Wnd = nullptr;
  UINT Msg = 0;
  WPARAM W = 0;
  LPARAM L = 0;
  std::function<LRESULT()> Op;  // an operation run on the owner thread
  LRESULT Result = 0;
  bool Done = false;
  std::shared_ptr<TQueue> Sender;  // null for notifications
};

struct TQueue {
  DWORD ThreadId = 0;
  std::mutex M;
  std::condition_variable Cv;
  std::deque<std::shared_ptr<TSent>> Sent;
  std::deque<MSG> Posted;
  std::deque<MSG> Input;
  bool Quit = false;
  int QuitCode = 0;
  uint64_t Sequence = 0;  // moves on every arrival or wake
  int InSend = 0;
  DWORD LastMessageTime = 0;
};

struct TTimerRec {
  HWND Wnd;
  UINT_PTR Id;
  UINT Interval;
  uint64_t Due;
  DWORD ThreadId;
};

struct THook {
  HOOKPROC Proc;
};

struct TClick {
  HWND Wnd = nullptr;
  int Button = -1;
  uint64_t Time = 0;
  POINT Pt;
};

struct TState {
  std::recursive_mutex Lock;
  std::vector<TSlot> Slots;
  std::vector<uint32_t> FreeSlots;
  std::vector<std::shared_ptr<TClass>> Classes;
  ATOM NextAtom = 0xC000;
  std::vector<HWND> ZOrder;  // top-level windows, front first
  std::vector<TTimerRec> Timers;
  std::vector<std::shared_ptr<THook>> KeyboardHooks;  // newest first
  std::map<std::u16string, UINT> MessageNames;
  UINT NextMessageName = 0xC000;
  std::vector<TMonitorDesc> Monitors;
  bool MonitorsRead = false;
  std::vector<std::pair<int, std::function<void()>>> DisplayListeners;
  int NextListener = 1;
  HWND Focus = nullptr, Active = nullptr, Capture = nullptr;
  uint8_t Keys[256] = {};
  POINT Cursor;
  TClick LastClick;
  HCURSOR CurrentCursor = nullptr;
  // SetCursor(nullptr) was the last call: no cursor over the program's windows.
  bool CursorRemoved = false;
  int CursorCount = 0;
  std::unordered_map<DWORD, std::shared_ptr<TQueue>> Queues;
  std::unique_ptr<IUserBackend> Backend;
  bool BackendChosen = false;
  bool NullBackend = true;
  DWORD GuiThread = 0;
  bool SystemClassesRegistered = false;
  // The scroll bar part held down (a SB_ part code, -1 none), on which bar of which window,
  // and for the thumb the pointer's offset into it along the bar.
  HWND ScrollWnd = nullptr;
  int ScrollBar = 0, ScrollPart = -1, ScrollGrab = 0;
};

TState& S();
using TGuard = std::lock_guard<std::recursive_mutex>;

inline HWND const kDesktop = reinterpret_cast<HWND>(uintptr_t(0x10));
inline constexpr uint64_t kDoubleClickMs = 500;

// The backend in use, chosen at first use (UserState.cpp).
IUserBackend& Backend();
uint64_t Now();

// ---- rectangles ------------------------------------------------------------------------------------
RECT Intersect(const RECT& a, const RECT& b);
bool Empty(const RECT& r);
RECT Union(const RECT& a, const RECT& b);
// A rectangle of at least one pixel each way, for the monitor a point or line lies on.
RECT AtLeastOnePixel(RECT r);
LPARAM MakeLParam(int lo, int hi);
std::u16string LowerKey(const char16_t* text);

// ---- queues and sending (UserQueues.cpp) ------------------------------------------------------------
std::shared_ptr<TQueue> OwnQueue();
bool OnGuiThread();
void Wake(TQueue& q);
void WakeGui();
// Runs an operation on the GUI thread and waits for it.
LRESULT RunOnGui(std::function<LRESULT()> op);
// Runs a void operation on the GUI thread and waits for it.
template <typename F>
void OnGui(F&& f) {
  RunOnGui([&]() -> LRESULT {
    f();
    return 0;
  });
}
// Input for the GUI thread's queue, stamped with the current time.
void QueueInput(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, POINT pt = POINT{});
// Empties the calling thread's posted and input lists and its quit request.
void ClearOwnQueue();
bool Matches(const MSG& m, HWND filter, UINT first, UINT last);
// Sends on the GUI thread (the messages of the window services themselves).
LRESULT Send(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- the window tree (UserWindowTree.cpp, UserGeometry.cpp) -------------------------------------------
std::shared_ptr<TWindow> Find(HWND wnd);
HWND TopLevelOf(HWND wnd);
// The window's rectangle in screen coordinates (under the lock).
RECT ScreenRect(const std::shared_ptr<TWindow>& w);
// Its client area in screen coordinates (under the lock).
RECT ClientScreenRect(const std::shared_ptr<TWindow>& w);
// Asks a child for its client area (WM_NCCALCSIZE) after its size or frame changed; true when
// the band changed.
bool RecalcNonClient(HWND wnd);
// Top-level windows move to the front of the z order; children to the front of their siblings.
void BringToFront(HWND wnd);
void SendToBack(HWND wnd);
// A child placed right behind one of its siblings.
void PlaceAfterSibling(HWND wnd, HWND sibling);
// The children of a window in sibling order, front first (under the lock).
std::vector<HWND> ChildrenOf(HWND wnd);
// True when wnd is ancestor itself or lies inside it.
bool IsSelfOrDescendant(HWND wnd, HWND ancestor);
UINT SizeKind(const TWindow& w);
BOOL SetWindowPosOnGui(HWND wnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
// Mirrors a top-level window into its native window.
void SyncNative(const std::shared_ptr<TWindow>& w);

// ---- clipping (UserClipping.cpp) --------------------------------------------------------------------------
// Removes cut from a list of rectangles that do not overlap, splitting those it crosses.
void SubtractRect(std::vector<RECT>& rects, const RECT& cut);
// The window's visible region in screen coordinates (under the lock): of its client area, or
// of the whole window with its non-client band.
std::vector<RECT> VisibleRegion(const std::shared_ptr<TWindow>& w, bool whole = false);
// The draw area of the whole window (window coordinates), for its non-client band.
bool GetWindowFrameDrawArea(HWND wnd, TWindowDrawArea& area);

// ---- painting (UserPaint.cpp) ---------------------------------------------------------------------------
// The whole window and every child in it need painting (a window shown, sized or uncovered).
void InvalidateAll(const std::shared_ptr<TWindow>& w);
// Adds a rectangle (client coordinates; null: all of it) to the window's update area and to its
// visible children under it; a window with WS_CLIPCHILDREN passes it on only with allChildren
// (state lock held).
void InvalidateTree(const std::shared_ptr<TWindow>& w, const RECT* rect, bool allChildren);
// A child's former place (its parent's client coordinates) uncovered: the parent and every
// child there repaint.
void InvalidateUncovered(HWND parent, const RECT& rect);
// A WM_PAINT for the first window with a pending update that passes the filter.
bool FindPaint(HWND filter, MSG* out);

// ---- focus and activation (UserFocus.cpp) ---------------------------------------------------------------
// Sends WM_NCACTIVATE / WM_ACTIVATE (inactive) to wnd and forgets it as the active window.
void Deactivate(HWND wnd);

// ---- controls and dialogs (UserControls.cpp, UserDialogs.cpp) ----------------------------------------------
// Registers BUTTON, EDIT, STATIC, LISTBOX and the dialog class once.
void EnsureSystemClasses();
void RegisterDialogClass();
// Fills part of a window's client area (its own coordinates, COLORREF colour) in the backing
// store that holds it, clipped to the window's visible region.
void FillClient(HWND wnd, RECT rect, DWORD colorref);
// Fills a rectangle of a draw area (its coordinates).
void FillArea(const TWindowDrawArea& area, RECT rect, DWORD colorref);

// ---- scroll bars (UserScrollBars.cpp) ---------------------------------------------------------------------
// The default handling of a window's own scroll bars: WM_NCCALCSIZE, WM_NCHITTEST,
// WM_NCPAINT and the pointer on the bars; false when the message is none of these.
bool ScrollBarDefault(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
// The window whose scroll bar holds the pointer (its moves and release go to the bar).
HWND ScrollBarTracking();

// ---- monitors (UserMonitors.cpp) ------------------------------------------------------------------------
std::vector<TMonitorDesc> CurrentMonitors();
bool TouchesMonitor(const RECT& r);

}  // namespace UserCore
