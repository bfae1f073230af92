// Desktop composition as the window services report it.
#include "Platform/User/UserTesting.h"
#include "Platform/User/UserWindows.h"

#include <atomic>

namespace {
std::atomic<bool> gComposition{true};
}

HRESULT DwmIsCompositionEnabled(BOOL* enabled) {
  if (!enabled) return HRESULT(0x80070057u);  // E_INVALIDARG
  *enabled = gComposition.load() ? TRUE : FALSE;
  return S_OK;
}

void SetDesktopComposition(bool on) { gComposition = on; }
