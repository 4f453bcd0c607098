// Linked into every fuzz target: libFuzzer (and the replay driver) call
// LLVMFuzzerInitialize before the first input. The targets that start the
// framework's modules start its platform layer, which runs headless only when
// asked: fuzzing never opens a window.

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("KX_PLATFORM", "headless", 0);  // a value set by hand stays
  return 0;
}
