// Main of the benchmark programs: the framework's modules run around the
// benchmarks, and after the run one line per pair BM_<Case>_Ours and
// BM_<Case>_<Peer>: "ratio <Case> vs <Peer>: x.xx", the real time per
// iteration of ours over the peer's. With repetitions the ratio is of the
// medians, followed by each side's spread: its slowest repetition over its
// fastest. (Keep the repetitions' own lines: with only aggregates shown there
// is nothing to pair.)
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/Modules.h"

extern const TModuleSlice* const KxBenchSlices[];

namespace {

// The console report, keeping each benchmark's real seconds per iteration.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal.
  TRatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& R : Runs) {
      if (R.run_type != Run::RT_Iteration || R.error_occurred || R.iterations == 0) continue;
      auto [It, Added] = FTimes.try_emplace(R.benchmark_name());
      if (Added) FOrder.push_back(R.benchmark_name());
      It->second.push_back(R.real_accumulated_time / double(R.iterations));
    }
    ConsoleReporter::ReportRuns(Runs);
  }

  // "BM_<Case>_<Who>[/args]" split into the pair's key (Case and args) and Who.
  static bool Split(const std::string& Name, std::string& Key, std::string& Who) {
    const size_t Slash = Name.find('/');
    const std::string Base = Name.substr(0, Slash);
    std::string Args = Slash == std::string::npos ? "" : Name.substr(Slash);
    for (const char* Tail : {"/real_time", "/manual_time"}) {
      const size_t P = Args.find(Tail);
      if (P != std::string::npos) Args.erase(P, std::string(Tail).size());
    }
    const size_t Under = Base.rfind('_');
    if (Base.rfind("BM_", 0) != 0 || Under == std::string::npos || Under <= 3) return false;
    Key = Base.substr(3, Under - 3) + Args;
    Who = Base.substr(Under + 1);
    return true;
  }

  void PrintRatios() const {
    std::map<std::string, std::string> Ours;  // case key -> our benchmark's name
    for (const std::string& Name : FOrder) {
      std::string Key, Who;
      if (Split(Name, Key, Who) && Who == "Ours") Ours[Key] = Name;
    }
    for (const std::string& Name : FOrder) {
      std::string Key, Who;
      if (!Split(Name, Key, Who) || Who == "Ours") continue;
      auto It = Ours.find(Key);
      const double Peer = Median(Name);
      if (It == Ours.end() || Peer <= 0) continue;
      const std::vector<double>& P = FTimes.at(Name);
      const std::vector<double>& O = FTimes.at(It->second);
      if (P.size() > 1 && O.size() > 1)
        std::printf("ratio %s vs %s: %.2f (medians of %zu; spread ours %.2f, %s %.2f)\n", Key.c_str(), Who.c_str(),
                    Median(It->second) / Peer, O.size(), Spread(O), Who.c_str(), Spread(P));
      else
        std::printf("ratio %s vs %s: %.2f\n", Key.c_str(), Who.c_str(), Median(It->second) / Peer);
    }
  }

 private:
  // The median of a benchmark's repetitions (the one run when there are none).
  double Median(const std::string& Name) const {
    std::vector<double> T = FTimes.at(Name);
    std::sort(T.begin(), T.end());
    const size_t N = T.size();
    return N % 2 ? T[N / 2] : (T[N / 2 - 1] + T[N / 2]) / 2;
  }
  static double Spread(const std::vector<double>& T) {
    const auto [Lo, Hi] = std::minmax_element(T.begin(), T.end());
    return *Lo > 0 ? *Hi / *Lo : 0.0;
  }
  std::map<std::string, std::vector<double>> FTimes;  // real seconds per iteration of each repetition
  std::vector<std::string> FOrder;
};

}  // namespace

int main(int argc, char** argv) {
  // The platform layer needs a display unless headless is asked for: without
  // one the benchmarks run headless, as they always did.
  if (!std::getenv("KX_PLATFORM") && !std::getenv("DISPLAY")) setenv("KX_PLATFORM", "headless", 1);
  InitModules(KxBenchSlices);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  std::fflush(stdout);
  Reporter.PrintRatios();
  benchmark::Shutdown();
  FinalModules();
  return 0;
}
