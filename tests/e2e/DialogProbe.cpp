// A small program for the end-to-end tests of the file dialog under a
// virtual X server: one fixed self-drawn window "DialogProbe" of 400 x 300
// pixels at (100, 100) whose client area is one control; a click in it runs
// an open dialog through the dialog program found on PATH (zenity, else
// kdialog). It prints, one line each:
//   ready                 the window shows
//   dialog open           a click started the dialog
//   dialog ok|cancel      the dialog's answer
// Closing the window (the window manager's delete request, another client
// destroying it) or SIGTERM ends the program; the module finals then print
// the leak report ("MemLeak:" lines when anything was left alive). The exit
// code is 0 unless start-up failed. With the argument --no-pidfd its waits
// for other programs run as on a kernel without pidfds.
#include <cstdio>
#include <cstring>

#include "Src/Composite/Controls/kxFrameControls.h"
#include "app/kxFrameDialogs.h"
#include "core/Modules.h"
#include "platform/Processes.h"
#include "tests/e2e/ProbeWindow.h"

extern const TModuleSlice* const KxDialogProbeSlices[];

namespace {

void Line(const char* Text) {
  std::printf("%s\n", Text);
  std::fflush(stdout);
}

class TDialogControl : public TFormComponent {
  KX_CLASS(TDialogControl, TFormComponent)
 public:
  void MouseEvent(TMouseData* Mouse) override {
    TFormComponent::MouseEvent(Mouse);
    if (Mouse->Action != mUp || Running) return;
    Running = true;
    Line("dialog open");
    TFrameFormOpenDialog* D = AllocOpenDialogFunc(nullptr);
    const bool Chosen = D->Execute();
    D->Release();
    Line(Chosen ? "dialog ok" : "dialog cancel");
    Running = false;
  }

 private:
  bool Running = false;
};

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc > 1 && std::strcmp(Argv[1], "--no-pidfd") == 0)
    platform::OpenPidFdFunc = [](int32_t) { return -1; };
  InitModules(KxDialogProbeSlices);
  const int Code = RunProbeWindow(
      u"DialogProbe", [](TFormServices* S) { (void)New<TDialogControl>(S->Root, true, false, true); },
      [](TFormServices*) { Line("ready"); });
  FinalModules();
  return Code;
}
