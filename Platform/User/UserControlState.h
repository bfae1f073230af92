// Inside the control classes: the record each control keeps and the helpers the class files
// share (UserControls.cpp, UserEdit.cpp). Callers outside the layer never include this header.
#pragma once

#include "Platform/User/UserControlText.h"
#include "Platform/User/UserDialogs.h"
#include "Platform/User/UserState.h"

#include <memory>
#include <string>
#include <vector>

namespace UserCore {

struct TControl {
  // button
  bool Checked = false;
  bool Pressed = false;
  bool Focused = false;
  // edit: selection from Anchor to Caret (UTF-16 units)
  size_t Anchor = 0, Caret = 0;
  size_t Limit = 0x7FFFFFFE;
  char16_t PasswordChar = 0;
  // multi-line edit: the first line shown, the text's shift left in pixels, and the x the caret
  // keeps while it moves up and down (-1: where it stands)
  int FirstLine = 0;
  int XOffset = 0;
  int GoalX = -1;
  // list box
  std::vector<std::u16string> Items;
  int Current = -1;
  int Top = 0;
};

std::shared_ptr<TControl> ControlOf(HWND wnd);
// Creates or drops the record; false when the message is not one of the two.
bool ControlLifetime(HWND wnd, UINT msg);
DWORD StyleOf(HWND wnd);
std::u16string TextOf(HWND wnd);
void StoreText(HWND wnd, const std::u16string& text);
// Tells the parent through WM_COMMAND.
void Notify(HWND wnd, UINT code);
RECT ClientOf(HWND wnd);
// A one-pixel outline in the client area.
void Frame(HWND wnd, const RECT& r, DWORD colorref);
// A one-pixel outline around the whole window, over its scroll bars' outer edges.
void FrameWindow(HWND wnd, DWORD colorref);
// One line through the installed painter (UserControlText.h).
void PaintText(HWND wnd, const RECT& r, const std::u16string& text, int colorIndex, UINT format, int caret = -1);
// The x of every caret position of a line in the dialog face (0 first; one more than the
// line's length), and the face's line height: the installed measurer's, else 6 pixels a
// unit and 13 a line at 96 dpi.
std::vector<int> TextAdvances(const std::u16string& line);
int TextLineHeight();
// One line drawn from (x, y), clipped to the rectangle; nothing without a painter.
void DrawTextLine(HWND wnd, const RECT& clip, int x, int y, const std::u16string& text, DWORD color);

// DrawTextW's alignment flags, repeated here for the painter's format.
inline constexpr UINT kCenter = 0x1, kRight = 0x2, kVCenter = 0x4, kNoPrefix = 0x800;

extern const TWndProcRecord kEditProc;

}  // namespace UserCore
