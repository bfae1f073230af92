// DIB sections, brushes, rectangle fills and blits of the GDI stand-in. A DIB section is a
// zero-filled heap block laid out as its BITMAPINFO says: rows padded to 4 bytes, bottom-up for a
// positive height, top-down for a negative one.
#pragma once

#include "Platform/Gdi/GdiObjects.h"

#include <vector>

inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_RLE8 = 1;
inline constexpr DWORD BI_RLE4 = 2;
inline constexpr DWORD BI_BITFIELDS = 3;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr UINT DIB_PAL_COLORS = 1;

#pragma pack(push, 1)
struct BITMAPINFOHEADER {
  DWORD biSize = 40;
  LONG biWidth = 0;
  LONG biHeight = 0;
  WORD biPlanes = 1;
  WORD biBitCount = 0;
  DWORD biCompression = BI_RGB;
  DWORD biSizeImage = 0;
  LONG biXPelsPerMeter = 0;
  LONG biYPelsPerMeter = 0;
  DWORD biClrUsed = 0;
  DWORD biClrImportant = 0;
};
struct RGBQUAD {
  BYTE rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};
// The header with room for 256 colour entries (or three colour masks in the first three).
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[256];
};
struct BITMAPFILEHEADER {
  WORD bfType = 0x4D42;
  DWORD bfSize = 0;
  WORD bfReserved1 = 0, bfReserved2 = 0;
  DWORD bfOffBits = 0;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40 && sizeof(BITMAPINFO) == 1064 && sizeof(BITMAPFILEHEADER) == 14);

// Bytes per row of a DIB: bits rounded up to 32; -1 when it does not fit 31 bits.
int64_t DibRowBytes(int64_t width, int32_t bitCount);

// A DIB section as a GDI bitmap object.
class TGdiDibSection final : public TGdiBitmap {
public:
  ~TGdiDibSection() override;
  bool GetSurface(TGdiSurface& surface) override;
  BITMAPINFOHEADER Header;
  uint32_t Masks[3] = {};           // red, green, blue (16 and 32 bits)
  std::vector<uint32_t> Palette;    // up to 8 bits
  uint8_t* Bits = nullptr;
  int64_t Stride = 0;               // bytes per row
  std::recursive_mutex Lock;
  // A large picture's own mapping (Bits lies inside it); null when Bits came from calloc.
  void* Mapping = nullptr;
  size_t MappingBytes = 0;
};

// A DIB section laid out by info; bits receives the pixels. Null (and the last error set) for
// an invalid header or when the block cannot be allocated; sizes above 2 GB are refused.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);

// ---- brushes -------------------------------------------------------------------------------
inline constexpr UINT BS_SOLID = 0;
inline constexpr UINT BS_NULL = 1;
inline constexpr UINT BS_HOLLOW = BS_NULL;
inline constexpr UINT BS_HATCHED = 2;
inline constexpr UINT BS_PATTERN = 3;
inline constexpr int HS_HORIZONTAL = 0;
inline constexpr int HS_VERTICAL = 1;
inline constexpr int HS_FDIAGONAL = 2;
inline constexpr int HS_BDIAGONAL = 3;
inline constexpr int HS_CROSS = 4;
inline constexpr int HS_DIAGCROSS = 5;

struct LOGBRUSH {
  UINT lbStyle = BS_SOLID;
  COLORREF lbColor = 0;
  ULONG_PTR lbHatch = 0;  // hatch style, or the pattern bitmap's handle
};

class TGdiBrush final : public TGdiObject {
public:
  DWORD ObjectType() const override { return OBJ_BRUSH; }
  UINT Style = BS_SOLID;
  COLORREF Color = 0;
  int Hatch = 0;
  // Pattern brushes: a copy of the bitmap's colours, row by row from the top.
  int32_t PatternWidth = 0, PatternHeight = 0;
  std::vector<COLORREF> Pattern;
};

HBRUSH CreateSolidBrush(COLORREF color);
// One shared brush per system colour, made at first use; callers never delete it.
HBRUSH GetSysColorBrush(int index);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
// Copies the bitmap's pixels; the bitmap may be deleted afterwards.
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);

// Fills the rectangle (right and bottom excluded) of the DC's surface with the brush; hatches
// draw their background in the DC's background colour unless its mode is TRANSPARENT. Brush
// patterns are aligned to the surface's origin.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);

inline constexpr DWORD SRCCOPY = 0x00CC0020;
// Copies pixels between two DCs, converting between their formats; SRCCOPY only.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop);

// Pixel values of a surface (colour tables: the nearest entry).
uint32_t GdiColorToPixel(const TGdiSurface& surface, COLORREF color);
COLORREF GdiPixelToColor(const TGdiSurface& surface, int32_t x, int32_t y);

// ---- stretching --------------------------------------------------------------------------------
// Both copy the source rectangle onto the destination rectangle, each destination pixel taking
// the source pixel under its centre (negative sizes mirror). SRCCOPY only; the destination's
// surface clips. StretchDIBits reads a packed DIB (its rows as the header lays them out, so for a
// bottom-up DIB ySrc counts from the bottom row, as GDI does) and returns the number of
// destination rows written, 0 on failure; StretchBlt reads another DC's surface.
int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
BOOL StretchBlt(HDC dest, int xDest, int yDest, int destWidth, int destHeight, HDC source, int xSrc, int ySrc,
                int srcWidth, int srcHeight, DWORD rop);
