// The object base and the critical sections beside their standard-library peers.
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <vector>

#include "bench/BenchPairs.h"
#include "core/SysObj.h"
#include "services/SysThreadSupport.h"

namespace {

class TBench48 : public TRefObject {
  KX_CLASS(TBench48, TRefObject)
 public:
  int64_t Payload = 0;
};
static_assert(sizeof(TBench48) == 48);

struct Plain48 {
  int64_t Fields[6];
};

// Both sides make one zero-filled 48-byte object with a count of 1 in one
// allocation and give it back; ours also links it into the live-instance list
// (the leak report) and runs the framework's Create and Dispose chain. The
// check: the object's size, its payload zero, its count 1, and nothing left
// behind once it is freed.
void BM_NewFree_Ours(benchmark::State& State) {
  if (benchpairs::NeedsOutput("NewFree", "Ours")) {
    const int32_t Before = LiveInstanceCount();
    TBench48* O = New<TBench48>();
    const std::vector<int64_t> Out{int64_t(sizeof(*O)), O->Payload, O->RefCount()};
    Free(O);
    std::vector<int64_t> All = Out;
    All.push_back(LiveInstanceCount() == Before);
    benchpairs::RecordNumbers(State, "NewFree", "Ours", All);
  }
  for (auto _ : State) {
    TBench48* O = New<TBench48>();
    benchmark::DoNotOptimize(O);
    Free(O);
  }
}
BENCHMARK(BM_NewFree_Ours);

void BM_NewFree_MakeShared(benchmark::State& State) {
  if (benchpairs::NeedsOutput("NewFree", "MakeShared")) {
    auto P = std::make_shared<Plain48>();
    std::weak_ptr<Plain48> W = P;
    int64_t Sum = 0;
    for (int64_t F : P->Fields) Sum |= F;
    std::vector<int64_t> All{int64_t(sizeof(*P)), Sum, int64_t(P.use_count())};
    P.reset();
    All.push_back(W.expired());
    benchpairs::RecordNumbers(State, "NewFree", "MakeShared", All);
  }
  for (auto _ : State) {
    auto P = std::make_shared<Plain48>();
    benchmark::DoNotOptimize(P.get());
    P.reset();
  }
}
BENCHMARK(BM_NewFree_MakeShared);

void BM_EnterLeave_Ours(benchmark::State& State) {
  TRTLCriticalSection CS;
  InitCriticalSection(CS);
  for (auto _ : State) {
    EnterCriticalSection(CS);
    benchmark::ClobberMemory();
    LeaveCriticalSection(CS);
  }
  platform::CriticalRegionDestroy(CS);
}
BENCHMARK(BM_EnterLeave_Ours);

void BM_EnterLeave_RecursiveMutex(benchmark::State& State) {
  std::recursive_mutex M;
  for (auto _ : State) {
    M.lock();
    benchmark::ClobberMemory();
    M.unlock();
  }
}
BENCHMARK(BM_EnterLeave_RecursiveMutex);

}  // namespace
