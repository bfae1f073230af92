/*
 * Recognises picture files that begin with "OVGF", reads their text fields, and keeps the deflated
 * BMP in memory until its pixels are wanted. LoadGfxImage builds a TGfxImage and hands it to a
 * TGfxBitmapStore, whose LoadMipLevel calls DecodeGfxBitmap on the first request for level 0. A
 * failed load returns null with the stream back at its start, whereas a failed decode still yields
 * a bitmap filled with one colour.
 */
#include "ZoDir/Graphics/SysGfxLoader.h"

#include "ZoDir/Graphics/ovBitmapLoader.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/oxSysUtils.h"
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/oxZlibUnpack.h"
#include "ZoDir/ovStreamUtils.h"

#include <zlib.h>

#include <cstring>

namespace {

// Accepts strict UTF-8 only. Sequences that are cut short, overlong, in the surrogate range or
// above 0x10FFFF make the whole string invalid.
bool ValidUtf8(const std::string& s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const uint8_t c = uint8_t(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int more;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) more = 1, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) more = 2, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) more = 3, cp = c & 0x07;
    else return false;
    if (i + size_t(more) >= n) return false;
    for (int k = 1; k <= more; ++k) {
      const uint8_t d = uint8_t(s[i + size_t(k)]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    // Indexed by the number of continuation bytes, this holds the smallest code point that needs
    // that length. The bytes C0 AF decode to 0x2F, below 0x80, and are refused as overlong.
    static constexpr uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < least[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += size_t(more) + 1;
  }
  return true;
}

// The length prefix is little-endian and counts bytes, not characters. On failure text keeps its
// old value, but the stream has moved on.
bool ReadString(TStream* s, WideString& text) {
  uint8_t len[2];
  if (s->ReadData(len, 2) != 2) return false;
  const int32_t n = len[0] | len[1] << 8;
  std::string bytes(size_t(n), '\0');
  if (n > 0 && s->ReadData(bytes.data(), n) != n) return false;
  if (!ValidUtf8(bytes)) return false;
  text = Utf8ToUtf16(bytes);
  return true;
}

bool IntField(TGfxImage* image, const WideString& key, int32_t& value) {
  const WideString* text = image->FieldValue(key);
  return text && TryStrToInt(*text, value) == 0;
}

// Expects the magic, a 16-bit field count and that many key and value strings, and leaves the
// stream at the first payload byte. File, Width, Height and OriginalSize are required. After false
// the image may be half filled and should be dropped.
bool ReadHeader(TStream* s, TGfxImage* image) {
  uint8_t head[6];
  if (s->ReadData(head, 6) != 6 || std::memcmp(head, "OVGF", 4) != 0) return false;
  const int32_t count = head[4] | head[5] << 8;
  for (int32_t i = 0; i < count; ++i) {
    WideString key, value;
    if (!ReadString(s, key) || !ReadString(s, value)) return false;
    image->Fields->FindOrAdd(key)->Add(new TFieldValue(value));
  }
  const WideString* file = image->FieldValue(u"File");
  if (!file) return false;
  image->FileName = *file;
  if (!IntField(image, u"Width", image->Width) || !IntField(image, u"Height", image->Height) ||
      !IntField(image, u"OriginalSize", image->OriginalSize))
    return false;
  // A size the picture cannot have would reach the level code as a broken or huge bitmap.
  return image->Width > 0 && image->Height > 0 && int64_t(image->Width) * image->Height <= MaxGfxPixels;
}

// The width and height in the BMP header at the start of the payload, when it unpacks that far.
bool PeekBmpSize(TMemoryStream* payload, int32_t& width, int32_t& height) {
  z_stream z{};
  // Negative window bits select raw deflate data, without a zlib header or checksum.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  // 26 bytes reach just past the height: a BMP keeps its width at offset 18 and its height at
  // offset 22, four bytes each.
  uint8_t head[26];
  z.next_in = payload->Data();
  z.avail_in = uInt(payload->GetSize());
  z.next_out = head;
  z.avail_out = sizeof head;
  int r = Z_OK;
  while (z.avail_out > 0 && r == Z_OK) r = inflate(&z, Z_SYNC_FLUSH);
  // Success is judged by the filled buffer and not by r, which may already be Z_STREAM_END for a
  // tiny payload.
  const bool whole = z.avail_out == 0;
  inflateEnd(&z);
  if (!whole || head[0] != 'B' || head[1] != 'M') return false;
  width = int32_t(uint32_t(head[18]) | uint32_t(head[19]) << 8 | uint32_t(head[20]) << 16 | uint32_t(head[21]) << 24);
  int32_t h = int32_t(uint32_t(head[22]) | uint32_t(head[23]) << 8 | uint32_t(head[24]) << 16 | uint32_t(head[25]) << 24);
  // INT32_MIN has no positive counterpart, so it must go before the negation. Other negative
  // heights are valid and mean rows stored from the top down.
  if (h == INT32_MIN) return false;
  height = h < 0 ? -h : h;
  return width > 0 && height > 0 && int64_t(width) * height <= MaxGfxPixels;
}

}  // namespace

// ---- TGfxImage -----------------------------------------------------------------------------
TGfxImage::TGfxImage() : Fields(new THashList(251)) {}

void TGfxImage::Dispose() {
  if (Fields) {
    Fields->Clear(true);
    FreeAndNil(Fields);
  }
  FreeAndNil(Bitmap);
  FreeAndNil(Payload);
  TCommonObject::Dispose();
}

// The pointer leads into the stored field, so it holds only while Fields keeps that item.
const WideString* TGfxImage::FieldValue(const WideString& key) {
  TKeyItem* item = Fields->Find(key);
  if (!item || item->Count() == 0) return nullptr;
  return &item->At<TFieldValue>(0)->Value;
}

// ---- TGfxBitmapStore -----------------------------------------------------------------------
TGfxBitmapStore::TGfxBitmapStore(const WideString& name, const TLevelFilterMethod& filter, void* data,
                                 TGfxImage* image)
    : TSysBitmapStore(name, filter, data, pfA8R8G8B8,
                      image ? SIZE{image->Width, image->Height} : SIZE{0, 0}),
      FImage(image) {
  // The base class has been constructed by now, which is why the initialiser list tests image for
  // null itself.
  LVX_ASSERT(image != nullptr, "TGfxBitmapStore.Create - Image is nil");
}

void TGfxBitmapStore::Dispose() {
  FreeAndNil(FImage);
  TSysBitmapStore::Dispose();
}

void TGfxBitmapStore::LoadMipLevel(int32_t index, TMipLevelResult& result) {
  if (index != 0) return;
  result.Bitmap = DecodeGfxBitmap(FImage);
  // The bitmap stays with FImage, which frees it in Dispose; a second owner would free it twice.
  result.Owns = false;
  result.Index = 0;
}

// ---- loading ---------------------------------------------------------------------------------
TBitmapStore* LoadGfxImage(TStream* stream, const WideString& name, bool owns, const TLevelFilterMethod& filter,
                           void* data) {
  const int64_t start = stream->GetPosition();
  uint8_t magic[4];
  const bool isGfx = stream->ReadData(magic, 4) == 4 && std::memcmp(magic, "OVGF", 4) == 0;
  // Rewinding lets the caller offer the stream to another loader after null.
  stream->SetPosition(start);
  if (!isGfx) return nullptr;

  TOwned<TGfxImage> image = MakeOwned<TGfxImage>();
  bool good = false;
  try {
    if (ReadHeader(stream, image.get())) {
      const int64_t rest = stream->GetSize() - stream->GetPosition();
      if (rest >= 0 && rest <= TMemoryStream::MaxSize) {
        // The payload is copied because decoding happens later, when the source stream may already
        // be freed.
        TOwned<TMemoryStream> copy = MakeOwned<TMemoryStream>();
        if (copy->CopyFrom(stream, rest) == rest) {
          int32_t w, h;
          // The store takes its size from the image when it is constructed, so the size must be
          // settled before any decoding. Where they differ, the BMP header overrides the fields.
          if (PeekBmpSize(copy.get(), w, h) && (w != image->Width || h != image->Height)) {
            image->Width = w;
            image->Height = h;
          }
          copy->SetPosition(0);
          if (auto* partial = dynamic_cast<TPartialStream*>(stream); partial && partial->ProgressCallback()) {
            auto* window = new TPartialStream(copy.get(), 0, rest, true);
            // Released only once the window exists, so copy still frees the data if the
            // construction throws.
            copy.release();
            window->SetProgress(partial->PieceSize(), partial->ProgressCallback(), partial->ProgressData());
            image->Payload = window;
          } else {
            image->Payload = copy.release();
          }
          good = true;
        }
      }
    }
  } catch (const Exception&) {
    good = false;
  }
  if (!good) {
    stream->SetPosition(start);
    return nullptr;
  }
  image->PixelFormat = pfA8R8G8B8;
  image->Name = name;
  TGfxBitmapStore* store = new TGfxBitmapStore(name, filter, data, image.release());
  // The stream is freed only on success; after null it still belongs to the caller.
  if (owns) FreeObject(stream);
  return store;
}

namespace {
TDirectBitmap* Unpack(TGfxImage* image) {
  TStream* payload = image->Payload;
  payload->SetPosition(0);
  TOwned<TMemoryStream> bmp = MakeOwned<TMemoryStream>();
  TOwned<TInflator> inflator = MakeOwned<TInflator>();
  // A BMP of the picture's size needs at most 4 bytes a pixel and its headers and palette.
  inflator->OutputLimit = std::min<int64_t>(TMemoryStream::MaxSize,
                                            int64_t(image->Width) * image->Height * 4 + 65536);
  inflator->InflateToStream(payload, bmp.get());
  // This window only borrows bmp, which lives until the function returns. It exists to report
  // progress while the BMP is read.
  TOwned<TPartialStream> window = MakeOwned<TPartialStream>(bmp.get(), 0, bmp->GetSize(), false);
  if (auto* partial = dynamic_cast<TPartialStream*>(payload); partial && partial->ProgressCallback())
    window->SetProgress(partial->PieceSize(), partial->ProgressCallback(), partial->ProgressData());
  return ReadBmpStream(window.get());
}
}  // namespace

// Decodes once and keeps the result, so later calls return the same bitmap, which the image owns.
// Null comes back only when there is neither a bitmap nor a payload.
TDirectBitmap* DecodeGfxBitmap(TGfxImage* image) {
  if (image->Bitmap || !image->Payload) return image->Bitmap;
  TDirectBitmap* bitmap = nullptr;
  try {
    bitmap = Unpack(image);
  } catch (const Exception&) {
    bitmap = nullptr;
  }
  if (!bitmap) {
    bitmap = new TDirectBitmap(image->Width, image->Height, pfA8R8G8B8);
    bitmap->FillRect(RECT{0, 0, image->Width, image->Height}, GfxFallbackColor);
  }
  // The packed data is no longer needed. Dropping it also means a failed decode is not tried
  // again, as the filled bitmap is kept.
  FreeAndNil(image->Payload);
  image->Bitmap = bitmap;
  return bitmap;
}

namespace {
TUnitRegistration gSysGfxLoaderUnit(2030, "SysGfxLoader", [] {
  // The extensions include those of common formats, so the magic in the file, not its name,
  // decides whether LoadGfxImage takes it.
  RegisterImageLoader(LoadGfxImage, {u".ovgfx", u".bmp", u".dib", u".png", u".gif"});
});
}  // namespace
