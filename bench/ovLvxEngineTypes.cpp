// A worker thread's message queue: posting a message and draining it on the consumer side
// (the filter handles it, as a thread's own filter does), per message, beside a std::deque
// guarded by a std::mutex pushing and popping the same data pointers. The data are counted
// objects: the queue owns what it is given, so each post hands it one reference. A second
// anchor does the same reference hand-over around the deque, for the share the queue's own
// bookkeeping has.
#include "LvxLib2/LvxViewer/ovLvxEngineTypes.h"

#include "bench/BenchRatio.h"

#include <deque>
#include <mutex>
#include <vector>

namespace {

constexpr int kBatch = 64;

class TPayload : public TCommonRefObject {
  LVX_CLASS(TPayload)
};

std::vector<TCommonRefObject*> Payloads() {
  std::vector<TCommonRefObject*> p;
  for (int i = 0; i < kBatch; ++i) p.push_back(new TPayload);
  return p;
}

void BM_ThreadEventList(benchmark::State& state) {
  auto payloads = Payloads();
  TOwned<TThreadEventList> q(new TThreadEventList);
  int64_t seen = 0;
  q->MessageFilter = [&seen](TThreadEventList*, int32_t id, bool& handled, TCommonObject*) {
    seen += id;
    handled = true;
  };
  for (auto _ : state) {
    for (TCommonRefObject* p : payloads) {
      TCommonRefObject::AddRef(p);  // the queue releases it after handling
      q->Post(1, p);
    }
    q->ProcessEvents();
  }
  benchmark::DoNotOptimize(seen);
  state.SetItemsProcessed(state.iterations() * kBatch);
  for (TCommonRefObject* p : payloads) TCommonRefObject::Release(p);
}

template <bool kHandOver>
void MutexDeque(benchmark::State& state) {
  auto payloads = Payloads();
  std::mutex lock;
  std::deque<TCommonRefObject*> items;
  int64_t seen = 0;
  for (auto _ : state) {
    for (TCommonRefObject* p : payloads) {
      if constexpr (kHandOver) TCommonRefObject::AddRef(p);
      std::lock_guard<std::mutex> g(lock);
      items.push_back(p);
    }
    for (;;) {
      TCommonRefObject* p;
      {
        std::lock_guard<std::mutex> g(lock);
        if (items.empty()) break;
        p = items.front();
        items.pop_front();
      }
      benchmark::DoNotOptimize(p);
      ++seen;
      if constexpr (kHandOver) TCommonRefObject::Release(p);
    }
  }
  benchmark::DoNotOptimize(seen);
  state.SetItemsProcessed(state.iterations() * kBatch);
  for (TCommonRefObject* p : payloads) TCommonRefObject::Release(p);
}

void BM_MutexDeque(benchmark::State& state) { MutexDeque<false>(state); }
void BM_MutexDequeHandOver(benchmark::State& state) { MutexDeque<true>(state); }

BENCHMARK(BM_ThreadEventList);
BENCHMARK(BM_MutexDeque);
BENCHMARK(BM_MutexDequeHandOver);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, [](const TRatioReporter& r) {
    r.PrintRatio("BM_ThreadEventList", "BM_MutexDeque", "queue post + drain per message (goal <= 5)");
    r.PrintRatio("BM_ThreadEventList", "BM_MutexDequeHandOver", "the same beside a deque handing over references");
  });
}
