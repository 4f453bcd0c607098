// Main of the benchmark programs: the framework's modules run around the
// benchmarks; bench/BenchPairs.h runs them, checks the pairs' outputs and
// prints one line per pair BM_<Case>_Ours and BM_<Case>_<Peer>:
// "ratio <Case> vs <Peer>: x.xx (median of N interleaved pairs; spread a-b)",
// the real time per iteration of ours over the peer's.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/BenchPairs.h"
#include "core/Modules.h"

extern const TModuleSlice* const KxBenchSlices[];

int main(int argc, char** argv) {
  InitModules(KxBenchSlices);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const int Status = benchpairs::RunAll();
  std::fflush(stdout);
  benchmark::Shutdown();
  FinalModules();
  return Status;
}
