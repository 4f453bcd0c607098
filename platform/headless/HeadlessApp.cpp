#include "platform/headless/HeadlessApp.h"

#include <poll.h>

#include <cerrno>

namespace platform {

bool HeadlessApp::PollNative(Event&) { return false; }

void HeadlessApp::WaitForActivity() {
  pollfd Fd{WakeFd(), POLLIN, 0};
  while (poll(&Fd, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace platform
