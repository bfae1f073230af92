// Any bytes as a show's Project.lvx, through the show source into the music plan: the flat
// music keys, "Music" blocks with tracks, items, options and comments, the video sounds of the
// slides. Every play item is asked for and every composite description read back. The only
// allowed failures are a project that does not read, a damaged project, decreasing slide
// times and a missing slide section.
#include "LvxLib2/LvxClasses/ovLvxLoader2.h"
#include "LvxLib2/LvxClasses/ovLvxMusicSource2.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Music/CompositeDecoder.h"
#include "ZoDir/Win32/oxUnits.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const uint8_t* gData = nullptr;
size_t gSize = 0;
std::string gLastDebugLine;

class TMemoryProjectSource : public TMappedFileSource {
  LVX_CLASS(TMemoryProjectSource)
protected:
  TOwned<TStream> OpenUnmapped(const WideString& name, bool& exists) override {
    exists = name == u"Project.lvx";
    if (!exists) return nullptr;
    auto m = MakeOwned<TMemoryStream>();
    if (gSize) m->WriteData(gData, int32_t(gSize));
    m->SetPosition(0);
    return m;
  }
};

void Check(bool condition, const char* what) {
  if (condition) return;
  fprintf(stderr, "broken invariant: %s\n", what);
  abort();
}

void ReadBack(const WideString& name) {
  if (name.empty()) return;
  TCompositeParams p;
  Check(p.Load(name), "a composite description reads back");
  p.Clear();
}

void Walk(TPlayList* list) {
  if (!list) return;
  for (int32_t i = 0; i < std::min(list->Count(), 64) * 2; ++i) {
    TMusicItemInfo item;
    GetPlayItem(list, i, item);
    ReadBack(item.Name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  SetDebugOutputSink([](const std::string& line) { gLastDebugLine = line; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  gData = data;
  gSize = size;
  TRef<TMemoryProjectSource> files = MakeRef<TMemoryProjectSource>();
  auto locator = MakeOwned<TLvxShowLocator>(new TFileAccessor(files.Get()), u"Project.lvx", true);
  if (!locator->Project()) return 0;
  TLvxSource* source = nullptr;
  try {
    source = locator->GetSource();
  } catch (const EShowFileDamaged&) {
    return 0;
  } catch (const EAbort&) {
    Check(gLastDebugLine.find("Incorrect time") != std::string::npos, "only decreasing times abort");
    return 0;
  }
  TOwned<TLvxMusicSource> music;
  try {
    music = MakeOwned<TLvxMusicSource>(source);
  } catch (const EAbort&) {
    Check(gLastDebugLine.find("Slide not Found") != std::string::npos, "only a missing slide aborts");
    return 0;
  }
  Walk(music->MainList());
  for (int32_t i = 0; i < music->SlideCount(); ++i) {
    TSlideMusicInfo* s = music->SlideMusic(i);
    Check(s->Sound.empty() || s->SoundLength >= 0, "sounds have a length");
    ReadBack(s->Sound);
    Walk(s->PlayList);
  }
  return 0;
}
