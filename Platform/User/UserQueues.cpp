// Per-thread message queues: posting, sending across threads (the sender keeps delivering
// what is sent to it while it waits), retrieval in the Win32 order, and timers.
#include "Platform/User/UserScrollBars.h"
#include "Platform/User/UserState.h"

#include "Platform/Win32/Win32Kernel.h"

#include <algorithm>
#include <utility>
#include <chrono>
#include <optional>

namespace UserCore {

namespace {

std::shared_ptr<TQueue> QueueOf(DWORD threadId) {
  auto& s = S();
  TGuard g(s.Lock);
  auto it = s.Queues.find(threadId);
  return it == s.Queues.end() ? nullptr : it->second;
}

// The GUI thread's queue (made on the GUI thread itself, looked up elsewhere).
std::shared_ptr<TQueue> GuiQueue() { return OnGuiThread() ? OwnQueue() : QueueOf(S().GuiThread); }

// Calls the window's procedure on this thread.
LRESULT CallProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<TWindow> w = Find(wnd);
  if (!w) return 0;
  WNDPROC proc;
  {
    TGuard g(S().Lock);
    proc = w->Proc;
  }
  if (!proc || !proc->Function) return DefWindowProcW(wnd, msg, wParam, lParam);
  return proc->Function(proc->Context, wnd, msg, wParam, lParam);  // w keeps the record alive
}

MSG TimedMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, POINT pt) {
  MSG m;
  m.hwnd = wnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = DWORD(Now());
  m.pt = pt;
  return m;
}

struct TQueueHolder {
  std::shared_ptr<TQueue> Q;
  ~TQueueHolder();
};
thread_local TQueueHolder tQueue;

void Complete(const std::shared_ptr<TSent>& sent, LRESULT result) {
  if (!sent->Sender) return;
  {
    std::lock_guard<std::mutex> l(sent->Sender->M);
    sent->Result = result;
    sent->Done = true;
    ++sent->Sender->Sequence;
  }
  sent->Sender->Cv.notify_all();
}

// A thread that ends answers what was still sent to it with 0.
TQueueHolder::~TQueueHolder() {
  if (!Q) return;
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

// Counts a running sent message for InSendMessage.
class TInSend {
public:
  explicit TInSend(TQueue& q) : FQ(q) { ++FQ.InSend; }  // under q.M
  ~TInSend() {
    std::lock_guard<std::mutex> l(FQ.M);
    --FQ.InSend;
  }
private:
  TQueue& FQ;
};

// Runs the messages sent to this thread. Returns true when one ran.
bool DeliverSent(TQueue& q) {
  bool any = false;
  for (;;) {
    std::shared_ptr<TSent> sent;
    std::optional<TInSend> running;
    {
      std::lock_guard<std::mutex> l(q.M);
      if (q.Sent.empty()) return any;
      sent = q.Sent.front();
      q.Sent.pop_front();
      running.emplace(q);
    }
    any = true;
    LRESULT result = 0;
    try {
      result = sent->Op ? sent->Op() : CallProc(sent->Wnd, sent->Msg, sent->W, sent->L);
    } catch (...) {
      running.reset();
      Complete(sent, 0);
      throw;
    }
    running.reset();
    Complete(sent, result);
  }
}

// Waits for the sent record's completion while delivering what is sent to this thread.
LRESULT WaitForReply(const std::shared_ptr<TQueue>& own, const std::shared_ptr<TSent>& sent) {
  for (;;) {
    DeliverSent(*own);
    std::unique_lock<std::mutex> l(own->M);
    if (sent->Done) return sent->Result;
    if (!own->Sent.empty()) continue;
    own->Cv.wait(l, [&] { return sent->Done || !own->Sent.empty(); });
    if (sent->Done) return sent->Result;
  }
}

// Hands a sent record to the GUI thread. With a reply wanted the caller becomes its sender
// and waits for the result; a notification returns at once.
LRESULT PassToGui(TQueue& gui, const std::shared_ptr<TSent>& sent, bool wantReply) {
  if (wantReply) sent->Sender = OwnQueue();
  {
    std::lock_guard<std::mutex> l(gui.M);
    gui.Sent.push_back(sent);
  }
  Wake(gui);
  return wantReply ? WaitForReply(sent->Sender, sent) : 0;
}

// Appends a message to one of the queue's lists and wakes its thread.
void Enqueue(TQueue& q, std::deque<MSG> TQueue::*list, const MSG& m) {
  {
    std::lock_guard<std::mutex> l(q.M);
    (q.*list).push_back(m);
  }
  Wake(q);
}

// The one posting routine: a posted message with the current time.
BOOL PostTo(const std::shared_ptr<TQueue>& q, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Enqueue(*q, &TQueue::Posted, TimedMessage(wnd, msg, wParam, lParam, POINT{}));
  return TRUE;
}

// Whether a message range (0, 0 meaning all) asks for the message.
bool InRange(UINT first, UINT last, UINT msg) {
  return (first == 0 && last == 0) || (first <= msg && msg <= last);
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
  if (remove) best->Due = now + best->Interval;
  return true;
}

// A pointer message taken from the queue first asks the window under the pointer for its
// cursor, as the system does: WM_SETCURSOR with the hit-test code and the message; not while
// a window has the capture.
void OfferCursor(const MSG& m) {
  {
    TGuard g(S().Lock);
    if (S().Capture) return;
  }
  if (!Find(m.hwnd)) return;
  const LRESULT hit = CallProc(m.hwnd, WM_NCHITTEST, 0, MakeLParam(m.pt.x, m.pt.y));
  CallProc(m.hwnd, WM_SETCURSOR, WPARAM(reinterpret_cast<uintptr_t>(m.hwnd)),
           MakeLParam(int(int16_t(hit)), int(m.message)));
}

// The message retrieval shared by GetMessage and PeekMessage, in the Win32 order: sent,
// posted, input, quit, paint, timers.
bool Fetch(MSG* out, HWND filter, UINT first, UINT last, bool remove, bool wait) {
  auto q = OwnQueue();
  const bool gui = q->ThreadId == S().GuiThread;
  for (;;) {
    if (gui) {
      HCURSOR cursor;
      bool shown;
      {
        TGuard g(S().Lock);
        cursor = S().CurrentCursor;
        shown = S().CursorCount >= 0 && !S().CursorRemoved;
      }
      Backend().ApplyCursor(cursor, shown);
      Backend().Pump();
    }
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
    bool pointerInput = false;
    {
      std::lock_guard<std::mutex> l(q->M);
      if (!q->Sent.empty()) continue;
      seq = q->Sequence;
      if (take(q->Posted)) {
        q->LastMessageTime = out->time;
        return true;
      }
      if (take(q->Input)) {
        q->LastMessageTime = out->time;
        // the pointer over a client area or over a scroll bar
        pointerInput = remove && ((out->message >= WM_MOUSEMOVE && out->message <= WM_MBUTTONDBLCLK) ||
                                  (out->message >= WM_NCMOUSEMOVE && out->message <= WM_NCMBUTTONDBLCLK));
        if (!pointerInput) return true;
      } else if (q->Quit && InRange(first, last, WM_QUIT)) {
        *out = MSG{};
        out->message = WM_QUIT;
        out->wParam = WPARAM(q->QuitCode);
        if (remove) q->Quit = false;
        return true;
      }
    }
    if (pointerInput) {
      OfferCursor(*out);
      return true;
    }
    if (InRange(first, last, WM_PAINT) && FindPaint(filter, out)) return true;
    uint64_t nextDue = UINT64_MAX;
    if (InRange(first, last, WM_TIMER) && FindTimer(q->ThreadId, filter, remove, out, nextDue)) {
      out->time = DWORD(Now());
      return true;
    }
    if (!wait) return false;
    // Timers follow the program clock, which tests may drive by hand: wake at least every
    // 50 ms to look again.
    uint32_t ms = 50;
    if (nextDue != UINT64_MAX) {
      const uint64_t now = Now();
      ms = uint32_t(std::min<uint64_t>(50, nextDue > now ? nextDue - now : 0));
    }
    if (gui && Backend().HasEvents()) {
      Backend().Wait(ms);
    } else {
      std::unique_lock<std::mutex> l(q->M);
      q->Cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return q->Sequence != seq; });
    }
  }
}

}  // namespace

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

bool OnGuiThread() { return GetCurrentThreadId() == S().GuiThread; }

void Wake(TQueue& q) {
  {
    std::lock_guard<std::mutex> l(q.M);
    ++q.Sequence;
  }
  q.Cv.notify_all();
  if (q.ThreadId == S().GuiThread && Backend().HasEvents()) Backend().Wake();
}

void WakeGui() {
  if (auto q = QueueOf(S().GuiThread)) Wake(*q);
}

LRESULT RunOnGui(std::function<LRESULT()> op) {
  if (OnGuiThread()) return op();
  std::shared_ptr<TQueue> gui = QueueOf(S().GuiThread);
  if (!gui) return op();  // no GUI queue yet: nothing can race with us there
  auto sent = std::make_shared<TSent>();
  sent->Op = std::move(op);
  return PassToGui(*gui, sent, true);
}

void QueueInput(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, POINT pt) {
  if (auto q = GuiQueue()) Enqueue(*q, &TQueue::Input, TimedMessage(wnd, msg, wParam, lParam, pt));
}

void ClearOwnQueue() {
  if (!tQueue.Q) return;
  std::lock_guard<std::mutex> l(tQueue.Q->M);
  tQueue.Q->Posted.clear();
  tQueue.Q->Input.clear();
  tQueue.Q->Quit = false;
}

bool Matches(const MSG& m, HWND filter, UINT first, UINT last) {
  if (!InRange(first, last, m.message)) return false;
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(intptr_t(-1))) return m.hwnd == nullptr;
  HWND h = m.hwnd;
  while (h) {
    if (h == filter) return true;
    auto w = Find(h);
    h = w ? w->Parent : nullptr;
  }
  return false;
}

LRESULT Send(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) { return SendMessageW(wnd, msg, wParam, lParam); }

}  // namespace UserCore

using namespace UserCore;

// ---- messages ----------------------------------------------------------------------------------
BOOL GetMessageW(MSG* msg, HWND wnd, UINT first, UINT last) {
  MSG m;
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
  MSG m;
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
  if (ctrl && !alt && vk >= 'A' && vk <= 'Z') ch = int(vk - 'A' + 1);
  else if (vk == VK_RETURN) ch = ctrl ? 10 : 13;
  else if (vk == VK_ESCAPE) ch = 27;
  else if (vk == VK_BACK) ch = ctrl ? 127 : 8;
  else if (vk == VK_TAB && !ctrl) ch = 9;
  if (ch < 0) return FALSE;
  PostMessageW(msg->hwnd, msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, WPARAM(ch), msg->lParam);
  return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  auto w = Find(msg->hwnd);
  if (!w) return 0;
  if (msg->message == WM_PAINT) {
    // the non-client band first; a window whose band alone needed it gets no WM_PAINT
    bool band, client;
    {
      TGuard g(S().Lock);
      band = std::exchange(w->NcPending, false);
      client = w->UpdatePending;
    }
    if (band) CallProc(msg->hwnd, WM_NCPAINT, 1, 0);
    if (band && !client) return 0;
  }
  return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!wnd) return PostThreadMessageW(GetCurrentThreadId(), msg, wParam, lParam);
  if (!Find(wnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  auto q = GuiQueue();
  return q ? PostTo(q, wnd, msg, wParam, lParam) : FALSE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto q = threadId == GetCurrentThreadId() ? OwnQueue() : QueueOf(threadId);
  if (!q) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return PostTo(q, nullptr, msg, wParam, lParam);
}

namespace {
// The record of a message sent from another thread to the GUI thread.
std::shared_ptr<TSent> SentRecord(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto sent = std::make_shared<TSent>();
  sent->Wnd = wnd;
  sent->Msg = msg;
  sent->W = wParam;
  sent->L = lParam;
  return sent;
}
}  // namespace

LRESULT SendMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!Find(wnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (OnGuiThread()) return CallProc(wnd, msg, wParam, lParam);
  auto gui = QueueOf(S().GuiThread);
  return gui ? PassToGui(*gui, SentRecord(wnd, msg, wParam, lParam), true) : 0;
}

BOOL SendNotifyMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!Find(wnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (OnGuiThread()) {
    CallProc(wnd, msg, wParam, lParam);
    return TRUE;
  }
  auto gui = QueueOf(S().GuiThread);
  if (!gui) return FALSE;
  PassToGui(*gui, SentRecord(wnd, msg, wParam, lParam), false);
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  auto q = OwnQueue();
  {
    std::lock_guard<std::mutex> l(q->M);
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
  if (it != s.MessageNames.end()) return it->second;
  const UINT v = s.NextMessageName++;
  s.MessageNames[key] = v;
  return v;
}

DWORD GetMessageTime() {
  auto q = OwnQueue();
  std::lock_guard<std::mutex> l(q->M);
  return q->LastMessageTime;
}

DWORD GuiThreadId() { return S().GuiThread; }

bool WaitDeliveringSentMessages(const std::function<bool()>& ready, DWORD timeoutMs) {
  auto q = OwnQueue();
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    DeliverSent(*q);
    if (ready()) return true;
    uint32_t slice = 5;
    if (timeoutMs != INFINITE_WAIT) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start).count();
      if (spent >= int64_t(timeoutMs)) return ready();
      slice = uint32_t(std::min<int64_t>(slice, int64_t(timeoutMs) - spent));
    }
    std::unique_lock<std::mutex> l(q->M);
    const uint64_t seq = q->Sequence;
    if (!q->Sent.empty()) continue;
    q->Cv.wait_for(l, std::chrono::milliseconds(slice), [&] { return q->Sequence != seq; });
  }
}

void WakeThreadWait(DWORD threadId) {
  if (auto q = QueueOf(threadId)) Wake(*q);
}

// ---- timers ---------------------------------------------------------------------------------------------
namespace {
// Window timers belong to the GUI thread, thread timers to the caller.
DWORD TimerThread(HWND wnd) { return wnd ? S().GuiThread : GetCurrentThreadId(); }
}  // namespace

UINT_PTR SetTimer(HWND wnd, UINT_PTR id, UINT elapseMs, const void* timerProc) {
  if (timerProc || (wnd && !Find(wnd))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& s = S();
  const DWORD thread = TimerThread(wnd);
  if (!wnd) {
    OwnQueue();
    if (id == 0) id = 1;
  }
  const UINT interval = std::max(elapseMs, USER_TIMER_MINIMUM);
  {
    TGuard g(s.Lock);
    const uint64_t due = Now() + interval;
    bool found = false;
    for (auto& t : s.Timers)
      if (t.Wnd == wnd && t.Id == id && t.ThreadId == thread) {
        t.Interval = interval;
        t.Due = due;
        found = true;
      }
    if (!found) s.Timers.push_back(TTimerRec{wnd, id, interval, due, thread});
  }
  if (auto q = QueueOf(thread)) Wake(*q);
  return wnd ? 1 : id;
}

BOOL KillTimer(HWND wnd, UINT_PTR id) {
  auto& s = S();
  TGuard g(s.Lock);
  const DWORD thread = TimerThread(wnd);
  const size_t before = s.Timers.size();
  std::erase_if(s.Timers, [&](const TTimerRec& t) { return t.Wnd == wnd && t.Id == id && t.ThreadId == thread; });
  return s.Timers.size() != before ? TRUE : FALSE;
}
