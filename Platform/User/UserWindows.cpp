/*
 * Provides Win32-style windows, messages, timers, painting, input and monitors on top of an
 * exchangeable native backend. Nearly all state sits in one TState behind a recursive lock, which
 * is released before messages are sent. Windows belong to a single GUI thread, recorded at unit
 * start; other threads put a record into its queue and wait for the answer. Input enters through
 * the UserInput functions, which pick a target and queue a message; Fetch hands it to the message
 * loop and DispatchMessageW calls the window procedure. Pixels go into a TBackingStore, whose
 * dirty rectangles wake the GUI thread.
 */
#include "Platform/User/UserWindows.h"

#include "Platform/User/UserBackend.h"
#include "Platform/Win32/Win32Kernel.h"
#include "Platform/Win32/Win32Units.h"

#include <algorithm>
#include <cstring>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <unordered_map>
#include <utility>

namespace {

// ---- records ---------------------------------------------------------------------------------
struct TClass {
  std::u16string Name;  // as registered
  std::u16string Key;   // lower case, for lookup
  // Kept with its name and menu pointers cleared by RegisterClassW; GetClassInfoW points the name
  // at the Name field instead.
  WNDCLASSW Wc;
  ATOM Atom = 0;
};

// One window. The record is shared, so code that found it can still read it after the handle died.
// Fields change under the state lock.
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
  LONG_PTR UserData = 0;
  LONG_PTR Id = 0;
  HINSTANCE Instance = nullptr;
  // The class's extra bytes, zeroed at creation and reached through the window longs with an index
  // of 0 or more.
  std::vector<uint8_t> Extra;
  std::u16string Text;
  // Set when destruction starts, while Dead is set at its end. In between Find still returns the
  // window, so WM_DESTROY and WM_NCDESTROY can be delivered.
  bool Destroying = false;
  bool Dead = false;
  // Update means something only while this is set; it is a single bounding rectangle in the
  // window's own coordinates.
  bool UpdatePending = false;
  RECT Update;
  std::shared_ptr<TBackingStore> Store;  // top-level only
};

// A place in the handle table. Generations start at 1 and grow with each destruction, so the first
// window of slot 0 has the handle 0x100000001 and the next one 0x200000001.
struct TSlot {
  uint32_t Generation = 1;
  std::shared_ptr<TWindow> Window;
};

struct TQueue;

// One call from another thread: a window message, or an operation when Op is set. Result and Done
// are guarded by the mutex of the sender's queue, on which the sender waits.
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

// The message queue of one thread; M guards the lists, the quit state and the counters. Sent
// records run before anything else is fetched, then Posted, then Input.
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
  // A depth, not a flag: a handler that waits for a reply can run further sent messages inside
  // itself.
  int InSend = 0;
  DWORD LastMessageTime = 0;
};

// Due is in milliseconds of the program clock. No WM_TIMER is ever queued; FindTimer makes one
// when a due record is met.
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

// The last button press, kept to recognize a double click. Button -1 matches no real button.
struct TClick {
  HWND Wnd = nullptr;
  int Button = -1;
  uint64_t Time = 0;
  POINT Pt;
};

// All window state is under one lock; window procedures are never called while it is held.
struct TState {
  // Recursive because helpers nest: FindPaint holds it while Matches calls Find, which takes it
  // again.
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
  std::vector<TMonitorDesc> NullMonitors;
  std::vector<TMonitorDesc> Monitors;
  // False makes CurrentMonitors ask the backend again; it is cleared when the backend or the
  // monitors change.
  bool MonitorsRead = false;
  std::vector<std::pair<int, std::function<void()>>> DisplayListeners;
  int NextListener = 1;
  HWND Focus = nullptr, Active = nullptr, Capture = nullptr;
  // Bit 0x80 means the key is down, bit 1 is the toggle state that flips with each new press.
  uint8_t Keys[256] = {};
  POINT Cursor;
  TClick LastClick;
  HCURSOR CurrentCursor = nullptr;
  int CursorCount = 0;
  std::unordered_map<DWORD, std::shared_ptr<TQueue>> Queues;
  std::unique_ptr<IUserBackend> Backend;
  bool BackendChosen = false;
  TUserBackendKind Kind = TUserBackendKind::Null;
  DWORD GuiThread = 0;
};

TState& S() {
  static TState* state = new TState;  // outlives static destructors of other modules
  return *state;
}

using TGuard = std::lock_guard<std::recursive_mutex>;

// The upper half is zero while window generations start at 1, so it doesn't collide with a window
// handle.
HWND const kDesktop = reinterpret_cast<HWND>(uintptr_t(0x10));
int gInstanceTag;
constexpr uint64_t kDoubleClickMs = 500;

// ---- backend -------------------------------------------------------------------------------------
class TNullBackend final : public IUserBackend {
public:
  // False sends Fetch to the queue's condition variable instead of a native wait, and Wake skips
  // the native wake-up.
  bool HasEvents() const override { return false; }
  void SyncWindow(const TNativeWindowState&) override {}
  void DestroyNative(HWND) override {}
  void Pump() override {}
  void Wait(uint32_t) override {}
  void Wake() override {}
  std::vector<TMonitorDesc> Monitors() override { return S().NullMonitors; }
};

// Chooses the backend on the first call and keeps it. If no SDL backend could be made, the null
// one takes over and Kind says so, so the reference is valid either way.
IUserBackend& Backend() {
  auto& s = S();
  TGuard g(s.Lock);
  if (!s.BackendChosen) {
    s.BackendChosen = true;
    s.Kind = PlatformHeadless() ? TUserBackendKind::Null : TUserBackendKind::Sdl;
    if (s.Kind == TUserBackendKind::Sdl) s.Backend = CreateSdlBackend();
    if (!s.Backend) {
      s.Kind = TUserBackendKind::Null;
      s.Backend = std::make_unique<TNullBackend>();
    }
  }
  return *s.Backend;
}

uint64_t Now() { return GetTimeSource().NowMs(); }

// ---- handles -----------------------------------------------------------------------------------
HWND MakeHandle(uint32_t index, uint32_t generation) {
  return reinterpret_cast<HWND>((uintptr_t(generation) << 32) | uintptr_t(index + 1));
}

// Finds the live record of a handle. Null wraps to index 0xFFFFFFFF and fails the bounds test; a
// stale handle fails the generation test.
std::shared_ptr<TWindow> Find(HWND wnd) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(wnd);
  const uint32_t index = uint32_t(v & 0xFFFFFFFFu) - 1;
  const uint32_t generation = uint32_t(v >> 32);
  auto& s = S();
  TGuard g(s.Lock);
  if (index >= s.Slots.size()) return nullptr;
  TSlot& slot = s.Slots[index];
  if (slot.Generation != generation || !slot.Window || slot.Window->Dead) return nullptr;
  return slot.Window;
}

// Makes the lookup key for class and message names: null counts as empty, and only A to Z are
// folded.
std::u16string LowerKey(const char16_t* text) {
  std::u16string k = text ? text : u"";
  for (auto& c : k)
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  return k;
}

// ---- queues --------------------------------------------------------------------------------------
struct TQueueHolder {
  std::shared_ptr<TQueue> Q;
  ~TQueueHolder();
};
thread_local TQueueHolder tQueue;

void Complete(const std::shared_ptr<TSent>& sent, LRESULT result);

TQueueHolder::~TQueueHolder() {
  if (!Q) return;
  // The list is moved out under the locks and completed after them, because Complete takes the
  // mutex of another queue. Without the answer of 0, the senders would wait forever for a thread
  // that has ended.
  std::deque<std::shared_ptr<TSent>> pending;
  {
    auto& s = S();
    TGuard g(s.Lock);
    s.Queues.erase(Q->ThreadId);
    std::lock_guard<std::mutex> lq(Q->M);
    pending.swap(Q->Sent);
  }
  for (auto& p : pending) Complete(p, 0);
}

// Creates the calling thread's queue on first use and registers it. Until then QueueOf gives null
// for this thread and others can't post to it.
std::shared_ptr<TQueue> OwnQueue() {
  if (!tQueue.Q) {
    auto q = std::make_shared<TQueue>();
    q->ThreadId = GetCurrentThreadId();
    auto& s = S();
    TGuard g(s.Lock);
    s.Queues[q->ThreadId] = q;
    tQueue.Q = q;
  }
  return tQueue.Q;
}

std::shared_ptr<TQueue> QueueOf(DWORD threadId) {
  auto& s = S();
  TGuard g(s.Lock);
  auto it = s.Queues.find(threadId);
  return it == s.Queues.end() ? nullptr : it->second;
}

bool OnGuiThread() { return GetCurrentThreadId() == S().GuiThread; }

void Wake(TQueue& q) {
  {
    std::lock_guard<std::mutex> l(q.M);
    // Counted under the mutex, so a waiter that noted the old number sees the change even if the
    // notification came before it started to wait.
    ++q.Sequence;
  }
  q.Cv.notify_all();
  // The GUI thread may be sleeping inside the native event wait, which the condition variable
  // can't end.
  if (q.ThreadId == S().GuiThread && Backend().HasEvents()) Backend().Wake();
}

void Complete(const std::shared_ptr<TSent>& sent, LRESULT result) {
  // No sender means a notification: nobody waits for its result.
  if (!sent->Sender) return;
  {
    // Result, Done and Sequence change under the same mutex the sender's wait uses, so it can't
    // see Done without the result.
    std::lock_guard<std::mutex> l(sent->Sender->M);
    sent->Result = result;
    sent->Done = true;
    ++sent->Sender->Sequence;
  }
  sent->Sender->Cv.notify_all();
}

LRESULT CallProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<TWindow> w = Find(wnd);
  if (!w) return 0;
  WNDPROC proc;
  {
    TGuard g(S().Lock);
    // Copied under the lock and called outside it, since another thread may replace the procedure
    // and handlers must run unlocked.
    proc = w->Proc;
  }
  if (!proc || !proc->Function) return DefWindowProcW(wnd, msg, wParam, lParam);
  return proc->Function(proc->Context, wnd, msg, wParam, lParam);  // w keeps the record alive
}

// Runs the messages sent to this thread. Returns true when one ran.
bool DeliverSent(TQueue& q) {
  bool any = false;
  for (;;) {
    std::shared_ptr<TSent> sent;
    {
      std::lock_guard<std::mutex> l(q.M);
      if (q.Sent.empty()) return any;
      sent = q.Sent.front();
      q.Sent.pop_front();
      ++q.InSend;
    }
    any = true;
    LRESULT result = 0;
    try {
      result = sent->Op ? sent->Op() : CallProc(sent->Wnd, sent->Msg, sent->W, sent->L);
    } catch (...) {
      {
        std::lock_guard<std::mutex> l(q.M);
        --q.InSend;
      }
      Complete(sent, 0);
      throw;
    }
    {
      std::lock_guard<std::mutex> l(q.M);
      --q.InSend;
    }
    Complete(sent, result);
  }
}

// Waits for the sent record's completion while delivering what is sent to this thread.
LRESULT WaitForReply(const std::shared_ptr<TQueue>& own, const std::shared_ptr<TSent>& sent) {
  for (;;) {
    // Serving its own list while waiting is what keeps two threads that send to each other from
    // blocking for good.
    DeliverSent(*own);
    std::unique_lock<std::mutex> l(own->M);
    // Done may be read here because own is the record's sender, so this is the mutex that Complete
    // holds when it sets it.
    if (sent->Done) return sent->Result;
    if (!own->Sent.empty()) continue;
    own->Cv.wait(l, [&] { return sent->Done || !own->Sent.empty(); });
    if (sent->Done) return sent->Result;
  }
}

// Runs an operation on the GUI thread and waits for it.
LRESULT RunOnGui(std::function<LRESULT()> op) {
  // On the GUI thread the operation runs at once; queueing it there would wait for itself.
  if (OnGuiThread()) return op();
  std::shared_ptr<TQueue> gui = QueueOf(S().GuiThread);
  if (!gui) return op();  // no GUI queue yet: nothing can race with us there
  auto sent = std::make_shared<TSent>();
  // Callers capture their locals by reference, which holds because this function doesn't return
  // before the operation is done.
  sent->Op = std::move(op);
  auto own = OwnQueue();
  sent->Sender = own;
  {
    std::lock_guard<std::mutex> l(gui->M);
    gui->Sent.push_back(sent);
  }
  Wake(*gui);
  return WaitForReply(own, sent);
}

// The GUI thread makes its queue on demand; other threads get null until it has one, and callers
// must cope with that.
std::shared_ptr<TQueue> GuiQueue() {
  auto& s = S();
  if (OnGuiThread()) return OwnQueue();
  return QueueOf(s.GuiThread);
}

// Appends to the input list, which Fetch reads after the posted one. Without a GUI queue the
// message is dropped.
void QueueInput(const MSG& m) {
  auto q = GuiQueue();
  if (!q) return;
  {
    std::lock_guard<std::mutex> l(q->M);
    q->Input.push_back(m);
  }
  Wake(*q);
}

// ---- geometry ---------------------------------------------------------------------------------------
POINT ClientOrigin(const std::shared_ptr<TWindow>& w) {
  // Adds up the rectangles from the window to its top-level parent. A child at 5,5 in a window at
  // 100,100 starts at 105,105; here windows have no border band.
  POINT p{w->Rect.left, w->Rect.top};
  HWND parent = w->Parent;
  while (parent) {
    auto pw = Find(parent);
    if (!pw) break;
    p.x += pw->Rect.left;
    p.y += pw->Rect.top;
    parent = pw->Parent;
  }
  return p;
}

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  // Right and bottom are exclusive, so touching rectangles don't overlap: 0 to 10 and 10 to 20
  // give left 10 and right 10, which becomes the zero rectangle.
  if (r.left >= r.right || r.top >= r.bottom) return RECT{};
  return r;
}
bool Empty(const RECT& r) { return !(r.left < r.right && r.top < r.bottom); }
// Smallest rectangle around both. An empty one is ignored, otherwise a zero rectangle would
// stretch the result to the origin.
RECT Union(const RECT& a, const RECT& b) {
  if (Empty(a)) return b;
  if (Empty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// Packs two signed 16-bit numbers, the second into the upper half: -1 and 2 give 0x0002FFFF.
// Larger values lose their upper bits.
LPARAM MakeLParam(int lo, int hi) {
  return LPARAM(uint32_t(uint16_t(int16_t(lo))) | (uint32_t(uint16_t(int16_t(hi))) << 16));
}

std::vector<TMonitorDesc> CurrentMonitors() {
  auto& s = S();
  {
    TGuard g(s.Lock);
    // The cached list is used until MonitorsRead is cleared; the backend is asked only on a miss.
    if (s.MonitorsRead) return s.Monitors;
  }
  std::vector<TMonitorDesc> m = Backend().Monitors();
  // The list must never be empty, as GetSystemMetrics and others index the primary monitor without
  // a test.
  if (m.empty()) m.push_back(TMonitorDesc{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1080}, true});
  TGuard g(s.Lock);
  s.Monitors = m;
  s.MonitorsRead = true;
  return m;
}

bool TouchesMonitor(const RECT& r) {
  for (const auto& m : CurrentMonitors()) {
    RECT test = r;
    // An empty rectangle is widened to one pixel, so that a window of size zero is still judged by
    // its corner.
    if (test.right <= test.left) test.right = test.left + 1;
    if (test.bottom <= test.top) test.bottom = test.top + 1;
    if (!Empty(Intersect(test, m.Bounds))) return true;
  }
  return false;
}

void SyncNative(const std::shared_ptr<TWindow>& w) {
  // Children have no native window; they appear through the store of their top-level window.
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
  // A window off all monitors is reported as hidden while its own visible bit stays set. It must
  // be synchronized again when the monitors change.
  if (st.Visible) st.Visible = TouchesMonitor(st.Rect);
  Backend().SyncWindow(st);
}

// Reads the key state of this moment. A press updates the keys before its message is built, so the
// button-down message carries its own button flag.
WPARAM MouseKeyFlags() {
  auto& s = S();
  WPARAM f = 0;
  if (s.Keys[VK_LBUTTON] & 0x80) f |= MK_LBUTTON;
  if (s.Keys[VK_RBUTTON] & 0x80) f |= MK_RBUTTON;
  if (s.Keys[VK_MBUTTON] & 0x80) f |= MK_MBUTTON;
  if (s.Keys[VK_SHIFT] & 0x80) f |= MK_SHIFT;
  if (s.Keys[VK_CONTROL] & 0x80) f |= MK_CONTROL;
  return f;
}

bool Matches(const MSG& m, HWND filter, UINT first, UINT last) {
  // First and last both 0 mean no restriction by message number.
  if (first != 0 || last != 0) {
    if (m.message < first || m.message > last) return false;
  }
  if (!filter) return true;
  // The filter -1 selects messages that belong to no window. Any other filter also lets through
  // messages for windows below it.
  if (filter == reinterpret_cast<HWND>(intptr_t(-1))) return m.hwnd == nullptr;
  HWND h = m.hwnd;
  while (h) {
    if (h == filter) return true;
    auto w = Find(h);
    h = w ? w->Parent : nullptr;
  }
  return false;
}

// WM_PAINT is never queued: it is made up from the pending flag on each call, so it returns until
// the window is validated.
bool FindPaint(DWORD, HWND filter, MSG* out) {
  auto& s = S();
  TGuard g(s.Lock);
  for (auto& slot : s.Slots) {
    auto& w = slot.Window;
    if (!w || w->Dead || !w->UpdatePending) continue;
    MSG m;
    m.hwnd = w->Handle;
    m.message = WM_PAINT;
    if (!Matches(m, filter, 0, 0)) continue;
    *out = m;
    return true;
  }
  return false;
}

bool FindTimer(DWORD thread, HWND filter, bool remove, MSG* out, uint64_t& nextDue) {
  auto& s = S();
  TGuard g(s.Lock);
  const uint64_t now = Now();
  TTimerRec* best = nullptr;
  for (auto& t : s.Timers) {
    if (t.ThreadId != thread) continue;
    MSG m;
    m.hwnd = t.Wnd;
    m.message = WM_TIMER;
    if (!Matches(m, filter, 0, 0)) continue;
    if (t.Due <= now) {
      // Among the due timers the one waiting longest wins; those not yet due only shorten nextDue,
      // which limits how long Fetch sleeps.
      if (!best || t.Due < best->Due) best = &t;
    } else {
      nextDue = std::min(nextDue, t.Due);
    }
  }
  if (!best) return false;
  out->hwnd = best->Wnd;
  out->message = WM_TIMER;
  out->wParam = best->Id;
  out->lParam = 0;
  // Rearmed from now, not from the old due time, so a late loop gets one message instead of a
  // burst. With interval 100 and due time 1000, a fetch at 1350 gives one WM_TIMER and the next is
  // due at 1450.
  if (remove) best->Due = now + best->Interval;
  return true;
}

// The message retrieval shared by GetMessage and PeekMessage, in the Win32 order: sent,
// posted, input, quit, paint, timers.
bool Fetch(MSG* out, HWND filter, UINT first, UINT last, bool remove, bool wait) {
  auto q = OwnQueue();
  const bool gui = q->ThreadId == S().GuiThread;
  for (;;) {
    // Native events are pumped first, because they fill the input list that is searched below.
    if (gui) Backend().Pump();
    DeliverSent(*q);
    uint64_t seq;
    auto take = [&](std::deque<MSG>& list) {
      for (auto it = list.begin(); it != list.end(); ++it) {
        if (!Matches(*it, filter, first, last)) continue;
        *out = *it;
        if (remove) list.erase(it);
        return true;
      }
      return false;
    };
    {
      std::lock_guard<std::mutex> l(q->M);
      // A record sent after DeliverSent ran still goes first, so the loop starts over instead of
      // returning a posted message.
      if (!q->Sent.empty()) continue;
      // Noted under the same lock as the search. Whatever arrives later changes the number, and
      // the wait at the end returns at once instead of missing it.
      seq = q->Sequence;
      if (take(q->Posted) || take(q->Input)) {
        q->LastMessageTime = out->time;
        return true;
      }
      // Reached only when no posted or input message matched, so a quit request waits for those.
      // Removing it clears the flag, and it is delivered once.
      if (q->Quit && ((first == 0 && last == 0) || (first <= WM_QUIT && WM_QUIT <= last))) {
        *out = MSG{};
        out->message = WM_QUIT;
        out->wParam = WPARAM(q->QuitCode);
        if (remove) q->Quit = false;
        return true;
      }
    }
    // Painting comes before timers: a window procedure that never validates would receive WM_PAINT
    // again and again and hold the timers back.
    if ((first == 0 && last == 0) || (first <= WM_PAINT && WM_PAINT <= last)) {
      if (FindPaint(q->ThreadId, filter, out)) return true;
    }
    uint64_t nextDue = UINT64_MAX;
    if ((first == 0 && last == 0) || (first <= WM_TIMER && WM_TIMER <= last)) {
      if (FindTimer(q->ThreadId, filter, remove, out, nextDue)) {
        out->time = DWORD(Now());
        return true;
      }
    }
    if (!wait) return false;
    // Timers follow the program clock, which tests may drive by hand: wake at least every
    // 50 ms to look again.
    uint32_t ms = 50;
    if (nextDue != UINT64_MAX) {
      const uint64_t now = Now();
      // A timer due in 20 ms gives a wait of 20, one due in 300 ms gives 50, and one already
      // overdue gives 0.
      ms = uint32_t(std::min<uint64_t>(50, nextDue > now ? nextDue - now : 0));
    }
    if (gui && Backend().HasEvents()) {
      // With a native event source the thread must sleep there, or it would miss native input.
      // Wake ends this sleep through the backend.
      Backend().Wait(ms);
    } else {
      std::unique_lock<std::mutex> l(q->M);
      q->Cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return q->Sequence != seq; });
    }
  }
}

// ---- windows ------------------------------------------------------------------------------------
LRESULT Send(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) { return SendMessageW(wnd, msg, wParam, lParam); }

// Minimized is tested first, so a window with both bits set counts as minimized.
UINT SizeKind(const TWindow& w) {
  if (w.Style & WS_MINIMIZE) return SIZE_MINIMIZED;
  if (w.Style & WS_MAXIMIZE) return SIZE_MAXIMIZED;
  return SIZE_RESTORED;
}

void InvalidateAll(const std::shared_ptr<TWindow>& w) {
  TGuard g(S().Lock);
  // Nobody is woken here: the callers run on the GUI thread, where Fetch looks for paint work
  // before it sleeps.
  w->UpdatePending = true;
  w->Update = RECT{0, 0, w->Rect.right - w->Rect.left, w->Rect.bottom - w->Rect.top};
}

void BringToFront(HWND wnd) {
  auto& s = S();
  TGuard g(s.Lock);
  auto w = Find(wnd);
  if (!w || w->Parent) return;
  auto& z = s.ZOrder;
  // Children have no place in this list. A topmost window goes to index 0, others behind the
  // leading topmost ones: raising B in T, A, B gives T, B, A.
  z.erase(std::remove(z.begin(), z.end(), wnd), z.end());
  size_t at = 0;
  if (!(w->ExStyle & WS_EX_TOPMOST)) {
    while (at < z.size()) {
      auto o = Find(z[at]);
      if (!o || !(o->ExStyle & WS_EX_TOPMOST)) break;
      ++at;
    }
  }
  z.insert(z.begin() + long(at), wnd);
}

// Follows Parent links up to the window without one; a null or dead handle on the way gives null.
HWND TopLevelOf(HWND wnd) {
  HWND h = wnd;
  for (;;) {
    auto w = Find(h);
    if (!w) return nullptr;
    if (!w->Parent) return h;
    h = w->Parent;
  }
}

// Carries out moves, resizes, showing and hiding: asks the procedure, updates the record, resizes
// the store, synchronizes the native window, reports the change, and then settles activation. Must
// run on the GUI thread, since it sends messages directly.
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
  // The handler may change position, size and flags through the pointer, so everything below uses
  // wp and not the arguments.
  Send(wnd, WM_WINDOWPOSCHANGING, 0, LPARAM(&wp));
  if (!Find(wnd)) return FALSE;
  bool sizeChanged = false, moved = false, shown = false, hidden = false;
  std::shared_ptr<TBackingStore> resized;
  {
    TGuard g(S().Lock);
    RECT r = w->Rect;
    if (!(wp.flags & SWP_NOMOVE)) {
      moved = wp.x != r.left || wp.y != r.top;
      const int width = r.right - r.left, height = r.bottom - r.top;
      r.left = wp.x;
      r.top = wp.y;
      r.right = wp.x + width;
      r.bottom = wp.y + height;
    }
    if (!(wp.flags & SWP_NOSIZE)) {
      // Negative sizes become 0, which keeps the rectangle from inverting and the store's pixel
      // count from going wrong.
      const int cw = std::max(0, wp.cx), ch = std::max(0, wp.cy);
      sizeChanged = cw != r.right - r.left || ch != r.bottom - r.top;
      r.right = r.left + cw;
      r.bottom = r.top + ch;
    }
    w->Rect = r;
    // Flags for what didn't change are added, so that DefWindowProcW sends WM_MOVE and WM_SIZE for
    // real changes alone.
    if (!moved) wp.flags |= SWP_NOMOVE;
    if (!sizeChanged) wp.flags |= SWP_NOSIZE;
    if (!(wp.flags & SWP_NOZORDER) && !w->Parent) {
      if (wp.hwndInsertAfter == HWND_TOPMOST) w->ExStyle |= WS_EX_TOPMOST;
      if (wp.hwndInsertAfter == HWND_NOTOPMOST) w->ExStyle &= ~WS_EX_TOPMOST;
    }
    if ((wp.flags & SWP_SHOWWINDOW) && !(w->Style & WS_VISIBLE)) {
      w->Style |= WS_VISIBLE;
      shown = true;
    }
    if ((wp.flags & SWP_HIDEWINDOW) && (w->Style & WS_VISIBLE)) {
      w->Style &= ~WS_VISIBLE;
      hidden = true;
    }
    // The store is only remembered here; for a child it is null and the resize below is skipped.
    if (sizeChanged) resized = w->Store;
  }
  // Outside the window lock: a drawing thread holds the store's lock while it marks dirty
  // rectangles, which wakes the GUI thread through the window lock.
  if (resized) {
    int32_t width, height;
    {
      TGuard g(S().Lock);
      width = w->Rect.right - w->Rect.left;
      height = w->Rect.bottom - w->Rect.top;
    }
    // Resizing replaces the pixel buffer, so it has to exclude threads that are drawing into the
    // old one.
    resized->Lock();
    resized->Resize(width, height);
    resized->Unlock();
  }
  if (!(wp.flags & SWP_NOZORDER) && wp.hwndInsertAfter != HWND_BOTTOM) BringToFront(wnd);
  if ((sizeChanged || shown) && !(wp.flags & SWP_NOREDRAW)) InvalidateAll(w);
  // The native window is brought up to date before the procedure hears of the change, so its
  // handler works with the final state.
  SyncNative(w);
  Send(wnd, WM_WINDOWPOSCHANGED, 0, LPARAM(&wp));
  // A hidden window gives up the focus within it and its activation. Both are read again here,
  // because the message just sent may have moved them.
  if (hidden) {
    auto& s = S();
    HWND active, focus;
    {
      TGuard g(s.Lock);
      active = s.Active;
      focus = s.Focus;
    }
    if (focus && TopLevelOf(focus) == wnd) SetFocus(nullptr);
    if (active == wnd) {
      Send(wnd, WM_NCACTIVATE, FALSE, 0);
      Send(wnd, WM_ACTIVATE, WA_INACTIVE, 0);
      TGuard g(s.Lock);
      // The deactivation handlers may already have activated something else; that choice is kept.
      if (s.Active == wnd) s.Active = nullptr;
    }
  }
  // Activation follows a real change from hidden to shown. ShowWindow handles the window that was
  // visible before.
  if (shown && !(wp.flags & SWP_NOACTIVATE) && !w->Parent) SetActiveWindow(wnd);
  return TRUE;
}

void DestroyOnGui(HWND wnd) {
  auto w = Find(wnd);
  if (!w) return;
  auto& s = S();
  std::vector<HWND> owned, children;
  {
    TGuard g(s.Lock);
    // Makes destruction happen once: a nested call from a handler returns here, while the outer
    // one finishes.
    if (w->Destroying) return;
    w->Destroying = true;
    // Both lists are filled under the lock and worked through without it, since every nested
    // destruction sends messages and changes the slots.
    for (auto& slot : s.Slots) {
      auto& o = slot.Window;
      if (!o || o->Dead || o.get() == w.get()) continue;
      if (o->Owner == wnd) owned.push_back(o->Handle);
      if (o->Parent == wnd) children.push_back(o->Handle);
    }
  }
  // Owned windows go completely before this one hears WM_DESTROY; children go between WM_DESTROY
  // and WM_NCDESTROY, so the parent can still reach them in the first message.
  for (HWND o : owned) DestroyOnGui(o);
  Backend().DestroyNative(wnd);
  HWND capture, active, focus;
  {
    TGuard g(s.Lock);
    capture = s.Capture;
    active = s.Active;
    focus = s.Focus;
    // Records of a dead window would otherwise keep coming due.
    s.Timers.erase(std::remove_if(s.Timers.begin(), s.Timers.end(),
                                  [&](const TTimerRec& t) { return t.Wnd == wnd; }),
                   s.Timers.end());
    w->Style &= ~WS_VISIBLE;
  }
  if (capture == wnd) ReleaseCapture();
  if (focus && TopLevelOf(focus) == TopLevelOf(wnd)) {
    TGuard g(s.Lock);
    if (s.Focus == focus) s.Focus = nullptr;
  }
  if (active == wnd) {
    Send(wnd, WM_NCACTIVATE, FALSE, 0);
    Send(wnd, WM_ACTIVATE, WA_INACTIVE, 0);
    TGuard g(s.Lock);
    if (s.Active == wnd) s.Active = nullptr;
  }
  Send(wnd, WM_DESTROY, 0, 0);
  for (HWND c : children) DestroyOnGui(c);
  Send(wnd, WM_NCDESTROY, 0, 0);
  {
    TGuard g(s.Lock);
    w->Dead = true;
    const uintptr_t v = reinterpret_cast<uintptr_t>(wnd);
    const uint32_t index = uint32_t(v & 0xFFFFFFFFu) - 1;
    if (index < s.Slots.size() && s.Slots[index].Window == w) {
      s.Slots[index].Window.reset();
      // From here on the old handle no longer matches. The slot goes to the free list, and its
      // next window gets a new generation.
      ++s.Slots[index].Generation;
      s.FreeSlots.push_back(index);
    }
    s.ZOrder.erase(std::remove(s.ZOrder.begin(), s.ZOrder.end(), wnd), s.ZOrder.end());
    if (s.Focus == wnd) s.Focus = nullptr;
    if (s.Active == wnd) s.Active = nullptr;
    // Forgets the last press, so it can't be paired with a later one.
    if (s.LastClick.Wnd == wnd) s.LastClick = TClick{};
  }
}

// Checks class and parent, builds a hidden record, enters it in the handle table and lets the
// procedure confirm it. Any refusal destroys the window again and yields null.
HWND CreateOnGui(DWORD exStyle, const char16_t* className, const char16_t* windowName, DWORD style,
                 int x, int y, int width, int height, HWND parent, void* menu, void* param) {
  auto& s = S();
  std::shared_ptr<TClass> cls;
  {
    TGuard g(s.Lock);
    const std::u16string key = LowerKey(className);
    for (auto& c : s.Classes)
      if (c->Key == key) cls = c;
  }
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  if ((style & WS_CHILD) && !Find(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // The default marker in x discards y too, and the one in width discards the height.
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) width = height = 0;
  auto w = std::make_shared<TWindow>();
  w->Class = cls;
  w->Proc = cls->Wc.lpfnWndProc;
  // The visible bit is left out so that the window appears through ShowWindow, after WM_CREATE
  // succeeded.
  w->Style = style & ~WS_VISIBLE;
  w->ExStyle = exStyle;
  w->Rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
  w->NormalRect = w->Rect;
  if (style & WS_CHILD) {
    w->Parent = parent;
    // A child's menu argument is its control id.
    w->Id = LONG_PTR(reinterpret_cast<uintptr_t>(menu));
  } else {
    w->Owner = Find(parent) ? TopLevelOf(parent) : nullptr;
    // Top-level windows own the pixels; children draw into the store of their top-level window.
    w->Store = std::make_shared<TBackingStore>();
    w->Store->Resize(std::max(0, width), std::max(0, height));
  }
  w->Extra.assign(size_t(std::max(0, cls->Wc.cbWndExtra)), 0);
  w->Instance = cls->Wc.hInstance;
  {
    TGuard g(s.Lock);
    uint32_t index;
    // The generation was raised when the slot was freed, so the new handle differs from all
    // earlier ones of this slot.
    if (!s.FreeSlots.empty()) {
      index = s.FreeSlots.back();
      s.FreeSlots.pop_back();
    } else {
      index = uint32_t(s.Slots.size());
      s.Slots.emplace_back();
    }
    s.Slots[index].Window = w;
    w->Handle = MakeHandle(index, s.Slots[index].Generation);
  }
  if (!w->Parent) BringToFront(w->Handle);
  HWND wnd = w->Handle;
  CREATESTRUCTW cs;
  cs.lpCreateParams = param;
  cs.hInstance = cls->Wc.hInstance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.x = x;
  cs.y = y;
  cs.cx = width;
  cs.cy = height;
  cs.style = LONG(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  bool ok = false;
  try {
    // The chain stops at the first failure: WM_CREATE is not sent if WM_NCCREATE answered 0 or the
    // window vanished in it. Zero refuses the first message, -1 the second.
    ok = Send(wnd, WM_NCCREATE, 0, LPARAM(&cs)) != 0 && Find(wnd) &&
         Send(wnd, WM_CREATE, 0, LPARAM(&cs)) != -1 && Find(wnd);
  } catch (...) {
    // Cleans up the half-created window before the exception leaves; if a handler destroyed it
    // already, the call finds nothing and returns.
    DestroyOnGui(wnd);
    throw;
  }
  if (!ok) {
    DestroyOnGui(wnd);
    return nullptr;
  }
  if (style & WS_VISIBLE) ShowWindow(wnd, SW_SHOW);
  return wnd;
}

// Sends a style change through WM_STYLECHANGING / WM_STYLECHANGED.
LONG_PTR SetStyleOnGui(HWND wnd, int index, DWORD value) {
  auto w = Find(wnd);
  if (!w) return 0;
  STYLESTRUCT ss;
  {
    TGuard g(S().Lock);
    ss.styleOld = index == GWL_STYLE ? w->Style : w->ExStyle;
  }
  ss.styleNew = value;
  // The handler may alter styleNew, and the edited value is the one stored. If it destroys the
  // window, the change is dropped and the answer is 0.
  Send(wnd, WM_STYLECHANGING, WPARAM(index), LPARAM(&ss));
  if (!Find(wnd)) return 0;
  {
    TGuard g(S().Lock);
    if (index == GWL_STYLE) {
      // visibility goes through ShowWindow, not the style long
      w->Style = (ss.styleNew & ~WS_VISIBLE) | (w->Style & WS_VISIBLE);
    } else {
      w->ExStyle = ss.styleNew;
    }
  }
  Send(wnd, WM_STYLECHANGED, WPARAM(index), LPARAM(&ss));
  // Borders, topmost state and the like may depend on the style, so the native window is told as
  // well.
  SyncNative(w);
  return LONG_PTR(ss.styleOld);
}

// The old window is deactivated before the new one is activated, and each receives the other's
// handle. Both are looked up right before use, as the first pair of handlers may destroy the
// second window.
void SendActivation(HWND old, HWND now) {
  if (old && Find(old)) {
    Send(old, WM_NCACTIVATE, FALSE, 0);
    Send(old, WM_ACTIVATE, WA_INACTIVE, LPARAM(reinterpret_cast<intptr_t>(now)));
  }
  if (now && Find(now)) {
    Send(now, WM_NCACTIVATE, TRUE, 0);
    Send(now, WM_ACTIVATE, WA_ACTIVE, LPARAM(reinterpret_cast<intptr_t>(old)));
  }
}

int gUnitDummy = 0;
TUnitRegistration gUnit(150, "UserWindows", [] {
  // The thread running this start-up step becomes the GUI thread. All routing compares against
  // this id, so windows must not be used before it is set.
  S().GuiThread = GetCurrentThreadId();
  (void)gUnitDummy;
  Backend();  // a native backend starts on the GUI thread
});

}  // namespace

// ---- backing store ------------------------------------------------------------------------------
void TBackingStore::MarkDirty(const RECT& rect) {
  // The size is read under the buffer lock and the list changed under the other, one after the
  // other. Resize takes them nested in the same order, so they can't block each other.
  RECT r;
  {
    std::lock_guard<std::recursive_mutex> l(FLock);
    r = Intersect(rect, RECT{0, 0, FWidth, FHeight});
  }
  // A rectangle wholly outside the buffer causes neither an entry nor a wake-up.
  if (Empty(r)) return;
  {
    std::lock_guard<std::mutex> l(FDirtyLock);
    // Bounds the list: with 32 entries waiting, the next one folds them all into a single
    // rectangle and the count restarts at 1.
    if (FDirty.size() >= 32) {
      // nobody presents fast enough: one rectangle covering all
      RECT all = r;
      for (const RECT& d : FDirty) all = Union(all, d);
      FDirty.assign(1, all);
    } else {
      FDirty.push_back(r);
    }
  }
  if (auto q = QueueOf(S().GuiThread)) Wake(*q);
}

std::vector<RECT> TBackingStore::TakeDirty() {
  std::lock_guard<std::mutex> l(FDirtyLock);
  std::vector<RECT> d;
  // The swap hands over the list and leaves an empty one, so each rectangle is taken once.
  d.swap(FDirty);
  return d;
}

void TBackingStore::Resize(int32_t width, int32_t height) {
  std::lock_guard<std::recursive_mutex> l(FLock);
  // An unchanged size keeps pixels and dirty rectangles as they are.
  if (width == FWidth && height == FHeight) return;
  std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0);
  const int32_t w = std::min(width, FWidth), h = std::min(height, FHeight);
  // Copied row by row because the row length changes: growing from 4 to 6 wide moves row 1 from
  // offset 4 to offset 6. The part outside the old size stays zero.
  for (int32_t y = 0; y < h; ++y)
    std::copy_n(FPixels.data() + size_t(y) * size_t(FWidth), w, pixels.data() + size_t(y) * size_t(width));
  FPixels.swap(pixels);
  FWidth = width;
  FHeight = height;
  std::lock_guard<std::mutex> d(FDirtyLock);
  // Old rectangles may reach beyond the new size; one covering the whole buffer replaces them.
  FDirty.clear();
  if (width > 0 && height > 0) FDirty.push_back(RECT{0, 0, width, height});
}

bool GetWindowBackingStore(HWND wnd, TWindowSurface& surface) {
  // A child resolves to its top-level window, whose store it shares. Origin is that window's
  // screen position, which callers need to turn screen points into buffer points.
  HWND top = TopLevelOf(wnd);
  auto w = Find(top);
  if (!w || !w->Store) return false;
  TGuard g(S().Lock);
  surface.Store = w->Store;
  surface.Origin = POINT{w->Rect.left, w->Rect.top};
  return true;
}

uint32_t ReadWindowPixel(HWND wnd, int x, int y) {
  TWindowSurface s;
  if (!GetWindowBackingStore(wnd, s)) return 0;
  s.Store->Lock();
  uint32_t v = 0;
  // Coordinates count from the corner of the top-level buffer, even when a child's handle is
  // given. Points outside read as 0.
  if (x >= 0 && y >= 0 && x < s.Store->Width() && y < s.Store->Height())
    v = s.Store->Pixels()[size_t(y) * size_t(s.Store->Width()) + size_t(x)];
  s.Store->Unlock();
  return v;
}

// ---- backends ---------------------------------------------------------------------------------------
TUserBackendKind UserBackendKind() {
  // Called for its effect: it makes the choice if none was made yet, so that Kind is settled.
  Backend();
  return S().Kind;
}

bool SelectUserBackend(TUserBackendKind kind) {
  auto& s = S();
  TGuard g(s.Lock);
  // Existing windows are tied to the current backend, so a change is refused while any slot is
  // occupied.
  for (auto& slot : s.Slots)
    if (slot.Window) return false;
  s.Backend.reset();
  s.Kind = kind;
  s.BackendChosen = true;
  // The cached monitors came from the old backend.
  s.MonitorsRead = false;
  if (kind == TUserBackendKind::Sdl) s.Backend = CreateSdlBackend();
  if (!s.Backend) {
    s.Backend = std::make_unique<TNullBackend>();
    // If the wanted backend can't be made, the null one is installed all the same and the answer
    // is false: the program can go on, but not with what it asked for.
    const bool wanted = kind == TUserBackendKind::Null;
    s.Kind = TUserBackendKind::Null;
    return wanted;
  }
  return true;
}

// ---- classes ------------------------------------------------------------------------------------
HINSTANCE GetModuleInstance() { return &gInstanceTag; }

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc || !wc->lpszClassName || !*wc->lpszClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& s = S();
  TGuard g(s.Lock);
  // The test and the insertion happen under one lock, so a name can't be registered twice by two
  // threads, nor in another case.
  const std::u16string key = LowerKey(wc->lpszClassName);
  for (auto& c : s.Classes)
    if (c->Key == key) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  auto c = std::make_shared<TClass>();
  c->Name = wc->lpszClassName;
  c->Key = key;
  c->Wc = *wc;
  // The caller's strings need not outlive this call, so the pointers are dropped; Name holds the
  // copy.
  c->Wc.lpszClassName = nullptr;
  c->Wc.lpszMenuName = nullptr;
  c->Atom = s.NextAtom++;
  s.Classes.push_back(c);
  return c->Atom;
}

BOOL UnregisterClassW(const char16_t* className, HINSTANCE) {
  auto& s = S();
  TGuard g(s.Lock);
  const std::u16string key = LowerKey(className);
  for (auto it = s.Classes.begin(); it != s.Classes.end(); ++it) {
    if ((*it)->Key != key) continue;
    for (auto& slot : s.Slots)
      if (slot.Window && !slot.Window->Dead && slot.Window->Class == *it) {
        SetLastError(EBUSY);
        return FALSE;
      }
    s.Classes.erase(it);
    return TRUE;
  }
  SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
  return FALSE;
}

BOOL GetClassInfoW(HINSTANCE, const char16_t* className, WNDCLASSW* wc) {
  auto& s = S();
  TGuard g(s.Lock);
  const std::u16string key = LowerKey(className);
  for (auto& c : s.Classes)
    if (c->Key == key) {
      if (wc) {
        *wc = c->Wc;
        // Points into the class record and is good only as long as the record exists.
        wc->lpszClassName = c->Name.c_str();
      }
      return TRUE;
    }
  SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
  return FALSE;
}

// ---- windows --------------------------------------------------------------------------------------
HWND CreateWindowExW(DWORD exStyle, const char16_t* className, const char16_t* windowName,
                     DWORD style, int x, int y, int width, int height, HWND parent, void* menu,
                     HINSTANCE, void* param) {
  Backend();
  // Without a queue on the GUI thread, other threads would run their operations themselves instead
  // of handing them over.
  if (OnGuiThread()) OwnQueue();
  HWND result = nullptr;
  RunOnGui([&]() -> LRESULT {
    OwnQueue();
    // The handle goes back through the captured local; the return value of the operation is not
    // used for it.
    result = CreateOnGui(exStyle, className, windowName, style, x, y, width, height, parent, menu, param);
    return 0;
  });
  return result;
}

BOOL DestroyWindow(HWND wnd) {
  auto w = Find(wnd);
  // A window in the middle of its destruction is still found, so a repeated call answers TRUE and
  // does nothing more.
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  RunOnGui([&]() -> LRESULT {
    DestroyOnGui(wnd);
    return 0;
  });
  return TRUE;
}

BOOL IsWindow(HWND wnd) { return wnd == kDesktop || Find(wnd) != nullptr; }

BOOL IsWindowVisible(HWND wnd) {
  // One hidden ancestor is enough to make the window invisible; a dead link counts as hidden.
  for (HWND h = wnd; h;) {
    auto w = Find(h);
    if (!w || !(w->Style & WS_VISIBLE)) return FALSE;
    h = w->Parent;
  }
  return wnd != nullptr;
}

BOOL IsIconic(HWND wnd) {
  auto w = Find(wnd);
  return w && (w->Style & WS_MINIMIZE) ? TRUE : FALSE;
}
BOOL IsZoomed(HWND wnd) {
  auto w = Find(wnd);
  return w && (w->Style & WS_MAXIMIZE) ? TRUE : FALSE;
}
BOOL IsWindowUnicode(HWND wnd) { return Find(wnd) ? TRUE : FALSE; }

HWND GetParent(HWND wnd) {
  auto w = Find(wnd);
  if (!w) return nullptr;
  if (w->Parent) return w->Parent;
  // Without WS_POPUP the owner is not reported as parent.
  return (w->Style & WS_POPUP) ? w->Owner : nullptr;
}

HWND GetDesktopWindow() { return kDesktop; }

DWORD GetWindowThreadProcessId(HWND wnd, DWORD* processId) {
  if (!IsWindow(wnd)) return 0;
  if (processId) *processId = GetCurrentProcessId();
  // All windows belong to the GUI thread, whichever thread asked for their creation.
  return S().GuiThread;
}

// Maps the show commands to style bits plus one SetWindowPosOnGui call. The answer is whether the
// window was visible before, not whether the command worked.
BOOL ShowWindow(HWND wnd, int command) {
  auto w = Find(wnd);
  if (!w) return FALSE;
  return BOOL(RunOnGui([&]() -> LRESULT {
    const bool wasVisible = (w->Style & WS_VISIBLE) != 0;
    UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER;
    bool activate = true;
    auto setState = [&](DWORD add, const RECT* r) {
      TGuard g(S().Lock);
      // The normal rectangle is saved only from the normal state. Going from maximized to
      // minimized must not overwrite it with the maximized size, or restoring would lose the
      // original place.
      if (!(w->Style & (WS_MINIMIZE | WS_MAXIMIZE))) w->NormalRect = w->Rect;
      w->Style = (w->Style & ~(WS_MINIMIZE | WS_MAXIMIZE)) | add;
      if (r) w->Rect = *r;
    };
    RECT target;
    switch (command) {
      case SW_HIDE:
        // Hiding a hidden window sends nothing.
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
        // Dropping the no-move and no-size flags makes the call below apply target; the other
        // commands leave target unset and keep these flags.
        flags = SWP_NOZORDER;
        break;
      }
      case SW_MINIMIZE:
      case SW_SHOWMINIMIZED:
      case SW_SHOWMINNOACTIVE:
        // Minimizing changes the style bit but not the rectangle. Of the three commands,
        // SW_SHOWMINIMIZED alone activates.
        setState(WS_MINIMIZE, nullptr);
        activate = command == SW_SHOWMINIMIZED;
        break;
      case SW_RESTORE:
      case SW_SHOWNORMAL:
      case SW_SHOWDEFAULT:
        // Only a minimized or maximized window has a saved rectangle to go back to; a normal one
        // is just shown.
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
    if (!(flags & SWP_NOSIZE)) {
      SetWindowPosOnGui(wnd, nullptr, target.left, target.top, target.right - target.left,
                        target.bottom - target.top, flags | SWP_SHOWWINDOW);
    } else {
      SetWindowPosOnGui(wnd, nullptr, 0, 0, 0, 0, flags | SWP_SHOWWINDOW);
    }
    // The rectangle didn't change when minimizing, so no WM_SIZE came from the position change; it
    // is sent here by hand.
    if (Find(wnd) && (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE))
      Send(wnd, WM_SIZE, SIZE_MINIMIZED, 0);
    // SetWindowPosOnGui activates on a change from hidden to shown, so a window that was already
    // visible is activated here.
    if (wasVisible && activate && !w->Parent && Find(wnd)) SetActiveWindow(wnd);
    return wasVisible ? TRUE : FALSE;
  }));
}

BOOL GetWindowPlacement(HWND wnd, WINDOWPLACEMENT* p) {
  auto w = Find(wnd);
  if (!w || !p) return FALSE;
  TGuard g(S().Lock);
  p->flags = 0;
  // Hidden is reported first, whatever other state bits are set.
  if (!(w->Style & WS_VISIBLE)) p->showCmd = SW_HIDE;
  else if (w->Style & WS_MINIMIZE) p->showCmd = SW_SHOWMINIMIZED;
  else if (w->Style & WS_MAXIMIZE) p->showCmd = SW_SHOWMAXIMIZED;
  else p->showCmd = SW_SHOWNORMAL;
  // While minimized or maximized, the rectangle to return to is the saved one, not the current
  // one.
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
    // Stored for the next restore; a minimized or maximized window doesn't move now.
    w->NormalRect = r;
  } else {
    SetWindowPos(wnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ShowWindow(wnd, int(p->showCmd));
  return TRUE;
}

BOOL SetWindowPos(HWND wnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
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
    // The desktop has no record; it answers with the bounds of the primary monitor.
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
  const POINT o = ClientOrigin(w);
  *rect = RECT{o.x, o.y, o.x + (w->Rect.right - w->Rect.left), o.y + (w->Rect.bottom - w->Rect.top)};
  return TRUE;
}

BOOL GetClientRect(HWND wnd, RECT* rect) {
  RECT r;
  if (!rect || !GetWindowRect(wnd, &r)) return FALSE;
  *rect = RECT{0, 0, r.right - r.left, r.bottom - r.top};
  return TRUE;
}

BOOL ClientToScreen(HWND wnd, POINT* p) {
  RECT r;
  if (!p || !GetWindowRect(wnd, &r)) return FALSE;
  p->x += r.left;
  p->y += r.top;
  return TRUE;
}

BOOL ScreenToClient(HWND wnd, POINT* p) {
  RECT r;
  if (!p || !GetWindowRect(wnd, &r)) return FALSE;
  p->x -= r.left;
  p->y -= r.top;
  return TRUE;
}

LONG_PTR GetWindowLongPtrW(HWND wnd, int index) {
  auto w = Find(wnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  TGuard g(S().Lock);
  switch (index) {
    case GWLP_WNDPROC: return LONG_PTR(reinterpret_cast<intptr_t>(w->Proc));
    case GWLP_HINSTANCE: return LONG_PTR(reinterpret_cast<intptr_t>(w->Instance));
    case GWLP_HWNDPARENT: return LONG_PTR(reinterpret_cast<intptr_t>(w->Parent ? w->Parent : w->Owner));
    case GWLP_ID: return w->Id;
    case GWL_STYLE: return LONG_PTR(w->Style);
    case GWL_EXSTYLE: return LONG_PTR(w->ExStyle);
    case GWLP_USERDATA: return w->UserData;
    default:
      // Needs the complete value inside the extra bytes: with 16 bytes, index 8 still fits and
      // index 9 doesn't. A stored 0 looks like a failure; the last error tells them apart.
      if (index >= 0 && size_t(index) + sizeof(LONG_PTR) <= w->Extra.size()) {
        LONG_PTR v;
        memcpy(&v, w->Extra.data() + index, sizeof v);
        return v;
      }
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

LONG_PTR SetWindowLongPtrW(HWND wnd, int index, LONG_PTR value) {
  auto w = Find(wnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Has to come before the lock below: the style change sends messages, and waiting for the GUI
  // thread with the lock held could block both.
  if (index == GWL_STYLE || index == GWL_EXSTYLE)
    return RunOnGui([&]() -> LRESULT { return SetStyleOnGui(wnd, index, DWORD(value)); });
  TGuard g(S().Lock);
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_WNDPROC:
      old = LONG_PTR(reinterpret_cast<intptr_t>(w->Proc));
      w->Proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_HINSTANCE:
      old = LONG_PTR(reinterpret_cast<intptr_t>(w->Instance));
      w->Instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWLP_HWNDPARENT:
      old = LONG_PTR(reinterpret_cast<intptr_t>(w->Owner));
      // Changes the owner of a top-level window; a child's parent is left as it is.
      if (!w->Parent) w->Owner = reinterpret_cast<HWND>(value);
      return old;
    case GWLP_ID: old = w->Id; w->Id = value; return old;
    case GWLP_USERDATA: old = w->UserData; w->UserData = value; return old;
    default:
      if (index >= 0 && size_t(index) + sizeof(LONG_PTR) <= w->Extra.size()) {
        memcpy(&old, w->Extra.data() + index, sizeof old);
        memcpy(w->Extra.data() + index, &value, sizeof value);
        return old;
      }
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

int GetWindowTextLengthW(HWND wnd) { return int(SendMessageW(wnd, WM_GETTEXTLENGTH, 0, 0)); }

int GetWindowTextW(HWND wnd, char16_t* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  return int(SendMessageW(wnd, WM_GETTEXT, WPARAM(size), LPARAM(reinterpret_cast<intptr_t>(buffer))));
}

BOOL SetWindowTextW(HWND wnd, const char16_t* text) {
  if (!Find(wnd)) return FALSE;
  return SendMessageW(wnd, WM_SETTEXT, 0, LPARAM(reinterpret_cast<intptr_t>(text))) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND wnd, BOOL enable) {
  auto w = Find(wnd);
  if (!w) return FALSE;
  bool wasDisabled;
  {
    TGuard g(S().Lock);
    wasDisabled = (w->Style & WS_DISABLED) != 0;
    if (enable) w->Style &= ~WS_DISABLED;
    else w->Style |= WS_DISABLED;
  }
  // Both sides equal means nothing changed: enabling an enabled window compares false with false.
  // WM_ENABLE is sent for real changes alone.
  if (wasDisabled == !enable) return wasDisabled;
  SendMessageW(wnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND wnd) {
  auto w = Find(wnd);
  return w && !(w->Style & WS_DISABLED) ? TRUE : FALSE;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!proc || !proc->Function) return 0;
  return proc->Function(proc->Context, wnd, msg, wParam, lParam);
}

// The standard behaviour for messages a procedure doesn't handle. Several later messages start
// here, such as WM_MOVE, WM_SIZE and WM_CLOSE, so a procedure that keeps a message to itself also
// stops what follows from it.
LRESULT DefWindowProcW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto w = Find(wnd);
  if (!w) return 0;
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      TGuard g(S().Lock);
      if (cs && cs->lpszName) w->Text = cs->lpszName;
      // Nonzero lets the creation go on; a procedure that handles this message itself must set the
      // text on its own.
      return TRUE;
    }
    case WM_CLOSE:
      DestroyWindow(wnd);
      return 0;
    case WM_PAINT:
      // Clears the pending area; otherwise Fetch would produce the same WM_PAINT again.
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
        // An activated window takes the focus unless it already lies somewhere inside it, so a
        // focused child keeps it.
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
      // The text is also the native title, so it is passed on after the lock is released.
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
      // wParam counts the terminating null: a buffer of 5 gets 4 characters of a longer text and
      // the null, and the answer is 4.
      const size_t n = std::min(w->Text.size(), size_t(wParam) - 1);
      std::copy_n(w->Text.data(), n, buf);
      buf[n] = 0;
      return LRESULT(n);
    }
    case WM_WINDOWPOSCHANGED: {
      auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
      if (!wp) return 0;
      RECT r;
      UINT kind;
      {
        TGuard g(S().Lock);
        r = w->Rect;
        kind = SizeKind(*w);
      }
      // Moves and sizes are reported from the final rectangle. SetWindowPosOnGui has set the
      // no-move and no-size flags for what stayed the same.
      if (!(wp->flags & SWP_NOMOVE)) Send(wnd, WM_MOVE, 0, MakeLParam(r.left, r.top));
      if (!(wp->flags & SWP_NOSIZE)) Send(wnd, WM_SIZE, kind, MakeLParam(r.right - r.left, r.bottom - r.top));
      return 0;
    }
    case WM_SYSKEYDOWN:
      // Bit 29 of lParam says Alt is down. Alt+F4 is posted to the top-level window, so it closes
      // the form even if a child has the focus.
      if (wParam == VK_F4 && (lParam & (1 << 29))) PostMessageW(TopLevelOf(wnd), WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of the command are not part of its code and are masked off.
      if ((wParam & 0xFFF0) == SC_CLOSE) Send(wnd, WM_CLOSE, 0, 0);
      return 0;
    default:
      return 0;
  }
}

// ---- painting -----------------------------------------------------------------------------------------
BOOL InvalidateRect(HWND wnd, const RECT* rect, BOOL) {
  auto w = Find(wnd);
  if (!w) return FALSE;
  {
    TGuard g(S().Lock);
    const RECT client{0, 0, w->Rect.right - w->Rect.left, w->Rect.bottom - w->Rect.top};
    // Clipped to the window, and null means all of it. An area wholly outside leaves the state
    // untouched but still counts as success.
    const RECT r = rect ? Intersect(*rect, client) : client;
    if (Empty(r)) return TRUE;
    // The area is one rectangle around everything: 0,0,10,10 joined with 20,20,30,30 gives
    // 0,0,30,30.
    w->Update = w->UpdatePending ? Union(w->Update, r) : r;
    w->UpdatePending = true;
  }
  // Any thread may invalidate, so a sleeping GUI thread has to be told that there is something to
  // paint.
  if (auto q = QueueOf(S().GuiThread)) Wake(*q);
  return TRUE;
}

BOOL ValidateRect(HWND wnd, const RECT* rect) {
  auto w = Find(wnd);
  if (!w) return FALSE;
  TGuard g(S().Lock);
  if (!rect) {
    w->UpdatePending = false;
    w->Update = RECT{};
    return TRUE;
  }
  // Keeping a rectangle, not a region: the update area clears once the validated part covers it.
  const RECT& u = w->Update;
  // Validating part of the area changes nothing: with 0,0,30,30 pending, 0,0,20,30 leaves all of
  // it pending.
  if (rect->left <= u.left && rect->top <= u.top && rect->right >= u.right && rect->bottom >= u.bottom) {
    w->UpdatePending = false;
    w->Update = RECT{};
  }
  return TRUE;
}

BOOL GetUpdateRect(HWND wnd, RECT* rect, BOOL) {
  auto w = Find(wnd);
  if (!w) return FALSE;
  TGuard g(S().Lock);
  if (rect) *rect = w->UpdatePending ? w->Update : RECT{};
  return w->UpdatePending ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND wnd) {
  auto w = Find(wnd);
  if (!w) return FALSE;
  bool pending;
  {
    TGuard g(S().Lock);
    pending = w->UpdatePending;
  }
  // Paints at once by sending the message, past everything waiting in the queue; a window with
  // nothing pending gets none.
  if (pending) SendMessageW(wnd, WM_PAINT, 0, 0);
  return TRUE;
}

// ---- messages ----------------------------------------------------------------------------------------------
BOOL GetMessageW(MSG* msg, HWND wnd, UINT first, UINT last) {
  MSG m;
  // Fetched into a local, so the quit test works even if the caller passed null.
  Fetch(&m, wnd, first, last, true, true);
  if (msg) *msg = m;
  return m.message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(MSG* msg, HWND wnd, UINT first, UINT last, UINT removeFlags) {
  MSG m;
  if (!Fetch(&m, wnd, first, last, (removeFlags & PM_REMOVE) != 0, false)) return FALSE;
  if (msg) *msg = m;
  return TRUE;
}

BOOL WaitMessage() {
  auto q = OwnQueue();
  MSG m;
  // Waits without removing: the message found stays for the next GetMessageW or PeekMessageW.
  Fetch(&m, nullptr, 0, 0, false, true);
  return TRUE;
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  // Text comes from the input method (WM_CHAR from the backend); here only the control
  // characters that no text event carries.
  const UINT vk = UINT(msg->wParam);
  const bool ctrl = (GetKeyState(int(VK_CONTROL)) & 0x8000) != 0;
  const bool alt = (msg->lParam & (1 << 29)) != 0;
  int ch = -1;
  // Ctrl with a letter gives its place in the alphabet: Ctrl+A is 1, Ctrl+Z is 26. With Alt held
  // as well, no such character is made.
  if (ctrl && !alt && vk >= 'A' && vk <= 'Z') ch = int(vk - 'A' + 1);
  else if (vk == VK_RETURN) ch = ctrl ? 10 : 13;
  else if (vk == VK_ESCAPE) ch = 27;
  else if (vk == VK_BACK) ch = ctrl ? 127 : 8;
  else if (vk == VK_TAB && !ctrl) ch = 9;
  if (ch < 0) return FALSE;
  // Posted, not sent, so the character is handled by a later turn of the message loop, after the
  // key message itself.
  PostMessageW(msg->hwnd, msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, WPARAM(ch), msg->lParam);
  return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
  // Messages without a window have no procedure to go to; the loop must look at them itself.
  if (!msg || !msg->hwnd) return 0;
  if (!Find(msg->hwnd)) return 0;
  return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Without a window the message goes to the calling thread's own queue.
  if (!wnd) return PostThreadMessageW(GetCurrentThreadId(), msg, wParam, lParam);
  if (!Find(wnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // All window messages land in the GUI thread's queue. If that thread has none yet, the post
  // fails.
  auto q = GuiQueue();
  if (!q) return FALSE;
  MSG m;
  m.hwnd = wnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = DWORD(Now());
  {
    std::lock_guard<std::mutex> l(q->M);
    q->Posted.push_back(m);
  }
  Wake(*q);
  return TRUE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The calling thread's queue is created if needed; another thread must already have one.
  auto q = threadId == GetCurrentThreadId() ? OwnQueue() : QueueOf(threadId);
  if (!q) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  MSG m;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = DWORD(Now());
  {
    std::lock_guard<std::mutex> l(q->M);
    q->Posted.push_back(m);
  }
  Wake(*q);
  return TRUE;
}

LRESULT SendMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!Find(wnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // On the GUI thread the procedure is called directly, ahead of anything queued. From elsewhere
  // the call becomes a record and this thread waits, serving its own sent messages meanwhile.
  if (OnGuiThread()) return CallProc(wnd, msg, wParam, lParam);
  auto gui = QueueOf(S().GuiThread);
  if (!gui) return 0;
  auto sent = std::make_shared<TSent>();
  sent->Wnd = wnd;
  sent->Msg = msg;
  sent->W = wParam;
  sent->L = lParam;
  auto own = OwnQueue();
  sent->Sender = own;
  {
    std::lock_guard<std::mutex> l(gui->M);
    gui->Sent.push_back(sent);
  }
  Wake(*gui);
  return WaitForReply(own, sent);
}

BOOL SendNotifyMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!Find(wnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // From the GUI thread this is an ordinary call that returns after the handler ran.
  if (OnGuiThread()) {
    CallProc(wnd, msg, wParam, lParam);
    return TRUE;
  }
  auto gui = QueueOf(S().GuiThread);
  if (!gui) return FALSE;
  // Sender stays null, so nobody waits for completion. The call returns before the handler runs,
  // and the parameters must not point to anything that ends with the caller.
  auto sent = std::make_shared<TSent>();
  sent->Wnd = wnd;
  sent->Msg = msg;
  sent->W = wParam;
  sent->L = lParam;
  {
    std::lock_guard<std::mutex> l(gui->M);
    gui->Sent.push_back(sent);
  }
  Wake(*gui);
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  auto q = OwnQueue();
  {
    std::lock_guard<std::mutex> l(q->M);
    // Quit is a flag, not a queued message; Fetch reports it after the matching posted and input
    // messages are used up.
    q->Quit = true;
    q->QuitCode = exitCode;
  }
  Wake(*q);
}

BOOL InSendMessage() {
  auto q = OwnQueue();
  std::lock_guard<std::mutex> l(q->M);
  return q->InSend > 0 ? TRUE : FALSE;
}

UINT RegisterWindowMessageW(const char16_t* name) {
  if (!name || !*name) return 0;
  auto& s = S();
  TGuard g(s.Lock);
  const std::u16string key = LowerKey(name);
  auto it = s.MessageNames.find(key);
  // The same name, in any case, gives the same number for as long as the process runs;
  // ResetUserState doesn't clear the table.
  if (it != s.MessageNames.end()) return it->second;
  const UINT v = s.NextMessageName++;
  s.MessageNames[key] = v;
  return v;
}

DWORD GetMessageTime() {
  auto q = OwnQueue();
  std::lock_guard<std::mutex> l(q->M);
  // Set by Fetch for posted and input messages; paint and timer messages don't change it.
  return q->LastMessageTime;
}

DWORD GuiThreadId() { return S().GuiThread; }

bool WaitDeliveringSentMessages(const std::function<bool()>& ready, DWORD timeoutMs) {
  auto q = OwnQueue();
  // Measured with the steady clock and not the program clock, so the timeout runs even when that
  // one stands still.
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    DeliverSent(*q);
    if (ready()) return true;
    // The condition may become true without any wake-up, so it is looked at again at least every 5
    // ms. A timeout of 12 ms is waited in slices of about 5, 5 and 2.
    uint32_t slice = 5;
    if (timeoutMs != INFINITE_WAIT) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start).count();
      if (spent >= int64_t(timeoutMs)) return ready();
      slice = uint32_t(std::min<int64_t>(slice, int64_t(timeoutMs) - spent));
    }
    std::unique_lock<std::mutex> l(q->M);
    const uint64_t seq = q->Sequence;
    // Something sent since the last delivery is run before sleeping, as its sender may be waiting
    // for us.
    if (!q->Sent.empty()) continue;
    q->Cv.wait_for(l, std::chrono::milliseconds(slice), [&] { return q->Sequence != seq; });
  }
}

void WakeThreadWait(DWORD threadId) {
  if (auto q = QueueOf(threadId)) Wake(*q);
}

// ---- timers ---------------------------------------------------------------------------------------------
UINT_PTR SetTimer(HWND wnd, UINT_PTR id, UINT elapseMs, const void* timerProc) {
  // Timer callbacks are not supported; timers report through WM_TIMER alone.
  if (timerProc || (wnd && !Find(wnd))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& s = S();
  // A window's timer belongs to the GUI thread, whoever sets it; one without a window belongs to
  // the calling thread, which needs a queue to receive it.
  const DWORD thread = wnd ? s.GuiThread : GetCurrentThreadId();
  if (!wnd) {
    OwnQueue();
    if (id == 0) id = 1;
  }
  const UINT interval = std::max(elapseMs, USER_TIMER_MINIMUM);
  {
    TGuard g(s.Lock);
    const uint64_t due = Now() + interval;
    bool found = false;
    // Setting an existing timer again restarts it with the new interval instead of adding a second
    // one.
    for (auto& t : s.Timers)
      if (t.Wnd == wnd && t.Id == id && t.ThreadId == thread) {
        t.Interval = interval;
        t.Due = due;
        found = true;
      }
    if (!found) s.Timers.push_back(TTimerRec{wnd, id, interval, due, thread});
  }
  // A thread already asleep worked out its wait without this timer and must do so again.
  if (auto q = QueueOf(thread)) Wake(*q);
  return wnd ? 1 : id;
}

BOOL KillTimer(HWND wnd, UINT_PTR id) {
  auto& s = S();
  TGuard g(s.Lock);
  const DWORD thread = wnd ? s.GuiThread : GetCurrentThreadId();
  const size_t before = s.Timers.size();
  // As WM_TIMER is made on demand, removing the record is enough: no leftover message waits in a
  // queue.
  s.Timers.erase(std::remove_if(s.Timers.begin(), s.Timers.end(),
                                [&](const TTimerRec& t) {
                                  return t.Wnd == wnd && t.Id == id && t.ThreadId == thread;
                                }),
                 s.Timers.end());
  return s.Timers.size() != before ? TRUE : FALSE;
}

// ---- focus, activation, capture -----------------------------------------------------------------------------
HWND SetFocus(HWND wnd) {
  if (wnd && !Find(wnd)) return nullptr;
  return reinterpret_cast<HWND>(RunOnGui([&]() -> LRESULT {
    auto& s = S();
    HWND old;
    {
      TGuard g(s.Lock);
      old = s.Focus;
    }
    if (old == wnd) return LRESULT(reinterpret_cast<intptr_t>(old));
    if (wnd) {
      HWND top = TopLevelOf(wnd);
      HWND active;
      {
        TGuard g(s.Lock);
        active = s.Active;
      }
      // Focus implies activation of the top-level window, so that happens first. Its WM_ACTIVATE
      // may set the focus by itself.
      if (top != active) {
        SetActiveWindow(top);
        TGuard g(s.Lock);
        if (s.Focus == wnd) return LRESULT(reinterpret_cast<intptr_t>(old));
        // Activation may have moved the focus, so the window that loses it now is read again.
        old = s.Focus;
      }
    }
    {
      TGuard g(s.Lock);
      // Set before the messages, so a handler that calls GetFocus already sees the new window.
      s.Focus = wnd;
    }
    if (old && Find(old)) Send(old, WM_KILLFOCUS, WPARAM(reinterpret_cast<uintptr_t>(wnd)), 0);
    if (wnd && Find(wnd)) Send(wnd, WM_SETFOCUS, WPARAM(reinterpret_cast<uintptr_t>(old)), 0);
    return LRESULT(reinterpret_cast<intptr_t>(old));
  }));
}

HWND GetFocus() {
  TGuard g(S().Lock);
  return S().Focus;
}

HWND SetActiveWindow(HWND wnd) {
  // Activation concerns top-level windows, so a child stands for the one that contains it.
  if (wnd) wnd = TopLevelOf(wnd);
  return reinterpret_cast<HWND>(RunOnGui([&]() -> LRESULT {
    auto& s = S();
    HWND old;
    {
      TGuard g(s.Lock);
      old = s.Active;
      if (old == wnd) return LRESULT(reinterpret_cast<intptr_t>(old));
      // Recorded before any message goes out; a handler that activates the same window again finds
      // nothing to do.
      s.Active = wnd;
    }
    if (wnd) {
      BringToFront(wnd);
      Backend().RaiseNative(wnd);
    }
    if (old) {
      HWND focus = GetFocus();
      // Focus inside the window being left is dropped, and its holder told, before the activation
      // messages are sent.
      if (focus && TopLevelOf(focus) == old) {
        {
          TGuard g(s.Lock);
          s.Focus = nullptr;
        }
        if (Find(focus)) Send(focus, WM_KILLFOCUS, 0, 0);
      }
    }
    SendActivation(old, wnd);
    return LRESULT(reinterpret_cast<intptr_t>(old));
  }));
}

HWND GetActiveWindow() {
  TGuard g(S().Lock);
  return S().Active;
}
HWND GetForegroundWindow() { return GetActiveWindow(); }
BOOL SetForegroundWindow(HWND wnd) {
  if (!Find(wnd)) return FALSE;
  SetActiveWindow(wnd);
  return TRUE;
}

HWND SetCapture(HWND wnd) {
  if (!Find(wnd)) return nullptr;
  auto& s = S();
  HWND old;
  {
    TGuard g(s.Lock);
    old = s.Capture;
    s.Capture = wnd;
  }
  Backend().SetMouseCapture(true);
  // The window losing the capture is told who took it; taking it again for the same window sends
  // nothing.
  if (old && old != wnd && Find(old))
    SendMessageW(old, WM_CAPTURECHANGED, 0, LPARAM(reinterpret_cast<intptr_t>(wnd)));
  return old;
}

BOOL ReleaseCapture() {
  auto& s = S();
  HWND old;
  {
    TGuard g(s.Lock);
    old = s.Capture;
    // Cleared before WM_CAPTURECHANGED is sent, so its handler finds no capture.
    s.Capture = nullptr;
  }
  Backend().SetMouseCapture(false);
  if (old && Find(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  TGuard g(S().Lock);
  return S().Capture;
}

// ---- keyboard and mouse state -----------------------------------------------------------------------------
SHORT GetKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  TGuard g(S().Lock);
  const uint8_t k = S().Keys[vk];
  // Turns the stored byte into the Win32 form: down becomes 0x8000 and the toggle stays in bit 0,
  // so 0x81 reads as 0x8001.
  return SHORT(((k & 0x80) ? 0x8000 : 0) | (k & 1));
}
SHORT GetAsyncKeyState(int vk) { return SHORT(GetKeyState(vk) & 0x8000); }

BOOL GetCursorPos(POINT* p) {
  if (!p) return FALSE;
  POINT native;
  // The native position is preferred; without one, the position of the last input or SetCursorPos
  // call is the answer.
  if (Backend().CursorPos(native)) {
    *p = native;
    return TRUE;
  }
  TGuard g(S().Lock);
  *p = S().Cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  TGuard g(S().Lock);
  S().Cursor = POINT{x, y};
  return TRUE;
}

namespace {
int gArrowCursor;
}
HCURSOR LoadCursorW(HINSTANCE, const char16_t* name) {
  return name == IDC_ARROW ? &gArrowCursor : nullptr;
}
HCURSOR SetCursor(HCURSOR cursor) {
  TGuard g(S().Lock);
  return std::exchange(S().CurrentCursor, cursor);
}
int ShowCursor(BOOL show) {
  TGuard g(S().Lock);
  // Answers the counter after the change, so nested hide and show calls can be balanced by it.
  return show ? ++S().CursorCount : --S().CursorCount;
}
UINT GetDoubleClickTime() { return UINT(kDoubleClickMs); }

// ---- hooks ----------------------------------------------------------------------------------------------------
HHOOK SetWindowsHookExA(int kind, HOOKPROC proc, HINSTANCE, DWORD) {
  if (kind != WH_KEYBOARD_LL || !proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto hook = std::make_shared<THook>(THook{proc});
  TGuard g(S().Lock);
  // New hooks go to the front and run first. The handle is the record's address, and the list
  // keeps the record alive until it is unhooked.
  S().KeyboardHooks.insert(S().KeyboardHooks.begin(), hook);
  return hook.get();
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  auto& s = S();
  TGuard g(s.Lock);
  for (auto it = s.KeyboardHooks.begin(); it != s.KeyboardHooks.end(); ++it)
    if (it->get() == hook) {
      s.KeyboardHooks.erase(it);
      return TRUE;
    }
  return FALSE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<THook> next;
  {
    auto& s = S();
    TGuard g(s.Lock);
    auto& hooks = s.KeyboardHooks;
    for (size_t i = 0; i < hooks.size(); ++i)
      if (hooks[i].get() == hook) {
        if (i + 1 < hooks.size()) next = hooks[i + 1];
        break;
      }
  }
  // The end of the chain answers 0, which lets the key through. The next hook is called without
  // the lock, held alive by its shared pointer.
  if (!next) return 0;
  return next->Proc->Function(next->Proc->Context, code, wParam, lParam);
}

// ---- monitors ---------------------------------------------------------------------------------------------------
namespace {
// A handle is a fixed base plus the index in the current list, so the second monitor is 0x4D0001.
// It says nothing lasting about a monitor once the list changes.
HMONITOR MonitorHandle(size_t index) { return reinterpret_cast<HMONITOR>(uintptr_t(0x4D0000 + index)); }
bool MonitorIndex(HMONITOR m, size_t count, size_t& index) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(m);
  if (v < 0x4D0000 || v >= 0x4D0000 + count) return false;
  index = v - 0x4D0000;
  return true;
}
// The first monitor stands in when none is marked primary; the list must not be empty.
size_t PrimaryIndex(const std::vector<TMonitorDesc>& m) {
  for (size_t i = 0; i < m.size(); ++i)
    if (m[i].Primary) return i;
  return 0;
}
}  // namespace

BOOL EnumDisplayMonitors(void*, const RECT* clip, MONITORENUMPROC proc, LPARAM data) {
  if (!proc) return FALSE;
  const auto monitors = CurrentMonitors();
  for (size_t i = 0; i < monitors.size(); ++i) {
    RECT r = monitors[i].Bounds;
    if (clip) {
      r = Intersect(r, *clip);
      // Monitors outside the clip rectangle are skipped; for the others the callback gets the
      // clipped part, not the full bounds.
      if (Empty(r)) continue;
    }
    if (!proc(MonitorHandle(i), nullptr, &r, data)) break;
  }
  return TRUE;
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
  if (!info || info->cbSize < sizeof(MONITORINFO)) return FALSE;
  const auto monitors = CurrentMonitors();
  size_t i;
  if (!MonitorIndex(monitor, monitors.size(), i)) return FALSE;
  info->rcMonitor = monitors[i].Bounds;
  info->rcWork = monitors[i].WorkArea;
  info->dwFlags = monitors[i].Primary ? MONITORINFOF_PRIMARY : 0;
  // The caller's size field tells which structure it passed; only the larger one has room for the
  // device name. The copy leaves at least one zero at the end.
  if (info->cbSize >= sizeof(MONITORINFOEXA)) {
    auto* ex = static_cast<MONITORINFOEXA*>(info);
    std::string name = "\\\\.\\DISPLAY" + std::to_string(i + 1);
    memset(ex->szDevice, 0, sizeof ex->szDevice);
    memcpy(ex->szDevice, name.data(), std::min(name.size(), sizeof ex->szDevice - 1));
  }
  return TRUE;
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
  if (!rect) return nullptr;
  const auto monitors = CurrentMonitors();
  int64_t bestArea = 0;
  size_t best = 0;
  bool found = false;
  for (size_t i = 0; i < monitors.size(); ++i) {
    RECT test = *rect;
    if (test.right <= test.left) test.right = test.left + 1;
    if (test.bottom <= test.top) test.bottom = test.top + 1;
    const RECT r = Intersect(test, monitors[i].Bounds);
    const int64_t area = int64_t(r.right - r.left) * (r.bottom - r.top);
    // The greatest overlap wins, and on a tie the earlier monitor, because the test is strictly
    // greater.
    if (!Empty(r) && area > bestArea) {
      bestArea = area;
      best = i;
      found = true;
    }
  }
  if (found) return MonitorHandle(best);
  if (flags == MONITOR_DEFAULTTONULL) return nullptr;
  if (flags == MONITOR_DEFAULTTOPRIMARY) return MonitorHandle(PrimaryIndex(monitors));
  int64_t bestDist = INT64_MAX;
  // With no overlap at all, the centre of the rectangle decides which monitor is nearest.
  const int64_t cx = (int64_t(rect->left) + rect->right) / 2, cy = (int64_t(rect->top) + rect->bottom) / 2;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const RECT& b = monitors[i].Bounds;
    // Distance to the nearest pixel column, 0 inside. With bounds 0 to 1920, a centre at 2000 is
    // 81 away, since 1919 is the last column.
    const int64_t dx = cx < b.left ? b.left - cx : (cx >= b.right ? cx - b.right + 1 : 0);
    const int64_t dy = cy < b.top ? b.top - cy : (cy >= b.bottom ? cy - b.bottom + 1 : 0);
    if (dx * dx + dy * dy < bestDist) {
      bestDist = dx * dx + dy * dy;
      best = i;
    }
  }
  return MonitorHandle(best);
}

HMONITOR MonitorFromPoint(POINT p, DWORD flags) {
  const RECT r{p.x, p.y, p.x + 1, p.y + 1};
  return MonitorFromRect(&r, flags);
}

HMONITOR MonitorFromWindow(HWND wnd, DWORD flags) {
  RECT r;
  if (!GetWindowRect(wnd, &r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorFromPoint(POINT{}, MONITOR_DEFAULTTOPRIMARY);
  return MonitorFromRect(&r, flags);
}

int GetSystemMetrics(int index) {
  const auto monitors = CurrentMonitors();
  const TMonitorDesc& primary = monitors[PrimaryIndex(monitors)];
  RECT all{};
  // The virtual screen surrounds all monitors: bounds 0 to 1920 and -1280 to 0 give a left edge of
  // -1280 and a width of 3200.
  for (const auto& m : monitors) all = Union(all, m.Bounds);
  switch (index) {
    case SM_CXSCREEN: return primary.Bounds.right - primary.Bounds.left;
    case SM_CYSCREEN: return primary.Bounds.bottom - primary.Bounds.top;
    case SM_CXDOUBLECLK: return 4;
    case SM_CYDOUBLECLK: return 4;
    case SM_XVIRTUALSCREEN: return all.left;
    case SM_YVIRTUALSCREEN: return all.top;
    case SM_CXVIRTUALSCREEN: return all.right - all.left;
    case SM_CYVIRTUALSCREEN: return all.bottom - all.top;
    case SM_CMONITORS: return int(monitors.size());
    default: return 0;
  }
}

BOOL SystemParametersInfoW(UINT action, UINT, void* data, UINT) {
  if (action != SPI_GETWORKAREA || !data) return FALSE;
  const auto monitors = CurrentMonitors();
  *static_cast<RECT*>(data) = monitors[PrimaryIndex(monitors)].WorkArea;
  return TRUE;
}

int ScreenLogicalDpi() { return 96; }
int ScreenBitsPerPixel() { return 32; }

int AddDisplayChangeListener(std::function<void()> listener) {
  auto& s = S();
  TGuard g(s.Lock);
  // Ids are never reused, so a late removal can't hit another listener.
  const int id = s.NextListener++;
  s.DisplayListeners.emplace_back(id, std::move(listener));
  return id;
}

void RemoveDisplayChangeListener(int id) {
  auto& s = S();
  TGuard g(s.Lock);
  auto& l = s.DisplayListeners;
  l.erase(std::remove_if(l.begin(), l.end(), [&](const auto& e) { return e.first == id; }), l.end());
}

void UserInputMonitorsChanged() {
  auto& s = S();
  std::vector<std::function<void()>> listeners;
  std::vector<HWND> tops;
  {
    TGuard g(s.Lock);
    s.MonitorsRead = false;
    // Copied so that listeners run without the lock and may add or remove listeners themselves.
    for (auto& l : s.DisplayListeners) listeners.push_back(l.second);
    tops = s.ZOrder;
  }
  const auto monitors = CurrentMonitors();
  for (auto& l : listeners) l();
  for (HWND h : tops) {
    if (auto w = Find(h)) {
      // Whether a window touches a monitor may have changed, and SyncNative works that out again.
      SyncNative(w);
      SendMessageW(h, WM_DISPLAYCHANGE, WPARAM(ScreenBitsPerPixel()),
                   MakeLParam(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)));
    }
  }
}

void SetNullMonitors(const std::vector<TNullMonitor>& monitors) {
  {
    auto& s = S();
    TGuard g(s.Lock);
    s.NullMonitors.clear();
    for (const auto& m : monitors) s.NullMonitors.push_back(TMonitorDesc{m.Bounds, m.WorkArea, m.Primary});
  }
  // The new list is stored first and the lock released, then the GUI thread is told, so handlers
  // already read the new monitors.
  RunOnGui([]() -> LRESULT {
    UserInputMonitorsChanged();
    return 0;
  });
}

// ---- input -------------------------------------------------------------------------------------------------------
namespace {
HWND WindowFromScreenPoint(POINT p) {
  auto& s = S();
  TGuard g(s.Lock);
  for (HWND top : s.ZOrder) {
    auto w = Find(top);
    // Hidden and disabled top-level windows are passed over, and the search goes on with the
    // window behind them.
    if (!w || !(w->Style & WS_VISIBLE) || (w->Style & WS_DISABLED)) continue;
    const RECT& r = w->Rect;
    if (p.x < r.left || p.x >= r.right || p.y < r.top || p.y >= r.bottom) continue;
    // descend into the children under the point
    HWND found = top;
    // Each round looks for a child of the window found so far and goes one level deeper; when none
    // contains the point, the current window is the answer.
    for (bool descended = true; descended;) {
      descended = false;
      for (auto& slot : s.Slots) {
        auto& c = slot.Window;
        if (!c || c->Dead || c->Parent != found || !(c->Style & WS_VISIBLE)) continue;
        RECT cr;
        const POINT o = ClientOrigin(c);
        cr = RECT{o.x, o.y, o.x + (c->Rect.right - c->Rect.left), o.y + (c->Rect.bottom - c->Rect.top)};
        if (p.x >= cr.left && p.x < cr.right && p.y >= cr.top && p.y < cr.bottom) {
          found = c->Handle;
          descended = true;
          break;
        }
      }
    }
    return found;
  }
  return nullptr;
}

void SetKey(UINT vk, bool down) {
  auto& k = S().Keys[vk & 0xFF];
  if (down) {
    // The toggle flips when the key goes down from up, not on auto-repeat. Two full presses give
    // 0x81, 0x01, 0x80, 0x00. The caller holds the state lock.
    if (!(k & 0x80)) k ^= 1;
    k |= 0x80;
  } else {
    k &= uint8_t(~0x80);
  }
}
}  // namespace

void UserInputKey(UINT vk, bool down, bool extended) {
  auto& s = S();
  // The generic key goes into the message; the sided one into the key state as well.
  UINT generic = vk, sided = 0;
  switch (vk) {
    case VK_LSHIFT: case VK_RSHIFT: generic = VK_SHIFT; sided = vk; break;
    case VK_LCONTROL: case VK_RCONTROL: generic = VK_CONTROL; sided = vk; break;
    case VK_LMENU: case VK_RMENU: generic = VK_MENU; sided = vk; break;
    case VK_SHIFT: sided = VK_LSHIFT; break;
    case VK_CONTROL: sided = VK_LCONTROL; break;
    case VK_MENU: sided = VK_LMENU; break;
    default: break;
  }
  bool altDown;
  {
    TGuard g(s.Lock);
    // Alt counts as down for its own press, but not for its own release.
    altDown = (s.Keys[VK_MENU] & 0x80) != 0 || generic == VK_MENU;
    if (!down && generic == VK_MENU) altDown = false;
  }
  KBDLLHOOKSTRUCT ll;
  ll.vkCode = sided ? sided : vk;
  ll.flags = (extended ? LLKHF_EXTENDED : 0) | (altDown ? LLKHF_ALTDOWN : 0) | (down ? 0 : LLKHF_UP);
  ll.time = DWORD(Now());
  std::shared_ptr<THook> first;
  {
    TGuard g(s.Lock);
    if (!s.KeyboardHooks.empty()) first = s.KeyboardHooks.front();
  }
  // The newest hook sees the key before any state changes. A nonzero answer swallows it: no key
  // state is updated and no message queued.
  if (first) {
    const WPARAM kind = down ? (altDown ? WM_SYSKEYDOWN : WM_KEYDOWN) : (altDown ? WM_SYSKEYUP : WM_KEYUP);
    if (first->Proc->Function(first->Proc->Context, HC_ACTION, kind, LPARAM(reinterpret_cast<intptr_t>(&ll))) != 0)
      return;
  }
  HWND target;
  bool wasDown, ctrl;
  {
    TGuard g(s.Lock);
    wasDown = (s.Keys[generic] & 0x80) != 0;
    SetKey(generic, down);
    if (sided) SetKey(sided, down);
    // Left and right share the generic key, so releasing one Shift while the other is held must
    // leave VK_SHIFT down.
    if (vk == VK_LSHIFT || vk == VK_RSHIFT) {
      const bool any = (s.Keys[VK_LSHIFT] | s.Keys[VK_RSHIFT]) & 0x80;
      if (!down && any) SetKey(VK_SHIFT, true);
    }
    ctrl = (s.Keys[VK_CONTROL] & 0x80) != 0;
    // Keys go to the focused window, or to the active one when nothing has the focus.
    target = s.Focus ? s.Focus : s.Active;
  }
  if (!target) return;
  // Alt makes a system key unless Ctrl is held too, so Ctrl+Alt combinations arrive as ordinary
  // keys.
  const bool sys = (altDown && !ctrl) || generic == VK_F1 + 9 /* F10 */;
  MSG m;
  m.hwnd = target;
  m.message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  m.wParam = generic;
  // Packs the Win32 key data: repeat count 1, bit 24 extended, bit 29 Alt, bit 30 was down before,
  // bit 31 released. A first plain press gives 1, its release 0xC0000001.
  m.lParam = LPARAM(1 | (extended ? (1 << 24) : 0) | (altDown ? (1 << 29) : 0) |
                    ((down ? wasDown : true) ? (1 << 30) : 0) | (down ? 0 : (1u << 31)));
  m.time = DWORD(Now());
  QueueInput(m);
}

void UserInputChar(char16_t ch) {
  HWND target;
  {
    TGuard g(S().Lock);
    target = S().Focus ? S().Focus : S().Active;
  }
  // With neither focus nor an active window the character is dropped.
  if (!target) return;
  MSG m;
  m.hwnd = target;
  m.message = WM_CHAR;
  m.wParam = ch;
  m.lParam = 1;
  m.time = DWORD(Now());
  QueueInput(m);
}

namespace {
void QueueMouse(HWND target, UINT msg, WPARAM flags, POINT screen) {
  POINT c = screen;
  // Positions are relative to the target. During a capture they can be negative, which the signed
  // 16-bit packing keeps; pt holds the screen position.
  ScreenToClient(target, &c);
  MSG m;
  m.hwnd = target;
  m.message = msg;
  m.wParam = flags;
  m.lParam = MakeLParam(c.x, c.y);
  m.time = DWORD(Now());
  m.pt = screen;
  QueueInput(m);
}
}  // namespace

void UserInputMouseMove(POINT screen) {
  HWND target;
  {
    TGuard g(S().Lock);
    S().Cursor = screen;
    // A window with the capture gets the move even when the pointer is outside it.
    target = S().Capture;
  }
  if (!target) target = WindowFromScreenPoint(screen);
  if (!target) return;
  QueueMouse(target, WM_MOUSEMOVE, MouseKeyFlags(), screen);
}

void UserInputMouseButton(int button, bool down, POINT screen) {
  // Both tables below are indexed by the button: 0 left, 1 right, 2 middle.
  if (button < 0 || button > 2) return;
  static const UINT vks[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
  static const UINT downs[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  auto& s = S();
  HWND target;
  {
    TGuard g(s.Lock);
    s.Cursor = screen;
    SetKey(vks[button], down);
    target = s.Capture;
  }
  if (!target) target = WindowFromScreenPoint(screen);
  if (!target) return;
  // In the Win32 numbering the release follows the press by 1 and the double click by 2: 0x201,
  // 0x202 and 0x203 for the left button.
  UINT msg = down ? downs[button] : downs[button] + 1;
  if (down) {
    HWND top = TopLevelOf(target);
    // A press in an inactive window asks first; only the answer MA_ACTIVATE activates it.
    if (top && top != GetActiveWindow() && SendMessageW(target, WM_MOUSEACTIVATE, WPARAM(reinterpret_cast<uintptr_t>(top)), 0) == MA_ACTIVATE)
      SetActiveWindow(top);
    // The messages above may have destroyed the target.
    auto w = Find(target);
    if (!w) return;
    const uint64_t now = Now();
    TGuard g(s.Lock);
    TClick& last = s.LastClick;
    // A double click needs the class style, the same window and button, at most 500 ms and at most
    // 2 pixels of movement each way.
    const bool dbl = (w->Class->Wc.style & CS_DBLCLKS) && last.Wnd == target && last.Button == button &&
                     now - last.Time <= kDoubleClickMs && std::abs(screen.x - last.Pt.x) <= 2 &&
                     std::abs(screen.y - last.Pt.y) <= 2;
    if (dbl) {
      msg = downs[button] + 2;
      // Forgotten after a double click, so a third quick press starts a new pair instead of making
      // another double click.
      last = TClick{};
    } else {
      last = TClick{target, button, now, screen};
    }
  }
  QueueMouse(target, msg, MouseKeyFlags(), screen);
}

void UserInputWheel(int delta, POINT screen) {
  HWND target;
  {
    TGuard g(S().Lock);
    S().Cursor = screen;
    target = S().Focus ? S().Focus : S().Active;
  }
  // The wheel goes to the focus, then to the active window; the window under the pointer is the
  // last resort.
  if (!target) target = WindowFromScreenPoint(screen);
  if (!target) return;
  MSG m;
  m.hwnd = target;
  m.message = WM_MOUSEWHEEL;
  // The signed distance sits in the upper 16 bits, so -120 is stored as 0xFF88; the button and key
  // flags fill the lower ones. The position in lParam stays in screen coordinates.
  m.wParam = WPARAM((uint32_t(uint16_t(int16_t(delta))) << 16) | uint32_t(MouseKeyFlags()));
  m.lParam = MakeLParam(screen.x, screen.y);
  m.time = DWORD(Now());
  m.pt = screen;
  QueueInput(m);
}

void UserInputActivate(HWND wnd, bool active) {
  if (!Find(wnd)) return;
  if (active) SetActiveWindow(wnd);
  else if (GetActiveWindow() == wnd) SetActiveWindow(nullptr);
}

void UserInputClose(HWND wnd) {
  // Posted as a command, so closing runs through the message loop and the procedure can refuse it.
  if (Find(wnd)) PostMessageW(wnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void UserInputBounds(HWND wnd, const RECT& r) {
  RECT now;
  // Bounds equal to the known ones are ignored; since a change is sent back to the backend, its
  // echo ends here.
  if (!GetWindowRect(wnd, &now) || now == r) return;
  SetWindowPosOnGui(wnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                    SWP_NOZORDER | SWP_NOACTIVATE);
}

std::vector<std::pair<HWND, std::shared_ptr<TBackingStore>>> UserTopLevelStores() {
  std::vector<std::pair<HWND, std::shared_ptr<TBackingStore>>> out;
  auto& s = S();
  TGuard g(s.Lock);
  for (HWND h : s.ZOrder)
    if (auto w = Find(h); w && w->Store) out.emplace_back(h, w->Store);
  return out;
}

// ---- null backend injection -------------------------------------------------------------------------------------
void InjectKey(UINT vk, bool down) {
  // Runs on the GUI thread, because hooks and window procedures may be called on the way; the call
  // returns when that is done.
  RunOnGui([&]() -> LRESULT {
    UserInputKey(vk, down, false);
    return 0;
  });
}
void InjectChar(char16_t ch) { UserInputChar(ch); }
void InjectMouseMove(int x, int y) {
  RunOnGui([&]() -> LRESULT {
    UserInputMouseMove(POINT{x, y});
    return 0;
  });
}
void InjectMouseButton(int button, bool down, int x, int y) {
  RunOnGui([&]() -> LRESULT {
    UserInputMouseButton(button, down, POINT{x, y});
    return 0;
  });
}
void InjectWheel(int delta, int x, int y) { UserInputWheel(delta, POINT{x, y}); }
void InjectActivate(HWND wnd, bool active) {
  RunOnGui([&]() -> LRESULT {
    UserInputActivate(wnd, active);
    return 0;
  });
}
void InjectClose(HWND wnd) { UserInputClose(wnd); }

void ResetUserState() {
  auto& s = S();
  std::vector<HWND> all;
  {
    TGuard g(s.Lock);
    for (auto& slot : s.Slots)
      if (slot.Window && !slot.Window->Dead && !slot.Window->Parent) all.push_back(slot.Window->Handle);
  }
  // Top-level windows take their children with them, and an owned one that already went with its
  // owner is simply not found. This runs without the lock, since destruction sends messages.
  for (HWND h : all) DestroyWindow(h);
  TGuard g(s.Lock);
  s.Timers.clear();
  s.KeyboardHooks.clear();
  s.NullMonitors.clear();
  s.MonitorsRead = false;
  s.Focus = s.Active = s.Capture = nullptr;
  memset(s.Keys, 0, sizeof s.Keys);
  s.Cursor = POINT{};
  s.LastClick = TClick{};
  // Clears the calling thread's queue alone. Classes, message names, listeners and the backend
  // survive a reset.
  if (tQueue.Q) {
    std::lock_guard<std::mutex> l(tQueue.Q->M);
    tQueue.Q->Posted.clear();
    tQueue.Q->Input.clear();
    tQueue.Q->Quit = false;
  }
}
