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
#include "app/macos/CocoaForms.h"
#include "core/Modules.h"
#include "tests/e2e/ProbeWindow.h"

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
  const int Code = RunProbeWindow(
      u"FormProbe", [](TFormServices* S) { (void)New<TLogControl>(S->Root, true, false, true); },
      [](TFormServices*) { std::printf("ready\n"); });
  FinalModules();
  return Code;
}
