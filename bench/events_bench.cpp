// Subscription tables, event lists and posting to the main thread beside
// their peers: TEvents beside sigc++ signals, TEventList beside
// Boost.Signals2, posting from four workers beside GLib's GAsyncQueue. The
// churn benchmarks count the allocations of their timed loops.
#include <benchmark/benchmark.h>

#include <glib.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include <boost/signals2/signal.hpp>
#include <sigc++/sigc++.h>

#include "app/kxEventList.h"
#include "app/kxEvents.h"
#include "bench/AllocationCounter.h"
#include "services/jdThreads2.h"


namespace {

// Reports the allocations of the timed loop per iteration.
class TAllocationCount {
 public:
  explicit TAllocationCount(benchmark::State& State) : FState(State), FStart(benchalloc::Allocations.load()) {}
  ~TAllocationCount() {
    FState.counters["allocs_per_iter"] =
        double(benchalloc::Allocations.load() - FStart) / double(FState.iterations() ? FState.iterations() : 1);
  }

 private:
  benchmark::State& FState;
  uint64_t FStart;
};

int64_t Sink = 0;

// ---- TEvents beside sigc++ ----

class TCountingHandler : public TEventHandler {
  KX_CLASS(TCountingHandler, TEventHandler)
 public:
  void HandleEvent(TObject*, int32_t Code, TObject*) override { Sink += Code; }
};

struct TSlotTarget : public sigc::trackable {
  void On(TObject*, int32_t Code, TObject*) { Sink += Code; }
};

void BM_EventsNotify_Ours(benchmark::State& State) {
  TRefObject* Owner = New<TRefObject>();
  TEvents* Table = New<TEvents>(Owner, 16);
  TCountingHandler* H[4];
  for (TCountingHandler*& X : H) {
    X = New<TCountingHandler>();
    Table->Subscribe(1, X);
  }
  for (auto _ : State) benchmark::DoNotOptimize(Table->Notify(1, nullptr));
  for (TCountingHandler* X : H) Free(X);
  Free(Table);
  Free(Owner);
}
BENCHMARK(BM_EventsNotify_Ours);

void BM_EventsNotify_Sigc(benchmark::State& State) {
  sigc::signal<void, TObject*, int32_t, TObject*> Signal;
  TSlotTarget T[4];
  for (TSlotTarget& X : T) Signal.connect(sigc::mem_fun(X, &TSlotTarget::On));
  for (auto _ : State) Signal.emit(nullptr, 1, nullptr);
  benchmark::DoNotOptimize(Sink);
}
BENCHMARK(BM_EventsNotify_Sigc);

// Four handlers subscribe and unsubscribe again: slots are recycled, so after
// the first round nothing is allocated.
void BM_SubscribeChurn_Ours(benchmark::State& State) {
  TRefObject* Owner = New<TRefObject>();
  TEvents* Table = New<TEvents>(Owner, 16);
  TCountingHandler* H[4];
  for (TCountingHandler*& X : H) X = New<TCountingHandler>();
  for (TCountingHandler* X : H) Table->Subscribe(1, X);  // warm-up: the slot array
  for (TCountingHandler* X : H) Table->Unsubscribe(1, X);
  {
    TAllocationCount Count(State);
    for (auto _ : State) {
      for (TCountingHandler* X : H) Table->Subscribe(1, X);
      for (TCountingHandler* X : H) Table->Unsubscribe(1, X);
    }
  }
  for (TCountingHandler* X : H) Free(X);
  Free(Table);
  Free(Owner);
}
BENCHMARK(BM_SubscribeChurn_Ours);

void BM_SubscribeChurn_Sigc(benchmark::State& State) {
  sigc::signal<void, TObject*, int32_t, TObject*> Signal;
  TSlotTarget T[4];
  sigc::connection C[4];
  TAllocationCount Count(State);
  for (auto _ : State) {
    for (int I = 0; I < 4; ++I) C[I] = Signal.connect(sigc::mem_fun(T[I], &TSlotTarget::On));
    for (sigc::connection& X : C) X.disconnect();
  }
}
BENCHMARK(BM_SubscribeChurn_Sigc);

// ---- TEventList beside Boost.Signals2 ----

struct TListTarget {
  void On(TRefObject*, uint32_t Id, TObject*) { Sink += Id; }
};

void BM_EventListNotify_Ours(benchmark::State& State) {
  TEventList* L = New<TEventList>(1024, 1);
  TListTarget T[4];
  for (TListTarget& X : T) L->Subscribe(7, TEventCallBack::Bind<&TListTarget::On>(&X));
  for (auto _ : State) L->Notify(L, 7, nullptr);
  benchmark::DoNotOptimize(Sink);
  Free(L);
}
BENCHMARK(BM_EventListNotify_Ours);

void BM_EventListNotify_Signals2(benchmark::State& State) {
  boost::signals2::signal<void(TRefObject*, uint32_t, TObject*)> Signal;
  TListTarget T[4];
  for (TListTarget& X : T)
    Signal.connect([&X](TRefObject* S, uint32_t Id, TObject* D) { X.On(S, Id, D); });
  for (auto _ : State) Signal(nullptr, 7, nullptr);
  benchmark::DoNotOptimize(Sink);
}
BENCHMARK(BM_EventListNotify_Signals2);

// Event-list subscriptions are counted items: each subscribe makes one.
void BM_EventListChurn_Ours(benchmark::State& State) {
  TEventList* L = New<TEventList>(1024, 1);
  TListTarget T[4];
  TAllocationCount Count(State);
  for (auto _ : State) {
    for (TListTarget& X : T) L->Subscribe(7, TEventCallBack::Bind<&TListTarget::On>(&X));
    for (TListTarget& X : T) L->Unsubscribe(7, TEventCallBack::Bind<&TListTarget::On>(&X));
  }
  Free(L);
}
BENCHMARK(BM_EventListChurn_Ours);

void BM_EventListChurn_Signals2(benchmark::State& State) {
  boost::signals2::signal<void(TRefObject*, uint32_t, TObject*)> Signal;
  TListTarget T[4];
  boost::signals2::connection C[4];
  TAllocationCount Count(State);
  for (auto _ : State) {
    for (int I = 0; I < 4; ++I)
      C[I] = Signal.connect([X = &T[I]](TRefObject* S, uint32_t Id, TObject* D) { X->On(S, Id, D); });
    for (boost::signals2::connection& X : C) X.disconnect();
  }
}
BENCHMARK(BM_EventListChurn_Signals2);

// ---- posting from four workers beside GAsyncQueue ----

constexpr int32_t Workers = 4;
constexpr int32_t PostsPerWorker = 25000;

// The wake-up a platform gives the queue: numbers in a locked FIFO, and an
// event set only when the main thread sleeps on an empty FIFO.
class TBenchPostList : public TPostEventListEx {
  KX_CLASS(TBenchPostList, TPostEventListEx)
 public:
  void Create() {
    TPostEventListEx::Create(1024, 1);
    FFifoLock = New<TCriticalSection>();
    FWake = New<TEventMPSemaphore>();
  }
  void Dispose() override {
    Free(FFifoLock);
    Free(FWake);
    TPostEventListEx::Dispose();
  }
  bool PostMessage(int32_t Sequence) override {
    FFifoLock->Enter();
    FNumbers.push_back(Sequence);
    const bool Wake = FSleeping;
    FSleeping = false;
    FFifoLock->Leave();
    if (Wake) FWake->SetEvent();
    return true;
  }
  // Dispatches until Count items ran, sleeping while nothing waits.
  void PumpUntil(int32_t Count) {
    int32_t Done = 0;
    while (Done < Count) {
      FFifoLock->Enter();
      FTaken.swap(FNumbers);
      if (FTaken.empty()) {
        FSleeping = true;
        FWake->ResetEvent();
        FFifoLock->Leave();
        FWake->WaitFor(-1);
        continue;
      }
      FFifoLock->Leave();
      for (int32_t Seq : FTaken) Done += DispatchPostedEvent(this, Seq) ? 1 : 0;
      FTaken.clear();
    }
  }

 private:
  TCriticalSection* FFifoLock = nullptr;
  TEventMPSemaphore* FWake = nullptr;
  std::vector<int32_t> FNumbers, FTaken;
  bool FSleeping = false;
};

void BM_Post4Workers_Ours(benchmark::State& State) {
  TBenchPostList* L = New<TBenchPostList>();
  TListTarget Target;
  const int32_t Id = L->RegisterHandler(TEventCallBack::Bind<&TListTarget::On>(&Target));
  for (auto _ : State) {
    std::vector<std::thread> Threads;
    for (int32_t W = 0; W < Workers; ++W)
      Threads.emplace_back([&] {
        for (int32_t I = 0; I < PostsPerWorker; ++I) L->Post(Id, nullptr);
      });
    L->PumpUntil(Workers * PostsPerWorker);
    for (std::thread& T : Threads) T.join();
  }
  State.SetItemsProcessed(State.iterations() * Workers * PostsPerWorker);
  Free(L);
}
BENCHMARK(BM_Post4Workers_Ours)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Post4Workers_GAsyncQueue(benchmark::State& State) {
  GAsyncQueue* Q = g_async_queue_new();
  TListTarget Target;
  for (auto _ : State) {
    std::vector<std::thread> Threads;
    for (int32_t W = 0; W < Workers; ++W)
      Threads.emplace_back([&] {
        for (int32_t I = 0; I < PostsPerWorker; ++I) g_async_queue_push(Q, GINT_TO_POINTER(I + 1));
      });
    for (int32_t N = 0; N < Workers * PostsPerWorker; ++N)
      Target.On(nullptr, uint32_t(GPOINTER_TO_INT(g_async_queue_pop(Q))), nullptr);
    for (std::thread& T : Threads) T.join();
  }
  State.SetItemsProcessed(State.iterations() * Workers * PostsPerWorker);
  g_async_queue_unref(Q);
}
BENCHMARK(BM_Post4Workers_GAsyncQueue)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
