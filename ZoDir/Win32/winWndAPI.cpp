/*
 * Forwards window calls to the Win32 functions through a gate of virtual methods, and swaps a
 * window's procedure for a heap-allocated thunk that calls an object's method. SubclassWindow
 * records each swap in a linked list; a message then goes through ThunkCall to the bound method,
 * which can pass it on to the procedure that was replaced. UnsubclassWindow restores that
 * procedure or, when another one was installed later, turns the thunk into a forwarder that lives
 * until WM_NCDESTROY. The list has no lock, so subclassing and unsubclassing assert the main
 * thread.
 */
#include "ZoDir/Win32/winWndAPI.h"

#include "Platform/User/UserMessageBox.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/oxUnits.h"

#include <cfenv>
#include <cstring>

// Null until the callback given to the unit registration below points it at gWndAPI.
TWndAPI* WndAPI = nullptr;

// One subclass of one window. The entry owns its thunk, and Wnd, Method and Previous together are
// the key by which UnsubclassWindow finds it.
struct TSubclassEntry {
  HWND Wnd = nullptr;
  TWndMethod Method;
  TWndProcThunk* Thunk = nullptr;
  WNDPROC Previous = nullptr;
  TSubclassEntry* Next = nullptr;
};

namespace {

TSubclassEntry* gSubclasses = nullptr;  // newest first; GUI thread only

LRESULT ThunkCall(void* context, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The method may free this thunk (a forwarder leaving with its window): copy it first and
  // touch the thunk no more after the call.
  const TWndMethod method = static_cast<TWndProcThunk*>(context)->Method;
  TWndProcArgs args{wnd, msg, wParam, lParam};
  return method.Code(method.Object, args);
}

// Walks the links rather than the entries, so removing the head needs no special case; an entry
// that is not in the list changes nothing.
void Unlink(TSubclassEntry* entry) {
  for (TSubclassEntry** p = &gSubclasses; *p; p = &(*p)->Next)
    if (*p == entry) {
      *p = entry->Next;
      return;
    }
}

void AssertMainThread() {
  LVX_ASSERT(GetCurrentThreadId() == MainThreadId(), "Subclassing is allowed in the main thread only");
}

TWndAPI gWndAPI;
TUnitRegistration gWinWndAPIUnit(1400, "winWndAPI", [] { WndAPI = &gWndAPI; });

}  // namespace

DWORD MainThreadId() { return GuiThreadId(); }

// Context points at the thunk itself, which is how ThunkCall gets from the raw context back to the
// bound method. The caller owns the result and releases it with FreeThunk.
TWndProcThunk* MakeWindowProcThunk(const TWndMethod& method) {
  auto* t = new TWndProcThunk;
  t->Function = ThunkCall;
  t->Context = t;
  t->Method = method;
  return t;
}

void FreeThunk(TWndProcThunk*& thunk) {
  delete thunk;
  thunk = nullptr;
}

// ---- TWndAPI ---------------------------------------------------------------------------------
char16_t* TWndAPI::AllocChars(int32_t count) { return new char16_t[size_t(count > 0 ? count : 1)]; }
void TWndAPI::FreeChars(char16_t* buffer) { delete[] buffer; }

// The copy comes from the virtual AllocChars and so has to be released with FreeChars. One extra
// unit holds the terminator: a text of 3 units takes 4.
char16_t* TWndAPI::DupString(const WideString& text) {
  if (text.empty()) return nullptr;
  char16_t* b = AllocChars(int32_t(text.size() + 1));
  std::memcpy(b, text.data(), text.size() * sizeof(char16_t));
  b[text.size()] = 0;
  return b;
}

void TWndAPI::CharsToString(const char16_t* chars, int32_t count, WideString& out) {
  if (!chars) {
    out.clear();
    return;
  }
  if (count < 0) out.assign(chars);
  else out.assign(chars, size_t(count));
}

ATOM TWndAPI::RegisterClass(const WNDCLASSW& wc) { return RegisterClassW(&wc); }
bool TWndAPI::UnregisterClass(const WideString& className, HINSTANCE instance) {
  return UnregisterClassW(className.c_str(), instance) != 0;
}

HWND TWndAPI::CreateWindow(const TWndCreateParams& p, void* createParam) {
  return CreateWindowExW(p.ExStyle, p.ClassName.c_str(), p.WindowName.c_str(), p.Style, p.X, p.Y, p.Width,
                         p.Height, p.Parent, nullptr, GetModuleInstance(), createParam);
}

bool TWndAPI::DestroyWindow(HWND wnd) { return ::DestroyWindow(wnd) != 0; }

// The index is a position in this table, not a Win32 value: index 1 gives SW_MAXIMIZE, whose own
// value is 3.
int ShowCommandOfIndex(int32_t index) {
  static const int commands[12] = {SW_HIDE,         SW_MAXIMIZE,        SW_MINIMIZE,        SW_RESTORE,
                                   SW_SHOW,         SW_SHOWDEFAULT,     SW_SHOWMAXIMIZED,   SW_SHOWMINIMIZED,
                                   SW_SHOWMINNOACTIVE, SW_SHOWNA,       SW_SHOWNOACTIVATE,  SW_SHOWNORMAL};
  return index >= 0 && index < 12 ? commands[index] : SW_SHOWNORMAL;
}

// The result depends on the route: the direct one answers whether the window was visible before,
// the placement one whether the change succeeded.
bool TWndAPI::ShowWindow(HWND wnd, int32_t index, bool direct) {
  const int command = ShowCommandOfIndex(index);
  if (direct) return ::ShowWindow(wnd, command) != 0;
  WINDOWPLACEMENT p;
  if (!GetWindowPlacement(wnd, &p)) return false;
  p.showCmd = UINT(command);
  return SetWindowPlacement(wnd, &p) != 0;
}

LRESULT TWndAPI::CallWindowProc(WNDPROC previous, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return CallWindowProcW(previous, wnd, msg, wParam, lParam);
}
LRESULT TWndAPI::DefWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(wnd, msg, wParam, lParam);
}
bool TWndAPI::GetMessage(MSG& msg, HWND wnd, UINT first, UINT last) {
  return GetMessageW(&msg, wnd, first, last) != 0;
}
bool TWndAPI::PeekMessage(MSG& msg, HWND wnd, UINT first, UINT last, bool remove) {
  return PeekMessageW(&msg, wnd, first, last, remove ? PM_REMOVE : PM_NOREMOVE) != 0;
}
bool TWndAPI::PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return PostMessageW(wnd, msg, wParam, lParam) != 0;
}
LRESULT TWndAPI::SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return SendMessageW(wnd, msg, wParam, lParam);
}
bool TWndAPI::SendNotifyMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return SendNotifyMessageW(wnd, msg, wParam, lParam) != 0;
}
bool TWndAPI::TranslateMessage(const MSG& msg) { return ::TranslateMessage(&msg) != 0; }
LRESULT TWndAPI::DispatchMessage(const MSG& msg) { return DispatchMessageW(&msg); }

// The buffer is sized from the reported length plus a terminator, but only the count really copied
// is kept, because the reported length may exceed the actual text.
void TWndAPI::GetWindowText(HWND wnd, WideString& text) {
  text.clear();
  const int n = GetWindowTextLengthW(wnd);
  if (n <= 0) return;
  std::u16string buf(size_t(n) + 1, u'\0');
  const int got = GetWindowTextW(wnd, buf.data(), n + 1);
  text.assign(buf.data(), size_t(got > 0 ? got : 0));
}

bool TWndAPI::SetWindowText(HWND wnd, const WideString& text) { return SetWindowTextW(wnd, text.c_str()) != 0; }
LONG_PTR TWndAPI::GetWindowLong(HWND wnd, int32_t index) { return GetWindowLongPtrW(wnd, index); }
LONG_PTR TWndAPI::SetWindowLong(HWND wnd, int32_t index, LONG_PTR value) {
  return SetWindowLongPtrW(wnd, index, value);
}

void TWndAPI::GetWindowBounds(HWND wnd, RECT& rect) {
  if (IsIconic(wnd)) {
    WINDOWPLACEMENT p;
    GetWindowPlacement(wnd, &p);
    rect = p.rcNormalPosition;
  } else {
    GetWindowRect(wnd, &rect);
  }
  if (GetWindowLong(wnd, GWL_STYLE) & WS_CHILD) {
    HWND parent = GetParent(wnd);
    // Each corner is converted on its own. With the parent's client origin at screen (100, 50),
    // corners (110, 70) and (210, 120) become (10, 20) and (110, 70).
    POINT a{rect.left, rect.top}, b{rect.right, rect.bottom};
    ScreenToClient(parent, &a);
    ScreenToClient(parent, &b);
    rect = RECT{a.x, a.y, b.x, b.y};
  }
}

int32_t TWndAPI::MessageBox(HWND wnd, const WideString& text, UINT type, const WideString& caption) {
  return MessageBoxW(wnd, text.c_str(), caption.c_str(), type);
}

UINT TWndAPI::RegisterWindowMessage(const WideString& name) { return RegisterWindowMessageW(name.c_str()); }

// ---- subclassing ---------------------------------------------------------------------------------
WNDPROC SubclassWindow(TWndAPI* api, HWND wnd, const TWndMethod& method) {
  AssertMainThread();
  LVX_ASSERT(IsWindow(wnd), "Subclassing of a window that does not exist");
  TWndProcThunk* thunk = MakeWindowProcThunk(method);
  // The window receives the address of the thunk's TWndProcRecord part, the same pointer
  // UnsubclassWindow later compares with the window's current procedure.
  auto previous = reinterpret_cast<WNDPROC>(
      api->SetWindowLong(wnd, GWLP_WNDPROC, LONG_PTR(reinterpret_cast<intptr_t>(static_cast<TWndProcRecord*>(thunk)))));
  auto* entry = new TSubclassEntry;
  entry->Wnd = wnd;
  entry->Method = method;
  entry->Thunk = thunk;
  entry->Previous = previous;
  entry->Next = gSubclasses;
  gSubclasses = entry;
  return previous;
}

// The method and previous procedure must be the ones from the matching SubclassWindow call. If the
// window is already gone, nothing is restored and just the entry and its thunk are freed.
void UnsubclassWindow(TWndAPI* api, HWND wnd, WNDPROC previous, const TWndMethod& method) {
  AssertMainThread();
  TSubclassEntry* entry = gSubclasses;
  while (entry && !(entry->Wnd == wnd && entry->Method == method && entry->Previous == previous)) entry = entry->Next;
  LVX_ASSERT(entry != nullptr, "Unsubclassing of a window that was not subclassed");
  const bool exists = IsWindow(wnd) != 0;
  if (exists) {
    auto current = reinterpret_cast<WNDPROC>(api->GetWindowLong(wnd, GWLP_WNDPROC));
    // If A subclasses a window and then B does, B's previous procedure is A's thunk. Removing A
    // first must not free that thunk: a message now runs B, then A's thunk, then the procedure A
    // replaced.
    if (current != entry->Thunk) {
      // Another subclass sits on top and forwards to this thunk: it goes on working as a
      // forwarder to the procedure it replaced.
      auto* release = new TReleaseThunk(api, previous);
      // The forwarder needs its entry to take it off the list and free the thunk when the window
      // ends.
      release->Entry = entry;
      const TWndMethod forward = WndMethodOf<TReleaseThunk, &TReleaseThunk::Forward>(release);
      // The thunk's method decides where messages go. The entry's copy changes with it, so the old
      // method no longer matches this entry in a later search.
      entry->Thunk->Method = forward;
      entry->Method = forward;
      return;
    }
    // This has to come before the thunk is freed below, or the window would still point at
    // released memory.
    api->SetWindowLong(wnd, GWLP_WNDPROC, LONG_PTR(reinterpret_cast<intptr_t>(previous)));
  }
  Unlink(entry);
  FreeThunk(entry->Thunk);
  delete entry;
}

// Forwarders still waiting for their window's WM_NCDESTROY are counted too.
int32_t SubclassEntryCount() {
  int32_t n = 0;
  for (TSubclassEntry* e = gSubclasses; e; e = e->Next) ++n;
  return n;
}

// Runs as the bound method of a thunk whose own subclass was removed. The replaced procedure sees
// WM_NCDESTROY before anything is freed, and this object goes last because the cleanup reads its
// Entry.
LRESULT TReleaseThunk::Forward(TWndProcArgs& args) {
  const LRESULT result = FApi->CallWindowProc(FPrevious, args.Wnd, args.Msg, args.WParam, args.LParam);
  // The window's last message: the subclass above may still pass WM_NCDESTROY on after
  // WM_DESTROY, so the forwarder, its entry and its thunk go only now.
  if (args.Msg == WM_NCDESTROY) {
    TSubclassEntry* entry = Entry;
    Unlink(entry);
    FreeThunk(entry->Thunk);
    delete entry;
    FreeObject(this);
  }
  return result;
}

// ---- creation with the floating-point state kept -----------------------------------------------------
HWND CreateWindowKeepFpu(DWORD exStyle, const char16_t* className, const char16_t* windowName, DWORD style,
                         int x, int y, int width, int height, HWND parent, void* menu, HINSTANCE instance,
                         void* param) {
  std::fenv_t env;
  std::fegetenv(&env);
  // The destructor restores the state on a normal return and on an exception alike, so changes
  // made by code that runs during creation do not reach the caller.
  struct TRestore {
    std::fenv_t* Env;
    ~TRestore() { std::fesetenv(Env); }
  } restore{&env};
  return CreateWindowExW(exStyle, className, windowName, style, x, y, width, height, parent, menu, instance,
                         param);
}
