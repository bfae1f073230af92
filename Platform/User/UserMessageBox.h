// Message boxes. With a display: SDL's simple message box. Without one: the text goes to
// standard error and the box answers its default button. The headless backend records each
// box and lets tests answer through a responder.
#pragma once

#include "Platform/Win32/Win32Types.h"

#include <functional>
#include <string>
#include <vector>

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT style);
int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT style);

struct TMessageBoxRecord {
  std::string Caption;  // UTF-8
  std::string Text;     // UTF-8
  UINT Style = 0;
};

// Headless backend: answers a box (return an ID* value); without a responder the default
// button (IDOK, IDYES) answers.
using TMessageBoxResponder = std::function<int(const TMessageBoxRecord&)>;
TMessageBoxResponder SetMessageBoxResponder(TMessageBoxResponder responder);
// The boxes shown so far by the headless backend; clearing empties the record.
std::vector<TMessageBoxRecord> RecordedMessageBoxes();
void ClearRecordedMessageBoxes();
