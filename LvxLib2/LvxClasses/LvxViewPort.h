// Viewports and masks. A mask is a picture turned into an alpha mask ("Mask: " + its picture):
// inside a viewport it cuts the viewport's content out, elsewhere it draws as that picture.
// This unit links its own factory in front of the one installed before it ("mask").
//   TLvxObject* m = ObjectFactoryHook("mask", slide, guid);   // a TLvxMask
#pragma once

#include "LvxLib2/LvxClasses/ovLvxObjects4.h"

// A group whose children the drawer cuts out through the viewport's masks.
class TLvxViewPort : public TLvxObject {
  LVX_CLASS(TLvxViewPort)
};

class TLvxMask : public TLvxImage {
  LVX_CLASS(TLvxMask)
public:
  void ReadKeys(TCommonIniSection* block) override;
  void SetDefaults() override;
  void AttachResources(TDeviceDrawer* drawer) override;
  void ReleaseResources(TDeviceDrawer* drawer) override;
  // Loads the "Mask: " image of the picture when there is none; the size becomes the image's.
  void EnsureImage() override;
  // Inside a viewport, the viewport's opacity times the mask's own, in percent.
  float GetDrawOpacity() override;
};

// The factory link of this unit: masks here, every other type to the link installed before it.
TLvxObject* CreateViewPortObject(const AnsiString& type, TLvxObject* parent, const WideString& guid);
