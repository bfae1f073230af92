// The one state of the window services, the backend choice and the small helpers every
// subsystem file shares.
#include "Platform/User/UserState.h"

#include "Platform/User/UserTesting.h"
#include "Platform/Win32/Win32Kernel.h"
#include "Platform/Win32/Win32Units.h"

#include <algorithm>

namespace UserCore {

TState& S() {
  static TState* state = new TState;  // outlives static destructors of other modules
  return *state;
}

namespace {
// Starts the backend of the kind asked for; the null one when the native one cannot start.
// Returns whether the kind asked for runs (state lock held).
bool StartBackend(TState& s, bool wantNull) {
  s.Backend.reset();
  s.BackendChosen = true;
  s.MonitorsRead = false;
  if (!wantNull) s.Backend = CreateSdlBackend();
  s.NullBackend = !s.Backend;
  if (!s.Backend) s.Backend = CreateNullBackend();
  return s.NullBackend == wantNull;
}
}  // namespace

IUserBackend& Backend() {
  auto& s = S();
  TGuard g(s.Lock);
  if (!s.BackendChosen) StartBackend(s, PlatformHeadless());
  return *s.Backend;
}

uint64_t Now() { return GetTimeSource().NowMs(); }

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (r.left >= r.right || r.top >= r.bottom) return RECT{};
  return r;
}

bool Empty(const RECT& r) { return !(r.left < r.right && r.top < r.bottom); }

RECT Union(const RECT& a, const RECT& b) {
  if (Empty(a)) return b;
  if (Empty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

RECT AtLeastOnePixel(RECT r) {
  if (r.right <= r.left) r.right = r.left + 1;
  if (r.bottom <= r.top) r.bottom = r.top + 1;
  return r;
}

LPARAM MakeLParam(int lo, int hi) {
  return LPARAM(uint32_t(uint16_t(int16_t(lo))) | (uint32_t(uint16_t(int16_t(hi))) << 16));
}

std::u16string LowerKey(const char16_t* text) {
  std::u16string k = text ? text : u"";
  for (auto& c : k)
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  return k;
}

namespace {
TUnitRegistration gUserStateUnit(150, "UserWindows", [] {
  S().GuiThread = GetCurrentThreadId();
  Backend();  // a native backend starts on the GUI thread
});
}  // namespace

}  // namespace UserCore

using namespace UserCore;

TUserBackendKind UserBackendKind() {
  Backend();
  return S().NullBackend ? TUserBackendKind::Null : TUserBackendKind::Sdl;
}

bool UserNativeDisplay() { return UserBackendKind() == TUserBackendKind::Sdl; }

bool SelectUserBackend(TUserBackendKind kind) {
  auto& s = S();
  TGuard g(s.Lock);
  for (auto& slot : s.Slots)
    if (slot.Window) return false;
  return StartBackend(s, kind == TUserBackendKind::Null);
}
