// Lists of integer rectangles (the line rectangles of a text image) and the object that carries
// such a list along with an image for hit tests.
#pragma once

#include "Platform/Win32/Win32Types.h"
#include "ZoDir/Win32/oxTypes.h"

#include <vector>

struct TRectList {
  std::vector<RECT> rects;  // capacity starts at 4 and doubles
  int32_t count = 0;
};

// Appends a non-empty rectangle and answers its index; an empty one gives -1.
int32_t AddRect(TRectList& list, const RECT& r);
void ClearRectList(TRectList& list);
void OffsetRect(RECT& r, int32_t dx, int32_t dy);
// True when some rectangle has left <= x < right and top <= y < bottom.
bool RectListContainsPoint(const TRectList& list, int32_t x, int32_t y);

class TRectListWrapper : public TCommonObject {
  LVX_CLASS(TRectListWrapper)
public:
  explicit TRectListWrapper(const TRectList& list);
  const TRectList& List() const { return FList; }
private:
  TRectList FList;
};
