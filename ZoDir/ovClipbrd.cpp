/*
 * Holds the one global clipboard object and owns whatever SetClipbrd installs.
 */
#include "ZoDir/ovClipbrd.h"

namespace {
TClipbrd* gClipbrd = nullptr;
}

TClipbrd* Clipbrd() { return gClipbrd; }

void SetClipbrd(TClipbrd* clipboard) {
  TClipbrd* old = gClipbrd;
  gClipbrd = clipboard;
  if (old && old != clipboard) FreeObject(old);
}
