// Small modal dialogs without resource files: a TDialog holds push buttons, check boxes,
// edits and static texts, each with a pixel rectangle. ShowModal writes a dialog template into
// memory, runs it modally, places the dialog and lays out the controls in pixels; every
// control is subclassed so that its item sees its clicks, and the edit texts and check states
// are read back when the dialog closes.
#pragma once

#include "Platform/User/UserDialogs.h"
#include "ZoDir/Win32/oxTypes.h"
#include "ZoDir/Win32/winWndAPI.h"
#include "ZoDir/ovLists.h"
#include "ZoDir/ovStream.h"

#include <functional>

class TDialog;

class TCustomDialogItem : public TCommonObject {
  LVX_CLASS(TCustomDialogItem)
public:
  using TClickHandler = std::function<void(TCustomDialogItem* sender)>;

  WideString Text;
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  HWND Window = nullptr;
  WNDPROC PreviousProcedure = nullptr;
  bool Pressed = false;
  TClickHandler OnClick;

  virtual void WriteTemplate(TStream& stream) = 0;
  virtual void Attach(HWND window);
  virtual void Initialize() {}
  // Moves the window to the item's pixel rectangle; without a window an assertion failure.
  virtual void ApplyBounds();
  virtual void Detach();
  virtual void Click();
  virtual LRESULT WndProc(TWndProcArgs& msg);

protected:
  // The text's UTF-16 units up to the first U+0000 and a terminating zero.
  static void WriteText(TStream& stream, const WideString& text);
};

class TDialogItem : public TCustomDialogItem {
  LVX_CLASS(TDialogItem)
public:
  explicit TDialogItem(TDialog* dialog);
  void Dispose() override;

  TDialog* Dialog;
  bool TabStop = false;
  uint16_t Id = 0;

  void WriteTemplate(TStream& stream) override;
  virtual void DefaultSize(int32_t& width, int32_t& height) { width = height = 0; }
  virtual DWORD Style() { return WS_CHILD | WS_VISIBLE | (TabStop ? WS_TABSTOP : 0); }
  virtual DWORD ExStyle() { return 0; }
  virtual void WriteClass(TStream& stream) = 0;

protected:
  // Called by each constructor last: the size from DefaultSize.
  void TakeDefaultSize() { DefaultSize(Width, Height); }
};

class TDialogCustomButton : public TDialogItem {
  LVX_CLASS(TDialogCustomButton)
public:
  explicit TDialogCustomButton(TDialog* dialog);
  DWORD Style() override { return TDialogItem::Style() | ButtonStyle(); }
  virtual DWORD ButtonStyle() { return 0; }
  void WriteClass(TStream& stream) override;
};

class TDialogButton : public TDialogCustomButton {
  LVX_CLASS(TDialogButton)
public:
  explicit TDialogButton(TDialog* dialog) : TDialogCustomButton(dialog) { TakeDefaultSize(); }
  bool Default = false;
  void DefaultSize(int32_t& width, int32_t& height) override {
    width = 50;
    height = 14;
  }
  DWORD ButtonStyle() override { return Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON; }
};

class TDialogCheckBox : public TDialogCustomButton {
  LVX_CLASS(TDialogCheckBox)
public:
  explicit TDialogCheckBox(TDialog* dialog) : TDialogCustomButton(dialog) { TakeDefaultSize(); }
  bool Checked = false;
  void DefaultSize(int32_t& width, int32_t& height) override {
    width = 50;
    height = 8;
  }
  DWORD ButtonStyle() override { return BS_AUTOCHECKBOX; }
  // The state from the control while there is one.
  bool GetChecked();
  void Initialize() override;
  void Detach() override;
};

class TCustomDialogEdit : public TDialogItem {
  LVX_CLASS(TCustomDialogEdit)
public:
  explicit TCustomDialogEdit(TDialog* dialog);
  bool Password = false;
  bool MultiLine = false;
  bool ReadOnly = false;
  bool ClientEdge = true;
  bool NoAutoScroll = false;
  int32_t ScrollBars = 0;  // 0 none, 1 vertical, 2 horizontal, 3 both
  void DefaultSize(int32_t& width, int32_t& height) override {
    width = 50;
    height = 12;
  }
  DWORD Style() override;
  DWORD ExStyle() override { return ClientEdge ? WS_EX_CLIENTEDGE : 0; }
  void WriteClass(TStream& stream) override;
  void Detach() override;
};

class TDialogEdit : public TCustomDialogEdit {
  LVX_CLASS(TDialogEdit)
public:
  explicit TDialogEdit(TDialog* dialog) : TCustomDialogEdit(dialog) {}
};

class TDialogStatic : public TDialogItem {
  LVX_CLASS(TDialogStatic)
public:
  explicit TDialogStatic(TDialog* dialog) : TDialogItem(dialog) { TakeDefaultSize(); }
  void DefaultSize(int32_t& width, int32_t& height) override {
    width = 50;
    height = 8;
  }
  void WriteClass(TStream& stream) override;
};

class TDialogStream : public TMemoryStream {
  LVX_CLASS(TDialogStream)
};

class TDialog : public TCustomDialogItem {
  LVX_CLASS(TDialog)
  friend class TDialogItem;
public:
  // The dialog's window style in the template.
  static constexpr DWORD TemplateStyle = 0x94C809C5u;

  TDialog();
  void Dispose() override;

  HWND Owner = nullptr;
  // 0 centred on the work area, 1 centred over the owner, 2 where the system put it.
  int32_t Placement = 0;
  INT_PTR Result = 0;

  TDialogItem* Items(int32_t index) const { return FItems->At<TDialogItem>(index); }
  int32_t ItemCount() const { return FItems->Count(); }

  void WriteTemplate(TStream& stream) override;
  void Attach(HWND window) override;
  void Initialize() override;
  void ApplyBounds() override;
  void Detach() override;

  virtual void EndDialog(INT_PTR result);
  virtual LRESULT DialogProc(TWndProcArgs& msg);
  // Runs the dialog; its result, or -1 when it could not run.
  virtual INT_PTR ShowModal(HWND owner);

private:
  // True for the WM_COMMAND that may end the dialog: BN_CLICKED of one of its push buttons,
  // and IDOK or IDCANCEL without a control (Enter, Escape, closing).
  bool IsEndingCommand(const TWndProcArgs& msg) const;
  TList* FItems;
};
