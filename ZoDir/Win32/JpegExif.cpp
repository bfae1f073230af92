/*
 * Finds the Exif segment of a JPEG and reads its TIFF directories into the record. LoadFromStream
 * walks the marker segments and passes the first Exif block to ReadBlock, which goes through the
 * first directory, remembers where the Exif directory lies and goes through that one second.
 * Positions inside the block count from its own first byte, and a position outside it gives a zero
 * or empty field instead of an error.
 */
#include "ZoDir/Win32/JpegExif.h"

#include "LvxLib2/CacheStream.h"
#include "ZoDir/ovStream.h"

#include <cstring>

namespace {

// Reads of the TIFF block, every offset bounded by it.
struct TTiffReader {
  const std::vector<uint8_t>& Data;
  bool Big;
  // Subtracting avoids a sum that could overflow. With 8 bytes of data, 4 bytes at 6 fail because
  // 4 > 2.
  bool Has(uint64_t at, uint64_t count) const { return at <= Data.size() && count <= Data.size() - at; }
  uint32_t U16(uint64_t at) const {
    if (!Has(at, 2)) return 0;
    const uint8_t* p = Data.data() + at;
    return Big ? uint32_t(p[0] << 8 | p[1]) : uint32_t(p[1] << 8 | p[0]);
  }
  uint32_t U32(uint64_t at) const {
    if (!Has(at, 4)) return 0;
    return Big ? U16(at) << 16 | U16(at + 2) : U16(at + 2) << 16 | U16(at);
  }
};

struct TEntry {
  uint32_t Tag, Type, Count;
  uint64_t ValueAt;  // where the 4-byte value field lies
};

// The entry's value as a number: bytes and shorts from the start of the field, in the order of
// the block.
uint32_t NumberOf(const TTiffReader& r, const TEntry& e) {
  // Short values sit at the start of the field: big-endian 00 06 00 00 is 6 as a short, but 393216
  // if read as four bytes.
  if (e.Type == 1) return r.Has(e.ValueAt, 1) ? r.Data[e.ValueAt] : 0;
  if (e.Type == 3) return r.U16(e.ValueAt);
  return r.U32(e.ValueAt);
}

// Where the entry's data of `bytes` bytes lies: in the field itself when it fits there.
uint64_t DataAt(const TTiffReader& r, const TEntry& e, uint64_t bytes) {
  return bytes <= 4 ? e.ValueAt : r.U32(e.ValueAt);
}

// The cast keeps bytes from 128 up, which a signed char would make negative and so trim.
void TrimTrailing(AnsiString& s) {
  while (!s.empty() && uint8_t(s.back()) <= 32) s.pop_back();
}

AnsiString TextOf(const TTiffReader& r, const TEntry& e) {
  // Longer texts are dropped here, whereas CommentOf cuts them to 10000 bytes.
  if (e.Count > 10000) return {};
  const uint64_t at = DataAt(r, e, e.Count);
  if (!r.Has(at, e.Count)) return {};
  const char* p = reinterpret_cast<const char*>(r.Data.data() + at);
  AnsiString s(p, strnlen(p, e.Count));
  TrimTrailing(s);
  return s;
}

AnsiString CommentOf(const TTiffReader& r, const TEntry& e) {
  const uint32_t count = e.Count > 10000 ? 10000 : e.Count;
  const uint64_t at = DataAt(r, e, count);
  if (!r.Has(at, count)) return {};
  AnsiString s(reinterpret_cast<const char*>(r.Data.data() + at), count);
  // Zeros become blanks, so "ASCII" with three zeros and "Hello" loses the code and the padding
  // below and leaves "Hello".
  for (char& c : s)
    if (c == 0) c = ' ';
  if (s.compare(0, 5, "ASCII") == 0) {
    s = s.size() > 5 ? s.substr(5) : AnsiString();
    const size_t first = s.find_first_not_of(' ');
    s = first == AnsiString::npos ? AnsiString() : s.substr(first, s.find_last_not_of(' ') - first + 1);
  }
  TrimTrailing(s);
  return s;
}

double RationalOf(const TTiffReader& r, const TEntry& e) {
  // The field holds the position of a numerator and denominator pair: 1 and 125 give 0.008, a zero
  // denominator gives 0.
  const uint64_t at = r.U32(e.ValueAt);
  const uint32_t den = r.U32(at + 4);
  return den ? double(r.U32(at)) / den : 0.0;
}

template <class F>
void ForEachEntry(const TTiffReader& r, uint64_t dir, F f) {
  if (!r.Has(dir, 2)) return;
  const uint32_t count = r.U16(dir);
  for (uint32_t i = 0; i < count; ++i) {
    // Entries of 12 bytes follow the 2-byte count, so the second starts at dir + 14.
    const uint64_t at = dir + 2 + uint64_t(i) * 12;
    if (!r.Has(at, 12)) return;
    TEntry e{r.U16(at), r.U16(at + 2), r.U32(at + 4), at + 8};
    if (!f(e)) return;
  }
}

}  // namespace

void TExif::ReadBlock(const std::vector<uint8_t>& tiff) {
  if (tiff.size() < 8) return;
  MotorolaOrder = tiff[0] == 'M' && tiff[1] == 'M';
  TTiffReader r{tiff, MotorolaOrder};
  uint64_t exifDir = 0;
  ForEachEntry(r, r.U32(4), [&](const TEntry& e) {
    switch (e.Tag) {
      case 0: return false;
      case 270: ImageDescription = TextOf(r, e); break;
      case 271: Make = TextOf(r, e); break;
      case 272: Model = TextOf(r, e); break;
      case 305: Software = TextOf(r, e); break;
      case 306: DateTime = TextOf(r, e); break;
      case 315: Artist = TextOf(r, e); break;
      case 33432: Copyright = TextOf(r, e); break;
      case 274: Orientation = int32_t(NumberOf(r, e)); break;
      case 282: XResolution = int32_t(r.U32(r.U32(e.ValueAt))); break;
      case 283: YResolution = int32_t(r.U32(r.U32(e.ValueAt))); break;
      case 34665: exifDir = r.U32(e.ValueAt); break;
      // A comment here counts if none was read yet; one in the Exif directory replaces it.
      case 37510: if (UserComment.empty()) UserComment = CommentOf(r, e); break;
    }
    return true;
  });
  if (exifDir == 0) return;
  ForEachEntry(r, exifDir, [&](const TEntry& e) {
    switch (e.Tag) {
      case 33434: ExposureTime = RationalOf(r, e); break;
      case 33437: FNumber = RationalOf(r, e); break;
      case 34855: ISOSpeed = int32_t(NumberOf(r, e)); break;
      case 37383: MeteringMode = int32_t(NumberOf(r, e)); break;
      case 37384: LightSource = int32_t(NumberOf(r, e)); break;
      case 37385: Flash = int32_t(NumberOf(r, e)); break;
      case 37386: FocalLength = RationalOf(r, e); break;
      case 36867: DateTimeOriginal = TextOf(r, e); break;
      case 36868: DateTimeDigitized = TextOf(r, e); break;
      case 37510: UserComment = CommentOf(r, e); break;
      case 40962: ExifWidth = int32_t(NumberOf(r, e)); break;
      case 40963: ExifHeight = int32_t(NumberOf(r, e)); break;
    }
    return true;
  });
}

void TExif::LoadFromStream(TStream* stream) {
  Clear();
  try {
    TOwned<TCacheStream> owned = MakeOwned<TCacheStream>(stream);
    TCacheStream& cache = *owned;
    cache.SetPosition(0);
    uint8_t head[4];
    if (cache.ReadData(head, 2) != 2 || head[0] != 0xFF || head[1] != 0xD8) return;
    // Walk the segments up to the start of the scan; the first APP1 that holds "Exif" counts.
    int64_t at = 2;
    for (int guard = 0; guard < 256; ++guard) {
      cache.SetPosition(at);
      if (cache.ReadData(head, 4) != 4 || head[0] != 0xFF) return;
      const uint8_t marker = head[1];
      if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0xFF) {
        // These markers carry no length: a fill byte advances by one, so the next 0xFF can begin a
        // marker, the others by two.
        at += marker == 0xFF ? 1 : 2;
        continue;
      }
      if (marker == 0xDA || marker == 0xD9) return;
      const int32_t length = head[2] << 8 | head[3];
      if (length < 2) return;
      // length counts its own two bytes. At least 8 leaves 6 for the "Exif" mark and its two
      // zeros, which begin() + 6 skips below.
      if (marker == 0xE1 && length >= 8) {
        std::vector<uint8_t> segment(size_t(length - 2));
        if (cache.ReadData(segment.data(), int32_t(segment.size())) != int32_t(segment.size())) return;
        if (std::memcmp(segment.data(), "Exif\0", 5) == 0) {
          ExifPresent = true;
          ReadBlock(std::vector<uint8_t>(segment.begin() + 6, segment.end()));
          return;
        }
      }
      // 2 for the marker plus length: a segment at 2 with length 16 is followed by one at 20.
      at += 2 + length;
    }
  } catch (...) {
    // A read error ends the reading; what was read stays.
  }
}
