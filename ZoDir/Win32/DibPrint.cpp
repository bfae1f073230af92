/*
 * Scales a picture to the printer's page with integer arithmetic, then draws it through the
 * printer's canvas between starting the document and finishing or aborting it.
 */
#include "ZoDir/Win32/DibPrint.h"

#include "ZoDir/Win32/FastDIB.h"
#include "ZoDir/Win32/portPrinters.h"

RECT FitDibToPage(int64_t w, int64_t h, int64_t pageWidth, int64_t pageHeight) {
  if (w <= 0 || h <= 0 || pageWidth <= 0 || pageHeight <= 0) return RECT{};
  // Full page height is tried first. For 400 x 200 on 1000 x 1000 that gives width 2000, too wide,
  // so width becomes 1000, height 500 and y 250.
  int64_t width = w * pageHeight / h, height = pageHeight;
  if (width >= pageWidth) {
    width = pageWidth;
    height = h * pageWidth / w;
  }
  const int64_t x = (pageWidth - width) / 2, y = (pageHeight - height) / 2;
  return RECT{LONG(x), LONG(y), LONG(x + width), LONG(y + height)};
}

namespace {

bool DrawFitted(TPrinter* printer, TFastDIB* dib) {
  if (!dib || !dib->Bits) return false;
  const RECT r = FitDibToPage(dib->Width, dib->AbsHeight, printer->PageWidth(), printer->PageHeight());
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return false;
  HDC dc = printer->Canvas()->GetHandle();
  if (StretchDIBits(dc, r.left, r.top, width, height, 0, 0, dib->Width, dib->AbsHeight, dib->Bits, &dib->Info,
                    DIB_RGB_COLORS, SRCCOPY) > 0)
    return true;
  // Second try when StretchDIBits reports no lines drawn: the same rectangles, taken from the
  // DIB's own memory context.
  return StretchBlt(dc, r.left, r.top, width, height, dib->hDC, 0, 0, dib->Width, dib->AbsHeight, SRCCOPY) != 0;
}

}  // namespace

bool PrintDib(TFastDIB* dib, const std::string& title) {
  TPrinter* printer = GlobalPrinter();
  printer->Title = title;
  printer->StartDocument();
  bool drawn = false;
  try {
    drawn = DrawFitted(printer, dib);
  } catch (const std::exception&) {
    drawn = false;
  }
  if (!drawn) {
    printer->AbortDocument();
    return false;
  }
  return printer->FinishDocument();
}
