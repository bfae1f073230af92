// Video objects of a slide and their clips; for now the sprite-sheet tag that a bitmap store may
// carry.
#pragma once

#include "ZoDir/Win32/oxTypes.h"

#include <cstdint>

// Describes the picture of the store it is attached to as a sprite sheet.
class TTilesTag : public TCommonObject {
  LVX_CLASS(TTilesTag)
public:
  int32_t FrameCount = 1;
  int32_t Columns = 1;
  int32_t Rows = 1;
  AnsiString Durations;  // "100,120,..." in ms
  int32_t RepeatCount = 0;
};

// The section name under which the slide host's section callback answers the video clip block.
extern const WideString TracksSectionName;
