/*
 * Answers polling loops from one atomic mode, so that asking takes no lock, while a mutex keeps
 * each change of mode together with the process priority that belongs to it.
 */
#include "LvxLib2/Win32/oxLoadCallBack.h"

#include "Platform/Win32/Win32Kernel.h"
#include "Platform/Win32/Win32Sync.h"
#include "ZoDir/Win32/oxTime.h"
#include "ZoDir/Win32/oxUnits.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<uint8_t> gMode{0};
std::atomic<uint32_t> gLastYield{0};
std::mutex gModeLock;  // one change at a time
TDefCallBack* gObject = nullptr;

bool YieldEvery5Ms(DWORD sleepMs) {
  // The unsigned 32-bit difference stays right when the tick count wraps: from 0xFFFFFFFE to 4 is
  // 6, which is above 5.
  if (uint32_t(ProgramTicks() - gLastYield.load(std::memory_order_relaxed)) > 5) {
    Sleep(sleepMs);
    gLastYield.store(ProgramTicks(), std::memory_order_relaxed);
  }
  return true;
}

}  // namespace

TDefCallBack* DefCallBack() { return gObject; }

bool LoadCallback(TCommonObject*) {
  switch (gMode.load(std::memory_order_acquire)) {
    case 1: return YieldEvery5Ms(0);
    case 2: return YieldEvery5Ms(1);
    case 3: return false;
    default: return true;
  }
}

void SetLoadCallbackMode(uint8_t mode) {
  if (mode > 3) LVX_ASSERT_FAIL("Invalid load callback mode");
  std::lock_guard<std::mutex> g(gModeLock);
  const uint8_t old = gMode.load();
  if (mode == old) return;
  // Stored before the mode is published, so a thread that sees the new mode counts its 5 ms from
  // the change.
  gLastYield.store(ProgramTicks());
  gMode.store(mode, std::memory_order_release);
  if (mode == 2) SetPriorityClass(HIGH_PRIORITY_CLASS);
  else if (old == 2) SetPriorityClass(NORMAL_PRIORITY_CLASS);
}

uint8_t LoadCallbackMode() { return gMode.load(); }

namespace {
TUnitRegistration gOxLoadCallBackUnit(
    1014, "oxLoadCallBack",
    [] {
      gObject = new TDefCallBack;
      SetLoadCallbackMode(0);
    },
    [] { FreeAndNil(gObject); });
}  // namespace
