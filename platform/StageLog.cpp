#include "platform/StageLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "platform/Clock.h"

namespace platform {

namespace {

std::mutex Lock;

}  // namespace

void LogStage(const char* Name, uint64_t Begin, uint64_t End) {
  // Read at each span (there are a handful a run), so a test can set it late.
  const char* Path = std::getenv("KX_STAGE_LOG");
  if (!Path || !*Path) return;
  std::lock_guard<std::mutex> G(Lock);
  static std::set<std::string> Logged;
  if (!Logged.insert(Name).second) return;
  std::string Line = Name;
  char B[24];
  Line += ' ';
  Line.append(B, std::to_chars(B, B + sizeof(B), Begin).ptr);
  Line += ' ';
  Line.append(B, std::to_chars(B, B + sizeof(B), End).ptr);
  Line += '\n';
  const int Fd = open(Path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (Fd < 0) return;
  // One write of a short line to a file opened for appending: whole or not at all.
  [[maybe_unused]] const ssize_t N = write(Fd, Line.data(), Line.size());
  close(Fd);
}

StageSpan::StageSpan(const char* Name) : FName(Name), FBegin(MonotonicMicroSeconds()) {}

StageSpan::~StageSpan() { LogStage(FName, FBegin, MonotonicMicroSeconds()); }

}  // namespace platform
