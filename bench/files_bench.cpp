// File streams, file masks and tree deletion beside their C library and
// libstdc++ peers: TFileStream.Read against fread on a cached 64 MiB file in
// 32 KiB pieces, a compound mask against fnmatch(FNM_CASEFOLD) over 100k
// names, and DeleteTree against std::filesystem::remove_all on 20k entries.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "services/jdFileStream.h"
#include "services/jdSystemFolders.h"
#include "services/kxFileMasks.h"

namespace {

constexpr int kPiece = 32768;
constexpr int64_t kFileSize = int64_t(64) << 20;

std::string MakeScratch(const std::string& Base) {
  std::string P = Base + "/kxbench-XXXXXX";
  if (!mkdtemp(P.data())) std::abort();
  return P;
}

// The scratch folders live until the exit handler removes them (never
// destroyed, so the handler still finds their names).
const std::string* ScratchFolder = nullptr;
const std::string* TreeFolder = nullptr;

void RemoveScratch() {
  std::error_code Ec;
  if (TreeFolder && TreeFolder != ScratchFolder) std::filesystem::remove_all(*TreeFolder, Ec);
  if (ScratchFolder) std::filesystem::remove_all(*ScratchFolder, Ec);
}

// A scratch folder for the run, removed at exit.
const std::string& Scratch() {
  if (!ScratchFolder) {
    const char* Tmp = std::getenv("TMPDIR");
    ScratchFolder = new std::string(MakeScratch(Tmp && Tmp[0] == '/' ? Tmp : "/tmp"));
    std::atexit(RemoveScratch);
  }
  return *ScratchFolder;
}

// The trees live in memory (/dev/shm) where there is such a file system, so
// the deletions measure the walks rather than the disk's journal.
const std::string& TreeScratch() {
  if (!TreeFolder) {
    struct stat St;
    const bool Shm = stat("/dev/shm", &St) == 0 && S_ISDIR(St.st_mode);
    Scratch();  // registers the exit handler
    TreeFolder = Shm ? new std::string(MakeScratch("/dev/shm")) : ScratchFolder;
  }
  return *TreeFolder;
}

UnicodeString U(const std::string& Ascii) { return UnicodeString(Ascii.begin(), Ascii.end()); }

// The 64 MiB file, written once and read once so it is in the page cache.
const std::string& BigFile() {
  static const std::string Path = [] {
    std::string P = Scratch() + "/big.bin";
    std::vector<char> Block(1 << 20);
    for (size_t I = 0; I < Block.size(); ++I) Block[I] = char(I * 131 + 7);
    FILE* F = std::fopen(P.c_str(), "wb");
    for (int64_t Done = 0; Done < kFileSize; Done += int64_t(Block.size())) std::fwrite(Block.data(), 1, Block.size(), F);
    std::fclose(F);
    F = std::fopen(P.c_str(), "rb");
    while (std::fread(Block.data(), 1, Block.size(), F) > 0) {
    }
    std::fclose(F);
    return P;
  }();
  return Path;
}

void BM_FileRead_Ours(benchmark::State& State) {
  const UnicodeString Name = U(BigFile());
  std::vector<uint8_t> Buf(kPiece);
  for (auto _ : State) {
    TFileStream* S = NewBy<TFileStream>(&TFileStream::CreateOpen, Name, 0, 2, 2);
    int64_t Total = 0;
    for (int32_t N; (N = S->Read(Buf, 0, kPiece)) > 0;) Total += N;
    benchmark::DoNotOptimize(Total);
    Free(S);
  }
  State.SetBytesProcessed(State.iterations() * kFileSize);
}
BENCHMARK(BM_FileRead_Ours)->Unit(benchmark::kMillisecond);

void BM_FileRead_Fread(benchmark::State& State) {
  const std::string Name = BigFile();
  std::vector<uint8_t> Buf(kPiece);
  for (auto _ : State) {
    FILE* F = std::fopen(Name.c_str(), "rb");
    int64_t Total = 0;
    for (size_t N; (N = std::fread(Buf.data(), 1, kPiece, F)) > 0;) Total += int64_t(N);
    benchmark::DoNotOptimize(Total);
    std::fclose(F);
  }
  State.SetBytesProcessed(State.iterations() * kFileSize);
}
BENCHMARK(BM_FileRead_Fread)->Unit(benchmark::kMillisecond);

// 100k file names: photos and thumbnails of several kinds in mixed case.
const std::vector<std::string>& Names() {
  static const std::vector<std::string> N = [] {
    std::mt19937 Rng(7);
    const char* Ext[] = {".jpg", ".PNG", ".gif", ".Jpg", ".txt", ".png", ".jpeg", ""};
    const char* Pre[] = {"IMG_", "thumb_", "Thumb-", "photo", "DSC", "scan "};
    std::vector<std::string> V;
    V.reserve(100000);
    for (int I = 0; I < 100000; ++I)
      V.push_back(std::string(Pre[Rng() % 6]) + std::to_string(Rng() % 100000) + Ext[Rng() % 8]);
    return V;
  }();
  return N;
}

void BM_FileMask_Ours(benchmark::State& State) {
  std::vector<UnicodeString> Wide;
  for (const std::string& N : Names()) Wide.push_back(U(N));
  TCompoundFileMask* M = New<TCompoundFileMask>();
  M->SetMask(u"*.jpg;*.png|thumb*");
  for (auto _ : State) {
    int Hits = 0;
    for (const UnicodeString& N : Wide) Hits += M->Matches(N);
    benchmark::DoNotOptimize(Hits);
  }
  Free(M);
  State.SetItemsProcessed(State.iterations() * int64_t(Wide.size()));
}
BENCHMARK(BM_FileMask_Ours)->Unit(benchmark::kMillisecond);

void BM_FileMask_Fnmatch(benchmark::State& State) {
  const std::vector<std::string>& V = Names();
  for (auto _ : State) {
    int Hits = 0;
    for (const std::string& N : V) {
      const char* S = N.c_str();
      Hits += (fnmatch("*.jpg", S, FNM_CASEFOLD) == 0 || fnmatch("*.png", S, FNM_CASEFOLD) == 0) &&
              fnmatch("thumb*", S, FNM_CASEFOLD) != 0;
    }
    benchmark::DoNotOptimize(Hits);
  }
  State.SetItemsProcessed(State.iterations() * int64_t(V.size()));
}
BENCHMARK(BM_FileMask_Fnmatch)->Unit(benchmark::kMillisecond);

// 20k entries: 200 folders of 99 files each, in two levels.
std::string MakeTree() {
  static int Serial = 0;
  const std::string Top = TreeScratch() + "/tree" + std::to_string(Serial++);
  mkdir(Top.c_str(), 0755);
  for (int D = 0; D < 200; ++D) {
    const std::string Dir = Top + "/d" + std::to_string(D % 20) + (D >= 20 ? "/s" + std::to_string(D) : "");
    mkdir(Dir.c_str(), 0755);
    for (int F = 0; F < 99; ++F) {
      const int Fd = open((Dir + "/file" + std::to_string(F)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      close(Fd);
    }
  }
  return Top;
}

// Builds and removes a few trees first, so the first benchmark to run does
// not pay for growing the kernel's inode and dentry caches alone.
void WarmTrees() {
  static const bool Warm = [] {
    for (int I = 0; I < 4; ++I) std::filesystem::remove_all(MakeTree());
    return true;
  }();
  (void)Warm;
}

void BM_DeleteTree_Ours(benchmark::State& State) {
  WarmTrees();
  for (auto _ : State) {
    State.PauseTiming();
    const UnicodeString Top = U(MakeTree());
    State.ResumeTiming();
    if (!DeleteTree(Top)) State.SkipWithError("tree left");
  }
  State.SetItemsProcessed(State.iterations() * 20000);
}
BENCHMARK(BM_DeleteTree_Ours)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DeleteTree_RemoveAll(benchmark::State& State) {
  WarmTrees();
  for (auto _ : State) {
    State.PauseTiming();
    const std::string Top = MakeTree();
    State.ResumeTiming();
    std::filesystem::remove_all(Top);
  }
  State.SetItemsProcessed(State.iterations() * 20000);
}
BENCHMARK(BM_DeleteTree_RemoveAll)->Unit(benchmark::kMillisecond)->Iterations(10);

// The uninstaller's road: the tree reached from its base folder one name at
// a time and removed whatever it is (DeleteTreeBelow), beside the same
// remove_all.
void BM_DeleteTreeBelow_Ours(benchmark::State& State) {
  WarmTrees();
  const UnicodeString Base = U(TreeScratch());
  for (auto _ : State) {
    State.PauseTiming();
    const std::string Top = MakeTree();
    const std::vector<UnicodeString> Names = {U(Top.substr(Top.rfind('/') + 1))};
    State.ResumeTiming();
    if (!DeleteTreeBelow(Base, Names)) State.SkipWithError("tree left");
  }
  State.SetItemsProcessed(State.iterations() * 20000);
}
BENCHMARK(BM_DeleteTreeBelow_Ours)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DeleteTree_RemoveAll)->Name("BM_DeleteTreeBelow_RemoveAll")->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
