#pragma once
// The application without a display: the shared queues of App and nothing
// else. Native events exist only when a test posts them; the main thread
// sleeps on the wake descriptor alone. Signals are left alone.

#include "platform/App.h"

namespace platform {

class HeadlessApp : public App {
 protected:
  bool PollNative(Event& Out) override;
  void WaitForActivity(int64_t TimeoutUs, pollfd* Extra, int Count) override;
};

}  // namespace platform
