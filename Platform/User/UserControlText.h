// How the controls draw their texts: the drawing layer, which sits above the window services,
// installs a painter at start-up. Without one the controls draw their faces only.
#pragma once

#include "Platform/User/UserWindows.h"

#include <string>
#include <vector>

// Draws one line of text into the window's client rectangle (COLORREF colour, DrawTextW
// alignment flags) in the dialog face. With a caret index (0..length; -1 none) the text is
// left-aligned, shifted left as far as needed to keep the caret inside, and the caret drawn.
using TControlTextPainter = void (*)(HWND wnd, const RECT& rect, const std::u16string& text, DWORD color,
                                     UINT format, int caret);
void SetControlTextPainter(TControlTextPainter painter);

// How a multi-line edit measures and draws its lines in the same face: the x of every caret
// position of a line (0 first, length + 1 values), the line height, and one line drawn from
// (x, y) clipped to a rectangle. Without one the edits measure 6 pixels a unit and 13 a line
// (at 96 dpi) and draw no text.
struct TControlTextFace {
  void (*Advances)(const std::u16string& line, std::vector<int>& xs);
  int (*LineHeight)();
  void (*DrawLine)(HWND wnd, const RECT& clip, int x, int y, const std::u16string& text, DWORD color);
};
// Returns the face installed before.
const TControlTextFace* SetControlTextFace(const TControlTextFace* face);
