/*
 * Shows a message box and returns the ID of the button that answers it. MessageBoxA widens its
 * strings and hands them to MessageBoxW, which builds one UTF-8 record and picks the route. In
 * headless mode the record is stored and a responder, if set, answers. Otherwise SDL shows the box
 * when there is a display. When neither gives an answer, the text goes to standard error and the
 * style's default button is returned. One mutex guards the responder and the stored records.
 */
#include "Platform/User/UserMessageBox.h"

#include "Platform/Win32/Win32Kernel.h"
#include "Platform/Win32/Win32Text.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <mutex>

namespace {

std::mutex gBoxLock;
TMessageBoxResponder gResponder;
std::vector<TMessageBoxRecord> gRecorded;

int DefaultAnswer(UINT style) {
  // The low four bits of the style select the buttons; an OK and Cancel box falls under the
  // default and answers IDOK.
  switch (style & 0xF) {
    case MB_YESNO: return IDYES;
    default: return IDOK;
  }
}

int ShowWithSdl(const TMessageBoxRecord& box) {
  Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
  // The icon sits in the next four bits, so 0x14 means an error icon with Yes and No.
  switch (box.Style & 0xF0) {
    case MB_ICONERROR: flags = SDL_MESSAGEBOX_ERROR; break;
    case MB_ICONWARNING: flags = SDL_MESSAGEBOX_WARNING; break;
    default: break;
  }
  SDL_MessageBoxButtonData buttons[2];
  int count = 0;
  switch (box.Style & 0xF) {
    case MB_YESNO:
      // The buttons carry the ID values themselves, so SDL's answer needs no translation.
      buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"};
      buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"};
      count = 2;
      break;
    case MB_OKCANCEL:
      buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"};
      buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"};
      count = 2;
      break;
    default:
      buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                    IDOK, "OK"};
      count = 1;
  }
  const SDL_MessageBoxData data{flags, nullptr, box.Caption.c_str(), box.Text.c_str(), count,
                                buttons, nullptr};
  int answer = 0;
  if (SDL_ShowMessageBox(&data, &answer) != 0) return -1;
  return answer;
}

void WriteToStderr(const TMessageBoxRecord& box) {
  std::string line = box.Caption + ": " + box.Text;
  // Carriage returns become spaces, and a newline is added only if the text does not end in one.
  for (auto& c : line) if (c == '\r') c = ' ';
  if (line.empty() || line.back() != '\n') line += '\n';
  fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT style) {
  const std::u16string t = AnsiToWide(text ? text : "");
  const std::u16string c = AnsiToWide(caption ? caption : "Error");
  return MessageBoxW(owner, t.c_str(), c.c_str(), style);
}

int MessageBoxW(HWND, const char16_t* text, const char16_t* caption, UINT style) {
  TMessageBoxRecord box{Utf16ToUtf8(caption ? caption : u"Error"), Utf16ToUtf8(text ? text : u""),
                        style};
  if (PlatformHeadless()) {
    TMessageBoxResponder responder;
    {
      std::lock_guard<std::mutex> g(gBoxLock);
      gRecorded.push_back(box);
      // The responder is copied under the lock and called after its release. It may therefore open
      // another box or replace itself, which would otherwise lock the same mutex twice.
      responder = gResponder;
    }
    if (responder) return responder(box);
    WriteToStderr(box);
    return DefaultAnswer(style);
  }
  if (PlatformHasDisplay()) {
    const int answer = ShowWithSdl(box);
    // A failure of SDL or a box closed without a button gives no positive ID and falls through to
    // standard error.
    if (answer > 0) return answer;
  }
  WriteToStderr(box);
  return DefaultAnswer(style);
}

TMessageBoxResponder SetMessageBoxResponder(TMessageBoxResponder responder) {
  std::lock_guard<std::mutex> g(gBoxLock);
  // The former responder is handed back, so a caller can put it in place again later.
  TMessageBoxResponder prev = std::move(gResponder);
  gResponder = std::move(responder);
  return prev;
}

std::vector<TMessageBoxRecord> RecordedMessageBoxes() {
  std::lock_guard<std::mutex> g(gBoxLock);
  return gRecorded;
}

void ClearRecordedMessageBoxes() {
  std::lock_guard<std::mutex> g(gBoxLock);
  gRecorded.clear();
}
