/*
 * Counts beeps in an atomic, so concurrent calls lose none.
 */
#include "Platform/User/UserBeep.h"

#include <atomic>

namespace {
std::atomic<uint32_t> gBeeps{0};
}

BOOL MessageBeep(UINT) {
  gBeeps.fetch_add(1);
  return 1;
}

uint32_t MessageBeepCount() { return gBeeps.load(); }
