// A small program for the end-to-end tests of the main menu under a virtual
// X server: one fixed self-drawn window "MenuProbe" of 400 x 300 pixels at
// (100, 100) holding an edit box, focused at start, and a main menu built
// from actions: File with Open (Ctrl+O), Erase (Ctrl+D, disabled) and Mark
// (Ctrl+A, which the edit box uses itself). It prints, one line each:
//   ready
//   text <the box's text as UTF-8>      after every change of the box's text
//   ran <action>                        an action of the menu ran
//   menu <title>,... at <x> <y> of <h>  a pop-up about to show: its items,
//                                       where its top-left corner goes in
//                                       the view (points from the bottom
//                                       left) and the view's height
//   item <title> = <shortcut>           then each item of it and of its
//                                       sub-menus with a key equivalent, and
//                                       what the menu's shortcut column shows
//   popup held                          that pop-up shows and holds the
//                                       keyboard and pointer (its loop runs)
//   menu closed                         that pop-up has closed
// While the file menu-at in $HOME holds a root pixel "<x> <y>", the pop-ups
// open with their top-left corner asked for there instead (the location
// printed is then the one in the view that stands for it).
// Ctrl+Q (the application menu's Quit) or closing the window ends the
// program; the module finals then print the leak report ("MemLeak:" lines
// when anything was left alive). The exit code is 0 unless start-up failed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Src/Composite/Controls/kxFrameEdit.h"
#include "core/Modules.h"
#include "platform/App.h"
#include "platform/Menu.h"
#include "platform/Utf8.h"
#include "platform/View.h"
#include "services/kxActions.h"
#include "platform/x11/X11App.h"
#include "platform/x11/X11Windows.h"
#include "tests/e2e/ProbeWindow.h"

// Last: Xlib's macros (None, Bool, Status) clash with other names.
#include <X11/Xlib.h>

extern const TModuleSlice* const KxMenuProbeSlices[];

namespace {

void Line(const std::string& Text) {
  std::printf("%s\n", Text.c_str());
  std::fflush(stdout);
}

platform::MenuPopUpProc PrevMenuPopUp = nullptr;

// The items of M and its sub-menus that show a shortcut.
void PrintShortcuts(const platform::Menu& M, int32_t Depth) {
  for (int32_t I = 0; I < M.NumberOfItems(); ++I) {
    auto Item = M.ItemAt(I);
    const std::u16string Shown = platform::KeyEquivalentText(*Item);
    if (!Shown.empty()) Line("item " + platform::Utf8FromText(Item->Title()) + " = " + platform::Utf8FromText(Shown));
    if (Item->Submenu() && Depth < 4) PrintShortcuts(*Item->Submenu(), Depth + 1);
  }
}

// The root pixel in $HOME/menu-at, as a location in InView; false without
// one.
bool AskedLocation(platform::View* InView, platform::CGPoint& Location) {
  const char* Home = std::getenv("HOME");
  auto* A = dynamic_cast<platform::X11App*>(&platform::App::Shared());
  auto* W = dynamic_cast<platform::X11Window*>(InView ? InView->GetWindow() : nullptr);
  auto* Ws = dynamic_cast<platform::X11Windowing*>(platform::WindowingHook.Get());
  if (!Home || !A || !W || !Ws) return false;
  FILE* F = std::fopen((std::string(Home) + "/menu-at").c_str(), "r");
  if (!F) return false;
  int X = 0, Y = 0;
  const bool Read = std::fscanf(F, "%d %d", &X, &Y) == 2;
  std::fclose(F);
  if (!Read) return false;
  Display* D = A->Display();
  XWindowAttributes Attr{};
  int WX = 0, WY = 0;
  ::Window Child = 0;
  if (!XGetWindowAttributes(D, W->Xid(), &Attr) ||
      !XTranslateCoordinates(D, DefaultRootWindow(D), W->Xid(), X, Y, &WX, &WY, &Child))
    return false;
  Location = {double(WX) / Ws->Scale(), double(Attr.height - WY) / Ws->Scale()};
  return true;
}

// The platform's pop-up with a line before and after.
bool ProbeMenuPopUp(platform::Menu& M, platform::View* InView, const platform::CGPoint& Asked) {
  platform::CGPoint Location = Asked;
  AskedLocation(InView, Location);
  std::string Text = "menu ";
  for (int32_t I = 0; I < M.NumberOfItems(); ++I) {
    if (I > 0) Text += ',';
    Text += platform::Utf8FromText(M.ItemAt(I)->Title());
  }
  Text += " at " + std::to_string(int(Location.x)) + ' ' + std::to_string(int(Location.y)) + " of " +
          std::to_string(InView ? int(InView->Bounds().size.height) : -1);
  Line(Text);
  PrintShortcuts(M, 0);
  // Runs inside the pop-up's loop, which starts once the pop-up shows and
  // holds the keyboard and pointer.
  platform::App::Shared().PerformOnMain([](void*) { Line("popup held"); }, nullptr);
  const bool Result = PrevMenuPopUp && PrevMenuPopUp(M, InView, Location);
  Line("menu closed");
  return Result;
}

class TMenuProbe : public TFormComponent {
  KX_CLASS(TMenuProbe, TFormComponent)
 public:
  void InitControls() override {
    Box = CreateFrameEdit(CreateChildFrame());
    Box->SetName(u"edit");
    Box->SetBounds(MakeRect(20, 20, 380, 44));
    Box->GetEvents()->Subscribe(cnChanged, this);
    Box->GetTextPart()->SetFocus();

    Actions = New<TActionsSet>(nullptr, u"probe");
    Actions->SetHandlers(TActionsCallback::Bind<&TMenuProbe::Execute>(this),
                         TActionsCallback::Bind<&TMenuProbe::Update>(this));
    TAction* File = Actions->AddAction(1, u"file", u"=&File");
    Actions->AddAction(2, u"open", u"=&Open")->SetShortcutsText(u"Ctrl+O", u',');
    Actions->AddAction(3, u"erase", u"=Erase")->SetShortcutsText(u"Ctrl+D", u',');
    Actions->AddAction(4, u"mark", u"=Mark")->SetShortcutsText(u"Ctrl+A", u',');
    TActionsList* Items = Actions->MakeListByIndexes({2, 3, 4});
    Helper = New<TMainMenuActionsHelper>(Services, nullptr);
    Helper->AddAction(File, Items);
    Items->Release();
  }
  void Dispose() override {
    // The menu services outlive the form's controls; the helper goes first.
    if (Helper) Helper->Release();
    if (Actions) Actions->Release();
    Helper = nullptr;
    Actions = nullptr;
    TFormComponent::Dispose();
  }
  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override {
    if (Box && Sender == Box && Code == cnChanged)
      Line("text " + platform::Utf8FromText(Box->GetTextPart()->GetText()));
    TFormComponent::HandleEvent(Sender, Code, Data);
  }

 private:
  void Execute(TObject*, TAction* A) { Line("ran " + platform::Utf8FromText(A->GetIdName())); }
  void Update(TObject*, TAction* A) { A->Disabled = A->GetIdName() == u"erase"; }

  TFrameEdit* Box = nullptr;
  TActionsSet* Actions = nullptr;
  TMainMenuActionsHelper* Helper = nullptr;
};

}  // namespace

int main() {
  InitModules(KxMenuProbeSlices);
  PrevMenuPopUp = platform::MenuPopUpFunc.Exchange(ProbeMenuPopUp);
  const int Code = RunProbeWindow(
      u"MenuProbe", [](TFormServices* S) { (void)New<TMenuProbe>(S->Root, true, true, true); },
      [](TFormServices*) { Line("ready"); });
  platform::MenuPopUpFunc = PrevMenuPopUp;
  FinalModules();
  return Code;
}
