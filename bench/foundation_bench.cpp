// The object base and the critical sections beside their standard-library peers.
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>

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

void BM_NewFree_Ours(benchmark::State& State) {
  for (auto _ : State) {
    TBench48* O = New<TBench48>();
    benchmark::DoNotOptimize(O);
    Free(O);
  }
}
BENCHMARK(BM_NewFree_Ours);

void BM_NewFree_MakeShared(benchmark::State& State) {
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
