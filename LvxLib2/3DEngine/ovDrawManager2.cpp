/*
 * Runs the frame protocol the drawers share: the outermost DrawItem takes the process-wide lock,
 * brackets the item's drawing with the owner callback's stages, ends the frame and tells the item
 * it is finished. The rest resolves output and viewport rectangles, copies a frame into an image
 * and paints the border. The owner callback must be set before drawing starts, and the lock exists
 * only between unit start-up and shut-down.
 */
#include "LvxLib2/3DEngine/ovDrawManager2.h"

#include "ZoDir/Graphics/SysBitmap.h"
#include "ZoDir/Graphics/SysImage.h"
#include "ZoDir/Win32/oxUnits.h"

namespace {

TSafeCriticalSection* gFrameLock = nullptr;

struct TFrameLockGuard {
  TFrameLockGuard() { gFrameLock->Enter(); }
  ~TFrameLockGuard() { gFrameLock->Leave(); }
};

// Lowers the depth again even when drawing throws, so that a failed frame does not make the next
// one look nested.
struct TNestingGuard {
  explicit TNestingGuard(int32_t& depth) : Depth(depth) { ++Depth; }
  ~TNestingGuard() { --Depth; }
  int32_t& Depth;
};

TUnitRegistration gOvDrawManager2Unit(3040, "ovDrawManager2", [] { gFrameLock = new TSafeCriticalSection; },
                        [] { FreeAndNil(gFrameLock); });

// Inverted rectangles count as empty too, for instance left 10 with right 5.
bool Empty(const RECT& r) { return !(r.left < r.right && r.top < r.bottom); }

}  // namespace

TSafeCriticalSection* FrameLock() { return gFrameLock; }

void TDeviceDrawer::Dispose() {
  ReleaseDevice();
  TCommonObject::Dispose();
}

int32_t TDeviceDrawer::BeginDraw() {
  LVX_ASSERT(bool(OwnerCallback), "Owner callback is not assigned");
  return OwnerCallback(this, nullptr, dsBeginFrame);
}

void TDeviceDrawer::AfterDraw(TDrawItem*) {
  LVX_ASSERT(bool(OwnerCallback), "Owner callback is not assigned");
  OwnerCallback(this, nullptr, dsEndFrame);
}

bool TDeviceDrawer::SetDrawOffset(const TFloatPoint& offset) {
  DrawOffset = offset;
  OffsetActive = offset.x != 0.0f || offset.y != 0.0f;
  return OffsetActive;
}

void TDeviceDrawer::DrawItem(TDrawItem* item) {
  LVX_ASSERT(bool(OwnerCallback), "Owner callback is not assigned");
  // Read before the guard raises the count: the outermost call sees 0 and owns the frame, while a
  // call from inside an item's Draw adds only its item stages.
  const bool nested = Nesting > 0;
  TNestingGuard depth(Nesting);
  if (nested) {
    OwnerCallback(this, item, dsBeforeItem);
    item->Draw(this);
    OwnerCallback(this, item, dsAfterItem);
    return;
  }
  TFrameLockGuard frame;
  BeginDraw();
  OwnerCallback(this, item, dsBeforeItem);
  item->Draw(this);
  OwnerCallback(this, item, dsAfterItem);
  // From here on the item has been drawn, so it hears DrawFinished even if ending the frame
  // throws; the exception then continues to the caller.
  try {
    AfterDraw(nullptr);
    EndDraw();
  } catch (...) {
    item->DrawFinished(this);
    throw;
  }
  item->DrawFinished(this);
}

TImage* TDeviceDrawer::Snapshot() {
  const int32_t w = DeviceRect.right - DeviceRect.left, h = DeviceRect.bottom - DeviceRect.top;
  if (w <= 0 || h <= 0) return nullptr;  // nothing to copy
  TSysBitmap* bitmap = CreateSysBitmap(w, h, pfA8R8G8B8);
  bool copied = false;
  try {
    copied = CopyToBitmap(bitmap);
  } catch (...) {
    FreeObject(bitmap);
    throw;
  }
  if (!copied) {
    FreeObject(bitmap);
    return nullptr;
  }
  return WrapBitmapHook(bitmap, true, WideString());
}

void TDeviceDrawer::SetViewRect(const RECT& rect, const SIZE& size) {
  ViewRect = rect;
  OutputSize = size;
}

void TDeviceDrawer::ReleaseDevice() {
  FDevice = nullptr;
  FDeviceObject.reset();
}

RECT TDeviceDrawer::GetOutputRect() const { return Empty(FOutputRect) ? DeviceRect : FOutputRect; }

RECT TDeviceDrawer::GetViewportRect() const { return Empty(ViewRect) ? DeviceRect : ViewRect; }

SIZE TDeviceDrawer::GetOutputSize() const {
  if (OutputSize.cx > 0 && OutputSize.cy > 0) return OutputSize;
  return SIZE{DeviceRect.right - DeviceRect.left, DeviceRect.bottom - DeviceRect.top};
}

void TDeviceDrawer::FillBorder(TColor32 color) {
  // With a device of 0,0,100,100 and an output of 10,10,90,90 the top band is -1,-1,101,10 and the
  // left one -1,10,10,90. When both rectangles are equal, one-pixel bands outside the device
  // rectangle remain.
  const RECT r{DeviceRect.left - 1, DeviceRect.top - 1, DeviceRect.right + 1, DeviceRect.bottom + 1};
  const RECT o = GetOutputRect();
  const TColor32 opaque = color | 0xFF000000u;
  const RECT bands[4] = {
      {r.left, r.top, r.right, o.top},
      {r.left, o.top, o.left, o.bottom},
      {o.right, o.top, r.right, o.bottom},
      {r.left, o.bottom, r.right, r.bottom},
  };
  for (const RECT& b : bands)
    if (!Empty(b)) clearEx(opaque, b);
}

void DrawSolidQuad(TDeviceDrawer* drawer, const TVector3& origin, const TVector3& a, TCommonObject*& cache,
                   TColor32 color, const TVector3& b) {
  TBoxDrawParams params;
  params.ColourA = color;
  params.ColourB = color;
  params.CacheCell = cache;
  drawer->DrawBox(origin, TFloatPoint{0, 0}, SubVector3(origin, a), SubVector3(origin, b), params);
  cache = params.CacheCell;
}
