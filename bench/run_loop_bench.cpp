// The run loop: posting to the main thread through the Cocoa application and
// the platform's pump, beside GLib's g_main_context_invoke on a GLib main
// loop doing the same work.
//
// RoundTrip: a worker posts, the main thread's subscriber answers through an
// event the worker waits on; the time is the median round trip of a batch.
// Throughput: a worker posts 100,000 items and the main thread dispatches
// them; the time runs from the first post to the last dispatch.
//
// The argument picks the backend of ours: 0 headless, 1 X11 (registered only
// when DISPLAY names a display). GLib's runs take the same argument so that
// each pair prints its ratio line.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "bench/MainPump.h"
#include "services/jdThreads2.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t RoundTrips = 2000;
constexpr int32_t Posts = 100000;

double Median(std::vector<double>& V) {
  std::nth_element(V.begin(), V.begin() + V.size() / 2, V.end());
  return V[V.size() / 2];
}

struct TAnswer {
  TEventMPSemaphore* Done = nullptr;
  int32_t Count = 0;
  int32_t Expected = 0;
  Clock::time_point Last;
  void On(TRefObject*, uint32_t, TObject*) {
    ++Count;
    if (Done) Done->SetEvent();
    if (Count == Expected) Last = Clock::now();
  }
};

void BM_RoundTrip_Ours(benchmark::State& State) {
  benchpump::TBackend Backend(State.range(0));
  TEventMPSemaphore* Done = New<TEventMPSemaphore>();
  for (auto _ : State) {
    TCocoaApplication* App = benchpump::MakeApplication();
    TAnswer Answer;
    Answer.Done = Done;
    int32_t Id = App->RegisterHandler(TEventCallBack::Bind<&TAnswer::On>(&Answer));
    std::vector<double> Times(RoundTrips);
    std::thread Worker([&] {
      for (double& T : Times) {
        Done->ResetEvent();
        Clock::time_point Start = Clock::now();
        App->Post(Id, nullptr);
        Done->WaitFor(-1);
        T = std::chrono::duration<double>(Clock::now() - Start).count();
      }
      benchpump::EndLoop();
    });
    App->Run();
    Worker.join();
    State.SetIterationTime(Median(Times));
    Free(App);
  }
  Free(Done);
}

void BM_Throughput_Ours(benchmark::State& State) {
  benchpump::TBackend Backend(State.range(0));
  for (auto _ : State) {
    TCocoaApplication* App = benchpump::MakeApplication();
    TAnswer Answer;
    Answer.Expected = Posts;
    int32_t Id = App->RegisterHandler(TEventCallBack::Bind<&TAnswer::On>(&Answer));
    Clock::time_point Start;
    std::thread Worker([&] {
      Start = Clock::now();
      for (int32_t I = 0; I < Posts; ++I) App->Post(Id, nullptr);
      benchpump::EndLoop();
    });
    App->Run();
    Worker.join();
    if (Answer.Count != Posts) State.SkipWithError("items lost");
    State.SetIterationTime(std::chrono::duration<double>(Answer.Last - Start).count());
    Free(App);
  }
}

// ---- GLib: a main loop on the benchmark's thread, invokes from a worker ----

struct TGlibRun {
  GMainContext* Context = g_main_context_new();
  GMainLoop* Loop = g_main_loop_new(Context, FALSE);
  TEventMPSemaphore* Done = nullptr;
  int32_t Count = 0;
  int32_t Expected = 0;
  Clock::time_point Last;
  ~TGlibRun() {
    g_main_loop_unref(Loop);
    g_main_context_unref(Context);
  }
};

gboolean GlibAnswer(gpointer Data) {
  auto* R = static_cast<TGlibRun*>(Data);
  ++R->Count;
  if (R->Done) R->Done->SetEvent();
  if (R->Count == R->Expected) R->Last = Clock::now();
  return G_SOURCE_REMOVE;
}

void BM_RoundTrip_GLib(benchmark::State& State) {
  TEventMPSemaphore* Done = New<TEventMPSemaphore>();
  for (auto _ : State) {
    TGlibRun R;
    R.Done = Done;
    std::vector<double> Times(RoundTrips);
    std::thread Worker([&] {
      for (double& T : Times) {
        Done->ResetEvent();
        Clock::time_point Start = Clock::now();
        g_main_context_invoke(R.Context, GlibAnswer, &R);
        Done->WaitFor(-1);
        T = std::chrono::duration<double>(Clock::now() - Start).count();
      }
      g_main_loop_quit(R.Loop);
    });
    g_main_loop_run(R.Loop);
    Worker.join();
    State.SetIterationTime(Median(Times));
  }
  Free(Done);
}

void BM_Throughput_GLib(benchmark::State& State) {
  for (auto _ : State) {
    TGlibRun R;
    R.Expected = Posts;
    Clock::time_point Start;
    std::thread Worker([&] {
      Start = Clock::now();
      for (int32_t I = 0; I < Posts; ++I) g_main_context_invoke(R.Context, GlibAnswer, &R);
      g_main_loop_quit(R.Loop);
    });
    g_main_loop_run(R.Loop);
    Worker.join();
    // What the quit overtook still runs, so every invoke is counted.
    while (R.Count < Posts) g_main_context_iteration(R.Context, TRUE);
    State.SetIterationTime(std::chrono::duration<double>(R.Last - Start).count());
  }
}

void Backends(benchmark::internal::Benchmark* B) {
  benchpump::Backends(B);
  B->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);
}

BENCHMARK(BM_RoundTrip_Ours)->Apply(Backends);
BENCHMARK(BM_RoundTrip_GLib)->Apply(Backends);
BENCHMARK(BM_Throughput_Ours)->Apply(Backends);
BENCHMARK(BM_Throughput_GLib)->Apply(Backends);

}  // namespace
