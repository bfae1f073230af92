/*
 * Opens a video source through whichever factory is installed, and frees an owned stream when none
 * is.
 */
#include "ZoDir/Graphics/Video/ovVideoSource.h"

TVideoSourceFactory VideoSourceFactory = nullptr;

TFrameSource* OpenVideoSource(TStream* stream, bool ownsStream, const WideString& fileName) {
  if (!VideoSourceFactory) {
    if (ownsStream) FreeObject(stream);
    return nullptr;
  }
  return VideoSourceFactory(stream, ownsStream, fileName);
}
