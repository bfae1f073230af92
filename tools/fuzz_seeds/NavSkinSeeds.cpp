// Seeds of the navigation-bar skin target: the button skin and the video skin of the test
// fixtures, each with [main] keys that configure buttons, placement and background.
#include "tests/fixtures/NavSkins.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Joins a block of [main] keys with a skin text from the fixtures and saves the four results as
// seed0 to seed3. Each key block serves two seeds: one with the fixture's default skin and one
// with arguments passed to it.
bool WriteNavSkinSeeds(const std::filesystem::path& root) {
  const std::string buttons =
      "[main]\r\nopt_newnavbuttons_count=4\r\nopt_newnavbutton1=home\r\nopt_newnavbutton2=pause\r\n"
      "opt_newnavbutton3=bogus\r\nopt_newnavbutton4=forward\r\nopt_nav_showbg=1\r\nopt_nav_hue=90\r\n"
      "opt_cp=Right-Bottom\r\nopt_nav_offset=10\r\nopt_nav_viewscale=12\r\n";
  const std::string video =
      "[main]\r\nopt_newnavbuttons_count=3\r\nopt_newnavbutton1=backward\r\nopt_newnavbutton2=pause\r\n"
      "opt_newnavbutton3=forward\r\nopt_nav_usevideoscale=1\r\nopt_nav_viewscale=10\r\n";
  // The keys must come first, as their text opens the [main] section. The order here also sets the
  // file numbers.
  const std::vector<std::string> seeds = {buttons + navskins::ButtonSkin(), buttons + navskins::ButtonSkin(2),
                                          video + navskins::VideoSkin(), video + navskins::VideoSkin("300,20", 30)};
  const std::filesystem::path dir = root / "nav_skin";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  bool ok = !ec;
  for (size_t i = 0; i < seeds.size(); ++i) {
    FILE* f = fopen((dir / ("seed" + std::to_string(i))).c_str(), "wb");
    if (!f) return false;
    const bool written = fwrite(seeds[i].data(), 1, seeds[i].size(), f) == seeds[i].size();
    // Closing comes before the other tests so that a short write or an earlier failure can't leave
    // the file open.
    ok = fclose(f) == 0 && written && ok;
  }
  return ok;
}
