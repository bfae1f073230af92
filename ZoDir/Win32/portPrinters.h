// The printer object: the installed printers, the selected one with its device mode (copies,
// orientation), its page in device pixels and one print job at a time on its device context.
#pragma once

#include "Platform/Print/Print.h"
#include "Platform/Win32/Win32Global.h"
#include "ZoDir/Win32/oxExceptions.h"
#include "ZoDir/Win32/portGraphics.h"
#include "ZoDir/ovStrings.h"

#include <functional>
#include <string>

namespace PrinterConst {
inline constexpr const char* SNotPrinting = "Printer is not currently printing";
inline constexpr const char* SPrinting = "Printing in progress";
inline constexpr const char* SInvalidPrinter = "Printer selected is not valid";
inline constexpr const char* SDeviceOnPort = "%s on %s";
inline constexpr const char* SInvalidPrinterOp = "Operation not supported on selected printer";
inline constexpr const char* SNoDefaultPrinter = "There is no default printer currently selected";
}  // namespace PrinterConst

class EPrinter : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EPrinter"; }
};

// The names of one printer; driver and port may be empty.
class TPrinterDevice : public TCommonObject {
  LVX_CLASS(TPrinterDevice)
public:
  TPrinterDevice(std::string driver, std::string device, std::string port)
      : Driver(std::move(driver)), Device(std::move(device)), Port(std::move(port)) {}
  std::string Driver, Device, Port;
};

enum class TPrinterOrientation { Portrait = 0, Landscape = 1 };

// Capabilities read from the device mode's fields.
inline constexpr int32_t pcCopies = 1;
inline constexpr int32_t pcOrientation = 2;
inline constexpr int32_t pcCollation = 4;

class TPrinter;

class TPrinterCanvas : public TCanvas {
  LVX_CLASS(TPrinterCanvas)
public:
  explicit TPrinterCanvas(TPrinter* printer) : FPrinter(printer) {}
  void SetHandle(HDC dc) override { FDC = dc; }
  // Makes sure the printer has at least an information context and the font follows its
  // LOGPIXELSY, then answers the context.
  HDC GetHandle() override;
  void Refresh() override {}

private:
  TPrinter* FPrinter;
  HDC FDC = nullptr;
};

class TPrinter : public TCommonObject {
  LVX_CLASS(TPrinter)
public:
  TPrinter();
  void Dispose() override;

  // Display names, each with its TPrinterDevice; made on first use.
  TStringList* PrinterList();
  // The selected printer; the default one is selected first when none is.
  int32_t PrinterIndex();
  // The selected printer's names and its device-mode block (not a copy).
  void GetPrinterInfo(std::string& device, std::string& driver, std::string& port, HGLOBAL& deviceMode);
  // Selects a printer; a new device-mode block is taken over (0: the printer's defaults).
  void SelectPrinter(const char* device, const char* driver, const char* port, HGLOBAL deviceMode);

  int32_t GetCopies();
  void SetCopies(int32_t copies);
  void SetOrientation(TPrinterOrientation orientation);
  TPrinterOrientation GetOrientation();
  int32_t PageWidth();
  int32_t PageHeight();
  TPrinterCanvas* Canvas();

  void StartDocument();
  // False when the device did not take the page or the document.
  bool FinishDocument();
  void AbortDocument();

  std::string Title;
  std::function<void(TPrinter*)> OnAbort;
  bool Printing() const { return FPrinting; }
  bool Aborted() const { return FAborted; }
  int32_t PageNumber() const { return FPageNumber; }
  int32_t Capabilities() const { return FCapabilities; }
  int32_t DeviceState() const { return FState; }
  HDC Handle() const { return FDC; }

  // 0 none, 1 information context, 2 device context.
  void SetDeviceState(int32_t state);

private:
  friend BOOL PrinterAbortProc(HDC dc, int error);
  void UseDefaultPrinter();
  void FreePrinters();
  void ReadCapabilities();
  void NeedPrinter();
  DEVMODEA* NeedDeviceMode();
  TPrinterDevice* SelectedDevice();

  TOwned<TPrinterCanvas> FCanvas;
  TStringList* FPrinters = nullptr;
  int32_t FPrinterIndex = -1;
  bool FPrinting = false;
  bool FAborted = false;
  int32_t FPageNumber = 0;
  int32_t FState = 0;
  HDC FDC = nullptr;
  HGLOBAL FDeviceMode = nullptr;
  DEVMODEA* FDevMode = nullptr;
  HANDLE FPrinterHandle = nullptr;
  int32_t FCapabilities = 0;
};

// The process-wide printer, made on first use and freed when the program ends.
TPrinter* GlobalPrinter();
