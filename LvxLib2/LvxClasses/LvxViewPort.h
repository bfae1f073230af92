// Viewports and masks. A mask is a picture turned into an alpha mask ("Mask: " + its picture):
// inside a viewport it cuts the viewport's content out, elsewhere it draws as that picture. A
// viewport hands its masks to the drawer (DrawViewPort), which draws the viewport's other
// children through them by drawing the viewport again. This unit links its own factory in front
// of the one installed before it ("viewport", "mask").
//   TLvxObject* v = ObjectFactoryHook("viewport", slide, guid);   // a TLvxViewPort
#pragma once

#include "LvxLib2/LvxClasses/ovLvxObjects4.h"

#include <vector>

class TLvxMask;

// A group whose children the drawer shows only through the viewport's masks.
class TLvxViewPort : public TLvxObject {
  LVX_CLASS(TLvxViewPort)
public:
  // The masks to the drawer; drawn again from inside the drawer, the other children.
  void Draw(TDeviceDrawer* drawer) override;
  // With a mask to show (and no fill of its own) the slide is composed off-screen.
  void UpdatePlacement(bool recursive) override;
  void DrawSelf(TDeviceDrawer* drawer) override;
  void ReadKeys(TCommonIniSection* block) override;
  void SetDefaults() override;

  // True when the viewport and at least one of its masks are shown.
  bool HasShownMask();

  bool FillMode = false;
  TColorRGB BkColor;
  std::vector<TLvxMask*> Masks;  // the mask children, collected at each draw
  int32_t DrawDepth = 0;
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
