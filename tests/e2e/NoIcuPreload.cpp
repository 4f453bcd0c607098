// Preloaded (LD_PRELOAD) into a program to run it as on a system without
// ICU: every dlopen of a library whose file name begins with "libicu" fails
// as the open of a missing library does, with its own dlerror text; every
// other open goes to the real dlopen. The program's ICU is opened only
// through dlopen (platform/IcuLibrary), so this hides it completely.

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

using TDlopen = void* (*)(const char*, int);
using TDlerror = char* (*)();

// The text of this thread's last refused open, until dlerror hands it out.
thread_local char RefusedText[512];
thread_local bool Refused = false;

bool IsIcu(const char* File) {
  if (!File) return false;
  const char* Slash = std::strrchr(File, '/');
  return std::strncmp(Slash ? Slash + 1 : File, "libicu", 6) == 0;
}

}  // namespace

extern "C" void* dlopen(const char* File, int Mode) {
  static const auto Real = reinterpret_cast<TDlopen>(dlsym(RTLD_NEXT, "dlopen"));
  if (IsIcu(File)) {
    std::snprintf(RefusedText, sizeof RefusedText, "%s: cannot open shared object file: No such file or directory",
                  File);
    Refused = true;
    return nullptr;
  }
  return Real(File, Mode);
}

extern "C" char* dlerror() {
  static const auto Real = reinterpret_cast<TDlerror>(dlsym(RTLD_NEXT, "dlerror"));
  if (std::exchange(Refused, false)) return RefusedText;
  return Real();
}
