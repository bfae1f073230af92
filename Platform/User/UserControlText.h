// How the controls draw their texts: the drawing layer, which sits above the window services,
// installs a painter at start-up. Without one the controls draw their faces only.
#pragma once

#include "Platform/User/UserWindows.h"

#include <string>

// Draws one line of text into the window's client rectangle (COLORREF colour, DrawTextW
// alignment flags) in the dialog face. With a caret index (0..length; -1 none) the text is
// left-aligned, shifted left as far as needed to keep the caret inside, and the caret drawn.
using TControlTextPainter = void (*)(HWND wnd, const RECT& rect, const std::u16string& text, DWORD color,
                                     UINT format, int caret);
void SetControlTextPainter(TControlTextPainter painter);
