// Locks, events and the tick beside their standard-library and system peers.
#include <benchmark/benchmark.h>

#include <time.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "services/jdThreads2.h"

namespace {

void BM_CriticalSection_Ours(benchmark::State& State) {
  auto* CS = New<TCriticalSection>();
  for (auto _ : State) {
    CS->Enter();
    CS->Leave();
  }
  Free(CS);
}
BENCHMARK(BM_CriticalSection_Ours);

void BM_CriticalSection_StdRecursiveMutex(benchmark::State& State) {
  std::recursive_mutex M;
  for (auto _ : State) {
    M.lock();
    M.unlock();
  }
}
BENCHMARK(BM_CriticalSection_StdRecursiveMutex);

// One round trip per iteration: the bench thread sets Ping and waits for Pong;
// the partner waits for Ping, clears it and sets Pong.
void BM_PingPong_Ours(benchmark::State& State) {
  auto* Ping = New<TEventMPSemaphore>();
  auto* Pong = New<TEventMPSemaphore>();
  std::atomic<bool> Stop{false};
  std::thread Partner([&] {
    for (;;) {
      Ping->WaitFor(-1);
      Ping->ResetEvent();
      if (Stop.load()) break;
      Pong->SetEvent();
    }
  });
  for (auto _ : State) {
    Ping->SetEvent();
    Pong->WaitFor(-1);
    Pong->ResetEvent();
  }
  Stop = true;
  Ping->SetEvent();
  Partner.join();
  Free(Ping);
  Free(Pong);
}
BENCHMARK(BM_PingPong_Ours)->UseRealTime();

// The same protocol on a mutex, a condition variable and two flags.
struct StdEvent {
  std::mutex M;
  std::condition_variable C;
  bool Set = false;
  void SetEvent() {
    {
      std::lock_guard<std::mutex> G(M);
      Set = true;
    }
    C.notify_all();
  }
  void WaitAndReset() {
    std::unique_lock<std::mutex> L(M);
    C.wait(L, [this] { return Set; });
    Set = false;
  }
};

void BM_PingPong_StdConditionVariable(benchmark::State& State) {
  StdEvent Ping, Pong;
  std::atomic<bool> Stop{false};
  std::thread Partner([&] {
    for (;;) {
      Ping.WaitAndReset();
      if (Stop.load()) break;
      Pong.SetEvent();
    }
  });
  for (auto _ : State) {
    Ping.SetEvent();
    Pong.WaitAndReset();
  }
  Stop = true;
  Ping.SetEvent();
  Partner.join();
}
BENCHMARK(BM_PingPong_StdConditionVariable)->UseRealTime();

void BM_Tick_GetTickCount(benchmark::State& State) {
  for (auto _ : State) benchmark::DoNotOptimize(GetTickCount());
}
BENCHMARK(BM_Tick_GetTickCount);

void BM_Tick_ClockGettime(benchmark::State& State) {
  for (auto _ : State) {
    timespec Ts;
    clock_gettime(CLOCK_MONOTONIC, &Ts);
    benchmark::DoNotOptimize(Ts);
  }
}
BENCHMARK(BM_Tick_ClockGettime);

}  // namespace
