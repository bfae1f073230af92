/*
 * Moves text and pictures between the program and the system clipboard. Copying brings a bitmap or
 * image to a TFastDIB, packs it with BuildClipboardDib and hands the block to the system; pasting
 * checks the block with ParseClipboardDib before ClipboardDibToFastDIB makes a picture of its own
 * from it. Each transfer is bracketed by Open and Close, which count their nesting, so a caller
 * can hold the clipboard open across several transfers.
 */
#include "ZoDir/Win32/winClipbrd.h"

#include "Platform/User/UserClipboard.h"
#include "Platform/Win32/Win32Units.h"
#include "ZoDir/Graphics/ovImage.h"
#include "ZoDir/Win32/FastDIB.h"
#include "ZoDir/Win32/oxExceptions.h"

#include <cstring>

namespace {

uint32_t ColourTableEntries(uint32_t bitCount) { return bitCount <= 8 ? (1u << bitCount) : 0; }

// Bytes of one padded row of width pixels of the bit count.
int64_t RowBytes(int64_t width, int64_t bitCount) { return ((width * bitCount + 31) / 32) * 4; }

// The first callback installs a TClipboard as the program's clipboard object, the second puts null
// in its place.
TUnitRegistration gWinClipbrdUnit(2160, "winClipbrd", [] { SetClipbrd(new TClipboard); },
                        [] { SetClipbrd(nullptr); });

}  // namespace

uint32_t ClipboardDibHeaderSize(const BITMAPINFOHEADER& h) {
  if (h.biBitCount <= 8) return 40 + 4 * ColourTableEntries(h.biBitCount);
  if ((h.biBitCount == 16 || h.biBitCount == 32) && h.biCompression == BI_BITFIELDS) return 52;
  return 40;
}

std::vector<uint8_t> BuildClipboardDib(const BITMAPINFO& info, std::span<const uint8_t> pixels) {
  const uint32_t headerSize = ClipboardDibHeaderSize(info.bmiHeader);
  std::vector<uint8_t> block(headerSize + pixels.size());
  BITMAPINFOHEADER h = info.bmiHeader;
  // Exactly 40 header bytes are written, and a reader finds the colour table or masks by this
  // size, whatever size info carried.
  h.biSize = 40;
  memcpy(block.data(), &h, 40);
  // bmiColors holds either the colour table or the three masks, so one copy serves both. For a
  // 24-bit picture headerSize is 40 and nothing is copied.
  memcpy(block.data() + 40, info.bmiColors, headerSize - 40);
  if (!pixels.empty()) memcpy(block.data() + headerSize, pixels.data(), pixels.size());
  return block;
}

std::optional<TClipboardDib> ParseClipboardDib(std::span<const uint8_t> block) {
  if (block.size() < 40) return std::nullopt;
  TClipboardDib out;
  BITMAPINFOHEADER& h = out.Info.bmiHeader;
  memcpy(&h, block.data(), 40);
  if (h.biSize < 40 || h.biSize > block.size()) return std::nullopt;
  const uint32_t bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return std::nullopt;
  const int64_t width = h.biWidth;
  // Widened before it is negated, because the smallest 32-bit height has no positive counterpart
  // in 32 bits.
  const int64_t height = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
  if (width <= 0 || height <= 0 || width > kMaxClipboardDibSide || height > kMaxClipboardDibSide ||
      width * height > kMaxClipboardDibPixels)
    return std::nullopt;
  switch (h.biCompression) {
    case BI_RGB: break;
    // Run-length data is defined for bottom-up pictures only, so a negative height, which means
    // top-down rows, is refused.
    case BI_RLE8: if (bpp != 8 || h.biHeight < 0) return std::nullopt; break;
    case BI_RLE4: if (bpp != 4 || h.biHeight < 0) return std::nullopt; break;
    case BI_BITFIELDS: if (bpp != 16 && bpp != 32) return std::nullopt; break;
    default: return std::nullopt;
  }
  // The colour table or the three masks follow the header.
  size_t offset = h.biSize;
  if (bpp <= 8) {
    const uint32_t maxColours = ColourTableEntries(bpp);
    const uint32_t colours = h.biClrUsed == 0 ? maxColours : h.biClrUsed;
    if (colours > maxColours) return std::nullopt;
    // biSize was checked against the block, so offset is at most block.size() and the subtraction
    // cannot wrap.
    if (block.size() - offset < size_t(colours) * 4) return std::nullopt;
    memcpy(out.Info.bmiColors, block.data() + offset, size_t(colours) * 4);
    offset += size_t(colours) * 4;
  } else if (h.biCompression == BI_BITFIELDS) {
    // Masks are part of a 52-byte (or larger) header, else they follow a 40-byte one.
    if (h.biSize >= 52) {
      memcpy(out.Info.bmiColors, block.data() + 40, 12);
    } else {
      if (block.size() - offset < 12) return std::nullopt;
      memcpy(out.Info.bmiColors, block.data() + offset, 12);
      offset += 12;
    }
    uint32_t masks[3];
    memcpy(masks, out.Info.bmiColors, 12);
    // Zero masks must be refused before the loop below, as __builtin_ctz is undefined for zero.
    if (!masks[0] || !masks[1] || !masks[2]) return std::nullopt;
    // Each mask one run of bits, the three apart from each other.
    for (uint32_t m : masks) {
      // Shifted down, an unbroken run is one less than a power of two: 0xF800 becomes 0x1F, and
      // 0x1F & 0x20 is 0. A mask with a gap such as 0x5 gives 0x5 & 0x6 = 4 and is refused.
      const uint32_t low = m >> __builtin_ctz(m);
      if ((low & (low + 1)) != 0) return std::nullopt;
    }
    if ((masks[0] & masks[1]) || (masks[0] & masks[2]) || (masks[1] & masks[2])) return std::nullopt;
    if (bpp == 16 && ((masks[0] | masks[1] | masks[2]) >> 16)) return std::nullopt;
  }
  const size_t available = block.size() - offset;
  // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, which take 12 bytes. The caps on
  // the sides keep the product far inside 64 bits.
  const int64_t rows = RowBytes(width, bpp) * height;
  size_t size;
  if (h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4) {
    // The length of run-length data does not follow from width and height, so the header has to
    // state it.
    if (h.biSizeImage == 0 || h.biSizeImage > available) return std::nullopt;
    size = h.biSizeImage;
  } else {
    if (h.biSizeImage != 0 && h.biSizeImage > available) return std::nullopt;
    if (rows > int64_t(available)) return std::nullopt;
    size = size_t(rows);
  }
  // Info now has the plain layout, with the table or masks directly after 40 bytes, even if the
  // block came with a larger header.
  h.biSize = 40;
  out.Pixels = block.subspan(offset, size);
  return out;
}

// The result is a new object that the caller owns. Its pixels are copied or decoded out of the
// block, so the block may be released afterwards.
TFastDIB* ClipboardDibToFastDIB(const TClipboardDib& dib) {
  auto* fast = new TFastDIB;
  try {
    fast->SetSizeInfo(dib.Info);
    if (fast->Width <= 0 || fast->AbsHeight <= 0 || !fast->Bits) {
      FreeObject(fast);
      return nullptr;
    }
    if (dib.Info.bmiHeader.biCompression == BI_RLE8)
      fast->DecodeRLE8(dib.Pixels);
    else if (dib.Info.bmiHeader.biCompression == BI_RLE4)
      fast->DecodeRLE4(dib.Pixels);
    else
      memcpy(fast->Bits, dib.Pixels.data(), std::min(dib.Pixels.size(), size_t(fast->Size)));
  } catch (...) {
    FreeObject(fast);
    throw;
  }
  return fast;
}

// ---- TClipboard ---------------------------------------------------------------------------------

void TClipboard::Dispose() {
  while (FCount > 0) Close();
  TClipbrd::Dispose();
}

// Only the outermost call opens the system clipboard. If that fails, the exception leaves before
// FCount is raised, so no Close is owed.
void TClipboard::Open() {
  if (FCount == 0) {
    // No application window is at hand at this level: the clipboard is opened without owner.
    FOwner = nullptr;
    if (!OpenClipboard(FOwner)) throw Exception("Cannot open clipboard");
    FEmptied = false;
  }
  ++FCount;
}

void TClipboard::Close() {
  // A surplus Close is ignored, which keeps FCount from going negative.
  if (FCount == 0) return;
  if (--FCount == 0) {
    CloseClipboard();
    FOwner = nullptr;
  }
}

void TClipboard::Clear() {
  Open();
  EmptyClipboard();
  Close();
}

WideString TClipboard::GetText() {
  Open();
  WideString text;
  try {
    if (HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
      const auto* units = static_cast<const char16_t*>(GlobalLock(block));
      // The block's size bounds the search for the terminator, since another program may have
      // stored text without one. The block can also be larger than its text, so the size alone
      // does not give the length.
      const size_t count = GlobalSize(block) / 2;
      size_t n = 0;
      while (n < count && units[n]) ++n;
      text.assign(units, n);
      GlobalUnlock(block);
    }
  } catch (...) {
    Close();
    throw;
  }
  Close();
  return text;
}

void TClipboard::SetText(const WideString& text) {
  Open();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, (text.size() + 1) * 2);
  try {
    if (!block) throw EOutOfMemory();
    memcpy(GlobalLock(block), text.c_str(), (text.size() + 1) * 2);
    GlobalUnlock(block);
    // The old contents go only once the new block is filled, so a failed allocation leaves the
    // clipboard as it was.
    EmptyClipboard();
    if (!SetClipboardData(CF_UNICODETEXT, block)) throw Exception("Cannot set clipboard data");
  } catch (...) {
    // The system takes the block over only when SetClipboardData succeeds. On each way into this
    // handler it still belongs to us.
    if (block) GlobalFree(block);
    Close();
    throw;
  }
  Close();
}

void TClipboard::SetDIB(TFastDIB* dib) {
  Open();
  HGLOBAL block = nullptr;
  try {
    // The outermost Open resets FEmptied. Within one open session the first picture therefore
    // clears the clipboard, and later ones are added without clearing it again.
    if (!FEmptied) {
      EmptyClipboard();
      FEmptied = true;
    }
    const auto bytes = BuildClipboardDib(
        dib->Info, std::span<const uint8_t>(dib->Bits, dib->Bits ? size_t(dib->Size) : 0));
    block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, bytes.size());
    if (!block) throw EOutOfMemory();
    memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    if (!SetClipboardData(CF_DIB, block)) throw Exception("Cannot set clipboard data");
  } catch (...) {
    if (block) GlobalFree(block);
    Close();
    throw;
  }
  Close();
}

bool TClipboard::CopyBitmap(TBitmap* bitmap, const WideString& name) {
  if (!bitmap) return false;
  if (auto* dibBitmap = dynamic_cast<TDibBitmap*>(bitmap)) {
    TFastDIB* dib = dibBitmap->DIB();
    if (!dib || dib->Width <= 0 || dib->AbsHeight <= 0) return false;
    SetDIB(dib);
    FImageName = name;
    return true;
  }
  // Other bitmaps become DIB bitmaps through the factory first.
  TBitmap* converted = BitmapFactoryHook(bitmap->Width, bitmap->Height, bitmap->PixelFormat, nullptr, bitmap,
                                         TDibBitmap::StaticClass());
  if (!converted) return false;
  bool done = false;
  try {
    // The factory was asked for a TDibBitmap, which the branch above handles. The converted bitmap
    // is a temporary and is freed both on return and on an exception.
    done = CopyBitmap(converted, name);
  } catch (...) {
    FreeObject(converted);
    throw;
  }
  FreeObject(converted);
  return done;
}

bool TClipboard::CopyImage(TImage* image) {
  if (!image || !image->Store()) return false;
  TBitmap* level = image->Store()->GetLevelBitmap(0, nullptr, TDibBitmap::StaticClass());
  auto* dibBitmap = dynamic_cast<TDibBitmap*>(level);
  if (!dibBitmap || !dibBitmap->DIB() || dibBitmap->DIB()->Width <= 0 ||
      dibBitmap->DIB()->AbsHeight <= 0)
    return false;
  SetDIB(dibBitmap->DIB());
  FImageName = image->Params.Name;
  return true;
}

TBitmap* TClipboard::PasteBitmap() {
  Open();
  TFastDIB* dib = nullptr;
  try {
    if (HANDLE block = GetClipboardData(CF_DIB)) {
      const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
      const auto parsed = ParseClipboardDib(std::span<const uint8_t>(bytes, GlobalSize(block)));
      // The parsed pixels are a view into the locked block, so the picture has to be made before
      // GlobalUnlock.
      if (parsed) dib = ClipboardDibToFastDIB(*parsed);
      GlobalUnlock(block);
    }
  } catch (...) {
    Close();
    throw;
  }
  Close();
  if (!dib) return nullptr;
  TDibBitmap* wrapped = WrapFastDIB(dib, true);
  return wrapped;
}
