// Any bytes as a navigation-bar skin file of a show, with fixed textures beside it: the panel
// loads the skin (its VideoStyle key picks the bar), takes its button list and placement from
// the same text's [main] keys (as the overlay reads them), is placed in an 800 x 600 area, and
// the pointer sweeps the bar with moves, presses and releases while the show time and volume
// change. The same skin also goes to the other bar style directly.
// Inputs with numbers of four digits or more, hexadecimal numbers or a grid above 16 cells are
// skipped so that each run draws a small bar; the size bounds are covered by the unit tests.
#include "LvxLib2/NavPanel/LvxNavigationPanel3.h"
#include "LvxLib2/NavPanel/VideoNavBar.h"
#include "ZoDir/ovIniUtils.h"
#include "fuzz/FuzzInput.h"
#include "tests/fixtures/NavSkins.h"
#include "tests/fixtures/ShowObjects.h"

#include <cctype>

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

TRef<showobjects::TMemoryFileSource> gSource;
TFileAccessor* gFiles = nullptr;

bool SmallNumbers(const uint8_t* data, size_t size) {
  size_t run = 0;
  for (size_t i = 0; i < size; ++i) {
    const char c = char(data[i]);
    run = std::isdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
    if (run > 3 || c == '$') return false;
    if ((c == 'x' || c == 'X') && i + 1 < size && std::isxdigit(data[i + 1])) return false;
  }
  return true;
}

void Sweep(TNavPanel& panel) {
  const RECT r = panel.BarRect();
  TLvxActionInfo a;
  const int32_t xs[] = {r.left - 1, r.left, (r.left + r.right) / 2, r.right - 1, r.right, 0, 799};
  const int32_t ys[] = {r.top - 1, r.top, (r.top + r.bottom) / 2, r.bottom - 1, 599};
  double time = 0;
  for (int32_t y : ys)
    for (int32_t x : xs) {
      panel.MouseMove(0, x, y, a);
      panel.MouseDown(1, 16, x, y, a);
      panel.MouseMove(16, x + 7, y, a);
      panel.MouseUp(1, 0, x + 7, y, a);
      panel.MouseDown(4, 32, x, y, a);
      panel.MouseUp(4, 0, x, y, a);
      panel.UpdateState(time += 1700);
    }
}

void Drive(TCustomNavBar* bar) {
  if (!bar->Bitmap) return;
  const int32_t w = bar->Bitmap->Width, h = bar->Bitmap->Height;
  for (int32_t y : {-1, 0, h / 2, h - 1, h})
    for (int32_t x : {-1, 0, w / 3, w / 2, w - 1, w}) {
      bar->Mouse(0, 0, x, y, navMouseMove);
      bar->Mouse(1, 16, x, y, navMousePress);
      bar->Mouse(0, 16, x + 3, y, navMouseMove);
      bar->Mouse(1, 0, x + 3, y, navMouseRelease);
    }
  bar->UpdateState(123456);
  bar->SetVolume(0);
  bar->SetVolume(0.5);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFuzzTarget();
  gSource = MakeRef<showobjects::TMemoryFileSource>();
  for (auto [name, w, h] : {std::tuple{u"CELL.BMP", 10, 24}, {u"BG_N.BMP", 20, 20}, {u"BG_H.BMP", 20, 20},
                            {u"BTN.BMP", 16, 16}, {u"PLAY.BMP", 16, 16}, {u"BACK.BMP", 20, 30},
                            {u"LINE.BMP", 10, 6}, {u"SLIDER.BMP", 8, 12}, {u"NORMAL.BMP", 96, 16},
                            {u"HOVER.BMP", 96, 16}, {u"CLICK.BMP", 96, 16}})
    gSource->Files[WideString(u"SKIN\\") + name] = showobjects::BmpBytes(w, h);
  gFiles = new TFileAccessor(gSource.Get());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!FuzzInputTaken(size) || !SmallNumbers(data, size)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  TOwned<TIniFile> skin = navskins::Skin(text);
  if (int64_t(skin->ReadInteger(u"Common", u"ColsCount", 0)) * skin->ReadInteger(u"Common", u"RowsCount", 0) > 16)
    return 0;
  gSource->Files[u"SKIN\\NAV.INI"] = text;

  bool playing = true;
  TOwned<TNavPanel> owned = MakeOwned<TNavPanel>();
  TNavPanel& panel = *owned;
  panel.Files = gFiles;
  const int32_t count = std::clamp(skin->ReadInteger(u"main", u"opt_newnavbuttons_count", 0), 0, 16);
  for (int32_t n = 1; n <= count; ++n)
    panel.ButtonNames.push_back(skin->ReadString(u"main", u"opt_newnavbutton" + Utf8ToUtf16(std::to_string(n)), u""));
  panel.ShowBackground = skin->ReadBool(u"main", u"opt_nav_showbg", false);
  panel.Hue = skin->ReadInteger(u"main", u"opt_nav_hue", 0);
  panel.IsPlaying = [&] { return playing = !playing; };
  panel.OnBarImage = [](TImage*, const TImageDrawParams&, int32_t& index, const RECT&) { index = 0; };
  panel.OnRepaint = [](const RECT&) {};
  static const WideString anchors[] = {u"Left-Top", u"Top", u"Right-Top", u"Right", u"Right-Bottom",
                                       u"Bottom", u"Left-Bottom", u"Left", u"Center"};
  TCommonIniSection* main = skin->FindSection(u"main");
  const int32_t anchor = main ? IniReadIndexCI(main, u"opt_cp", anchors, 8) : 8;
  TFloatPoint a, r;
  AnchorPoints(anchor, float(skin->ReadFloat(u"main", u"opt_nav_offset", 0)), a, r);
  panel.SetPlacement(a, r, RECT{0, 0, 800, 600}, float(skin->ReadFloat(u"main", u"opt_nav_viewscale", 10)));
  panel.Load(u"skin\\nav.ini", skin->ReadBool(u"main", u"opt_nav_usevideoscale", false), 0.7, 3599000);
  Sweep(panel);

  // The other style, straight from the factory.
  TOwned<TCustomNavBar> other(NavBarFactoryHook(panel.VideoStyle() ? u"" : u"video"));
  other->LoadBitmap = [](TCustomNavBar*, const WideString& path, TSysBitmap*& b) { b = navskins::LoadTexture(path); };
  other->GetDuration = [](TCustomNavBar*) { return 4000000.0; };
  other->OnChange = [](TCustomNavBar*, const RECT&) {};
  other->Load(navskins::Skin(text), u"skin");
  other->SetWidth(800);
  other->FitToHeight(60);
  std::vector<int32_t> list;
  for (int32_t i : {0, 1, 2, 3, 1})
    if (size_t(i) < other->Names.size()) list.push_back(i);
  other->SetActions(list.data(), int32_t(list.size()));
  Drive(other.get());
  return 0;
}
