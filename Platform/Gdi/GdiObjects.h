// The core of the GDI stand-in: the handle table of GDI objects, device contexts and the pixel
// surfaces they draw into. Bitmaps, brushes and fonts are TGdiObject descendants defined by
// their own modules; a DC keeps a shared reference to what is selected into it, so deleting a
// selected object never leaves the DC with a dangling pointer.
#pragma once

#include "Platform/Win32/Win32Types.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

using HGDIOBJ = void*;
struct HDC__;
using HDC = HDC__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HFONT__;
using HFONT = HFONT__*;
struct HPEN__;
using HPEN = HPEN__*;
using COLORREF = DWORD;

inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return COLORREF(r) | COLORREF(g) << 8 | COLORREF(b) << 16; }
inline constexpr BYTE GetRValue(COLORREF c) { return BYTE(c); }
inline constexpr BYTE GetGValue(COLORREF c) { return BYTE(c >> 8); }
inline constexpr BYTE GetBValue(COLORREF c) { return BYTE(c >> 16); }

// Object types (GetObjectType).
inline constexpr DWORD OBJ_PEN = 1;
inline constexpr DWORD OBJ_BRUSH = 2;
inline constexpr DWORD OBJ_DC = 3;
inline constexpr DWORD OBJ_FONT = 6;
inline constexpr DWORD OBJ_BITMAP = 7;
inline constexpr DWORD OBJ_MEMDC = 10;

// GetDeviceCaps indexes.
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;

// Background modes.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// A pixel buffer a DC draws into. Scan0 is the top row; Stride is the signed byte step from a
// row to the one below it (negative for bottom-up bitmaps).
struct TGdiSurface {
  uint8_t* Scan0 = nullptr;
  int32_t Width = 0;
  int32_t Height = 0;
  intptr_t Stride = 0;
  int32_t BitsPerPixel = 0;
  // Guards the pixels while drawing (window backing stores are shared with the GUI thread).
  std::recursive_mutex* Lock = nullptr;
  // Told which part changed after drawing (window backing stores present it); may be empty.
  std::function<void(const RECT&)> MarkDirty;
  // 16- and 32-bit pixels: the colour masks (all 0: 5-5-5 for 16 bits, 8-8-8 for 32 bits).
  uint32_t RedMask = 0, GreenMask = 0, BlueMask = 0;
  // Up to 8 bits per pixel: the colour table (entries B, G, R, 0 read little-endian).
  const uint32_t* Palette = nullptr;
  int32_t PaletteSize = 0;

  // Window surfaces: drawing changes only these rectangles (the window's visible region, not
  // overlapping, within the surface); unclipped surfaces take drawing everywhere.
  bool Clipped = false;
  std::vector<RECT> Clip;

  uint8_t* Row(int32_t y) const { return Scan0 + intptr_t(y) * Stride; }
};

// Calls draw with each part of r (a rectangle within the surface) that the surface's clip
// lets through.
template <class F>
void GdiForEachClipped(const TGdiSurface& s, const RECT& r, F&& draw) {
  if (!s.Clipped) {
    draw(r);
    return;
  }
  for (const RECT& c : s.Clip) {
    const RECT p{std::max(r.left, c.left), std::max(r.top, c.top), std::min(r.right, c.right),
                 std::min(r.bottom, c.bottom)};
    if (p.left < p.right && p.top < p.bottom) draw(p);
  }
}

class TGdiObject {
public:
  virtual ~TGdiObject() = default;
  virtual DWORD ObjectType() const = 0;
};

// A bitmap object: anything that can hand out its surface.
class TGdiBitmap : public TGdiObject {
public:
  DWORD ObjectType() const override { return OBJ_BITMAP; }
  virtual bool GetSurface(TGdiSurface& surface) = 0;
};

// The handle table. Handles are never reused within a process.
HGDIOBJ GdiRegisterObject(std::shared_ptr<TGdiObject> object);
std::shared_ptr<TGdiObject> GdiLookupObject(HGDIOBJ handle);
template <class T>
std::shared_ptr<T> GdiLookup(HGDIOBJ handle) {
  return std::dynamic_pointer_cast<T>(GdiLookupObject(handle));
}
// Removes a handle from the table; false for an unknown handle. Selected objects live on in
// their DCs until deselected.
bool GdiUnregisterObject(HGDIOBJ handle);
size_t GdiObjectCount();

class TGdiDC : public TGdiObject {
public:
  // Printer DCs (made by the printer layer) draw into the page bitmap held in Bitmap while a
  // page is open; information contexts are printer DCs that never get one.
  enum class TKind { Memory, Window, Screen, Printer };
  explicit TGdiDC(TKind kind, HWND window = nullptr) : Kind(kind), Window(window) {}
  DWORD ObjectType() const override { return Kind == TKind::Memory ? OBJ_MEMDC : OBJ_DC; }

  const TKind Kind;
  const HWND Window;
  std::recursive_mutex StateLock;
  std::shared_ptr<TGdiObject> Bitmap;  // memory DCs
  std::shared_ptr<TGdiObject> Brush;
  std::shared_ptr<TGdiObject> Pen;
  std::shared_ptr<TGdiObject> Font;
  HGDIOBJ BitmapHandle = nullptr, BrushHandle = nullptr, PenHandle = nullptr, FontHandle = nullptr;
  COLORREF TextColor = RGB(0, 0, 0);
  COLORREF BkColor = RGB(255, 255, 255);
  int BkMode = OPAQUE;
  // Printer DCs: the page in device pixels and the resolution GetDeviceCaps reports.
  int32_t DeviceWidth = 0, DeviceHeight = 0, DevicePixelsPerInch = 96;
};

// Window surfaces come from the window layer, which installs this provider; returns the one
// installed before.
using TWindowSurfaceProvider = std::function<bool(HWND window, TGdiSurface& surface)>;
TWindowSurfaceProvider SetWindowSurfaceProvider(TWindowSurfaceProvider provider);

HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// GetDC(nullptr) is the screen DC (32 bits per pixel, no pixels of its own).
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// Selects a bitmap (memory DCs only), brush, pen or font; returns the previous one of its kind
// (null on failure).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
DWORD GetObjectType(HGDIOBJ object);
int GetDeviceCaps(HDC dc, int index);
// The surface a DC draws into: the selected bitmap of a memory DC, the backing store of a
// window DC. False for the screen DC or a DC without pixels.
bool GdiGetDCSurface(HDC dc, TGdiSurface& surface);
std::shared_ptr<TGdiDC> GdiLookupDC(HDC dc);

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
