// The uninstaller program: starts every module in the table's order, logs to
// standard output, makes the application, selects the dark theme, opens the
// one window and runs until it has closed; then the modules end in reverse
// order (the leak report last) and the process exits with 0. Nothing is
// caught here: a failure while starting ends the program.

#include "Main/MainForm.h"
#include "app/kxApplication.h"
#include "app/kxForms.h"
#include "app/kxFormServices.h"
#include "core/Modules.h"
#include "platform/StageLog.h"
#include "services/jdLog.h"

extern const TModuleSlice* const KxProgramSlices[];

namespace {

// The window's services at 900 x 600, centred, with its form on them, shown.
// False when no window could be made (AllocForm has reported why).
bool CreateMainForm() {
  TFormServices* S = nullptr;
  {
    platform::StageSpan Stage("layout");
    S = AllocForm(ffs_Fixed, true);
    if (!S) return false;
    S->SetSize(900, 600)->CenterOnScreen();
    (void)New<TMainForm>(S);  // a child of the root control, freed with the window
  }
  S->Show();
  S->Release();  // the window's form holds its own reference from now on
  return true;
}

}  // namespace

int main() {
  {
    platform::StageSpan Stage("modules");
    InitModules(KxProgramSlices);
  }
  SetLog(New<TStdLog>());
  AllocApplicationProc();
  DarkTheme = 1;
  // Without a window there is nothing to run: the program ends with 1.
  const bool Shown = CreateMainForm();
  if (Shown) Application->Run();
  FinalModules();
  return Shown ? 0 : 1;
}
