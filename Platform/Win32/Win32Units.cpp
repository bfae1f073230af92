/*
 * Keeps one process-wide table of start-up and shut-down callbacks, filled by the constructors of
 * registration objects. InitializeUnits sorts indexes into the table, leaving the entries in
 * place, and records each start; FinalizeUnits pops that record from the back, so a later
 * InitializeUnits can start the units again.
 */
#include "Platform/Win32/Win32Units.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct TUnit {
  int Order;
  int Sequence;
  const char* Name;
  std::function<void()> Init;
  std::function<void()> Fini;
  bool Started = false;
};

struct TUnitTable {
  // Recursive because callbacks run while it is held and may call back into these functions, for
  // example UnitsInitialized.
  std::recursive_mutex Lock;
  std::vector<TUnit> Units;
  std::vector<size_t> Started;  // indexes in start order
  bool Initialized = false;
};

TUnitTable& Table() {
  static TUnitTable* table = new TUnitTable;  // outlives every static object
  return *table;
}

}  // namespace

TUnitRegistration::TUnitRegistration(int order, const char* name, std::function<void()> init,
                                     std::function<void()> fini) {
  auto& t = Table();
  std::lock_guard<std::recursive_mutex> g(t.Lock);
  t.Units.push_back(TUnit{order, int(t.Units.size()), name, std::move(init), std::move(fini)});
}

void InitializeUnits() {
  auto& t = Table();
  std::lock_guard<std::recursive_mutex> g(t.Lock);
  std::vector<size_t> order(t.Units.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // modules of one key start in the order of their names: the order in which the static
  // registrations run depends on how the build groups and links the files
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const TUnit& x = t.Units[a];
    const TUnit& y = t.Units[b];
    if (x.Order != y.Order) return x.Order < y.Order;
    return std::strcmp(x.Name ? x.Name : "", y.Name ? y.Name : "") < 0;
  });
  for (size_t i : order) {
    TUnit& u = t.Units[i];
    if (u.Started) continue;
    // Marked before Init runs, so a nested InitializeUnits call from the callback skips this unit
    // instead of recursing.
    u.Started = true;
    t.Started.push_back(i);
    if (u.Init) u.Init();
  }
  t.Initialized = true;
}

void FinalizeUnits() {
  auto& t = Table();
  std::lock_guard<std::recursive_mutex> g(t.Lock);
  while (!t.Started.empty()) {
    const size_t i = t.Started.back();
    // Removed before Fini runs, so a nested FinalizeUnits goes on with the remaining units.
    t.Started.pop_back();
    TUnit& u = t.Units[i];
    u.Started = false;
    if (u.Fini) u.Fini();
  }
  t.Initialized = false;
}

bool UnitsInitialized() {
  auto& t = Table();
  std::lock_guard<std::recursive_mutex> g(t.Lock);
  return t.Initialized;
}
