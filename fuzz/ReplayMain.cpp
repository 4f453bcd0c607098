// Without libFuzzer, a fuzz target is built with this driver: it replays every
// file of the corpus folders named on the command line through the target, so
// each input that ever mattered keeps being checked under the sanitizers.

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);
extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv);

namespace {

int RunFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(Bytes.data(), Bytes.size());
  return 1;
}

int RunPath(const std::string& Path) {
  struct stat St;
  if (stat(Path.c_str(), &St) != 0) return 0;
  if (!S_ISDIR(St.st_mode)) return RunFile(Path);
  int N = 0;
  if (DIR* D = opendir(Path.c_str())) {
    while (dirent* E = readdir(D)) {
      std::string Name = E->d_name;
      if (Name == "." || Name == "..") continue;
      N += RunPath(Path + "/" + Name);
    }
    closedir(D);
  }
  return N;
}

}  // namespace

int main(int argc, char** argv) {
  LLVMFuzzerInitialize(&argc, &argv);
  // Targets start the framework's modules on their first input, and that
  // start-up changes the current folder: resolve every path beforehand.
  std::vector<std::string> Paths;
  for (int i = 1; i < argc; ++i) {
    char Full[PATH_MAX];
    Paths.push_back(realpath(argv[i], Full) ? Full : argv[i]);
  }
  int N = 0;
  for (const std::string& Path : Paths) N += RunPath(Path);
  // The empty input always runs too.
  LLVMFuzzerTestOneInput(nullptr, 0);
  std::printf("replayed %d inputs\n", N + 1);
  return 0;
}
