/*
 * Converts runs of pixels between formats and keeps one shared registry of formats and converters.
 * A name is parsed into a channel list that starts at the lowest bits, and the converters derive
 * their byte maps, shifts and tables from such lists. A request for a pair without a converter
 * gets a plain copy, a byte map or a table-driven converter, which is then kept. Start-up has to
 * create the registry, then the standard formats, then the fixed converters that take precedence
 * over the general ones.
 */
#include "ZoDir/Graphics/SysPixelFormat.h"

#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/ovHashLists.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// One hash list for formats (under their names) and converters (under "source->destination"),
// one object per key. New entries may be made by any thread, and lookups write the list's
// cache, so every access holds the lock.
struct TRegistry {
  std::mutex Lock;
  TOwned<THashList> Items = MakeOwned<THashList>(251);
};
// Exists only between InitSysPixelFormat and FiniSysPixelFormat.
TRegistry* gRegistry = nullptr;

// Y shares the code of alpha, so "Y8" and "A8" parse to equal channel lists; they remain two
// formats because the registry goes by name. 0xFF marks a character that is no channel letter.
uint8_t ChannelCode(char c) {
  switch (c) {
    case 'R': case 'r': return pcR;
    case 'G': case 'g': return pcG;
    case 'B': case 'b': return pcB;
    case 'A': case 'a': case 'Y': case 'y': return pcA;
    case 'X': case 'x': return pcX;
    default: return 0xFF;
  }
}

// The 8-bit value of a channel the source lacks: opaque for alpha, zero for the rest.
constexpr uint32_t DefaultOf(uint8_t code) { return code == pcA ? 255u : 0u; }

WideString KeyOf(const AnsiString& name) {
  WideString key(name.size(), u'\0');
  // The cast to uint8_t prevents sign extension where char is signed: byte 0xE9 becomes 0x00E9 and
  // not 0xFFE9.
  for (size_t i = 0; i < name.size(); ++i) key[i] = char16_t(uint8_t(name[i]));
  return key;
}

// The object of a key, made by make() when there is none (under the lock).
template <class Make>
TCommonObject* FindOrMake(const AnsiString& name, Make make) {
  // std::mutex is not recursive, and make() runs while it is held, so make() must not ask the
  // registry for a format or converter.
  std::lock_guard<std::mutex> g(gRegistry->Lock);
  TKeyItem* item = gRegistry->Items->FindOrAdd(KeyOf(name));
  if (item->Count() == 0) item->Add(make());
  return item->Get(0);
}

// The arguments come destination first but the key reads source first: dest R8G8B8 with source Y8
// gives "Y8->R8G8B8".
AnsiString PairKey(TPixelFormat* dest, TPixelFormat* source) { return source->Name + "->" + dest->Name; }

}  // namespace

TConvertFormat ParsePixelFormatName(const AnsiString& name) {
  TConvertFormat list;
  bool open = false;  // an entry has its letter but not yet its count
  TConvertEntry current;
  size_t i = 0;
  while (i < name.size()) {
    const char c = name[i];
    if (c >= '0' && c <= '9') {
      int64_t n = 0;
      while (i < name.size() && name[i] >= '0' && name[i] <= '9') {
        // The cap keeps a long run of digits from overflowing.
        n = std::min<int64_t>(n * 10 + (name[i] - '0'), 1 << 20);
        ++i;
      }
      // A count without a letter before it becomes unused bits of that size. Of several letters in
      // a row the last one wins, so "RG8" yields only G8, and a final letter without a count is
      // dropped.
      if (!open) current.Channel = pcX;
      current.Bits = int32_t(n);
      list.push_back(current);
      current = TConvertEntry{};
      open = false;
      continue;
    }
    const uint8_t code = ChannelCode(c);
    if (code != 0xFF) {
      current.Channel = code;
      open = true;
    }
    ++i;
  }
  // Unused bits are left out of this test; the name counts as packed when a real channel is not a
  // whole number of bytes.
  bool packed = false;
  for (const auto& e : list)
    if (e.Channel != pcX && e.Bits % 8 != 0) packed = true;
  // Bit-packed names that start with blue are spelled least significant first.
  if (!(packed && !list.empty() && list.front().Channel == pcB)) std::reverse(list.begin(), list.end());
  // "R5G6B5" is reversed to B5, G6, R5, and "B5G6R5" is kept as B5, G6, R5, so both give the same
  // layout. "B8G8R8" is not packed and is reversed, which puts red in the first byte.
  return list;
}

// Repeated requests return the same object, which is what lets formats be compared by pointer.
TCommonPixelFormat* PixelFormatByName(const AnsiString& name) {
  LVX_ASSERT(gRegistry != nullptr, "PixelFormatByName - Registry not Created");
  return static_cast<TCommonPixelFormat*>(
      FindOrMake(name, [&] { return new TCommonPixelFormat(name, ParsePixelFormatName(name)); }));
}

void RegisterPixelConverter(TPixelFormat* dest, TPixelFormat* source, TConvertOperator* converter) {
  TOwned<TCommonObject> owned(converter);
  TCommonObject* old = nullptr;
  {
    std::lock_guard<std::mutex> g(gRegistry->Lock);
    TKeyItem* item = gRegistry->Items->FindOrAdd(KeyOf(PairKey(dest, source)));
    if (item->Count() == 0) item->Add(owned.release());
    else {
      old = item->Get(0);
      item->Put(0, owned.release());
    }
  }
  // Freed outside the lock. A pointer fetched earlier for this pair is invalid from here on, so a
  // replacement has to be registered before the pair is in use.
  FreeObject(old);
}

TConvertOperator* GetPixelConverter(TPixelFormat* dest, TPixelFormat* source) {
  LVX_ASSERT(gRegistry && dest && source, "GetPixelConverter - Pixel Format not Assigned");
  return static_cast<TConvertOperator*>(FindOrMake(PairKey(dest, source), [&]() -> TCommonObject* {
    auto* d = static_cast<TCommonPixelFormat*>(dest);
    auto* s = static_cast<TCommonPixelFormat*>(source);
    // The order matters: identical formats are copied even when packed, and the byte map is
    // reached only when both formats consist of whole-byte channels. A converter registered
    // earlier for the pair is found first and none of this runs.
    if (dest == source) return new TDirectConvertor(dest->BytesPerPixel);
    if (dest->BitPacked || source->BitPacked) return new TBitConvertor(d, s);
    return new TByteConvertor(d, s);
  }));
}

// ---- converters ------------------------------------------------------------------------------
void TDirectConvertor::ConvertPixels(void* dest, const void* source, int32_t count) {
  // The test also stops a negative count from turning into a huge size_t.
  if (count > 0) std::memmove(dest, source, size_t(count) * size_t(FBytesPerPixel));
}

TByteConvertor::TByteConvertor(const TCommonPixelFormat* dest, const TCommonPixelFormat* source)
    : FSourceStep(source->ChannelCount()), FDestStep(dest->ChannelCount()) {
  for (const auto& d : dest->Channels) {
    // Defaults are stored as negative numbers to keep them apart from byte indexes: 0 becomes -1
    // and 255 becomes -256, hence the 16-bit entries. For A8B8G8R8 from R8G8B8 the map is 2, 1, 0,
    // -256.
    int16_t from = int16_t(-1 - int16_t(DefaultOf(d.Channel)));
    if (d.Channel != pcX)
      for (int32_t i = 0; i < source->ChannelCount(); ++i)
        if (source->Channels[size_t(i)].Channel == d.Channel) from = int16_t(i);
    FMap.push_back(from);
  }
}

void TByteConvertor::ConvertPixels(void* dest, const void* source, int32_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  auto* s = static_cast<const uint8_t*>(source);
  const int16_t* map = FMap.data();
  const int32_t n = FDestStep;
  // Each channel is taken to be one byte, so the channel counts serve as the pixel steps.
  for (int32_t p = 0; p < count; ++p, d += FDestStep, s += FSourceStep)
    for (int32_t i = 0; i < n; ++i) d[i] = map[i] >= 0 ? s[map[i]] : uint8_t(-1 - map[i]);
}

TBitConvertor::TBitConvertor(const TCommonPixelFormat* dest, const TCommonPixelFormat* source)
    : FSource(source->Channels), FDest(dest->Channels), FSourceBytes(source->BytesPerPixel),
      FDestBytes(dest->BytesPerPixel) {
  // A whole pixel is handled in one uint32_t.
  LVX_ASSERT(source->BitsPerPixel <= 32 && dest->BitsPerPixel <= 32, "TBitConvertor - Pixel Format Too Wide");
  // Source channel positions by code (the last of a code wins).
  int32_t sourceShift[5] = {}, sourceBits[5] = {};
  for (int32_t shift = 0; const auto& c : FSource) {
    if (c.Channel != pcX) {
      sourceShift[c.Channel] = shift;
      sourceBits[c.Channel] = c.Bits;
    }
    shift += c.Bits;
  }
  // Channels with equal source and destination widths share a table: 5-6-5 to 8-8-8 needs one for
  // (5, 8), used by blue and red, and one for (6, 8).
  std::vector<std::pair<int32_t, int32_t>> keys;  // (s, d) of each table
  FTables.reserve(5);
  for (int32_t shift = 0; const auto& c : FDest) {
    TDestChannel ch;
    ch.Shift = shift;
    shift += c.Bits;
    const int32_t d = c.Bits, s = c.Channel == pcX ? 0 : sourceBits[c.Channel];
    if (c.Channel == pcX) {
      ch.Fixed = 0;
    } else if (s == 0) {
      // The 8-bit default is cut down to a narrower channel: opaque alpha is 255 >> 7 = 1 in one
      // bit and 15 in four.
      ch.Fixed = d >= 8 ? DefaultOf(c.Channel) : DefaultOf(c.Channel) >> (8 - d);
    } else {
      // Limits a table to 65536 entries.
      LVX_ASSERT(s <= 16, "TBitConvertor - Channel Too Wide");
      size_t t = 0;
      while (t < keys.size() && keys[t] != std::make_pair(s, d)) ++t;
      if (t == keys.size()) {
        keys.emplace_back(s, d);
        std::vector<uint32_t> table(size_t(1) << s);
        // Narrowing drops low bits: 200 in 8 bits is 25 in 5. Widening fills the new low bits with
        // ones so that full stays full: from 5 to 8 bits, 31 gives 248 | 7 = 255 and 1 gives 15,
        // while 0 is kept at 0.
        for (uint32_t v = 0; v < table.size(); ++v) {
          if (s == d) table[v] = v;
          else if (d < s) table[v] = v >> (s - d);
          else table[v] = v == 0 ? 0 : (v << (d - s)) | ((1u << (d - s)) - 1);
        }
        FTables.push_back(std::move(table));
      }
      ch.SourceShift = sourceShift[c.Channel];
      ch.SourceMask = uint32_t((uint64_t(1) << s) - 1);
      ch.Table = nullptr;
      ch.Fixed = uint32_t(t);  // table index until all tables are made
    }
    FChannels.push_back(ch);
  }
  for (size_t i = 0; i < FDest.size(); ++i) {
    auto& ch = FChannels[i];
    // A channel with a source has at least one bit and so a nonzero mask, which tells a table
    // index in Fixed from a real constant.
    if (ch.SourceMask) {
      ch.Table = FTables[ch.Fixed].data();
      ch.Fixed = 0;
    }
  }
}

void TBitConvertor::ConvertPixels(void* dest, const void* source, int32_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  auto* s = static_cast<const uint8_t*>(source);
  const size_t n = FChannels.size();
  for (int32_t p = 0; p < count; ++p, d += FDestBytes, s += FSourceBytes) {
    uint32_t v = 0;
    // Pixels are read and written lowest byte first on any platform. From 5-6-5 to R8G8B8, bytes
    // 00 F8 give 0xF800; red is 31, the table makes it 255, and at shift 16 the output bytes are
    // 00 00 FF.
    for (int32_t b = 0; b < FSourceBytes; ++b) v |= uint32_t(s[b]) << (8 * b);
    uint32_t out = 0;
    for (size_t i = 0; i < n; ++i) {
      const auto& ch = FChannels[i];
      const uint32_t value = ch.Table ? ch.Table[(v >> ch.SourceShift) & ch.SourceMask] : ch.Fixed;
      // Shifting by 32 is undefined; a zero-width channel behind 32 used bits would have that
      // position.
      out |= ch.Shift < 32 ? value << ch.Shift : 0;
    }
    for (int32_t b = 0; b < FDestBytes; ++b) d[b] = uint8_t(out >> (8 * b));
  }
}

void TAYtoRGBConvertor::ConvertPixels(void* dest, const void* source, int32_t count) {
  auto* s = static_cast<const uint8_t*>(source);
  switch (FTarget) {
    case TTarget::BGR24: {
      auto* d = static_cast<uint8_t*>(dest);
      // All three bytes are equal, so this serves both red-first and blue-first destinations.
      for (int32_t i = 0; i < count; ++i, d += 3) d[0] = d[1] = d[2] = s[i];
      break;
    }
    case TTarget::Pack565:
    case TTarget::Pack555: {
      auto* d = static_cast<uint8_t*>(dest);
      const bool six = FTarget == TTarget::Pack565;
      for (int32_t i = 0; i < count; ++i, d += 2) {
        const uint32_t g = s[i];
        // Grey 200 gives 25, 50, 25 in 5-6-5, packed as 0xCE59, and 25 three times in 5-5-5,
        // packed as 0x6739 with bit 15 clear.
        const uint32_t v = six ? (g >> 3) << 11 | (g >> 2) << 5 | g >> 3 : (g >> 3) << 10 | (g >> 3) << 5 | g >> 3;
        d[0] = uint8_t(v);
        d[1] = uint8_t(v >> 8);
      }
      break;
    }
  }
}

void TRGBToRGBA::ConvertPixels(void* dest, const void* source, int32_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  auto* s = static_cast<const uint8_t*>(source);
  // The colour bytes keep their order, so source and destination must agree on it; alpha becomes
  // opaque.
  for (int32_t i = 0; i < count; ++i, d += 4, s += 3) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    d[3] = 255;
  }
}

void TRGBAToRGB::ConvertPixels(void* dest, const void* source, int32_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  auto* s = static_cast<const uint8_t*>(source);
  // Alpha is dropped without blending, and the colour bytes keep their order.
  for (int32_t i = 0; i < count; ++i, d += 3, s += 4) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
  }
}

void TR5G6B5ToBGR8::ConvertPixels(void* dest, const void* source, int32_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  auto* s = static_cast<const uint8_t*>(source);
  for (int32_t i = 0; i < count; ++i, d += 3, s += 2) {
    const uint32_t v = uint32_t(s[0]) | uint32_t(s[1]) << 8;
    // The low bits are filled with zeros, so full blue is 31 << 3 = 248 and full green 63 << 2 =
    // 252, where the tables of TBitConvertor would give 255.
    d[0] = uint8_t((v & 31) << 3);
    d[1] = uint8_t(((v >> 5) & 63) << 2);
    d[2] = uint8_t((v >> 11) << 3);
  }
}

void TX1R5G5B5ToBGR8::ConvertPixels(void* dest, const void* source, int32_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  auto* s = static_cast<const uint8_t*>(source);
  for (int32_t i = 0; i < count; ++i, d += 3, s += 2) {
    const uint32_t v = uint32_t(s[0]) | uint32_t(s[1]) << 8;
    d[0] = uint8_t((v & 31) << 3);
    d[1] = uint8_t(((v >> 5) & 31) << 3);
    // Unlike red in 5-6-5, red here needs the mask, because the unused bit 15 lies above it.
    d[2] = uint8_t(((v >> 10) & 31) << 3);
  }
}

// ---- start-up ----------------------------------------------------------------------------------
namespace {

void InitSysPixelFormat() {
  gRegistry = new TRegistry;
  PixelFormatByNameHook = PixelFormatByName;
  pfY8 = PixelFormatByName("Y8");
  pfA8 = PixelFormatByName("A8");
  pfR8G8B8 = PixelFormatByName("R8G8B8");
  pfA8R8G8B8 = PixelFormatByName("A8R8G8B8");
  pfB8G8R8 = PixelFormatByName("B8G8R8");
  pfA8B8G8R8 = PixelFormatByName("A8B8G8R8");
  pfB5G6R5 = PixelFormatByName("B5G6R5");
  pfB5G5R5X1 = PixelFormatByName("B5G5R5X1");
  pfX8B8G8R8 = PixelFormatByName("X8B8G8R8");

  using T = TAYtoRGBConvertor::TTarget;
  // Grey sources need their own converters: Y and A both parse as alpha, so the general ones would
  // find no colour channel in the source and write black.
  for (TCommonPixelFormat* grey : {pfA8, pfY8}) {
    RegisterPixelConverter(pfB8G8R8, grey, new TAYtoRGBConvertor(T::BGR24));
    RegisterPixelConverter(pfR8G8B8, grey, new TAYtoRGBConvertor(T::BGR24));
    RegisterPixelConverter(pfB5G6R5, grey, new TAYtoRGBConvertor(T::Pack565));
    RegisterPixelConverter(pfB5G5R5X1, grey, new TAYtoRGBConvertor(T::Pack555));
  }
  // These four pairs agree in the order of their colour bytes. Pairs that swap red and blue are
  // left to TByteConvertor.
  RegisterPixelConverter(pfA8B8G8R8, pfB8G8R8, new TRGBToRGBA);
  RegisterPixelConverter(pfA8R8G8B8, pfR8G8B8, new TRGBToRGBA);
  RegisterPixelConverter(pfB8G8R8, pfA8B8G8R8, new TRGBAToRGB);
  RegisterPixelConverter(pfR8G8B8, pfA8R8G8B8, new TRGBAToRGB);
  // Registered under these spellings only; "B5G6R5" as a source has the same layout but another
  // key and goes through TBitConvertor.
  RegisterPixelConverter(pfR8G8B8, PixelFormatByName("R5G6B5"), new TR5G6B5ToBGR8);
  RegisterPixelConverter(pfR8G8B8, PixelFormatByName("X1R5G5B5"), new TX1R5G5B5ToBGR8);
  PixelConverterHook = GetPixelConverter;
}

void FiniSysPixelFormat() {
  // The hooks are withdrawn first so that no request arrives through them while the registry is
  // being taken down.
  PixelConverterHook = nullptr;
  PixelFormatByNameHook = nullptr;
  pfY8 = pfA8 = pfR8G8B8 = pfA8R8G8B8 = pfB8G8R8 = pfA8B8G8R8 = pfB5G6R5 = pfB5G5R5X1 = pfX8B8G8R8 = nullptr;
  gRegistry->Items->Clear(true);
  delete gRegistry;
  gRegistry = nullptr;
}

TUnitRegistration gSysPixelFormatUnit(2000, "SysPixelFormat", InitSysPixelFormat, FiniSysPixelFormat);

}  // namespace
