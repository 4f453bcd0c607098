#pragma once
// The uninstaller's window and its uninstall procedure. The procedure removes
// the product's folders from the user's Caches and Application Support
// folders: Caches/QorvaneStudio, and in B = Application Support/QorvaneStudio
// the version's folder, "Versions" when it is then empty, ProjectsExtraData
// (reset chosen), Templates and "Styles and Transitions" (styles chosen), and
// B itself when it is then empty. An item that is no folder (a link of any
// kind, a file, a FIFO, a socket) goes as itself wherever a folder would.
// Nothing is reached through a symbolic link below the user's folders (the
// ...Below deletions), and the result is honest: every step that fails is
// logged as "Could not remove: " + path and makes the result a warning
// instead of "removed", said on standard error too.

#include <cstdint>
#include <string>
#include <vector>

#include "Src/Composite/Controls/kxFrameCaption.h"
#include "Src/Composite/Controls/kxStdFrameControls.h"
#include "app/kxFormServices.h"
#include "core/HookSlot.h"
#include "core/KxTypes.h"
#include "services/kxIconUtils.h"

// The product version, "11".
std::string GetVersionText();
// The version as folder names spell it: Version with ".0" appended when it
// holds no "." ("11" gives "11.0", "11.2" stays).
UnicodeString FolderVersionOf(const UnicodeString& Version);

// The texts of the window and its boxes.
extern const char16_t* const UninstallTitlePrefix;  // "Uninstall Qorvane Studio "
extern const char16_t* const ResetBoxText;
extern const char16_t* const StylesBoxText;
extern const char16_t* const QuestionText;
extern const char16_t* const BoxCaption;            // "Qorvane Studio"
extern const char16_t* const RemovedText;           // the result when every step succeeded
extern const char16_t* const NotRemovedText;        // the result when any step failed

// The user's folders the deleting steps start from: Caches and Application
// Support without the bundle identifier, each ending in one "/" or "" when
// unknown. A folder whose path has no text form (bytes that are not UTF-8)
// is "" there and named in the log by its Shown path (ShownUserFolder: each
// such byte as \xHH), "" when there is no folder at all.
struct TUserFolders {
  UnicodeString Caches;
  UnicodeString Support;
  UnicodeString CachesShown = {};
  UnicodeString SupportShown = {};
};
// Looks the user's folders up (GetCachesFolder(True), GetAppSupportFolder(True)
// by default); tests put their own in.
using TUserFoldersFunc = TUserFolders (*)();
extern THookSlot<TUserFoldersFunc> UserFoldersFunc;

// Runs the deleting steps in their fixed order for the folder version
// FolderVersion: Reset and Styles say which check boxes are ticked. A tree
// step removes whatever its item is; an empty-folder step removes an empty
// folder or an item that is no folder and keeps a folder with something in
// it, or a symbolic link to a folder with something in it (what the link
// leads to is read, never changed). A step fails when its item (for an
// empty-folder step: an empty folder, or anything else that is to go) is
// still there afterwards or cannot be looked at, when its base folder is
// unknown (""), or when it raises. An item that is a mount point stays whole
// and its tree step fails. Any exception, also one raised before the first
// step (while the folders are looked up), is one more failure and ends the
// procedure: no later step runs. Answers the number of failures, each logged
// in one line, "Could not remove: " + the path of the step under way (its
// base's Shown path where the base is "", the product folder when no step
// was).
int32_t RemoveProductFolders(bool Reset, bool Styles, const UnicodeString& FolderVersion);

// One message box of the window, as ShowSimpleMessageBox takes it: owned by
// Owner, Buttons by index, Escape pressing CancelIndex, Icon the standard
// icon of that kind.
struct TMainFormBox {
  TFormServices* Owner = nullptr;
  UnicodeString Text;
  UnicodeString Caption;
  std::vector<UnicodeString> Buttons;
  int32_t DefaultIndex = 0;
  int32_t CancelIndex = 0;
  TDlgIconType Icon = dit_None;
};
// Shows Box modally and answers the index of the button pressed. The
// module's init installs the message box; tests put their own answers in.
using TShowMainFormBoxFunc = int32_t (*)(const TMainFormBox& Box);
extern THookSlot<TShowMainFormBoxFunc> ShowMainFormBox;

// The root component of the uninstaller's window: title, the two check
// boxes, the uninstall button, the maker's notice and link.
class TMainForm : public TFormComponent {
  KX_CLASS(TMainForm, TFormComponent)
 public:
  // Builds and lays out the controls on the root control of AServices, sets
  // the window's client size and caption and installs the close query.
  void Create(TFormServices* AServices);

  // Fills the version text and the folder version.
  void InitVersion();
  // Asks, runs the deleting steps when confirmed, disables the controls and
  // reports the result honestly: a failure also as one line on standard
  // error, which outlives a window closed before its result box was seen.
  void Uninstall();
  // The window may always close.
  bool CanClose(TFormServices* Sender);
  // Code 13 from the button uninstalls, from the link opens the maker's
  // address; other notifications go to the form component.
  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;

  UnicodeString VersionText;
  UnicodeString FolderVersion;
  TFrameButton* UninstallButton = nullptr;  // child controls
  TFrameCaption* NoticeCaption = nullptr;
  TFrameCaption* TitleCaption = nullptr;
  TFrameCaption* LinkCaption = nullptr;
  TFrameCheckBox* ResetCheckBox = nullptr;
  TFrameCheckBox* StylesCheckBox = nullptr;

 private:
  // A caption at (X, Y) on a new child frame with Text, at its natural width.
  TFrameCaption* AddCaption(int32_t X, int32_t Y, const UnicodeString& Text);
  // A check box from CheckBoxCreator at (X, Y) with Text, at its natural width.
  TFrameCheckBox* AddCheckBox(int32_t X, int32_t Y, const UnicodeString& Text, bool Checked);
};

void MainForm_Init();
void MainForm_Final();
