// Main of the benchmark programs: the framework's modules run around the benchmarks.
#include <benchmark/benchmark.h>

#include "core/Modules.h"

int main(int argc, char** argv) {
  InitModules({&CoreModules, &ServicesModules, &ImagingModules});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  FinalModules();
  return 0;
}
