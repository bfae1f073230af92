// Seeds of the generated-picture targets: names of each kind as their generators write them,
// and button theme files.
#include "LvxLib2/ButtonGenerator2.h"
#include "LvxLib2/ShadowGenerator2.h"
#include "ZoDir/Graphics/MaskGenerator.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<uint8_t>;

// Writes the seeds as seed0, seed1 and so on under root/target, numbered by their place in the
// vector, so a reordered list renames the files. A file that can't be opened ends the run at once,
// while a short write or a failed close is only remembered and the later seeds are still tried.
bool WriteSeeds(const std::filesystem::path& root, const char* target, const std::vector<TBytes>& seeds) {
  const std::filesystem::path dir = root / target;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  bool ok = !ec;
  for (size_t i = 0; i < seeds.size(); ++i) {
    FILE* f = fopen((dir / ("seed" + std::to_string(i))).c_str(), "wb");
    if (!f) return false;
    const bool written = fwrite(seeds[i].data(), 1, seeds[i].size(), f) == seeds[i].size();
    // fclose stands first so that the file is closed even after a short write; buffered bytes may
    // reach the disk only here, so its result counts too.
    ok = fclose(f) == 0 && written && ok;
  }
  return ok;
}

// The first byte picks the kind (its value mod 4: 0 shadow, 1 preset mask, 2 framed picture,
// 3 button; its nibbles are also the frame grid), then the name after its prefix, one byte a unit.
TBytes NameSeed(uint8_t first, const WideString& name, size_t prefixLength) {
  TBytes b{first};
  // The prefix is skipped by length and not compared, so the caller must pass the length of the
  // prefix its generator wrote. The cast keeps the low byte of a unit. A name no longer than the
  // prefix leaves just the first byte.
  for (size_t i = prefixLength; i < name.size(); ++i) b.push_back(uint8_t(name[i]));
  return b;
}

TBytes Text(const std::string& s) { return TBytes(s.begin(), s.end()); }

}  // namespace

bool WriteGeneratedPictureSeeds(const std::filesystem::path& root) {
  std::vector<TBytes> names;
  const size_t shadow = std::char_traits<char16_t>::length(ShadowNamePrefix);
  TShadowParams s;
  s.FileName = u"a.jpg";
  s.Width = 400, s.Height = 300, s.Blur = 10, s.Contour = 1, s.StartAlpha = s.EndAlpha = 255, s.Opacity = 75;
  names.push_back(NameSeed(0, ShadowImageName(s), shadow));
  s.FileName = ShadowRectangleFile;
  s.Width = 40, s.Height = 20, s.Blur = 2.5f, s.Direction = 5, s.StartAlpha = 20, s.Red = 200;
  // 0x24 is 36, and 36 mod 4 is 0, so this is still a shadow, now with nibbles 2 and 4. s is
  // reused: Contour 1, EndAlpha 255 and Opacity 75 carry over from the first name.
  names.push_back(NameSeed(0x24, ShadowImageName(s), shadow));
  s.FileName = u"b.png";
  s.MipLevel = 1;
  // Apart from the file and MipLevel, the second name's values stay, such as size 40 by 20 and
  // Blur 2.5.
  names.push_back(NameSeed(0x10, ShadowImageName(s), shadow));

  const size_t mask = std::char_traits<char16_t>::length(PresetMaskPrefix);
  names.push_back(NameSeed(1, PresetMaskName(TPresetMaskParams{1, 12.5f, 30, 64, 48}), mask));
  // 0x35 is 53, which leaves 1 mod 4.
  names.push_back(NameSeed(0x35, PresetMaskName(TPresetMaskParams{0, 5, 20, 30, 90}), mask));

  const size_t border = std::char_traits<char16_t>::length(BorderPicturePrefix);
  TBorderParams p;
  p.BorderOn = true;
  p.BorderWidth = 10;
  p.FileName = u"a.jpg";
  names.push_back(NameSeed(2, BorderPictureName(p), border));
  // BorderOn and BorderWidth stay set from the first name, so this one joins border, crop and
  // aspect.
  p.CropOn = p.AspectOn = true;
  p.CropLeft = 10, p.Aspect = 1.5f, p.Zoom = 50, p.HorzOffset = 20;
  p.FileName = u"b.png";
  names.push_back(NameSeed(0x46, BorderPictureName(p), border));

  const size_t button = std::char_traits<char16_t>::length(ButtonNamePrefix);
  names.push_back(NameSeed(3, ButtonImageName(u"aqua", 0, 120, 0, 0, 0), button));
  // 0x27, 0x13 and 0x0B are 39, 19 and 11; each leaves 3 mod 4.
  names.push_back(NameSeed(0x27, ButtonImageName(u"aqua", 1, 60, 30, -20, 10), button));
  names.push_back(NameSeed(0x13, ButtonImageName(u"aqua", 2, 50, 0, 0, 0), button));
  names.push_back(NameSeed(0x0B, ButtonImageName(u"aqua", 3, 5, 0, 0, 0), button));
  // Frame durations: 2 columns by 3 rows.
  names.push_back(TBytes{0x32, '1', '0', '0', ',', '2', '5', '0', ',', ' ', '4', '0'});

  const std::string normal =
      "[NormalState]\r\n"
      "LeftTop=a.png,0,0,10,10\r\nTop=a.png,10,0,90,10\r\nRightTop=a.png,90,0,100,10\r\n"
      "Right=a.png,90,0,100,40\r\nRightBottom=a.png,90,30,100,40\r\nBottom=a.png,0,30,100,40\r\n"
      "LeftBottom=a.png,0,30,10,40\r\nLeft=a.png,0,10,10,30\r\nCenter=a.png,10,10,90,30\r\n";
  std::string hover = normal, click = normal;
  // "[NormalState]" is 13 characters long, so only the heading is swapped and the line break after
  // it stays. A renamed heading in the text above needs a new count here and in the next line.
  hover.replace(0, 13, "[HoverState]");
  click.replace(0, 13, "[ClickState]");
  // The first theme gives all three states the same nine pieces, the second gives hover a Center
  // alone, and the third has coordinates such as -3 and 9999.
  const std::vector<TBytes> themes = {
      Text(normal + hover + click + "[TextParams]\r\nColor=255,255,255\r\nBtnOffset=1.5\r\nBtnMinWidth=40\r\n"),
      Text(normal + "[HoverState]\r\nCenter=b.png,5,0,6,32\r\n[TextParams]\r\nFiltering=Nearest\r\n"),
      Text("[NormalState]\r\nRight=b.png,54,0,64,32\r\nBottom=b.png,0,20,64,32\r\nLeft=b.png,-3,0,9999,32\r\n"
           "Center=b.png,70,0,80,32\r\nLeftTop=x.png,0,0,5,5\r\n"),
  };
  // Both results are stored before they are joined, so failed names don't keep the themes from
  // being written.
  const bool a = WriteSeeds(root, "generated_names", names);
  const bool b = WriteSeeds(root, "button_theme", themes);
  return a && b;
}
