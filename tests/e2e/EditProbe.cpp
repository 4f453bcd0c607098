// A small program for the end-to-end tests of text editing under a virtual X
// server: one fixed self-drawn window "EditProbe" of 400 x 300 pixels at
// (100, 100) holding an edit box at (20, 20) - (380, ...) in window pixels,
// focused at start. It prints, one line each:
//   ready
//   text <the box's text as UTF-8>
//   units <the text's UTF-16 units in hexadecimal, space-separated>
// after every change of the box's text. Ctrl+Q (or closing the window)
// frees the window, which ends the program; the module finals then print the
// leak report ("MemLeak:" lines when anything was left alive). The exit code
// is 0 unless start-up failed. The clipboard tests paste into and copy from
// the same box (Ctrl+V, Ctrl+C, the context menu).
//
// Two wrappers, installed here only, show from the outside what the clipboard
// and the pop-up menus are asked:
//   clipboard <text|format|image>     one line per read of the clipboard
//   menu <title>:<0|1>,...            a pop-up about to show, each item that
//                                     is no separator with its enabled state
//   popup held                        that pop-up shows and holds the
//                                     keyboard and pointer (its loop runs)
//   menu closed                       that pop-up has closed
#include <cstdio>
#include <string>
#include <utility>

#include "Src/Composite/Controls/kxFrameEdit.h"
#include "app/macos/macClipbrd.h"
#include "core/Modules.h"
#include "platform/App.h"
#include "platform/Menu.h"
#include "platform/Utf8.h"
#include "tests/e2e/ProbeWindow.h"

extern const TModuleSlice* const KxEditProbeSlices[];

namespace {

// Standard UTF-8 of UTF-16 text; a lone surrogate becomes U+FFFD.

// The clipboard with one line printed per read.
class TProbeClipboard : public TClipboard {
  KX_CLASS(TProbeClipboard, TClipboard)
 public:
  void GetText(UnicodeString& Text) override {
    Note("text");
    TClipboard::GetText(Text);
  }
  bool HasFormat(const UnicodeString& Format) override {
    Note("format");
    return TClipboard::HasFormat(Format);
  }
  [[nodiscard]] TImage* GetImage() override {
    Note("image");
    return TClipboard::GetImage();
  }
  using TClipboard::GetText;
  using TClipboard::HasFormat;

 private:
  static void Note(const char* What) {
    std::printf("clipboard %s\n", What);
    std::fflush(stdout);
  }
};

platform::MenuPopUpProc PrevMenuPopUp = nullptr;

// The platform's pop-up with a line before and after.
bool ProbeMenuPopUp(platform::Menu& M, platform::View* InView, const platform::CGPoint& Location) {
  std::string Line = "menu ";
  bool First = true;
  for (int32_t I = 0; I < M.NumberOfItems(); ++I) {
    const std::shared_ptr<platform::MenuItem> Item = M.ItemAt(I);
    if (!Item || Item->IsSeparator()) continue;
    if (!First) Line += ',';
    First = false;
    Line += platform::Utf8FromText(Item->Title());
    Line += Item->Enabled() ? ":1" : ":0";
  }
  std::printf("%s\n", Line.c_str());
  std::fflush(stdout);
  // Runs inside the pop-up's loop, which starts once the pop-up shows and
  // holds the keyboard and pointer.
  platform::App::Shared().PerformOnMain(
      [](void*) {
        std::printf("popup held\n");
        std::fflush(stdout);
      },
      nullptr);
  const bool Result = PrevMenuPopUp && PrevMenuPopUp(M, InView, Location);
  std::printf("menu closed\n");
  std::fflush(stdout);
  return Result;
}

class TEditProbe : public TFormComponent {
  KX_CLASS(TEditProbe, TFormComponent)
 public:
  void InitControls() override {
    Box = CreateFrameEdit(CreateChildFrame());
    Box->SetName(u"edit");
    Box->SetBounds(MakeRect(20, 20, 380, 44));
    Box->GetEvents()->Subscribe(cnChanged, this);
    Box->GetTextPart()->SetFocus();
  }
  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override {
    if (Box && Sender == Box && Code == cnChanged) {
      const UnicodeString& T = Box->GetTextPart()->GetText();
      std::printf("text %s\nunits", platform::Utf8FromText(T).c_str());
      for (char16_t C : T) std::printf(" %04x", unsigned(C));
      std::printf("\n");
      std::fflush(stdout);
    }
    TFormComponent::HandleEvent(Sender, Code, Data);
  }
  TFrameEdit* Box = nullptr;
};

}  // namespace

int main() {
  InitModules(KxEditProbeSlices);
  // The clipboard module's final frees whichever clipboard is installed.
  if (Clipboard) {
    Free(std::exchange(Clipboard, nullptr));
    Clipboard = New<TProbeClipboard>();
  }
  PrevMenuPopUp = platform::MenuPopUpFunc.Exchange(ProbeMenuPopUp);
  const int Code = RunProbeWindow(
      u"EditProbe", [](TFormServices* S) { (void)New<TEditProbe>(S->Root, true, true, true); },
      [](TFormServices*) { std::printf("ready\n"); });
  platform::MenuPopUpFunc = PrevMenuPopUp;
  FinalModules();
  return Code;
}
