// Configuration text beside inih (the line scan) and GLib's key files (load
// plus lookups), on one generated 4 MiB text of sections and keys; then the
// loads that outside text can make hard: 2^17 sections whose names share one
// hash beside as many random names of the same length (the goal: colliding
// within 3 times random), and the peak memory of loading 10 MiB of empty lines
// (the goal: below 16 times the text).
//
// Each side starts from the text in memory: GLib's from the bytes, ours from
// a stream over them made once before the timed loop and rewound each time
// (a new stream would copy the text first, which GLib's side never does).
// Once per run the outputs are checked to agree: the number of keys the line
// scans met, and the loaded files written out as "[section]" and "key=value"
// lines in their order (the lookups' values too).
#include <benchmark/benchmark.h>
#include <glib.h>
#include <ini.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchPairs.h"
#include "services/kxIni.h"
#include "tests/services/IniCollisions.h"

namespace {

constexpr int kLookups = 1000000;

struct TCorpus {
  std::string Text;
  std::vector<std::string> Sections;
  std::vector<std::string> Keys;  // one per query, with its section in QuerySection
  std::vector<int> QuerySection;
  std::vector<UnicodeString> USections;
  std::vector<UnicodeString> UKeys;
};

// Sections of 20 to 80 keys, a comment and a blank line now and then; every
// line below 200 bytes. Written with LF ends and "#" comments, which both
// peers accept.
const TCorpus& Corpus() {
  static const TCorpus C = [] {
    TCorpus R;
    uint32_t Seed = 12345;
    auto Next = [&](uint32_t N) {
      Seed = Seed * 1103515245u + 12345u;
      return (Seed >> 8) % N;
    };
    std::vector<std::vector<std::string>> KeysOf;
    while (R.Text.size() < (4u << 20)) {
      const std::string Sec = "section_" + std::to_string(R.Sections.size());
      R.Sections.push_back(Sec);
      KeysOf.emplace_back();
      R.Text += "[" + Sec + "]\n";
      const uint32_t N = 20 + Next(61);
      for (uint32_t K = 0; K < N; ++K) {
        if (Next(10) == 0) R.Text += "# a comment about the next key\n";
        if (Next(20) == 0) R.Text += "\n";
        const std::string Key = "key_" + std::to_string(K) + "_" + std::to_string(Next(1000));
        KeysOf.back().push_back(Key);
        R.Text += Key + " = ";
        const uint32_t Words = 1 + Next(12);
        for (uint32_t W = 0; W < Words; ++W) R.Text += (W ? " " : "") + std::string("value") + std::to_string(Next(99999));
        R.Text += "\n";
      }
    }
    for (int I = 0; I < kLookups; ++I) {
      const int S = int(Next(uint32_t(R.Sections.size())));
      R.QuerySection.push_back(S);
      R.Keys.push_back(KeysOf[size_t(S)][Next(uint32_t(KeysOf[size_t(S)].size()))]);
    }
    for (const std::string& S : R.Sections) R.USections.emplace_back(S.begin(), S.end());
    for (const std::string& K : R.Keys) R.UKeys.emplace_back(K.begin(), K.end());
    return R;
  }();
  return C;
}

void BM_ParseIniLine_Ours(benchmark::State& State) {
  const TByteString Text = TByteString::FromString(Corpus().Text);
  for (auto _ : State) {
    TIniParserParams P;
    P.Text = Text;
    P.End = Text.Length();
    int64_t Keys = 0;
    while (P.Pos < P.End) Keys += ParseIniLine(P) == ilt_Ident;
    benchmark::DoNotOptimize(Keys);
    if (benchpairs::NeedsOutput("ParseIniLine", "Ours")) benchpairs::RecordNumbers(State, "ParseIniLine", "Ours", {Keys});
  }
  State.SetBytesProcessed(State.iterations() * int64_t(Text.Length()));
}
BENCHMARK(BM_ParseIniLine_Ours)->Unit(benchmark::kMillisecond);

int EmptyHandler(void* User, const char*, const char*, const char*) {
  ++*static_cast<int64_t*>(User);
  return 1;
}

void BM_ParseIniLine_Inih(benchmark::State& State) {
  const std::string& Text = Corpus().Text;
  for (auto _ : State) {
    int64_t Keys = 0;
    if (ini_parse_string(Text.c_str(), EmptyHandler, &Keys) != 0) State.SkipWithError("inih failed");
    benchmark::DoNotOptimize(Keys);
    if (benchpairs::NeedsOutput("ParseIniLine", "Inih")) benchpairs::RecordNumbers(State, "ParseIniLine", "Inih", {Keys});
  }
  State.SetBytesProcessed(State.iterations() * int64_t(Text.size()));
}
BENCHMARK(BM_ParseIniLine_Inih)->Unit(benchmark::kMillisecond);

std::string Text(const TByteString& B) { return std::string(reinterpret_cast<const char*>(B.Bytes().data()), B.Bytes().size()); }

// A loaded file's sections and keys, "[name]" and "key=value" a line each, in
// the file's order (comments and blank lines left out).
std::string Dump(TIniFile* F) {
  std::string R;
  const auto Add = [&](TIniList* L) {
    for (int32_t I = 0; I < L->Count; ++I) {
      TIniItem* K = L->Items[size_t(I)];
      if (!K->IsKey() || K->InheritsFrom(TIniList::ClassInfo())) continue;
      R += Text(K->Name) + "=" + Text(K->Value) + "\n";
    }
  };
  Add(F);
  for (int32_t I = 0; I < TObjectList::GetCount(F->Sections); ++I) {
    TIniSection* S = TSectionList::GetSection(F->Sections, I);
    R += "[" + Text(S->Name) + "]\n";
    Add(S);
  }
  return R;
}

std::string Dump(GKeyFile* F) {
  std::string R;
  gchar** Groups = g_key_file_get_groups(F, nullptr);
  for (gchar** G = Groups; *G; ++G) {
    R += std::string("[") + *G + "]\n";
    gchar** Keys = g_key_file_get_keys(F, *G, nullptr, nullptr);
    for (gchar** K = Keys; K && *K; ++K) {
      gchar* V = g_key_file_get_value(F, *G, *K, nullptr);
      R += std::string(*K) + "=" + (V ? V : "") + "\n";
      g_free(V);
    }
    g_strfreev(Keys);
  }
  g_strfreev(Groups);
  return R;
}

void BM_LoadAndLookup_Ours(benchmark::State& State) {
  const TCorpus& C = Corpus();
  TStringStream* S = New<TStringStream>(C.Text);
  for (auto _ : State) {
    S->SetPosition(0);
    TIniFile* F = New<TIniFile>();
    if (!LoadIniFromStream(F, S)) State.SkipWithError("load failed");
    int64_t Found = 0;
    for (int I = 0; I < kLookups; ++I) {
      TIniList* Sec = TIniFile::FindSection(F, C.USections[size_t(C.QuerySection[size_t(I)])]);
      Found += TIniList::FindKey(Sec, C.UKeys[size_t(I)]) != nullptr;
    }
    if (Found != kLookups) State.SkipWithError("keys missing");
    if (benchpairs::NeedsOutput("LoadAndLookup", "Ours")) {
      std::string Out = Dump(F);
      for (int I = 0; I < kLookups; I += 97) {
        TIniList* Sec = TIniFile::FindSection(F, C.USections[size_t(C.QuerySection[size_t(I)])]);
        const TIniItem* K = TIniList::FindKey(Sec, C.UKeys[size_t(I)]);
        Out += (K ? Text(K->Value) : std::string("(none)")) + "\n";
      }
      benchpairs::RecordOutput(State, "LoadAndLookup", "Ours", std::move(Out));
    }
    Free(F);
  }
  Free(S);
}
BENCHMARK(BM_LoadAndLookup_Ours)->Unit(benchmark::kMillisecond);

void BM_LoadAndLookup_GLib(benchmark::State& State) {
  const TCorpus& C = Corpus();
  for (auto _ : State) {
    GKeyFile* F = g_key_file_new();
    if (!g_key_file_load_from_data(F, C.Text.data(), C.Text.size(), G_KEY_FILE_NONE, nullptr))
      State.SkipWithError("load failed");
    int64_t Found = 0;
    for (int I = 0; I < kLookups; ++I) {
      gchar* V = g_key_file_get_value(F, C.Sections[size_t(C.QuerySection[size_t(I)])].c_str(),
                                      C.Keys[size_t(I)].c_str(), nullptr);
      Found += V != nullptr;
      g_free(V);
    }
    if (Found != kLookups) State.SkipWithError("keys missing");
    if (benchpairs::NeedsOutput("LoadAndLookup", "GLib")) {
      std::string Out = Dump(F);
      for (int I = 0; I < kLookups; I += 97) {
        gchar* V = g_key_file_get_value(F, C.Sections[size_t(C.QuerySection[size_t(I)])].c_str(),
                                        C.Keys[size_t(I)].c_str(), nullptr);
        Out += (V ? std::string(V) : std::string("(none)")) + "\n";
        g_free(V);
      }
      benchpairs::RecordOutput(State, "LoadAndLookup", "GLib", std::move(Out));
    }
    g_key_file_free(F);
  }
}
BENCHMARK(BM_LoadAndLookup_GLib)->Unit(benchmark::kMillisecond);

// ---- hard input ----

constexpr int kSectionBits = 17;

// One text per kind of name: "[name]", then one key, per section.
struct TSectionTexts {
  std::string Colliding, Random;
};

const TSectionTexts& SectionTexts() {
  static const TSectionTexts T = [] {
    TSectionTexts R;
    const std::vector<std::string> Names = kxtest::CollidingIniNames(kSectionBits);
    uint64_t Seed = 0x2545F4914F6CDD1Du;
    for (const std::string& Name : Names) {
      R.Colliding += "[" + Name + "]\nk=1\n";
      std::string Other(Name.size(), 'a');
      for (char& C : Other) {
        Seed ^= Seed << 13;
        Seed ^= Seed >> 7;
        Seed ^= Seed << 17;
        C = "abcdefghijklmnopqrstuvwxyz0123456789"[Seed % 36];
      }
      R.Random += "[" + Other + "]\nk=1\n";
    }
    return R;
  }();
  return T;
}

// Loads the text from S (rewound first) and checks that every section
// arrived (random names of 68 characters do not repeat); Out, when given,
// receives the file's dump.
bool LoadSections(TStringStream* S, std::string* Out = nullptr) {
  S->SetPosition(0);
  TIniFile* F = New<TIniFile>();
  const bool Ok = LoadIniFromStream(F, S) && TObjectList::GetCount(F->Sections) == (1 << kSectionBits);
  if (Out) *Out = Dump(F);
  Free(F);
  return Ok;
}

void BM_LoadSections_Ours(benchmark::State& State) {
  const std::string& Text = State.range(0) ? SectionTexts().Colliding : SectionTexts().Random;
  State.SetLabel(State.range(0) ? "colliding names" : "random names");
  TStringStream* S = New<TStringStream>(Text);
  for (auto _ : State)
    if (!LoadSections(S)) State.SkipWithError("load failed");
  const std::string Case = State.range(0) ? "LoadSections/1" : "LoadSections/0";
  if (benchpairs::NeedsOutput(Case, "Ours")) {
    std::string Out;
    if (LoadSections(S, &Out)) benchpairs::RecordOutput(State, Case, "Ours", std::move(Out));
  }
  Free(S);
  State.SetBytesProcessed(State.iterations() * int64_t(Text.size()));
}
BENCHMARK(BM_LoadSections_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LoadSections_GLib(benchmark::State& State) {
  const std::string& Text = State.range(0) ? SectionTexts().Colliding : SectionTexts().Random;
  State.SetLabel(State.range(0) ? "colliding names" : "random names");
  for (auto _ : State) {
    GKeyFile* F = g_key_file_new();
    if (!g_key_file_load_from_data(F, Text.data(), Text.size(), G_KEY_FILE_NONE, nullptr))
      State.SkipWithError("load failed");
    g_key_file_free(F);
  }
  const std::string Case = State.range(0) ? "LoadSections/1" : "LoadSections/0";
  if (benchpairs::NeedsOutput(Case, "GLib")) {
    GKeyFile* F = g_key_file_new();
    if (g_key_file_load_from_data(F, Text.data(), Text.size(), G_KEY_FILE_NONE, nullptr))
      benchpairs::RecordOutput(State, Case, "GLib", Dump(F));
    g_key_file_free(F);
  }
  State.SetBytesProcessed(State.iterations() * int64_t(Text.size()));
}
BENCHMARK(BM_LoadSections_GLib)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Both loads in turn; the counters give their times and the ratio
// colliding / random.
void BM_LoadSections_CollidingOverRandom(benchmark::State& State) {
  const TSectionTexts& T = SectionTexts();
  TStringStream* RandomText = New<TStringStream>(T.Random);
  TStringStream* CollidingText = New<TStringStream>(T.Colliding);
  double Colliding = 0, Random = 0;
  for (auto _ : State) {
    const auto T0 = std::chrono::steady_clock::now();
    const bool A = LoadSections(RandomText);
    const auto T1 = std::chrono::steady_clock::now();
    const bool B = LoadSections(CollidingText);
    const auto T2 = std::chrono::steady_clock::now();
    if (!A || !B) State.SkipWithError("load failed");
    Random += std::chrono::duration<double>(T1 - T0).count();
    Colliding += std::chrono::duration<double>(T2 - T1).count();
    State.SetIterationTime(std::chrono::duration<double>(T2 - T0).count());
  }
  Free(RandomText);
  Free(CollidingText);
  const double N = double(State.iterations());
  State.counters["random_ms"] = 1000 * Random / N;
  State.counters["colliding_ms"] = 1000 * Colliding / N;
  State.counters["ratio"] = Colliding / Random;
  State.counters["text_MB"] = double(T.Colliding.size()) / 1e6;
}
BENCHMARK(BM_LoadSections_CollidingOverRandom)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// One field of /proc/self/status in KiB, -1 when missing.
int64_t StatusKiB(const char* Field) {
  std::ifstream In("/proc/self/status");
  std::string Line;
  const size_t N = std::strlen(Field);
  while (std::getline(In, Line))
    if (Line.compare(0, N, Field) == 0 && Line.size() > N && Line[N] == ':') return std::stoll(Line.substr(N + 1));
  return -1;
}

// The figures of one load of empty lines, as the measuring process sends them.
struct TPeakFigures {
  int64_t Size = 0;
  int64_t BeforeKiB = -1, PeakKiB = -1;
  bool Loaded = false;
};

// Loads 10 MiB of empty lines from a stream made beforehand and measures how
// far the peak resident size rose over the size before the load.
TPeakFigures MeasureBlankLinesLoad() {
  TPeakFigures R;
  R.Size = int64_t(10) << 20;
  TStringStream* S = New<TStringStream>(std::string(size_t(R.Size), '\n'));
  TIniFile* F = New<TIniFile>();
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  R.BeforeKiB = StatusKiB("VmRSS");
  R.Loaded = LoadIniFromStream(F, S);
  R.PeakKiB = StatusKiB("VmHWM");
  Free(F);
  Free(S);
  return R;
}

// The peak memory of loading 10 MiB of empty lines. The load runs in a fresh
// process (this program again, running only this benchmark), whose heap has no
// free blocks that the load could reuse unseen; it hands its figures over a
// pipe named in KX_PEAK_FD.
void BM_LoadBlankLines_PeakMemory(benchmark::State& State) {
  if (const char* Fd = std::getenv("KX_PEAK_FD")) {  // the measuring process
    TPeakFigures R;
    for (auto _ : State) R = MeasureBlankLinesLoad();
    [[maybe_unused]] const ssize_t W = write(std::atoi(Fd), &R, sizeof(R));
    return;
  }
  TPeakFigures R;
  for (auto _ : State) {
    int Pipe[2];
    if (pipe(Pipe) != 0) {
      State.SkipWithError("no pipe");
      return;
    }
    const pid_t Child = fork();
    if (Child == 0) {
      close(Pipe[0]);
      setenv("KX_PEAK_FD", std::to_string(Pipe[1]).c_str(), 1);
      if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(126);
      execl("/proc/self/exe", "bench_config", "--benchmark_filter=^BM_LoadBlankLines_PeakMemory", nullptr);
      _exit(127);
    }
    close(Pipe[1]);
    const ssize_t Got = read(Pipe[0], &R, sizeof(R));
    close(Pipe[0]);
    int Status = 0;
    waitpid(Child, &Status, 0);
    if (Got != ssize_t(sizeof(R)) || R.BeforeKiB < 0 || R.PeakKiB < 0) {
      State.SkipWithError("no figures from the measuring process");
      return;
    }
  }
  const double Peak = double(R.PeakKiB - R.BeforeKiB) * 1024;
  State.counters["text_MB"] = double(R.Size) / 1e6;
  State.counters["peak_MB"] = Peak / 1e6;
  State.counters["peak_per_text_byte"] = Peak / double(R.Size);
  State.counters["loaded"] = R.Loaded;
  // The goal: within 16 times the text plus the budget's floor.
  const double Bound = 16.0 * double(R.Size) + double(IniTreeBudgetFloor);
  State.counters["within_bound"] = Peak <= Bound;
  std::printf("Loading %.1f MB of empty lines: %s, peak %.1f MB above the start, %.2f times the text; "
              "bound 16 x text + floor = %.1f MB: %s\n",
              double(R.Size) / 1e6, R.Loaded ? "loaded" : "refused", Peak / 1e6, Peak / double(R.Size), Bound / 1e6,
              Peak <= Bound ? "within" : "EXCEEDED");
}
BENCHMARK(BM_LoadBlankLines_PeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
