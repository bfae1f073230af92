// Small fills through a child window's DC, clipped to its visible region among twenty
// overlapping siblings, beside the same fills into a memory DC of the same size (no region
// to work out). Prints child DC / memory DC: the cost of the region per drawing call.
#include "Platform/Gdi/GdiBitmaps.h"
#include "Platform/User/UserWindows.h"

#include <benchmark/benchmark.h>

#include "bench/BenchRatio.h"

#include <cstdlib>

namespace {

constexpr int kChildW = 200, kChildH = 150;

LRESULT Plain(void*, HWND wnd, UINT msg, WPARAM w, LPARAM l) { return DefWindowProcW(wnd, msg, w, l); }
const TWndProcRecord kProc{&Plain, nullptr};

// Twenty fills of 16 x 16 across the child's client area.
void Fills(HDC dc, HBRUSH brush) {
  for (int i = 0; i < 20; ++i) {
    const RECT r{(i * 37) % (kChildW - 16), (i * 23) % (kChildH - 16), 0, 0};
    const RECT f{r.left, r.top, r.left + 16, r.top + 16};
    FillRect(dc, &f, brush);
  }
}

void BM_ChildWindowFills(benchmark::State& state) {
  WNDCLASSW wc;
  wc.lpfnWndProc = &kProc;
  wc.hInstance = GetModuleInstance();
  wc.lpszClassName = u"BenchClip";
  RegisterClassW(&wc);
  HWND top = CreateWindowExW(0, u"BenchClip", u"", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 800, 600, nullptr, nullptr,
                             GetModuleInstance(), nullptr);
  HWND target = nullptr;
  for (int i = 0; i < 21; ++i) {
    HWND c = CreateWindowExW(0, u"BenchClip", u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                             (i * 29) % 600, (i * 17) % 450, kChildW, kChildH, top, nullptr, GetModuleInstance(),
                             nullptr);
    if (i == 20) target = c;  // the last one lies behind the twenty others
  }
  HDC dc = GetDC(target);
  HBRUSH brush = CreateSolidBrush(RGB(10, 200, 30));
  for (auto _ : state) Fills(dc, brush);
  DeleteObject(brush);
  ReleaseDC(target, dc);
  DestroyWindow(top);
}

void BM_MemoryDCFills(benchmark::State& state) {
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biWidth = kChildW;
  info.bmiHeader.biHeight = -kChildH;
  info.bmiHeader.biBitCount = 32;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
  SelectObject(dc, bitmap);
  HBRUSH brush = CreateSolidBrush(RGB(10, 200, 30));
  for (auto _ : state) Fills(dc, brush);
  DeleteObject(brush);
  DeleteDC(dc);
  DeleteObject(bitmap);
}

BENCHMARK(BM_ChildWindowFills)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemoryDCFills)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("LVX_PLATFORM", "null", 0);
  return RunBenchmarksWithRatios(argc, argv, [](const TRatioReporter& reporter) {
    reporter.PrintRatio("BM_ChildWindowFills", "BM_MemoryDCFills", "clipped child DC fills beside memory DC fills");
  });
}
