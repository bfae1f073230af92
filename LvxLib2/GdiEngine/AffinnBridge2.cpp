/*
 * Draws slides through GDI. Items add affine drawings to the current layer, a layer composites
 * them into its 24-bit surface, and the chosen surface is copied to the window. DrawRoot runs a
 * frame: the lower items or a transition between two of them, then the last item as an overlay,
 * then EndDraw, which presents and resets the per-frame state. The two slide layers also serve as
 * the inputs of the transition effect. The layers exist only after init has built them for a
 * non-empty rectangle.
 */
#include "LvxLib2/GdiEngine/AffinnBridge2.h"

#include "LvxLib2/3DBasics/SysDrawDevice.h"
#include "LvxLib2/GdiEngine/GdiManyEffects.h"
#include "ZoDir/Win32/oxSysInfo.h"
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/ovLog.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Set at unit start when GetWindowsVersion answers 10; EndDraw then presents a running fade with
// PresentWhole instead of PresentInterlaced.
bool AlternateBlit = false;

namespace {

TUnitRegistration gAffinnBridge2Unit(4106, "AffinnBridge2", [] { AlternateBlit = GetWindowsVersion() == 10; }, nullptr);

// The largest side a 16.16 sampling position can address.
constexpr int32_t kMaxSampledSide = 32767;

// Inverted rectangles count as empty too, which lets DirtyRect use the INT32_MAX to INT32_MIN form
// for nothing dirty.
bool EmptyRect(const RECT& r) { return !(r.left < r.right && r.top < r.bottom); }
bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
bool IntersectRects(const RECT& a, const RECT& b, RECT& out) {
  out = RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  return !EmptyRect(out);
}
COLORREF ColourRef(uint8_t blue, uint8_t green, uint8_t red) {
  return COLORREF(red) | COLORREF(green) << 8 | COLORREF(blue) << 16;
}
// TColor32 has blue in the low byte and COLORREF has red there: 0xFF8000 becomes 0x0080FF.
COLORREF ColourRef(TColor32 c) { return ColourRef(uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)); }

void FillSolid(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// The window's device context for a scope.
struct TWindowDC {
  explicit TWindowDC(HWND w) : Window(w), DC(GetDC(w)) {}
  ~TWindowDC() {
    if (DC) ReleaseDC(Window, DC);
  }
  HWND Window;
  HDC DC;
};

struct TLockGuard {
  explicit TLockGuard(TSafeCriticalSection* l) : Lock(l) { Lock->Enter(); }
  ~TLockGuard() { Lock->Leave(); }
  TSafeCriticalSection* Lock;
};

TFloatPoint XY(const TVector3& v) { return TFloatPoint{v.x, v.y}; }
TFloatPoint Add(const TFloatPoint& a, const TFloatPoint& b) { return TFloatPoint{a.x + b.x, a.y + b.y}; }
TFloatPoint Sub(const TFloatPoint& a, const TFloatPoint& b) { return TFloatPoint{a.x - b.x, a.y - b.y}; }
TFloatPoint Scale(const TFloatPoint& a, float k) { return TFloatPoint{a.x * k, a.y * k}; }

TBGRAColour Bgra(TColor32 c) {
  return TBGRAColour{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
}

// v * w div 100, truncating toward zero, saturated.
int32_t PercentOf(int32_t v, int32_t w) { return SaturateToInt32(int64_t(v) * int64_t(w) / 100); }

}  // namespace

// One character for each variant: 0 to 8 give the digits 0 to 8, and from 9 on letters follow, 9
// giving a and 10 giving b.
WideString VariantCode(int32_t variant) {
  return WideString(1, char16_t(variant < 9 ? 48 + variant : 88 + variant));
}

// DrawBox divides by the result, so zero is not allowed: 0.2 and 0.0 both give 1, and 2.1 gives 3.
int32_t CeilNonZero(float x) {
  const int32_t v = CeilToInt(x);
  return v == 0 ? 1 : v;
}

// ---- TAffinnWrapper -----------------------------------------------------------------------------

TAffinnWrapper::TAffinnWrapper(TAffinn* drawing, TAffinnDrawer* drawer) : Drawing(drawing), Drawer(drawer) {
  if (!drawer) return;
  TLockGuard lock(drawer->FreeListLock.get());
  drawer->Wrappers.push_back(this);
}

// With a drawer the drawing is only queued, because a layer may still refer to it in the current
// frame; EndDraw frees the queue. Leaving the Wrappers list keeps the drawer from later writing to
// a wrapper that is gone.
void TAffinnWrapper::Dispose() {
  if (Drawer) {
    TLockGuard lock(Drawer->FreeListLock.get());
    if (Drawing) Drawer->FreeList.push_back(Drawing);
    auto& list = Drawer->Wrappers;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  } else if (Drawing) {
    FreeObject(Drawing);
  }
  Drawing = nullptr;
  Drawer = nullptr;
  TCommonObject::Dispose();
}

// ---- TAffinnDrawer ------------------------------------------------------------------------------

TAffinnDrawer::TAffinnDrawer()
    : SetupLock(MakeOwned<TSafeCriticalSection>()), FreeListLock(MakeOwned<TSafeCriticalSection>()) {}

void TAffinnDrawer::FreeLayers() {
  FreeAndNil(SlideLayerA);
  FreeAndNil(SlideLayerB);
  FreeAndNil(OverlayLayer);
  // CurrentLayer and Presented only point at layers and surfaces freed here, so they must be
  // cleared along with them.
  CurrentLayer = nullptr;
  FreeAndNil(Effect);
  FreeAndNil(Generator);
  Presented = nullptr;
}

void TAffinnDrawer::Dispose() {
  ReleaseDevice();
  FreeLayers();
  {
    TLockGuard lock(FreeListLock.get());
    for (TAffinn* d : FreeList) FreeObject(d);
    FreeList.clear();
    // The holders keep their wrappers; detached, each frees its drawing when it goes.
    for (TAffinnWrapper* w : Wrappers) w->Drawer = nullptr;
    Wrappers.clear();
  }
  // The locks go last, because the steps above still enter them.
  SetupLock.reset();
  FreeListLock.reset();
  TDeviceDrawer::Dispose();
}

int32_t TAffinnDrawer::BeginDraw() {
  ++FrameCounter;
  return TDeviceDrawer::BeginDraw();
}

void TAffinnDrawer::SelectLayer(int32_t n) {
  CurrentLayer = n == 1 ? SlideLayerA : SlideLayerB;
  Presented = CurrentLayer ? CurrentLayer->Surface : nullptr;
}

void TAffinnDrawer::ToggleLayer() { CurrentLayer = CurrentLayer == SlideLayerA ? SlideLayerB : SlideLayerA; }

// Makes four surfaces of the output size: one for each slide layer, one for the effect's result
// and one for the overlay. It replaces all layers, so both callers hold SetupLock.
void TAffinnDrawer::RebuildSurfaces() {
  FreeLayers();
  const RECT o = GetOutputRect();
  OutputWidth = o.right - o.left;
  OutputHeight = o.bottom - o.top;
  auto* dib = new TFastDIB();
  dib->SetSize(OutputWidth, OutputHeight, 24);
  auto surfaceOn = [](TFastDIB* d) {
    auto* s = new TGdiEffSurface();
    s->AttachDIB(d);
    return s;
  };
  auto copyOf = [&] {
    auto* d = new TFastDIB();
    d->MakeCopy(dib, true);
    return surfaceOn(d);
  };
  TGdiEffSurface* s1 = surfaceOn(dib);
  TGdiEffSurface *s2 = copyOf(), *s3 = copyOf(), *s4 = copyOf();
  SlideLayerA = new TAffinnType(s1);
  SlideLayerB = new TAffinnType(s2);
  SelectLayer(1);
  Generator = new TEffectGenerator();
  FreeAndNil(Generator->ResultSurface);
  Generator->ResultSurface = s3;
  // The generator shares the slide layers' surfaces, so what a layer composites is the effect's
  // input. This start fits a PairCounter of 0, where DrawTransition puts the old item on layer B;
  // the swap there keeps the two in step.
  Generator->OutgoingSurface = s2;
  Generator->IncomingSurface = s1;
  Generator->RollBlock.ShadeTop = 255.0f;
  Generator->RollBlock.ShadeBottom = 100.0f;
  OverlayLayer = new TAffinnType(s4);
  Effect = new TGdiEffect();
  DrawOffset = TFloatPoint{0, 0};
  OffsetActive = false;
  PairCounter = TransitionCounter = 0;
  OldItem = NewItem = nullptr;
  Invalidate(DeviceRect);
  // The output size was overwritten above, so a fixed size has to be applied again.
  if (FixedSizeSet) SetFixedSize(FixedSize);
}

void TAffinnDrawer::init(TSysDevice* device, const RECT& rect, int32_t) {
  TLockGuard lock(SetupLock.get());
  if (!dynamic_cast<TSysDevice*>(static_cast<TCommonObject*>(device))) LVX_ASSERT_FAIL("Assertion failure");
  HWND handle = device->Handle;
  if (Device() && Device()->Handle == handle) {
    // the drawer already holds a device of that window
  } else {
    ReleaseDevice();
    // The drawer creates its own device from the handle, as the one passed in may end with the
    // call.
    BindDevice(new TSysDevice(handle));
  }
  if (EmptyRect(rect)) {
    Initialized = false;
    return;
  }
  // Window and rectangle are unchanged, so the surfaces can stay. This also covers a window that
  // was empty for a while and comes back at its old size.
  if (handle == Window && SameRect(rect, DeviceRect)) {
    Initialized = true;
    return;
  }
  Window = handle;
  DeviceRect = rect;
  RebuildSurfaces();
  Initialized = true;
}

void TAffinnDrawer::SetOutputRect(const RECT& rect) {
  if (SameRect(rect, FOutputRect) || (EmptyRect(rect) && EmptyRect(FOutputRect))) return;
  FOutputRect = rect;
  TLockGuard lock(SetupLock.get());
  RebuildSurfaces();
}

void TAffinnDrawer::SetFixedSize(const SIZE& size) {
  FixedSizeSet = true;
  FixedSize = size;
  // Only the size given to the effect generator changes; the surfaces keep the size of the output
  // rectangle.
  OutputWidth = size.cx;
  OutputHeight = size.cy;
}

// Joins the rectangle to DirtyRect, clips it to the device and marks the surface cells it touches.
// Surfaces start at the output's corner: with the output at x 100, dirty columns 150 to 200 become
// 50 to 100. An empty rectangle adds nothing but marks what is already dirty again.
void TAffinnDrawer::Invalidate(const RECT& rect) {
  TLockGuard lock(SetupLock.get());
  if (!EmptyRect(rect)) {
    if (EmptyRect(DirtyRect)) DirtyRect = rect;
    else
      DirtyRect = RECT{std::min(DirtyRect.left, rect.left), std::min(DirtyRect.top, rect.top),
                       std::max(DirtyRect.right, rect.right), std::max(DirtyRect.bottom, rect.bottom)};
  }
  RECT clipped;
  if (!EmptyRect(DirtyRect) && IntersectRects(DirtyRect, DeviceRect, clipped)) DirtyRect = clipped;
  else DirtyRect = RECT{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  const RECT o = GetOutputRect();
  RECT r;
  if (!EmptyRect(DirtyRect) && IntersectRects(o, DirtyRect, r)) {
    r = RECT{r.left - o.left, r.top - o.top, r.right - o.left, r.bottom - o.top};
    if (Effect && Effect->Result) Effect->Result->MarkInvalid(r);
    for (TAffinnType* layer : {SlideLayerA, SlideLayerB, OverlayLayer})
      if (layer && layer->Surface) layer->Surface->MarkInvalid(r);
  }
  TDeviceDrawer::Invalidate(rect);
}

void TAffinnDrawer::clear(TColor32 color) {
  if (!Presented) return;
  DrawRect(TFloatPoint{0, 0}, TFloatPoint{float(Presented->Width), float(Presented->Height)}, color);
}

void TAffinnDrawer::clearEx(TColor32 color, const RECT& rect) {
  DrawRect(TFloatPoint{float(rect.left), float(rect.top)}, TFloatPoint{float(rect.right), float(rect.bottom)}, color);
}

// Paints straight into the window and not into a layer, clipped to the output rectangle. The
// colour's alpha byte is masked off.
void TAffinnDrawer::DrawRect(const TFloatPoint& a, const TFloatPoint& b, TColor32 color) {
  TWindowDC dc(Window);
  const RECT r{TruncToInt32(a.x), TruncToInt32(a.y), TruncToInt32(b.x), TruncToInt32(b.y)};
  RECT clipped;
  if (dc.DC && IntersectRects(r, GetOutputRect(), clipped)) FillSolid(dc.DC, clipped, ColourRef(color & 0xFFFFFFu));
}

void TAffinnDrawer::DrawItem(TDrawItem* item) {
  // A slide that could not be made (no section, or its reading failed) draws nothing, also as
  // one side of a transition.
  if (!item) return;
  if (auto* root = dynamic_cast<TRootItem*>(item)) {
    DrawRoot(root);
    return;
  }
  if (!InTransition && Nesting == 0) {
    LastSingleItem = item;
    // Goes back to the layer on which the last transition put this item, using the same odd and
    // even rule as DrawTransition. The slide thus carries on with the surface that already shows
    // it.
    if (item == OldItem) SelectLayer(PairCounter % 2 != 0 ? 1 : 2);
    if (item == NewItem) SelectLayer(PairCounter % 2 != 0 ? 2 : 1);
  }
  if (!OwnerCallback) LVX_ASSERT_FAIL("Assertion failure");
  {
    struct TDepth {
      explicit TDepth(int32_t& d) : D(d) { ++D; }
      ~TDepth() { --D; }
      int32_t& D;
    } depth(Nesting);
    OwnerCallback(this, item, dsBeforeItem);
    item->Draw(this);
    OwnerCallback(this, item, dsAfterItem);
  }
  // Nested items only add their drawings; the outermost one composites the layer once. Outside a
  // transition ShowCurrentLayer does this instead.
  if (Nesting == 0 && InTransition && CurrentLayer) CurrentLayer->Composite();
}

void TAffinnDrawer::DrawRoot(TRootItem* root) {
  BeginDraw();
  const int32_t count = root->ItemCount();
  // The last item is held back for the overlay. With three items and a filter, items 0 and 1 are
  // the two sides and item 2 the overlay; without a filter, 0 and 1 are drawn one after the other.
  if (root->Filter && count > 1) {
    DrawItemsFiltered(root->ItemAt(0), root->ItemAt(1), root->Filter, root->PreTransition);
  } else {
    for (int32_t i = 0; i <= count - 2; ++i)
      if (TDrawItem* it = root->ItemAt(i)) DrawItem(it);
  }
  BackColour = root->BackColour;
  AfterDraw(count > 0 ? root->ItemAt(count - 1) : nullptr);
  EndDraw();
}

void TAffinnDrawer::ShowCurrentLayer() {
  Presented = CurrentLayer->Surface;
  if (InTransition) {
    // In a transition DrawItem has composited the layers already, so only the surface is chosen:
    // the effect's result, or the current layer during a pre-transition.
    if (Effect && !PreTransition && Effect->Result) Presented = Effect->Result;
  } else {
    CurrentLayer->Composite();
  }
}

void TAffinnDrawer::AfterDraw(TDrawItem* item) {
  if (!CurrentLayer) {
    Presented = nullptr;
    return;
  }
  if (item) {
    ShowCurrentLayer();
    DrawOverlay(item);
  } else {
    TDeviceDrawer::AfterDraw(nullptr);
    ShowCurrentLayer();
  }
}

void TAffinnDrawer::DrawOverlay(TDrawItem* item) {
  if (!OverlayLayer) {
    Presented = nullptr;
    return;
  }
  SavedInTransition = InTransition;
  // Forced on so that DrawItem leaves the slide layers alone and composites the overlay layer
  // itself. OverlayHook needs the real value and reads it from SavedInTransition. Both fields are
  // put back on an exception too.
  InTransition = true;
  TAffinnType* saved = CurrentLayer;
  CurrentLayer = OverlayLayer;
  OverlayLayer->OnComposite = [this](TAffinnType&) { OverlayHook(); };
  try {
    DrawItem(item);
  } catch (...) {
    InTransition = SavedInTransition;
    CurrentLayer = saved;
    throw;
  }
  InTransition = SavedInTransition;
  CurrentLayer = saved;
  // An overlay with nothing to show leaves the slide's own surface presented.
  if (OverlayLayer->ListChanged || OverlayLayer->HasVisible) Presented = OverlayLayer->Surface;
}

void TAffinnDrawer::OverlayHook() {
  if (!Presented || !OverlayLayer) return;
  TGdiEffSurface* over = OverlayLayer->Surface;
  if (RepaintAll && (!SavedInTransition || PreTransition)) Presented->MarkDirty(DeviceRect);
  const int32_t cols = std::min(Presented->CellColumns(), over->CellColumns());
  const int32_t rows = std::min(Presented->CellRows(), over->CellRows());
  for (int32_t c = 0; c < cols; ++c)
    for (int32_t r = 0; r < rows; ++r) {
      TEffCell& a = Presented->Cells[size_t(c)][size_t(r)];
      TEffCell& b = over->Cells[size_t(c)][size_t(r)];
      // A cell changed on either surface must be redone on both: new content below needs the
      // overlay drawn over it again, and a changed overlay needs the clean background back. The
      // copy below then brings the background into the overlay's surface.
      a.Changed = b.Changed = a.Changed || b.Changed;
    }
  Presented->CopyDirtyCells(over->DIB);
}

void TAffinnDrawer::EndDraw() {
  if (!Presented) return;
  const RECT o = GetOutputRect();
  const int32_t x = SaturateToInt32(int64_t(o.left) + TruncToInt32(DrawOffset.x));
  const int32_t y = SaturateToInt32(int64_t(o.top) + TruncToInt32(DrawOffset.y));
  if (!NoPresent) {
    TWindowDC dc(Window);
    // RepaintAll was set by a frame that showed an effect. The first frame without one has to
    // repaint everything, since the window still holds the effect's picture.
    if (RepaintAll && (!InTransition || PreTransition)) Invalidate(DeviceRect);
    const bool whole = Effect && ((Effect->Source1 && Effect->Source1->WholeChanged) ||
                                  (Effect->Source2 && Effect->Source2->WholeChanged));
    if (dc.DC) {
      // The two fade paths run only for a fade with neither source marked as wholly changed; other
      // frames go through PresentCells.
      if (!FadeRunning || whole) Presented->PresentCells(dc.DC, x, y, o);
      else if (AlternateBlit) Presented->PresentWhole(dc.DC, x, y, o);
      else Presented->PresentInterlaced(dc.DC, x, y, o, InterlacePhase);
      const RECT& d = DeviceRect;
      // The margins around the output: below, above, left and right. They are filled only where
      // dirty, and the corners belong to two bands.
      const RECT bands[4] = {{d.left, o.bottom, d.right, d.bottom},
                             {d.left, d.top, d.right, o.top},
                             {d.left, d.top, o.left, d.bottom},
                             {o.right, d.top, d.right, d.bottom}};
      const COLORREF back = ColourRef(BackColour.Blue, BackColour.Green, BackColour.Red);
      for (const RECT& b : bands) {
        RECT r;
        if (!EmptyRect(DirtyRect) && IntersectRects(b, DirtyRect, r)) FillSolid(dc.DC, r, back);
      }
    }
  }
  DirtyRect = RECT{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  FadeRunning = false;
  RepaintAll = InTransition && !PreTransition;
  InTransition = false;
  if (Effect && Effect->Result) Effect->Result->ClearCells();
  for (TAffinnType* layer : {SlideLayerA, SlideLayerB, OverlayLayer})
    if (layer) layer->NextFrame();
  TLockGuard lock(FreeListLock.get());
  // Must follow NextFrame: by then the layers have finished the frame in which these drawings
  // could still be in use.
  for (TAffinn* d : FreeList) FreeObject(d);
  FreeList.clear();
}

void TAffinnDrawer::CopyPresentedToDib(TFastDIB* dib) {
  if (!Presented) return;
  const RECT o = GetOutputRect();
  BitBlt(dib->hDC, o.left, o.top, Presented->Width, Presented->Height, Presented->DIB->hDC, 0, 0, SRCCOPY);
  const int32_t W = dib->Width, H = dib->AbsHeight;
  dib->SetBrush(0, 0, ColourRef(0, 0, 0));
  for (const RECT& b : {RECT{0, 0, o.left, H}, RECT{0, 0, W, o.top}, RECT{0, o.bottom, W, H}, RECT{o.right, 0, W, H}})
    if (!EmptyRect(b)) dib->FillRect(b);
}

bool TAffinnDrawer::CopyToBitmap(TBitmap* bitmap) {
  if (!NoPresent || !bitmap) return true;
  auto* dib = new TFastDIB();
  try {
    dib->SetSize(bitmap->Width, bitmap->Height, 24);
  } catch (...) {
    FreeObject(dib);
    throw;
  }
  TOwned<TDibBitmap> wrapped = MakeOwned<TDibBitmap>(dib, pfR8G8B8, true);
  CopyPresentedToDib(dib);
  bitmap->CopyRect(RECT{0, 0, bitmap->Width, bitmap->Height}, wrapped.get(), POINT{0, 0});
  return true;
}

void TAffinnDrawer::ReleaseImage(TImage* image) {
  TLockGuard lock(SetupLock.get());
  if (!image) return;
  TList* list = image->GetAttachments();
  // An image drawn several times in one frame has several wrappers, hence the loop. Each is taken
  // off the list before it is freed, and its drawing waits in FreeList for the end of a frame.
  int32_t i;
  while (list->FindClass<TAffinnWrapper>(i)) FreeObject(list->Extract(i));
}

void TAffinnDrawer::ReleaseStore(TBitmapStore* store) {
  TLockGuard lock(SetupLock.get());
  if (!store) return;
  TList* list = store->GetAttachments();
  int32_t i;
  while (list->FindClass<TAffinnWrapper>(i)) FreeObject(list->Extract(i));
}

// ---- transitions ------------------------------------------------------------------------------------

void TAffinnDrawer::DrawItemsFiltered(TDrawItem* oldItem, TDrawItem* newItem, TFilterParams* filter, bool pre) {
  auto* f = dynamic_cast<TLvxFilter*>(filter);
  if (!f) {
    DrawItem(newItem);
    return;
  }
  const double progress = f->Duration > 0 ? f->Time / f->Duration : 0.0;
  // The sign carries the pre-transition flag: class 5 arrives as -5, and DrawTransition uses the
  // absolute value to create the effect.
  const int32_t effect = pre ? -f->EffectClass : f->EffectClass;
  GetLog()->AddInt(u"effnum", f->EffectClass, WideString());
  DrawTransition(oldItem, newItem, effect, f->Variant, progress, f->Params);
}

void TAffinnDrawer::DrawTransition(TDrawItem* oldItem, TDrawItem* newItem, int32_t effect, int32_t variant,
                                   double progress, const TTransitionParams& p) {
  if (!SlideLayerA || !SlideLayerB) return;
  InTransition = true;
  bool skip = false;
  if (oldItem == OldItem && newItem == NewItem) {
    skip = effect >= 0 && progress == LastProgress;
  } else {
    // A pair is fresh when neither side keeps its role. After slides 1 and 2 with PairCounter 1,
    // slide 1 is on layer A and slide 2 on layer B. Slides 2 and 3 then raise it to 2, which puts
    // the old slide 2 on layer B again, so it keeps its surface. A first transition into the slide
    // already shown isn't fresh, because that slide sits on layer A, where a count of 0 puts the
    // new item.
    const bool fresh = !(oldItem == OldItem || newItem == NewItem || (newItem == LastSingleItem && TransitionCounter == 0));
    ++TransitionCounter;
    if (fresh) {
      ++PairCounter;
      std::swap(Generator->OutgoingSurface, Generator->IncomingSurface);
    }
    const int32_t W = Generator->ResultSurface->Width, H = Generator->ResultSurface->Height;
    TRollBlock& roll = Generator->RollBlock;
    roll.Radius = float(W) * p.RollDiameter;
    roll.Angle = p.RollVariants ? float(2 * std::numbers::pi) : float(std::numbers::pi);
    roll.UseBackColour = p.RollUseBackColor;
    roll.BackColour[0] = p.RollBackColor.Blue;
    roll.BackColour[1] = p.RollBackColor.Green;
    roll.BackColour[2] = p.RollBackColor.Red;
    Generator->MosaicDX = p.MosaicDX;
    Generator->MosaicDY = p.MosaicDY;
    Generator->MosaicSC = p.MosaicSC;
    Generator->OutputWidth = OutputWidth;
    Generator->OutputHeight = OutputHeight;
    // The centre comes in percent: 50 with a width of 800 gives 400.
    Generator->CenterX = PercentOf(p.CenterX, W);
    Generator->CenterY = PercentOf(p.CenterY, H);
    Generator->BroomOffset = TruncToInt32(double(W) * double(p.BroomOffset));
    FreeAndNil(Effect);
    InterlacePhase = false;
    const int32_t softEdge = TruncToInt32(double(OutputWidth) * double(p.Smoothline));
    Effect = Generator->CreateEffect(effect < 0 ? -effect : effect, VariantCode(variant), softEdge);
    OldItem = oldItem;
    NewItem = newItem;
  }
  PreTransition = effect < 0;
  SelectLayer(PairCounter % 2 != 0 ? 1 : 2);
  DrawItem(oldItem);
  ToggleLayer();
  DrawItem(newItem);
  if (PreTransition) {
    ToggleLayer();
    // No real progress equals -1, so the first step after the pre-transition is never skipped as a
    // repeat.
    LastProgress = -1.0;
  }
  if (!Effect || skip || PreTransition) return;
  if (effect == 2) {
    const double d = std::fabs(progress - LastProgress) * 256.0;
    if (FadeFollowsLayers && d > 14) FadeFollowsLayers = false;
    else if (!FadeFollowsLayers && d < 22) FadeFollowsLayers = true;
  }
  LastProgress = progress;
  // When set, the marks follow the layers' ListChanged. Otherwise the first source is marked at
  // every step, which also makes EndDraw use PresentCells.
  if (FadeFollowsLayers) {
    if (Effect->Source1) Effect->Source1->WholeChanged = SlideLayerA->ListChanged;
    if (Effect->Source2) Effect->Source2->WholeChanged = SlideLayerB->ListChanged;
  } else if (Effect->Source1) {
    Effect->Source1->WholeChanged = true;
  }
  const double from = Generator->StepFrom, to = Generator->StepTo;
  // Progress is mapped onto the effect's own range: from 0 to 200, a progress of 0.25 gives step
  // 50.
  Effect->Step(float(from + progress * (to - from)));
  FadeRunning = effect == 2;
  if (effect == 2) InterlacePhase = !InterlacePhase;
}

// ---- pictures and boxes --------------------------------------------------------------------------------

TAffinnWrapper* TAffinnDrawer::ImageDrawing(TImage* image) {
  TLockGuard lock(SetupLock.get());
  TList* list = image->GetAttachments();
  auto append = [&] {
    auto* w = new TAffinnWrapper(new TAffinn(), this);
    list->Add(w);
    return w;
  };
  int32_t i;
  TAffinnWrapper* w = list->FindClass<TAffinnWrapper>(i) ? list->At<TAffinnWrapper>(i) : append();
  // A drawing holds one placement, so each use of the image within a frame needs its own. A third
  // use finds two stamped drawings and adds another; in the next frame all three are free again.
  while (w->Drawing->FrameStamp == FrameCounter) {
    i = list->IndexOf(w);
    w = list->FindNextClass<TAffinnWrapper>(i) ? list->At<TAffinnWrapper>(i) : append();
  }
  w->Drawing->FrameStamp = FrameCounter;
  return w;
}

void TAffinnDrawer::DrawImage(TImage* image, const TVector3& position, const TFloatPoint& pivot, const TVector3& xAxis,
                              const TVector3& yAxis, const TImageDrawParams& params) {
  if (!image || !CurrentLayer) return;
  TFloatPoint A = XY(xAxis), B = XY(yAxis);
  const RECT o = GetOutputRect();
  RECT r = params.SourceRect;
  if (EmptyRect(r)) r = RECT{0, 0, image->Width(), image->Height()};
  // Position less the pivot along both axes, then less the output's corner. With unit axes,
  // position 100, 80, pivot 10, 5 and output corner 20, 0 give 70, 75.
  TFloatPoint origin = Sub(Sub(XY(position), Add(Scale(A, pivot.x), Scale(B, pivot.y))), TFloatPoint{float(o.left), float(o.top)});
  const bool smooth = params.Filtering == 1 || params.Filtering == 2;
  TAffinnWrapper* wrapper = ImageDrawing(image);
  TAffinn* d = wrapper->Drawing;
  if (!d->Source) {
    // A side above what 16.16 sampling addresses: climb to the first level that fits.
    TFastDIB* dib = nullptr;
    for (int32_t level = std::max(params.MipLevel, 0);; ++level) {
      auto* b = dynamic_cast<TDibBitmap*>(image->Store()->GetLevelBitmap(level, nullptr, TDibBitmap::StaticClass()));
      if (!b) break;
      dib = b->DIB();
      wrapper->Level = level;
      if ((dib->Width <= kMaxSampledSide && dib->AbsHeight <= kMaxSampledSide) || level >= 30) break;
    }
    if (!dib) return;
    d->SetSource(dib);
  }
  // The stored level can be above the requested one. An image 40000 wide drawn at level 0 uses
  // level 1, 20000 wide: the source rectangle is halved once and the axes are doubled, so the size
  // on screen stays the same.
  const int32_t level = std::max(wrapper->Level, params.MipLevel);
  for (int32_t extra = level - std::max(params.MipLevel, 0); extra > 0; --extra)
    r = RECT{r.left / 2, r.top / 2, r.right / 2, r.bottom / 2};
  d->SetOpacity(params.Opacity);
  d->SharedSource = true;
  const float k = std::ldexp(1.0f, level);
  A = Scale(A, k);
  B = Scale(B, k);
  const bool soft = params.SmoothEdges && smooth;
  if (soft) {
    // Soft edges move the picture by half a pixel and draw its body one source pixel smaller;
    // separate strips form the border around it.
    origin = Add(origin, Scale(Add(A, B), 0.5f));
    const int32_t w = d->Source->Width, h = d->Source->AbsHeight;
    if (!d->EdgeStrips[0]) {
      if (d->HasAlpha) d->BuildEdgeStrips32();
      else d->BuildEdgeStrips24();
      for (TAffinn* s : d->EdgeStrips)
        if (s) s->SetMode(true, true);
    }
    // The rows covered by the side strips: a full source 100 high gives 0 to 101, while rows 10 to
    // 50 inside it give 11 to 50.
    const LONG t2 = r.top < 1 ? r.top : r.top + 1;
    const LONG b2 = r.bottom >= h ? r.bottom + 1 : r.bottom;
    const RECT rects[4] = {{0, t2, 1, b2}, {0, t2, 2, b2}, {r.left, 0, r.right - 1, 1}, {r.left, 0, r.right - 1, 2}};
    for (size_t i = 0; i < 4; ++i)
      if (TAffinn* s = d->EdgeStrips[i]) {
        s->SetSourceRect(rects[i]);
        s->SetOpacity(params.Opacity);
      }
    TAffinn* const* e = d->EdgeStrips.data();  // left, right, top, bottom
    // A strip is added only where the source rectangle reaches that edge of the picture, so a cut
    // inside it stays hard.
    if (r.left == 0 && e[0]) CurrentLayer->AddDrawing(e[0], Sub(origin, Add(A, B)), A, B);
    if (r.top == 0 && e[2]) CurrentLayer->AddDrawing(e[2], Sub(origin, Scale(B, 0.99f)), A, B);
    if (r.right == w && e[1]) CurrentLayer->AddDrawing(e[1], Sub(Add(origin, Scale(A, float(w - 1))), B), A, B);
    if (r.bottom == h && e[3]) CurrentLayer->AddDrawing(e[3], Add(origin, Scale(B, float(h - 1))), A, B);
  }
  d->SetMode(smooth, params.SmoothEdges != 0);
  d->SetSourceRect(soft ? RECT{r.left, r.top, r.right - 1, r.bottom - 1} : r);
  if (params.Recolour) d->SetSolidColour(TBGRColour{params.RecolourBlue, params.RecolourGreen, params.RecolourRed});
  CurrentLayer->AddDrawing(d, origin, A, B);
}

void TAffinnDrawer::DrawBox(const TVector3& position, const TFloatPoint& pivot, const TVector3& xAxis,
                            const TVector3& yAxis, TBoxDrawParams& params) {
  if (!CurrentLayer) return;
  TFloatPoint P = XY(xAxis), Q = XY(yAxis);
  const RECT o = GetOutputRect();
  const TFloatPoint origin =
      Sub(Sub(XY(position), Add(Scale(P, pivot.x), Scale(Q, pivot.y))), TFloatPoint{float(o.left), float(o.top)});
  TAffinn* d;
  {
    TLockGuard lock(SetupLock.get());
    // The wrapper is kept in the caller's parameters, so the next draw with the same cell reuses
    // its drawing.
    auto* w = dynamic_cast<TAffinnWrapper*>(params.CacheCell);
    if (!w) {
      w = new TAffinnWrapper(new TAffinn(), this);
      params.CacheCell = w;
    }
    d = w->Drawing;
  }
  // The axis lengths in whole pixels, rounded up. An axis of 30, 40 gives 50, and is later divided
  // by 50 to 0.6, 0.8, so one source unit covers one pixel. A RepeatX of 2 makes the source 100
  // wide, twice the axis.
  const int32_t c = CeilNonZero(std::hypot(P.x, P.y)), f = CeilNonZero(std::hypot(Q.x, Q.y));
  d->SetSourceRect(RECT{0, 0, SaturateToInt32(int64_t(c) * params.RepeatX), SaturateToInt32(int64_t(f) * params.RepeatY)});
  const float s = params.Slope;
  TBGRAColour a = Bgra(params.ColourA), b = Bgra(params.ColourB);
  TFloatPoint dir{0, 0};
  // Picks the gradient's direction: 0 to 3 are diagonals that use the slope, 4 to 7 run along one
  // axis, and 8 is a plain fill in the first colour.
  switch (params.FillKind) {
    case 0: dir = {1, s}; break;
    case 1: dir = {-1, s}; break;
    case 2: dir = {-1, -s}; break;
    case 3: dir = {1, -s}; break;
    case 4: dir = {0, -1}; break;
    case 5: dir = {0, 1}; break;
    case 6: dir = {1, 0}; break;
    case 7: dir = {-1, 0}; break;
    case 8: b = a; break;
    default: break;
  }
  // Has to follow the switch, since a plain fill replaces the second colour. Alpha is off only
  // when both colours are fully opaque.
  d->SetHasAlpha(!(a.a == 255 && b.a == 255));
  d->SetOpacity(params.Opacity);
  d->SetGradient(a, b, dir);
  d->IsBox = true;
  d->SharedSource = true;
  P = Scale(P, 1.0f / float(c));
  Q = Scale(Q, 1.0f / float(f));
  CurrentLayer->AddDrawing(d, origin, P, Q);
}
