#pragma once
// Stand-ins for the platform's wake-up of the main thread: PostMessage queues
// the item's number in a locked FIFO, Pump dispatches the numbers waiting (on
// the calling thread, the main thread in the tests), and a switch makes every
// wake-up fail. TTestPostList is a bare posting queue; TTestApplication is the
// application object over the same wake-up.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "app/kxApplication.h"
#include "app/kxEventList.h"

namespace kxtest {

class TWakeQueue {
 public:
  // The platform's wake-up: false while FailWakeUps is set.
  bool Push(int32_t Sequence) {
    ++PostMessageCalls;
    if (FailWakeUps.load()) return false;
    {
      std::lock_guard<std::mutex> Lock(FMutex);
      FNumbers.push_back(Sequence);
    }
    FCond.notify_all();
    if (OnPosted) OnPosted(Sequence);
    return true;
  }
  // The numbers waiting, oldest first; the FIFO is emptied.
  std::vector<int32_t> TakeAll() {
    std::lock_guard<std::mutex> Lock(FMutex);
    std::vector<int32_t> R(FNumbers.begin(), FNumbers.end());
    FNumbers.clear();
    return R;
  }
  // Blocks until at least Count numbers wait.
  void WaitFor(size_t Count) {
    std::unique_lock<std::mutex> Lock(FMutex);
    FCond.wait(Lock, [&] { return FNumbers.size() >= Count || FInterrupted; });
    FInterrupted = false;
  }
  // Ends one WaitFor without a number.
  void Interrupt() {
    {
      std::lock_guard<std::mutex> Lock(FMutex);
      FInterrupted = true;
    }
    FCond.notify_all();
  }
  size_t Waiting() {
    std::lock_guard<std::mutex> Lock(FMutex);
    return FNumbers.size();
  }

  std::atomic<bool> FailWakeUps{false};
  std::atomic<int32_t> PostMessageCalls{0};
  // Runs on the posting thread after a number was queued; set it before any
  // worker starts.
  std::function<void(int32_t)> OnPosted;

 private:
  std::mutex FMutex;
  std::condition_variable FCond;
  std::deque<int32_t> FNumbers;
  bool FInterrupted = false;
};

// Dispatches the waiting numbers in order; how many were dispatched.
inline int32_t PumpQueue(TWakeQueue& Queue, TPostEventListEx* List) {
  int32_t N = 0;
  for (int32_t Seq : Queue.TakeAll())
    if (DispatchPostedEvent(List, Seq)) ++N;
  return N;
}

// Waits for and dispatches wake-ups until Count items were dispatched.
inline void PumpQueueUntil(TWakeQueue& Queue, TPostEventListEx* List, int32_t Count) {
  int32_t Done = 0;
  while (Done < Count) {
    Queue.WaitFor(1);
    Done += PumpQueue(Queue, List);
  }
}

}  // namespace kxtest

class TTestPostList : public TPostEventListEx {
  KX_CLASS(TTestPostList, TPostEventListEx)
 public:
  bool PostMessage(int32_t Sequence) override { return Wake.Push(Sequence); }
  int32_t Pump() { return kxtest::PumpQueue(Wake, this); }
  void PumpUntil(int32_t Count) { kxtest::PumpQueueUntil(Wake, this, Count); }
  void SetSequence(int32_t Sequence) { SetNextSequence(Sequence); }

  kxtest::TWakeQueue Wake;
};

class TTestApplication : public TApplication {
  KX_CLASS(TTestApplication, TApplication)
 public:
  bool PostMessage(int32_t Sequence) override { return Wake.Push(Sequence); }
  int32_t Pump() { return kxtest::PumpQueue(Wake, this); }
  void PumpUntil(int32_t Count) { kxtest::PumpQueueUntil(Wake, this, Count); }

  void DrainMessages() override { DrainPostedEvents(this); }
  bool GetTerminated() override { return FTerminated; }
  UnicodeString GetProcessName() override { return FName; }
  void SetProcessName(const UnicodeString& Name) override { FName = Name; }
  void Initialize() override { ++Initialized; }
  // Pumps until terminated, then the end-of-run notice and the drain.
  void Run() override {
    while (!FTerminated) {
      Wake.WaitFor(1);
      Pump();
    }
    Notify(this, 0, nullptr);
    DrainMessages();
  }
  void ProcessMessages() override { Pump(); }
  // Until a number is posted (or Terminate interrupts).
  void WaitForMessages() override { Wake.WaitFor(1); }
  void Terminate() override {
    TApplication::Terminate();
    Wake.Interrupt();
  }
  void AddPendingObject(TObject*) override { ++Pending; }
  void RemovePendingObject(TObject*) override { --Pending; }

  kxtest::TWakeQueue Wake;
  int32_t Initialized = 0;
  int32_t Pending = 0;

 private:
  UnicodeString FName;
};
