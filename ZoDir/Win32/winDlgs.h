// The file-save and print dialogs the player uses: a file name to save the current picture to,
// and the printer for printing it (the printer layer's current printer).
#pragma once

#include "Platform/Win32/Win32Types.h"
#include "ZoDir/Win32/winCommDlg.h"
#include "ZoDir/ovStrings.h"

#include <string>

class TCommonDialog : public TCommonObject {
  LVX_CLASS(TCommonDialog)
public:
  // Without an owner, the application's hidden window when an application exists.
  explicit TCommonDialog(HWND owner);
  virtual bool Execute() = 0;
  HWND Owner = nullptr;
};

class TSaveDialog : public TCommonDialog {
  LVX_CLASS(TSaveDialog)
public:
  explicit TSaveDialog(HWND owner = nullptr);
  void Dispose() override;
  // The current folder is the same afterwards, whether the user confirmed or not.
  bool Execute() override;

  uint32_t Options = FileDialogOption(ofHideReadOnly) | FileDialogOption(ofEnableSizing);
  WideString InitialDir;
  WideString FileName;    // in and out
  WideString DefaultExt;  // without a dot
  int32_t FilterIndex = 1;
  WideString Filter;
  TStringList* Files = nullptr;  // every chosen file
};

class TPrintDialog : public TCommonDialog {
  LVX_CLASS(TPrintDialog)
public:
  explicit TPrintDialog(HWND owner = nullptr) : TCommonDialog(owner) {}
  // Runs the print dialog on the printer layer's printer; on confirmation that printer is
  // selected with the chosen device mode and copies.
  bool Execute() override;

  bool Collate = false;
  bool PrintToFile = false;
  int32_t ToPage = 0, MaxPage = 0, MinPage = 0, FromPage = 0, Copies = 0;
  // Bits: 0 allow print to file, 1 page numbers, 2 selection, 3 warning, 4 help, 5 disable print
  // to file.
  uint32_t Options = 0;
  int32_t PrintRange = 0;  // 0 all, 1 selection, 2 pages
  std::string TemplateName;
};
