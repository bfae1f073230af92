/*
 * Assembles a complete show in memory as one byte vector. Build starts from a copy of Prefix,
 * packs and appends the entries in order while noting each one's position and packed size, and
 * only then asks StructureText to describe them, since the text needs those numbers. The text is
 * deflated behind the entries and a trailer pointing back to it closes the file.
 */
#include "tools/lvxpack/ovLvxPack.h"

#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/ovStreamUtils.h"

#include <zlib.h>

#include <cstring>
#include <algorithm>
#include <limits>

namespace {

void AppendInt64(std::vector<uint8_t>& out, int64_t value) {
  uint8_t bytes[8];
  memcpy(bytes, &value, 8);  // little-endian, as the host
  out.insert(out.end(), bytes, bytes + 8);
}

AnsiString Line(const AnsiString& key, const AnsiString& value) { return key + "=" + value + "\r\n"; }

}  // namespace

// Negative window bits select raw deflate, without zlib header or checksum. Empty input still
// yields a short valid stream.
std::vector<uint8_t> RawDeflateBytes(const uint8_t* data, size_t size, int level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw EStreamError("Cannot deflate");
  std::vector<uint8_t> out;
  std::vector<uint8_t> chunk(1 << 16);
  z.next_in = const_cast<Bytef*>(data);
  size_t left = size;
  int result = Z_OK;
  do {
    if (z.avail_in == 0 && left > 0) {
      // avail_in is a 32-bit count, so large input goes in slices: 2.5 GiB is fed as 1, 1 and 0.5
      // GiB, and Z_FINISH applies from the third slice on.
      const size_t n = std::min<size_t>(left, 1u << 30);
      z.next_in = const_cast<Bytef*>(data + (size - left));
      z.avail_in = uInt(n);
      left -= n;
    }
    z.next_out = chunk.data();
    z.avail_out = uInt(chunk.size());
    result = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
  } while (result == Z_OK || result == Z_BUF_ERROR);
  // Runs before the result is tested, so the zlib state is freed on failure too.
  deflateEnd(&z);
  if (result != Z_STREAM_END) throw EStreamError("Cannot deflate");
  return out;
}

// The returned reference lets the caller set Keys afterwards; it holds only until Entries next
// grows, which may move the elements.
TLvxPackEntry& TLvxPacker::Add(const WideString& name, std::vector<uint8_t> data, int32_t method) {
  TLvxPackEntry entry;
  entry.Name = name;
  entry.Data = std::move(data);
  entry.Method = method;
  Entries.push_back(std::move(entry));
  return Entries.back();
}

// Both vectors run parallel to Entries and must be at least as long.
AnsiString TLvxPacker::StructureText(const std::vector<int64_t>& offsets, const std::vector<int64_t>& sizes,
                                     int64_t structurePosition) const {
  AnsiString text = "\xEF\xBB\xBF";
  for (size_t i = 0; i < Entries.size(); ++i) {
    const TLvxPackEntry& e = Entries[i];
    // A line end would split the section header written below.
    for (char16_t c : e.Name)
      if (c == u'\r' || c == u'\n') throw EStreamError("An entry name cannot hold a line end");
    std::vector<std::pair<AnsiString, std::optional<AnsiString>>> keys = {
        {"_ps", std::to_string(offsets[i] - RecordedShift)},
        {"_sz", std::to_string(sizes[i])},
        {"_pm", std::to_string(e.Method)}};
    // An override keeps the computed key's place in the order, new keys follow, and the last of
    // several values for one key wins.
    for (const auto& [key, value] : e.Keys) {
      bool replaced = false;
      for (auto& k : keys)
        if (k.first == key) {
          k.second = value;
          replaced = true;
        }
      if (!replaced) keys.emplace_back(key, value);
    }
    text += "[" + Utf16ToUtf8(EncodeEntryName(e.Name)) + "]\r\n";
    for (const auto& [key, value] : keys)
      if (value) text += Line(key, *value);
    text += "\r\n";
  }
  text += "[$protection$]\r\n";
  text += Line("lvxversion", Version);
  // A given Strucpos is written as it stands, without the shift.
  if (WriteStrucpos) text += Line("strucpos", Strucpos ? *Strucpos : std::to_string(structurePosition - RecordedShift));
  return text;
}

std::vector<uint8_t> TLvxPacker::Build() const {
  std::vector<uint8_t> out = Prefix;
  const int64_t start = WithLength ? int64_t(Prefix.size()) : 0;
  std::vector<int64_t> offsets, sizes;
  for (const TLvxPackEntry& e : Entries) {
    std::vector<uint8_t> stored;
    const uint8_t* bytes = e.Data.data();
    size_t count = e.Data.size();
    // Only the low byte selects the packing, while "_pm" records the full value; unlisted methods
    // store the data unchanged.
    switch (uint8_t(e.Method)) {
      case lvxDeflated:
        stored = RawDeflateBytes(e.Data.data(), e.Data.size(), DeflateLevel);
        bytes = stored.data();
        count = stored.size();
        break;
      case lvxEnciphered:
        stored = e.Data;
        TCryptStream::Apply(ContainerKeyText(), 0, stored.data(), stored.size());  // phase from the entry's start
        bytes = stored.data();
        count = stored.size();
        break;
      default:
        break;
    }
    // Counted from the file's first byte, prefix included: offset 1500 with RecordedShift 1000 is
    // recorded as 500.
    const int64_t offset = int64_t(out.size());
    if (offset - RecordedShift > std::numeric_limits<int32_t>::max() ||
        int64_t(count) > std::numeric_limits<int32_t>::max())
      throw EStreamError("The entries reach beyond 2,147,483,647 bytes");
    offsets.push_back(offset);
    sizes.push_back(int64_t(count));
    out.insert(out.end(), bytes, bytes + count);
  }
  const int64_t structurePosition = int64_t(out.size());
  const AnsiString text = StructureText(offsets, sizes, structurePosition);
  const std::vector<uint8_t> block =
      RawDeflateBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), DeflateLevel);
  out.insert(out.end(), block.begin(), block.end());
  // With a 100-byte prefix and 50 bytes of entries this writes 50 if WithLength is set, otherwise
  // 150.
  AppendInt64(out, structurePosition - start);
  out.insert(out.end(), {'.', 'd', 'n', 'e'});
  // The length covers the position and the marker but not its own 8 bytes, as the size is taken
  // before appending.
  if (WithLength) AppendInt64(out, int64_t(out.size()) - start);
  return out;
}
