// Main of the benchmark programs: the framework's modules run around the
// benchmarks; bench/BenchPairs.h runs them, checks the pairs' outputs and
// prints one line per pair BM_<Case>_Ours and BM_<Case>_<Peer>:
// "ratio <Case> vs <Peer>: x.xx (median of N interleaved pairs; spread a-b)",
// the real time per iteration of ours over the peer's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "bench/BenchPairs.h"
#include "core/Modules.h"

extern const TModuleSlice* const KxBenchSlices[];

int main(int argc, char** argv) {
  // The platform layer needs a display unless headless is asked for: without
  // one the benchmarks run headless, as they always did.
  if (!std::getenv("KX_PLATFORM") && !std::getenv("DISPLAY")) setenv("KX_PLATFORM", "headless", 1);
  InitModules(KxBenchSlices);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const int Status = benchpairs::RunAll();
  std::fflush(stdout);
  benchmark::Shutdown();
  FinalModules();
  return Status;
}
