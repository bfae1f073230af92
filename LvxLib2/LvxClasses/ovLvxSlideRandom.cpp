/*
 * Maps a play position to the section of the slide shown there. GetSlideSection asks GetSlideOrder
 * for the project's order, which is built on first use and kept under the project path, so later
 * opens of that path meet the same order. The orders exist from the unit's first callback to its
 * second. They have their own lock, apart from the mutex that guards the random generator.
 */
#include "LvxLib2/LvxClasses/ovLvxSlideRandom.h"

#include "LvxLib2/LvxClasses/ovLvxContainer.h"
#include "Platform/Win32/Win32Kernel.h"
#include "ZoDir/Win32/oxUnits.h"
#include "ZoDir/ovHashLists.h"
#include "ZoDir/ovIniUtils.h"

#include <algorithm>
#include <mutex>
#include <random>

namespace {

std::mutex gRandomLock;
std::mt19937 gRandom(0);

// Play orders by project path.
THashList* gOrders = nullptr;
TSafeCriticalSection* gOrdersLock = nullptr;

struct TOrdersLock {
  TOrdersLock() { gOrdersLock->Enter(); }
  ~TOrdersLock() { gOrdersLock->Leave(); }
};

TUnitRegistration gOvLvxSlideRandomUnit(
    3050, "ovLvxSlideRandom",
    [] {
      gOrdersLock = new TSafeCriticalSection;
      gOrders = new THashList(251);
    },
    [] {
      if (gOrders) gOrders->Clear(true);
      FreeAndNil(gOrders);
      FreeAndNil(gOrdersLock);
    });

}  // namespace

void RandomizeFromClock() {
  std::lock_guard<std::mutex> guard(gRandomLock);
  gRandom.seed(timeGetTime());
}

int32_t RandomInt(int32_t range) {
  if (range < 1) return 0;
  std::lock_guard<std::mutex> guard(gRandomLock);
  return std::uniform_int_distribution<int32_t>(0, range - 1)(gRandom);
}

int32_t ReadSlideCount(TCommonIniSection* main) {
  const int32_t n = main ? IniReadInteger(main, u"opt_slidescount", 0) : 0;
  if (n < 0 || n > MaxSlideCount) throw EShowFileDamaged(ShowFileDamagedText);
  return n;
}

TSlideRandomList::TSlideRandomList(TIniStorage* document) {
  TIniSection* main = document->FindSection(u"main");
  LVX_ASSERT(main != nullptr, "Main section not found");
  const int32_t n = ReadSlideCount(main);
  Entries.resize(size_t(n));
  for (int32_t k = 0; k < n; k++) Entries[size_t(k)].Index = k;
  if (IniReadBool(main, u"opt_random", false)) {
    RandomizeFromClock();
    for (TEntry& e : Entries) e.Key = RandomInt(1000000);
    // Equal keys keep the stored order because the sort is stable: keys 7, 3, 7 for slides 0, 1, 2
    // give the order 1, 0, 2.
    std::stable_sort(Entries.begin(), Entries.end(), [](const TEntry& a, const TEntry& b) { return a.Key < b.Key; });
  }
}

TSlideRandomList* GetSlideOrder(TIniStorage* document) {
  const WideString key = document->ReadString(u"main", u"ProjectFilePath", u"");
  if (key.empty()) return nullptr;
  TOrdersLock guard;
  TKeyItem* item = gOrders->FindOrAdd(key);
  if (item->Count() > 0) return item->At<TSlideRandomList>(0);
  try {
    auto* order = new TSlideRandomList(document);
    item->Add(order);
    return order;
  } catch (...) {
    // Takes the empty item out again, so no path stays registered without an order.
    gOrders->Remove(key);
    throw;
  }
}

TIniSection* GetSlideSection(TIniStorage* document, int32_t k) {
  LVX_ASSERT(document != nullptr, "Document is not assigned");
  if (k < 0 || k >= MaxSlideCount) return nullptr;
  TSlideRandomList* order = GetSlideOrder(document);
  int32_t index = k;
  if (order) {
    // Taken again because GetSlideOrder released it on return, and push_back can move entries that
    // other threads read.
    TOrdersLock guard;
    // Positions past the end stand for themselves: k = 5 on an order of 3 appends 3, 4 and 5 and
    // yields Slide6.
    while (order->Count() <= k) {
      TSlideRandomList::TEntry e;
      e.Index = order->Count();
      order->Entries.push_back(e);
    }
    index = order->Entries[size_t(k)].Index;
  }
  return document->FindSection(u"Slide" + Utf8ToUtf16(std::to_string(index + 1)));
}
