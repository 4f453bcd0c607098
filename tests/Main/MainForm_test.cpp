#include "Main/MainForm.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Main/UninstallerSettings.h"
#include "core/kxUTF8.h"
#include "services/kxLog.h"
#include "tests/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using kxtest::U16;
using kxtest::WriteFileText;

// ---- texts and version ----

TEST(MainForm, VersionAndTexts) {
  EXPECT_EQ(GetVersionText(), "11");
  const struct {
    const char16_t* Version;
    const char16_t* Folder;
  } Cases[] = {{u"11", u"11.0"}, {u"11.2", u"11.2"}, {u"12.0.1", u"12.0.1"}, {u"7", u"7.0"}};
  for (const auto& C : Cases) EXPECT_EQ(FolderVersionOf(C.Version), C.Folder);
  EXPECT_EQ(UnicodeString(UninstallTitlePrefix) + FolderVersionOf(u"11"), u"Uninstall Qorvane Studio 11.0");
  EXPECT_EQ(UnicodeString(ResetBoxText), u"Reset Qorvane Studio configuration");
  EXPECT_EQ(UnicodeString(StylesBoxText), u"Remove custom styles and templates");
  EXPECT_EQ(UnicodeString(QuestionText), u"Are you sure you want to uninstall Qorvane Studio from this computer?");
  EXPECT_EQ(UnicodeString(BoxCaption), u"Qorvane Studio");
  EXPECT_EQ(UnicodeString(RemovedText), u"Qorvane Studio was removed from this computer.");
  EXPECT_EQ(UnicodeString(NotRemovedText), u"Some Qorvane Studio files could not be removed.");
  // The settings come from the build's configuration: a scheme, never "-".
  const UnicodeString Url = GetMakerURL();
  ASSERT_FALSE(Url.empty());
  EXPECT_NE(Url[0], u'-');
  EXPECT_NE(Url.find(u':'), UnicodeString::npos);
  EXPECT_FALSE(GetMakerNotice().empty());
}

// ---- the deleting steps ----

std::vector<std::string>* LogLines = nullptr;
void RecordLine(const UnicodeString& Line) {
  if (LogLines) LogLines->push_back(UnicodeToUTF8(Line));
}

// A user whose Caches and Application Support folders are Root/cache and
// Root/data; outside them Root/outside, a tree the procedure must never touch.
class Removal : public kxtest::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    Cache = Root + "/cache";
    Data = Root + "/data";
    B = Data + "/QorvaneStudio";
    Outside = Root + "/outside";
    for (const std::string& P : {Cache, Data, Outside + "/11.0", Outside + "/keep"}) fs::create_directories(P);
    for (const std::string& P : {Outside + "/11.0/a", Outside + "/keep/b", Outside + "/c"}) WriteFileText(P, P);
    Env.Set("XDG_CACHE_HOME", Cache.c_str());
    Env.Set("XDG_DATA_HOME", Data.c_str());
    LogLines = &Lines;
  }
  void TearDown() override {
    LogLines = nullptr;
    std::error_code Ec;
    for (auto It = fs::recursive_directory_iterator(Root, Ec); !Ec && It != fs::recursive_directory_iterator();
         It.increment(Ec))
      if (It->is_directory(Ec) && !It->is_symlink(Ec)) chmod(It->path().c_str(), 0755);
    TempFolderTest::TearDown();
  }

  // Files (folders made on the way) and empty folders, paths from Root.
  void Make(const std::vector<std::string>& Files, const std::vector<std::string>& Folders = {}) {
    for (const std::string& F : Files) {
      fs::create_directories(fs::path(Root + "/" + F).parent_path());
      WriteFileText(Root + "/" + F);
    }
    for (const std::string& F : Folders) fs::create_directories(Root + "/" + F);
  }
  void Link(const std::string& Target, const std::string& At) {
    fs::create_directories(fs::path(Root + "/" + At).parent_path());
    ASSERT_EQ(symlink(Target.c_str(), (Root + "/" + At).c_str()), 0) << At;
  }

  // Every item below Root/Top, links not entered, paths from Root.
  std::vector<std::string> Listing(const std::string& Top = "") const {
    std::vector<std::string> Items;
    const std::string From = Top.empty() ? Root : Root + "/" + Top;
    for (const fs::directory_entry& E : fs::recursive_directory_iterator(From))
      Items.push_back(E.path().string().substr(Root.size() + 1));
    std::sort(Items.begin(), Items.end());
    return Items;
  }
  // Outside's paths and bytes: what no run may change.
  std::vector<std::string> OutsideSum() const {
    std::vector<std::string> Sum;
    for (const std::string& P : Listing("outside")) {
      if (fs::is_directory(fs::symlink_status(Root + "/" + P))) {
        Sum.push_back(P + "/");
        continue;
      }
      std::ifstream In(Root + "/" + P);
      Sum.push_back(P + "=" + std::string(std::istreambuf_iterator<char>(In), {}));
    }
    return Sum;
  }

  int32_t Run(bool Reset, bool Styles) {
    kxtest::HookGuard Log(LogProc, &RecordLine);
    return RemoveProductFolders(Reset, Styles, u"11.0");
  }

  kxtest::EnvGuard Env;
  std::string Cache, Data, B, Outside;
  std::vector<std::string> Lines;
};

const std::vector<std::string> FullFixture = {
    "cache/QorvaneStudio/c",
    "data/QorvaneStudio/Versions/11.0/v",
    "data/QorvaneStudio/Versions/10.0/v",
    "data/QorvaneStudio/ProjectsExtraData/p",
    "data/QorvaneStudio/Templates/t",
    "data/QorvaneStudio/Styles and Transitions/s",
    "data/QorvaneStudio/other/o",
};

// The four check-box states on the full fixture, and on one where nothing
// but the removable folders exists, so that Versions and B go once empty.
TEST_F(Removal, EachCheckBoxStateRemovesExactlyItsFolders) {
  const std::vector<std::string> Removable = {
      "cache/QorvaneStudio/c",
      "data/QorvaneStudio/Versions/11.0/v",
      "data/QorvaneStudio/ProjectsExtraData/p",
      "data/QorvaneStudio/Templates/t",
      "data/QorvaneStudio/Styles and Transitions/s",
  };
  struct Case {
    bool Reset, Styles;
    bool Full;  // the full fixture, else the removable one
    std::vector<std::string> Left;  // below data/, after the run
  };
  const std::string Q = "data/QorvaneStudio";
  const Case Cases[] = {
      {true, false, true,
       {Q, Q + "/Styles and Transitions", Q + "/Styles and Transitions/s", Q + "/Templates", Q + "/Templates/t",
        Q + "/Versions", Q + "/Versions/10.0", Q + "/Versions/10.0/v", Q + "/other", Q + "/other/o"}},
      {false, false, true,
       {Q, Q + "/ProjectsExtraData", Q + "/ProjectsExtraData/p", Q + "/Styles and Transitions",
        Q + "/Styles and Transitions/s", Q + "/Templates", Q + "/Templates/t", Q + "/Versions",
        Q + "/Versions/10.0", Q + "/Versions/10.0/v", Q + "/Versions/11.0", Q + "/Versions/11.0/v", Q + "/other",
        Q + "/other/o"}},
      {false, true, true,
       {Q, Q + "/ProjectsExtraData", Q + "/ProjectsExtraData/p", Q + "/Versions", Q + "/Versions/10.0",
        Q + "/Versions/10.0/v", Q + "/Versions/11.0", Q + "/Versions/11.0/v", Q + "/other", Q + "/other/o"}},
      {true, true, true, {Q, Q + "/Versions", Q + "/Versions/10.0", Q + "/Versions/10.0/v", Q + "/other", Q + "/other/o"}},
      {true, false, false,
       {Q, Q + "/Styles and Transitions", Q + "/Styles and Transitions/s", Q + "/Templates", Q + "/Templates/t"}},
      {false, false, false,
       {Q, Q + "/ProjectsExtraData", Q + "/ProjectsExtraData/p", Q + "/Styles and Transitions",
        Q + "/Styles and Transitions/s", Q + "/Templates", Q + "/Templates/t", Q + "/Versions",
        Q + "/Versions/11.0", Q + "/Versions/11.0/v"}},
      {false, true, false,
       {Q, Q + "/ProjectsExtraData", Q + "/ProjectsExtraData/p", Q + "/Versions", Q + "/Versions/11.0",
        Q + "/Versions/11.0/v"}},
      {true, true, false, {}},
  };
  for (const Case& C : Cases) {
    const std::string What = std::string(C.Reset ? "reset " : "") + (C.Styles ? "styles " : "") +
                             (C.Full ? "full" : "removable");
    std::error_code Ec;
    fs::remove_all(Cache, Ec);
    fs::remove_all(Data, Ec);
    fs::create_directories(Cache);
    fs::create_directories(Data);
    Make(C.Full ? FullFixture : Removable);
    Lines.clear();
    ASSERT_TRUE(kxtest::InsideTempHome(B));
    EXPECT_EQ(Run(C.Reset, C.Styles), 0) << What;
    EXPECT_EQ(Lines, std::vector<std::string>{}) << What;
    EXPECT_EQ(Listing("cache"), std::vector<std::string>{}) << What;
    EXPECT_EQ(Listing("data"), C.Left) << What;
  }
  // Nothing there at all: nothing fails.
  std::error_code Ec;
  fs::remove_all(B, Ec);
  EXPECT_EQ(Run(true, true), 0);
  EXPECT_TRUE(Lines.empty());
}

// Links below the user's folders are removed as links, never followed: the
// outside tree keeps every byte, and a link on the way is a logged failure.
TEST_F(Removal, LinksInsideTheProductFoldersAreNeverFollowed) {
  Make({"data/QorvaneStudio/ProjectsExtraData/p", "cache/QorvaneStudio/c"});
  ASSERT_NO_FATAL_FAILURE(Link(Outside + "/keep", "cache/QorvaneStudio/to-outside"));
  ASSERT_NO_FATAL_FAILURE(Link(Outside + "/keep", "data/QorvaneStudio/ProjectsExtraData/to-outside"));
  ASSERT_NO_FATAL_FAILURE(Link(Outside, "data/QorvaneStudio/Versions"));  // holds 11.0
  const auto Sum = OutsideSum();
  ASSERT_TRUE(kxtest::InsideTempHome(B));
  EXPECT_EQ(Run(true, true), 1);
  EXPECT_EQ(Lines, std::vector<std::string>{"Could not remove: " + Data + "/QorvaneStudio/Versions/11.0"});
  EXPECT_EQ(OutsideSum(), Sum);
  EXPECT_EQ(Listing("cache"), std::vector<std::string>{});
  EXPECT_EQ(Listing("data"), (std::vector<std::string>{"data/QorvaneStudio", "data/QorvaneStudio/Versions"}));
  EXPECT_TRUE(fs::is_symlink(B + "/Versions"));

  // Caches/QorvaneStudio itself a link: the link goes, its target stays.
  Lines.clear();
  ASSERT_NO_FATAL_FAILURE(Link(Outside + "/keep", "cache/QorvaneStudio"));
  EXPECT_EQ(Run(false, false), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(Cache + "/QorvaneStudio")));
  EXPECT_EQ(OutsideSum(), Sum);
}

// A folder the user cannot write keeps its files: that step fails and is
// logged, the others still delete.
TEST_F(Removal, AnUnwritableFolderFailsItsStepAndTheRestGoes) {
  Make(FullFixture);
  kxtest::GiveToUnprivileged(Root);
  ASSERT_EQ(chmod((B + "/ProjectsExtraData").c_str(), 0555), 0);
  ASSERT_TRUE(kxtest::InsideTempHome(B));
  const std::string ProjectsPath = B + "/ProjectsExtraData";
  const int Result = kxtest::RunUnprivileged([&] {
    std::vector<std::string> Mine;
    LogLines = &Mine;
    if (Run(true, true) != 1) return 10;
    if (Mine != std::vector<std::string>{"Could not remove: " + ProjectsPath}) return 11;
    return 0;
  });
  EXPECT_EQ(Result, 0);
  chmod((B + "/ProjectsExtraData").c_str(), 0755);
  const std::string Q = "data/QorvaneStudio";
  EXPECT_EQ(Listing("data"), (std::vector<std::string>{Q, Q + "/ProjectsExtraData", Q + "/ProjectsExtraData/p",
                                                       Q + "/Versions", Q + "/Versions/10.0",
                                                       Q + "/Versions/10.0/v", Q + "/other", Q + "/other/o"}));
  EXPECT_EQ(Listing("cache"), std::vector<std::string>{});
}

// Without a home and XDG folders no base is known: every step fails, nothing
// is touched.
TEST_F(Removal, WithoutTheUsersFoldersEveryStepFails) {
  Make(FullFixture);
  const auto Before = Listing();
  Env.Set("HOME", nullptr);
  Env.Set("XDG_CACHE_HOME", nullptr);
  Env.Set("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(Run(true, false), 5);
  EXPECT_EQ(Lines, (std::vector<std::string>{
                       "Could not remove: QorvaneStudio",
                       "Could not remove: QorvaneStudio/Versions/11.0",
                       "Could not remove: QorvaneStudio/Versions",
                       "Could not remove: QorvaneStudio/ProjectsExtraData",
                       "Could not remove: QorvaneStudio",
                   }));
  EXPECT_EQ(Listing(), Before);
}

}  // namespace
