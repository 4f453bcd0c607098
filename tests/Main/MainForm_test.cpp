#include "Main/MainForm.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "Main/UninstallerSettings.h"
#include "Src/Composite/Controls/kxFrameCaptionUtils.h"
#include "core/kxUTF8.h"
#include "platform/Processes.h"
#include "services/kxLog.h"
#include "tests/TestSupport.h"
#include "tests/controls/CaptionTestKit.h"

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
  // The settings come from the build's configuration: an http, https or
  // mailto address, never "-".
  const std::string Url = UnicodeToUTF8(GetMakerURL());
  ASSERT_FALSE(Url.empty());
  std::string Scheme = Url.substr(0, Url.find(':'));
  for (char& C : Scheme) C = char(std::tolower(static_cast<unsigned char>(C)));
  EXPECT_TRUE(Scheme == "http" || Scheme == "https" || Scheme == "mailto") << Url;
  EXPECT_FALSE(GetMakerNotice().empty());
}

// ---- the deleting steps ----

// Gives every folder below Root (links not entered) mode 755 again, so a
// test's locked folders can be listed and removed.
void OpenFoldersBelow(const std::string& Root) {
  std::error_code Ec;
  for (auto It = fs::recursive_directory_iterator(Root, Ec); !Ec && It != fs::recursive_directory_iterator();
       It.increment(Ec))
    if (It->is_directory(Ec) && !It->is_symlink(Ec)) chmod(It->path().c_str(), 0755);
}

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
    OpenFoldersBelow(Root);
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
// outside tree keeps every byte, and a link on the way is a logged failure
// (what lies behind it stays); at Versions, a folder that goes only when
// empty, the link to a folder with something in it stays too.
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

// A folder on the way that cannot be looked into (read but not searched, as
// a mode of 600 leaves it) hides whether the item is there: each step it
// hides fails and is logged, never taken for "nothing there", and every step
// it does not hide still deletes.
TEST_F(Removal, AnUnexaminableFolderOnTheWayFailsEachStepItHides) {
  struct Case {
    const char* Locked;                 // from Root, mode 600 for the run
    std::vector<std::string> Failed;    // the paths logged, from Root
    std::vector<std::string> Left;      // below data/ and cache/, after the run
  };
  const std::string Q = "data/QorvaneStudio";
  const std::vector<std::string> WholeData = {
      Q, Q + "/ProjectsExtraData", Q + "/ProjectsExtraData/p", Q + "/Styles and Transitions",
      Q + "/Styles and Transitions/s", Q + "/Templates", Q + "/Templates/t", Q + "/Versions", Q + "/Versions/10.0",
      Q + "/Versions/10.0/v", Q + "/Versions/11.0", Q + "/Versions/11.0/v", Q + "/other", Q + "/other/o"};
  const Case Cases[] = {
      {"data/QorvaneStudio",
       {Q + "/Versions/11.0", Q + "/Versions", Q + "/ProjectsExtraData", Q + "/Templates",
        Q + "/Styles and Transitions"},
       WholeData},
      {"data/QorvaneStudio/Versions",
       {Q + "/Versions/11.0"},
       {Q, Q + "/Versions", Q + "/Versions/10.0", Q + "/Versions/10.0/v", Q + "/Versions/11.0",
        Q + "/Versions/11.0/v", Q + "/other", Q + "/other/o"}},
      {"cache", {"cache/QorvaneStudio"}, {"cache/QorvaneStudio", "cache/QorvaneStudio/c", Q, Q + "/other", Q + "/other/o",
                                          Q + "/Versions", Q + "/Versions/10.0", Q + "/Versions/10.0/v"}},
  };
  for (const Case& C : Cases) {
    std::error_code Ec;
    fs::remove_all(Cache, Ec);
    fs::remove_all(Data, Ec);
    fs::create_directories(Cache);
    Make(FullFixture);
    kxtest::GiveToUnprivileged(Root);
    const std::string Locked = Root + "/" + C.Locked;
    ASSERT_EQ(chmod(Locked.c_str(), 0600), 0);
    ASSERT_TRUE(kxtest::InsideTempHome(B));
    std::vector<std::string> Expected;
    for (const std::string& F : C.Failed) Expected.push_back("Could not remove: " + Root + "/" + F);
    const int Result = kxtest::RunUnprivileged([&] {
      std::vector<std::string> Mine;
      LogLines = &Mine;
      if (Run(true, true) != int32_t(Expected.size())) return 10;
      return Mine == Expected ? 0 : 11;
    });
    EXPECT_EQ(Result, 0) << C.Locked;
    chmod(Locked.c_str(), 0755);
    std::vector<std::string> Left = Listing("cache");
    for (const std::string& I : Listing("data")) Left.push_back(I);
    std::vector<std::string> Want = C.Left;
    std::sort(Want.begin(), Want.end());
    std::sort(Left.begin(), Left.end());
    EXPECT_EQ(Left, Want) << C.Locked;
  }
}

// The user's folders deeper than the kernel takes as one path (a home of
// some 4,200 characters): every step still reaches its item from the base
// folder by descriptors, so all of them go and nothing fails.
TEST_F(Removal, UserFoldersLongerThanOnePathAreRemovedWhole) {
  const kxtest::DeepFolder Home(Root, 21, 200);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_GT(Home.Path.size(), size_t(PATH_MAX));
  for (const std::string& F : FullFixture) {
    const std::string Rel = (F.rfind("cache/", 0) == 0 ? ".cache/" : ".local/share/") + F.substr(F.find('/') + 1);
    fs::create_directories(fs::path(Rel).parent_path());
    WriteFileText(Rel);
  }
  Env.Set("HOME", Home.Path.c_str());
  Env.Set("XDG_CACHE_HOME", nullptr);
  Env.Set("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(Run(true, true), 0);
  EXPECT_TRUE(Lines.empty()) << Lines.front();
  std::vector<std::string> Left;
  for (const fs::directory_entry& E : fs::recursive_directory_iterator("."))
    Left.push_back(E.path().string());
  std::sort(Left.begin(), Left.end());
  EXPECT_EQ(Left, (std::vector<std::string>{"./.cache", "./.local", "./.local/share", "./.local/share/QorvaneStudio",
                                            "./.local/share/QorvaneStudio/Versions",
                                            "./.local/share/QorvaneStudio/Versions/10.0",
                                            "./.local/share/QorvaneStudio/Versions/10.0/v",
                                            "./.local/share/QorvaneStudio/other",
                                            "./.local/share/QorvaneStudio/other/o"}));
}

// An emptied folder that cannot go fails its step; a folder left with
// something in it stays without a failure.
TEST_F(Removal, AnEmptyFolderThatStaysFailsAFullOneDoesNot) {
  Make({"data/QorvaneStudio/Versions/11.0/v"});
  kxtest::GiveToUnprivileged(Root);
  ASSERT_EQ(chmod(B.c_str(), 0555), 0);
  const int Result = kxtest::RunUnprivileged([&] {
    std::vector<std::string> Mine;
    LogLines = &Mine;
    if (Run(true, false) != 1) return 10;
    if (Mine != std::vector<std::string>{"Could not remove: " + B + "/Versions"}) return 11;
    return 0;
  });
  EXPECT_EQ(Result, 0);
  chmod(B.c_str(), 0755);
  EXPECT_EQ(Listing("data"), (std::vector<std::string>{"data/QorvaneStudio", "data/QorvaneStudio/Versions"}));
}

// Where a folder goes only when nothing is left in it (Versions after 11.0,
// the support folder at the end), a link to a folder with something in it
// stays, and that is no failure: what the user moved elsewhere stays where
// the product finds it. A link to an empty folder goes as itself. Steps
// behind a link fail, as always; what a link leads to is never changed.
TEST_F(Removal, ALinkToAFolderThatHoldsAnythingStaysWhereAnEmptiedFolderWouldGo) {
  const std::string Versions = "data/QorvaneStudio/Versions", Support = "data/QorvaneStudio";
  const std::string V = B + "/Versions/11.0", Vs = B + "/Versions", P = B + "/ProjectsExtraData",
                    T = B + "/Templates", S = B + "/Styles and Transitions";
  struct Case {
    std::string At;
    bool Reset, Styles;
    std::vector<std::string> Failed;  // the paths logged, in order
  };
  const Case Cases[] = {
      {Versions, true, false, {V}},
      {Versions, true, true, {V}},
      {Support, false, false, {}},
      {Support, true, false, {V, Vs, P}},
      {Support, false, true, {T, S}},
      {Support, true, true, {V, Vs, P, T, S}},
  };
  for (const Case& C : Cases) {
    for (const bool Empty : {false, true}) {
      const std::string What = C.At + (C.Reset ? ", reset" : "") + (C.Styles ? ", styles" : "") +
                               (Empty ? ", link to an empty folder" : ", link to a folder with something");
      std::error_code Ec;
      for (const std::string& Top : {Cache, Data, Root + "/moved"}) fs::remove_all(Top, Ec);
      fs::create_directories(Data);
      Make({"cache/QorvaneStudio/c"}, {"moved"});
      if (!Empty) {
        // Settings moved elsewhere: the versions, or the whole support folder.
        Make(C.At == Versions ? std::vector<std::string>{"moved/10.0/v", "moved/11.0/v"}
                              : std::vector<std::string>{"moved/Versions/11.0/settings", "moved/Templates/t"});
      }
      ASSERT_NO_FATAL_FAILURE(Link(Root + "/moved", C.At));
      const std::vector<std::string> Moved = Listing("moved");
      Lines.clear();
      ASSERT_TRUE(kxtest::InsideTempHome(B));
      EXPECT_EQ(Run(C.Reset, C.Styles), int32_t(C.Failed.size())) << What;
      std::vector<std::string> Logged;
      for (const std::string& F : C.Failed) Logged.push_back("Could not remove: " + F);
      EXPECT_EQ(Lines, Logged) << What;
      EXPECT_EQ(Listing("moved"), Moved) << What;
      EXPECT_EQ(Listing("cache"), std::vector<std::string>{}) << What;
      std::vector<std::string> Left;  // the link, and the support folder that holds it
      if (!Empty) Left = C.At == Versions ? std::vector<std::string>{Support, Versions} : std::vector<std::string>{Support};
      EXPECT_EQ(Listing("data"), Left) << What;
    }
  }
}

// An item that is itself a mount point (a drive or share mounted there, a
// folder bound there) stays whole, as one inside an item does: nothing it
// shows is deleted, its step is logged and the result warns. Runs in a
// private mount namespace of a child process.
TEST_F(Removal, AnItemThatIsAMountPointStaysWholeAndFails) {
  Make({"cache/QorvaneStudio/c", "data/QorvaneStudio/Templates/t", "data/QorvaneStudio/Versions/11.0/v"});
  const std::string CacheItem = Cache + "/QorvaneStudio", Templates = B + "/Templates", Keep = Outside + "/keep";
  const auto Sum = OutsideSum();
  const auto Exists = [](const std::string& P) { return fs::exists(fs::symlink_status(P)); };
  ASSERT_TRUE(kxtest::InsideTempHome(B));
  std::string Why;
  const int Result = kxtest::RunWithPrivateMounts(
      [&] {
        // A file system of its own at the cache item, a folder outside bound at Templates.
        if (mount("tmpfs", CacheItem.c_str(), "tmpfs", 0, "size=1m") != 0)
          return kxtest::SkipChild("mounting a tmpfs at the cache item");
        if (mount(Keep.c_str(), Templates.c_str(), nullptr, MS_BIND, nullptr) != 0)
          return kxtest::SkipChild("binding a folder at Templates");
        if (!kxtest::MakeFile(CacheItem + "/on-the-drive")) return 13;
        std::vector<std::string> Mine;
        LogLines = &Mine;
        if (Run(true, true) != 2) return 10;
        if (Mine != std::vector<std::string>{"Could not remove: " + CacheItem, "Could not remove: " + Templates})
          return 11;
        if (!Exists(CacheItem + "/on-the-drive") || !Exists(Templates + "/b")) return 12;
        return 0;
      },
      Why);
  if (Result == kxtest::ChildSkips) GTEST_SKIP() << Why;
  EXPECT_EQ(Result, 0);
  EXPECT_EQ(OutsideSum(), Sum);
  // Outside the namespace the mount points are plain folders again: the
  // cache item keeps what was under its mount, Templates its file.
  EXPECT_EQ(Listing("data"), (std::vector<std::string>{"data/QorvaneStudio", "data/QorvaneStudio/Templates",
                                                       "data/QorvaneStudio/Templates/t"}));
}

// A mount point where an emptied folder is removed (Versions, here a folder
// outside bound there): holding anything, it stays as such a folder does,
// and that is no failure; empty, it cannot be removed, and its step fails.
// What it shows is never changed.
TEST_F(Removal, AMountPointWhereAnEmptiedFolderGoesStaysAndFailsOnlyWhenEmpty) {
  struct TCase {
    const char* Name;
    const char* Bound;  // below Outside
    std::vector<std::string> Failed;
  };
  const TCase Cases[] = {{"holding something", "keep", {}}, {"empty", "empty", {"Versions"}}};
  fs::create_directories(Outside + "/empty");
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Make({"data/QorvaneStudio/Versions/11.0/v", "data/QorvaneStudio/Templates/t"});
    const std::string Versions = B + "/Versions", Bound = Outside + "/" + C.Bound;
    const auto Sum = OutsideSum();
    std::string Why;
    const int Result = kxtest::RunWithPrivateMounts(
        [&] {
          if (mount(Bound.c_str(), Versions.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return kxtest::SkipChild("binding a folder at Versions");
          std::vector<std::string> Mine;
          LogLines = &Mine;
          if (Run(true, false) != int(C.Failed.size())) return 10;
          std::vector<std::string> Expected;
          for (const std::string& F : C.Failed) Expected.push_back("Could not remove: " + B + "/" + F);
          return Mine == Expected ? 0 : 11;
        },
        Why);
    if (Result == kxtest::ChildSkips) GTEST_SKIP() << Why;
    EXPECT_EQ(Result, 0);
    EXPECT_EQ(OutsideSum(), Sum);
    fs::remove_all(Data);
    fs::create_directories(Data);
  }
}

// A base folder whose path is not UTF-8 has no text form, so no step can
// run from it; the log still names each item by a path the user can find,
// each byte that is not UTF-8 written as \xHH, and the two bases' lines differ.
TEST_F(Removal, ABaseThatIsNoTextIsNamedByItsBytes) {
  const std::string BadCache = Root + "/cache\xFF", BadData = Root + "/d\xC3\xA9ta\xC3";
  fs::create_directories(BadCache + "/QorvaneStudio");
  fs::create_directories(BadData + "/QorvaneStudio/Versions/11.0");
  Env.Set("XDG_CACHE_HOME", BadCache.c_str());
  Env.Set("XDG_DATA_HOME", BadData.c_str());
  const auto Before = Listing();
  EXPECT_EQ(Run(true, false), 5);
  const std::string C = Root + "/cache\\xFF/QorvaneStudio", D = Root + "/d\xC3\xA9ta\\xC3/QorvaneStudio";
  EXPECT_EQ(Lines, (std::vector<std::string>{
                       "Could not remove: " + C,
                       "Could not remove: " + D + "/Versions/11.0",
                       "Could not remove: " + D + "/Versions",
                       "Could not remove: " + D + "/ProjectsExtraData",
                       "Could not remove: " + D,
                   }));
  EXPECT_EQ(Listing(), Before);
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

// An exception before the first step (here while the folders are looked up,
// as running out of memory would) is a failure, and no step runs after it.
TUserFolders ThrowingUserFolders() { throw std::bad_alloc(); }

TEST_F(Removal, AnExceptionBeforeTheFirstStepIsAFailure) {
  Make(FullFixture);
  const auto Before = Listing();
  kxtest::HookGuard<TUserFoldersFunc> Folders{UserFoldersFunc, &ThrowingUserFolders};
  EXPECT_EQ(Run(true, true), 1);
  EXPECT_EQ(Lines, std::vector<std::string>{"Could not remove: QorvaneStudio"});
  EXPECT_EQ(Listing(), Before);
}

// ---- the window ----

// A window in memory: its caption, and the client sizes asked for.
class TMemoryServices : public TFormServices {
  KX_CLASS(TMemoryServices, TFormServices)
 public:
  UnicodeString GetCaption() override { return Caption; }
  void SetCaption(const UnicodeString& T) override { Caption = T; }
  bool GetFlag(TFrameFormFlag) override { return false; }
  void SetFlag(TFrameFormFlag, bool) override {}
  TRect GetBounds() override { return Bounds; }
  void SetBounds(const TRect& R) override { Bounds = R; }
  bool IsActive() override { return false; }
  uint8_t ShowModal(TFormServices*) override { return 0; }
  void Repaint() override {}
  bool SetOwner(TFormServices*) override { return true; }
  void EndModal(uint8_t) override {}
  TRect GetNormalBounds() override { return Bounds; }
  bool SetProgressValue(uint16_t) override { return false; }
  TFormServices* SetClientSize(int32_t Width, int32_t Height) override {
    ClientSize = {Width, Height};
    return TFormServices::SetClientSize(Width, Height);
  }

  UnicodeString Caption;
  TRect Bounds{0, 0, 900, 600};
  TPoint ClientSize{0, 0};
};

// What the styled modules give: a check box whose caption is a child
// control, as wide as a 16-pixel box, a 4-pixel gap and its caption.
class TTestCheckBox : public TFrameCheckBox {
  KX_CLASS(TTestCheckBox, TFrameCheckBox)
 public:
  TFrameCaption* GetCaption() override {
    if (!Caption) Caption = CreateFrameCaption(CreateChildFrame(), u"");
    return Caption;
  }
  int32_t GetPreferredWidth() override { return 20 + (Caption ? Caption->GetPreferredWidth() : 0); }
  int32_t GetHeightForWidth(int32_t) override { return 18; }
  TFrameCaption* Caption = nullptr;  // a child control
};
TFrameCheckBox* MakeTestCheckBox(TDrawFrame* Frame, const UnicodeString& Name) {
  auto* B = New<TTestCheckBox>(Frame);
  B->SetName(Name);
  return B;
}
TFrameButton* MakeTestButton(TDrawFrame* Frame, const UnicodeString& Name) {
  auto* B = New<TFrameButton>(Frame);
  B->SetName(Name);
  B->SetSize(120, 24);
  return B;
}

// The boxes the window shows, and the answers they give in turn.
std::vector<TMainFormBox> Boxes;
std::vector<int32_t> Answers;
int32_t AnswerBox(const TMainFormBox& Box) {
  Boxes.push_back(Box);
  if (Answers.empty()) return Box.CancelIndex;
  const int32_t A = Answers.front();
  Answers.erase(Answers.begin());
  return A;
}

// The uninstaller's window on a 900 x 600 root with fixed-width text.
class MainWindow : public kxtest::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    Root->SetSize(900, 600);
    Services = New<TMemoryServices>(ffs_Fixed);
    Services->SetRootControl(Root);
    Boxes.clear();
    Answers.clear();
  }
  void TearDown() override {
    Free(std::exchange(Root, nullptr));  // frees the form with its root
    Free(std::exchange(Services, nullptr));
    Boxes.clear();
    ControlTest::TearDown();
  }
  TMainForm* Make(int32_t ScaleIndex = 0) {
    Root->Styles = StylesOf(1, ScaleIndex);
    return New<TMainForm>(Services);
  }

  TMemoryServices* Services = nullptr;
  kxtest::HookGuard<TButtonCreatorFunc> ButtonMaker{ButtonCreator, &MakeTestButton};
  kxtest::HookGuard<TCheckBoxCreatorFunc> CheckBoxMaker{CheckBoxCreator, &MakeTestCheckBox};
  kxtest::HookGuard<TShowMainFormBoxFunc> BoxShower{ShowMainFormBox, &AnswerBox};
};

TEST_F(MainWindow, TextsVersionAndCloseQuery) {
  TMainForm* F = Make();
  EXPECT_EQ(F->VersionText, u"11");
  EXPECT_EQ(F->FolderVersion, u"11.0");
  EXPECT_EQ(Services->Caption, u"Uninstall Qorvane Studio 11.0");
  EXPECT_EQ(F->TitleCaption->GetText(), u"Uninstall Qorvane Studio 11.0");
  EXPECT_EQ(F->UninstallButton->GetCaption()->GetText(), u"Uninstall Qorvane Studio 11.0");
  EXPECT_EQ(F->ResetCheckBox->GetCaption()->GetText(), u"Reset Qorvane Studio configuration");
  EXPECT_EQ(F->StylesCheckBox->GetCaption()->GetText(), u"Remove custom styles and templates");
  EXPECT_EQ(F->NoticeCaption->GetText(), GetMakerNotice());
  EXPECT_EQ(F->LinkCaption->GetText(), GetMakerURL());
  EXPECT_TRUE(F->ResetCheckBox->GetChecked());
  EXPECT_FALSE(F->StylesCheckBox->GetChecked());
  EXPECT_EQ(F->TitleCaption->Font.Size, 18);
  // The component fills the root and is its active child.
  EXPECT_EQ(Root->ActiveChild, F);
  EXPECT_EQ(F->GetBounds(), (TRect{0, 0, 900, 600}));
  // The link takes the mouse and is always coloured.
  EXPECT_FALSE(F->LinkCaption->MouseTransparent);
  THyperlinkHelper* Link = GetHyperlinkHelper(F->LinkCaption);
  EXPECT_TRUE(Link->AlwaysColored);
  EXPECT_FALSE(Link->Suspended);
  // Closing is always allowed, before and after uninstalling.
  ASSERT_TRUE(Services->OnCloseQuery.Assigned());
  EXPECT_TRUE(Services->OnCloseQuery(Services));
  F->Uninstall();  // cancelled
  EXPECT_TRUE(Services->OnCloseQuery(Services));
}

// Every distance is scaled: (30, 30), then 30, 10, 30 and 50 below the
// control above, the link 10 right of the notice, the client 100 right of
// the link and 30 below the notice.
TEST_F(MainWindow, LayoutAtScalesOneAndTwo) {
  for (const int32_t ScaleIndex : {0, 2}) {
    const int32_t K = ScaleIndex == 0 ? 1 : 2;
    Services->SetRootControl(Root);
    TMainForm* F = Make(ScaleIndex);
    const TRect Title = F->TitleCaption->GetBounds(), Reset = F->ResetCheckBox->GetBounds(),
                Styles = F->StylesCheckBox->GetBounds(), Button = F->UninstallButton->GetBounds(),
                Notice = F->NoticeCaption->GetBounds(), Link = F->LinkCaption->GetBounds();
    EXPECT_EQ(Title.Left, 30 * K);
    EXPECT_EQ(Title.Top, 30 * K);
    EXPECT_EQ(Reset.Left, 30 * K);
    EXPECT_EQ(Reset.Top, Title.Bottom + 30 * K);
    EXPECT_EQ(Styles.Left, 30 * K);
    EXPECT_EQ(Styles.Top, Reset.Bottom + 10 * K);
    EXPECT_EQ(Button.Left, 30 * K);
    EXPECT_EQ(Button.Top, Styles.Bottom + 30 * K);
    EXPECT_EQ(Notice.Left, 30 * K);
    EXPECT_EQ(Notice.Top, Button.Bottom + 50 * K);
    EXPECT_EQ(Link.Left, Notice.Right + 10 * K);
    EXPECT_EQ(Link.Top, Notice.Top);
    // Natural widths: the fixed text advances 10 pixels a unit.
    EXPECT_EQ(Notice.Right - Notice.Left, F->NoticeCaption->GetPreferredWidth());
    EXPECT_EQ(Link.Right - Link.Left, 10 * int32_t(GetMakerURL().size()));
    EXPECT_EQ(Reset.Right - Reset.Left, 20 + 10 * int32_t(UnicodeString(ResetBoxText).size()));
    EXPECT_EQ(Services->ClientSize.X, Link.Right + 100 * K) << "scale " << K;
    EXPECT_EQ(Services->ClientSize.Y, Notice.Bottom + 30 * K) << "scale " << K;
    Free(F);
    FreePendingHandlers();
  }
}

TEST_F(MainWindow, TheQuestionAndBothResults) {
  TMainForm* F = Make();
  // Cancel (and Escape, which presses it) changes nothing.
  Answers = {1};
  F->UninstallButton->Notify(13, nullptr);
  ASSERT_EQ(Boxes.size(), 1u);
  const TMainFormBox& Q = Boxes[0];
  EXPECT_EQ(Q.Owner, Services);
  EXPECT_EQ(Q.Text, u"Are you sure you want to uninstall Qorvane Studio from this computer?");
  EXPECT_EQ(Q.Caption, u"Qorvane Studio");
  EXPECT_EQ(Q.Buttons, (std::vector<UnicodeString>{u"Uninstall", u"Cancel"}));
  EXPECT_EQ(Q.DefaultIndex, 1);
  EXPECT_EQ(Q.CancelIndex, 1);
  EXPECT_EQ(Q.Icon, dit_Question);
  EXPECT_TRUE(F->UninstallButton->IsEnabled());
  EXPECT_TRUE(F->ResetCheckBox->IsEnabled());

  // Confirmed with nothing to delete: removed, and the controls are done.
  Answers = {0};
  F->UninstallButton->Notify(13, nullptr);
  ASSERT_EQ(Boxes.size(), 3u);
  const TMainFormBox& R = Boxes[2];
  EXPECT_EQ(R.Text, u"Qorvane Studio was removed from this computer.");
  EXPECT_EQ(R.Caption, u"Qorvane Studio");
  EXPECT_EQ(R.Buttons, std::vector<UnicodeString>{u"OK"});
  EXPECT_EQ(R.DefaultIndex, 0);
  EXPECT_EQ(R.CancelIndex, 0);
  EXPECT_EQ(R.Icon, dit_Information);
  EXPECT_FALSE(F->UninstallButton->IsEnabled());
  EXPECT_FALSE(F->ResetCheckBox->IsEnabled());
  EXPECT_FALSE(F->StylesCheckBox->IsEnabled());
}

TEST_F(MainWindow, AFailedStepGivesTheWarningNeverTheSuccessText) {
  TMainForm* F = Make();
  kxtest::EnvGuard Env;
  Env.Set("HOME", nullptr);
  Env.Set("XDG_CACHE_HOME", nullptr);
  Env.Set("XDG_DATA_HOME", nullptr);
  std::vector<std::string> Lines;
  LogLines = &Lines;
  {
    kxtest::HookGuard Log(LogProc, &RecordLine);
    Answers = {0};
    F->UninstallButton->Notify(13, nullptr);
  }
  LogLines = nullptr;
  ASSERT_EQ(Boxes.size(), 2u);
  EXPECT_EQ(Boxes[1].Text, u"Some Qorvane Studio files could not be removed.");
  EXPECT_EQ(Boxes[1].Caption, u"Qorvane Studio");
  EXPECT_EQ(Boxes[1].Buttons, std::vector<UnicodeString>{u"OK"});
  EXPECT_EQ(Boxes[1].Icon, dit_Warning);
  EXPECT_EQ(Lines.size(), 5u);
  EXPECT_FALSE(F->UninstallButton->IsEnabled());
  EXPECT_FALSE(F->ResetCheckBox->IsEnabled());
  EXPECT_FALSE(F->StylesCheckBox->IsEnabled());
}

TEST_F(MainWindow, AnExceptionWhileDeletingGivesTheWarning) {
  TMainForm* F = Make();
  kxtest::HookGuard<TUserFoldersFunc> Folders{UserFoldersFunc, &ThrowingUserFolders};
  Answers = {0};
  F->UninstallButton->Notify(13, nullptr);
  ASSERT_EQ(Boxes.size(), 2u);
  EXPECT_EQ(Boxes[1].Text, u"Some Qorvane Studio files could not be removed.");
  EXPECT_EQ(Boxes[1].Icon, dit_Warning);
}

// ---- product items that are no folders ----

// The line standard error gets after a run with Lines "Could not remove: " lines.
std::string StdErrLine(size_t Lines) {
  return "Some Qorvane Studio files could not be removed. See the " + std::to_string(Lines) +
         (Lines == 1 ? " \"Could not remove: \" line" : " \"Could not remove: \" lines") + " of the log.\n";
}

// The user's folders Root/cache and Root/data, and Root/outside with a
// folder and a file that links may lead to.
class ProductItems : public MainWindow {
 protected:
  void SetUp() override {
    MainWindow::SetUp();
    Root = kxtest::MakeTestFolder("items");
    Env.Set("XDG_CACHE_HOME", (Root + "/cache").c_str());
    Env.Set("XDG_DATA_HOME", (Root + "/data").c_str());
  }
  void TearDown() override {
    OpenFoldersBelow(Root);
    std::error_code Ec;
    fs::remove_all(Root, Ec);
    MainWindow::TearDown();
  }
  // Every item below Root/Top, links not entered, with what a link leads to
  // and a file's bytes.
  std::vector<std::string> Listing(const std::string& Top) const {
    std::vector<std::string> Items;
    for (const fs::directory_entry& E : fs::recursive_directory_iterator(Root + "/" + Top)) {
      std::string Item = E.path().string().substr(Root.size() + 1);
      if (E.is_symlink())
        Item += " -> " + fs::read_symlink(E.path()).string();
      else if (E.is_regular_file())
        Item += " = " + kxtest::ReadFileText(E.path().string());
      Items.push_back(Item);
    }
    std::sort(Items.begin(), Items.end());
    return Items;
  }

  // Runs the uninstall with both boxes ticked in a child, unprivileged when
  // asked; what it showed and said: the result box's text and icon, the log
  // lines and what standard error got.
  std::string Uninstall(TMainForm* F, bool Unprivileged) {
    int Out[2];
    int Err[2];
    if (pipe(Out) != 0 || pipe(Err) != 0) return "no pipe";
    const auto Body = [&] {
      if (dup2(Err[1], 2) < 0) return 20;
      std::vector<std::string> Lines;
      LogLines = &Lines;
      {
        kxtest::HookGuard Log(LogProc, &RecordLine);
        Answers = {0};
        F->UninstallButton->Notify(13, nullptr);
      }
      if (Boxes.size() != 2) return 21;
      std::string Said = "box: " + UnicodeToUTF8(Boxes[1].Text) + " icon " + std::to_string(int(Boxes[1].Icon)) + "\n";
      for (const std::string& L : Lines) Said += L + "\n";
      return write(Out[1], Said.data(), Said.size()) == ssize_t(Said.size()) ? 0 : 22;
    };
    const int Result = Unprivileged ? kxtest::RunUnprivileged(Body) : kxtest::RunInChild(Body);
    close(Out[1]);
    close(Err[1]);
    std::string Said = Result == 0 ? "" : "child ended with " + std::to_string(Result) + "\n";
    for (const int Fd : {Out[0], Err[0]}) {
      if (Fd == Err[0]) Said += "stderr: ";
      char Buf[4096];
      ssize_t N;
      while ((N = read(Fd, Buf, sizeof Buf)) > 0) Said.append(Buf, size_t(N));
      close(Fd);
    }
    return Said;
  }

  kxtest::EnvGuard Env;
  std::string Root;
};

// A product item that is no folder (a link, dangling or to a file or to a
// folder outside, a file, a FIFO, a socket) goes as itself, never followed,
// at each place the uninstall covers: as the tests' user, as an unprivileged
// one, and with its folder read-only for that user, where it stays, is
// logged and makes the box warn. The box says "removed" only when nothing of
// the product is left; what the links lead to keeps every byte. Steps below
// a link to a folder fail: what lies behind the link is not looked at.
TEST_F(ProductItems, AnItemThatIsNoFolderGoesAsItselfOrTheBoxWarns) {
  const std::vector<std::string> Steps = {
      "cache/QorvaneStudio",
      "data/QorvaneStudio/Versions/11.0",
      "data/QorvaneStudio/Versions",
      "data/QorvaneStudio/ProjectsExtraData",
      "data/QorvaneStudio/Templates",
      "data/QorvaneStudio/Styles and Transitions",
      "data/QorvaneStudio",
  };
  const std::string Outside = Root + "/outside";
  enum Kind { DanglingLink, LinkToFile, LinkToFolder, File, Fifo, Socket };
  const char* const KindNames[] = {"dangling link", "link to a file", "link to a folder", "file", "FIFO", "socket"};
  enum Run { AsTestUser, AsUnprivileged, ReadOnlyFolder };
  const char* const RunNames[] = {"as the tests' user", "unprivileged", "in a read-only folder"};
  TMainForm* F = Make();
  F->StylesCheckBox->SetChecked(true);
  for (const std::string& Item : Steps) {
    for (const Kind K : {DanglingLink, LinkToFile, LinkToFolder, File, Fifo, Socket}) {
      for (const Run R : {AsTestUser, AsUnprivileged, ReadOnlyFolder}) {
        const std::string What = Item + ", " + KindNames[K] + ", " + RunNames[R];
        OpenFoldersBelow(Root);
        std::error_code Ec;
        for (const char* Top : {"cache", "data", "outside"}) fs::remove_all(Root + "/" + Top, Ec);
        fs::create_directories(Outside + "/folder");
        WriteFileText(Outside + "/folder/f", "in the folder");
        WriteFileText(Outside + "/file", "a file");
        fs::create_directories(Root + "/cache");
        fs::create_directories(Root + "/data");
        const std::string At = Root + "/" + Item;
        fs::create_directories(fs::path(At).parent_path());
        switch (K) {
          case DanglingLink: ASSERT_EQ(symlink((Outside + "/none").c_str(), At.c_str()), 0); break;
          case LinkToFile: ASSERT_EQ(symlink((Outside + "/file").c_str(), At.c_str()), 0); break;
          case LinkToFolder: ASSERT_EQ(symlink((Outside + "/folder").c_str(), At.c_str()), 0); break;
          case File: WriteFileText(At, "product"); break;
          case Fifo: ASSERT_EQ(mknod(At.c_str(), S_IFIFO | 0644, 0), 0); break;
          case Socket: ASSERT_EQ(mknod(At.c_str(), S_IFSOCK | 0644, 0), 0); break;
        }
        const std::vector<std::string> OutsideBefore = Listing("outside");
        std::vector<std::string> ProductBefore = Listing("cache");
        for (const std::string& I : Listing("data")) ProductBefore.push_back(I);
        if (R != AsTestUser) kxtest::GiveToUnprivileged(Root);
        if (R == ReadOnlyFolder) {
          ASSERT_EQ(chmod(fs::path(At).parent_path().c_str(), 0555), 0);
        }
        ASSERT_TRUE(kxtest::InsideTempHome(At));

        // A link to a folder with something in it stays where a folder is
        // removed only when empty, and that is no failure.
        const bool LinkKept =
            K == LinkToFolder && (Item == "data/QorvaneStudio/Versions" || Item == "data/QorvaneStudio");
        std::vector<std::string> Failed;  // the steps logged, in order
        for (const std::string& Step : Steps) {
          const bool ItemStays = Step == Item && R == ReadOnlyFolder && !LinkKept;
          const bool BehindALink = K == LinkToFolder && Step.size() > Item.size() && Step.rfind(Item + "/", 0) == 0;
          if (ItemStays || BehindALink) Failed.push_back(Step);
        }
        std::string Expected;
        if (Failed.empty()) {
          Expected = "box: Qorvane Studio was removed from this computer. icon " + std::to_string(int(dit_Information)) +
                     "\nstderr: ";
        } else {
          Expected = "box: Some Qorvane Studio files could not be removed. icon " + std::to_string(int(dit_Warning)) + "\n";
          for (const std::string& Step : Failed) Expected += "Could not remove: " + Root + "/" + Step + "\n";
          Expected += "stderr: " + StdErrLine(Failed.size());
        }
        EXPECT_EQ(Uninstall(F, R != AsTestUser), Expected) << What;
        OpenFoldersBelow(Root);
        // Nothing of the product is left but the item that could not go,
        // in its folders.
        std::vector<std::string> Left;
        if (R == ReadOnlyFolder || LinkKept)
          for (const std::string& I : ProductBefore) {
            const std::string Path = I.substr(0, std::min(I.find(" -> "), I.find(" = ")));
            if (Item == Path || Item.rfind(Path + "/", 0) == 0) Left.push_back(I);
          }
        std::vector<std::string> After = Listing("cache");
        for (const std::string& I : Listing("data")) After.push_back(I);
        EXPECT_EQ(After, Left) << What;
        EXPECT_EQ(Listing("outside"), OutsideBefore) << What;
      }
    }
  }
}

// The link opens the configured address through xdg-open, as its one
// argument, and changes nothing in the window.
TEST_F(MainWindow, TheLinkOpensTheMakersAddress) {
  platform::RecordingSpawner Rec;
  kxtest::HookGuard<platform::Spawner*> Spawner{platform::SpawnerHook, &Rec};
  TMainForm* F = Make();
  F->LinkCaption->Notify(13, nullptr);
  ASSERT_EQ(Rec.Requests.size(), 1u);
  EXPECT_EQ(Rec.Requests[0].Program, "xdg-open");
  EXPECT_EQ(Rec.Requests[0].Args, std::vector<std::string>{UnicodeToUTF8(GetMakerURL())});
  EXPECT_TRUE(Boxes.empty());
  EXPECT_TRUE(F->UninstallButton->IsEnabled());
}

}  // namespace
