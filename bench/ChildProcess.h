// Ending the programs the display benchmarks start: each is asked to close
// and then reaped, killed if it has not ended within ten seconds, so a hung
// run never stalls the benchmark or leaves a process behind.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace benchchild {

inline void WaitOrKill(pid_t Pid) {
  const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int Exit = 0;
  while (waitpid(Pid, &Exit, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > Limit) {
      kill(Pid, SIGKILL);
      waitpid(Pid, &Exit, 0);
      return;
    }
    usleep(2000);
  }
}

}  // namespace benchchild
