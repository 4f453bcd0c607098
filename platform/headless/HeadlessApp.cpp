#include "platform/headless/HeadlessApp.h"

#include <poll.h>

#include <vector>

namespace platform {

bool HeadlessApp::PollNative(Event&) { return false; }

void HeadlessApp::WaitForActivity(int64_t TimeoutUs, pollfd* Extra, int Count) {
  std::vector<pollfd> Fds(size_t(Count) + 1);
  Fds[0] = {WakeFd(), POLLIN, 0};
  for (int I = 0; I < Count; ++I) Fds[size_t(I) + 1] = Extra[I];
  WaitForDescriptors(Fds.data(), Count + 1, TimeoutUs);
  for (int I = 0; I < Count; ++I) Extra[I].revents = Fds[size_t(I) + 1].revents;
}

}  // namespace platform
