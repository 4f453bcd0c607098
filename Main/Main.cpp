// The uninstaller program: starts every module in the table's order, logs to
// standard output, makes the application, selects the dark theme, gives the
// windows the application's icon, opens the one window and runs until it has
// closed; then the modules end in reverse order (the leak report last) and
// the process exits with 0. Nothing is caught here: a failure while starting
// ends the program.

#include <cstdint>
#include <cstring>
#include <vector>

#include "Main/MainForm.h"
#include "app/kxApplication.h"
#include "app/kxForms.h"
#include "app/kxFormServices.h"
#include "core/Modules.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxImage.h"
#include "platform/Processes.h"
#include "platform/Window.h"
#include "platform/text/Font.h"
#include "services/kxIconUtils.h"
#include "platform/StageLog.h"
#include "services/jdLog.h"

extern const TModuleSlice* const KxProgramSlices[];

namespace {

// The application's icon, which task bars and window switchers show: the
// icon package's "app" group at 64 pixels, premultiplied as the window
// system takes it. Without the package or the group the windows carry none.
void SetApplicationIcon() {
  constexpr int32_t Side = 64;
  TIconUtils* Icons = GetIconUtils();
  TImage* Icon = Icons ? Icons->GetIcon(u"app", Side, Side) : nullptr;
  if (!Icon) return;
  // The store converts to premultiplied pixels itself; the rows are copied
  // into one block, which the window system takes.
  if (TSysBitmap* B = GetImageSysBitmap(Icon, true, true, true); B && B->GetWidth() > 0 && B->GetHeight() > 0) {
    const int32_t W = B->GetWidth(), H = B->GetHeight();
    std::vector<uint8_t> Pixels(size_t(W) * size_t(H) * 4);
    for (int32_t Y = 0; Y < H; ++Y)
      std::memcpy(&Pixels[size_t(Y) * size_t(W) * 4], B->ScanLine(Y), size_t(W) * 4);
    platform::CurrentWindowing().SetApplicationIconImage(Pixels.data(), uint32_t(W), uint32_t(H), size_t(W) * 4);
  }
  ReleaseImage(Icon);
}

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
  // The moment main is entered: what loading the program and its libraries took.
  { platform::StageSpan Stage("start"); }
  // The launcher's startup notification id leaves the environment before
  // any thread starts (the font thread below reads the environment).
  platform::TakeStartupId();
  // fontconfig reads its configuration and font list while the display is
  // connected and the modules start; the window's first font waits for it.
  // The same thread matches the system font at the sizes the window's
  // captions ask for at a backing scale of 1 (the default text size and the
  // title's), so the layout takes those matches ready-made; at another scale
  // the captions ask for other sizes, which are matched when asked.
  constexpr double CaptionFontSizes[] = {12.0, 18.0};
  platform::PreloadFontConfiguration(CaptionFontSizes);
  {
    platform::StageSpan Stage("modules");
    InitModules(KxProgramSlices);
  }
  SetLog(New<TStdLog>());
  AllocApplicationProc();
  DarkTheme = 1;
  SetApplicationIcon();
  // Without a window there is nothing to run: the program ends with 1.
  const bool Shown = CreateMainForm();
  if (Shown) Application->Run();
  FinalModules();
  return Shown ? 0 : 1;
}
