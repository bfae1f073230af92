// Writes the template bytes of the stand-in dialogs (the save and print dialogs) as the dialog
// manager reads them: the header with its font, then each control.
#pragma once

#include "Platform/User/UserDialogs.h"

#include <string>
#include <vector>

// Builds a dialog template in memory. The constructor writes the header, the font and an item
// count of zero; each Item call then appends one control record and rewrites that count, so Bytes
// gives a complete template after any call. Numbers go in low byte first. A separate helper reads
// text back from a live control.
inline constexpr uint16_t kDialogButton = 0x80, kDialogEdit = 0x81, kDialogStatic = 0x82, kDialogListBox = 0x83;

class TDialogWriter {
public:
  TDialogWriter(int16_t cx, int16_t cy, const std::u16string& title) {
    Dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME | DS_CENTER | DS_SETFONT);
    Dword(0);
    FCountAt = FBytes.size();
    Word(0);
    for (int16_t v : {int16_t(0), int16_t(0), cx, cy}) Word(uint16_t(v));
    // Two zero words: no menu, and no window class of its own.
    Word(0);
    Word(0);
    Text(title);
    Word(8);
    Text(u"MS Shell Dlg 2");
  }
  TDialogWriter& Item(uint16_t atom, DWORD style, int16_t x, int16_t y, int16_t cx, int16_t cy, uint16_t id,
                      const std::u16string& text) {
    while (FBytes.size() % 4) FBytes.push_back(0);
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    for (int16_t v : {x, y, cx, cy}) Word(uint16_t(v));
    Word(id);
    Word(0xFFFF);
    Word(atom);
    // Cut at an embedded zero: the reader would end the string there and take the remaining
    // characters for creation data.
    Text(text.substr(0, text.find(u'\0')));
    Word(0);
    ++FCount;
    FBytes[FCountAt] = uint8_t(FCount);
    FBytes[FCountAt + 1] = uint8_t(FCount >> 8);
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return FBytes; }

private:
  void Word(uint16_t v) {
    FBytes.push_back(uint8_t(v));
    FBytes.push_back(uint8_t(v >> 8));
  }
  void Dword(DWORD v) {
    Word(uint16_t(v));
    Word(uint16_t(v >> 16));
  }
  void Text(const std::u16string& s) {
    for (char16_t c : s) Word(uint16_t(c));
    Word(0);
  }
  std::vector<uint8_t> FBytes;
  size_t FCountAt = 0;
  uint16_t FCount = 0;
};

// The text of a control.
inline std::u16string DialogItemText(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  const int n = item ? GetWindowTextLengthW(item) : 0;
  // One unit more than the text, for the terminating zero that GetWindowTextW writes; the resize
  // below drops it again.
  std::u16string s(size_t(std::max(n, 0)) + 1, u'\0');
  if (n > 0) GetWindowTextW(item, s.data(), n + 1);
  s.resize(size_t(std::max(n, 0)));
  return s;
}
