#include "LvxLib2/LvxClasses/LvxViewPort.h"

#include "ZoDir/Win32/oxUnits.h"

namespace {

TObjectFactoryHook gSavedFactoryHook = nullptr;

TUnitRegistration gUnit(3060, "LvxViewPort", [] {
  gSavedFactoryHook = ObjectFactoryHook;
  ObjectFactoryHook = &CreateViewPortObject;
});

}  // namespace

TLvxObject* CreateViewPortObject(const AnsiString& type, TLvxObject* parent, const WideString& guid) {
  if (type == "mask") return TLvxObject::Make<TLvxMask>(parent, guid);
  return gSavedFactoryHook ? gSavedFactoryHook(type, parent, guid) : nullptr;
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
  TLvxImage::ReadKeys(block);
  // Masks are never smoothed at their edges nor sprite sheets.
  SetSmooth(false);
  SetAnimation(DefaultImageAnimationParams);
}

void TLvxMask::EnsureImage() {
  if (FImage) return;
  TLvxSlideHost* host = GetHost();
  if (!host) return;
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
  EnsureImage();
  if (FImage && drawer->Device()) drawer->PreloadImage(FImage, MakeDrawParams());
  TLvxImage::AttachResources(drawer);
}

void TLvxMask::ReleaseResources(TDeviceDrawer* drawer) {
  if (FImage) drawer->ReleaseImage(FImage);
  TLvxImage::ReleaseResources(drawer);
}
