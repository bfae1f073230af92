// The fuzz input as a show's Project.lvx: a mapped file source that serves the bytes under that
// one name, and the invariant check of the project targets.
#pragma once

#include "LvxLib2/LvxClasses/ovLvxLoader2.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

class TMemoryProjectSource : public TMappedFileSource {
  LVX_CLASS(TMemoryProjectSource)
public:
  TMemoryProjectSource(const uint8_t* data, size_t size) : Data(data), Size(size) {}

protected:
  TOwned<TStream> OpenUnmapped(const WideString& name, bool& exists) override {
    exists = name == u"Project.lvx";
    if (!exists) return nullptr;
    auto m = MakeOwned<TMemoryStream>();
    if (Size) m->WriteData(Data, int32_t(Size));
    m->SetPosition(0);
    return m;
  }

private:
  const uint8_t* Data;
  size_t Size;
};

inline void Check(bool condition, const char* what) {
  if (condition) return;
  fprintf(stderr, "broken invariant: %s\n", what);
  abort();
}
