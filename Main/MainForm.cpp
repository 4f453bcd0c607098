#include "Main/MainForm.h"

#include <filesystem>
#include <vector>

#include "services/jdSystemFolders.h"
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

// The steps of one run, counting and logging the failures.
class TRemoval {
 public:
  int32_t Failures = 0;

  // DeleteTreeBelow when the item is a folder (a link to one included: the
  // link itself goes); a missing item is no failure.
  void Tree(const UnicodeString& Base, const std::vector<UnicodeString>& Names) {
    if (Begin(Base, Names) && IsFolder(FPath) && !DeleteTreeBelow(Base, Names)) Fail();
  }

  // DeleteEmptyFolderBelow; a failure only when the folder is still there and
  // empty (one with something in it is meant to stay).
  void EmptyFolder(const UnicodeString& Base, const std::vector<UnicodeString>& Names) {
    if (Begin(Base, Names) && !DeleteEmptyFolderBelow(Base, Names) && IsEmptyFolder(FPath)) Fail();
  }

  // The step under way raised: it failed, and no further step runs.
  void Abort() {
    if (!FPath.empty()) Fail();
  }

 private:
  // Starts the step for Base/Names; false (the step failed) without a base.
  bool Begin(const UnicodeString& Base, const std::vector<UnicodeString>& Names) {
    FPath = Base;
    for (const UnicodeString& N : Names) {
      if (!FPath.empty() && FPath.back() != u'/') FPath += u'/';
      FPath += N;
    }
    if (!Base.empty()) return true;
    Fail();
    return false;
  }

  void Fail() {
    ++Failures;
    LogMessage(u"Could not remove: " + FPath);
    FPath.clear();
  }

  static bool IsEmptyFolder(const UnicodeString& Path) {
    std::string Sys;
    std::error_code Ec;
    if (!PathToSystem(Path, Sys) || !std::filesystem::is_directory(Sys, Ec)) return false;
    const bool Empty = std::filesystem::is_empty(Sys, Ec);
    return !Ec && Empty;
  }

  UnicodeString FPath;  // the step under way
};

}  // namespace

int32_t RemoveProductFolders(bool Reset, bool Styles, const UnicodeString& FolderVersion) {
  TRemoval R;
  try {
    // GetCachesFolder(True) and GetAppSupportFolder(True) end in one "/" or are "".
    const UnicodeString Caches = GetCachesFolder(true);
    const UnicodeString Support = GetAppSupportFolder(true);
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
    // An exception ends the deleting at its step; the caller still reports.
    R.Abort();
  }
  return R.Failures;
}

void MainForm_Init() {}
void MainForm_Final() {}
