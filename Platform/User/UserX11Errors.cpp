#include "Platform/User/UserX11Errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace {

XErrorHandler gPrevious = nullptr;

int FilterError(Display* display, XErrorEvent* e) {
  if (e->error_code == BadWindow && e->request_code == X_SendEvent) return 0;  // the window went first
  return gPrevious ? gPrevious(display, e) : 0;
}

}  // namespace

void StartX11ErrorFilter() {
  // SDL puts back the handler it found when its video stops; installing again keeps the chain.
  const XErrorHandler found = XSetErrorHandler(&FilterError);
  if (found != &FilterError) gPrevious = found;
}
