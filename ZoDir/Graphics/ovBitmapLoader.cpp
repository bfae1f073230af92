/*
 * Reads a BMP picture from a stream into a new TDirectBitmap. ReadBmpStream notes the start
 * position and calls Decode, which checks the two headers, picks the pixel format and hands over
 * to ReadPlainRows or ReadRle; TBmpInfo carries the header values between them. A picture that is
 * not accepted ends in null, either returned directly or by way of TBmpRefused, which
 * ReadBmpStream catches. In both cases, and when another exception passes through, the stream is
 * put back to its start position.
 */
#include "ZoDir/Graphics/ovBitmapLoader.h"

#include "ZoDir/Graphics/ovRleDecoder.h"
#include "ZoDir/ovStream.h"

#include <cstring>
#include <vector>

namespace {

inline uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

struct TBmpRefused {};

struct TBmpInfo {
  // The offsets stored in the file count from here, so the picture may begin anywhere in a larger
  // stream.
  int64_t Start = 0;       // P
  int64_t StreamSize = 0;
  uint32_t DataOffset = 0;
  uint32_t HeaderSize = 0;
  int32_t Width = 0;
  int32_t Height = 0;      // as stored
  int32_t Rows = 0;        // |height|
  uint16_t Bits = 0;
  uint32_t Compression = 0;
  uint32_t ColorsUsed = 0;
  int64_t Stride = 0;
};

void ReadExactOrRefuse(TStream* s, void* buffer, int32_t count) {
  if (s->ReadData(buffer, count) != count) throw TBmpRefused{};
}

void SeekOrRefuse(TStream* s, int64_t position, int64_t size) {
  if (position < 0 || position > size) throw TBmpRefused{};
  s->SetPosition(position);
}

// 2^bits entries; the colours-used count of them are read, the rest stay black.
std::vector<TFColor> ReadPalette(TStream* s, const TBmpInfo& info) {
  const uint32_t full = 1u << info.Bits;
  // With 4 bits and 10 colours used, 40 bytes are read and entries 10 to 15 still exist, so each
  // 4-bit index finds an entry. A count above the full size is cut to it.
  const uint32_t count = info.ColorsUsed == 0 || info.ColorsUsed > full ? full : info.ColorsUsed;
  std::vector<uint8_t> raw(size_t(count) * 4);
  ReadExactOrRefuse(s, raw.data(), int32_t(raw.size()));
  std::vector<TFColor> palette(full);
  for (uint32_t i = 0; i < count; ++i) palette[i] = TFColor{raw[i * 4], raw[i * 4 + 1], raw[i * 4 + 2]};
  return palette;
}

int32_t DestRow(const TBmpInfo& info, int32_t fileRow) {
  // A positive height means that the bottom row comes first in the file: of 4 rows, file row 0
  // goes to row 3.
  return info.Height > 0 ? info.Rows - 1 - fileRow : fileRow;
}

TDirectBitmap* ReadPlainRows(TStream* s, const TBmpInfo& info, TCommonPixelFormat* format,
                             const std::vector<TFColor>& palette) {
  const int32_t w = info.Width;
  const int64_t rowBytes = info.Bits >= 16 ? int64_t(w) * (info.Bits / 8)
                                           : (int64_t(w) * info.Bits + 7) / 8;
  // Every row must be present: a truncated file is refused instead of showing black rows.
  const int64_t first = info.Start + int64_t(info.DataOffset);
  // Dividing first shows that rows times stride is small enough for the next check to multiply
  // without overflow. That check asks only for the pixel bytes of the last row, as its padding may
  // be absent.
  if (first > info.StreamSize || int64_t(info.Rows) - 1 > (info.StreamSize - first) / info.Stride)
    throw TBmpRefused{};
  if (first + (int64_t(info.Rows) - 1) * info.Stride + rowBytes > info.StreamSize) throw TBmpRefused{};
  TOwned<TDirectBitmap> bitmap = MakeOwned<TDirectBitmap>(w, info.Rows, format);
  std::vector<uint8_t> packed(info.Bits < 16 ? size_t(rowBytes) : 0);
  for (int32_t m = 0; m < info.Rows; ++m) {
    s->SetPosition(first + int64_t(m) * info.Stride);
    uint8_t* row = bitmap->Row(DestRow(info, m));
    if (info.Bits >= 16) {
      // Decode chose a format with the same bytes per pixel, and bitmap rows have no padding, so
      // the bytes go in as they are.
      ReadExactOrRefuse(s, row, int32_t(rowBytes));
      continue;
    }
    ReadExactOrRefuse(s, packed.data(), int32_t(rowBytes));
    TFColor* out = reinterpret_cast<TFColor*>(row);
    const TFColor* pal = palette.data();
    const uint8_t* in = packed.data();
    if (info.Bits == 8) {
      for (int32_t x = 0; x < w; ++x) out[x] = pal[in[x]];
    } else if (info.Bits == 4) {
      int32_t x = 0;
      for (; x + 1 < w; x += 2) {
        const uint8_t b = in[x >> 1];
        out[x] = pal[b >> 4];
        out[x + 1] = pal[b & 15];
      }
      // An odd width ends in the high half of a byte: for width 5, pixel 4 comes from in[2] >> 4.
      if (x < w) out[x] = pal[in[x >> 1] >> 4];
    } else {
      // The leftmost pixel is the highest bit: x 10 lies in byte 1 and is shifted down by 7 - 2 =
      // 5.
      for (int32_t x = 0; x < w; ++x) out[x] = pal[(in[x >> 3] >> (7 - (x & 7))) & 1];
    }
  }
  return bitmap.release();
}

// Run-length data unpacked into one index byte per pixel (rows of width bytes, file rows first
// to last), then through the palette into the bitmap. A run that passes the end of the picture
// is damage; one that passes the end of its row goes on in the next.
TDirectBitmap* ReadRle(TStream* s, const TBmpInfo& info, const std::vector<TFColor>& palette) {
  const int64_t first = info.Start + int64_t(info.DataOffset);
  SeekOrRefuse(s, first, info.StreamSize);
  const int64_t available = info.StreamSize - first;
  const int64_t area = int64_t(info.Width) * info.Rows;
  if (area > MaxBmpRlePixels(available)) throw TBmpRefused{};
  if (available > TMemoryStream::MaxSize) throw TBmpRefused{};
  std::vector<uint8_t> data(static_cast<size_t>(available));
  ReadExactOrRefuse(s, data.data(), int32_t(available));
  // Cells that no run writes keep index 0 and so show the first palette colour.
  std::vector<uint8_t> indexes(static_cast<size_t>(area));
  const bool decoded = DecodeRle(data, info.Compression == 2, TRlePolicy::Refuse, info.Rows,
                                 [&](int64_t x, int64_t y, const uint8_t* cells, int32_t n) {
                                   // In a picture 10 wide, 5 cells at x 8 of row 2 go to 28..32,
                                   // the last three of them into row 3.
                                   const int64_t at = y * info.Width + x;
                                   if (at + n > area) return false;
                                   std::memcpy(indexes.data() + at, cells, size_t(n));
                                   return true;
                                 });
  if (!decoded) throw TBmpRefused{};
  TOwned<TDirectBitmap> bitmap = MakeOwned<TDirectBitmap>(info.Width, info.Rows, pfR8G8B8);
  const TFColor* pal = palette.data();
  for (int32_t m = 0; m < info.Rows; ++m) {
    const uint8_t* in = indexes.data() + size_t(m) * size_t(info.Width);
    TFColor* out = reinterpret_cast<TFColor*>(bitmap->Row(DestRow(info, m)));
    for (int32_t x = 0; x < info.Width; ++x) out[x] = pal[in[x]];
  }
  return bitmap.release();
}

TDirectBitmap* Decode(TStream* s, TBmpInfo& info) {
  info.StreamSize = s->GetSize();
  if (info.StreamSize < 0 || info.StreamSize - info.Start < 14) return nullptr;
  uint8_t fh[14];
  ReadExactOrRefuse(s, fh, 14);
  if (Le16(fh) != 0x4D42) return nullptr;
  if (int64_t(Le32(fh + 2)) > info.StreamSize - info.Start) return nullptr;
  info.DataOffset = Le32(fh + 10);
  if (info.StreamSize - s->GetPosition() < 40) return nullptr;
  uint8_t ih[40];
  ReadExactOrRefuse(s, ih, 40);
  info.HeaderSize = Le32(ih);
  info.Width = int32_t(Le32(ih + 4));
  info.Height = int32_t(Le32(ih + 8));
  const uint16_t planes = Le16(ih + 12);
  info.Bits = Le16(ih + 14);
  info.Compression = Le32(ih + 16);
  info.ColorsUsed = Le32(ih + 32);
  if (!(info.Bits != 0 || info.Compression == 4 || info.Compression == 5)) return nullptr;
  // INT32_MIN has no positive counterpart in 32 bits, so it must be refused before the sign is
  // changed below.
  if (info.Width <= 0 || info.Height == 0 || info.Height == INT32_MIN || planes != 1 || info.Compression >= 6)
    return nullptr;
  info.Rows = info.Height < 0 ? -info.Height : info.Height;
  // File rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, and (120 +
  // 31) / 32 * 4 gives 16 bytes.
  info.Stride = (int64_t(info.Bits) * info.Width + 31) / 32 * 4;

  // The palette, or the masks after a 40-byte header, begin where the header ends, and its stored
  // size may be more than the 40 bytes read above.
  SeekOrRefuse(s, info.Start + 14 + int64_t(info.HeaderSize), info.StreamSize);
  TCommonPixelFormat* format = nullptr;
  std::vector<TFColor> palette;
  switch (info.Bits) {
    case 1: case 4: case 8:
      format = pfR8G8B8;
      palette = ReadPalette(s, info);
      break;
    case 16:
      if (info.Compression == 0) {
        format = pfB5G5R5X1;
      } else if (info.Compression == 3) {
        // Headers of 52 bytes and more carry the masks themselves, right after the first 40.
        if (info.HeaderSize >= 52) SeekOrRefuse(s, info.Start + 14 + 40, info.StreamSize);
        uint8_t masks[12];
        ReadExactOrRefuse(s, masks, 12);
        // The green mask alone decides: 0x3E0 has 5 bits and 0x7E0 has 6, and any other green mask
        // gives null.
        const uint32_t green = Le32(masks + 4);
        if (green == 0x3E0) format = pfB5G5R5X1;
        else if (green == 0x7E0) format = pfB5G6R5;
        else return nullptr;
      } else {
        return nullptr;
      }
      break;
    case 24:
      format = pfR8G8B8;
      break;
    case 32:
      if (info.Compression != 0 && info.Compression != 3) return nullptr;
      format = pfA8R8G8B8;
      break;
    default:
      return nullptr;
  }
  if (info.Compression == 0 || info.Compression == 3) {
    return ReadPlainRows(s, info, format, palette);
  }
  if ((info.Compression == 1 && info.Bits == 8) || (info.Compression == 2 && info.Bits == 4))
    return ReadRle(s, info, palette);
  return nullptr;
}

}  // namespace

TDirectBitmap* ReadBmpStream(TStream* stream) {
  TBmpInfo info;
  info.Start = stream->GetPosition();
  TDirectBitmap* bitmap = nullptr;
  try {
    bitmap = Decode(stream, info);
  } catch (const TBmpRefused&) {
    bitmap = nullptr;
  } catch (...) {
    stream->SetPosition(info.Start);
    throw;
  }
  // After a failure the caller can try another reader on the same bytes. After a success the
  // position stays behind the last data read, which need not be the end of the picture.
  if (!bitmap) stream->SetPosition(info.Start);
  return bitmap;
}
