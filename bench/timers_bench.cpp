// Timers, monitors and the postman beside GLib: the idle wake-ups of an
// application with three timer records beside a GLib main loop with the same
// three timeouts; TMonitor's uncontended Lock/Unlock beside GRecMutex; items
// posted by a worker through the postman and handled on the main thread by
// the product's run loop beside the same items invoked from a worker on a
// GLib main loop (received counts and sums checked to agree; see the
// postman's section).
//
// The idle pair runs 10 s each, once, and reports its wake-ups per handler
// call as its (manual) time per iteration in milliseconds, so the ratio line
// compares what each handler call costs in wake-ups; the counters show the
// wake-ups per second and the handler calls.
#include <benchmark/benchmark.h>

#include <glib.h>
#include <sys/resource.h>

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
//
// A worker posts PostmanItems numbered items to the main thread, which runs
// its loop until it has handled them all, on both sides: ours through a post
// box of the postman (TAppPostBox::TryPost, the application's post list and
// the platform run loop's wake-up, dispatched by the Cocoa application's Run;
// on the headless platform, and on X11 when DISPLAY is set, whose loop waits
// on the display connection too), GLib's through g_main_context_invoke from
// the worker to a main context whose GMainLoop runs on the main thread. Each
// item's handler counts it and adds its number; the last ends the loop. The
// application, box, context and loop are made and freed outside the timing.
// The counter main_wakeups is the main thread's voluntary context switches
// over the run (getrusage): how often its loop slept and was woken, against
// the items it handled.

constexpr int32_t PostmanItems = 100000;

struct TPostTarget {
  int64_t Count = 0, Sum = 0;
  bool EndsLoop = false;  // ends the product's run loop after the last item
  void Receive(int32_t Id, TObject*&) {
    ++Count, Sum += Id;
    if (EndsLoop && Count == PostmanItems) benchpump::EndLoop();
  }
};

// The main thread's voluntary context switches so far.
int64_t MainSwitches() {
  rusage U{};
  getrusage(RUSAGE_THREAD, &U);
  return int64_t(U.ru_nvcsw);
}

void BM_Postman_Ours(benchmark::State& State) {
  benchpump::TBackend Backend(State.range(0));
  TPostTarget Got;
  int64_t WakeUps = 0;
  for (auto _ : State) {
    State.PauseTiming();  // the peer's context and loop too are made outside its timing
    TCocoaApplication* App = benchpump::MakeApplication();
    TAppPostman* P = New<TAppPostman>();
    TPostTarget Target;
    Target.EndsLoop = true;
    TAppPostBox* Box = CreatePostBox(P, TReceiveProc::Bind<&TPostTarget::Receive>(&Target));
    const int64_t Before = MainSwitches();
    State.ResumeTiming();
    std::thread Worker([&] {
      for (int32_t I = 0; I < PostmanItems; ++I) Box->TryPost(I + 1, nullptr);
    });
    App->Run();
    Worker.join();
    State.PauseTiming();
    WakeUps += MainSwitches() - Before;
    Got = Target;
    Free(Box);
    Free(P);
    Free(App);
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * PostmanItems);
  State.counters["main_wakeups"] = double(WakeUps) / double(State.iterations());
  if (benchpairs::NeedsOutput("Postman", "Ours"))
    benchpairs::RecordNumbers(State, "Postman", "Ours", {Got.Count, Got.Sum});
}
BENCHMARK(BM_Postman_Ours)->Apply(benchpump::Backends)->UseRealTime()->Unit(benchmark::kMillisecond);

// GLib: the handler gets its item's number as the invoke's data; the target
// is the one the main thread is running.
struct TGlibPostTarget {
  TPostTarget Got;
  GMainLoop* Loop = nullptr;
};
TGlibPostTarget* GlibTarget = nullptr;

gboolean GlibReceive(gpointer Data) {
  TObject* NoData = nullptr;
  GlibTarget->Got.Receive(GPOINTER_TO_INT(Data), NoData);
  if (GlibTarget->Got.Count == PostmanItems) g_main_loop_quit(GlibTarget->Loop);
  return G_SOURCE_REMOVE;
}

// The argument only pairs the runs with ours on each backend.
void BM_Postman_GLib(benchmark::State& State) {
  TPostTarget Got;
  int64_t WakeUps = 0;
  for (auto _ : State) {
    State.PauseTiming();
    GMainContext* Context = g_main_context_new();
    TGlibPostTarget Target;
    Target.Loop = g_main_loop_new(Context, FALSE);
    GlibTarget = &Target;
    const int64_t Before = MainSwitches();
    State.ResumeTiming();
    std::thread Worker([&] {
      for (int32_t I = 0; I < PostmanItems; ++I) g_main_context_invoke(Context, GlibReceive, GINT_TO_POINTER(I + 1));
    });
    g_main_loop_run(Target.Loop);
    Worker.join();
    State.PauseTiming();
    WakeUps += MainSwitches() - Before;
    Got = Target.Got;
    GlibTarget = nullptr;
    g_main_loop_unref(Target.Loop);
    g_main_context_unref(Context);
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * PostmanItems);
  State.counters["main_wakeups"] = double(WakeUps) / double(State.iterations());
  if (benchpairs::NeedsOutput("Postman", "GLib"))
    benchpairs::RecordNumbers(State, "Postman", "GLib", {Got.Count, Got.Sum});
}
BENCHMARK(BM_Postman_GLib)->Apply(benchpump::Backends)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
