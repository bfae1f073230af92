// Scan-line bitmaps: TSysBitmap works on a table of row pointers (top row first) into memory that
// somebody else may own: the rows of a TDirectBitmap, a rectangle of another bitmap, a DIB
// section. Pixel loops address rows through the table without bounds checks.
#pragma once

#include "ZoDir/Graphics/ovBitmap.h"

#include <vector>

using TScanLines = std::vector<uint8_t*>;

class TSysBitmap : public TBitmap {
  LVX_CLASS(TSysBitmap)
  LVX_BITMAP_CLASS(TSysBitmap, TBitmap)
public:
  TSysBitmap(SIZE size, TScanLines scanLines, TCommonPixelFormat* format);

  int32_t GetPixels(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  int32_t GetPixels8(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  int32_t GetPixels16(std::span<uint16_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  int32_t GetPixels24(std::span<TFColor> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  int32_t GetPixels32(std::span<TFColorA> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  void CopyRect(const RECT& destRect, TBitmap* source, POINT sourcePoint) override;
  void FillRect(const RECT& rect, TColor32 color) override;

  uint8_t* ScanLine(int32_t y) const { return FScanLines[size_t(y)]; }
  const TScanLines& ScanLines() const { return FScanLines; }
  // Row y seen as pixels of 1, 2, 3 or 4 bytes.
  uint16_t* Row16(int32_t y) const { return reinterpret_cast<uint16_t*>(FScanLines[size_t(y)]); }
  TFColor* Row24(int32_t y) const { return reinterpret_cast<TFColor*>(FScanLines[size_t(y)]); }
  TFColorA* Row32(int32_t y) const { return reinterpret_cast<TFColorA*>(FScanLines[size_t(y)]); }

protected:
  // Subclasses that build their table after construction.
  TSysBitmap() = default;
  void SetScanLines(SIZE size, TScanLines scanLines, TCommonPixelFormat* format);
  TScanLines FScanLines;
};

// A scan-line bitmap on borrowed memory; frees its owner object when told to own it.
class TRefBitmap : public TSysBitmap {
  LVX_CLASS(TRefBitmap)
  LVX_BITMAP_CLASS(TRefBitmap, TSysBitmap)
public:
  TRefBitmap(SIZE size, bool owns, TCommonObject* owner, TScanLines scanLines, TCommonPixelFormat* format);
  void Dispose() override;
protected:
  TRefBitmap() = default;
  TCommonObject* FOwner = nullptr;
  bool FOwns = false;
};

// A view of a rectangle of another scan-line bitmap: writing the crop writes the source.
class TCropBitmap : public TRefBitmap {
  LVX_CLASS(TCropBitmap)
  LVX_BITMAP_CLASS(TCropBitmap, TRefBitmap)
public:
  TCropBitmap(const RECT& rect, bool owns, TSysBitmap* source);
};

// A scan-line view of a TDirectBitmap.
class TSysDirectWrapper : public TSysBitmap {
  LVX_CLASS(TSysDirectWrapper)
  LVX_BITMAP_CLASS(TSysDirectWrapper, TSysBitmap)
public:
  TSysDirectWrapper(TDirectBitmap* bitmap, bool owns);
  void Dispose() override;
  TDirectBitmap* DirectBitmap() const { return FBitmap; }
  bool OwnsBitmap() const { return FOwns; }
  // Hands the direct bitmap's ownership to the wrapper.
  void TakeOwnership() { FOwns = true; }
private:
  TDirectBitmap* FBitmap = nullptr;
  bool FOwns = false;
};

// The factory link of this unit: answers for a null class and for TSysDirectWrapper and its
// ancestors with an owning TSysDirectWrapper; hands other classes on.
TBitmap* SysBitmapFactory(int32_t width, int32_t height, TCommonPixelFormat* format,
                          const TProgressEvent& progress, TBitmap* source, TBitmapClass cls);

// A working bitmap through the factory (class TSysBitmap). Raises EInvalidCast when the factory
// answers with another class.
TSysBitmap* CreateSysBitmap(int32_t width, int32_t height, TCommonPixelFormat* format);
inline TSysBitmap* CreateSysBitmapSized(SIZE size, TCommonPixelFormat* format) {
  return CreateSysBitmap(size.cx, size.cy, format);
}
inline int32_t BytesPerPixel(const TSysBitmap* bitmap) { return bitmap->PixelFormat->BytesPerPixel; }
