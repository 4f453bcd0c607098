// The product's main-thread pump for the posting benchmarks: the Cocoa
// application over the headless platform application, so posted items go
// through TPostEventListEx.Post, App::PerformOnMain's locked FIFO and eventfd
// and the run loop's dispatch, as they do in the program.
#pragma once

#include <memory>

#include "app/kxApplication.h"
#include "app/macos/CocoaApplication.h"
#include "core/HookSlot.h"
#include "platform/App.h"
#include "platform/headless/HeadlessApp.h"

namespace benchpump {

// The headless platform application, installed for the object's lifetime.
struct THeadless {
  platform::HeadlessApp App;
  THookGuard<platform::App*> Guard{platform::AppHook, &App};
};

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
