/*
 * Keeps GDI objects in one process-wide table from handle to shared reference, and builds the
 * device context calls on it. A call looks its handle up under the table lock and then works on
 * its own reference, so an object deleted meanwhile by another thread lives until the call ends.
 * Selecting stores a reference in the DC beside the handle value, both guarded by the DC's
 * StateLock. Drawing code asks for a DC's surface, which comes from the selected bitmap or, for a
 * window, from the installed provider.
 */
#include "Platform/Gdi/GdiObjects.h"

#include "Platform/User/UserWindows.h"
#include "Platform/Win32/Win32Kernel.h"

#include <unordered_map>
#include <utility>

namespace {

struct TTable {
  std::mutex Lock;
  std::unordered_map<uintptr_t, std::shared_ptr<TGdiObject>> Objects;
  // Handles run 0x1000, 0x1004 and so on, so a null handle is not found in the table.
  uintptr_t Next = 0x1000;
};

TTable& Table() {
  static TTable* t = new TTable;  // outlives static objects that release handles
  return *t;
}

std::mutex gProviderLock;
// Guarded by gProviderLock.
TWindowSurfaceProvider gProvider;

// The default bitmap of a new memory DC: one monochrome pixel.
class TStockBitmap final : public TGdiBitmap {
public:
  bool GetSurface(TGdiSurface& s) override {
    // Clears any lock, masks, palette or clip left from the caller's earlier use of s.
    s = TGdiSurface{};
    s.Scan0 = FPixel;
    s.Width = 1;
    s.Height = 1;
    // Even a row of one bit is padded to 4 bytes.
    s.Stride = 4;
    s.BitsPerPixel = 1;
    return true;
  }
private:
  uint8_t FPixel[4] = {};
};

// Registers on first use, so it must not be called with the table lock held. From then on the
// bitmap counts in GdiObjectCount.
HGDIOBJ StockBitmap() {
  static HGDIOBJ h = GdiRegisterObject(std::make_shared<TStockBitmap>());
  return h;
}

}  // namespace

HGDIOBJ GdiRegisterObject(std::shared_ptr<TGdiObject> object) {
  if (!object) return nullptr;
  auto& t = Table();
  std::lock_guard<std::mutex> g(t.Lock);
  const uintptr_t id = t.Next;
  t.Next += 4;
  t.Objects.emplace(id, std::move(object));
  return reinterpret_cast<HGDIOBJ>(id);
}

std::shared_ptr<TGdiObject> GdiLookupObject(HGDIOBJ handle) {
  auto& t = Table();
  std::lock_guard<std::mutex> g(t.Lock);
  auto it = t.Objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.Objects.end() ? nullptr : it->second;
}

bool GdiUnregisterObject(HGDIOBJ handle) {
  // Declared before the guard and so destroyed after it. A destructor that releases further
  // handles would otherwise lock the non-recursive table mutex a second time.
  std::shared_ptr<TGdiObject> released;  // freed outside the table lock
  auto& t = Table();
  std::lock_guard<std::mutex> g(t.Lock);
  auto it = t.Objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.Objects.end()) return false;
  released = std::move(it->second);
  t.Objects.erase(it);
  return true;
}

size_t GdiObjectCount() {
  auto& t = Table();
  std::lock_guard<std::mutex> g(t.Lock);
  return t.Objects.size();
}

std::shared_ptr<TGdiDC> GdiLookupDC(HDC dc) { return GdiLookup<TGdiDC>(dc); }

// Returning the old provider lets the caller put it back later.
TWindowSurfaceProvider SetWindowSurfaceProvider(TWindowSurfaceProvider provider) {
  std::lock_guard<std::mutex> g(gProviderLock);
  return std::exchange(gProvider, std::move(provider));
}

HDC CreateCompatibleDC(HDC) {
  auto dc = std::make_shared<TGdiDC>(TGdiDC::TKind::Memory);
  // Starting with a real bitmap gives the first SelectObject of a bitmap a handle to return, which
  // the caller can select again when done.
  dc->BitmapHandle = StockBitmap();
  dc->Bitmap = GdiLookupObject(dc->BitmapHandle);
  return static_cast<HDC>(GdiRegisterObject(dc));
}

BOOL DeleteDC(HDC dc) {
  if (!GdiLookupDC(dc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return GdiUnregisterObject(dc);
}

HDC GetDC(HWND window) {
  auto dc = std::make_shared<TGdiDC>(window ? TGdiDC::TKind::Window : TGdiDC::TKind::Screen, window);
  return static_cast<HDC>(GdiRegisterObject(dc));
}

int ReleaseDC(HWND, HDC dc) {
  auto d = GdiLookupDC(dc);
  // Memory DCs are refused here and end through DeleteDC.
  if (!d || d->Kind == TGdiDC::TKind::Memory) return 0;
  return GdiUnregisterObject(dc) ? 1 : 0;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  auto d = GdiLookupDC(dc);
  auto o = GdiLookupObject(object);
  if (!d || !o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> g(d->StateLock);
  // Point at the reference and handle of one kind, which must change together.
  std::shared_ptr<TGdiObject>* slot = nullptr;
  HGDIOBJ* handle = nullptr;
  switch (o->ObjectType()) {
    case OBJ_BITMAP:
      if (d->Kind != TGdiDC::TKind::Memory) return nullptr;
      slot = &d->Bitmap;
      handle = &d->BitmapHandle;
      break;
    case OBJ_BRUSH: slot = &d->Brush; handle = &d->BrushHandle; break;
    case OBJ_PEN: slot = &d->Pen; handle = &d->PenHandle; break;
    case OBJ_FONT: slot = &d->Font; handle = &d->FontHandle; break;
    default: return nullptr;
  }
  // Replacing the reference below frees the old object if its handle was already deleted and
  // nothing else holds it.
  HGDIOBJ previous = *handle;
  *slot = std::move(o);
  *handle = object;
  return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
  auto o = GdiLookupObject(object);
  // DCs share the handle table but are removed through DeleteDC or ReleaseDC.
  if (!o || o->ObjectType() == OBJ_DC || o->ObjectType() == OBJ_MEMDC) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (object == StockBitmap()) return 1;  // stock objects stay
  return GdiUnregisterObject(object);
}

DWORD GetObjectType(HGDIOBJ object) {
  auto o = GdiLookupObject(object);
  return o ? o->ObjectType() : 0;
}

// The surface carries raw pointers and no reference to the bitmap, so it is usable only while
// something else, such as the DC's selection, keeps the bitmap alive.
bool GdiGetDCSurface(HDC dc, TGdiSurface& surface) {
  auto d = GdiLookupDC(dc);
  if (!d) return false;
  switch (d->Kind) {
    case TGdiDC::TKind::Memory:
    case TGdiDC::TKind::Printer: {
      std::shared_ptr<TGdiObject> bitmap;
      {
        std::lock_guard<std::recursive_mutex> g(d->StateLock);
        bitmap = d->Bitmap;
      }
      // Null when nothing is selected, as in a printer DC with no open page; the result is then
      // false.
      auto b = std::dynamic_pointer_cast<TGdiBitmap>(bitmap);
      return b && b->GetSurface(surface);
    }
    case TGdiDC::TKind::Window: {
      // Copied so that the provider runs without gProviderLock held.
      TWindowSurfaceProvider provider;
      {
        std::lock_guard<std::mutex> g(gProviderLock);
        provider = gProvider;
      }
      return provider && provider(d->Window, surface);
    }
    case TGdiDC::TKind::Screen:
      return false;
  }
  return false;
}

int GetDeviceCaps(HDC dc, int index) {
  auto d = GdiLookupDC(dc);
  if (!d) return 0;
  if (d->Kind == TGdiDC::TKind::Printer) {
    switch (index) {
      case BITSPIXEL: return 24;
      case PLANES: return 1;
      case LOGPIXELSX:
      case LOGPIXELSY: return d->DevicePixelsPerInch;
      case HORZRES: return d->DeviceWidth;
      case VERTRES: return d->DeviceHeight;
      default: return 0;
    }
  }
  switch (index) {
    case BITSPIXEL: {
      // A memory DC reports the depth of its selected bitmap, so a new one answers 1 because of
      // the stock bitmap.
      if (d->Kind == TGdiDC::TKind::Memory) {
        TGdiSurface s;
        if (GdiGetDCSurface(dc, s)) return s.BitsPerPixel;
      }
      return 32;
    }
    case PLANES: return 1;
    case LOGPIXELSX:
    case LOGPIXELSY: return ScreenLogicalDpi();
    case HORZRES:
    case VERTRES: {
      TGdiSurface s;
      if (GdiGetDCSurface(dc, s)) return index == HORZRES ? s.Width : s.Height;
      // The screen DC ends here, as it has no surface to measure.
      return 0;
    }
    default: return 0;
  }
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  auto d = GdiLookupDC(dc);
  // Cannot be mistaken for a previous colour made by RGB, which leaves the top byte 0.
  if (!d) return 0xFFFFFFFFu;
  std::lock_guard<std::recursive_mutex> g(d->StateLock);
  return std::exchange(d->TextColor, color);
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  auto d = GdiLookupDC(dc);
  if (!d) return 0xFFFFFFFFu;
  std::lock_guard<std::recursive_mutex> g(d->StateLock);
  return std::exchange(d->BkColor, color);
}

int SetBkMode(HDC dc, int mode) {
  auto d = GdiLookupDC(dc);
  // 0 is neither TRANSPARENT (1) nor OPAQUE (2), so it can stand for failure.
  if (!d) return 0;
  std::lock_guard<std::recursive_mutex> g(d->StateLock);
  return std::exchange(d->BkMode, mode);
}
