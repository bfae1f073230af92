/*
 * Runs a modal printer dialog and turns the user's choice into global memory blocks. PrintDlgA
 * gathers the destinations and the caller's earlier settings in a TPrintDialogState, lays out the
 * dialog in memory and passes the state to DialogProc as its context. DialogProc fills the
 * controls from the state and writes the choice back on OK. After that the new device mode and
 * names blocks are built and take the place of the caller's. The state lives on the stack of
 * PrintDlgA, so it may be used only while the dialog runs.
 */
#include "Platform/Print/PrintDialog.h"

#include "Platform/Print/PrintDestinations.h"
#include "Platform/User/UserDialogWriter.h"
#include "Platform/User/UserBeep.h"
#include "Platform/User/UserMessageBox.h"
#include "Platform/Win32/Win32Kernel.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One value per thread, cleared at the start of each PrintDlgA call. A cancelled dialog leaves it
// 0, which lets the caller tell cancelling from having no printers.
thread_local DWORD gExtendedError = 0;

struct TPrintDialogState {
  PRINTDLGA* Request = nullptr;
  std::vector<TPrintDestination> Printers;
  // Index into Printers and also the row in the list box. The two agree because the rows are added
  // in order and the list box is made without LBS_SORT; sorting it would select the wrong printer.
  int Selected = 0;
  int Copies = 1;
  bool Landscape = false;
};

// The device named by a DEVNAMES block, or empty.
std::string DeviceOf(HGLOBAL names) {
  if (!names) return {};
  const size_t size = GlobalSize(names);
  const auto* p = static_cast<const char*>(GlobalLock(names));
  std::string device;
  if (p && size >= sizeof(DEVNAMES)) {
    DEVNAMES d;
    std::memcpy(&d, p, sizeof d);
    // The offset comes from the caller's block, so it is checked against the block size, and
    // strnlen stops at the block's end if the name has no terminator.
    if (d.wDeviceOffset < size) device.assign(p + d.wDeviceOffset, strnlen(p + d.wDeviceOffset, size - d.wDeviceOffset));
  }
  if (p) GlobalUnlock(names);
  return device;
}

HGLOBAL MakeDevNames(const std::string& device, bool isDefault) {
  // driver "", device, port ""
  const size_t size = sizeof(DEVNAMES) + 1 + device.size() + 1 + 1;
  HGLOBAL block = GlobalAlloc(GHND, size);
  auto* p = static_cast<char*>(GlobalLock(block));
  if (!p) return nullptr;
  DEVNAMES d;
  // For the device "Lab" and the 8-byte header the driver is at 8, the device at 9 and the port at
  // 13, in a block of 14 bytes. Only the name is copied: GHND gives zeroed memory, which already
  // holds the two empty strings and the terminators.
  d.wDriverOffset = WORD(sizeof(DEVNAMES));
  d.wDeviceOffset = WORD(sizeof(DEVNAMES) + 1);
  d.wOutputOffset = WORD(sizeof(DEVNAMES) + 1 + device.size() + 1);
  d.wDefault = isDefault ? 1 : 0;
  std::memcpy(p, &d, sizeof d);
  std::memcpy(p + d.wDeviceOffset, device.data(), device.size());
  GlobalUnlock(block);
  return block;
}

HGLOBAL MakeDevMode(const std::string& device, const DEVMODEA* given, int copies, bool landscape) {
  HANDLE printer = nullptr;
  if (!OpenPrinterA(device.c_str(), &printer, nullptr)) return nullptr;
  DEVMODEA in;
  if (given) in = *given;
  // The paper of another printer's mode does not carry over to this one.
  if (strncmp(reinterpret_cast<const char*>(in.dmDeviceName), device.c_str(), sizeof in.dmDeviceName - 1) != 0)
    in.dmFields &= ~(DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH);
  // DocumentPropertiesA merges only the fields flagged here into the printer's defaults, so
  // without these two bits the copies and orientation chosen in the dialog would be lost.
  in.dmFields |= DM_COPIES | DM_ORIENTATION;
  in.dmCopies = short(std::clamp(copies, 1, 9999));
  in.dmOrientation = landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  HGLOBAL block = GlobalAlloc(GHND, sizeof(DEVMODEA));
  auto* out = static_cast<DEVMODEA*>(GlobalLock(block));
  const bool ok = out && DocumentPropertiesA(nullptr, printer, device.c_str(), out, &in, DM_OUT_BUFFER | DM_IN_BUFFER) > 0;
  if (out) GlobalUnlock(block);
  ClosePrinter(printer);
  if (!ok) {
    GlobalFree(block);
    return nullptr;
  }
  return block;
}

LRESULT DialogProc(void* context, HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
  auto* s = static_cast<TPrintDialogState*>(context);
  switch (msg) {
    case WM_INITDIALOG: {
      HWND list = GetDlgItem(dialog, IDC_PRINT_PRINTERS);
      for (const auto& p : s->Printers) {
        const std::u16string name = Utf8ToUtf16(p.Name);
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
      }
      SendMessageW(list, LB_SETCURSEL, WPARAM(s->Selected), 0);
      SetWindowTextW(GetDlgItem(dialog, IDC_PRINT_COPIES), Utf8ToUtf16(std::to_string(s->Copies)).c_str());
      SendMessageW(GetDlgItem(dialog, IDC_PRINT_LANDSCAPE), BM_SETCHECK, s->Landscape ? BST_CHECKED : BST_UNCHECKED, 0);
      // The hook sees the dialog first (templates are not used).
      PRINTDLGA* r = s->Request;
      // Called after the controls are filled, so what the hook changes in them stays and is read
      // back on OK. Its result is not used.
      if ((r->Flags & PD_ENABLEPRINTHOOK) && r->lpfnPrintHook)
        r->lpfnPrintHook(dialog, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(r));
      return TRUE;
    }
    case WM_COMMAND: {
      if (!s) return FALSE;
      const int id = int(wParam & 0xFFFF);
      if (id == IDOK) {
        const LRESULT sel = SendMessageW(GetDlgItem(dialog, IDC_PRINT_PRINTERS), LB_GETCURSEL, 0, 0);
        // LB_GETCURSEL answers a negative value when no row is selected; the earlier choice then
        // stands.
        if (sel >= 0) s->Selected = int(sel);
        const std::string copies = Utf16ToUtf8(DialogItemText(dialog, IDC_PRINT_COPIES));
        char* end = nullptr;
        const long n = strtol(copies.c_str(), &end, 10);
        // The whole text must be a number from 1 to 9999. For "2x" end stops at the x, and a
        // number too large for long comes back as LONG_MAX, so both are refused. The dialog then
        // beeps and stays open for a correction.
        if (copies.empty() || *end || n < 1 || n > 9999) {
          MessageBeep(0);
          return TRUE;
        }
        s->Copies = int(n);
        s->Landscape = SendMessageW(GetDlgItem(dialog, IDC_PRINT_LANDSCAPE), BM_GETCHECK, 0, 0) == BST_CHECKED;
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

DWORD CommDlgExtendedError() { return gExtendedError; }

BOOL PrintDlgA(PRINTDLGA* r) {
  gExtendedError = 0;
  if (!r) return FALSE;
  TPrintDialogState s;
  s.Request = r;
  s.Printers = PrintDestinations()->List();
  if (s.Printers.empty()) {
    gExtendedError = PDERR_NODEFAULTPRN;
    if (!(r->Flags & PD_NOWARNING))
      MessageBoxW(r->hwndOwner, u"No printers are installed.", u"Print", MB_OK | MB_ICONWARNING);
    return FALSE;
  }
  const std::string wanted = DeviceOf(r->hDevNames);
  // A named printer must match exactly; without a name the default destination is taken. If
  // nothing matches, Selected stays 0, the first printer.
  for (size_t i = 0; i < s.Printers.size(); ++i)
    if (wanted.empty() ? s.Printers[i].IsDefault : s.Printers[i].Name == wanted) s.Selected = int(i);
  DEVMODEA given;
  bool hasMode = false;
  // A block smaller than the structure is ignored, since copying from it would read past its end.
  if (r->hDevMode && GlobalSize(r->hDevMode) >= sizeof(DEVMODEA)) {
    if (auto* m = static_cast<DEVMODEA*>(GlobalLock(r->hDevMode))) {
      given = *m;
      hasMode = true;
      GlobalUnlock(r->hDevMode);
    }
  }
  if (hasMode) {
    // A field of the mode counts only if its bit in dmFields is set; otherwise the dialog starts
    // with one copy in portrait.
    if ((given.dmFields & DM_COPIES) && given.dmCopies > 0) s.Copies = given.dmCopies;
    s.Landscape = (given.dmFields & DM_ORIENTATION) && given.dmOrientation == DMORIENT_LANDSCAPE;
  }
  // A request for several copies wins over the mode, while 0 or 1 leaves the mode's number:
  // dmCopies 3 with nCopies 1 shows 3, with nCopies 5 it shows 5.
  if (r->nCopies > 1) s.Copies = r->nCopies;

  // 400 x 300 pixels at 96 dpi
  TDialogWriter w(267, 185, u"Print");
  w.Item(kDialogStatic, 0, 7, 7, 253, 9, 0, u"Printer:")
      .Item(kDialogListBox, WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 7, 18, 253, 110, IDC_PRINT_PRINTERS, u"")
      .Item(kDialogStatic, 0, 7, 138, 60, 9, 0, u"Copies:")
      .Item(kDialogEdit, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 70, 136, 40, 13, IDC_PRINT_COPIES, u"")
      .Item(kDialogButton, WS_TABSTOP | BS_AUTOCHECKBOX, 120, 138, 90, 10, IDC_PRINT_LANDSCAPE, u"Landscape")
      .Item(kDialogButton, WS_TABSTOP | BS_DEFPUSHBUTTON, 153, 164, 50, 14, IDOK, u"OK")
      .Item(kDialogButton, WS_TABSTOP | BS_PUSHBUTTON, 210, 164, 50, 14, IDCANCEL, u"Cancel");
  const auto& bytes = w.Bytes();
  const TWndProcRecord proc{&DialogProc, &s};
  if (DialogBoxIndirectParamW(GetModuleInstance(), bytes.data(), bytes.size(), r->hwndOwner, &proc, 0) != IDOK)
    return FALSE;
  const TPrintDestination& chosen = s.Printers[size_t(s.Selected)];
  HGLOBAL mode = MakeDevMode(chosen.Name, hasMode ? &given : nullptr, s.Copies, s.Landscape);
  HGLOBAL names = MakeDevNames(chosen.Name, chosen.IsDefault);
  // Both blocks or neither: the caller's blocks are freed only below, once both new ones exist, so
  // after a failure the handles in the request can still be used.
  if (!mode || !names) {
    if (mode) GlobalFree(mode);
    if (names) GlobalFree(names);
    return FALSE;
  }
  if (r->hDevMode) GlobalFree(r->hDevMode);
  if (r->hDevNames) GlobalFree(r->hDevNames);
  r->hDevMode = mode;
  r->hDevNames = names;
  r->nCopies = WORD(s.Copies);
  return TRUE;
}
