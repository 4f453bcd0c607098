#pragma once
// The uninstaller's window and its uninstall procedure. The procedure removes
// the product's folders from the user's Caches and Application Support
// folders: Caches/QorvaneStudio, and in B = Application Support/QorvaneStudio
// the version's folder, "Versions" when it is then empty, ProjectsExtraData
// (reset chosen), Templates and "Styles and Transitions" (styles chosen), and
// B itself when it is then empty. Nothing is reached through a symbolic link
// below the user's folders (the ...Below deletions), and the result is honest:
// every step that fails is logged as "Could not remove: " + path and makes the
// result a warning instead of "removed".

#include <cstdint>
#include <string>

#include "core/KxTypes.h"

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

// Runs the deleting steps in their fixed order for the folder version
// FolderVersion: Reset and Styles say which check boxes are ticked. A step
// fails when its deletion answers False (an empty-folder deletion only when
// the folder is still there and empty), when its base folder is unknown (""),
// or when it raises; an exception ends the deleting of that group of steps
// and the later groups still run. Answers the number of failed steps, each
// logged as "Could not remove: " + its path.
int32_t RemoveProductFolders(bool Reset, bool Styles, const UnicodeString& FolderVersion);

void MainForm_Init();
void MainForm_Final();
