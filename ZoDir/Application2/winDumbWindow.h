// A hidden pop-up tool window made on demand: the window of off-screen devices and of the
// sound output.
#pragma once

#include "ZoDir/Win32/winHooks.h"
#include "ZoDir/Win32/winWndAPI.h"

class TDumbWindow : public TCommonObject {
  LVX_CLASS(TDumbWindow)
public:
  HWND Handle = nullptr;
  virtual void WndProc(TWndMessage& msg);
  // Creates the window when needed, then moves and sizes it without showing, activating,
  // redrawing or changing its Z order.
  void SetBounds(const RECT& rect);
  void Dispose() override;

private:
  static LRESULT CreationProc(void*, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT ObjectProc(TWndProcArgs& args);
  void CreateHandle();
  TWndProcThunk* FThunk = nullptr;
};
