/*
 * Runs the save and print dialogs over an owner window and carries the outcome back into the
 * dialog objects. Saving goes through the shell's dialog, with the current folder put back
 * afterwards. Printing seeds the system dialog with copies of the printer layer's settings and, on
 * confirmation, selects the chosen printer before settling the number of copies. PrintHook reaches
 * its TPrintDialog through lCustData, so that object must outlive the PrintDlgA call.
 */
#include "ZoDir/Win32/winDlgs.h"

#include "Platform/Print/PrintDialog.h"
#include "ZoDir/Application2/winApplication.h"
#include "ZoDir/Win32/oxSysInfo.h"
#include "ZoDir/Win32/portPrinters.h"
#include "ZoDir/Win32/winFileAPI.h"
#include "ZoDir/Win32/winVistaFileDialogs.h"

#include <cstring>

namespace {

HWND HiddenApplicationWindow() {
  auto* app = dynamic_cast<TWinApplication*>(Application);
  return app ? app->Handle() : nullptr;
}

// The print dialog's hook: over its owner (not the hidden window), centred across and a third
// of the way down, without resizing.
UINT_PTR PrintHook(HWND dialog, UINT msg, WPARAM, LPARAM lParam) {
  if (msg != WM_INITDIALOG) return 0;
  // With WM_INITDIALOG, lParam points to the PRINTDLGA that Execute filled, whose lCustData holds
  // the dialog object.
  const auto* pd = reinterpret_cast<const PRINTDLGA*>(lParam);
  const auto* self = pd ? reinterpret_cast<const TPrintDialog*>(pd->lCustData) : nullptr;
  if (!self || !self->Owner || self->Owner == HiddenApplicationWindow()) return 0;
  RECT owner{}, own{};
  if (!GetWindowRect(self->Owner, &owner) || !GetWindowRect(dialog, &own)) return 0;
  // An owner of 1000 by 900 at 0, 0 and a dialog of 400 by 300 give left (1000 - 400) / 2 = 300
  // and top (900 - 300) / 3 = 200.
  const int left = owner.left + ((owner.right - owner.left) - (own.right - own.left)) / 2;
  const int top = owner.top + ((owner.bottom - owner.top) - (own.bottom - own.top)) / 3;
  SetWindowPos(dialog, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return 0;
}

// DEVNAMES: the driver at offset 8, then the device and the port, each zero-terminated.
HGLOBAL DevNamesBlock(const std::string& driver, const std::string& device, const std::string& port) {
  // The 3 extra bytes are the terminators. They are not written below, because GHND memory starts
  // zeroed. A driver name of 8 characters and a device name of 5 give the offsets 8, 17 and 23.
  const size_t size = sizeof(DEVNAMES) + driver.size() + device.size() + port.size() + 3;
  HGLOBAL block = GlobalAlloc(GHND, size);
  auto* p = static_cast<char*>(GlobalLock(block));
  if (!p) return nullptr;
  DEVNAMES d;
  d.wDriverOffset = WORD(sizeof(DEVNAMES));
  d.wDeviceOffset = WORD(d.wDriverOffset + driver.size() + 1);
  d.wOutputOffset = WORD(d.wDeviceOffset + device.size() + 1);
  std::memcpy(p, &d, sizeof d);
  std::memcpy(p + d.wDriverOffset, driver.data(), driver.size());
  std::memcpy(p + d.wDeviceOffset, device.data(), device.size());
  std::memcpy(p + d.wOutputOffset, port.data(), port.size());
  GlobalUnlock(block);
  return block;
}

// The caller owns the copy, so the print dialog can change or replace it without touching the
// source block. A null or empty source gives null.
HGLOBAL CopyBlock(HGLOBAL source) {
  const size_t size = source ? GlobalSize(source) : 0;
  if (size == 0) return nullptr;
  HGLOBAL copy = GlobalAlloc(GHND, size);
  void* to = GlobalLock(copy);
  const void* from = GlobalLock(source);
  if (to && from) std::memcpy(to, from, size);
  if (from) GlobalUnlock(source);
  if (to) GlobalUnlock(copy);
  return copy;
}

// An offset outside the block gives an empty name, and a name without a terminator ends with the
// block.
std::string NameAt(const char* p, size_t size, WORD offset) {
  return offset < size ? std::string(p + offset, strnlen(p + offset, size - offset)) : std::string();
}

}  // namespace

TCommonDialog::TCommonDialog(HWND owner) : Owner(owner ? owner : HiddenApplicationWindow()) {}

TSaveDialog::TSaveDialog(HWND owner) : TCommonDialog(owner), Files(new TStringList()) {}

void TSaveDialog::Dispose() {
  FreeAndNil(Files);
  TCommonDialog::Dispose();
}

bool TSaveDialog::Execute() {
  const WideString folder = GetCurrentDir(true);
  // The destructor puts the folder back on every way out of Execute, exceptions included.
  struct TRestore {
    WideString Folder;
    ~TRestore() { SetCurrentDir(Folder); }
  } restore{folder};
  // The systems this player knows all have the shell's dialog (major version 6 and above); the
  // older dialog is not there.
  return ExecuteVistaSaveDialog(this);
}

bool TPrintDialog::Execute() {
  PRINTDLGA pd;
  pd.hwndOwner = Owner;
  TPrinter* printer = GlobalPrinter();
  try {
    std::string device, driver, port;
    HGLOBAL mode = nullptr;
    printer->GetPrinterInfo(device, driver, port, mode);
    if (mode) {
      // Mind the order: GetPrinterInfo returns the device first, DevNamesBlock takes the driver
      // first.
      pd.hDevNames = DevNamesBlock(driver, device, port);
      pd.hDevMode = CopyBlock(mode);
    }
  } catch (const EPrinter&) {
    // no printer yet: the dialog starts at the default one
  }
  pd.nFromPage = WORD(FromPage);
  pd.nToPage = WORD(ToPage);
  pd.nMinPage = WORD(MinPage);
  pd.nMaxPage = WORD(MaxPage);
  pd.lCustData = reinterpret_cast<LPARAM>(this);
  pd.lpfnPrintHook = PrintHook;
  pd.lpfnSetupHook = PrintHook;
  pd.Flags = DWORD(PrintRange == 1 ? PD_SELECTION : PrintRange == 2 ? PD_PAGENUMS : 0) | PD_ENABLEPRINTHOOK |
             PD_ENABLESETUPHOOK;
  if (Collate) pd.Flags |= PD_COLLATE;
  // Several option bits are permissions while the flags are prohibitions, hence the negations.
  // Options = 3 keeps print to file and page numbers, but sets PD_NOSELECTION and PD_NOWARNING.
  if (!(Options & 1)) pd.Flags |= PD_HIDEPRINTTOFILE;
  if (!(Options & 2)) pd.Flags |= PD_NOPAGENUMS;
  if (!(Options & 4)) pd.Flags |= PD_NOSELECTION;
  if (Options & 32) pd.Flags |= PD_DISABLEPRINTTOFILE;
  if (PrintToFile) pd.Flags |= PD_PRINTTOFILE;
  if (Options & 16) pd.Flags |= PD_SHOWHELP;
  if (!(Options & 8)) pd.Flags |= PD_NOWARNING;
  if (!TemplateName.empty()) {
    pd.Flags |= PD_ENABLEPRINTTEMPLATE;
    pd.lpPrintTemplateName = TemplateName.c_str();
  }
  // Cancelling and failing both end here: the blocks are freed and the object's fields keep their
  // values.
  if (!PrintDlgA(&pd)) {
    if (pd.hDevMode) GlobalFree(pd.hDevMode);
    if (pd.hDevNames) GlobalFree(pd.hDevNames);
    return false;
  }
  {
    const size_t size = GlobalSize(pd.hDevNames);
    const auto* p = static_cast<const char*>(GlobalLock(pd.hDevNames));
    DEVNAMES d;
    std::memcpy(&d, p, sizeof d);
    const std::string driver = NameAt(p, size, d.wDriverOffset), device = NameAt(p, size, d.wDeviceOffset),
                      port = NameAt(p, size, d.wOutputOffset);
    GlobalUnlock(pd.hDevNames);
    GlobalFree(pd.hDevNames);
    // The names were copied out before their block was freed. The device mode is handed on and not
    // freed in this method afterwards.
    printer->SelectPrinter(device.c_str(), driver.c_str(), port.c_str(), pd.hDevMode);
  }
  Collate = (pd.Flags & PD_COLLATE) != 0;
  PrintToFile = (pd.Flags & PD_PRINTTOFILE) != 0;
  PrintRange = (pd.Flags & PD_SELECTION) ? 1 : (pd.Flags & PD_PAGENUMS) ? 2 : 0;
  FromPage = pd.nFromPage;
  ToPage = pd.nToPage;
  // A count of 1 can mean that the driver makes the copies from its device mode, so the printer is
  // asked, which has to follow SelectPrinter. A count such as 3 is taken as it is.
  Copies = pd.nCopies == 1 ? printer->GetCopies() : pd.nCopies;
  printer->SetCopies(Copies);
  return true;
}
