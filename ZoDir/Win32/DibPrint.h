// Prints one DIB as a one-page document on the process's printer, fitted to the page with its
// proportions kept and centred.
#pragma once

#include "Platform/Win32/Win32Types.h"

#include <cstdint>
#include <string>

class TFastDIB;

// Where a w x h picture lands on a W x H page: the larger size that keeps its proportions,
// centred. Empty (all 0) when either has no pixels.
RECT FitDibToPage(int64_t w, int64_t h, int64_t pageWidth, int64_t pageHeight);

// Sets the title, starts the document, draws the DIB fitted to the page and finishes the
// document, or aborts it when drawing failed (an empty DIB or page among the failures). True
// when the page was drawn and handed to the printer. Raises what starting the document raises.
bool PrintDib(TFastDIB* dib, const std::string& title);
