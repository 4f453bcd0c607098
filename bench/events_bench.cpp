// Subscription tables, event lists and posting to the main thread beside
// their peers: TEvents beside sigc++ signals, TEventList beside
// Boost.Signals2, and posting from four workers to the main thread through
// the product's pump (the Cocoa application's Post on the headless platform
// application, dispatched by its run loop) beside GLib's
// g_main_context_invoke on a GLib main loop; both sides' received counts and
// counts are checked to agree. The churn benchmarks count the allocations of
// their timed loops.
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
#include "bench/BenchPairs.h"
#include "bench/MainPump.h"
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

// ---- posting from four workers through the main-thread pumps ----

constexpr int32_t Workers = 4;
constexpr int32_t PostsPerWorker = 25000;
constexpr int32_t AllPosts = Workers * PostsPerWorker;

// What the main thread receives: the number of items, checked to be the same
// on both sides. (The post list owns an item's data object, so ours posts
// none and only counts.)
struct TPostCount {
  int64_t Count = 0;
  void Add() { ++Count; }
};

struct TPumpTarget {
  TPostCount Got;
  void On(TRefObject*, uint32_t, TObject*) {
    Got.Add();
    if (Got.Count == AllPosts) benchpump::EndLoop();
  }
};

// Ours: each worker posts through the application's TPostEventListEx.Post
// (App::PerformOnMain), and the run loop dispatches to the subscriber.
void BM_Post4Workers_Ours(benchmark::State& State) {
  benchpump::THeadless Backend;
  TPostCount Got;
  for (auto _ : State) {
    State.PauseTiming();  // the peer's loop too is made outside its timing
    TCocoaApplication* App = benchpump::MakeApplication();
    TPumpTarget Target;
    const int32_t Id = App->RegisterHandler(TEventCallBack::Bind<&TPumpTarget::On>(&Target));
    State.ResumeTiming();
    std::vector<std::thread> Threads;
    for (int32_t W = 0; W < Workers; ++W)
      Threads.emplace_back([&] {
        for (int32_t I = 0; I < PostsPerWorker; ++I) App->Post(Id, nullptr);
      });
    App->Run();
    for (std::thread& T : Threads) T.join();
    Got = Target.Got;
    State.PauseTiming();
    Free(App);
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * AllPosts);
  if (benchpairs::NeedsOutput("Post4Workers", "Ours"))
    benchpairs::RecordNumbers(State, "Post4Workers", "Ours", {Got.Count});
}
BENCHMARK(BM_Post4Workers_Ours)->UseRealTime()->Unit(benchmark::kMillisecond);

// GLib: each worker posts with g_main_context_invoke to a GLib main loop on
// the benchmark's thread, which runs the callbacks.
struct TGlibPumpTarget {
  GMainLoop* Loop = nullptr;
  TPostCount Got;
};
gboolean GlibReceive(gpointer Data) {
  auto* Target = static_cast<TGlibPumpTarget*>(Data);
  Target->Got.Add();
  if (Target->Got.Count == AllPosts) g_main_loop_quit(Target->Loop);
  return G_SOURCE_REMOVE;
}

void BM_Post4Workers_GLib(benchmark::State& State) {
  GMainContext* Context = g_main_context_new();
  GMainLoop* Loop = g_main_loop_new(Context, FALSE);
  TPostCount Got;
  for (auto _ : State) {
    TGlibPumpTarget Target;
    Target.Loop = Loop;
    std::vector<std::thread> Threads;
    for (int32_t W = 0; W < Workers; ++W)
      Threads.emplace_back([&] {
        for (int32_t I = 0; I < PostsPerWorker; ++I) g_main_context_invoke(Context, GlibReceive, &Target);
      });
    g_main_context_push_thread_default(Context);
    g_main_loop_run(Loop);
    g_main_context_pop_thread_default(Context);
    for (std::thread& T : Threads) T.join();
    Got = Target.Got;
  }
  State.SetItemsProcessed(State.iterations() * AllPosts);
  g_main_loop_unref(Loop);
  g_main_context_unref(Context);
  if (benchpairs::NeedsOutput("Post4Workers", "GLib"))
    benchpairs::RecordNumbers(State, "Post4Workers", "GLib", {Got.Count});
}
BENCHMARK(BM_Post4Workers_GLib)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
