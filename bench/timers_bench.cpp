// Timers, monitors and the postman beside GLib: the idle wake-ups of an
// application with three timer records beside a GLib main loop with the same
// three timeouts; TMonitor's uncontended Lock/Unlock beside GRecMutex; items
// posted by a worker through the postman and delivered on the main thread by
// the product's run loop beside a GAsyncQueue push and pop of the same items
// (received counts and sums checked to agree; each side's application or
// queue is made outside the timing).
//
// The idle pair runs 10 s each, once, and reports its wake-ups per handler
// call as its (manual) time per iteration in milliseconds, so the ratio line
// compares what each handler call costs in wake-ups; the counters show the
// wake-ups per second and the handler calls.
#include <benchmark/benchmark.h>

#include <glib.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "app/kxAppPostman.h"
#include "app/kxApplication.h"
#include "app/kxMonitors.h"
#include "app/kxThreadTimer.h"
#include "app/kxTimer2.h"
#include "bench/BenchPairs.h"
#include "bench/MainPump.h"
#include "platform/Clock.h"
#include "services/jdThreads2.h"

namespace {

// The application as a platform would make it: posted numbers in a locked
// FIFO; the main thread sleeps on an event while the FIFO is empty, and each
// return from that sleep is one wake-up.
class TBenchApplication : public TApplication {
  KX_CLASS(TBenchApplication, TApplication)
 public:
  void Create() {
    TApplication::Create();
    FFifoLock = New<TCriticalSection>();
    FWake = New<TEventMPSemaphore>();
  }
  void Dispose() override {
    TApplication::Dispose();
    Free(FFifoLock);
    Free(FWake);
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
  // Dispatches until Count items ran or Until (monotonic microseconds) has
  // passed, sleeping while nothing waits.
  void PumpUntil(int64_t Count, uint64_t Until) {
    int64_t Done = 0;
    std::vector<int32_t> Taken;
    while (Done < Count) {
      FFifoLock->Enter();
      Taken.swap(FNumbers);
      if (Taken.empty()) {
        const uint64_t Now = platform::MonotonicMicroSeconds();
        if (Now >= Until) {
          FFifoLock->Leave();
          return;
        }
        FSleeping = true;
        FWake->ResetEvent();
        FFifoLock->Leave();
        FWake->WaitFor(int32_t((Until - Now) / 1000u) + 1);
        ++WakeUps;
        continue;
      }
      FFifoLock->Leave();
      for (int32_t Seq : Taken) Done += DispatchPostedEvent(this, Seq) ? 1 : 0;
      Taken.clear();
    }
  }

  void DrainMessages() override { DrainPostedEvents(this); }
  bool GetTerminated() override { return FTerminated; }
  UnicodeString GetProcessName() override { return u"bench"; }
  void SetProcessName(const UnicodeString&) override {}
  void Initialize() override {}
  void Run() override {}
  void ProcessMessages() override {}
  void AddPendingObject(TObject*) override {}
  void RemovePendingObject(TObject*) override {}

  int64_t WakeUps = 0;

 private:
  TCriticalSection* FFifoLock = nullptr;
  TEventMPSemaphore* FWake = nullptr;
  std::vector<int32_t> FNumbers;
  bool FSleeping = false;
};

constexpr int32_t IdleSeconds = 10;
constexpr int32_t Intervals[] = {1000, 700, 300};

struct TIdleClient {
  int64_t Calls = 0;
  void OnTimer(TTimerEvent*) { ++Calls; }
};

void ReportWakeUps(benchmark::State& State, int64_t WakeUps, int64_t Calls) {
  const double PerCall = Calls > 0 ? double(WakeUps) / double(Calls) : double(WakeUps);
  State.SetIterationTime(PerCall / 1000.0);
  State.counters["wakeups_per_s"] = double(WakeUps) / IdleSeconds;
  State.counters["wakeups_per_call"] = PerCall;
  State.counters["handler_calls"] = double(Calls);
}

void BM_IdleWakeUps_Ours(benchmark::State& State) {
  TBenchApplication* App = New<TBenchApplication>();
  const TAllocTimerFunc Saved = AllocTimerFunc.Exchange(CreateThreadTimer);
  TIdleClient Client;
  for (auto _ : State) {
    TTimerHelper Timers[3];
    for (int32_t I = 0; I < 3; ++I) {
      Timers[I].Init();
      Timers[I].SetOnTimer(TTimerProc::Bind<&TIdleClient::OnTimer>(&Client));
      Timers[I].SetInterval(Intervals[I]);
      Timers[I].SetEnabled(true);
    }
    App->WakeUps = 0;
    App->PumpUntil(INT64_MAX, platform::MonotonicMicroSeconds() + uint64_t(IdleSeconds) * 1000000u);
    for (TTimerHelper& T : Timers) T.Done();
    ReportWakeUps(State, App->WakeUps, Client.Calls);
  }
  kxTimer2_Final();  // the shared multiplexer and its thread timer go with this application
  AllocTimerFunc = Saved;
  DrainPostedEvents(App);
  Free(App);
}
BENCHMARK(BM_IdleWakeUps_Ours)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

gboolean CountTimeout(gpointer Data) {
  ++*static_cast<int64_t*>(Data);
  return G_SOURCE_CONTINUE;
}

void BM_IdleWakeUps_GLib(benchmark::State& State) {
  GMainContext* Context = g_main_context_new();
  int64_t Calls = 0;
  for (auto _ : State) {
    std::vector<GSource*> Sources;
    for (int32_t Ms : Intervals) {
      GSource* S = g_timeout_source_new(guint(Ms));
      g_source_set_callback(S, CountTimeout, &Calls, nullptr);
      g_source_attach(S, Context);
      Sources.push_back(S);
    }
    int64_t WakeUps = 0;
    const uint64_t Until = platform::MonotonicMicroSeconds() + uint64_t(IdleSeconds) * 1000000u;
    GSource* End = g_timeout_source_new(guint(IdleSeconds * 1000));
    bool Ended = false;
    g_source_set_callback(
        End, [](gpointer D) -> gboolean {
          *static_cast<bool*>(D) = true;
          return G_SOURCE_REMOVE;
        },
        &Ended, nullptr);
    g_source_attach(End, Context);
    while (!Ended && platform::MonotonicMicroSeconds() < Until) {
      g_main_context_iteration(Context, TRUE);
      ++WakeUps;
    }
    g_source_unref(End);
    for (GSource* S : Sources) {
      g_source_destroy(S);
      g_source_unref(S);
    }
    ReportWakeUps(State, WakeUps, Calls);
  }
  g_main_context_unref(Context);
}
BENCHMARK(BM_IdleWakeUps_GLib)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- uncontended Lock/Unlock ----

void BM_MonitorLock_Ours(benchmark::State& State) {
  TMonitor* M = New<TMonitor>();
  for (auto _ : State) {
    M->Lock();
    M->Unlock();
  }
  Free(M);
}
BENCHMARK(BM_MonitorLock_Ours);

void BM_MonitorLock_GRecMutex(benchmark::State& State) {
  GRecMutex M;
  g_rec_mutex_init(&M);
  for (auto _ : State) {
    g_rec_mutex_lock(&M);
    g_rec_mutex_unlock(&M);
  }
  g_rec_mutex_clear(&M);
}
BENCHMARK(BM_MonitorLock_GRecMutex);

// ---- the postman ----

constexpr int32_t PostmanItems = 100000;

struct TPostTarget {
  int64_t Count = 0, Sum = 0;
  bool EndsLoop = false;  // ends the product's run loop after the last item
  void Receive(int32_t Id, TObject*&) {
    ++Count, Sum += Id;
    if (EndsLoop && Count == PostmanItems) benchpump::EndLoop();
  }
};

// Ours: the items go through the product's pump (the Cocoa application's
// post list on the headless platform application, dispatched by Run).
void BM_Postman_Ours(benchmark::State& State) {
  benchpump::THeadless Backend;
  TPostTarget Got;
  for (auto _ : State) {
    State.PauseTiming();  // the peer's queue too is made outside its timing
    TCocoaApplication* App = benchpump::MakeApplication();
    TAppPostman* P = New<TAppPostman>();
    TPostTarget Target;
    Target.EndsLoop = true;
    TAppPostBox* Box = CreatePostBox(P, TReceiveProc::Bind<&TPostTarget::Receive>(&Target));
    State.ResumeTiming();
    std::thread Worker([&] {
      for (int32_t I = 0; I < PostmanItems; ++I) Box->TryPost(I + 1, nullptr);
    });
    App->Run();
    Worker.join();
    Got = Target;
    State.PauseTiming();
    Free(Box);
    Free(P);
    Free(App);
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * PostmanItems);
  if (benchpairs::NeedsOutput("Postman", "Ours"))
    benchpairs::RecordNumbers(State, "Postman", "Ours", {Got.Count, Got.Sum});
}
BENCHMARK(BM_Postman_Ours)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Postman_GAsyncQueue(benchmark::State& State) {
  GAsyncQueue* Q = g_async_queue_new();
  TPostTarget Target, Got;
  for (auto _ : State) {
    std::thread Worker([&] {
      for (int32_t I = 0; I < PostmanItems; ++I) g_async_queue_push(Q, GINT_TO_POINTER(I + 1));
    });
    for (int32_t N = 0; N < PostmanItems; ++N) {
      TObject* Data = nullptr;
      Target.Receive(GPOINTER_TO_INT(g_async_queue_pop(Q)), Data);
    }
    Worker.join();
    Got = Target;
    Target = {};
  }
  State.SetItemsProcessed(State.iterations() * PostmanItems);
  g_async_queue_unref(Q);
  if (benchpairs::NeedsOutput("Postman", "GAsyncQueue"))
    benchpairs::RecordNumbers(State, "Postman", "GAsyncQueue", {Got.Count, Got.Sum});
}
BENCHMARK(BM_Postman_GAsyncQueue)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
