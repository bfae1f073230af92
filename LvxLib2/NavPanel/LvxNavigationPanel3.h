// The navigation panel: loads a bar's skin from the show, makes the bar through
// NavBarFactoryHook, places and scales it in the slide area by an anchor, turns each change of
// its picture into an overlay image, maps pointer events from output pixels to bar pixels and
// turns a clicked button's name into an action. Also the anchor routines of the overlay.
//   TNavPanel panel;  panel.Files = accessor;  panel.OnBarImage = ...;
//   panel.SetPlacement(anchor, reference, area, 10);
//   panel.Load(u"skin\\nav.ini", false, 1.0, duration);
//   TLvxActionInfo a;  panel.MouseDown(1, 0, x, y, a);   // a.Kind: action_OverNavBar over the bar
#pragma once

#include "LvxLib2/3DEngine/ovDrawManager2.h"
#include "LvxLib2/LvxViewer/ovLvxEngineTypes.h"
#include "LvxLib2/LvxViewer/ovLvxFileAccessor2.h"
#include "LvxLib2/NavPanel/CustomNavBar.h"

#include <functional>
#include <vector>

// The nine anchors; any other index is the centre.
enum TAnchor : int32_t {
  anLeftTop = 0, anTop = 1, anRightTop = 2, anRight = 3, anRightBottom = 4, anBottom = 5, anLeftBottom = 6,
  anLeft = 7, anCenter = 8
};

// Points in percent of an area per axis (-100 left or top edge, 0 middle, 100 right or bottom).
void AnchorPoints(int32_t anchor, float offset, TFloatPoint& anchorPoint, TFloatPoint& referencePoint);
void PlaceByAnchor(const TFloatPoint& anchorPoint, const TFloatPoint& referencePoint, const RECT& area, int32_t width,
                   int32_t height, RECT& rect);

class TNavPanel : public TCommonObject {
  LVX_CLASS(TNavPanel)
public:
  // The overlay's image of the bar: the item index is -1 until the overlay made the item.
  using TBarImageEvent =
      std::function<void(TImage* image, const TImageDrawParams& params, int32_t& itemIndex, const RECT& rect)>;

  void Dispose() override;

  void SetPlacement(const TFloatPoint& anchorPoint, const TFloatPoint& referencePoint, const RECT& area,
                    float viewScale);
  void Load(const WideString& skinFile, bool useVideoScale, double volume, double duration);
  void UpdateState(double time);
  void MouseMove(uint8_t shift, int32_t x, int32_t y, TLvxActionInfo& action);
  void MouseDown(int32_t button, uint8_t shift, int32_t x, int32_t y, TLvxActionInfo& action);
  void MouseUp(int32_t button, uint8_t shift, int32_t x, int32_t y, TLvxActionInfo& action);

  // The bar's callbacks.
  void PlaceBar(TCustomNavBar* bar, const RECT& dirty);
  void ActionOfButton(TCustomNavBar* bar, int32_t index);
  void LoadBitmap(TCustomNavBar* bar, const WideString& path, TSysBitmap*& bitmap);
  double GetDuration() const { return FDuration; }

  TCustomNavBar* Bar() const { return FBar.get(); }
  const RECT& BarRect() const { return FBarRect; }
  bool Hover() const { return FHover; }
  bool Pressed() const { return FPressed; }
  bool VideoStyle() const { return FVideoStyle; }
  int32_t NavItemIndex = -1;

  std::vector<WideString> ButtonNames;  // the project's buttons in order
  bool ShowBackground = true;
  int32_t Hue = 0;
  std::function<void(const RECT& rect)> OnRepaint;
  std::function<bool()> IsPlaying;
  std::function<void(double time)> Seek;
  std::function<void(double volume)> SetVolume;
  TBarImageEvent OnBarImage;
  TFileAccessor* Files = nullptr;

private:
  bool Inside(int32_t x, int32_t y) const;
  void CallBar(int32_t button, uint8_t shift, int32_t x, int32_t y, uint8_t kind);
  void Finish(bool inside, TLvxActionInfo& action);

  bool FPressed = false;
  TOwned<TImage> FBarImage;
  TOwned<TCustomNavBar> FBar;
  RECT FBarRect{};
  float FViewScale = 0;
  TFloatPoint FAnchorPoint{}, FReferencePoint{};
  RECT FArea{};
  bool FPlaced = false;
  bool FHover = false;
  TLvxActionInfo FAction;
  double FDuration = 0;
  bool FVideoStyle = false;
};
