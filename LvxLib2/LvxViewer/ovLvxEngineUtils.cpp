/*
 * Brings every allocator call to the GUI thread and forwards state, size, draw and capture calls
 * to the controller it produced. Allocate and GetState both go through CallAllocator, which runs
 * the allocator directly on the GUI thread and otherwise sends a TAllocRequest to the event id
 * subscribed in the constructor. The allocator works under the drawer lock and writes straight
 * into this object's fields, so the controller is looked up anew after each call.
 */
#include "LvxLib2/LvxViewer/ovLvxEngineUtils.h"

#include "ZoDir/Application2/ovApplication.h"
#include "ZoDir/Win32/oxScreen.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/winWndAPI.h"

namespace {

// The request carried to the GUI thread.
class TAllocRequest : public TCommonObject {
  LVX_CLASS(TAllocRequest)
public:
  TLvxDrawController* Wrapper = nullptr;
  int32_t Reason = 0;
  bool Result = false;
  bool Handled = false;
};

}  // namespace

TLvxDrawController::TLvxDrawController(TControllerAllocProc allocator, void* userData)
    : FAllocator(std::move(allocator)), FUserData(userData) {
  if (!FAllocator) AssertFailed("Assertion failure", ModulePathOf(__FILE__), 132);
  if (Application)
    FEventId = Application->SubscribeNew(EventHandlerOf<TLvxDrawController, &TLvxDrawController::OnAllocRequest>(this));
}

void TLvxDrawController::Dispose() {
  // Unsubscribing comes before the frees, so that no new request is routed to an object losing its
  // controller and drawer.
  if (FEventId != 0 && Application)
    Application->Unsubscribe(FEventId,
                             EventHandlerOf<TLvxDrawController, &TLvxDrawController::OnAllocRequest>(this));
  FEventId = 0;
  std::lock_guard<std::recursive_mutex> g(FDrawerLock);
  if (FController) {
    TDrawController* c = FController;
    FController = nullptr;
    FreeObject(c);
  }
  if (FDrawer) {
    TDeviceDrawer* d = FDrawer;
    FDrawer = nullptr;
    FreeObject(d);
  }
  TCommonObject::Dispose();
}

void TLvxDrawController::Allocate(int32_t mode, const SIZE& size, bool flag) {
  FMode = mode;
  FFlag = flag;
  if (mode == 0) {
    int32_t w = 0, h = 0;
    GetScreen()->GetSize(w, h);
    FSize = SIZE{w, h};
  } else {
    FSize = size;
  }
  CallAllocator(allocFirst);
}

uint8_t TLvxDrawController::GetState() {
  if (!FController) return 0;
  uint8_t state = FController->GetState();
  // A false answer ends the loop and returns the state with the failed bit still set. After a true
  // answer the controller may be another one or null, hence the check inside.
  while ((state & dcs_DeviceFailed) && CallAllocator(allocRetry)) {
    if (!FController) return 0;
    state = FController->GetState();
  }
  return state;
}

void TLvxDrawController::GetClientSize(int32_t& width, int32_t& height) {
  if (FController) {
    FController->GetClientSize(width, height);
  } else {
    width = 0;
    height = 0;
  }
}

void TLvxDrawController::Draw(TDrawItem* root) {
  if (FController) FController->Draw(root);
}

bool TLvxDrawController::RunWhenReady(const std::function<void(TDeviceDrawer* drawer)>& job) {
  return FController && FController->RunWhenReady(job);
}

bool TLvxDrawController::RunAllocator(int32_t reason) {
  std::lock_guard<std::recursive_mutex> g(FDrawerLock);
  // FController, FFlag, FSize and FDrawer go in by reference: what the allocator assigns is what
  // this object owns afterwards.
  return FAllocator(FUserData, this, FController, reason, FFlag, FMode, FSize, FDrawer);
}

bool TLvxDrawController::CallAllocator(int32_t reason) {
  if (GetCurrentThreadId() == MainThreadId()) return RunAllocator(reason);
  // The windows belong to the GUI thread: the allocator runs there while this thread waits.
  if (!Application || FEventId == 0) return false;
  auto request = MakeOwned<TAllocRequest>();
  request->Wrapper = this;
  request->Reason = reason;
  // The request stays owned here, because the answer is read from it after the send returns.
  Application->Send(FEventId, request.get());
  return request->Handled && request->Result;
}

void TLvxDrawController::OnAllocRequest(TCommonObject*, int32_t, TCommonObject* data) {
  auto* request = dynamic_cast<TAllocRequest*>(data);
  if (!request || request->Wrapper != this) return;
  request->Result = RunAllocator(request->Reason);
  request->Handled = true;
}
