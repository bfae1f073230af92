/*
 * Keeps the message hooks in singly linked chains of reference-counted nodes and calls those that
 * belong to the owner a message is dispatched for. Adding pushes a node at the head, so the newest
 * hook runs first; removing searches for the same owner and handler. A dispatch first takes
 * references to the matching nodes and then calls them, checking Removed before each call.
 * Keyboard subscribers follow the same scheme without an owner and share one system hook,
 * installed with the first subscriber and taken out with the last.
 */
#include "ZoDir/Win32/winHooks.h"

#include "ZoDir/Win32/oxUnits.h"

THookManager* HookManager = nullptr;

namespace {
TUnitRegistration gWinHooksUnit(
    1401, "winHooks", [] { HookManager = new TPrivateHookManager; },
    [] {
      // The global is cleared before the object is freed, so code that runs during the teardown
      // finds null and not a half-destroyed manager.
      THookManager* m = HookManager;
      HookManager = nullptr;
      FreeObject(m);
    });

// The references keep each node alive even when a handler unlinks it during the calls. The chain's
// order is kept.
template <class T>
std::vector<TRef<T>> Collect(T* head, const auto& matches) {
  std::vector<TRef<T>> out;
  for (T* h = head; h; h = h->Next)
    if (matches(h)) out.push_back(TRef<T>::Share(h));
  return out;
}
}  // namespace

UINT TPrivateHookManager::NewMessageNumber() { return UINT(++FCounter); }

// Named numbers come from the same counter as unnamed ones, so the two cannot collide; a name
// keeps its number as long as the manager lives.
UINT TPrivateHookManager::MessageNumberByName(const WideString& name) {
  auto it = FNames.find(name);
  if (it != FNames.end()) return it->second;
  const UINT n = NewMessageNumber();
  FNames[name] = n;
  return n;
}

// The chain takes over the reference the node was created with; Unlink or Dispose gives it back.
void TPrivateHookManager::Push(TMsgHook*& head, TMsgHook* hook) {
  hook->Next = head;
  head = hook;
}

// Walks the links themselves, so the head needs no special case. Removed is set before the release
// because a running dispatch may still hold the node and must skip it.
bool TPrivateHookManager::Unlink(TMsgHook*& head, TMsgHook* hook) {
  for (TMsgHook** p = &head; *p; p = &(*p)->Next)
    if (*p == hook) {
      *p = hook->Next;
      hook->Removed = true;
      TCommonRefObject::Release(hook);
      return true;
    }
  return false;
}

void TPrivateHookManager::AddAllMessageHook(const void* owner, const TMsgHandler& handler) {
  auto* h = new TMsgHook;
  h->Owner = owner;
  h->Handler = handler;
  Push(FAllHooks, h);
}

// Takes out one registration, the newest that matches: a handler added twice has to be removed
// twice.
void TPrivateHookManager::RemoveAllMessageHook(const void* owner, const TMsgHandler& handler) {
  TMsgHook* h = FAllHooks;
  while (h && !(h->Owner == owner && h->Handler == handler)) h = h->Next;
  LVX_ASSERT(h != nullptr, "UnHook error");
  Unlink(FAllHooks, h);
}

void TPrivateHookManager::AddMessageHooks(const void* owner, const std::vector<UINT>& messages,
                                          const TMsgHandler& handler) {
  const std::vector<UINT> copy = messages;
  for (UINT m : copy) {
    auto* h = new TMsgHook;
    h->Owner = owner;
    h->Msg = m;
    h->Handler = handler;
    // The low byte picks the chain, so 0x0101 and 0x0201 share bucket 1 and every search there
    // must compare Msg too.
    Push(FBuckets[m & 0xFF], h);
  }
}

// Each number is looked up by itself, so the list may be a part of the one that was added.
void TPrivateHookManager::RemoveMessageHooks(const void* owner, const std::vector<UINT>& messages,
                                             const TMsgHandler& handler) {
  const std::vector<UINT> copy = messages;
  for (UINT m : copy) {
    TMsgHook*& head = FBuckets[m & 0xFF];
    TMsgHook* h = head;
    while (h && !(h->Owner == owner && h->Msg == m && h->Handler == handler)) h = h->Next;
    LVX_ASSERT(h != nullptr, "UnHook error");
    Unlink(head, h);
  }
}

// Every matching hook is referenced before the first call, so a hook may remove itself or any
// other hook while it runs; removed hooks are skipped, hooks added meanwhile wait for the next
// dispatch.
void TPrivateHookManager::Dispatch(const void* owner, HWND wnd, TWndMessage& msg, bool& handled) {
  // The number is read once and both sets are collected before any call, so a hook that changes
  // msg.Msg does not alter which hooks run.
  const UINT m = msg.Msg;
  auto all = Collect(FAllHooks, [&](TMsgHook* h) { return h->Owner == owner; });
  auto own = Collect(FBuckets[m & 0xFF], [&](TMsgHook* h) { return h->Owner == owner && h->Msg == m; });
  // Setting handled does not end the loops: the later hooks still run and see the flag.
  for (auto& h : all)
    if (!h->Removed) h->Handler.Code(h->Handler.Object, wnd, msg, handled);
  for (auto& h : own)
    if (!h->Removed) h->Handler.Code(h->Handler.Object, wnd, msg, handled);
}

void TPrivateHookManager::AddPostDefaultHook(const void* owner, const TPostDefaultHandler& handler) {
  auto* h = new TMsgHook;
  h->Owner = owner;
  h->PostHandler = handler;
  Push(FPostHooks, h);
}

void TPrivateHookManager::RemovePostDefaultHook(const void* owner, const TPostDefaultHandler& handler) {
  TMsgHook* h = FPostHooks;
  while (h && !(h->Owner == owner && h->PostHandler == handler)) h = h->Next;
  LVX_ASSERT(h != nullptr, "UnHook error");
  Unlink(FPostHooks, h);
}

void TPrivateHookManager::DispatchPostDefault(const void* owner, HWND wnd, TWndMessage& msg) {
  auto hooks = Collect(FPostHooks, [&](TMsgHook* h) { return h->Owner == owner; });
  for (auto& h : hooks)
    if (!h->Removed) h->PostHandler.Code(h->PostHandler.Object, wnd, msg);
}

// When the system hook cannot be installed the subscriber stays listed, and the next call tries
// again.
TLLKbdHook* TPrivateHookManager::AddLowLevelKeyboardHook(const TKeyboardHandler& handler) {
  auto* h = new TLLKbdHook;
  h->Handler = handler;
  h->Next = FKeyboardSubscribers;
  FKeyboardSubscribers = h;
  if (!FKeyboardHook) {
    FKeyboardProc = THookProcRecord{KeyboardProc, this};
    FKeyboardHook = SetWindowsHookExA(WH_KEYBOARD_LL, &FKeyboardProc, GetModuleInstance(), 0);
  }
  return h;
}

void TPrivateHookManager::RemoveLowLevelKeyboardHook(const TKeyboardHandler& handler) {
  TLLKbdHook** p = &FKeyboardSubscribers;
  while (*p && !((*p)->Handler == handler)) p = &(*p)->Next;
  LVX_ASSERT(*p != nullptr, "UnHook error");
  TLLKbdHook* h = *p;
  *p = h->Next;
  h->Removed = true;
  TCommonRefObject::Release(h);
  // Without subscribers the system hook would only slow down every key press.
  if (!FKeyboardSubscribers && FKeyboardHook) {
    UnhookWindowsHookEx(FKeyboardHook);
    FKeyboardHook = nullptr;
    FKeyboardProc = THookProcRecord{};
  }
}

LRESULT TPrivateHookManager::KeyboardProc(void* context, int code, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<TPrivateHookManager*>(context);
  // Read before the calls: a subscriber that removes itself as the last one clears FKeyboardHook,
  // and the handle is still passed on below.
  HHOOK hook = self->FKeyboardHook;
  // Windows requires a negative code to be passed on unprocessed.
  if (code < 0) return CallNextHookEx(hook, code, wParam, lParam);
  auto subscribers = Collect(self->FKeyboardSubscribers, [](TLLKbdHook*) { return true; });
  bool handled = false;
  for (auto& s : subscribers)
    if (!s->Removed) s->Handler.Code(s->Handler.Object, wParam, lParam, handled);
  // A non-zero result keeps the key from the rest of the hook chain and from the target window.
  if (handled) return 1;
  return CallNextHookEx(hook, code, wParam, lParam);
}

// Releases whatever is still registered, so owners that never removed their hooks leak no nodes.
// Each head moves on before its node is released.
void TPrivateHookManager::Dispose() {
  auto releaseChain = [](TMsgHook*& head) {
    while (TMsgHook* h = head) {
      head = h->Next;
      h->Removed = true;
      TCommonRefObject::Release(h);
    }
  };
  for (auto& b : FBuckets) releaseChain(b);
  releaseChain(FAllHooks);
  releaseChain(FPostHooks);
  while (TLLKbdHook* h = FKeyboardSubscribers) {
    FKeyboardSubscribers = h->Next;
    TCommonRefObject::Release(h);
  }
  if (FKeyboardHook) UnhookWindowsHookEx(FKeyboardHook);
  FKeyboardHook = nullptr;
  THookManager::Dispose();
}
