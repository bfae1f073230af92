// The play order of a project's slides: stored, or random ([main] "opt_random") and then the
// same for the rest of the process for every open of the same "ProjectFilePath". Also the
// process-wide random generator of the show model, re-seeded from the program clock (a manual
// clock makes the picks repeatable).
//   TIniSection* s = GetSlideSection(project, 0);   // [Slide1], or the first slide played
#pragma once

#include "ZoDir/Win32/oxThreads2.h"
#include "ZoDir/ovIniStorage.h"

#include <vector>

// More slides than this make a project damaged (EShowFileDamaged).
inline constexpr int32_t MaxSlideCount = 100000;

// Re-seeds the generator from the program clock.
void RandomizeFromClock();
// A uniform integer in [0, range); 0 for a range below 1.
int32_t RandomInt(int32_t range);

class TSlideRandomList : public TCommonObject {
  LVX_CLASS(TSlideRandomList)
public:
  struct TEntry {
    int32_t Index = 0;
    int32_t Key = 0;
  };
  // [main] must exist. A slide count outside 0..MaxSlideCount raises EShowFileDamaged.
  explicit TSlideRandomList(TIniStorage* document);
  int32_t Count() const { return int32_t(Entries.size()); }
  std::vector<TEntry> Entries;
};

// The slide count of [main] ("opt_slidescount", default 0); EShowFileDamaged outside
// 0..MaxSlideCount.
int32_t ReadSlideCount(TCommonIniSection* main);
// The registered order of the project ([main] "ProjectFilePath"), made on first use; null
// without a project path.
TSlideRandomList* GetSlideOrder(TIniStorage* document);
// The section of play position k, or null.
TIniSection* GetSlideSection(TIniStorage* document, int32_t k);
