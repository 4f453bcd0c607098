// The interleaved pairs and the output checks of bench/BenchPairs.h.
#include "bench/BenchPairs.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>
#include <mutex>
#include <utility>
#include <vector>

namespace benchpairs {

namespace {

// Runs the registered benchmarks once, then reruns each matched pair in turn and prints the time
// ratio. Two streams of data meet here. Benchmark bodies hand their results to the Record
// functions, which keep them per case in Outputs() and compare them as soon as a second side
// arrives. Timings go through the reporters into TTimes, keyed by benchmark name, and RunAll pairs
// those names with Split. A failed check sets AnyCheckFailed, which becomes RunAll's return value.
struct TCaseOutputs {
  std::vector<std::pair<std::string, std::string>> Sides;  // side, output
  bool Compared = false;
  bool Numeric = false;  // the outputs hold int64_t values
};

// Guards Outputs() and AnyCheckFailed while benchmarks record. It is not recursive: Compare and
// CompareNumbers run with it already held by their caller, so they must not lock it or call Fail.
std::mutex OutputsLock;
std::map<std::string, TCaseOutputs>& Outputs() {
  static std::map<std::string, TCaseOutputs> M;
  return M;
}
bool AnyCheckFailed = false;

// Real seconds per iteration of every run of every benchmark, in run order.
class TTimes {
 public:
  void Add(const std::vector<benchmark::BenchmarkReporter::Run>& Runs) {
    for (const auto& R : Runs) {
      // Aggregate rows (mean, median) would count as extra measurements, a failed run has no
      // usable time, and zero iterations would divide by zero below.
      if (R.run_type != benchmark::BenchmarkReporter::Run::RT_Iteration || R.error_occurred || R.iterations == 0)
        continue;
      auto [It, Added] = FTimes.try_emplace(R.benchmark_name());
      // Only a name's first appearance enters the order, so repetitions do not make RunAll handle
      // a pair twice.
      if (Added) FOrder.push_back(R.benchmark_name());
      It->second.push_back(R.real_accumulated_time / double(R.iterations));
    }
  }
  const std::vector<std::string>& Order() const { return FOrder; }
  // The last time of a benchmark, 0 when it did not run.
  double Last(const std::string& Name) const {
    auto It = FTimes.find(Name);
    return It == FTimes.end() || It->second.empty() ? 0.0 : It->second.back();
  }
  // RunAll takes this count before a round and passes it to MedianSince as From, which picks out
  // just that round's times.
  size_t Count(const std::string& Name) const {
    auto It = FTimes.find(Name);
    return It == FTimes.end() ? 0 : It->second.size();
  }
  // The median of a benchmark's times from the From'th on; 0 when none.
  double MedianSince(const std::string& Name, size_t From) const;

 private:
  std::map<std::string, std::vector<double>> FTimes;
  std::vector<std::string> FOrder;
};

class TConsole : public benchmark::ConsoleReporter {
 public:
  // Colour codes are used only when stdout is a terminal, so redirected output stays plain text.
  explicit TConsole(TTimes& T) : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular), FTimes(T) {}
  void ReportRuns(const std::vector<Run>& Runs) override {
    FTimes.Add(Runs);
    ConsoleReporter::ReportRuns(Runs);
  }

 private:
  TTimes& FTimes;
};

// The interleaved rounds print nothing; their times are only kept.
class TQuiet : public benchmark::BenchmarkReporter {
 public:
  explicit TQuiet(TTimes& T) : FTimes(T) {}
  // Returning false here would make the library stop before running anything.
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& Runs) override { FTimes.Add(Runs); }

 private:
  TTimes& FTimes;
};

// "BM_<Case>_<Who>[/args]" split into the pair's key (Case and args) and Who.
bool Split(const std::string& Name, std::string& Key, std::string& Who) {
  // "BM_Fill_Ours/64/real_time" gives Base "BM_Fill_Ours" and Args "/64", hence Key "Fill/64" and
  // Who "Ours".
  const size_t Slash = Name.find('/');
  const std::string Base = Name.substr(0, Slash);
  std::string Args = Slash == std::string::npos ? "" : Name.substr(Slash);
  for (const char* Tail : {"/real_time", "/manual_time"}) {
    const size_t P = Args.find(Tail);
    if (P != std::string::npos) Args.erase(P, std::string(Tail).size());
  }
  // The last underscore separates the side, so a case name may contain underscores but a side's
  // name may not. "BM_Ours" (Under 2) and "BM__Ours" (Under 3) have no case name and are refused.
  const size_t Under = Base.rfind('_');
  if (Base.rfind("BM_", 0) != 0 || Under == std::string::npos || Under <= 3) return false;
  Key = Base.substr(3, Under - 3) + Args;
  Who = Base.substr(Under + 1);
  return true;
}

// A filter matching exactly one benchmark's name.
std::string ExactFilter(const std::string& Name) {
  // The library searches for the filter as a regular expression; without the anchors,
  // "BM_Fill_Ours/6" would also run "BM_Fill_Ours/64".
  std::string F = "^";
  for (char C : Name) {
    if (std::string_view("\\^$.|?*+()[]{}").find(C) != std::string_view::npos) F += '\\';
    F += C;
  }
  return F + "$";
}

// Takes a copy because it sorts; RunAll still holds iterators into its own vector when it calls
// this. An even count averages the middle two: 1, 2, 3, 4 gives 2.5.
double Median(std::vector<double> T) {
  std::sort(T.begin(), T.end());
  const size_t N = T.size();
  return N == 0 ? 0.0 : N % 2 ? T[N / 2] : (T[N / 2 - 1] + T[N / 2]) / 2;
}

double TTimes::MedianSince(const std::string& Name, size_t From) const {
  auto It = FTimes.find(Name);
  if (It == FTimes.end() || It->second.size() <= From) return 0.0;
  return Median(std::vector<double>(It->second.begin() + ptrdiff_t(From), It->second.end()));
}

// Unset, empty or unparsable text gives 5 rounds, 1 to 4 are raised to 5, and 0 or a negative
// number turns the interleaved rounds off.
int PairRounds() {
  const char* E = std::getenv("KX_BENCH_PAIRS");
  if (!E || !*E) return 5;
  int N = 5;
  std::from_chars(E, E + std::char_traits<char>::length(E), N);
  return N <= 0 ? 0 : std::max(N, 5);
}

// Needs both sides recorded and OutputsLock held. Sizes must match exactly; Tolerance applies to
// each byte separately.
void Compare(const std::string& Case, TCaseOutputs& C, benchmark::State& State, int Tolerance) {
  const auto& [SideA, A] = C.Sides[0];
  const auto& [SideB, B] = C.Sides[1];
  C.Compared = true;
  size_t First = std::string::npos, Count = 0;
  int Worst = 0;
  const size_t N = std::min(A.size(), B.size());
  for (size_t I = 0; I < N; ++I) {
    // Through uint8_t, so 255 against 1 is a difference of 254; as signed chars they would be -1
    // and 1.
    const int D = std::abs(int(uint8_t(A[I])) - int(uint8_t(B[I])));
    if (D > Tolerance) {
      if (First == std::string::npos) First = I;
      ++Count;
    }
    Worst = std::max(Worst, D);
  }
  if (A.size() == B.size() && Count == 0) {
    std::printf("check %s: %s and %s the same (%zu bytes", Case.c_str(), SideA.c_str(), SideB.c_str(), A.size());
    if (Worst > 0) std::printf(", largest difference %d", Worst);
    std::printf(")\n");
    return;
  }
  AnyCheckFailed = true;
  if (A.size() != B.size())
    std::printf("check %s: %s and %s DIFFER: %zu bytes against %zu\n", Case.c_str(), SideA.c_str(), SideB.c_str(),
                A.size(), B.size());
  else
    std::printf("check %s: %s and %s DIFFER in %zu bytes, the first at %zu (%d against %d)\n", Case.c_str(),
                SideA.c_str(), SideB.c_str(), Count, First, int(uint8_t(A[First])), int(uint8_t(B[First])));
  // Marks the run that recorded second as failed, so TTimes::Add drops its time.
  State.SkipWithError("output differs from the other side's");
}

std::vector<int64_t> Values(const std::string& Bytes) {
  std::vector<int64_t> V(Bytes.size() / 8);
  // Copied rather than cast, since a string's buffer is not promised to be aligned for int64_t.
  std::memcpy(V.data(), Bytes.data(), V.size() * 8);
  return V;
}

// The counterpart of Compare for RecordNumbers, under the same lock. With Tolerance 2, 10 against
// 12 counts in Within and passes, while 10 against 13 counts in Over and fails.
void CompareNumbers(const std::string& Case, TCaseOutputs& C, benchmark::State& State, int64_t Tolerance) {
  const std::vector<int64_t> A = Values(C.Sides[0].second), B = Values(C.Sides[1].second);
  const std::string& SideA = C.Sides[0].first;
  const std::string& SideB = C.Sides[1].first;
  C.Compared = true;
  size_t First = std::string::npos, Over = 0, Within = 0;
  int64_t Worst = 0;
  for (size_t I = 0; I < std::min(A.size(), B.size()); ++I) {
    const int64_t D = A[I] > B[I] ? A[I] - B[I] : B[I] - A[I];
    if (D > Tolerance) {
      if (First == std::string::npos) First = I;
      ++Over;
    } else if (D > 0) {
      ++Within;
    }
    Worst = std::max(Worst, D);
  }
  if (A.size() == B.size() && Over == 0) {
    std::printf("check %s: %s and %s the same (%zu values", Case.c_str(), SideA.c_str(), SideB.c_str(), A.size());
    if (Within > 0) std::printf("; %zu differ by at most %lld", Within, static_cast<long long>(Worst));
    std::printf(")\n");
    return;
  }
  AnyCheckFailed = true;
  if (A.size() != B.size())
    std::printf("check %s: %s and %s DIFFER: %zu values against %zu\n", Case.c_str(), SideA.c_str(), SideB.c_str(),
                A.size(), B.size());
  else
    std::printf("check %s: %s and %s DIFFER in %zu values, the first at %zu (%lld against %lld)\n", Case.c_str(),
                SideA.c_str(), SideB.c_str(), Over, First, static_cast<long long>(A[First]),
                static_cast<long long>(B[First]));
  State.SkipWithError("output differs from the other side's");
}

}  // namespace

void Fail(benchmark::State& State, const std::string& Case, const std::string& Why) {
  std::printf("check %s: FAILED: %s\n", Case.c_str(), Why.c_str());
  std::lock_guard<std::mutex> Guard(OutputsLock);
  AnyCheckFailed = true;
  State.SkipWithError(Why.c_str());
}

// Lets a benchmark skip producing an output that would be dropped: once a side is recorded, later
// ones for it are ignored.
bool NeedsOutput(const std::string& Case, const std::string& Side) {
  std::lock_guard<std::mutex> G(OutputsLock);
  auto It = Outputs().find(Case);
  if (It == Outputs().end()) return true;
  for (const auto& S : It->second.Sides)
    if (S.first == Side) return false;
  return true;
}

void RecordOutput(benchmark::State& State, const std::string& Case, const std::string& Side, std::string Output,
                  int Tolerance) {
  std::lock_guard<std::mutex> G(OutputsLock);
  TCaseOutputs& C = Outputs()[Case];
  // A benchmark's body can run many times, in the first pass and again in the rounds; the first
  // output of a side stands.
  for (const auto& S : C.Sides)
    if (S.first == Side) return;
  C.Sides.emplace_back(Side, std::move(Output));
  // Reached only when a new side was added, so the comparison happens once, in the run of
  // whichever side came second.
  if (C.Sides.size() == 2) Compare(Case, C, State, Tolerance);
}

void RecordPixels(benchmark::State& State, const std::string& Case, const std::string& Side, const void* Rows,
                  int64_t Stride, int32_t W, int32_t H, int Tolerance) {
  std::string Out;
  // Rows are packed to W * 4 bytes, leaving out the padding: with W 3 and Stride 16, 12 bytes of
  // each row are kept. Both sides may thus use different strides, and a negative one works when
  // Rows points at the top row.
  Out.reserve(size_t(W) * size_t(H) * 4);
  for (int32_t Y = 0; Y < H; ++Y)
    Out.append(static_cast<const char*>(Rows) + Stride * Y, size_t(W) * 4);
  RecordOutput(State, Case, Side, std::move(Out), Tolerance);
}

// Does not go through RecordOutput, whose tolerance is per byte: 255 and 256 differ by 1 as
// numbers but in two bytes.
void RecordNumbers(benchmark::State& State, const std::string& Case, const std::string& Side,
                   const std::vector<int64_t>& Values, int64_t Tolerance) {
  std::lock_guard<std::mutex> G(OutputsLock);
  TCaseOutputs& C = Outputs()[Case];
  for (const auto& S : C.Sides)
    if (S.first == Side) return;
  C.Numeric = true;
  C.Sides.emplace_back(Side, std::string(reinterpret_cast<const char*>(Values.data()), Values.size() * 8));
  if (C.Sides.size() == 2) CompareNumbers(Case, C, State, Tolerance);
}

int RunAll() {
  TTimes First;
  TConsole Console(First);
  benchmark::RunSpecifiedBenchmarks(&Console);
  std::fflush(stdout);

  // Pairs in the order their peers ran: (key, peer's name, our name, peer).
  std::map<std::string, std::string> Ours;
  // Our names are gathered first, so a peer finds its partner whichever of the two ran earlier.
  for (const std::string& Name : First.Order()) {
    std::string Key, Who;
    if (Split(Name, Key, Who) && Who == "Ours") Ours[Key] = Name;
  }
  const int Rounds = PairRounds();
  for (const std::string& Peer : First.Order()) {
    std::string Key, Who;
    if (!Split(Peer, Key, Who) || Who == "Ours") continue;
    auto It = Ours.find(Key);
    // A peer without a time has failed or did not run; skipping it also keeps the division below
    // from a zero divisor.
    if (It == Ours.end() || First.Last(Peer) <= 0) continue;
    const std::string& Mine = It->second;
    if (Rounds == 0) {
      std::printf("ratio %s vs %s: %.2f (one run)\n", Key.c_str(), Who.c_str(), First.Last(Mine) / First.Last(Peer));
      continue;
    }
    // The benchmark's own names carry the display suffixes; the filter
    // matches the registered name, which the run reports the same way.
    TTimes Pairs;
    TQuiet Quiet(Pairs);
    std::vector<double> Ratios;
    // The two sides alternate within each round, so a slow drift in the machine's speed affects
    // both about equally.
    for (int R = 0; R < Rounds; ++R) {
      const size_t Before = Ratios.size();
      // With three repetitions, the second round starts at count 3 and its median covers entries 3
      // to 5.
      const size_t HadA = Pairs.Count(Mine), HadB = Pairs.Count(Peer);
      benchmark::RunSpecifiedBenchmarks(&Quiet, ExactFilter(Mine));
      benchmark::RunSpecifiedBenchmarks(&Quiet, ExactFilter(Peer));
      // With repetitions asked for, a round's time is the median of its own.
      const double A = Pairs.MedianSince(Mine, HadA), B = Pairs.MedianSince(Peer, HadB);
      if (A > 0 && B > 0) Ratios.push_back(A / B);
      if (Ratios.size() == Before) break;  // a side failed: no ratio from this pair
    }
    if (Ratios.empty()) {
      std::printf("ratio %s vs %s: no interleaved rounds ran\n", Key.c_str(), Who.c_str());
      continue;
    }
    // The figure is the median of the rounds' ratios, not a ratio of medians: 0.8, 0.9, 1.0, 1.1
    // and 1.5 print 1.00 with spread 0.80-1.50. Below 1 means ours is faster.
    const auto [Lo, Hi] = std::minmax_element(Ratios.begin(), Ratios.end());
    std::printf("ratio %s vs %s: %.2f (median of %zu interleaved pairs; spread %.2f-%.2f)\n", Key.c_str(),
                Who.c_str(), Median(Ratios), Ratios.size(), *Lo, *Hi);
    std::fflush(stdout);
  }
  // A case with one side, as when a filter leaves out the peer, is reported but does not change
  // the exit status.
  for (const auto& [Case, C] : Outputs())
    if (!C.Compared) std::printf("check %s: only %zu side ran, nothing compared\n", Case.c_str(), C.Sides.size());
  return AnyCheckFailed ? 1 : 0;
}

}  // namespace benchpairs
