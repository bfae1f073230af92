// Bilinear renderers of the affine drawer: an "R8G8B8" or "A8R8G8B8" source sampled into a 24-bit
// target. Edge cells test each sample against the picture and clamp its neighbours; inner cells
// read the 2x2 neighbourhood directly. A 32-bit source blends by its interpolated alpha.
#pragma once

#include "ZoDir/Graphics/SysAffineDrawer.h"

class TBilinearDrawer : public TImageDrawer {
  LVX_CLASS(TBilinearDrawer)
public:
  using TImageDrawer::TImageDrawer;
  bool SetupRenderers() override;
};
