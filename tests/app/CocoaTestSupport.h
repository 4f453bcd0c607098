#pragma once
// A fresh TCocoaApplication per test, over a headless backend that the test
// owns (installed in platform::AppHook for the test's lifetime), with a fresh
// timer multiplexer whose platform timer only keeps its settings: tests call
// Tick() under the injected clock instead of waiting for a pacing thread.
//
// TStallCatcher turns a hang into a failure: when the pump is about to sleep
// with no entry and no event queued and no worker expected, nothing could
// ever wake it. It counts the stall and posts a 668 event, so Run returns and
// the test can check Stalls.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "app/kxApplication.h"
#include "app/kxTimer2.h"
#include "app/macos/CocoaApplication.h"
#include "app/macos/CocoaApplicationWrapper.h"
#include "platform/App.h"
#include "platform/headless/HeadlessApp.h"
#include "tests/TestSupport.h"

namespace kxtest {

class TStallCatcher : public platform::HeadlessApp {
 public:
  // Set while a worker thread may still wake the pump.
  std::atomic<bool> WorkerRunning{false};
  int32_t Stalls = 0;

 protected:
  void WaitForActivity(int64_t TimeoutUs, pollfd* Extra, int Count) override {
    if (TimeoutUs < 0 && !WorkerRunning.load() && PendingEvents() == 0 && PendingPerforms() == 0) {
      ++Stalls;
      PostEvent(platform::Event::ApplicationDefined(668, 0, 0), true);
      return;
    }
    HeadlessApp::WaitForActivity(TimeoutUs, Extra, Count);
  }
};

// Records what reaches it, in order, as text: "<tag>" per call.
struct TEventLog {
  std::vector<std::string> Lines;
  void On(TRefObject*, uint32_t Id, TObject*) { Lines.push_back("id" + std::to_string(Id)); }
  void OnProc(TObject*, int32_t Id, TObject*) { Lines.push_back("id" + std::to_string(Id)); }
  TEventCallBack Method() { return TEventCallBack::Bind<&TEventLog::On>(this); }
};

class TFakeTimer : public TCustomTimer {
  KX_CLASS(TFakeTimer, TCustomTimer)
};
inline TCustomTimer* AllocFakeTimer() { return New<TFakeTimer>(0); }

class CocoaAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Application, nullptr);
    kxTimer2_Final();  // a multiplexer left by an earlier test goes
    CreateCocoaApplication();
    App = static_cast<TCocoaApplication*>(Application);
    ASSERT_NE(App, nullptr);
  }
  void TearDown() override {
    if (Application) Free(Application);
    kxTimer2_Final();
  }
  // One pass of the shared multiplexer, as its platform timer would run it.
  void TickTimers() {
    TMultiTimer* M = SharedMultiTimer();
    ASSERT_NE(M, nullptr);
    M->GetTimer()->DoTimer();
  }

  TStallCatcher Backend;
  THookGuard<TAllocTimerFunc> Timers{AllocTimerFunc, AllocFakeTimer};
  THookGuard<platform::App*> BackendGuard{platform::AppHook, &Backend};
  TCocoaApplication* App = nullptr;
};

}  // namespace kxtest
