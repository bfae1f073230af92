/*
 * Keeps the clipboard and the screensaver settings in one process-wide record under one lock. A
 * caller opens the clipboard, empties, sets or reads it, then closes it; those middle calls fail
 * while it is closed, but the format query works either way. Unicode text is read back from the
 * backend, so a read gives the desktop's present text and not the block stored here. Blocks handed
 * over or handed out belong to the record, which frees them.
 */
#include "Platform/User/UserClipboard.h"

#include "Platform/User/UserState.h"
#include "Platform/Win32/Win32Kernel.h"

#include <cstring>
#include <map>
#include <mutex>

namespace {

struct TClipboardState {
  std::mutex Lock;
  bool Open = false;
  HWND Owner = nullptr;
  std::map<UINT, HGLOBAL> Data;  // formats kept in the process
  HGLOBAL TextRead = nullptr;    // the last block read from the desktop's text
  TScreenSaverSettings Saver;

  // what the clipboard still holds when the process ends is freed with it
  ~TClipboardState() {
    for (auto& [format, block] : Data) GlobalFree(block);
    if (TextRead) GlobalFree(TextRead);
  }
};

TClipboardState& C() {
  static TClipboardState state;
  return state;
}

void FreeAll(TClipboardState& c) {
  for (auto& [format, block] : c.Data) GlobalFree(block);
  c.Data.clear();
  // Emptying also ends the block last handed out for a text read, so its handle must not be used
  // afterwards.
  if (c.TextRead) GlobalFree(c.TextRead);
  c.TextRead = nullptr;
}

}  // namespace

BOOL OpenClipboard(HWND owner) {
  auto& c = C();
  std::lock_guard<std::mutex> g(c.Lock);
  // The same owner may open again, but opens are not counted: one close ends them all.
  if (c.Open && c.Owner != owner) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  c.Open = true;
  c.Owner = owner;
  return TRUE;
}

BOOL CloseClipboard() {
  auto& c = C();
  std::lock_guard<std::mutex> g(c.Lock);
  if (!c.Open) return FALSE;
  c.Open = false;
  c.Owner = nullptr;
  return TRUE;
}

BOOL EmptyClipboard() {
  auto& c = C();
  std::lock_guard<std::mutex> g(c.Lock);
  if (!c.Open) return FALSE;
  FreeAll(c);
  UserCore::Backend().SetClipboardText(std::string());
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  auto& c = C();
  std::lock_guard<std::mutex> g(c.Lock);
  if (!c.Open || !data) return nullptr;
  if (format == CF_UNICODETEXT) {
    const auto* units = static_cast<const char16_t*>(GlobalLock(data));
    const size_t count = GlobalSize(data) / 2;
    // The scan stops at the terminator or at the block's end, so a block without a terminator is
    // not overrun.
    size_t n = 0;
    while (n < count && units[n]) ++n;
    std::u16string text(units, n);
    GlobalUnlock(data);
    UserCore::Backend().SetClipboardText(Utf16ToUtf8(text));
  }
  auto& slot = c.Data[format];
  // Setting the same handle again must not free it, or the slot would hold a dead block.
  if (slot && slot != data) GlobalFree(slot);
  slot = data;
  return data;
}

HANDLE GetClipboardData(UINT format) {
  auto& c = C();
  std::lock_guard<std::mutex> g(c.Lock);
  if (!c.Open) return nullptr;
  if (format == CF_UNICODETEXT) {
    std::string utf8;
    if (!UserCore::Backend().GetClipboardText(utf8)) return nullptr;
    const std::u16string text = Utf8ToUtf16(utf8);
    // One unit more for the terminator: "ab" takes 3 units, 6 bytes.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * 2);
    if (!block) return nullptr;
    memcpy(GlobalLock(block), text.c_str(), (text.size() + 1) * 2);
    GlobalUnlock(block);
    // The previous text block goes only once the new one is filled; a handle from an earlier text
    // read ends here.
    if (c.TextRead) GlobalFree(c.TextRead);
    c.TextRead = block;
    return block;
  }
  auto it = c.Data.find(format);
  return it == c.Data.end() ? nullptr : it->second;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  if (format == CF_UNICODETEXT) {
    std::string utf8;
    return UserCore::Backend().GetClipboardText(utf8) ? TRUE : FALSE;
  }
  auto& c = C();
  std::lock_guard<std::mutex> g(c.Lock);
  return c.Data.count(format) ? TRUE : FALSE;
}

BOOL SystemParametersInfoA(UINT action, UINT param, void* data, UINT winIni) {
  auto& c = C();
  switch (action) {
    case SPI_SETSCREENSAVEACTIVE: {
      {
        // The inner scope releases the lock before the backend is called.
        std::lock_guard<std::mutex> g(c.Lock);
        c.Saver.Active = param != 0;
        ++c.Saver.ActiveChanges;
      }
      UserCore::Backend().AllowScreenSaver(param != 0);
      return TRUE;
    }
    case SPI_SETSCREENSAVERRUNNING: {
      std::lock_guard<std::mutex> g(c.Lock);
      c.Saver.Running = param != 0;
      return TRUE;
    }
    default:
      return SystemParametersInfoW(action, param, data, winIni);
  }
}

TScreenSaverSettings CurrentScreenSaverSettings() {
  auto& c = C();
  std::lock_guard<std::mutex> g(c.Lock);
  return c.Saver;
}

void ResetScreenSaverSettings() {
  auto& c = C();
  std::lock_guard<std::mutex> g(c.Lock);
  c.Saver = TScreenSaverSettings{};
}
