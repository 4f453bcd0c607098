/*
 * Runs a panel's request through the installed hook and keeps the chosen paths, the first of which
 * can be read back as a file URL. The headless runner shares a queue of scripted answers and a log
 * of requests with the functions around it. Answers must be queued before the run that takes them,
 * as a run never waits.
 */
#include "platform/Panels.h"

#include <deque>
#include <utility>

namespace platform {

THookSlot<PanelRunProc> PanelRunFunc;

int32_t SavePanel::RunModal() {
  FPaths.clear();
  PanelRunProc Run = PanelRunFunc;
  if (!Run) return PanelCancelResponse;
  const int32_t R = Run(FRequest, FPaths);
  // OK without a path counts as Cancel, so after an OK FPaths.front() exists.
  if (R != PanelOKResponse || FPaths.empty()) {
    FPaths.clear();
    return PanelCancelResponse;
  }
  return PanelOKResponse;
}

std::string SavePanel::URL() const {
  if (FPaths.empty()) return {};
  std::string Url = "file://";
  Url += PercentEncodePath(FPaths.front());
  return Url;
}

std::string PercentEncodePath(std::string_view Path) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string R;
  R.reserve(Path.size());
  for (const char C : Path) {
    // Unsigned, so bytes from 0x80 up index Hex correctly: 0xC3 gives Hex[12] and Hex[3], "%C3".
    const auto B = uint8_t(C);
    const bool Plain = (B >= 'A' && B <= 'Z') || (B >= 'a' && B <= 'z') || (B >= '0' && B <= '9') || B == '-' ||
                       B == '.' || B == '_' || B == '~' || B == '/';
    if (Plain) {
      R += C;
    } else {
      R += '%';
      R += Hex[B >> 4];
      R += Hex[B & 15];
    }
  }
  return R;
}

namespace {
struct TAnswer {
  int32_t Response;
  std::vector<std::string> Paths;
};
std::deque<TAnswer> Answers;
std::vector<PanelRequest> Requests;
}  // namespace

void ScriptPanelAnswer(int32_t Response, std::vector<std::string> Paths) {
  Answers.push_back({Response, std::move(Paths)});
}

const std::vector<PanelRequest>& HeadlessPanelRequests() { return Requests; }

void ResetHeadlessPanels() {
  Answers.clear();
  Requests.clear();
}

int32_t HeadlessRunPanel(const PanelRequest& Request, std::vector<std::string>& Paths) {
  // Logged before the queue is checked, so unanswered runs are recorded too.
  Requests.push_back(Request);
  if (Answers.empty()) return PanelCancelResponse;
  TAnswer A = std::move(Answers.front());
  Answers.pop_front();
  Paths = std::move(A.Paths);
  return A.Response;
}

}  // namespace platform
