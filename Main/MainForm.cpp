#include "Main/MainForm.h"

#include <string>
#include <vector>

#include "Main/UninstallerSettings.h"
#include "Src/Composite/Controls/kxFrameCaptionUtils.h"
#include "Src/Composite/Controls/kxFrameMessageBox.h"
#include "app/kxEvents.h"
#include "core/kxUTF8.h"
#include "platform/StdOut.h"
#include "services/jdSystemFolders.h"
#include "services/kxLaunchUtils.h"
#include "services/kxLog.h"

const char16_t* const UninstallTitlePrefix = u"Uninstall Qorvane Studio ";
const char16_t* const ResetBoxText = u"Reset Qorvane Studio configuration";
const char16_t* const StylesBoxText = u"Remove custom styles and templates";
const char16_t* const QuestionText = u"Are you sure you want to uninstall Qorvane Studio from this computer?";
const char16_t* const BoxCaption = u"Qorvane Studio";
const char16_t* const RemovedText = u"Qorvane Studio was removed from this computer.";
const char16_t* const NotRemovedText = u"Some Qorvane Studio files could not be removed.";

std::string GetVersionText() { return "11"; }

UnicodeString FolderVersionOf(const UnicodeString& Version) {
  return Version.find(u'.') == UnicodeString::npos ? Version + u".0" : Version;
}

namespace {

const char16_t* const ProductFolder = u"QorvaneStudio";

// A base folder of the steps: its path ("" when unknown) and how the log
// names it when the path is "".
struct TBase {
  const UnicodeString& Path;
  const UnicodeString& Shown;
};

// The steps of one run, counting and logging the failures.
class TRemoval {
 public:
  int32_t Failures = 0;  // each one "Could not remove: " line of the log

  // DeleteTreeBelow whatever the item is: a folder with everything in it,
  // anything else (a link of any kind, a file, a FIFO) as itself, never
  // followed; a mount point stays whole. A missing item is no failure; one
  // that could not be reached or looked at is (it may be there).
  void Tree(const TBase& Base, const std::vector<UnicodeString>& Names) {
    if (Begin(Base, Names) && !DeleteTreeBelow(Base.Path, Names)) Fail();
    FPath.clear();
  }

  // The item goes when it is an empty folder or no folder at all (a
  // dangling link, a link to a file or to an empty folder, a file, a FIFO),
  // as itself; a folder with something in it is meant to stay, and so is a
  // link to one, which keeps what the user moved elsewhere where the product
  // finds it. A failure when anything else is still there afterwards, or the
  // item could not be looked at.
  void EmptyFolder(const TBase& Base, const std::vector<UnicodeString>& Names) {
    if (Begin(Base, Names) && !DeleteEmptyFolderBelow(Base.Path, Names)) {
      TItemKind Left = ItemKindBelow(Base.Path, Names, true);
      if (Left == TItemKind::Other) {
        (void)DeleteNonFolderBelow(Base.Path, Names);  // judged by the look after it
        Left = ItemKindBelow(Base.Path, Names, true);
      }
      if (Left != TItemKind::None && Left != TItemKind::Folder && Left != TItemKind::FolderLink) Fail();
    }
    FPath.clear();
  }

  // The procedure raised: the step under way failed (the product folder
  // stands for it when none was), and no further step runs.
  void Abort() {
    if (FPath.empty()) FPath = ProductFolder;
    Fail();
  }

 private:
  // Starts the step for Base/Names; false (the step failed) without a base.
  bool Begin(const TBase& Base, const std::vector<UnicodeString>& Names) {
    FPath = Base.Path.empty() ? Base.Shown : Base.Path;
    for (const UnicodeString& N : Names) FPath = JoinPath(FPath, N);
    if (!Base.Path.empty()) return true;
    Fail();
    return false;
  }

  void Fail() {
    ++Failures;
    LogMessage(u"Could not remove: " + FPath);
    FPath.clear();
  }

  UnicodeString FPath;  // the step under way, "" between steps
};

TUserFolders LookUpUserFolders() {
  return {GetCachesFolder(true), GetAppSupportFolder(true), ShownUserFolder(platform::NSCachesDirectory),
          ShownUserFolder(platform::NSApplicationSupportDirectory)};
}

}  // namespace

THookSlot<TUserFoldersFunc> UserFoldersFunc{LookUpUserFolders};

int32_t RemoveProductFolders(bool Reset, bool Styles, const UnicodeString& FolderVersion) {
  TRemoval R;
  try {
    const TUserFolders Folders = UserFoldersFunc();
    const TBase Caches{Folders.Caches, Folders.CachesShown};
    const TBase Support{Folders.Support, Folders.SupportShown};
    R.Tree(Caches, {ProductFolder});
    if (Reset) {
      R.Tree(Support, {ProductFolder, u"Versions", FolderVersion});
      R.EmptyFolder(Support, {ProductFolder, u"Versions"});
      R.Tree(Support, {ProductFolder, u"ProjectsExtraData"});
    }
    if (Styles) {
      R.Tree(Support, {ProductFolder, u"Templates"});
      R.Tree(Support, {ProductFolder, u"Styles and Transitions"});
    }
    R.EmptyFolder(Support, {ProductFolder});
  } catch (...) {
    // An exception ends the deleting wherever it came from and is a failure,
    // so the result can never say "removed"; the caller still reports.
    R.Abort();
  }
  return R.Failures;
}

THookSlot<TShowMainFormBoxFunc> ShowMainFormBox;

namespace {

constexpr int32_t ClickCode = 13;

// The answer of a box; its cancel button while no box can be shown.
int32_t ShowBox(const TMainFormBox& Box) { return ShowMainFormBox ? ShowMainFormBox(Box) : Box.CancelIndex; }

// The message box with the standard icon of the box's kind at its own size.
int32_t ShowAsMessageBox(const TMainFormBox& Box) {
  const TIconImage Icon = GetMessageBoxIcon(Box.Icon);  // the box takes the image
  return ShowSimpleMessageBox(Box.Owner, Box.Text, Box.Caption, Box.Buttons, Box.DefaultIndex, Icon.Image,
                              {Icon.Size.CX, Icon.Size.CY}, Box.CancelIndex);
}

TShowMainFormBoxFunc PrevShowMainFormBox = nullptr;

// One line on standard error besides the log's: the result box may never be
// seen (a close or a SIGTERM that came while the deletion ran ends the
// program as soon as the box is up), and a failure must not pass unnoticed.
// It gives the number of the log's "Could not remove: " lines.
void ReportFailuresOnStdErr(int32_t LogLines) {
  const std::string Line = UnicodeToUTF8(NotRemovedText) + " See the " + std::to_string(LogLines) +
                           " \"Could not remove: \" line" + (LogLines == 1 ? "" : "s") + " of the log.";
  platform::WriteStdErrLine(Line);
}

// Log lines that standard output could not take (a reader that stopped
// draining, or went away) are said on standard error, so a log that was
// cut short does not pass for a whole one.
void ReportLostLogLinesOnStdErr() {
  const uint64_t Lost = platform::StdLinesLost(platform::StdOutStream);
  if (Lost == 0) return;
  platform::WriteStdErrLine(std::to_string(Lost) + " line" + (Lost == 1 ? "" : "s") +
                            " of the log could not be written to standard output.");
}

}  // namespace

void TMainForm::Create(TFormServices* AServices) {
  TFormComponent::Create(AServices->Root, true, true, true);
  InitVersion();
  AServices->OnCloseQuery = TFormCloseQueryEvent::Bind<&TMainForm::CanClose>(this);
  const UnicodeString Title = UninstallTitlePrefix + FolderVersion;

  TitleCaption = AddCaption(ScaleX(30), ScaleY(30), Title);
  TFontParams Font;
  TitleCaption->GetFont(Font);
  Font.Size = 18;
  TitleCaption->SetFont(Font, {});
  TitleCaption->SizeToWidth(TitleCaption->GetPreferredWidth());

  ResetCheckBox = AddCheckBox(ScaleX(30), TitleCaption->GetBounds().Bottom + ScaleY(30), ResetBoxText, true);
  StylesCheckBox = AddCheckBox(ScaleX(30), ResetCheckBox->GetBounds().Bottom + ScaleY(10), StylesBoxText, false);

  UninstallButton = ButtonCreator(CreateChildFrame(), u"");
  UninstallButton->SetPosition(ScaleX(30), StylesCheckBox->GetBounds().Bottom + ScaleY(30));
  UninstallButton->GetCaption()->SetText(Title);
  UninstallButton->SetAutoSizeWidth(4);
  UninstallButton->GetEvents()->Subscribe(ClickCode, this);

  NoticeCaption = AddCaption(ScaleX(30), UninstallButton->GetBounds().Bottom + ScaleY(50), GetMakerNotice());
  const TRect Notice = NoticeCaption->GetBounds();
  LinkCaption = AddCaption(Notice.Right + ScaleX(10), Notice.Top, GetMakerURL());
  LinkCaption->SetMouseTransparent(false);
  THyperlinkHelper* Link = GetHyperlinkHelper(LinkCaption);
  Link->SetAlwaysColored(true);
  Link->SetSuspended(false);
  LinkCaption->GetEvents()->Subscribe(ClickCode, this);

  AServices->SetClientSize(LinkCaption->GetBounds().Right + ScaleX(100), Notice.Bottom + ScaleY(30));
  AServices->SetCaption(Title);
}

TFrameCaption* TMainForm::AddCaption(int32_t X, int32_t Y, const UnicodeString& Text) {
  TFrameCaption* C = CreateFrameCaption(CreateChildFrame(), u"");
  C->SetPosition(X, Y);
  C->SetText(Text);
  C->SizeToWidth(C->GetPreferredWidth());
  return C;
}

TFrameCheckBox* TMainForm::AddCheckBox(int32_t X, int32_t Y, const UnicodeString& Text, bool Checked) {
  TFrameCheckBox* B = CheckBoxCreator(CreateChildFrame(), u"");
  B->SetPosition(X, Y);
  B->GetCaption()->SetText(Text);
  B->SizeToWidth(B->GetPreferredWidth());
  B->SetAutoSize(true);
  B->SetChecked(Checked);
  return B;
}

void TMainForm::InitVersion() {
  VersionText = UTF8StringToUnicode(GetVersionText());
  FolderVersion = FolderVersionOf(VersionText);
}

bool TMainForm::CanClose(TFormServices*) { return true; }

void TMainForm::HandleEvent(TObject* Sender, int32_t Code, TObject* Data) {
  if (Code == ClickCode && Sender == UninstallButton && UninstallButton) {
    Uninstall();
    return;
  }
  if (Code == ClickCode && Sender == LinkCaption && LinkCaption) {
    OpenURL(GetMakerURL());
    return;
  }
  TFormComponent::HandleEvent(Sender, Code, Data);
}

void TMainForm::Uninstall() {
  TMainFormBox Question;
  Question.Owner = Services;
  Question.Text = QuestionText;
  Question.Caption = BoxCaption;
  Question.Buttons = {u"Uninstall", u"Cancel"};
  Question.DefaultIndex = 1;
  Question.CancelIndex = 1;
  Question.Icon = dit_Question;
  // Only "Uninstall" deletes; Cancel, Escape and a box that could not ask
  // change nothing.
  if (ShowBox(Question) != 0) return;

  const int32_t Failures =
      RemoveProductFolders(ResetCheckBox->GetChecked(), StylesCheckBox->GetChecked(), FolderVersion);
  if (Failures > 0) ReportFailuresOnStdErr(Failures);
  ReportLostLogLinesOnStdErr();

  ResetCheckBox->SetEnabled(false);
  StylesCheckBox->SetEnabled(false);
  UninstallButton->SetEnabled(false);

  TMainFormBox Result;
  Result.Owner = Services;
  Result.Text = Failures == 0 ? RemovedText : NotRemovedText;
  Result.Caption = BoxCaption;
  Result.Buttons = {u"OK"};
  Result.Icon = Failures == 0 ? dit_Information : dit_Warning;
  ShowBox(Result);
}

void MainForm_Init() {
  PrevShowMainFormBox = ShowMainFormBox;
  ShowMainFormBox = ShowAsMessageBox;
}

void MainForm_Final() {
  ShowMainFormBox = PrevShowMainFormBox;
  PrevShowMainFormBox = nullptr;
}
