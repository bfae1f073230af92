// The dialogs and the clipboard on a real X server (Xvfb of the test's own), driven by real X
// input: xdotool types into the window as a user would.
#include "ZoDir/Win32/winClipbrd.h"
#include "ZoDir/Win32/winCustomDialog.h"

#include "fixtures/UserFixture.h"
#include "fixtures/Xvfb.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdlib>
#include <thread>

// SDL's x11 driver brings in D-Bus (input methods, screen saver), whose connection keeps
// memory it never frees; that is D-Bus's own, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

class TX11Test : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(Server.Display().empty()) << "Xvfb did not start (setup.sh installs it)";
    setenv("DISPLAY", Server.Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // Window surfaces through X itself: an accelerated one loads Mesa's software driver, which
    // keeps memory it never frees and is unloaded before the leak check can name it.
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    ASSERT_TRUE(SelectUserBackend(TUserBackendKind::Sdl));
  }
  void TearDown() override {
    ResetUserState();
    EXPECT_TRUE(SelectUserBackend(TUserBackendKind::Null));
  }
  TXvfb Server;
};

TEST_F(TX11Test, PasswordDialogTypedIntoWithXInputReturnsItsText) {
  TOwned<TDialog> dialog = MakeOwned<TDialog>();
  dialog->Text = u"Password required";
  dialog->Width = 260;
  dialog->Height = 98;
  auto* label = new TDialogStatic(dialog.get());
  label->Text = u"Enter password:";
  label->Left = label->Top = 12;
  label->Width = 244;
  label->Height = 16;
  auto* edit = new TDialogEdit(dialog.get());
  edit->Password = true;
  edit->TabStop = true;
  edit->Left = 12;
  edit->Top = 32;
  edit->Width = 236;
  edit->Height = 21;
  edit->Id = 5;
  auto* ok = new TDialogButton(dialog.get());
  ok->Text = u"OK";
  ok->Id = IDOK;
  ok->Default = true;
  ok->Left = 52;
  ok->Top = 62;
  auto* cancel = new TDialogButton(dialog.get());
  cancel->Text = u"Cancel";
  cancel->Id = IDCANCEL;
  cancel->Left = 133;
  cancel->Top = 62;

  // An X client finds the dialog's window by its title once it is mapped and gives it the
  // keyboard focus; once the dialog is active with its focus control, and the server's focus
  // has settled, the text is typed and Enter pressed. A dialog still open a while after that
  // is cancelled, so a failure cannot hang.
  std::atomic<bool> closed{false};
  std::atomic<int> typistCode{-2};
  std::thread watchdog([&] {
    auto run = [](const std::vector<std::string>& argv) { return TXClient(argv).Wait(std::chrono::seconds(20)); };
    typistCode = run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Password required$", "windowfocus",
                      "--sync", "%1"});
    for (int i = 0; i < 500 && !closed; ++i) {
      HWND shown = FindWindowExA(nullptr, nullptr, nullptr, "Password required");
      if (shown && GetActiveWindow() == shown && GetFocus()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (typistCode == 0) typistCode = run({"xdotool", "type", "--delay", "20", "Open7Sesame"});
    if (typistCode == 0) typistCode = run({"xdotool", "key", "Return"});
    for (int i = 0; i < 300 && !closed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!closed)
      if (HWND w = FindWindowExA(nullptr, nullptr, nullptr, "Password required"))
        PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
  });
  const INT_PTR result = dialog->ShowModal(nullptr);
  closed = true;
  watchdog.join();
  EXPECT_EQ(typistCode, 0) << "xdotool failed (setup.sh installs it)";
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(edit->Text, u"Open7Sesame");
}

TEST_F(TX11Test, TextGoesToTheDesktopClipboardAndComesBack) {
  TOwned<TClipboard> clipboard = MakeOwned<TClipboard>();
  const WideString ours = u"Slide 3 \u00E9t\u00E9 \u2014 \U0001F600";
  clipboard->SetText(ours);
  char* desktop = SDL_GetClipboardText();
  ASSERT_NE(desktop, nullptr);
  EXPECT_STREQ(desktop, "Slide 3 \xC3\xA9t\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80");
  SDL_free(desktop);
  EXPECT_EQ(clipboard->GetText(), ours);
  // a text another program put there
  ASSERT_EQ(SDL_SetClipboardText("from elsewhere \xC3\xBC"), 0);
  EXPECT_EQ(clipboard->GetText(), u"from elsewhere \u00FC");
}

}  // namespace
