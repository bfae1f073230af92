/*
 * Decodes ANSI code-page bytes from a stream through a converter that holds the byte block. Read
 * drains the converter, then refills the block behind any unconverted rest. FValid is the number
 * of bytes in the block and the converter's index how many of them are used; GetPosition subtracts
 * the difference, because the stream is ahead of the reader by the bytes still waiting.
 */
#include "ZoDir/ovAnsiReader.h"

#include "ZoDir/Win32/oxUnits.h"

#include <cstring>

const TTextReaderClass TAnsiReader::Class{"TAnsiReader", &TAnsiReader::CanRead,
                                          [](TStream* s) -> TTextReader* { return new TAnsiReader(s); }};

TAnsiReader::TAnsiReader(TStream* stream) : TTextReader(stream) {
  TAnsiCodePage* page = AnsiCodePage();
  LVX_ASSERT(page != nullptr, "No ANSI code page");
  FConverter = static_cast<TAnsiConverter*>(page->CreateConverter().release());
  FConverter->Bytes().assign(size_t(BlockSize), 0);
  // A limit of 0 marks the block as empty, so the first Read goes to the stream.
  FConverter->SetLimit(0);
}

void TAnsiReader::Dispose() {
  FreeAndNil(FConverter);
  TTextReader::Dispose();
}

int32_t TAnsiReader::Read(WideString& text, int32_t index, int32_t count) {
  if (index < 1 || index > int32_t(text.size())) return 0;
  // The index counts from 1: with a text of 10 characters and index 8, at most 3 are stored.
  count = std::min(count, int32_t(text.size()) - index + 1);
  int32_t stored = 0;
  uint8_t* block = FConverter->Bytes().data();
  while (stored < count) {
    stored += FConverter->Convert(text, index + stored, count - stored);
    if (stored >= count) break;
    // The block is used up, but for a lead byte that waits for its trail byte.
    const int32_t rest = FValid - FConverter->Index();
    if (rest > 0) memmove(block, block + FConverter->Index(), size_t(rest));
    // With one byte carried over, 4,095 more are requested behind it.
    const int32_t n = FStream->Read(block, BlockSize, BlockSize - rest, rest);
    FValid = rest + (n > 0 ? n : 0);
    FConverter->SetLimit(FValid);
    FConverter->SetIndex(0);
    if (n <= 0) break;
  }
  FCharIndex += stored;
  return stored;
}

TOwned<TTextPosition> TAnsiReader::GetPosition() {
  auto p = MakeOwned<TAnsiPosition>();
  // Stream at 4,096, 4,096 bytes valid and 100 used: 4,096 - 3,996 = 100.
  p->StreamOffset = FStream->GetPosition() - (FValid - FConverter->Index());
  return TOwned<TTextPosition>(p.release());
}

void TAnsiReader::SetPosition(TTextPosition* position) {
  auto* p = dynamic_cast<TAnsiPosition*>(position);
  if (!p) return;
  FValid = 0;
  FConverter->SetLimit(0);
  FConverter->SetIndex(0);
  FCharIndex = 0;
  if (p->StreamOffset >= 0 && FStream->GetPosition() != p->StreamOffset) FStream->SetPosition(p->StreamOffset);
}

namespace {

TUnitRegistration gOvAnsiReaderUnit(1122, "ovAnsiReader", [] { RegisterTextReader(&TAnsiReader::Class); });

}  // namespace
