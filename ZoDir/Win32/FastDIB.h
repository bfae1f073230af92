// DIB sections with their memory device context and row table (TFastDIB), the bridge that makes
// one usable as a scan-line bitmap (TDibBitmap), the DIB link of the bitmap factory, and the
// processor features read at start-up.
#pragma once

#include "Platform/Gdi/GdiBitmaps.h"
#include "ZoDir/Graphics/SysBitmap.h"

#include <functional>
#include <span>

class TStream;

class TFastDIB : public TCommonObject {
  LVX_CLASS(TFastDIB)
public:
  TFastDIB();
  void Dispose() override;

  // (Re)creates the DIB: bit counts 1, 4, 8, 16, 24, 32; 0 means the screen's. Raises
  // EOutOfMemory when the pixels cannot be had.
  void SetSize(int32_t width, int32_t height, int32_t bitCount);
  // The same from a full header (run-length compression becomes uncompressed; masks and colour
  // tables are taken over).
  void SetSizeInfo(const BITMAPINFO& info);
  // The source's header and, on request, its pixels.
  void MakeCopy(TFastDIB* source, bool copyPixels);
  // A new brush (style 0 solid) selected into the memory context; the previous one is deleted.
  void SetBrush(UINT style, ULONG_PTR hatch, COLORREF color);
  void FillRect(const RECT& rect);
  // Writes the BMP file image; raises EStreamWriteError when the stream takes less.
  void SaveToStream(TStream* stream);
  // The same into a new file (an existing one is replaced), opened without sharing.
  void SaveToFile(const WideString& fileName);
  // Unpack Windows run-length data into the rows, from the first row in memory; writes outside
  // the DIB and reads beyond the data are dropped.
  void DecodeRLE8(std::span<const uint8_t> data);
  void DecodeRLE4(std::span<const uint8_t> data);

  uint8_t* ScanLine(int32_t memoryRow) const { return Scanlines[size_t(memoryRow)]; }

  BITMAPINFO Info{};
  int32_t Width = 0;
  int32_t Height = 0;     // as given: positive for bottom-up
  int32_t AbsHeight = 0;  // the row count
  int32_t Bpp = 0;
  int32_t BytesPerRow = 0;
  int32_t Gap = 0;        // padding bytes per row
  int32_t Size = 0;       // bytes of pixel data
  uint8_t* Bits = nullptr;
  HBITMAP Handle = nullptr;
  HDC hDC = nullptr;
  HBRUSH Brush = nullptr;
  int32_t RBits = 0, GBits = 0, BBits = 0;
  uint32_t RMask = 0, GMask = 0, BMask = 0;
  std::vector<uint8_t*> Scanlines;  // memory order
  bool DIBSection = true;
  std::function<void()> OnChange;

  // SetSize with component sizes (the DIB uses bit fields when they are given).
  void SetSizeEx(int32_t width, int32_t height, int32_t bitCount, int32_t r, int32_t g, int32_t b);

private:
  void Release();
  void Create();
};

// A TFastDIB as a scan-line bitmap: row 0 is the top row of the picture.
class TDibBitmap : public TSysBitmap {
  LVX_CLASS(TDibBitmap)
  LVX_BITMAP_CLASS(TDibBitmap, TSysBitmap)
public:
  TDibBitmap(TFastDIB* dib, TCommonPixelFormat* format, bool owns);
  void Dispose() override;
  TFastDIB* DIB() const { return FDIB; }
private:
  TFastDIB* FDIB;
  bool FOwns;
};

// 8 "Y8", 15 "B5G5R5X1", 16 "B5G6R5", 24 "R8G8B8", 32 "A8R8G8B8"; other counts assert.
TCommonPixelFormat* DibBitsToPixelFormat(int32_t bitCount);
// A TDibBitmap in the format of the DIB's layout (a 16-bit DIB with 5-bit green is "B5G5R5X1").
TDibBitmap* WrapFastDIB(TFastDIB* dib, bool owns);
// The factory link: only the class TDibBitmap itself, in a DIB format.
TBitmap* DibBitmapFactory(int32_t width, int32_t height, TCommonPixelFormat* format,
                          const TProgressEvent& progress, TBitmap* source, TBitmapClass cls);

// ---- processor features --------------------------------------------------------------------
inline constexpr uint8_t cfCMOV = 0x01, cfMMX = 0x02, cfMMXExt = 0x04, cfSSE = 0x08, cfSSE2 = 0x10,
                         cf3DNow = 0x20, cf3DNowExt = 0x40;
struct TCPUFeatures {
  char Vendor[13] = {};
  uint8_t Flags = 0;
  int32_t Family = 0;
  int32_t Model = 0;
  int32_t Count = 1;
};
extern TCPUFeatures CPUFeatures;
void ReadCPUFeatures(TCPUFeatures& features);
