// Any bytes as a show's Project.lvx, through the show source into the music plan: the flat
// music keys, "Music" blocks with tracks, items, options and comments, the video sounds of the
// slides. Every play item is asked for and every composite description read back. The only
// allowed failures are a project that does not read, a damaged project, decreasing slide
// times and a missing slide section.
#include "fuzz/FuzzProject.h"
#include "LvxLib2/LvxClasses/ovLvxLoader2.h"
#include "LvxLib2/LvxClasses/ovLvxMusicSource2.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Music/CompositeDecoder.h"
#include "ZoDir/Win32/oxUnits.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string gLastDebugLine;

void ReadBack(const WideString& name) {
  if (!IsCompositeName(name)) return;  // a file of the show
  TCompositeParams p;
  if (p.Load(name)) {
    for (TCompositeItem* i : p.Items) Check(!i->FileName.empty(), "every item has a file");
  }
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
  TRef<TMemoryProjectSource> files = MakeRef<TMemoryProjectSource>(data, size);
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
