// The product's main-thread pump for the posting benchmarks: the Cocoa
// application over the headless platform application (or the X11 one), so
// posted items go through TPostEventListEx.Post, App::PerformOnMain's locked
// FIFO and eventfd and the run loop's dispatch, as they do in the program.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "app/kxApplication.h"
#include "app/macos/CocoaApplication.h"
#include "core/HookSlot.h"
#include "platform/App.h"
#include "platform/headless/HeadlessApp.h"
#include "platform/x11/X11App.h"

namespace benchpump {

// The headless platform application, installed for the object's lifetime.
struct THeadless {
  platform::HeadlessApp App;
  THookGuard<platform::App*> Guard{platform::AppHook, &App};
};

// The platform application of a benchmark's argument, installed for the
// object's lifetime: 0 headless, 1 X11 on $DISPLAY (whose run loop waits on
// the connection and the wake-up descriptor together, as the program's does).
struct TBackend {
  std::unique_ptr<platform::App> App;
  std::unique_ptr<THookGuard<platform::App*>> Guard;
  explicit TBackend(int64_t Kind) {
    if (Kind == 1) {
      platform::BlockTerminateSignal();
      App = std::make_unique<platform::X11App>(nullptr);
    } else {
      App = std::make_unique<platform::HeadlessApp>();
    }
    Guard = std::make_unique<THookGuard<platform::App*>>(platform::AppHook, App.get());
  }
};

// The arguments of a pair run on each backend: 0, and 1 when DISPLAY names
// a display.
inline void Backends(benchmark::internal::Benchmark* B) {
  B->Arg(0);
  if (std::getenv("DISPLAY")) B->Arg(1);
}

// A fresh Cocoa application (the global Application) over the installed
// platform application; the caller frees it.
inline TCocoaApplication* MakeApplication() {
  if (Application) Free(Application);
  CreateCocoaApplication();
  return static_cast<TCocoaApplication*>(Application);
}

// Ends the running loop after what was posted before it (from any thread).
inline void EndLoop() { platform::App::Shared().PostEvent(platform::Event::ApplicationDefined(668, 0, 0), false); }

}  // namespace benchpump
