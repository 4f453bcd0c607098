// Configuration text beside inih (the line scan) and GLib's key files (load
// plus lookups), on one generated 4 MiB text of sections and keys.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <ini.h>

#include <cstdint>
#include <string>
#include <vector>

#include "services/kxIni.h"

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
  }
  State.SetBytesProcessed(State.iterations() * int64_t(Text.size()));
}
BENCHMARK(BM_ParseIniLine_Inih)->Unit(benchmark::kMillisecond);

void BM_LoadAndLookup_Ours(benchmark::State& State) {
  const TCorpus& C = Corpus();
  for (auto _ : State) {
    TStringStream* S = New<TStringStream>(C.Text);
    TIniFile* F = New<TIniFile>();
    if (!LoadIniFromStream(F, S)) State.SkipWithError("load failed");
    int64_t Found = 0;
    for (int I = 0; I < kLookups; ++I) {
      TIniList* Sec = TIniFile::FindSection(F, C.USections[size_t(C.QuerySection[size_t(I)])]);
      Found += TIniList::FindKey(Sec, C.UKeys[size_t(I)]) != nullptr;
    }
    if (Found != kLookups) State.SkipWithError("keys missing");
    Free(F);
    Free(S);
  }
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
    g_key_file_free(F);
  }
}
BENCHMARK(BM_LoadAndLookup_GLib)->Unit(benchmark::kMillisecond);

}  // namespace
