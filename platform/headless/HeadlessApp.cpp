#include "platform/headless/HeadlessApp.h"

#include <poll.h>

namespace platform {

bool HeadlessApp::PollNative(Event&) { return false; }

void HeadlessApp::WaitForActivity(int64_t TimeoutUs) {
  pollfd Fd{WakeFd(), POLLIN, 0};
  WaitForDescriptors(&Fd, 1, TimeoutUs);
}

}  // namespace platform
