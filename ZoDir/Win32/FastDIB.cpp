/*
 * Creates a GDI DIB section together with the memory context it is selected into and a table of
 * row pointers, and wraps such a DIB as a scan-line bitmap. The sizing calls lead to SetSizeEx,
 * which settles the bit layout, checks the size, drops the old GDI objects and fills the header
 * for Create. Drawing, saving and run-length unpacking then work on that shared pixel memory.
 * Start-up puts DibBitmapFactory in front of the existing bitmap factory and reads the processor
 * features; shutdown puts the earlier hook back.
 */
#include "ZoDir/Win32/FastDIB.h"

#include "ZoDir/Graphics/SysPixelFormat.h"
#include "ZoDir/Graphics/ovRleDecoder.h"
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/Win32/oxFileStream.h"
#include "ZoDir/ovStream.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cstring>

TCPUFeatures CPUFeatures;

namespace {

// Distance from the lowest to the highest set bit, both included: 0x7E0 has bits 5 to 10 and gives
// 6. Zero must return early, or the first loop would find no bit to stop at.
int32_t MaskWidth(uint32_t mask) {
  if (!mask) return 0;
  int32_t lo = 0, hi = 31;
  while (!(mask & (1u << lo))) ++lo;
  while (!(mask & (1u << hi))) --hi;
  return hi - lo + 1;
}

int32_t ScreenBitsPerPixel() {
  HDC screen = GetDC(nullptr);
  const int32_t bits = GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(nullptr, screen);
  return bits;
}

}  // namespace

// ---- TFastDIB ----------------------------------------------------------------------------------
TFastDIB::TFastDIB() {
  Info.bmiHeader.biSize = 40;
  Info.bmiHeader.biPlanes = 1;
}

void TFastDIB::Dispose() {
  Release();
  TCommonObject::Dispose();
}

void TFastDIB::Release() {
  // The context goes first, because GDI does not delete a bitmap that is still selected into one.
  // Width and the other size fields stay, so a null Handle is what tells SetSizeEx to rebuild.
  if (hDC) DeleteDC(hDC);
  if (Handle) DeleteObject(Handle);
  if (Brush) DeleteObject(Brush);
  hDC = nullptr;
  Handle = nullptr;
  Brush = nullptr;
  Bits = nullptr;
  Scanlines.clear();
}

void TFastDIB::SetSize(int32_t width, int32_t height, int32_t bitCount) { SetSizeEx(width, height, bitCount, 0, 0, 0); }

void TFastDIB::SetSizeEx(int32_t width, int32_t height, int32_t bitCount, int32_t r, int32_t g, int32_t b) {
  if (bitCount == 0) {
    bitCount = ScreenBitsPerPixel();
    // Our screens are 32-bit; a 16-bit screen would be 5-6-5.
    if (bitCount == 16) r = 5, g = 6, b = 5;
    else if (bitCount == 32) r = g = b = 8;
  }
  // Component sizes count only at 16 and 32 bits. Without them 16 bits means 5-5-5, the layout of
  // an uncompressed 16-bit DIB, so 5-6-5 has to be asked for.
  const bool fields = (r | g | b) != 0 && (bitCount == 16 || bitCount == 32);
  if (!fields) {
    if (bitCount == 16) r = g = b = 5;
    else if (bitCount == 32) r = g = b = 8;
    else r = g = b = 0;
  }
  // An identical request keeps the pixels and does not call OnChange.
  if (Handle && width == Width && height == Height && bitCount == Bpp && r == RBits && g == GBits && b == BBits)
    return;
  const int64_t rows = height < 0 ? -int64_t(height) : height;
  const int64_t stride = DibRowBytes(width, bitCount);
  const bool known = bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
                     bitCount == 32;
  if (!known) throw CreateFmt<EOutOfMemory>("Unsupported DIB bit count %d", {bitCount});
  // Dividing instead of multiplying keeps the test itself from overflowing. It runs before
  // Release, so a rejected size leaves the DIB as SetSizeEx found it.
  if (stride < 0 || rows > MaxBitmapBytes || (stride > 0 && rows > MaxBitmapBytes / stride))
    throw CreateFmt<EOutOfMemory>("DIB too large: %d x %d pixels at %d bits",
                                  {(long long)width, (long long)height, bitCount});
  Release();
  Width = width;
  Height = height;
  AbsHeight = int32_t(rows);
  Bpp = bitCount;
  RBits = r, GBits = g, BBits = b;
  // Components are packed with blue lowest, then green, then red: 5-6-5 gives 0x1F, 0x7E0 and
  // 0xF800.
  BMask = b ? (1u << b) - 1 : 0;
  GMask = g ? ((1u << g) - 1) << b : 0;
  RMask = r ? uint32_t(((uint64_t(1) << r) - 1) << (b + g)) : 0;
  BytesPerRow = int32_t(stride);
  // Padding is the row less its used bytes, rounded up: 5 pixels at 24 bits use 15 of 16 bytes,
  // leaving 1.
  Gap = int32_t(stride - (int64_t(width) * bitCount + 7) / 8);
  Size = int32_t(stride * rows);
  BITMAPINFOHEADER& h = Info.bmiHeader;
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = WORD(bitCount);
  h.biCompression = fields ? BI_BITFIELDS : BI_RGB;
  h.biSizeImage = DWORD(Size);
  if (fields) {
    const uint32_t masks[3] = {RMask, GMask, BMask};
    std::memcpy(Info.bmiColors, masks, 12);
  }
  Create();
}

void TFastDIB::Create() {
  if (Width == 0 || AbsHeight == 0) {
    if (OnChange) OnChange();
    return;  // an empty DIB has no pixels
  }
  void* bits = nullptr;
  Handle = CreateDIBSection(nullptr, &Info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // Handle is still null here, so a later call with the same size tries again instead of returning
  // early.
  if (!Handle)
    throw CreateFmt<EOutOfMemory>("Out of memory for a DIB of %d x %d pixels at %d bits", {Width, AbsHeight, Bpp});
  Bits = static_cast<uint8_t*>(bits);
  hDC = CreateCompatibleDC(nullptr);
  SelectObject(hDC, Handle);
  Scanlines.resize(size_t(AbsHeight));
  for (int32_t i = 0; i < AbsHeight; ++i) Scanlines[size_t(i)] = Bits + size_t(i) * size_t(BytesPerRow);
  if (OnChange) OnChange();
}

void TFastDIB::SetSizeInfo(const BITMAPINFO& info) {
  const BITMAPINFOHEADER& h = info.bmiHeader;
  int32_t r = 0, g = 0, b = 0;
  if (h.biCompression == BI_BITFIELDS && (h.biBitCount == 16 || h.biBitCount == 32)) {
    uint32_t masks[3];
    std::memcpy(masks, info.bmiColors, 12);
    r = MaskWidth(masks[0]);
    g = MaskWidth(masks[1]);
    b = MaskWidth(masks[2]);
  }
  if (h.biBitCount <= 8) {
    // A stated count of 1 to 256 is used, otherwise the full table for the depth: 4 bits with
    // biClrUsed 0 copies 16 entries.
    const uint32_t n = h.biClrUsed && h.biClrUsed <= 256 ? h.biClrUsed : std::min(256u, 1u << h.biBitCount);
    std::fill(std::begin(Info.bmiColors), std::end(Info.bmiColors), RGBQUAD{});
    std::memcpy(Info.bmiColors, info.bmiColors, n * 4);
    Info.bmiHeader.biClrUsed = h.biClrUsed <= 256 ? h.biClrUsed : 0;
    Release();  // a new colour table needs a new section
  }
  SetSizeEx(h.biWidth, h.biHeight, h.biBitCount, r, g, b);
}

void TFastDIB::MakeCopy(TFastDIB* source, bool copyPixels) {
  SetSizeInfo(source->Info);
  if (copyPixels && Bits && source->Bits) std::memcpy(Bits, source->Bits, size_t(std::min(Size, source->Size)));
}

void TFastDIB::SetBrush(UINT style, ULONG_PTR hatch, COLORREF color) {
  LOGBRUSH lb;
  lb.lbStyle = style;
  lb.lbHatch = hatch;
  lb.lbColor = color;
  // The new brush is selected before the old one is deleted, since a brush must not be deleted
  // while a context still has it selected.
  HBRUSH old = Brush;
  Brush = CreateBrushIndirect(&lb);
  if (hDC && Brush) SelectObject(hDC, Brush);
  if (old) DeleteObject(old);
}

void TFastDIB::FillRect(const RECT& rect) {
  if (hDC && Brush) ::FillRect(hDC, &rect, Brush);
}

void TFastDIB::SaveToStream(TStream* stream) {
  const BITMAPINFOHEADER& h = Info.bmiHeader;
  // Bytes between the 54 header bytes and the pixels: an 8-bit DIB with biClrUsed 0 has 256
  // entries, so c is 1024 and bfOffBits 1078.
  int32_t c = 0;
  if (h.biClrUsed) c = int32_t(std::min<DWORD>(h.biClrUsed, 256)) * 4;
  else if (h.biCompression == BI_BITFIELDS) c = 12;
  else if (Bpp <= 8) c = (1 << Bpp) * 4;
  BITMAPFILEHEADER f;
  f.bfSize = DWORD(Size + c + 54);
  f.bfOffBits = DWORD(c + 54);
  auto write = [stream](const void* data, int32_t count) {
    if (count > 0 && stream->WriteData(data, count) != count) throw EStreamWriteError();
  };
  write(&f, 14);
  write(&h, 40);
  write(Info.bmiColors, c);
  if (Bits) write(Bits, Size);
}

void TFastDIB::SaveToFile(const WideString& fileName) {
  TOwned<TFileStream> file = MakeOwned<TFileStream>(fileName, GENERIC_WRITE, uint8_t(0), uint8_t(CREATE_ALWAYS));
  SaveToStream(file.get());
}

void TFastDIB::DecodeRLE8(std::span<const uint8_t> data) {
  DecodeRle(data, false, TRlePolicy::Clip, AbsHeight, [this](int64_t x, int64_t y, const uint8_t* cells, int32_t n) {
    for (int32_t k = 0; k < n; ++k)
      if (x + k >= 0 && x + k < Width) Scanlines[size_t(y)][x + k] = cells[k];
    return true;
  });
}

void TFastDIB::DecodeRLE4(std::span<const uint8_t> data) {
  DecodeRle(data, true, TRlePolicy::Clip, AbsHeight, [this](int64_t x, int64_t y, const uint8_t* cells, int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
      const int64_t at = x + k;
      if (at < 0 || at >= Width) continue;
      uint8_t& byte = Scanlines[size_t(y)][at / 2];
      // Two pixels share a byte, the even one in the high half: x = 3 writes the low half of byte
      // 1 and keeps its neighbour.
      byte = (at & 1) ? uint8_t((byte & 0xF0) | cells[k]) : uint8_t((byte & 0x0F) | cells[k] << 4);
    }
    return true;
  });
}

// ---- TDibBitmap --------------------------------------------------------------------------------
TDibBitmap::TDibBitmap(TFastDIB* dib, TCommonPixelFormat* format, bool owns) : FDIB(dib), FOwns(owns) {
  LVX_ASSERT(dib && format && dib->Bpp == format->BitsPerPixel, "Pixel Formats Not Compatible");
  // The rows point straight into the DIB's pixels, so the DIB must outlive this bitmap and must
  // not be resized while it is in use.
  TScanLines rows(size_t(dib->AbsHeight));
  // Bottom-up DIBs keep the top row last in memory.
  for (int32_t y = 0; y < dib->AbsHeight; ++y)
    rows[size_t(y)] = dib->Height > 0 ? dib->Scanlines[size_t(dib->AbsHeight - 1 - y)] : dib->Scanlines[size_t(y)];
  SetScanLines(SIZE{dib->Width, dib->AbsHeight}, std::move(rows), format);
}

void TDibBitmap::Dispose() {
  if (FOwns) FreeAndNil(FDIB);
  TSysBitmap::Dispose();
}

TCommonPixelFormat* DibBitsToPixelFormat(int32_t bitCount) {
  switch (bitCount) {
    case 8: return pfY8;
    case 15: return pfB5G5R5X1;
    case 16: return pfB5G6R5;
    case 24: return pfR8G8B8;
    case 32: return pfA8R8G8B8;
    default: LVX_ASSERT_FAIL("DibBitsToPixelFormat - Unsupported Bit Count");
  }
}

TDibBitmap* WrapFastDIB(TFastDIB* dib, bool owns) {
  // SetSize makes 16-bit DIBs 5-5-5; they are told apart by their 5-bit green and looked up as 15.
  const int32_t bits = dib->Bpp == 16 && dib->GBits == 5 ? 15 : dib->Bpp;
  TCommonPixelFormat* format = DibBitsToPixelFormat(bits);
  return new TDibBitmap(dib, format, owns);
}

namespace {
TBitmapFactoryHook gPreviousFactory = nullptr;
}

TBitmap* DibBitmapFactory(int32_t width, int32_t height, TCommonPixelFormat* format,
                          const TProgressEvent& progress, TBitmap* source, TBitmapClass cls) {
  const int32_t bits = format ? format->BitsPerPixel : 0;
  // The count is tested first because DibBitsToPixelFormat asserts on counts it does not know.
  // Comparing the format turns away 16-bit formats other than B5G6R5.
  const bool dibFormat = (bits == 8 || bits == 16 || bits == 24 || bits == 32) && DibBitsToPixelFormat(bits) == format;
  if (cls != TDibBitmap::StaticClass() || !dibFormat)
    return gPreviousFactory ? gPreviousFactory(width, height, format, progress, source, cls) : nullptr;
  TOwned<TFastDIB> dib = MakeOwned<TFastDIB>();
  if (bits == 8)  // grey pixels show as grey
    for (int i = 0; i < 256; ++i) dib->Info.bmiColors[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
  if (bits == 16) dib->SetSizeEx(width, height, 16, 5, 6, 5);  // the layout "B5G6R5" names
  else dib->SetSize(width, height, bits);
  // dib keeps ownership until the constructor has returned, so an exception there still frees it;
  // after that, release leaves it to the bitmap.
  TOwned<TDibBitmap> b(new TDibBitmap(dib.get(), format, true));
  dib.release();
  b->OnProgress = progress;
  if (source) b->CopyFrom(source);
  return b.release();
}

// ---- processor features ------------------------------------------------------------------------
void ReadCPUFeatures(TCPUFeatures& f) {
  f = TCPUFeatures{};
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  // Leaf 0 returns the vendor text in EBX, EDX, ECX order, hence b, d, c. The 13th byte stays zero
  // from the reset and ends the string.
  if (__get_cpuid(0, &a, &b, &c, &d)) {
    std::memcpy(f.Vendor, &b, 4);
    std::memcpy(f.Vendor + 4, &d, 4);
    std::memcpy(f.Vendor + 8, &c, 4);
    const unsigned maxLeaf = a;
    if (maxLeaf >= 1 && __get_cpuid(1, &a, &b, &c, &d)) {
      f.Family = int32_t((a >> 8) & 15);
      f.Model = int32_t((a >> 4) & 15);
      if (d & (1u << 15)) f.Flags |= cfCMOV;
      if (d & (1u << 23)) f.Flags |= cfMMX;
      if (d & (1u << 25)) f.Flags |= cfSSE;
      if (d & (1u << 26)) f.Flags |= cfSSE2;
    }
    if (__get_cpuid(0x80000000u, &a, &b, &c, &d) && a >= 0x80000001u && __get_cpuid(0x80000001u, &a, &b, &c, &d)) {
      if (d & (1u << 22)) f.Flags |= cfMMXExt;
      if (d & (1u << 31)) f.Flags |= cf3DNow;
      if (d & (1u << 30)) f.Flags |= cf3DNowExt;
    }
  }
#endif
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  f.Count = n > 0 ? int32_t(n) : 1;
}

namespace {
void InitFastDIB() {
  // Saved before the hook is replaced; otherwise the factory would forward to itself without end.
  gPreviousFactory = BitmapFactoryHook;
  BitmapFactoryHook = DibBitmapFactory;
  ReadCPUFeatures(CPUFeatures);
}
void FiniFastDIB() { BitmapFactoryHook = gPreviousFactory; }
TUnitRegistration gFastDIBUnit(2012, "FastDIB", InitFastDIB, FiniFastDIB);
}  // namespace
