/*
 * Runs the program around one hidden window: its creation, the message loop, and a shut-down that
 * waits for unfinished work. The window procedure hands messages to the hooks, which is how queued
 * events come back out of the event list. Run ends on WM_QUIT, fires event 0 and finalizes: new
 * sends are refused, the window is destroyed, and the queue is drained until no object is
 * registered as busy. Posts, sends and busy removals share one wake signal that cuts the waits of
 * that last loop short.
 */
#include "ZoDir/Application2/winApplication.h"

#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Application2/winTimer.h"
#include "ZoDir/Win32/oxTime.h"
#include "ZoDir/Win32/oxUnits.h"

#include <algorithm>
#include <unistd.h>

TWinApplication* WinApplication = nullptr;
TOvApplication* OvApplication = nullptr;
std::atomic<int32_t> ProgramExitCode{0};

namespace {

const char16_t kClassName[] = u"TOvApplication";

LRESULT ApplicationWndProc(void*, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  TWndMessage m{msg, wParam, lParam, 0};
  bool handled = false;
  TWinApplication* app = WinApplication;
  if (app && HookManager) {
    try {
      HookManager->Dispatch(Application, wnd, m, handled);
    } catch (...) {
      // Caught here so the exception does not unwind through the window API that called this
      // procedure. Unless a hook set handled before throwing, the default procedure still runs.
      app->HandleException();
    }
  }
  if (!handled) m.Result = DefWindowProcW(wnd, msg, wParam, lParam);
  if (app && HookManager) HookManager->DispatchPostDefault(Application, wnd, m);
  return m.Result;
}
const TWndProcRecord kApplicationWndProc{ApplicationWndProc, nullptr};

TUnitRegistration gWinApplicationUnit(
    1411, "winApplication", [] { CreateTimerHook = [] { return static_cast<TCustomWinTimer*>(new TTimer); }; },
    [] {
      if (Application) {
        try {
          TApplication* app = Application;
          FreeObject(app);
        } catch (...) {
        }
      }
      CreateTimerHook = nullptr;
    });

}  // namespace

// ---- TWinApplication -----------------------------------------------------------------------
TWinApplication::TWinApplication() {
  LVX_ASSERT(WinApplication == nullptr, "Application already exists");
  WinApplication = this;
  // The queue keeps a pointer to FWake, so Dispose frees it while this member still exists.
  FQueue = new TWinAppEventList(this, &FWake);
}

TWinApplication::~TWinApplication() {
  if (WinApplication == this) WinApplication = nullptr;
}

void TWinApplication::BeforeDestruction() {
  // Run meets this condition by ending in Finalize; an application that never runs must be
  // finalized by its owner.
  LVX_ASSERT(FFinalized, "Application MUST be finalesed before destroy!");
  TApplication::BeforeDestruction();
}

void TWinApplication::Dispose() {
  FreeAndNil(FQueue);
  delete FBusy;
  FBusy = nullptr;
  TApplication::Dispose();
}

void TWinApplication::Post(int32_t id, TCommonObject* data) { FQueue->Post(Handle(), id, data); }
void TWinApplication::Send(int32_t id, TCommonObject* data) { FQueue->Send(Handle(), id, data); }
void TWinApplication::Initialize() { CreateHandle(); }

void TWinApplication::AddBusyObject(TCommonObject* object) {
  std::lock_guard<std::recursive_mutex> g(FBusyLock);
  if (!FBusy) FBusy = new std::vector<TCommonObject*>;
  FBusy->push_back(object);
}

void TWinApplication::RemoveBusyObject(TCommonObject* object) {
  std::lock_guard<std::recursive_mutex> g(FBusyLock);
  LVX_ASSERT(FBusy != nullptr, "Busy object list does not exist");
  // Takes out one entry: an object added twice stays busy until it is removed twice.
  auto it = std::find(FBusy->begin(), FBusy->end(), object);
  LVX_ASSERT(it != FBusy->end(), "Object is not registered as busy");
  FBusy->erase(it);
  if (FBusy->empty()) {
    delete FBusy;
    FBusy = nullptr;
  }
  FWake.Set();
}

bool TWinApplication::Busy() {
  std::lock_guard<std::recursive_mutex> g(FBusyLock);
  return FBusy && !FBusy->empty();
}

void TWinApplication::Finalize() {
  const uint32_t start = ProgramTicks();
  bool timedOut = true;
  while (TickDiff(ProgramTicks(), start) < FinalizeTimeoutMs) {
    FQueue->Drain();
    if (!Busy()) {
      timedOut = false;
      break;
    }
    // The signal is manual-reset, so it is cleared here. A Set that falls between the two calls is
    // not missed, as the loop drains and checks Busy again. Without signals about 300 rounds of
    // 100 ms fit into the 30,000.
    if (FWake.WaitFor(100)) FWake.Reset();
  }
  // Closed before the last drain, so posts from other threads cannot refill the list.
  FQueue->Close();
  // posts that arrived between the last drain and the close
  FQueue->Drain();
  FFinalized = true;
  if (timedOut) {
    // A throwing assertion is swallowed so that _exit is still reached; it ends the process
    // without running destructors or exit handlers.
    try {
      LVX_ASSERT_FAIL("Application finalization timed out: busy objects left");
    } catch (...) {
    }
    _exit(ProgramExitCode.load());
  }
}

void TWinApplication::AddMessageHooks(const std::vector<UINT>& messages, const TMsgHandler& handler) {
  HookManager->AddMessageHooks(this, messages, handler);
}

void TWinApplication::RemoveMessageHooks(const std::vector<UINT>& messages, const TMsgHandler& handler) {
  HookManager->RemoveMessageHooks(this, messages, handler);
}

void TWinApplication::HandleException() {
  // Makes the window that holds the mouse capture give it up before the exception is shown.
  if (HWND capture = GetCapture()) SendMessageW(capture, WM_CANCELMODE, 0, 0);
  try {
    // Rethrown to recover its type; an exception not derived from std::exception ends here without
    // a message.
    throw;
  } catch (const std::exception& e) {
    ShowException(&e, nullptr);
  } catch (...) {
  }
}

// ---- TOvApplication -------------------------------------------------------------------------
TOvApplication::TOvApplication() {
  LVX_ASSERT(OvApplication == nullptr, "Application already exists");
  OvApplication = this;
}

TOvApplication::~TOvApplication() {
  if (OvApplication == this) OvApplication = nullptr;
}

TOvApplication* CreateApplication() { return new TOvApplication; }

void TOvApplication::CreateHandle() {
  WNDCLASSW wc;
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = &kApplicationWndProc;
  wc.hInstance = GetModuleInstance();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kClassName;
  if (!RegisterClassW(&wc)) RaiseLastOSError();
  FHandle = CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, u"", 0x06CF0000, 0, 0, 0, 0, nullptr, nullptr,
                            GetModuleInstance(), nullptr);
  if (!FHandle) {
    // Saved because UnregisterClassW may change the last error before RaiseLastOSError reads it.
    const DWORD e = GetLastError();
    UnregisterClassW(kClassName, GetModuleInstance());
    SetLastError(e);
    RaiseLastOSError();
  }
  if (!FTitle.empty()) SetWindowTextW(FHandle, FTitle.c_str());
}

void TOvApplication::SetTitle(const WideString& title) {
  FTitle = title;
  if (FHandle) SetWindowTextW(FHandle, FTitle.c_str());
}

void TOvApplication::Run() {
  while (!FTerminated) {
    MSG msg;
    if (GetMessageW(&msg, nullptr, 0, 0)) {
      try {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      } catch (...) {
        HandleException();
      }
    } else {
      FTerminated = true;
    }
  }
  // Fired first, while the window exists and the queue accepts sends; Finalize ends both.
  Fire(this, 0, nullptr);
  Finalize();
}

void TOvApplication::ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // PM_REMOVE has taken WM_QUIT off the queue, so Run's GetMessageW will not see it; the flag
      // is what ends that loop.
      FTerminated = true;
      return;
    }
    try {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    } catch (...) {
      HandleException();
    }
  }
}

void TOvApplication::Terminate() {
  // PostQuitMessage acts on the calling thread's queue, so other threads post WM_QUIT to the GUI
  // thread instead.
  if (GetCurrentThreadId() == GuiThreadId()) PostQuitMessage(0);
  else PostThreadMessageW(GuiThreadId(), WM_QUIT, 0, 0);
}

void TOvApplication::Finalize() {
  // Sends are refused before the window goes. Items whose messages are lost with it stay in the
  // list, and the null handle makes later posts wait there too, until the base class drains them.
  FQueue->BeginClosing();
  if (FHandle) {
    DestroyWindow(FHandle);
    UnregisterClassW(kClassName, GetModuleInstance());
    FHandle = nullptr;
  }
  TWinApplication::Finalize();
}
