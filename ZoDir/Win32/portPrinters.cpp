/*
 * Drives one printer at a time through the Windows spooler and GDI: it lists printers, selects
 * one, opens a context on it and runs a job. Calls that need a printer select the default when
 * none is chosen, and contexts are opened and dropped in SetDeviceState. Changing the selection,
 * copies or orientation is refused during a job and drops the context, so that the next one is
 * created from the current device mode. A running job is also kept in a map by its context,
 * because the abort procedure receives only that handle.
 */
#include "ZoDir/Win32/portPrinters.h"

#include "Platform/Win32/Win32Kernel.h"
#include "Platform/Win32/Win32Text.h"
#include "ZoDir/Win32/oxCStrings.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Printers with a running job, by device context, for the abort procedure.
std::mutex gJobsLock;
std::map<HDC, TPrinter*> gJobs;

[[noreturn]] void Fail(const char* text) { throw EPrinter(text); }

std::string OrEmpty(const char* s) { return s ? std::string(s) : std::string(); }

// Ignores case under the user's locale; the length -1 makes both strings read up to their
// terminating null.
bool SameTextA(const std::string& a, const std::string& b) {
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_EQUAL;
}

}  // namespace

BOOL PrinterAbortProc(HDC dc, int) {
  TPrinter* printer = nullptr;
  {
    // The lock covers only the lookup. An OnAbort handler that calls AbortDocument reaches
    // FinishDocument, which takes this same non-recursive lock and would deadlock if it were still
    // held.
    std::lock_guard<std::mutex> g(gJobsLock);
    auto it = gJobs.find(dc);
    if (it != gJobs.end()) printer = it->second;
  }
  if (!printer) return 1;
  if (printer->OnAbort) printer->OnAbort(printer);
  return printer->FAborted ? 0 : 1;
}

// ---- canvas --------------------------------------------------------------------------------

HDC TPrinterCanvas::GetHandle() {
  // May open a context and hand it back through SetHandle, so FDC has to be read after this call.
  FPrinter->SetDeviceState(1);
  Font()->PixelsPerInch = GetDeviceCaps(FDC, LOGPIXELSY);
  return FDC;
}

// ---- printer -------------------------------------------------------------------------------

TPrinter::TPrinter() = default;

void TPrinter::Dispose() {
  // The job ends first, because SetDeviceState(0) raises while FPrinting is set. Clearing the flag
  // afterwards lets the release continue even when the abort raised.
  if (FPrinting) {
    try {
      AbortDocument();
    } catch (const Exception&) {
    }
  }
  FPrinting = false;
  SetDeviceState(0);
  FreePrinters();
  FCanvas.reset();
  if (FPrinterHandle) ClosePrinter(FPrinterHandle);
  FPrinterHandle = nullptr;
  if (FDeviceMode) {
    GlobalUnlock(FDeviceMode);
    GlobalFree(FDeviceMode);
  }
  FDeviceMode = nullptr;
  FDevMode = nullptr;
  TCommonObject::Dispose();
}

void TPrinter::FreePrinters() {
  if (!FPrinters) return;
  FPrinters->ClearObjects(true);
  FreeAndNil(FPrinters);
}

TStringList* TPrinter::PrinterList() {
  if (FPrinters) return FPrinters;
  FPrinters = new TStringList();
  try {
    DWORD needed = 0, count = 0;
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    // This call only asks for the size, so ERROR_INSUFFICIENT_BUFFER is the expected answer and
    // other errors are raised.
    if (!EnumPrintersA(flags, nullptr, 4, nullptr, 0, &needed, &count) && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
      RaiseLastOSError();
    std::vector<BYTE> buffer(needed);
    if (needed > 0) {
      if (!EnumPrintersA(flags, nullptr, 4, buffer.data(), needed, &needed, &count)) RaiseLastOSError();
      for (DWORD i = 0; i < count; ++i) {
        PRINTER_INFO_4A info;
        // The copied record still points into the buffer for its strings, so the name must be
        // copied while the buffer lives.
        std::memcpy(&info, buffer.data() + i * sizeof info, sizeof info);
        const std::string name = OrEmpty(info.pPrinterName);
        FPrinters->AddObject(Utf8ToUtf16(name), new TPrinterDevice("", name, ""));
      }
    }
  } catch (...) {
    // A partly filled list left in FPrinters would be returned as complete by the next call.
    FreePrinters();
    throw;
  }
  return FPrinters;
}

// Asks the spooler for the default printer's name, falls back to the "device" profile entry, then
// selects the listed printer with that name. Raises when no name matches.
void TPrinter::UseDefaultPrinter() {
  DWORD needed = 0, count = 0;
  std::string name;
  if (!EnumPrintersA(PRINTER_ENUM_DEFAULT, nullptr, 5, nullptr, 0, &needed, &count)) {
    const DWORD error = GetLastError();
    if (error == ERROR_INVALID_NAME) Fail(PrinterConst::SNoDefaultPrinter);
    if (error != ERROR_INSUFFICIENT_BUFFER) RaiseLastOSError();
  }
  if (needed > 0) {
    std::vector<BYTE> buffer(needed);
    if (!EnumPrintersA(PRINTER_ENUM_DEFAULT, nullptr, 5, buffer.data(), needed, &needed, &count)) RaiseLastOSError();
    if (count > 0) {
      PRINTER_INFO_5A info;
      std::memcpy(&info, buffer.data(), sizeof info);
      name = OrEmpty(info.pPrinterName);
    }
  }
  if (name.empty()) {
    char device[1024];
    GetProfileStringA("windows", "device", "", device, sizeof device);
    name = device;
    // The entry has the form name,driver,port: "Laser,winspool,Ne00:" gives "Laser". Without a
    // comma the whole text stays.
    name = name.substr(0, name.find(','));
  }
  TStringList* list = PrinterList();
  for (int32_t i = 0; i < list->Count(); ++i) {
    auto* entry = static_cast<TPrinterDevice*>(list->GetObject(i));
    if (SameTextA(entry->Device, name)) {
      SelectPrinter(entry->Device.c_str(), entry->Driver.c_str(), entry->Port.c_str(), nullptr);
      return;
    }
  }
  Fail(PrinterConst::SNoDefaultPrinter);
}

void TPrinter::NeedPrinter() {
  if (FPrinterIndex < 0) UseDefaultPrinter();
}

int32_t TPrinter::PrinterIndex() {
  NeedPrinter();
  return FPrinterIndex;
}

TPrinterDevice* TPrinter::SelectedDevice() {
  NeedPrinter();
  auto* device = static_cast<TPrinterDevice*>(PrinterList()->GetObject(FPrinterIndex));
  if (!device) Fail(PrinterConst::SInvalidPrinter);
  return device;
}

void TPrinter::GetPrinterInfo(std::string& device, std::string& driver, std::string& port, HGLOBAL& deviceMode) {
  TPrinterDevice* d = SelectedDevice();
  device = d->Device;
  driver = d->Driver;
  port = d->Port;
  deviceMode = FDeviceMode;
}

// Only the dmFields bits count: a block with DM_COPIES and DM_ORIENTATION but no DM_COLLATE gives
// 1 + 2 = 3. No block gives 0.
void TPrinter::ReadCapabilities() {
  FCapabilities = 0;
  if (!FDevMode) return;
  if (FDevMode->dmFields & DM_COPIES) FCapabilities |= pcCopies;
  if (FDevMode->dmFields & DM_ORIENTATION) FCapabilities |= pcOrientation;
  if (FDevMode->dmFields & DM_COLLATE) FCapabilities |= pcCollation;
}

void TPrinter::SelectPrinter(const char* device, const char* driver, const char* port, HGLOBAL deviceMode) {
  if (FPrinting) Fail(PrinterConst::SPrinting);
  // Passing back the handle obtained from GetPrinterInfo keeps the block and its settings. A
  // different handle frees the old block and becomes the printer's own, so the caller must not
  // free it.
  if (deviceMode != FDeviceMode) {
    if (FDeviceMode) {
      GlobalUnlock(FDeviceMode);
      GlobalFree(FDeviceMode);
    }
    FDeviceMode = deviceMode;
    FDevMode = deviceMode ? static_cast<DEVMODEA*>(GlobalLock(deviceMode)) : nullptr;
    ReadCapabilities();
  }
  if (FPrinterHandle) ClosePrinter(FPrinterHandle);
  FPrinterHandle = nullptr;
  SetDeviceState(0);
  const std::string dev = OrEmpty(device), drv = OrEmpty(driver), prt = OrEmpty(port);
  TStringList* list = PrinterList();
  int32_t found = -1;
  for (int32_t i = 0; i < list->Count(); ++i) {
    auto* entry = static_cast<TPrinterDevice*>(list->GetObject(i));
    // A listed printer starts with an empty port, which matches whatever port is asked for and
    // then takes it over. Once it holds "LPT1:", selecting the same device on "FILE:" finds no
    // match and adds a second entry, "<device> on FILE:".
    if (entry->Device == dev && (entry->Port.empty() || entry->Port == prt)) {
      entry->Port = prt;
      found = i;
      break;
    }
  }
  if (found < 0) {
    const std::string display = FormatWsprintf(PrinterConst::SDeviceOnPort, {dev.c_str(), prt.c_str()});
    found = list->AddObject(Utf8ToUtf16(display), new TPrinterDevice(drv, dev, prt));
  }
  FPrinterIndex = found;
  if (OpenPrinterA(dev.c_str(), &FPrinterHandle, nullptr)) {
    // With no block at hand, the driver's defaults are fetched: a call with size 0 returns the
    // bytes needed, which may exceed sizeof(DEVMODEA) because drivers append private data, and
    // DM_OUT_BUFFER then fills the block.
    if (!FDeviceMode) {
      const LONG size = DocumentPropertiesA(nullptr, FPrinterHandle, dev.c_str(), nullptr, nullptr, 0);
      if (size > 0) {
        FDeviceMode = GlobalAlloc(GHND, size_t(size));
        if (FDeviceMode) {
          FDevMode = static_cast<DEVMODEA*>(GlobalLock(FDeviceMode));
          if (DocumentPropertiesA(nullptr, FPrinterHandle, dev.c_str(), FDevMode, nullptr, DM_OUT_BUFFER) < 0) {
            GlobalUnlock(FDeviceMode);
            GlobalFree(FDeviceMode);
            FDeviceMode = nullptr;
            FDevMode = nullptr;
          }
        }
      }
      ReadCapabilities();
    }
  } else {
    FPrinterHandle = nullptr;
  }
}

// The result points into the locked block the printer owns and is valid only until another
// selection replaces that block or Dispose frees it.
DEVMODEA* TPrinter::NeedDeviceMode() {
  NeedPrinter();
  if (!FDevMode) Fail(PrinterConst::SInvalidPrinterOp);
  return FDevMode;
}

int32_t TPrinter::GetCopies() { return NeedDeviceMode()->dmCopies; }

void TPrinter::SetCopies(int32_t copies) {
  DEVMODEA* mode = NeedDeviceMode();
  if (FPrinting) Fail(PrinterConst::SPrinting);
  // A context takes its settings from the device mode when it is created, so the old one is
  // dropped here and the next use opens one with the new value.
  SetDeviceState(0);
  // dmCopies is a 16-bit field; clamping stops large values from wrapping, so 40000 becomes 32767.
  mode->dmCopies = short(std::clamp<int32_t>(copies, -32768, 32767));
}

void TPrinter::SetOrientation(TPrinterOrientation orientation) {
  DEVMODEA* mode = NeedDeviceMode();
  if (FPrinting) Fail(PrinterConst::SPrinting);
  SetDeviceState(0);
  mode->dmOrientation = orientation == TPrinterOrientation::Landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
}

TPrinterOrientation TPrinter::GetOrientation() {
  return NeedDeviceMode()->dmOrientation == DMORIENT_LANDSCAPE ? TPrinterOrientation::Landscape
                                                               : TPrinterOrientation::Portrait;
}

void TPrinter::SetDeviceState(int32_t state) {
  // A device context also answers the queries of an information context, so a request for 1 in
  // state 2 keeps it. This is what lets the page size be read during a job without disturbing it.
  if (state == FState || (state == 1 && FState == 2)) return;
  if (state == 0) {
    if (FPrinting) Fail(PrinterConst::SPrinting);
    // The canvas lets go of the handle before it is deleted, so it never keeps a dead one.
    if (FCanvas) FCanvas->SetHandle(nullptr);
    DeleteDC(FDC);
    FDC = nullptr;
    FState = 0;
    return;
  }
  // Going from 1 to 2 needs a new context, since an information context cannot print. The state
  // returns to 0 first, so a failure further down leaves a consistent "none".
  if (state == 2 && FState != 0) {
    if (FCanvas) FCanvas->SetHandle(nullptr);
    DeleteDC(FDC);
    FDC = nullptr;
    FState = 0;
  }
  // May select the default printer, which itself calls SetDeviceState(0); that does nothing here
  // because the state is already 0.
  TPrinterDevice* device = SelectedDevice();
  HDC dc = state == 2 ? CreateDCA(device->Driver.c_str(), device->Device.c_str(), device->Port.c_str(), FDevMode)
                      : CreateICA(device->Driver.c_str(), device->Device.c_str(), device->Port.c_str(), FDevMode);
  if (!dc) Fail(PrinterConst::SInvalidPrinter);
  FDC = dc;
  FState = state;
  Canvas()->SetHandle(dc);
}

int32_t TPrinter::PageWidth() {
  SetDeviceState(1);
  return GetDeviceCaps(FDC, HORZRES);
}

int32_t TPrinter::PageHeight() {
  SetDeviceState(1);
  return GetDeviceCaps(FDC, VERTRES);
}

TPrinterCanvas* TPrinter::Canvas() {
  if (!FCanvas) FCanvas = MakeOwned<TPrinterCanvas>(this);
  return FCanvas.get();
}

void TPrinter::StartDocument() {
  if (FPrinting) Fail(PrinterConst::SPrinting);
  SetDeviceState(2);
  Canvas()->Refresh();
  Canvas()->Font()->PixelsPerInch = GetDeviceCaps(FDC, LOGPIXELSY);
  FPrinting = true;
  FAborted = false;
  FPageNumber = 1;
  {
    // The entry must exist before the abort procedure is installed, or the procedure would not
    // find this printer.
    std::lock_guard<std::mutex> g(gJobsLock);
    gJobs[FDC] = this;
  }
  SetAbortProc(FDC, PrinterAbortProc);
  DOCINFOA info;
  info.lpszDocName = Title.c_str();
  // A destination that refuses the job leaves nothing running: the caller hears of it.
  if (StartDocA(FDC, &info) <= 0 || StartPage(FDC) <= 0) {
    // Undoes the steps above, so the printer can start another job; the device context stays open
    // in state 2.
    AbortDoc(FDC);
    {
      std::lock_guard<std::mutex> g(gJobsLock);
      gJobs.erase(FDC);
    }
    FPrinting = false;
    FPageNumber = 0;
    Fail(PrinterConst::SInvalidPrinter);
  }
}

bool TPrinter::FinishDocument() {
  if (!FPrinting) Fail(PrinterConst::SNotPrinting);
  bool ok = EndPage(FDC) > 0;
  // After AbortDoc the job is already over, so EndDoc is skipped. Otherwise EndDoc stands left of
  // && so that it runs even when EndPage failed.
  if (!FAborted) ok = EndDoc(FDC) > 0 && ok;
  {
    std::lock_guard<std::mutex> g(gJobsLock);
    gJobs.erase(FDC);
  }
  FPrinting = false;
  FAborted = false;
  FPageNumber = 0;
  return ok;
}

void TPrinter::AbortDocument() {
  if (!FPrinting) Fail(PrinterConst::SNotPrinting);
  AbortDoc(FDC);
  // Set before FinishDocument, which reads it to skip EndDoc and clears it again together with the
  // job's other state.
  FAborted = true;
  FinishDocument();
}

// ---- the process's printer -----------------------------------------------------------------

namespace {

struct TGlobalPrinterHolder {
  std::mutex Lock;
  TOwned<TPrinter> Printer;
};

TGlobalPrinterHolder& Holder() {
  static TGlobalPrinterHolder holder;
  return holder;
}

}  // namespace

TPrinter* GlobalPrinter() {
  auto& h = Holder();
  // Makes threads that arrive together get the same object. The lock ends with this call and does
  // not guard later use of the printer.
  std::lock_guard<std::mutex> g(h.Lock);
  if (!h.Printer) h.Printer = MakeOwned<TPrinter>();
  return h.Printer.get();
}
