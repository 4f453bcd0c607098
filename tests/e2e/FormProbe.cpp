// A small program for the tests that drive a real window under a virtual X
// server: it opens one fixed-size self-drawn window (ffs_Fixed) of 400 x 300
// pixels at (100, 100) whose client area is one control that logs every
// mouse event it receives on standard output, one line each:
//   ready <native window number>
//   mouse <mMove|mDown|mUp|mDblClick|mWheel> <button> <x> <y> [captured]
// (x and y local to the control). Closing the window (the close button, the
// window manager's delete request or Ctrl+Q) frees it, which ends the
// program; the module finals then print the leak report ("MemLeak:" lines
// when anything was left alive). The exit code is 0 unless start-up failed.
#include <cstdio>

#include "Src/Composite/Controls/kxFrameControls.h"
#include "app/kxApplication.h"
#include "app/kxFormServices.h"
#include "app/macos/CocoaForms.h"
#include "core/Modules.h"

extern const TModuleSlice* const KxProbeSlices[];

namespace {

class TLogControl : public TFormComponent {
  KX_CLASS(TLogControl, TFormComponent)
 public:
  void MouseEvent(TMouseData* Mouse) override {
    static const char* Names[] = {"mMove", "mDown", "mUp", "mDblClick", "mWheel"};
    const int Action = int(Mouse->Action);
    std::printf("mouse %s %d %d %d%s\n", Action >= 0 && Action < 5 ? Names[Action] : "?", int(Mouse->Button),
                int(Mouse->Position.X), int(Mouse->Position.Y), Mouse->Captured ? " captured" : "");
    std::fflush(stdout);
    TFormComponent::MouseEvent(Mouse);
  }
};

}  // namespace

int main() {
  InitModules(KxProbeSlices);
  int Code = 0;
  if (AllocApplicationProc) AllocApplicationProc();
  TFormServices* S = Application ? AllocForm(ffs_Fixed, false) : nullptr;
  if (S && S->Root) {
    S->SetCaption(u"FormProbe");
    S->SetBounds({100, 100, 500, 400});
    (void)New<TLogControl>(S->Root, true, false, true);
    S->Show();
    // The window holds the services from now on; closing it frees both.
    std::printf("ready\n");
    std::fflush(stdout);
    S->Release();
    Application->Run();
  } else {
    std::printf("no window\n");
    if (S) S->Release();
    Code = 1;
  }
  if (Application) Free(Application);
  FinalModules();
  return Code;
}
