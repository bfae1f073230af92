// The clipboard object over the window services' clipboard, and the CF_DIB block format as
// pure functions on bytes.
#pragma once

#include "Platform/Gdi/GdiBitmaps.h"
#include "ZoDir/ovClipbrd.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class TFastDIB;

// Header bytes of a CF_DIB block: 40 + 4 x 2^bpp up to 8 bits per pixel, 52 for 16 or 32 bits
// with bit fields, else 40.
uint32_t ClipboardDibHeaderSize(const BITMAPINFOHEADER& header);
// The block: the header (and colour table or masks) from info, then the pixel bytes.
std::vector<uint8_t> BuildClipboardDib(const BITMAPINFO& info, std::span<const uint8_t> pixels);

// The largest picture a pasted block may describe.
inline constexpr int64_t kMaxClipboardDibPixels = int64_t(1) << 28;
inline constexpr int32_t kMaxClipboardDibSide = 1 << 16;

struct TClipboardDib {
  BITMAPINFO Info{};                // header, colour table or masks
  std::span<const uint8_t> Pixels;  // in the block: raw rows or run-length data
};
// Checks a block against itself: header size, bit count, colours, masks, image size and the
// rows of width x height x bits must fit the block and the caps. Nothing when they do not.
std::optional<TClipboardDib> ParseClipboardDib(std::span<const uint8_t> block);
// The DIB of a parsed block (run-length data decoded); null when it is empty.
TFastDIB* ClipboardDibToFastDIB(const TClipboardDib& dib);

class TClipboard : public TClipbrd {
  LVX_CLASS(TClipboard)
public:
  void Dispose() override;
  WideString GetText() override;
  void SetText(const WideString& text) override;
  bool CopyBitmap(TBitmap* bitmap, const WideString& name) override;
  bool CopyImage(TImage* image) override;
  TBitmap* PasteBitmap() override;
  void Clear();
  void Close();
  void Open();

  int32_t OpenCount() const { return FCount; }
  const WideString& LastImageName() const { return FImageName; }

private:
  void SetDIB(TFastDIB* dib);
  int32_t FCount = 0;
  HWND FOwner = nullptr;
  bool FEmptied = false;
  WideString FImageName;
};
