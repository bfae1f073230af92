/*
 * Checks the clipboard object, the bitmap blocks it exchanges, the screen saver switches and the
 * single-instance names. A copied picture becomes one CF_DIB block of header, colour table and
 * rows, and pasting parses such a block into a new bitmap. The parser is also given damaged
 * blocks, which it must refuse without a result. The screen saver functions work on process-wide
 * settings and state, so their test resets both before it starts.
 */
#include "Platform/User/UserClipboard.h"
#include "ZoDir/Win32/FastDIB.h"
#include "ZoDir/Win32/winClipbrd.h"
#include "ZoDir/Win32/winScreenSaverUtils.h"
#include "ZoDir/ovScreenSaverUtils.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Reads a format's raw bytes through the system calls, bypassing the clipboard object. The handle
// stays with the clipboard, so the bytes are copied out and the handle is not freed. The result is
// empty when the clipboard cannot be opened or lacks the format.
std::vector<uint8_t> BlockOf(UINT format) {
  std::vector<uint8_t> out;
  if (!OpenClipboard(nullptr)) return out;
  if (HANDLE h = GetClipboardData(format)) {
    const auto* p = static_cast<const uint8_t*>(GlobalLock(h));
    out.assign(p, p + GlobalSize(h));
    GlobalUnlock(h);
  }
  CloseClipboard();
  return out;
}

}  // namespace

TEST(Clipboard, NestedOpensAndText) {
  TClipboard clip;
  clip.Clear();
  EXPECT_EQ(clip.GetText(), u"");
  // Opens are counted: two opens need two closes, and another window gets the clipboard only when
  // the count is back at 0.
  clip.Open();
  clip.Open();
  EXPECT_EQ(clip.OpenCount(), 2);
  // Still open for this object: another owner is refused.
  EXPECT_FALSE(OpenClipboard(reinterpret_cast<HWND>(uintptr_t(0x99))));
  clip.Close();
  EXPECT_FALSE(OpenClipboard(reinterpret_cast<HWND>(uintptr_t(0x99))));
  clip.Close();
  EXPECT_TRUE(OpenClipboard(reinterpret_cast<HWND>(uintptr_t(0x99))));
  CloseClipboard();
  clip.Close();  // nothing at 0
  EXPECT_EQ(clip.OpenCount(), 0);
  // The last character lies outside the 16-bit range and takes two UTF-16 units, so the round trip
  // also covers surrogate pairs.
  clip.SetText(u"Gr\u00fc\u00dfe \U0001F600");
  EXPECT_EQ(clip.GetText(), u"Gr\u00fc\u00dfe \U0001F600");
}

TEST(Clipboard, EightBitDibRoundTrip) {
  TClipboard clip;
  auto* dib = new TFastDIB;
  dib->SetSize(3, 2, 8);
  // Blue counts up with the index, so a palette that arrives shifted by even one entry is noticed.
  for (int i = 0; i < 256; ++i) dib->Info.bmiColors[i] = RGBQUAD{BYTE(i), 0, BYTE(255 - i), 0};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) dib->ScanLine(y)[x] = uint8_t(10 * y + x);
  // dib is still read through its raw pointer further down, so the wrapping bitmap is freed last.
  TDibBitmap* bitmap = WrapFastDIB(dib, true);
  ASSERT_TRUE(clip.CopyBitmap(bitmap, u"pic.jpg"));
  EXPECT_EQ(clip.LastImageName(), u"pic.jpg");
  const auto block = BlockOf(CF_DIB);
  // A 40-byte header, 256 palette entries of 4 bytes, then the rows.
  ASSERT_EQ(block.size(), size_t(40 + 1024 + dib->Size));
  // Blue is the first byte of an entry, so the byte at 40 + 4 * 7 is the blue of entry 7.
  EXPECT_EQ(block[40 + 4 * 7], 7);

  TBitmap* pasted = clip.PasteBitmap();
  ASSERT_NE(pasted, nullptr);
  auto* back = dynamic_cast<TDibBitmap*>(pasted);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->DIB()->Width, 3);
  EXPECT_EQ(back->DIB()->AbsHeight, 2);
  EXPECT_EQ(memcmp(back->DIB()->Bits, dib->Bits, size_t(dib->Size)), 0);
  EXPECT_EQ(back->DIB()->Info.bmiColors[200].rgbBlue, 200);
  FreeObject(pasted);
  FreeObject(bitmap);
}

TEST(ClipboardDib, HeaderSizes) {
  struct TCase { WORD bpp; DWORD compression; uint32_t size; };
  // Up to 8 bits the header is followed by a full palette: 40 + 2 * 4 = 48, 40 + 16 * 4 = 104 and
  // 40 + 256 * 4 = 1064. Bit fields add three 4-byte masks, 40 + 12 = 52, and the other formats
  // add nothing.
  for (const TCase c : {TCase{1, BI_RGB, 48}, TCase{4, BI_RGB, 104}, TCase{8, BI_RGB, 1064},
                        TCase{16, BI_BITFIELDS, 52}, TCase{32, BI_BITFIELDS, 52},
                        TCase{16, BI_RGB, 40}, TCase{24, BI_RGB, 40}, TCase{32, BI_RGB, 40}}) {
    BITMAPINFOHEADER h;
    h.biBitCount = c.bpp;
    h.biCompression = c.compression;
    EXPECT_EQ(ClipboardDibHeaderSize(h), c.size) << c.bpp;
  }
}

TEST(ClipboardDib, DamagedBlocksAreRefused) {
  // Builds a valid 4 x 4 block at 24 bits, with rows of 12 bytes, and then applies one change to
  // it.
  auto make = [](auto change) {
    BITMAPINFO info{};
    info.bmiHeader.biWidth = 4;
    info.bmiHeader.biHeight = 4;
    info.bmiHeader.biBitCount = 24;
    std::vector<uint8_t> pixels(4 * 12);
    auto block = BuildClipboardDib(info, pixels);
    change(block);
    return block;
  };
  auto header = [](std::vector<uint8_t>& b) { return reinterpret_cast<BITMAPINFOHEADER*>(b.data()); };
  // The unchanged block must parse, or the refusals below would prove nothing.
  EXPECT_TRUE(ParseClipboardDib(make([](auto&) {})).has_value());
  struct TCase { const char* what; std::function<void(std::vector<uint8_t>&)> change; };
  const TCase cases[] = {
      {"short header", [](auto& b) { b.resize(30); }},
      {"header size beyond block", [&](auto& b) { header(b)->biSize = 4000; }},
      {"header size below 40", [&](auto& b) { header(b)->biSize = 12; }},
      {"rows beyond block", [](auto& b) { b.resize(b.size() - 1); }},
      {"image size beyond block", [&](auto& b) { header(b)->biSizeImage = 100000; }},
      {"bit count", [&](auto& b) { header(b)->biBitCount = 7; }},
      {"width x height overflow", [&](auto& b) { header(b)->biWidth = 0x7FFFFFFF; header(b)->biHeight = 0x7FFFFFFF; }},
      {"empty", [&](auto& b) { header(b)->biWidth = 0; }},
      {"too many colours", [&](auto& b) { header(b)->biBitCount = 8; header(b)->biClrUsed = 257; }},
      {"palette beyond block", [&](auto& b) { header(b)->biBitCount = 8; }},
      {"zero masks", [&](auto& b) { header(b)->biBitCount = 32; header(b)->biCompression = BI_BITFIELDS; }},
      {"overlapping masks", [&](auto& b) {
         // The masks start right after the 40-byte header. The first one covers all 32 bits and so
         // overlaps the other two.
         header(b)->biBitCount = 32; header(b)->biCompression = BI_BITFIELDS;
         const uint32_t m[3] = {0xFFFFFFFFu, 0xFF00u, 0xFFu}; memcpy(b.data() + 40, m, 12); }},
      {"split mask", [&](auto& b) {
         // 0xF0F00000 has a gap between its two runs of ones, so it does not describe one
         // contiguous channel.
         header(b)->biBitCount = 32; header(b)->biCompression = BI_BITFIELDS;
         const uint32_t m[3] = {0xF0F00000u, 0xFF00u, 0xFFu}; memcpy(b.data() + 40, m, 12); }},
      {"run-length without size", [&](auto& b) { header(b)->biBitCount = 8; header(b)->biClrUsed = 1; header(b)->biCompression = BI_RLE8; }},
  };
  for (const auto& c : cases) EXPECT_FALSE(ParseClipboardDib(make(c.change)).has_value()) << c.what;
}

TEST(ScreenSaver, HooksSwitchOnceAndRestore) {
  ResetScreenSaverSettings();
  ResetScreenSaverState();
  // Only the call that really switches returns true. The repeat returns false and leaves the
  // change count at 1.
  EXPECT_TRUE(SuspendSystemScreenSaver());
  EXPECT_FALSE(SuspendSystemScreenSaver());
  EXPECT_EQ(CurrentScreenSaverSettings().ActiveChanges, 1);
  EXPECT_FALSE(CurrentScreenSaverSettings().Active);
  EXPECT_TRUE(ResumeSystemScreenSaver());
  EXPECT_FALSE(ResumeSystemScreenSaver());
  EXPECT_TRUE(CurrentScreenSaverSettings().Active);
  EXPECT_TRUE(ScreenSaverModeOn());
  EXPECT_FALSE(ScreenSaverModeOn());
  // While the saver runs, suspending is refused; restoring the settings stops it.
  EXPECT_FALSE(SuspendSystemScreenSaver());
  EXPECT_TRUE(CurrentScreenSaverSettings().Running);
  RestoreScreenSaverSettings();
  EXPECT_FALSE(CurrentScreenSaverSettings().Running);
  ResetScreenSaverState();
  // Restoring also undoes a suspension that was never resumed.
  EXPECT_TRUE(SuspendSystemScreenSaver());
  RestoreScreenSaverSettings();
  EXPECT_TRUE(CurrentScreenSaverSettings().Active);
  ResetScreenSaverState();
}

TEST(SingleInstance, NamesFollowThePath) {
  // The same path gives the same name, and another folder gives another name even for an equal
  // file name. The name starts with a fixed prefix and ends with the file name, here its last 10
  // characters.
  const AnsiString a = InstanceMutexName(u"Z:\\opt\\show\\Player.exe");
  EXPECT_EQ(a, InstanceMutexName(u"Z:\\opt\\show\\Player.exe"));
  EXPECT_NE(a, InstanceMutexName(u"Z:\\opt\\other\\Player.exe"));
  EXPECT_EQ(a.rfind("Instance_ID", 0), 0u);
  EXPECT_EQ(a.substr(a.size() - 10), "Player.exe");
  // The first instance owns its mutex: no other instance runs.
  ASSERT_TRUE(CreateInstanceMutex(u"Z:\\tmp\\lvx-test-" + WideString(u"first.exe")));
  EXPECT_FALSE(OtherInstanceRunning());
}
