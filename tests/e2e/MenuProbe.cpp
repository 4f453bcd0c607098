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
//   menu closed                         that pop-up has closed
// Ctrl+Q (the application menu's Quit) or closing the window ends the
// program; the module finals then print the leak report ("MemLeak:" lines
// when anything was left alive). The exit code is 0 unless start-up failed.
#include <cstdio>
#include <string>

#include "Src/Composite/Controls/kxFrameEdit.h"
#include "core/Modules.h"
#include "platform/Menu.h"
#include "platform/Utf8.h"
#include "platform/View.h"
#include "services/kxActions.h"
#include "tests/e2e/ProbeWindow.h"

extern const TModuleSlice* const KxMenuProbeSlices[];

namespace {

void Line(const std::string& Text) {
  std::printf("%s\n", Text.c_str());
  std::fflush(stdout);
}

platform::MenuPopUpProc PrevMenuPopUp = nullptr;

// The platform's pop-up with a line before and after.
bool ProbeMenuPopUp(platform::Menu& M, platform::View* InView, const platform::CGPoint& Location) {
  std::string Text = "menu ";
  for (int32_t I = 0; I < M.NumberOfItems(); ++I) {
    if (I > 0) Text += ',';
    Text += platform::Utf8FromText(M.ItemAt(I)->Title());
  }
  Text += " at " + std::to_string(int(Location.x)) + ' ' + std::to_string(int(Location.y)) + " of " +
          std::to_string(InView ? int(InView->Bounds().size.height) : -1);
  Line(Text);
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
