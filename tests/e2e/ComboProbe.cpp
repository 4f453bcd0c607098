// A program for the virtual X server test of the combo box: one fixed-size
// self-drawn window "ComboProbe" of 400 x 300 pixels at (100, 100) holding
// an edit box at (20, 20)-(220, 44) of its client area with the items
// Alpha, Beta, Gamma and Delta attached (drop-down button, text "Alpha").
// It prints on standard output, one line each:
//   box <left> <bottom> <button x> <button y>   (screen pixels: the box's
//                                                 bottom-left corner and the
//                                                 centre of its button)
//   text <text>                                  (every change of the text)
//   final <text>                                 (the text when the box goes)
// Ctrl+Q closes the window, which ends the program; the module finals then
// print the leak report ("MemLeak:" lines when anything was left alive).
#include <cstdio>
#include <string>

#include "Src/Composite/Controls/kxFrameComboBox.h"
#include "Src/Composite/Controls/kxFrameEdit.h"
#include "Src/Composite/Controls/kxStdFrameEdit.h"
#include "core/Modules.h"
#include "core/kxStrings.h"
#include "core/kxUTF8.h"
#include "tests/e2e/ProbeWindow.h"

extern const TModuleSlice* const KxComboProbeSlices[];

namespace {

// Prints the text part's changes and its text when the edit box goes.
class TTextPrinter : public TEventHandler {
  KX_CLASS(TTextPrinter, TEventHandler)
 public:
  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override {
    TEventHandler::HandleEvent(Sender, Code, Data);
    if (!Edit) return;
    if (Code == cnChanged && Sender == Edit->GetTextPart()) {
      const UnicodeString T = Edit->GetText();
      if (T != Last) std::printf("text %s\n", UnicodeToUTF8(T).c_str());
      Last = T;
    } else if (Code == cnDisposing && Sender == Edit) {
      std::printf("final %s\n", UnicodeToUTF8(Edit->GetText()).c_str());
      Edit = nullptr;
    }
    std::fflush(stdout);
  }
  TFrameEdit* Edit = nullptr;
  UnicodeString Last;
};

}  // namespace

int main() {
  InitModules(KxComboProbeSlices);
  TFrameEdit* Edit = nullptr;
  const int Code = RunProbeWindow(
      u"ComboProbe",
      [&](TFormServices* S) {
        Edit = CreateFrameEdit(S->Root->CreateChildFrame());
        Edit->SetBounds({20, 20, 220, 44});
        Edit->SetText(u"Alpha");
        TComboHelper* Helper = AttachComboToEdit(S, Edit, true);
        const UnicodeString Items[] = {u"Alpha", u"Beta", u"Gamma", u"Delta"};
        Helper->AddItems(Items);
        TTextPrinter* Printer = New<TTextPrinter>();
        Printer->Edit = Edit;
        Printer->Last = Edit->GetText();
        Edit->GetTextPart()->GetEvents()->Subscribe(cnChanged, Printer);
        Edit->GetEvents()->Subscribe(cnDisposing, Printer);
        Edit->GetTags()->Add(Printer);  // freed with the box
      },
      [&](TFormServices*) {
        const TPoint Bottom = Edit->LocalToScreen(0, Edit->Height);
        const TRect B = Edit->GetLayout().Parts[1].Rect;
        const TPoint Button = Edit->LocalToScreen((B.Left + B.Right) / 2, (B.Top + B.Bottom) / 2);
        std::printf("box %d %d %d %d\n", int(Bottom.X), int(Bottom.Y), int(Button.X), int(Button.Y));
      });
  FinalModules();
  return Code;
}
