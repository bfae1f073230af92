// Message hooks of the framework's windows, per owner object: hooks for every message, hooks
// for one message number and hooks that run after default processing; private message
// numbers; one low-level keyboard hook shared among subscribers.
#pragma once

#include "Platform/User/UserWindows.h"
#include "ZoDir/Win32/oxTypes.h"

#include <atomic>
#include <map>
#include <vector>

// The message record hooks receive. The dispatching procedure fills the first three fields and
// sets the result to 0; a hook that handles the message stores its result and sets handled.
struct TWndMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

using TMsgHookCode = void (*)(void* object, HWND wnd, TWndMessage& msg, bool& handled);
using TPostDefaultHookCode = void (*)(void* object, HWND wnd, TWndMessage& msg);
using TKeyboardHookCode = void (*)(void* object, WPARAM wParam, LPARAM lParam, bool& handled);

// A function and the object passed back to it as first argument. Both take part in the comparison,
// which is how removal finds a registration.
struct TMsgHandler {
  TMsgHookCode Code = nullptr;
  void* Object = nullptr;
  friend bool operator==(const TMsgHandler&, const TMsgHandler&) = default;
};
struct TPostDefaultHandler {
  TPostDefaultHookCode Code = nullptr;
  void* Object = nullptr;
  friend bool operator==(const TPostDefaultHandler&, const TPostDefaultHandler&) = default;
};
struct TKeyboardHandler {
  TKeyboardHookCode Code = nullptr;
  void* Object = nullptr;
  friend bool operator==(const TKeyboardHandler&, const TKeyboardHandler&) = default;
};

// Wraps a member function as a plain function pointer. The same T, M and object give an equal
// handler each time, so a caller can build it anew for removal instead of storing it. The object
// is converted to T* before it becomes void*, which makes the cast back exact even for a derived
// object.
template <class T, void (T::*M)(HWND, TWndMessage&, bool&)>
TMsgHandler MsgHandlerOf(T* object) {
  return TMsgHandler{[](void* o, HWND w, TWndMessage& m, bool& h) { (static_cast<T*>(o)->*M)(w, m, h); }, object};
}
// The same wrapping for hooks after default processing, which have no handled flag.
template <class T, void (T::*M)(HWND, TWndMessage&)>
TPostDefaultHandler PostDefaultHandlerOf(T* object) {
  return TPostDefaultHandler{[](void* o, HWND w, TWndMessage& m) { (static_cast<T*>(o)->*M)(w, m); }, object};
}
// The same wrapping for keyboard subscribers.
template <class T, void (T::*M)(WPARAM, LPARAM, bool&)>
TKeyboardHandler KeyboardHandlerOf(T* object) {
  return TKeyboardHandler{[](void* o, WPARAM w, LPARAM l, bool& h) { (static_cast<T*>(o)->*M)(w, l, h); }, object};
}

// One registration in one chain. Nodes for all messages or for one number use Handler, nodes of
// the post-default chain use PostHandler; the other handler stays empty.
class TMsgHook : public TCommonRefObject {
  LVX_CLASS(TMsgHook)
public:
  // A plain link that carries no reference of its own.
  TMsgHook* Next = nullptr;
  // Only compared as an address, never dereferenced.
  const void* Owner = nullptr;
  // Set only for hooks on one number; 0 in the other chains.
  UINT Msg = 0;
  TMsgHandler Handler;
  TPostDefaultHandler PostHandler;
  // Tells a dispatch that already collected this node not to call it any more.
  std::atomic<bool> Removed{false};
};

// A keyboard subscriber. It has no owner, so each one is called for every key event the system
// hook delivers.
class TLLKbdHook : public TCommonRefObject {
  LVX_CLASS(TLLKbdHook)
public:
  TLLKbdHook* Next = nullptr;
  TKeyboardHandler Handler;
  std::atomic<bool> Removed{false};
};

// The interface the windows' code works with. Each Add call needs a Remove call with an equal
// owner and handler, made while the handler's object still exists, since the manager keeps just
// the raw pointer.
class THookManager : public TCommonObject {
  LVX_CLASS(THookManager)
public:
  // Any thread. The first number is 5121.
  virtual UINT NewMessageNumber() = 0;
  // The same name gives the same number on every call, so separate parts can agree on a private
  // message.
  virtual UINT MessageNumberByName(const WideString& name) = 0;
  virtual void AddAllMessageHook(const void* owner, const TMsgHandler& handler) = 0;
  virtual void RemoveAllMessageHook(const void* owner, const TMsgHandler& handler) = 0;
  virtual void AddMessageHooks(const void* owner, const std::vector<UINT>& messages, const TMsgHandler& handler) = 0;
  virtual void RemoveMessageHooks(const void* owner, const std::vector<UINT>& messages,
                                  const TMsgHandler& handler) = 0;
  // Runs the owner's hooks for every message, then those for msg.Msg. It neither clears nor tests
  // handled, so the caller sets it to false beforehand and reads it afterwards.
  virtual void Dispatch(const void* owner, HWND wnd, TWndMessage& msg, bool& handled) = 0;
  virtual void AddPostDefaultHook(const void* owner, const TPostDefaultHandler& handler) = 0;
  virtual void RemovePostDefaultHook(const void* owner, const TPostDefaultHandler& handler) = 0;
  // Runs hooks that can change msg.Result but cannot report the message as handled.
  virtual void DispatchPostDefault(const void* owner, HWND wnd, TWndMessage& msg) = 0;
  // The node returned belongs to the manager; removal goes by the handler, not by this pointer.
  virtual TLLKbdHook* AddLowLevelKeyboardHook(const TKeyboardHandler& handler) = 0;
  virtual void RemoveLowLevelKeyboardHook(const TKeyboardHandler& handler) = 0;
};

// Stores the registrations in the chains below; each chain owns one reference to each of its
// nodes.
class TPrivateHookManager : public THookManager {
  LVX_CLASS(TPrivateHookManager)
public:
  UINT NewMessageNumber() override;
  UINT MessageNumberByName(const WideString& name) override;
  void AddAllMessageHook(const void* owner, const TMsgHandler& handler) override;
  void RemoveAllMessageHook(const void* owner, const TMsgHandler& handler) override;
  void AddMessageHooks(const void* owner, const std::vector<UINT>& messages, const TMsgHandler& handler) override;
  void RemoveMessageHooks(const void* owner, const std::vector<UINT>& messages, const TMsgHandler& handler) override;
  void Dispatch(const void* owner, HWND wnd, TWndMessage& msg, bool& handled) override;
  void AddPostDefaultHook(const void* owner, const TPostDefaultHandler& handler) override;
  void RemovePostDefaultHook(const void* owner, const TPostDefaultHandler& handler) override;
  void DispatchPostDefault(const void* owner, HWND wnd, TWndMessage& msg) override;
  TLLKbdHook* AddLowLevelKeyboardHook(const TKeyboardHandler& handler) override;
  void RemoveLowLevelKeyboardHook(const TKeyboardHandler& handler) override;
  void Dispose() override;

  // The system hook is installed while subscribers exist (tests).
  bool KeyboardHookInstalled() const { return FKeyboardHook != nullptr; }

private:
  // Static, as the system calls it; context is the manager stored in FKeyboardProc.
  static LRESULT KeyboardProc(void* context, int code, WPARAM wParam, LPARAM lParam);
  void Push(TMsgHook*& head, TMsgHook* hook);
  // False when the hook is not in this chain.
  bool Unlink(TMsgHook*& head, TMsgHook* hook);

  // Raised before use, so 5120 itself is never handed out. Atomic, which lets several threads draw
  // numbers.
  std::atomic<int32_t> FCounter{5120};
  // Unlike the counter this is a plain map, so calls by name must not overlap.
  std::map<WideString, UINT> FNames;
  // Indexed by the low byte of the message number: 5121 is 0x1401 and goes to bucket 1.
  TMsgHook* FBuckets[256] = {};
  TMsgHook* FAllHooks = nullptr;
  TMsgHook* FPostHooks = nullptr;
  // Null also when installing failed, which makes the next subscription try again.
  HHOOK FKeyboardHook = nullptr;
  // Handed to the system hook by address, so it is a member and not a local of the installing
  // method.
  THookProcRecord FKeyboardProc;
  TLLKbdHook* FKeyboardSubscribers = nullptr;
};

// Null before the unit's start-up and again from its shutdown on.
extern THookManager* HookManager;
