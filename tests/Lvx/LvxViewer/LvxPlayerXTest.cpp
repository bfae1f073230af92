// The player on a real X server of the test's own, as a user starts it: the demo show (made
// to stop at its first slide's end and to hide the pointer) played by the player with
// "-exename", and the same show appended to the player with cat. What the window shows is read
// from the server's screen file and compared with the frame the same show draws headless in
// this process; X input (xdotool) moves the show on and ends it.
#include "Lvx/LvxViewer/LvxMainForm.h"
#include "Platform/User/UserTesting.h"
#include "ZoDir/Application2/winForms.h"
#include "ZoDir/Win32/oxScreen.h"
#include "tools/lvxpack/ovLvxPack.h"

#include "fixtures/AppFixture.h"
#include "fixtures/TempFolder.h"
#include "fixtures/Xvfb.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

constexpr int ScreenWidth = 1024, ScreenHeight = 768;
constexpr int FrameLeft = 112, FrameTop = 84, FrameWidth = 800, FrameHeight = 600;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t BigEndian32(const std::string& d, size_t at) {
  return uint32_t(uint8_t(d[at])) << 24 | uint32_t(uint8_t(d[at + 1])) << 16 | uint32_t(uint8_t(d[at + 2])) << 8 |
         uint32_t(uint8_t(d[at + 3]));
}

// The frame's rectangle of the server's screen file (XWD, 32 bits a pixel, blue first) as
// 0xRRGGBB values; empty when the file cannot be read.
std::vector<uint32_t> ScreenRectangle(const std::string& file) {
  const std::string d = ReadAll(file);
  if (d.size() < 100) return {};
  const uint32_t headerSize = BigEndian32(d, 0), width = BigEndian32(d, 16), height = BigEndian32(d, 20);
  const uint32_t bitsPerPixel = BigEndian32(d, 44), bytesPerLine = BigEndian32(d, 48), colors = BigEndian32(d, 76);
  if (width != ScreenWidth || height != ScreenHeight || bitsPerPixel != 32) return {};
  const size_t pixels = size_t(headerSize) + size_t(colors) * 12;
  if (d.size() < pixels + size_t(bytesPerLine) * height) return {};
  std::vector<uint32_t> out;
  out.reserve(size_t(FrameWidth) * FrameHeight);
  for (int y = FrameTop; y < FrameTop + FrameHeight; ++y)
    for (int x = FrameLeft; x < FrameLeft + FrameWidth; ++x) {
      const size_t at = pixels + size_t(y) * bytesPerLine + size_t(x) * 4;
      out.push_back(uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8 | uint32_t(uint8_t(d[at + 2])) << 16);
    }
  return out;
}

// How many pixels differ and where, for the failure message.
std::string Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size()) return "no frame on the screen";
  size_t n = 0;
  int x0 = FrameWidth, y0 = FrameHeight, x1 = -1, y1 = -1;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) {
      ++n;
      const int x = int(i % FrameWidth), y = int(i / FrameWidth);
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  return std::to_string(n) + " pixels differ, within (" + std::to_string(x0) + ", " + std::to_string(y0) + ") - (" +
         std::to_string(x1) + ", " + std::to_string(y1) + ")";
}

// Waits until the screen's rectangle satisfies the test (polling the file), up to the limit.
template <class F>
bool WaitForScreen(const std::string& file, std::chrono::seconds limit, F test) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (test(ScreenRectangle(file))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

class PlayerX : public TAppTest {
protected:
  void SetUp() override {
    TAppTest::SetUp();
    SetTimeSource(nullptr);  // the show plays on the real clock here, as in the player
    SetNullMonitors({{RECT{0, 0, ScreenWidth, ScreenHeight}, RECT{0, 0, ScreenWidth, ScreenHeight}, true}});
    GetScreen()->Refresh();
    if (!FormControllerFactory) RegisterWinFormController();
    FSavedTokens = CommandLineTokens;
    FSavedSwitches = CommandLineSwitches;
    MakeShow();
  }
  void TearDown() override {
    SetCurrentShowLocator(TOwned<TLvxShowLocator>());
    CommandLineTokens = FSavedTokens;
    CommandLineSwitches = FSavedSwitches;
    TAppTest::TearDown();
  }

  // The demo's files packed again, stopping at the first slide's end with the pointer hidden.
  void MakeShow() {
    TLvxPacker packer;
    packer.WithLength = true;
    const std::filesystem::path root = LVX_TEST_DEMO_FILES;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      std::string data = ReadAll(entry.path().string());
      std::string name = std::filesystem::relative(entry.path(), root).string();
      if (name == "Project.lvx") {
        for (const char* key : {"opt_manualshow=", "opt_hidecursor="}) {
          const size_t at = data.find(key);
          ASSERT_NE(at, std::string::npos) << key;
          data[at + strlen(key)] = '1';
        }
      }
      for (char& c : name)
        if (c == '/') c = '\\';
      packer.Add(Utf8ToUtf16(name), std::vector<uint8_t>(data.begin(), data.end()), lvxDeflated);
    }
    const std::vector<uint8_t> show = packer.Build();
    Folder.WriteFile("demo.lvx", std::string(show.begin(), show.end()));
    // cat lvxviewer demo.lvx > myshow && chmod +x myshow
    Folder.WriteFile("myshow", ReadAll(PlayerPath()) + std::string(show.begin(), show.end()));
    chmod(Folder.Posix("myshow").c_str(), 0755);
  }
  static std::string PlayerPath() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "lvxviewer").string();
  }

  // The frame the show draws headless here at its first barrier.
  std::vector<uint32_t> HeadlessFrame() {
    auto tokens = MakeOwned<TStringList>();
    auto store = MakeOwned<TCommandsStorage>(251);
    ParseCommandLine(u"lvx -exename \"" + Folder.Program(u"demo.lvx") + u"\"", tokens.get(), store.get());
    CommandLineTokens = tokens.get();
    CommandLineSwitches = store.get();
    auto* form = new TMainForm;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto engine = [&] { return form->Viewer()->Engine(); };
    while (std::chrono::steady_clock::now() < until && !(engine() && engine()->BarrierStop())) {
      App->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // a few more passes at the barrier
    for (int i = 0; i < 100; ++i) {
      App->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::vector<uint32_t> frame;
    if (engine() && engine()->BarrierStop()) {
      HWND wnd = dynamic_cast<TCustomWinFormController*>(form->Controller())->Handle();
      for (int y = 0; y < FrameHeight; ++y)
        for (int x = 0; x < FrameWidth; ++x) frame.push_back(ReadWindowPixel(wnd, x, y) & 0xFFFFFF);
    }
    FreeObject(form);
    CommandLineTokens = FSavedTokens;
    CommandLineSwitches = FSavedSwitches;
    return frame;
  }

  // Plays the show under X as a user would, checks the frame, moves on, ends with Escape.
  void PlayUnderX(const std::vector<std::string>& command, const std::vector<uint32_t>& expected) {
    TTempFolder screen;
    TXvfb server("1024x768x24", screen.Posix());
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start (setup.sh installs it)";
    const std::string screenFile = screen.Posix("Xvfb_screen0");
    setenv("DISPLAY", server.Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("LVX_PLATFORM");
    TXClient player(command);
    setenv("LVX_PLATFORM", "null", 1);

    std::vector<uint32_t> shown;
    const bool same = WaitForScreen(screenFile, std::chrono::seconds(30), [&](const std::vector<uint32_t>& r) {
      shown = r;
      return r == expected;
    });
    EXPECT_TRUE(same) << Differences(shown, expected);
    if (same) {
      EXPECT_EQ(TXClient({"xdotool", "key", "Right"}).Wait(std::chrono::seconds(10)), 0);
      EXPECT_TRUE(WaitForScreen(screenFile, std::chrono::seconds(10),
                                [&](const std::vector<uint32_t>& r) { return !r.empty() && r != expected; }));
    }
    EXPECT_EQ(TXClient({"xdotool", "key", "Escape"}).Wait(std::chrono::seconds(10)), 0);
    EXPECT_EQ(player.Wait(std::chrono::seconds(5)), 0);
  }

  TTempFolder Folder;

private:
  TStringList* FSavedTokens = nullptr;
  TCommandsStorage* FSavedSwitches = nullptr;
};

TEST_F(PlayerX, TheWindowShowsTheHeadlessFrameAndKeysDriveIt) {
  const std::vector<uint32_t> expected = HeadlessFrame();
  ASSERT_EQ(expected.size(), size_t(FrameWidth) * FrameHeight) << "the headless show did not reach its barrier";
  {
    SCOPED_TRACE("lvxviewer -exename demo.lvx");
    PlayUnderX({PlayerPath(), "-exename", Folder.Posix("demo.lvx")}, expected);
  }
  {
    SCOPED_TRACE("cat lvxviewer demo.lvx > myshow");
    PlayUnderX({Folder.Posix("myshow")}, expected);
  }
}

}  // namespace
