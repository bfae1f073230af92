// The window API gate: every window call of the framework goes through WndAPI, and
// subclassing replaces a window's procedure with a record bound to an object's method.
#pragma once

#include "Platform/User/UserWindows.h"
#include "ZoDir/Win32/oxTypes.h"

struct TSubclassEntry;

struct TWndCreateParams {
  WideString ClassName;
  WideString WindowName;
  uint32_t Style = 0;
  uint32_t ExStyle = 0;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  HWND Parent = nullptr;
  HINSTANCE Instance = nullptr;  // filled by callers; creation uses the program's own
};

// The four window-procedure arguments, handed to a bound method as one record.
struct TWndProcArgs {
  HWND Wnd;
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
};
using TWndMethodCode = LRESULT (*)(void* object, TWndProcArgs& args);
struct TWndMethod {
  TWndMethodCode Code = nullptr;
  void* Object = nullptr;
  friend bool operator==(const TWndMethod&, const TWndMethod&) = default;
};
// A window-procedure method of a class as a bound record.
template <class T, LRESULT (T::*M)(TWndProcArgs&)>
TWndMethod WndMethodOf(T* object) {
  return TWndMethod{[](void* o, TWndProcArgs& a) -> LRESULT { return (static_cast<T*>(o)->*M)(a); }, object};
}

// A window procedure bound to an object's method: what the window sees as its procedure.
struct TWndProcThunk : TWndProcRecord {
  TWndMethod Method;
};
TWndProcThunk* MakeWindowProcThunk(const TWndMethod& method);
void FreeThunk(TWndProcThunk*& thunk);

class TWndAPI {
public:
  virtual ~TWndAPI() = default;
  virtual char16_t* AllocChars(int32_t count);
  virtual void FreeChars(char16_t* buffer);
  // Nil for an empty string.
  virtual char16_t* DupString(const WideString& text);
  // A count below 0 reads up to the terminating zero.
  virtual void CharsToString(const char16_t* chars, int32_t count, WideString& out);
  virtual ATOM RegisterClass(const WNDCLASSW& wc);
  virtual bool UnregisterClass(const WideString& className, HINSTANCE instance);
  virtual HWND CreateWindow(const TWndCreateParams& params, void* createParam);
  virtual bool DestroyWindow(HWND wnd);
  // index: 0..11 of the show-command table; direct false goes through the placement.
  virtual bool ShowWindow(HWND wnd, int32_t index, bool direct);
  virtual LRESULT CallWindowProc(WNDPROC previous, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
  virtual bool GetMessage(MSG& msg, HWND wnd, UINT first, UINT last);
  virtual bool PeekMessage(MSG& msg, HWND wnd, UINT first, UINT last, bool remove);
  virtual bool PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
  virtual LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
  virtual bool SendNotifyMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
  virtual bool TranslateMessage(const MSG& msg);
  virtual LRESULT DispatchMessage(const MSG& msg);
  virtual void GetWindowText(HWND wnd, WideString& text);
  virtual bool SetWindowText(HWND wnd, const WideString& text);
  virtual LONG_PTR GetWindowLong(HWND wnd, int32_t index);
  virtual LONG_PTR SetWindowLong(HWND wnd, int32_t index, LONG_PTR value);
  // Normal position of an iconic window; child windows in their parent's client coordinates.
  virtual void GetWindowBounds(HWND wnd, RECT& rect);
  virtual int32_t MessageBox(HWND wnd, const WideString& text, UINT type, const WideString& caption);
  virtual UINT RegisterWindowMessage(const WideString& name);
};

extern TWndAPI* WndAPI;

// The id of the GUI thread, which owns every window; callers compare it with their own.
DWORD MainThreadId();

// The Win32 command of a show-command index (0..11); SW_SHOWNORMAL outside.
int ShowCommandOfIndex(int32_t index);

// Replaces the window's procedure by the method; returns the replaced procedure, which the
// method forwards unhandled messages to. GUI thread only; the window must exist.
WNDPROC SubclassWindow(TWndAPI* api, HWND wnd, const TWndMethod& method);
void UnsubclassWindow(TWndAPI* api, HWND wnd, WNDPROC previous, const TWndMethod& method);
// Number of subclass entries (tests).
int32_t SubclassEntryCount();

// Keeps a replaced procedure working after its subclass was removed out of order.
class TReleaseThunk : public TCommonObject {
  LVX_CLASS(TReleaseThunk)
public:
  TReleaseThunk(TWndAPI* api, WNDPROC previous) : FApi(api), FPrevious(previous) {}
  LRESULT Forward(TWndProcArgs& args);
  WNDPROC Previous() const { return FPrevious; }
  TSubclassEntry* Entry = nullptr;
private:
  TWndAPI* FApi;
  WNDPROC FPrevious;
};

// CreateWindowExW with the floating-point control state (x87 control word and SSE control
// and status) saved before and restored after the call.
HWND CreateWindowKeepFpu(DWORD exStyle, const char16_t* className, const char16_t* windowName,
                         DWORD style, int x, int y, int width, int height, HWND parent, void* menu,
                         HINSTANCE instance, void* param);
