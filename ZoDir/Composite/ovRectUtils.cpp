/*
 * Keeps a growable rectangle list whose count, not the vector's size, tells how many entries are
 * in use, and answers point hits on it.
 */
#include "ZoDir/Composite/ovRectUtils.h"

#include <algorithm>

int32_t AddRect(TRectList& list, const RECT& r) {
  if (list.count < 0) AssertFailed("Assertion failure", ModulePathOf(__FILE__), 73);
  if (r.left >= r.right || r.top >= r.bottom) return -1;
  // The vector's size serves as capacity: 0, 4, 8, 16 and so on, with unused slots past count.
  if (size_t(list.count) >= list.rects.size()) list.rects.resize(list.rects.empty() ? 4 : list.rects.size() * 2);
  list.rects[size_t(list.count)] = r;
  return list.count++;
}

void ClearRectList(TRectList& list) {
  list.rects.clear();
  list.rects.shrink_to_fit();
  list.count = 0;
}

void OffsetRect(RECT& r, int32_t dx, int32_t dy) {
  r.left += dx;
  r.right += dx;
  r.top += dy;
  r.bottom += dy;
}

bool RectListContainsPoint(const TRectList& list, int32_t x, int32_t y) {
  const int32_t n = std::min<int32_t>(list.count, int32_t(list.rects.size()));
  for (int32_t i = 0; i < n; ++i) {
    const RECT& r = list.rects[size_t(i)];
    if (r.left <= x && x < r.right && r.top <= y && y < r.bottom) return true;
  }
  return false;
}

TRectListWrapper::TRectListWrapper(const TRectList& list) : FList(list) {
  // Brings the copied count into 0..size so that readers of List can index by it.
  if (FList.count < 0) FList.count = 0;
  if (size_t(FList.count) > FList.rects.size()) FList.count = int32_t(FList.rects.size());
}
