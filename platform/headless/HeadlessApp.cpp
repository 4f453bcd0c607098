/*
 * Reports no native events and waits on the wake descriptor together with the caller's Extra
 * descriptors.
 */
#include "platform/headless/HeadlessApp.h"

#include <poll.h>

namespace platform {

bool HeadlessApp::PollNative(Event&) { return false; }

void HeadlessApp::WaitForActivity(int64_t TimeoutUs, pollfd* Extra, int Count) {
  pollfd Own{WakeFd(), POLLIN, 0};
  WaitForDescriptors(&Own, 1, Extra, Count, TimeoutUs);
}

}  // namespace platform
