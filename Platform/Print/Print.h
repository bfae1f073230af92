// The printer calls of the GDI stand-in over CUPS destinations. A printer is a CUPS destination
// (or, for tests and the headless backend, a file destination of PrintTesting.h); its device
// context is a page bitmap of the destination's default media at 300 dpi, and each finished page
// is sent to the job as PWG raster (RGB, 8 bits a channel), streamed row by row.
#pragma once

#include "Platform/Gdi/GdiBitmaps.h"
#include "Platform/Gdi/GdiObjects.h"

// ---- printer enumeration -------------------------------------------------------------------
inline constexpr DWORD PRINTER_ENUM_DEFAULT = 0x1;
inline constexpr DWORD PRINTER_ENUM_LOCAL = 0x2;
inline constexpr DWORD PRINTER_ENUM_CONNECTIONS = 0x4;
inline constexpr DWORD PRINTER_ATTRIBUTE_DEFAULT = 0x4;
inline constexpr DWORD PRINTER_ATTRIBUTE_LOCAL = 0x40;

// No printer of that name, or no default printer.
inline constexpr DWORD ERROR_INVALID_NAME = ENODEV;
inline constexpr DWORD ERROR_INVALID_PRINTER_NAME = ENODEV;

struct PRINTER_INFO_4A {
  char* pPrinterName = nullptr;
  char* pServerName = nullptr;
  DWORD Attributes = 0;
};
struct PRINTER_INFO_5A {
  char* pPrinterName = nullptr;
  char* pPortName = nullptr;
  DWORD Attributes = 0;
  DWORD DeviceNotSelectedTimeout = 0;
  DWORD TransmissionRetryTimeout = 0;
};

// Levels 4 and 5: the records, then the strings they point at, in one buffer. A buffer too small
// fails with ERROR_INSUFFICIENT_BUFFER and needed set. PRINTER_ENUM_DEFAULT lists the default
// destination only (none: success with 0 records).
BOOL EnumPrintersA(DWORD flags, char* name, DWORD level, BYTE* buffer, DWORD size, DWORD* needed, DWORD* returned);

// ---- device modes --------------------------------------------------------------------------
inline constexpr DWORD DM_ORIENTATION = 0x00000001;
inline constexpr DWORD DM_PAPERSIZE = 0x00000002;
inline constexpr DWORD DM_PAPERLENGTH = 0x00000004;
inline constexpr DWORD DM_PAPERWIDTH = 0x00000008;
inline constexpr DWORD DM_COPIES = 0x00000100;
inline constexpr DWORD DM_PRINTQUALITY = 0x00000400;
inline constexpr DWORD DM_YRESOLUTION = 0x00002000;
inline constexpr DWORD DM_COLLATE = 0x00008000;

inline constexpr short DMORIENT_PORTRAIT = 1;
inline constexpr short DMORIENT_LANDSCAPE = 2;
inline constexpr short DMPAPER_LETTER = 1;
inline constexpr short DMPAPER_A4 = 9;
inline constexpr short DMPAPER_USER = 256;

// DocumentPropertiesA modes.
inline constexpr DWORD DM_OUT_BUFFER = 2;
inline constexpr DWORD DM_IN_PROMPT = 4;
inline constexpr DWORD DM_IN_BUFFER = 8;

struct DEVMODEA {
  BYTE dmDeviceName[32] = {};
  WORD dmSpecVersion = 0x0401;
  WORD dmDriverVersion = 0;
  WORD dmSize = 0;
  WORD dmDriverExtra = 0;
  DWORD dmFields = 0;
  short dmOrientation = DMORIENT_PORTRAIT;
  short dmPaperSize = 0;
  short dmPaperLength = 0;  // tenths of a millimetre
  short dmPaperWidth = 0;
  short dmScale = 100;
  short dmCopies = 1;
  short dmDefaultSource = 0;
  short dmPrintQuality = 0;
  short dmColor = 2;
  short dmDuplex = 1;
  short dmYResolution = 0;
  short dmTTOption = 0;
  short dmCollate = 0;
  BYTE dmFormName[32] = {};
  WORD dmLogPixels = 0;
  DWORD dmBitsPerPel = 0;
  DWORD dmPelsWidth = 0;
  DWORD dmPelsHeight = 0;
  DWORD dmDisplayFlags = 0;
  DWORD dmDisplayFrequency = 0;
  DWORD dmICMMethod = 0;
  DWORD dmICMIntent = 0;
  DWORD dmMediaType = 0;
  DWORD dmDitherType = 0;
  DWORD dmReserved1 = 0;
  DWORD dmReserved2 = 0;
  DWORD dmPanningWidth = 0;
  DWORD dmPanningHeight = 0;
};
static_assert(sizeof(DEVMODEA) == 156);

// Opens a printer by its destination name; false (ERROR_INVALID_PRINTER_NAME) for an unknown one.
BOOL OpenPrinterA(const char* name, HANDLE* printer, void* defaults);
BOOL ClosePrinter(HANDLE printer);
// Mode 0: the size of the device mode. DM_OUT_BUFFER: writes the printer's defaults (or, with
// DM_IN_BUFFER, those merged with the fields input sets) to output and answers 1 (IDOK). Negative
// on failure.
LONG DocumentPropertiesA(HWND window, HANDLE printer, const char* device, DEVMODEA* output, const DEVMODEA* input,
                         DWORD mode);

// ---- printer device contexts ---------------------------------------------------------------
// A printer DC for the destination named device (driver and port are ignored), its page taken
// from the mode's orientation and paper (else the destination's default media); null with
// ERROR_INVALID_PRINTER_NAME for an unknown destination. An information context answers
// GetDeviceCaps but cannot print.
HDC CreateDCA(const char* driver, const char* device, const char* port, const DEVMODEA* mode);
HDC CreateICA(const char* driver, const char* device, const char* port, const DEVMODEA* mode);

struct DOCINFOA {
  int cbSize = sizeof(DOCINFOA);
  const char* lpszDocName = nullptr;
  const char* lpszOutput = nullptr;
  const char* lpszDatatype = nullptr;
  DWORD fwType = 0;
};
inline constexpr int SP_ERROR = -1;
inline constexpr int SP_APPABORT = -2;
using ABORTPROC = BOOL (*)(HDC dc, int error);

// The abort procedure is asked between bands of rows while a page is sent; FALSE cancels the job
// (the page call then answers SP_ERROR).
int SetAbortProc(HDC dc, ABORTPROC proc);
// A positive job id, or SP_ERROR (an information context, a job already running, or the
// destination refusing the job).
int StartDocA(HDC dc, const DOCINFOA* info);
// StartPage gives the DC a white page; EndPage sends it. Both positive on success.
int StartPage(HDC dc);
int EndPage(HDC dc);
// Ends the job and hands it to the destination; positive on success.
int EndDoc(HDC dc);
// Cancels the running job; nothing of it prints.
int AbortDoc(HDC dc);

// The process has no profile: answers the default (truncated to size - 1 characters) and its
// length.
DWORD GetProfileStringA(const char* app, const char* key, const char* defaultValue, char* buffer, DWORD size);
