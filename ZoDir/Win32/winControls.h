// Child-window controls: a control object wraps one child window of a class of its own (a copy
// of a system class or a plain class), whose messages pass through the object on their way to
// the copied class's procedure. Labels, panels, and a panel that shows a picture fitted into it.
#pragma once

#include "Platform/User/UserWindows.h"
#include "ZoDir/Win32/oxTypes.h"
#include "ZoDir/Win32/winWndAPI.h"

#include <functional>

class TImage;
class TFastDIB;

struct TCreateParams {
  WideString Caption;
  DWORD Style = 0;
  DWORD ExStyle = 0;
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
  void* Param = nullptr;
};

class TWinControl : public TCommonObject {
  LVX_CLASS(TWinControl)
public:
  TWinControl() = default;
  // Makes the window in parent (raises EOSError when it cannot) and takes over its font.
  void Create(HWND parent);
  void Dispose() override;
  virtual void CreateParams(TCreateParams& params);
  virtual void ClassInfo(WNDCLASSW& wc) = 0;
  virtual LRESULT WndProc(TWndProcArgs& args);

  void GetBounds(RECT& rect);
  void SetBounds(const RECT& rect);
  void SetText(const WideString& text);
  void SetParent(HWND parent);
  void Show(bool visible);

  HWND Window = nullptr;
  HANDLE Font = nullptr;
  WNDPROC ClassProc = nullptr;
  WideString WindowClassName;  // the control's class name, which names its window class

private:
  static LRESULT CreationProc(void*, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void TakeFont(HWND from);
};

class TWinLabel : public TWinControl {
  LVX_CLASS(TWinLabel)
public:
  void CreateParams(TCreateParams& params) override;
  void ClassInfo(WNDCLASSW& wc) override;
  LRESULT WndProc(TWndProcArgs& args) override;
  std::function<void(TWinLabel* sender)> OnClick;
};

class TWinPanel : public TWinControl {
  LVX_CLASS(TWinPanel)
public:
  void ClassInfo(WNDCLASSW& wc) override;
};

class TImagePanel : public TWinPanel {
  LVX_CLASS(TImagePanel)
public:
  void Dispose() override;
  LRESULT WndProc(TWndProcArgs& args) override;
  // Clears, then loads; false (and no picture) when the file cannot be loaded.
  bool LoadPicture(const WideString& fileName);
  void Clear();
  TImage* Picture = nullptr;
  TFastDIB* Fitted = nullptr;

private:
  void Paint();
};

// The control whose window is being made.
extern TWinControl* CreatingControl;
