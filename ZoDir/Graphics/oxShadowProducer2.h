// The tinting of the shadow maker: the blurred mask of an image becomes an "A8R8G8B8" image of the
// shadow colour whose alpha follows the mask and the opacity.
#pragma once

#include "ZoDir/Graphics/DropShadow2.h"
#include "ZoDir/Graphics/ovImage.h"

#include <functional>

class TShadowProducer;
// Sets stop to end the tinting early.
using TShadowAbortEvent = std::function<void(TShadowProducer* sender, bool& stop)>;

class TShadowProducer : public TCommonObject {
  LVX_CLASS(TShadowProducer)
public:
  TShadowProducer();
  void Dispose() override;
  // The shadow of the image's level 0, named like it; null when the image has no level or the
  // blurred size is beyond the generated-picture cap.
  TImage* MakeShadowImage(TImage* image);

  TDropShadow* DropShadow() const { return FDropShadow; }
  TColor32 Color = 0;  // blue, green, red and the opacity as alpha
  double Radius = 0;
  TShadowAbortEvent OnAbort;

private:
  TDropShadow* FDropShadow = nullptr;
};
