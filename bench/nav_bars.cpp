// The navigation bars redraw only what changed. A pointer move that changes one button of a
// seven-button bar beside a redraw of the whole bar, and the video bar's redraw of the time
// text for a new second beside its whole redraw (target for both <= 0.3).
#include "LvxLib2/NavPanel/NavBar2.h"
#include "LvxLib2/NavPanel/VideoNavBar.h"
#include "ZoDir/Graphics/SysPixelFormat.h"

#include "bench/BenchRatio.h"
#include "tests/fixtures/NavSkins.h"

#include <string>

namespace {

// Cells 40 x 56 around seven 48 x 48 buttons with 40 x 40 pictures: a 452 x 56 bar.
std::string SevenButtonSkin() {
  std::string s =
      "[Common]\r\nColsCount=3\r\nRowsCount=1\r\n"
      "[CellWithObjects]\r\nLeftOffset=4\r\nTopOffset=4\r\nRightOffset=4\r\nBottomOffset=4\r\nCell=2,1\r\n"
      "[Cell(1:1)]\r\nBounds=0,0,40,56\r\nflnm_Texture=t.bmp\r\n[Cell(2:1)]\r\nBounds=0,0,40,56\r\n"
      "flnm_Texture=t.bmp\r\n[Cell(3:1)]\r\nBounds=0,0,40,56\r\nflnm_Texture=t.bmp\r\n[Objects]\r\nCount=7\r\n";
  // Every object gets Space=4, which accounts for the bar width: 40 + 4 + 7 * (48 + 4) + 4 + 40 =
  // 452.
  for (int i = 1; i <= 7; ++i) s += "[Object" + std::to_string(i) + "]\r\nSpace=4\r\n";
  for (const char* name : {"home", "backward", "pause", "forward", "print", "help", "exit"})
    s += std::string("[Action-") + name +
         "]\r\nBtnTextureNormalBounds=0,0,40,40\r\nflnm_BtnTextureNormal=t.bmp\r\n"
         "BtnTextureHoverBounds=8,8,40,40\r\nBgTextureNormalBounds=0,0,48,48\r\nflnm_BgTextureNormal=t.bmp\r\n"
         "BgTextureHoverBounds=4,4,48,48\r\n";
  return s;
}

// The path is ignored and each call returns a new 64 x 64 bitmap, large enough for every bounds
// rectangle in the skin. The last color component runs from 128 to 191, so the pixels are neither
// fully clear nor fully solid.
TSysBitmap* Gradient(TCustomNavBar*, const WideString&) {
  TSysBitmap* b = CreateSysBitmap(64, 64, pfA8R8G8B8);
  // With x and y at most 63, x * 4 and y * 4 end at 252 and stay within a byte.
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) b->Row32(y)[x] = TFColorA{uint8_t(x * 4), uint8_t(y * 4), 90, uint8_t(128 + x)};
  return b;
}

// Both button benchmarks build their bar here, so the partial and the whole redraw work on the
// same skin, hue and actions. The handlers are set before Load, so they are in place when the
// skin's pictures are wanted.
TOwned<TNavBar> MakeButtonBar() {
  auto bar = MakeOwned<TNavBar>();
  bar->LoadBitmap = [](TCustomNavBar* b, const WideString& path, TSysBitmap*& out) { out = Gradient(b, path); };
  // The reported rectangle is only kept from being optimized away, so no copying to a screen
  // enters the time.
  bar->OnChange = [](TCustomNavBar*, const RECT& r) { benchmark::DoNotOptimize(r); };
  bar->Hue = 30;
  bar->Load(navskins::Skin(SevenButtonSkin()), u"");
  // Seven entries, to fill the seven [ObjectN] sections of the skin.
  const int32_t list[] = {0, 1, 2, 3, 4, 5, 6};
  bar->SetActions(list, 7);
  return bar;
}

void BM_PointerMoveOneButton(benchmark::State& state) {
  TOwned<TNavBar> bar = MakeButtonBar();
  bool on = false;
  for (auto _ : state) {
    // Flipping before the call makes the first move go to x = 30, and no two successive moves have
    // the same position.
    on = !on;
    bar->Mouse(0, 0, on ? 30 : 200, 28, navMouseMove);  // onto the first button and off it
  }
}

void BM_WholeButtonBar(benchmark::State& state) {
  TOwned<TNavBar> bar = MakeButtonBar();
  for (auto _ : state) {
    // Redraw paints only what changed, so the full rectangle has to be marked first on every pass.
    bar->Invalidate(RECT{0, 0, bar->BarWidth(), bar->BarHeight()});
    bar->Redraw();
  }
}

TOwned<TVideoNavBar> MakeVideoBar() {
  auto bar = MakeOwned<TVideoNavBar>();
  bar->LoadBitmap = [](TCustomNavBar*, const WideString& path, TSysBitmap*& out) { out = navskins::LoadTexture(path); };
  bar->OnChange = [](TCustomNavBar*, const RECT& r) { benchmark::DoNotOptimize(r); };
  // 3,599,000 ms is 59 minutes 59 seconds.
  bar->GetDuration = [](TCustomNavBar*) { return 3599000.0; };
  bar->Load(navskins::Skin(navskins::VideoSkin()), u"");
  bar->SetWidth(800);
  bar->FitToHeight(60);
  const int32_t list[] = {0, 1};
  bar->SetActions(list, 2);
  return bar;
}

void BM_VideoNextSecond(benchmark::State& state) {
  TOwned<TVideoNavBar> bar = MakeVideoBar();
  double time = 0;
  for (auto _ : state) {
    time += 1000;
    // The wrap comes before the duration is reached: 3,598,000 is the last time shown, then 0.
    // Every pass therefore moves to a different second.
    if (time >= 3599000) time = 0;
    bar->UpdateState(time);
  }
}

void BM_WholeVideoBar(benchmark::State& state) {
  TOwned<TVideoNavBar> bar = MakeVideoBar();
  for (auto _ : state) bar->RedrawAll();
}

BENCHMARK(BM_PointerMoveOneButton)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeButtonBar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VideoNextSecond)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeVideoBar)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, [](const TRatioReporter& reporter) {
    // The strings must equal the registered function names; the unit setting adds nothing to them.
    reporter.PrintRatio("BM_PointerMoveOneButton", "BM_WholeButtonBar",
                        "Button bar, one button changed / whole bar (target <= 0.3)");
    reporter.PrintRatio("BM_VideoNextSecond", "BM_WholeVideoBar",
                        "Video bar, next second / whole bar (target <= 0.3)");
  });
}
