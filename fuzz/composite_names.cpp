// Any bytes (one character each) behind the composite identifier: the description loaded and
// written back, then a few blocks mixed with items that cannot be opened, a seek, and more.
#include "fuzz/FuzzInput.h"

#include "ZoDir/Music/CompositeDecoder.h"

#include <cstdlib>

LVX_FUZZ_TARGET_START

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;  // the envelopes' work grows with the square of the sections
  WideString name(CompositeGuid);
  for (size_t i = 0; i < size; ++i) name += char16_t(data[i]);

  TOwned<TCompositeParams> p = MakeOwned<TCompositeParams>();
  const bool loaded = p->Load(name);
  TMediaInfo info{};
  if (CompositeMediaInfo(name, info) != loaded) abort();
  if (loaded) {
    if (info.FormatCode != kFormatComposite || info.Duration != p->Duration) abort();
    const WideString again = p->GetName();
    if (!again.empty()) {
      TOwned<TCompositeParams> q = MakeOwned<TCompositeParams>();
      if (!q->Load(again) || q->Duration != p->Duration || q->Items.size() != p->Items.size()) abort();
    }
  }

  TCompositeOpeners none;
  none.Open = [](TCommonObject*, const WideString&) -> TStream* { return nullptr; };
  none.Close = [](TCommonObject*, TStream* s) { FreeObject(s); };
  TOwned<TCompositeConverter> c = MakeOwned<TCompositeConverter>(none, name);
  if (!loaded) p->GetMediaInfo(info);
  c->Open(info);
  for (int i = 0; i < 6; ++i) {
    if (i == 3) c->Seek(size > 0 ? uint32_t(data[size - 1]) * 100 : 0);
    c->Fill(7000);
    if (c->Output->Count < 7000) abort();
    c->Output->Consume(7000);
  }
  return 0;
}
