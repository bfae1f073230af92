// The screen scale of dialogs: the screen's logical DPI, read once at start-up, and the
// factors that turn 96-DPI pixel values into screen pixels.
#pragma once

#include <cstdint>

// Reads DpiX and DpiY from the screen device context and computes the factors.
void InitScreenScale();
// value x DpiY / 96, to the nearest integer with halves to even.
int32_t ScaleByDPI(int32_t value);
int32_t ScaleWordByDPI(uint16_t value);
int32_t GetScreenDpiX();
int32_t GetScreenDpiY();
