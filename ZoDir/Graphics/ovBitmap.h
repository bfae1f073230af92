// Bitmaps: a width x height grid of pixels in one pixel format. TBitmap is the base;
// TDirectBitmap keeps its own zero-filled rows. New bitmaps come from BitmapFactoryHook, a chain
// to which each storage unit adds a link (the last installed is asked first and hands requests
// it does not serve to the link it replaced).
#pragma once

#include "ZoDir/Graphics/ovPixelFormat.h"

#include <functional>
#include <memory>
#include <span>

// Bitmap classes as values: each class names its parent, so "the wanted class or one of its
// ancestors" can be asked of a class that has no object yet.
struct TBitmapClassInfo {
  const char* Name;
  const TBitmapClassInfo* Parent;
};
using TBitmapClass = const TBitmapClassInfo*;
// True when cls is ancestor or descends from it.
bool ClassInheritsFrom(TBitmapClass cls, TBitmapClass ancestor);

#define LVX_BITMAP_CLASS(Name, Parent)                                            \
public:                                                                           \
  static TBitmapClass StaticClass() {                                             \
    static const TBitmapClassInfo info{#Name, Parent::StaticClass()};             \
    return &info;                                                                 \
  }                                                                               \
  TBitmapClass BitmapClass() const override { return StaticClass(); }            \
private:

// Receives the fraction of work done (0..1); answers false to stop.
using TProgressEvent = std::function<bool(float)>;

// The largest pixel block a bitmap or DIB may have: the byte counts of rows and pictures are
// 32-bit values in the bitmap headers.
inline constexpr int64_t MaxBitmapBytes = 0x7FFFFFFF;
// Bytes of a width x height picture at bytesPerPixel; raises EOutOfMemory naming the size when
// it is negative or above MaxBitmapBytes.
size_t CheckedBitmapBytes(int64_t width, int64_t height, int64_t bytesPerPixel);

class TBitmap : public TCommonObject {
  LVX_CLASS(TBitmap)
public:
  static TBitmapClass StaticClass() {
    static const TBitmapClassInfo info{"TBitmap", nullptr};
    return &info;
  }
  virtual TBitmapClass BitmapClass() const { return StaticClass(); }

  // An independent copy in the bitmap's format and class (null when no factory link makes it).
  virtual TBitmap* Clone();
  // Copies count pixels of row y from column x as raw bytes into buffer from offset; returns the
  // bytes copied.
  virtual int32_t GetPixels(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) = 0;
  virtual int32_t GetPixels8(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) = 0;
  virtual int32_t GetPixels16(std::span<uint16_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) = 0;
  virtual int32_t GetPixels24(std::span<TFColor> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) = 0;
  virtual int32_t GetPixels32(std::span<TFColorA> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) = 0;
  // Copies the source pixels from sourcePoint on into destRect of this bitmap, converting the
  // format; both sides are clipped first.
  virtual void CopyRect(const RECT& destRect, TBitmap* source, POINT sourcePoint) = 0;
  // Fills a rectangle (clipped to the bitmap) with an "A8R8G8B8" colour.
  virtual void FillRect(const RECT& rect, TColor32 color) = 0;
  void CopyFrom(TBitmap* source);

  // A copy through the factory: a null format means the bitmap's own; a null progress pointer
  // the bitmap's own callback.
  TBitmap* CreateCopy(TCommonPixelFormat* format, TBitmapClass cls, const TProgressEvent* progress = nullptr);
  // The callback's answer; true without a callback.
  bool DoProgress(float fraction) {
    return !OnProgress || OnProgress(fraction);
  }

  int32_t Width = 0;
  int32_t Height = 0;
  TCommonPixelFormat* PixelFormat = nullptr;  // shared, never freed by the bitmap
  TProgressEvent OnProgress;
};

// A bitmap with rows of its own, zero-filled at creation.
class TDirectBitmap : public TBitmap {
  LVX_CLASS(TDirectBitmap)
  LVX_BITMAP_CLASS(TDirectBitmap, TBitmap)
public:
  TDirectBitmap(int32_t width, int32_t height, TCommonPixelFormat* format);

  int32_t GetPixels(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  int32_t GetPixels8(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  int32_t GetPixels16(std::span<uint16_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  int32_t GetPixels24(std::span<TFColor> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  int32_t GetPixels32(std::span<TFColorA> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  void CopyRect(const RECT& destRect, TBitmap* source, POINT sourcePoint) override;
  void FillRect(const RECT& rect, TColor32 color) override;

  uint8_t* Row(int32_t y) const { return FPixels.get() + size_t(y) * FRowBytes; }
  int32_t RowBytes() const { return int32_t(FRowBytes); }

private:
  template <class T>
  int32_t GetTyped(std::span<T> buffer, int32_t offset, int32_t x, int32_t y, int32_t count, const char* name);
  struct TFree {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t, TFree> FPixels;
  size_t FRowBytes = 0;
};

// The factory hook: a new bitmap of the wanted class (null: the default) with the pixels of
// source (converted) when one is given; null when no link serves the request.
using TBitmapFactoryHook = TBitmap* (*)(int32_t width, int32_t height, TCommonPixelFormat* format,
                                        const TProgressEvent& progress, TBitmap* source, TBitmapClass cls);
extern TBitmapFactoryHook BitmapFactoryHook;
// The first link: answers for TDirectBitmap and its ancestors.
TBitmap* DirectBitmapFactory(int32_t width, int32_t height, TCommonPixelFormat* format,
                             const TProgressEvent& progress, TBitmap* source, TBitmapClass cls);

// True when format is null or the bitmap's, and cls is null or an ancestor of its class.
bool BitmapMatches(const TBitmap* bitmap, const TPixelFormat* format, TBitmapClass cls);

// Clips a copy of width x height pixels from (sx, sy) of a source to (x, y) of a destination
// against both; false when nothing is left.
bool ClipBlitRects(int32_t& x, int32_t& y, int32_t& width, int32_t& height, int32_t& sx, int32_t& sy,
                   const SIZE& destSize, const SIZE& sourceSize);
