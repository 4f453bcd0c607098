#pragma once
// The window of a probe program: the application and one fixed-size
// self-drawn window of 400 x 300 pixels at (100, 100), run until it closes.

#include <cstdio>

#include "app/kxApplication.h"
#include "app/kxFormServices.h"

// Makes the application and the window captioned Caption; Build fills its
// root before it is shown, Shown prints what the test waits for once it is.
// The window then holds the services (closing it frees both) and the
// application runs until it closes. Returns 0, or 1 after printing
// "no window" when no window could be made. The modules' init and final
// stay with the caller.
template <class FBuild, class FShown>
int RunProbeWindow(const char16_t* Caption, FBuild&& Build, FShown&& Shown) {
  int Code = 0;
  if (AllocApplicationProc) AllocApplicationProc();
  TFormServices* S = Application ? AllocForm(ffs_Fixed, false) : nullptr;
  if (S && S->Root) {
    S->SetCaption(Caption);
    S->SetBounds({100, 100, 500, 400});
    Build(S);
    S->Show();
    Shown(S);
    std::fflush(stdout);
    S->Release();
    Application->Run();
  } else {
    std::printf("no window\n");
    if (S) S->Release();
    Code = 1;
  }
  if (Application) Free(Application);
  return Code;
}
