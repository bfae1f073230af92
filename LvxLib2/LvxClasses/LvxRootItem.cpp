/*
 * Picks the slide, or the pair of slides, that a frame shows and draws them with the overlay on
 * top. SelectShownSlides has to run first: it rebuilds Items and sets the filter and the flags
 * that Draw and NeedsDraw then read. SetItem and SetFilter compare each pick with the frame
 * before, so an unchanged selection leaves PlacementChanged false.
 */
#include "LvxLib2/LvxClasses/LvxRootItem.h"

#include <algorithm>

void TRootItem::SetItem(size_t at, TDrawItem* item) {
  if (Items.size() <= at) Items.resize(at + 1, nullptr);
  Items[at] = item;
  if (at >= PrevItems.size() || PrevItems[at] != item) PlacementChanged = true;
}

void TRootItem::SetFilter(TLvxFilter* filter) {
  Filter = filter;
  // While PreTransition is set the filter time is neither compared nor stored, so a waiting
  // transition asks for no redraw.
  if (filter && !PreTransition && filter->Time != FilterTime) {
    PlacementChanged = true;
    FilterTime = filter->Time;
  }
}

bool TRootItem::SelectShownSlides(TDrawContainer* const* containers, TDrawItem* overlay, int32_t count) {
  PrevItems = Items;
  Items.clear();
  Filter = nullptr;
  ContentChanged = PlacementChanged = false;
  PreTransition = false;
  if (count <= 0 || !containers) return false;
  // Scans from the end, so the last started container wins: with starts 0, 5000 and 9000 and the
  // clocks at 6000, index 1 is current.
  int32_t i = count - 1;
  while (i >= 0 && containers[i]->ClockTime() < containers[i]->Info.Start) --i;
  if (i < 0) return false;
  TDrawContainer* current = containers[i];
  int32_t b = i;
  if (i > 0 && current->Filter) {
    TDrawContainer* prev = containers[i - 1];
    const double t = prev->ClockTime();
    if (t >= prev->Info.Start && t <= prev->Info.EndPlusOut) b = i - 1;
  }
  for (int32_t j = b; j <= i; ++j) {
    const double t = containers[j]->ClockTime();
    // The current slide's time stops at EndPlusOut, so a clock past the end holds its last state.
    containers[j]->SetTime(j == i ? std::min(t, containers[j]->Info.EndPlusOut) : t);
  }
  auto slideOf = [](TDrawContainer* c) -> TDrawItem* { return c->Slide.get(); };
  if (b < i) {
    SetItem(0, slideOf(containers[b]));
    if (current->EffectClass() <= 0) {
      SetItem(1, overlay);
      InTransition = false;
    } else {
      SetItem(1, slideOf(current));
      SetItem(2, overlay);
      SetFilter(current->Filter);
      InTransition = true;
    }
  } else {
    SetItem(0, slideOf(current));
    TDrawContainer* next = i + 1 < count ? containers[i + 1] : nullptr;
    // InTransition still belongs to the selection before this one and is cleared below, so the
    // first frame after a transition attaches no next slide.
    if (!next || InTransition || next->EffectClass() <= 0) {
      SetItem(1, overlay);
    } else {
      SetItem(1, slideOf(next));
      SetItem(2, overlay);
      PreTransition = true;
      SetFilter(next->Filter);
    }
    InTransition = false;
  }
  if (PrevItems.size() != Items.size()) PlacementChanged = true;
  return true;
}

void TRootItem::Draw(TDeviceDrawer* drawer) {
  try {
    if (UnsharpAmount > 0) drawer->StartUnsharping();
    size_t from = 0;
    if (Filter && Items.size() >= 2) {
      drawer->DrawItemsFiltered(Items[0], Items[1], Filter, PreTransition);
      from = 2;
    }
    for (size_t k = from; k < Items.size(); ++k)
      if (Items[k]) drawer->DrawItem(Items[k]);
    if (UnsharpAmount > 0) drawer->ApplyUnsharp(UnsharpThreshold, UnsharpAmount);
    if (Border)
      drawer->FillBorder(0xFF000000u | (TColor32(HiderColour.Red) << 16) | (TColor32(HiderColour.Green) << 8) |
                         HiderColour.Blue);
  } catch (...) {
    // a failing frame draws nothing more
  }
}

bool TRootItem::NeedsDraw() {
  if (ContentChanged || PlacementChanged) return true;
  for (size_t k = 0; k < Items.size(); ++k) {
    if (PreTransition && k == 1) continue;
    if (Items[k] && Items[k]->NeedsDraw()) return true;
  }
  return false;
}

void TRootItem::DrawFinished(TDeviceDrawer* drawer) {
  for (TDrawItem* item : Items)
    if (item) item->DrawFinished(drawer);
}
