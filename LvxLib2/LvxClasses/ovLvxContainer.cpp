/*
 * Locates the container at the end of a file stream and turns one of its entries into a readable
 * stream. ReadTrailer works back from the file's end to the bounds of the structure block.
 * OpenPackedStream puts a window over the entry's bytes and, by storage method, hands out that
 * window, a memory stream inflated from it or a cipher filter on top of it. Ownership of the file
 * passes down this chain one step at a time, so that a throw in between leaves it with an owner.
 * ReadTrailer reports bad numbers as a result code, the entry functions as EShowFileDamaged.
 */
#include "LvxLib2/LvxClasses/ovLvxContainer.h"

#include "ZoDir/oxZlibUnpack.h"
#include "ZoDir/ovStreamUtils.h"

#include <cstring>
#include <memory>

namespace {

constexpr bool IsHexKey(const char* text) {
  int n = 0;
  for (; text[n]; ++n) {
    const char c = text[n];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return n == 32;
}
static_assert(IsHexKey(LVX_CONTAINER_KEY), "the container key text must be 32 hexadecimal digits");

constexpr char kMarker[4] = {'.', 'd', 'n', 'e'};

// Reads count bytes at a position; false when they are not all there.
bool ReadAt(TStream* file, int64_t position, void* buffer, int32_t count) {
  file->SetPosition(position);
  return file->GetPosition() == position && file->ReadData(buffer, count) == count;
}

[[noreturn]] void Damaged() { throw EShowFileDamaged(ShowFileDamagedText); }

}  // namespace

// The static is built on the first call, so the key is also ready for code that runs during static
// initialisation.
const AnsiString& ContainerKeyText() {
  static const AnsiString key = LVX_CONTAINER_KEY;
  return key;
}

// The mapping can't be undone: "a[1].jpg" and "a<1>.jpg" both give "a<1>.jpg".
WideString EncodeEntryName(const WideString& name) {
  WideString result = name;
  for (char16_t& c : result) {
    if (c == u'[') c = u'<';
    else if (c == u']') c = u'>';
  }
  return result;
}

TTrailerResult ReadTrailer(TStream* file, TLvxTrailer& trailer) {
  trailer = TLvxTrailer{};
  const int64_t fileSize = file->GetSize();
  char marker[4];
  if (fileSize < 4 || !ReadAt(file, fileSize - 4, marker, 4)) return TTrailerResult::NoContainer;
  int64_t start = 0, end = fileSize;
  // No marker in the last 4 bytes leaves the form with a length behind it. In a file of 1000 bytes
  // the marker is then at 988 and the length at 992, which is also the container's end; a length
  // of 500 puts the start at 492.
  if (memcmp(marker, kMarker, 4) != 0) {
    if (fileSize < 12 || !ReadAt(file, fileSize - 12, marker, 4) || memcmp(marker, kMarker, 4) != 0)
      return TTrailerResult::NoContainer;
    end = fileSize - 8;
    int64_t length = 0;
    if (!ReadAt(file, end, &length, 8)) return TTrailerResult::Damaged;
    if (length < 12 || length > end) return TTrailerResult::Damaged;
    start = end - length;
    trailer.WithLength = true;
  }
  if (end - start < 12) return TTrailerResult::Damaged;  // shorter than its own trailer
  int64_t b = 0;
  if (!ReadAt(file, end - 12, &b, 8)) return TTrailerResult::Damaged;
  // b counts from the container's start, and its largest value leaves an empty structure block.
  // With start 492, end 992 and b = 400 the block begins at 892 and has 88 bytes. Checking b
  // before adding it keeps the sum from overflowing.
  if (b < 0 || b > end - 12 - start) return TTrailerResult::Damaged;
  trailer.Start = start;
  trailer.End = end;
  trailer.StructureStart = start + b;
  trailer.StructureSize = end - 12 - trailer.StructureStart;
  return TTrailerResult::Found;
}

TOwned<TMemoryStream> InflateWhole(TStream* window, int64_t limit) {
  const int64_t stored = window->GetSize();
  // Dividing the limit first keeps the product from overflowing. 100 stored bytes lower the limit
  // to 104224; the result stays below the limit passed in.
  if (stored >= 0 && stored < limit / MaxDeflateExpansion) limit = stored * MaxDeflateExpansion + 1024;
  auto memory = MakeOwned<TMemoryStream>();
  try {
    window->SetPosition(0);
    auto inflater = MakeOwned<TInflateStream>(window, -1);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[65536]);
    int64_t total = 0;
    while (true) {
      const int32_t got = inflater->ReadData(buffer.get(), 65536);
      if (got <= 0) break;
      total += got;
      // Tested before the write, so the memory stream holds no more than the limit even when the
      // data would go on.
      if (total > limit) Damaged();
      if (memory->WriteData(buffer.get(), got) != got) Damaged();
    }
  } catch (const EShowFileDamaged&) {
    throw;
  } catch (const Exception&) {
    Damaged();  // corrupt, truncated or unreadable deflate data
  }
  memory->SetPosition(0);
  return memory;
}

namespace {

// A window onto the entry's bytes; EShowFileDamaged when they lie outside the file (the file
// stream then stays with the caller).
TOwned<TPartialStream> EntryWindow(TStream* file, const TLvxEntry& entry, bool ownsFile) {
  try {
    return MakeOwned<TPartialStream>(file, entry.Offset, entry.Size, ownsFile);
  } catch (const EStreamError&) {
    Damaged();
  }
}

// The stream handed out for the window by the entry's storage method.
TOwned<TStream> EntryStream(TOwned<TPartialStream> window, uint8_t method, const AnsiString& keyText) {
  switch (method) {
    case lvxDeflated:
      return InflateWhole(window.get(), MaxInflatedEntrySize);  // the window goes on return
    case lvxEnciphered: {
      auto crypt = MakeOwned<TCryptStream>(window.get(), keyText, true);
      (void)window.release();  // the cipher filter holds it now
      return crypt;
    }
    default:
      return window;
  }
}

}  // namespace

TOwned<TStream> OpenPackedStream(TOwned<TStream> file, const TLvxEntry& entry, const AnsiString& keyText) {
  if (!file) return nullptr;
  // file keeps ownership until the window exists: if EntryWindow throws, the file stream is freed
  // here.
  TOwned<TPartialStream> window = EntryWindow(file.get(), entry, true);
  (void)file.release();  // the window holds it now
  return EntryStream(std::move(window), entry.Method, keyText);
}

TOwned<TStream> OpenPackedStream(TStream* file, uint8_t method, bool ownsFile, const AnsiString& keyText,
                                 int64_t size, int64_t offset) {
  const TLvxEntry entry{method, size, offset};
  if (ownsFile) return OpenPackedStream(TOwned<TStream>(file), entry, keyText);
  if (!file) return nullptr;
  // The window doesn't own the file here, so the caller must keep the file alive as long as a
  // stored or enciphered stream is read. A deflated entry is already in memory by then.
  return EntryStream(EntryWindow(file, entry, false), method, keyText);
}
