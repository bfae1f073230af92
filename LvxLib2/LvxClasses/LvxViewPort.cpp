/*
 * Draws a viewport in two passes that meet in Draw. The outer pass gathers the mask children and
 * passes them to the drawer through DrawSelf; when the drawer calls Draw again from within, the
 * remaining children are drawn. DrawDepth is the shared state that tells the passes apart, and
 * Masks is rebuilt by Draw, so DrawSelf relies on Draw having run first. Masks load their picture
 * on first need, either when drawn or when resources are attached.
 */
#include "LvxLib2/LvxClasses/LvxViewPort.h"

#include "ZoDir/Win32/oxUnits.h"

namespace {

TObjectFactoryHook gSavedFactoryHook = nullptr;

// The earlier hook must be saved before it is replaced; in the other order CreateViewPortObject
// would find itself in gSavedFactoryHook and recurse on any type it does not know.
TUnitRegistration gLvxViewPortUnit(3060, "LvxViewPort", [] {
  gSavedFactoryHook = ObjectFactoryHook;
  ObjectFactoryHook = &CreateViewPortObject;
});

}  // namespace

TLvxObject* CreateViewPortObject(const AnsiString& type, TLvxObject* parent, const WideString& guid) {
  if (type == "viewport") return TLvxObject::Make<TLvxViewPort>(parent, guid);
  if (type == "mask") return TLvxObject::Make<TLvxMask>(parent, guid);
  return gSavedFactoryHook ? gSavedFactoryHook(type, parent, guid) : nullptr;
}

// ---- viewports ------------------------------------------------------------------------------------

namespace {

bool MaskShown(TLvxMask* mask) { return mask->Visible && mask->GetOpacity() > 0; }

// The destructor lowers the depth even when drawing throws; otherwise the next Draw would take
// itself for an inner pass and skip the masks.
struct TDepthGuard {
  explicit TDepthGuard(int32_t& depth) : Depth(depth) { ++Depth; }
  ~TDepthGuard() { --Depth; }
  int32_t& Depth;
};

}  // namespace

void TLvxViewPort::SetDefaults() {
  FillMode = false;
  BkColor = TColorRGB{0, 255, 0};
  Width = 1;
  Height = 1;
}

void TLvxViewPort::ReadKeys(TCommonIniSection* block) {
  FillMode = IniReadInteger(block, u"BkFillMode", 0) != 0;
  IniReadColorRGB(block, u"BkColor", BkColor, 0x00FF00);
  POINT size{};
  // The current size serves as the default, which is 1 by 1 after SetDefaults.
  IniReadPoint(block, u"Size", POINT{Width, Height}, size);
  Width = int32_t(size.x);
  Height = int32_t(size.y);
  ContentChanged = true;
  TLvxObject::ReadKeys(block);
}

bool TLvxViewPort::HasShownMask() {
  if (!Visible || !(GetOpacity() > 0)) return false;
  for (int32_t i = 0; i < ChildCount(); ++i)
    if (auto* mask = dynamic_cast<TLvxMask*>(ChildAt(i)); mask && MaskShown(mask)) return true;
  return false;
}

void TLvxViewPort::UpdatePlacement(bool recursive) {
  TLvxObject::UpdatePlacement(recursive);
  TLvxSlide* slide = GetSlide();
  // The flag is only raised here, so hiding the last mask does not lower it again.
  if (!FillMode && HasShownMask()) slide->OffScreen = true;
}

void TLvxViewPort::Draw(TDeviceDrawer* drawer) {
  Masks.clear();
  for (int32_t i = 0; i < ChildCount(); ++i)
    if (auto* mask = dynamic_cast<TLvxMask*>(ChildAt(i))) Masks.push_back(mask);
  {
    // Must be read before the guard raises the depth. Outer call: depth 0, content is false,
    // DrawSelf runs at depth 1. The drawer's nested call then sees 1 and draws the children.
    const bool content = DrawDepth > 0;
    TDepthGuard depth(DrawDepth);
    if (content) {
      for (int32_t i = 0; i < ChildCount(); ++i)
        if (!dynamic_cast<TLvxMask*>(ChildAt(i))) drawer->DrawItem(ChildAt(i));
    } else {
      DrawSelf(drawer);
    }
  }
  CommitState(false);
}

void TLvxViewPort::DrawSelf(TDeviceDrawer* drawer) {
  bool anyMask = false;
  for (TLvxMask* mask : Masks) anyMask = anyMask || (mask && MaskShown(mask));
  if (!Visible || !(GetOpacity() > 0) || !anyMask || !IsSideVisible() || Hidden) {
    CommitState(true);
    return;
  }
  std::vector<TMaskEntry> entries(Masks.size());
  // A hidden mask still gets an entry, with opacity 0, so entries and Masks keep the same count
  // and order.
  for (size_t i = 0; i < Masks.size(); ++i) {
    TLvxMask* mask = Masks[i];
    LVX_ASSERT(mask != nullptr, "Mask is not assigned");
    mask->EnsureImage();
    TMaskEntry& e = entries[i];
    e.Image = mask->Image();
    e.Origin = mask->Frame.Origin;
    e.ImagePoint = TFloatPoint{-mask->TopLeft.x, -mask->TopLeft.y};
    e.AxisX = mask->Frame.X;
    e.AxisY = mask->Frame.Y;
    e.Params = mask->MakeDrawParams();
    if (!mask->Visible) e.Params.Opacity = 0;
    mask->CommitState(false);
  }
  // The entries live in a local vector, so the pointer is good only during this call.
  drawer->DrawViewPort(this, entries.data(), int32_t(entries.size()), FillMode,
                       PackARGB(BkColor.Red, BkColor.Green, BkColor.Blue, 255), nullptr);
}

// ---- masks ----------------------------------------------------------------------------------------

void TLvxMask::SetDefaults() {
  TLvxImage::SetDefaults();
  SmoothEdges = false;
  Filtering = 2;
  PictureFlag = 0;
  Animation = DefaultImageAnimationParams;
}

void TLvxMask::ReadKeys(TCommonIniSection* block) {
  // The base reads first so that the two settings forced below win over the block's values.
  TLvxImage::ReadKeys(block);
  // Masks are never smoothed at their edges nor sprite sheets.
  SetSmooth(false);
  SetAnimation(DefaultImageAnimationParams);
}

void TLvxMask::EnsureImage() {
  if (FImage) return;
  TLvxSlideHost* host = GetHost();
  if (!host) return;
  // The mask takes ownership of the loaded image. If loading gives none, the size stays as it was
  // and the next call tries again.
  FImage = host->Accessor->LoadImage(u"Mask: " + PictureName).release();
  FreeAndNil(FPreviousImage);
  if (FImage) {
    Width = FImage->Width();
    Height = FImage->Height();
  }
}

float TLvxMask::GetDrawOpacity() {
  if (auto* viewport = dynamic_cast<TLvxViewPort*>(Parent))
    return float(double(viewport->GetOpacity()) * GetOpacity() / 100.0);
  return GetOpacity();
}

void TLvxMask::AttachResources(TDeviceDrawer* drawer) {
  // Loading comes first, since there would be nothing to preload on the first attach.
  EnsureImage();
  if (FImage && drawer->Device()) drawer->PreloadImage(FImage, MakeDrawParams());
  TLvxImage::AttachResources(drawer);
}

void TLvxMask::ReleaseResources(TDeviceDrawer* drawer) {
  if (FImage) drawer->ReleaseImage(FImage);
  TLvxImage::ReleaseResources(drawer);
}
