// Printer handles, device modes, printer DCs and their jobs.
#include "Platform/Print/Print.h"

#include "Platform/Print/PrintDestinations.h"
#include "Platform/Win32/Win32Kernel.h"

#include <cups/raster.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace {

// Presents print destinations as Win32 printers and turns pages drawn on a printer DC into a PWG
// raster job. Opened printers are entries in a locked table that leads from handle to destination
// name. The job lives in the DC: StartDocA opens its sink, StartPage gives the DC a white bitmap,
// EndPage sends that bitmap as raster rows and EndDoc finishes the job, sending a page still open
// first. The sink and the open-page flag decide which call is accepted next, and a failure while
// sending a page cancels the whole job.
constexpr int kDpi = 300;
// Pages up to about 1.7 m a side at 300 dpi.
constexpr int64_t kMaxPageSide = 20000;
// The abort procedure is asked after each band of this many rows.
constexpr int32_t kAbortBand = 128;

// ---- printer handles -----------------------------------------------------------------------
std::mutex gHandleLock;
std::map<HANDLE, std::string> gPrinters;
// Values count up instead of being reused, so the handle of a closed printer doesn't come to mean
// a later one.
std::atomic<uintptr_t> gNextPrinter{0x7000};

// Copies the name out under the lock, so the caller can go on using it after another thread closes
// the printer.
bool PrinterName(HANDLE printer, std::string& name) {
  std::lock_guard<std::mutex> g(gHandleLock);
  auto it = gPrinters.find(printer);
  if (it == gPrinters.end()) return false;
  name = it->second;
  return true;
}

bool FindDestination(const std::string& name, TPrintDestination* out = nullptr) {
  for (const auto& d : PrintDestinations()->List())
    if (d.Name == name) {
      if (out) *out = d;
      return true;
    }
  return false;
}

// Clearing the field first keeps it terminated: a name of 40 bytes is cut to 31 and the last byte
// stays zero.
void SetCString(BYTE (&field)[32], const std::string& text) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), sizeof field - 1));
}

// Sizes are in hundredths of a millimetre and may be off by 1 mm. Width comes first, so A4 turned
// sideways, 29700 by 21000, counts as DMPAPER_USER.
short PaperKind(int32_t widthHmm, int32_t lengthHmm) {
  if (std::abs(widthHmm - 21000) <= 100 && std::abs(lengthHmm - 29700) <= 100) return DMPAPER_A4;
  if (std::abs(widthHmm - 21590) <= 100 && std::abs(lengthHmm - 27940) <= 100) return DMPAPER_LETTER;
  return DMPAPER_USER;
}

// Clamps before narrowing, so 40000 becomes 32767 rather than a negative short.
short ClampShort(int64_t v) { return short(std::clamp<int64_t>(v, 0, 32767)); }

// ---- printer DCs ---------------------------------------------------------------------------

// Writes the raster stream into the job.
ssize_t WriteToSink(void* context, unsigned char* data, size_t size) {
  // The sink reports only success or failure, while the raster writer expects a byte count, or -1
  // for an error.
  return static_cast<IPrintSink*>(context)->Write(data, size) ? ssize_t(size) : -1;
}

// A printer DC that carries its own job. A set Sink marks a running job: StartDocA sets it, EndJob
// clears it. Raster is opened by the first page sent and serves all pages of that job.
class TPrintDC final : public TGdiDC {
public:
  TPrintDC() : TGdiDC(TKind::Printer) {}
  // A DC destroyed in mid-job cancels the job; without a sink EndJob does nothing.
  ~TPrintDC() override { EndJob(false); }

  bool InfoOnly = false;
  std::string Destination;
  int Copies = 1;
  pwg_media_t Media{};  // oriented: width across the page as printed
  std::string MediaName;
  ABORTPROC AbortProc = nullptr;
  std::unique_ptr<IPrintSink> Sink;
  cups_raster_t* Raster = nullptr;
  bool PageOpen = false;
  int JobId = 0;

  // Ends a running job: handed to the destination when finish, else cancelled.
  bool EndJob(bool finish) {
    if (!Sink) return false;
    // The raster writes through the sink, so it must be closed while the sink still exists and
    // before the job is finished.
    if (Raster) {
      cupsRasterClose(Raster);
      Raster = nullptr;
    }
    bool ok = false;
    if (finish) ok = Sink->Finish();
    else Sink->Cancel();
    Sink.reset();
    std::lock_guard<std::recursive_mutex> g(StateLock);
    Bitmap.reset();
    PageOpen = false;
    return ok;
  }
};

std::atomic<int> gNextJob{1};

std::shared_ptr<TPrintDC> LookupPrintDC(HDC dc) { return std::dynamic_pointer_cast<TPrintDC>(GdiLookupDC(dc)); }

HDC CreatePrinterDC(const char* device, const DEVMODEA* mode, bool infoOnly) {
  int32_t width = 0, length = 0;
  if (!device || !FindDestination(device) || !PrintDestinations()->DefaultMedia(device, width, length)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return nullptr;
  }
  auto dc = std::make_shared<TPrintDC>();
  dc->InfoOnly = infoOnly;
  dc->Destination = device;
  if (mode) {
    if ((mode->dmFields & DM_PAPERWIDTH) && (mode->dmFields & DM_PAPERLENGTH) && mode->dmPaperWidth > 0 &&
        mode->dmPaperLength > 0) {
      // Device modes hold tenths of a millimetre and the media size hundredths, hence the factor
      // 10.
      width = int32_t(mode->dmPaperWidth) * 10;
      length = int32_t(mode->dmPaperLength) * 10;
    }
    if ((mode->dmFields & DM_COPIES) && mode->dmCopies > 1) dc->Copies = mode->dmCopies;
    // Swapped after the paper size is settled, so landscape turns the default paper and a caller's
    // own size alike.
    if ((mode->dmFields & DM_ORIENTATION) && mode->dmOrientation == DMORIENT_LANDSCAPE) std::swap(width, length);
  }
  // Hundredths of a millimetre become pixels, rounded down: A4 at 21000 by 29700 gives 2480 by
  // 3507.
  const int64_t pw = int64_t(width) * kDpi / 2540, ph = int64_t(length) * kDpi / 2540;
  if (pw < 1 || ph < 1 || pw > kMaxPageSide || ph > kMaxPageSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  dc->MediaName = "custom_" + std::to_string(width) + "x" + std::to_string(length);
  // Media.pwg points into MediaName's own buffer, so MediaName must not change while Media is in
  // use.
  dc->Media.pwg = dc->MediaName.c_str();
  dc->Media.width = width;
  dc->Media.length = length;
  dc->DeviceWidth = int32_t(pw);
  dc->DeviceHeight = int32_t(ph);
  dc->DevicePixelsPerInch = kDpi;
  return static_cast<HDC>(GdiRegisterObject(dc));
}

// Sends the open page: one PWG raster page, RGB rows from the top.
int SendPage(HDC handle, TPrintDC& dc) {
  TGdiSurface page;
  if (!GdiGetDCSurface(handle, page)) return SP_ERROR;
  if (!dc.Raster) dc.Raster = cupsRasterOpenIO(WriteToSink, dc.Sink.get(), CUPS_RASTER_WRITE_PWG);
  cups_page_header2_t header;
  if (!dc.Raster || !cupsRasterInitPWGHeader(&header, &dc.Media, "srgb_8", kDpi, kDpi, "one-sided", nullptr))
    return SP_ERROR;
  header.NumCopies = unsigned(dc.Copies);
  if (!cupsRasterWriteHeader2(dc.Raster, &header)) return SP_ERROR;
  std::vector<unsigned char> row(header.cupsBytesPerLine, 255);
  // The header's size need not equal the bitmap's. Only columns both have are copied, the rest of
  // the row keeps its initial white, and rows below the bitmap are sent white, so the stream gets
  // as many rows as the header promises.
  const int32_t width = std::min<int32_t>(page.Width, int32_t(header.cupsWidth));
  for (uint32_t y = 0; y < header.cupsHeight; ++y) {
    if (y < uint32_t(page.Height)) {
      const uint8_t* p = page.Row(int32_t(y));
      for (int32_t x = 0; x < width; ++x) {
        // A 24-bit DIB stores blue, green, red, while the raster wants red first.
        row[3 * size_t(x)] = p[3 * x + 2];
        row[3 * size_t(x) + 1] = p[3 * x + 1];
        row[3 * size_t(x) + 2] = p[3 * x];
      }
    } else {
      std::fill(row.begin(), row.end(), 255);
    }
    if (!cupsRasterWritePixels(dc.Raster, row.data(), unsigned(row.size()))) return SP_ERROR;
    // An A4 page of 3507 rows asks 27 times. A zero answer cancels the job, which frees the
    // raster, so the loop must return at once.
    if (dc.AbortProc && (y + 1) % kAbortBand == 0 && !dc.AbortProc(handle, 0)) {
      dc.EndJob(false);
      return SP_ERROR;
    }
  }
  return 1;
}

}  // namespace

// ---- enumeration ---------------------------------------------------------------------------

BOOL EnumPrintersA(DWORD flags, char*, DWORD level, BYTE* buffer, DWORD size, DWORD* needed, DWORD* returned) {
  if (needed) *needed = 0;
  if (returned) *returned = 0;
  if (level != 4 && level != 5) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::vector<TPrintDestination> list;
  for (auto& d : PrintDestinations()->List()) {
    // With PRINTER_ENUM_DEFAULT the list holds at most one printer, the first one marked as
    // default.
    if ((flags & PRINTER_ENUM_DEFAULT) && !d.IsDefault) continue;
    list.push_back(d);
    if (flags & PRINTER_ENUM_DEFAULT) break;
  }
  const size_t record = level == 4 ? sizeof(PRINTER_INFO_4A) : sizeof(PRINTER_INFO_5A);
  static const char kPort[] = "CUPS";
  size_t total = record * list.size();
  // Each name takes its length plus a terminator, and level 5 adds 5 bytes for the port, since
  // sizeof kPort includes the terminating zero.
  for (const auto& d : list) total += d.Name.size() + 1 + (level == 5 ? sizeof kPort : 0);
  if (total > 0xFFFFFFFFu) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  if (needed) *needed = DWORD(total);
  // Callers can ask with a null buffer first and read the size from needed. With no printers that
  // size is 0 and the call succeeds.
  if (!buffer || size < total) {
    if (total == 0) return 1;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The strings follow the last record in the same buffer, and the records point at them, so they
  // are valid only as long as the caller keeps the buffer.
  char* strings = reinterpret_cast<char*>(buffer + record * list.size());
  auto put = [&](const char* s, size_t n) {
    char* at = strings;
    std::memcpy(at, s, n);
    at[n] = 0;
    strings += n + 1;
    return at;
  };
  for (size_t i = 0; i < list.size(); ++i) {
    const DWORD attributes = PRINTER_ATTRIBUTE_LOCAL | (list[i].IsDefault ? PRINTER_ATTRIBUTE_DEFAULT : 0);
    if (level == 4) {
      PRINTER_INFO_4A r;
      r.pPrinterName = put(list[i].Name.data(), list[i].Name.size());
      r.Attributes = attributes;
      // The record is built locally and copied in, because a BYTE buffer need not be aligned for
      // it.
      std::memcpy(buffer + i * record, &r, sizeof r);
    } else {
      PRINTER_INFO_5A r;
      r.pPrinterName = put(list[i].Name.data(), list[i].Name.size());
      r.pPortName = put(kPort, sizeof kPort - 1);
      r.Attributes = attributes;
      std::memcpy(buffer + i * record, &r, sizeof r);
    }
  }
  if (returned) *returned = DWORD(list.size());
  return 1;
}

// ---- printers and device modes -------------------------------------------------------------

BOOL OpenPrinterA(const char* name, HANDLE* printer, void*) {
  if (printer) *printer = nullptr;
  if (!name || !printer || !FindDestination(name)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return 0;
  }
  HANDLE h = reinterpret_cast<HANDLE>(gNextPrinter.fetch_add(1));
  std::lock_guard<std::mutex> g(gHandleLock);
  gPrinters[h] = name;
  *printer = h;
  return 1;
}

BOOL ClosePrinter(HANDLE printer) {
  std::lock_guard<std::mutex> g(gHandleLock);
  if (gPrinters.erase(printer) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return 1;
}

LONG DocumentPropertiesA(HWND, HANDLE printer, const char* device, DEVMODEA* output, const DEVMODEA* input,
                         DWORD mode) {
  std::string name;
  if (!PrinterName(printer, name)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  // A device name given by the caller wins over the handle's, though the handle must still be
  // valid.
  if (device && *device) name = device;
  if (mode == 0) return LONG(sizeof(DEVMODEA));
  int32_t width = 0, length = 0;
  if (!PrintDestinations()->DefaultMedia(name, width, length)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return -1;
  }
  if (!(mode & DM_OUT_BUFFER)) return 1;
  if (!output) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // Built in a local and copied out at the end, so input and output may be the same buffer.
  DEVMODEA m;
  SetCString(m.dmDeviceName, name);
  m.dmSize = sizeof(DEVMODEA);
  m.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES | DM_PRINTQUALITY |
               DM_YRESOLUTION | DM_COLLATE;
  m.dmPaperSize = PaperKind(width, length);
  m.dmPaperWidth = ClampShort(width / 10);
  m.dmPaperLength = ClampShort(length / 10);
  m.dmPrintQuality = kDpi;
  m.dmYResolution = kDpi;
  if ((mode & DM_IN_BUFFER) && input) {
    // Landscape leaves paper width and length unturned here; CreatePrinterDC does the swap when it
    // gets this mode.
    if ((input->dmFields & DM_ORIENTATION) &&
        (input->dmOrientation == DMORIENT_PORTRAIT || input->dmOrientation == DMORIENT_LANDSCAPE))
      m.dmOrientation = input->dmOrientation;
    if ((input->dmFields & DM_COPIES) && input->dmCopies >= 1) m.dmCopies = input->dmCopies;
    if (input->dmFields & DM_COLLATE) m.dmCollate = input->dmCollate ? 1 : 0;
    if ((input->dmFields & DM_PAPERWIDTH) && (input->dmFields & DM_PAPERLENGTH) && input->dmPaperWidth > 0 &&
        input->dmPaperLength > 0) {
      m.dmPaperWidth = input->dmPaperWidth;
      m.dmPaperLength = input->dmPaperLength;
      // The kind is worked out again so that it agrees with the new size: 2100 by 2970 tenths
      // becomes 21000 by 29700, which is DMPAPER_A4.
      m.dmPaperSize = PaperKind(int32_t(m.dmPaperWidth) * 10, int32_t(m.dmPaperLength) * 10);
    }
  }
  *output = m;
  return 1;
}

// ---- device contexts and jobs --------------------------------------------------------------

HDC CreateDCA(const char*, const char* device, const char*, const DEVMODEA* mode) {
  return CreatePrinterDC(device, mode, false);
}

HDC CreateICA(const char*, const char* device, const char*, const DEVMODEA* mode) {
  return CreatePrinterDC(device, mode, true);
}

int SetAbortProc(HDC dc, ABORTPROC proc) {
  auto d = LookupPrintDC(dc);
  if (!d) return SP_ERROR;
  d->AbortProc = proc;
  return 1;
}

int StartDocA(HDC dc, const DOCINFOA* info) {
  auto d = LookupPrintDC(dc);
  // An information DC can't print, and a DC runs one job at a time.
  if (!d || d->InfoOnly || d->Sink) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  const std::string title = info && info->lpszDocName ? info->lpszDocName : "";
  d->Sink = PrintDestinations()->StartJob(d->Destination, title, d->Copies);
  if (!d->Sink) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return SP_ERROR;
  }
  // Job numbers come from this process's own counter, not from the destination.
  d->JobId = gNextJob.fetch_add(1);
  return d->JobId;
}

int StartPage(HDC dc) {
  auto d = LookupPrintDC(dc);
  if (!d || !d->Sink || d->PageOpen) return SP_ERROR;
  BITMAPINFO info{};
  info.bmiHeader.biWidth = d->DeviceWidth;
  info.bmiHeader.biHeight = -d->DeviceHeight;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP page = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!page) return SP_ERROR;
  // The reference must be taken before the handle is unregistered, as it keeps the bitmap alive
  // until the DC holds it.
  auto object = GdiLookupObject(page);
  GdiUnregisterObject(page);  // the DC alone holds its page
  // Every byte at 255 is white paper. The row size includes padding to four bytes: 2550 pixels
  // take 7650 bytes, padded to 7652.
  std::memset(bits, 255, size_t(DibRowBytes(d->DeviceWidth, 24)) * size_t(d->DeviceHeight));
  std::lock_guard<std::recursive_mutex> g(d->StateLock);
  d->Bitmap = object;
  d->PageOpen = true;
  return 1;
}

int EndPage(HDC dc) {
  auto d = LookupPrintDC(dc);
  if (!d || !d->Sink || !d->PageOpen) return SP_ERROR;
  const int r = SendPage(dc, *d);
  if (r <= 0) {
    // Does nothing if the abort procedure has already ended the job inside SendPage.
    d->EndJob(false);
    return SP_ERROR;
  }
  std::lock_guard<std::recursive_mutex> g(d->StateLock);
  d->Bitmap.reset();
  d->PageOpen = false;
  return 1;
}

int EndDoc(HDC dc) {
  auto d = LookupPrintDC(dc);
  if (!d || !d->Sink) return SP_ERROR;
  // When EndPage fails it has already cancelled the job, so nothing is left to finish.
  if (d->PageOpen && EndPage(dc) <= 0) return SP_ERROR;
  return d->EndJob(true) ? 1 : SP_ERROR;
}

int AbortDoc(HDC dc) {
  auto d = LookupPrintDC(dc);
  if (!d || !d->Sink) return SP_ERROR;
  d->EndJob(false);
  return 1;
}

// Looks nothing up: the default is the answer, cut to fit. "hello" with size 4 gives "hel" and
// returns 3, the length without the terminator.
DWORD GetProfileStringA(const char*, const char*, const char* defaultValue, char* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  const char* text = defaultValue ? defaultValue : "";
  const size_t n = std::min<size_t>(strlen(text), size - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = 0;
  return DWORD(n);
}
