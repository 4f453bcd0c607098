// What every benchmark program shares for its comparisons:
// - the output check: each side of a case hands its result over once per run
//   (the first time it is asked for), and when both sides of a case have done
//   so the bytes are compared; a difference is printed and fails the program,
//   so a ratio is never printed for two sides doing different work;
// - the ratio: after the ordinary run, each pair BM_<Case>_Ours and
//   BM_<Case>_<Peer> runs again interleaved, ours then the peer's, for
//   KX_BENCH_PAIRS rounds (at least 5; 0 keeps the single first-pass ratio),
//   and the ratio line gives the median of the rounds' ratios and their
//   spread (lowest and highest), so one run on a busy machine gives a figure
//   with its own error bar.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace benchpairs {

// True the first time a side asks for a case: it should then compute its
// output (outside the timed loop) and hand it to RecordOutput.
bool NeedsOutput(const std::string& Case, const std::string& Side);

// Keeps one side's output of a case and, once two sides have handed theirs
// over, compares them byte by byte: equal when no byte differs by more than
// Tolerance (rounding of blends that differ by one step). Prints
// "check <Case>: <Side> and <Side> the same (<bytes> bytes)" or the first
// difference; a difference also fails the benchmark (SkipWithError) and
// makes the program end with status 1.
void RecordOutput(benchmark::State& State, const std::string& Case, const std::string& Side, std::string Output,
                  int Tolerance = 0);

// The same for outputs that are pixels: Stride bytes a row, W x H pixels of
// 4 bytes, only the pixels themselves compared.
void RecordPixels(benchmark::State& State, const std::string& Case, const std::string& Side, const void* Rows,
                  int64_t Stride, int32_t W, int32_t H, int Tolerance = 0);

// The same for outputs that are numbers (counts, widths, cut lengths): equal
// when they are as many and no two differ by more than Tolerance.
void RecordNumbers(benchmark::State& State, const std::string& Case, const std::string& Side,
                   const std::vector<int64_t>& Values, int64_t Tolerance = 0);

// A check of a side's own that failed (lines lost, say): prints
// "check <Case>: FAILED: <Why>", fails the benchmark and makes the program
// end with status 1.
void Fail(benchmark::State& State, const std::string& Case, const std::string& Why);

// Runs the benchmarks (the ordinary console report), then the interleaved
// rounds of every pair, and prints the checks' summary and the ratio lines.
// Answers the program's exit status: 1 when a check found a difference or
// failed.
int RunAll();

}  // namespace benchpairs
