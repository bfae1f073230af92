// What the engine hands to the drawer for each frame: from the cached containers and the play
// time it picks the slide, or the pair of slides in transition, and draws them with the
// overlay, the unsharp pass and the border fill. Items 0 and 1 are slides (the outgoing and the
// incoming one during a transition), the last item is the overlay.
//   TOwned<TRootItem> root = MakeOwned<TRootItem>(true);
//   if (root->SelectShownSlides(containers, overlay, count)) drawer->DrawItem(root.get());
#pragma once

#include "LvxLib2/LvxClasses/ovLvxSlideUtils3.h"

#include <vector>

class TRootItem : public TDrawItem {
  LVX_CLASS(TRootItem)
public:
  explicit TRootItem(bool border = false) : Border(border) {}

  // Its own change flags, else any item that needs drawing (the attached next slide excepted
  // before its transition).
  bool NeedsDraw() override;
  void DrawFinished(TDeviceDrawer* drawer) override;
  // Never raises: a failing frame draws nothing more.
  void Draw(TDeviceDrawer* drawer) override;

  int32_t ItemCount() const { return int32_t(Items.size()); }
  // May be null.
  TDrawItem* ItemAt(int32_t index) const {
    return index >= 0 && index < ItemCount() ? Items[size_t(index)] : nullptr;
  }
  // Picks the items of the frame at the clock's time; false with no container or none started.
  bool SelectShownSlides(TDrawContainer* const* containers, TDrawItem* overlay, int32_t count);

  std::vector<TDrawItem*> Items;      // not owned
  std::vector<TDrawItem*> PrevItems;  // the items of the frame before
  bool Border;
  TLvxFilter* Filter = nullptr;  // the running transition, or null
  double FilterTime = -1;        // the filter time seen last
  bool PreTransition = false;    // the next slide is attached but its transition has not begun
  bool InTransition = false;     // the last selection was a transition
  TColorRGB BackColour;
  TColorRGB HiderColour;
  float UnsharpAmount = 0;
  uint8_t UnsharpThreshold = 0;

private:
  void SetItem(size_t at, TDrawItem* item);
  void SetFilter(TLvxFilter* filter);
};
