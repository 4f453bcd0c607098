/*
 * Exercises file access in the Carbon style on top of POSIX calls: rectangle, name and date
 * conversions, the choice of standard folders, item references, folder iteration, deletion, and
 * reading and writing of data forks. Most disk tests use a fixture that gives each test a folder
 * of its own; they build files there with POSIX or std::filesystem, turn paths into FSRef values,
 * act through those and check the outcome on disk. Pure conversions are checked by tables. A
 * reference stands for one particular item, not merely for its path, and several tests depend on
 * that.
 */
#include "services/macFileAPI.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/FolderResolver.h"
#include "tests/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

// Widens char by char, so it is right for ASCII only; names with other characters are written as
// u"" literals in the tests.
std::u16string U(const std::string& Ascii) { return std::u16string(Ascii.begin(), Ascii.end()); }

using kxtest::EnvGuard;

// A fresh folder under the test home, removed afterwards.
class MacFileAPIFolder : public ::testing::Test {
 protected:
  // The folder is named after the running test, so tests do not meet in it. Clearing it first
  // removes what an aborted run left behind.
  void SetUp() override {
    Root = kxtest::TempHome() + "/carbon-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(Root);
    fs::create_directories(Root);
  }
  void TearDown() override { fs::remove_all(Root); }
  void MakeFile(const std::string& Path, const std::string& Text = "x") {
    const int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // ASSERT returns from this helper only: the calling test is marked failed but goes on.
    ASSERT_GE(Fd, 0);
    ASSERT_EQ(write(Fd, Text.data(), Text.size()), ssize_t(Text.size()));
    close(Fd);
  }
  FSRef RefOf(const std::string& Path) {
    FSRef R;
    // EXPECT is used because ASSERT needs a function returning void; after a failure the caller
    // gets the reference as PathToRef left it.
    EXPECT_EQ(PathToRef(U(Path), R), noErr) << Path;
    return R;
  }
  std::string Root;
};

// ---- rectangles, names, texts ----

TEST(macFileAPI, NSRectToRectTruncatesOriginAndRoundsFarEdgeToEven) {
  // The far edge is the unrounded origin plus the size, rounded afterwards. In the first row 0.7 +
  // 1.0 = 1.7 gives 2, although the origin itself is cut to 0. In the third, -0.7 + 0.2 = -0.5
  // rounds to the even 0 and -1.5 + 0 to -2. NaN becomes 0, and values out of range stop at the
  // int32 limits.
  struct Case {
    NSRect In;
    TRect Out;
  };
  const double NaN = std::nan("");
  const double Inf = HUGE_VAL;
  const Case Cases[] = {
      {{{0.7, 0.7}, {1.0, 1.0}}, {0, 0, 2, 2}},
      {{{0.0, 0.0}, {2.5, 3.5}}, {0, 0, 2, 4}},   // halves to even
      {{{-0.7, -1.5}, {0.2, 0.0}}, {0, -1, 0, -2}},  // truncation toward zero
      {{{NaN, 1.0}, {NaN, Inf}}, {0, 1, 0, 2147483647}},
      {{{-1e300, 1e300}, {0.0, -Inf}}, {-2147483647 - 1, 2147483647, -2147483647 - 1, -2147483647 - 1}},
  };
  for (const Case& C : Cases) {
    const TRect R = NSRectToRect(C.In);
    EXPECT_EQ(R.Left, C.Out.Left);
    EXPECT_EQ(R.Top, C.Out.Top);
    EXPECT_EQ(R.Right, C.Out.Right);
    EXPECT_EQ(R.Bottom, C.Out.Bottom);
  }
}

TEST(macFileAPI, RectToNSRectIsTheInverseOnIntegerRectangles) {
  // The third rectangle has its right edge left of its left edge; the negative width, -150, has to
  // survive both ways.
  const TRect Rects[] = {{0, 0, 0, 0}, {-5, 7, 10, 20}, {100, -300, -50, -200},
                         {-2147483647 - 1, 0, 2147483647, 1}};
  for (const TRect& In : Rects) {
    const NSRect N = RectToNSRect(In);
    const TRect Back = NSRectToRect(N);
    EXPECT_EQ(Back.Left, In.Left);
    EXPECT_EQ(Back.Top, In.Top);
    EXPECT_EQ(Back.Right, In.Right);
    EXPECT_EQ(Back.Bottom, In.Bottom);
  }
  // The width is 2^32 - 1, which no int32 holds, so the subtraction has to be done in a wider
  // type.
  EXPECT_EQ(RectToNSRect({-2147483647 - 1, 0, 2147483647, 0}).size.width, 4294967295.0);
}

TEST(macFileAPI, HFSNameToTextTakesAtMost255Units) {
  HFSUniStr255 N{};
  EXPECT_EQ(HFSNameToText(N), u"");
  N.length = 3;
  N.unicode[0] = u'a';
  // The two halves of a surrogate pair are copied as separate units.
  N.unicode[1] = 0xD83D;
  N.unicode[2] = 0xDE00;
  EXPECT_EQ(HFSNameToText(N), u"a\xD83D\xDE00");
  N.length = 0xFFFF;  // a count past the array
  EXPECT_EQ(HFSNameToText(N).size(), 255u);
}

TEST(macFileAPI, PathToUTF8IsStandardUTF8AndRefusesWhatNoPathHolds) {
  std::string B;
  // An empty path means the root, which the reference tests below rely on.
  EXPECT_TRUE(PathToUTF8(u"", B));
  EXPECT_EQ(B, "/");
  EXPECT_TRUE(PathToUTF8(u"/t\u00E9/\xD83D\xDE00", B));
  EXPECT_EQ(B, "/t\xC3\xA9/\xF0\x9F\x98\x80");  // one 4-byte sequence, not two 3-byte ones
  // The explicit length 8 keeps the zero unit inside the string. The refusal also empties B, so
  // the result of the previous call cannot be mistaken for this one.
  EXPECT_FALSE(PathToUTF8(std::u16string(u"/tmp/a\0b", 8), B));
  EXPECT_EQ(B, "");
  // A high surrogate without its partner has no UTF-8 form, so it is refused rather than replaced.
  EXPECT_FALSE(PathToUTF8(u"/\xD800x", B));
  FSRef R;
  EXPECT_NE(PathToRef(std::u16string(u"/tmp\0", 5), R), noErr);  // never cut to "/tmp"
}

TEST(macFileAPI, TimeZoneOffsetsAndDates) {
  EnvGuard Env;
  // In a POSIX zone string the sign is reversed: CET-1 is one hour east of UTC. Summer time runs
  // from the last Sunday of March to the last Sunday of October, week 5 meaning the last one.
  Env.Set("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
  // Summer and winter offsets at their own instants.
  EXPECT_EQ(GetGMTOffsetAt(1705320000), 3600);  // 2024-01-15 12:00 UTC
  EXPECT_EQ(GetGMTOffsetAt(1721044800), 7200);  // 2024-07-15 12:00 UTC
  // Takes the C library's own offset for the present moment as the expected value, so the check
  // holds in summer and winter.
  const time_t Now = time(nullptr);
  tm Parts;
  localtime_r(&Now, &Parts);
  EXPECT_EQ(GetGMTOffset(), Parts.tm_gmtoff);

  // The date fields are year, month, a third one left at 0, and day; the third has no part in the
  // conversions here. Absolute time counts from 2001-01-01 00:00 UTC, hence the 0.0.
  TDateTime D{{2001, 1, 0, 1}, {0, 0, 0, 999}};
  EXPECT_EQ(UtcDateTimeRecToAbsoluteTime(D), 0.0);  // milliseconds ignored
  // 14:00 in summer time is 12:00 UTC, the same instant as 1721044800 above.
  D = {{2024, 7, 0, 15}, {14, 0, 0, 0}};
  EXPECT_EQ(LocalDateTimeRecToAbsoluteTime(D), 1721044800.0 - kCFAbsoluteTimeIntervalSince1970);
  // 02:30 on the last Sunday of October happens twice: the first (summer) one counts.
  D = {{2024, 10, 0, 27}, {2, 30, 0, 0}};
  // 02:30 at two hours east is 00:30 UTC, 1729989000; the second 02:30, in winter time, would be
  // 3600 more.
  EXPECT_EQ(LocalDateTimeRecToAbsoluteTime(D), 1729989000.0 - kCFAbsoluteTimeIntervalSince1970);

  kxtest::StdOutCapture Out;
  // Numbers are printed without padding, and the third date field, 2, is left out.
  PrintDateTimeRec({{2024, 3, 2, 5}, {9, 5, 3, 7}});
  EXPECT_EQ(Out.Text(), "2024/3/5 9:5:3.7\n");
}

// ---- the folder resolver ----

TEST(macFileAPI, FolderResolverTable) {
  // The resolver takes its environment as a value, so these rows need neither real variables nor
  // folders on disk.
  struct Case {
    OSType Type;
    FolderEnvironment Env;
    std::string Path;
  };
  // The fields are home, then the settings for temporary, preferences, cache and application data
  // folders. With only a home given, the last three fall back to .config, .cache and .local/share
  // below it.
  const FolderEnvironment Home{"/h", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  // Doubled and trailing slashes are removed: "/t//x/" becomes "/t/x".
  const FolderEnvironment All{"/h/", "/t//x/", "/c", "/k", "/d"};
  // A relative setting is ignored as if it were unset, and so is a relative home, as the last row
  // shows.
  const FolderEnvironment Relative{"/h", "tmp", "cfg", "./k", "d/"};
  // A temporary folder of "/" falls back to "/tmp".
  const FolderEnvironment Rooted{"/", "/", "//", "/", "/"};
  const FolderEnvironment None{};
  const Case Cases[] = {
      {kTemporaryFolderType, Home, "/tmp"},
      {kTemporaryFolderType, All, "/t/x"},
      {kTemporaryFolderType, Relative, "/tmp"},
      {kTemporaryFolderType, Rooted, "/tmp"},
      {kPreferencesFolderType, Home, "/h/.config"},
      {kPreferencesFolderType, All, "/c"},
      {kPreferencesFolderType, Relative, "/h/.config"},
      {kCachedDataFolderType, Home, "/h/.cache"},
      {kCachedDataFolderType, All, "/k"},
      {kCachedDataFolderType, Relative, "/h/.cache"},
      {kApplicationSupportFolderType, Home, "/h/.local/share"},
      {kApplicationSupportFolderType, All, "/d"},
      {kApplicationSupportFolderType, Relative, "/h/.local/share"},
      {kDocumentsFolderType, All, "/h/Documents"},
      {kRootFolderType, All, "/h"},
      {kCurrentUserFolderType, Home, "/h"},
      {kSharedUserDataFolderType, All, ""},
      {FourCharCode("xxxx"), All, ""},
      // A root home is no home: never "/" and nothing below it.
      {kRootFolderType, Rooted, ""},
      {kPreferencesFolderType, Rooted, ""},
      {kRootFolderType, None, ""},
      {kCachedDataFolderType, None, ""},
      {kDocumentsFolderType, FolderEnvironment{"h", {}, {}, {}, {}}, ""},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(ResolveFolderPath(C.Type, C.Env), C.Path) << std::hex << C.Type;
}

TEST_F(MacFileAPIFolder, FindFolderFollowsTheEnvironmentAndCreates) {
  EnvGuard Env;
  const std::string Home = Root + "/home";
  Env.Set("HOME", Home.c_str());
  Env.Set("TMPDIR", Root.c_str());
  // Being relative, this value has to be passed over in favour of .config below HOME.
  Env.Set("XDG_CONFIG_HOME", "relative/config");
  EXPECT_EQ(FindFolder(kTemporaryFolderType), U(Root));
  // Not made by the lookup without creation; made (0700) by FindFolder.
  EXPECT_EQ(GetPreferencesFolder(), u"");
  // Has to come after the lookup that expects nothing. Neither Home nor .config exists yet, as
  // SetUp makes only Root, so both levels are created here.
  EXPECT_EQ(FindFolder(kPreferencesFolderType), U(Home + "/.config"));
  struct stat St;
  ASSERT_EQ(stat((Home + "/.config").c_str(), &St), 0);
  EXPECT_TRUE(S_ISDIR(St.st_mode));
  EXPECT_EQ(St.st_mode & 0777, 0700u);
  EXPECT_EQ(GetPreferencesFolder(), U(Home + "/.config"));
  EXPECT_EQ(FindFolder(kSharedUserDataFolderType), u"");
  // A null value stands for no HOME at all; with the relative setting still in place, no
  // preferences folder can be found.
  Env.Set("HOME", nullptr);
  EXPECT_EQ(FindFolder(kPreferencesFolderType), u"");
  EXPECT_EQ(FindFolder(kRootFolderType), u"");
  EXPECT_EQ(GetPreferencesFolder(), u"");
}

// ---- references and catalog facts ----

TEST(macFileAPI, EmptyPathIsTheRootAndTheProcessHasAPath) {
  FSRef R, Slash;
  ASSERT_EQ(PathToRef(u"", R), noErr);
  ASSERT_EQ(PathToRef(u"/", Slash), noErr);
  EXPECT_TRUE(SameRef(R, Slash));
  EXPECT_EQ(FSRefToUnicode(R), u"/");
  FSRef Parent;
  // The root is the end of the upward walk: it has no parent, and the call returns false rather
  // than the root again.
  EXPECT_FALSE(GetParentRef(R, Parent));
  TMacOSFileInfo Info;
  ASSERT_TRUE(RefToInfo(R, Info));
  EXPECT_TRUE(Info.CatalogInfo.nodeFlags & kFSNodeIsDirectoryMask);

  const UnicodeString Exe = GetProcessBundlePath();
  ASSERT_FALSE(Exe.empty());
  EXPECT_EQ(Exe[0], u'/');
  EXPECT_TRUE(GetPathInfo(Exe, Info));
  EXPECT_EQ(FileAPIClass, TFileAPI::ClassInfo());
  // The folder the process started in (later modules may move the current folder).
  ASSERT_FALSE(StartupFolder.empty());
  EXPECT_EQ(StartupFolder[0], u'/');
  EXPECT_TRUE(fs::is_directory(std::string(StartupFolder.begin(), StartupFolder.end())));
}

TEST_F(MacFileAPIFolder, CatalogFactsReportLinksAsThemselves) {
  fs::create_directory(Root + "/dir");
  MakeFile(Root + "/file", "hello");
  // The target is relative to the folder that holds the link, so it means Root/dir.
  ASSERT_EQ(symlink("dir", (Root + "/link").c_str()), 0);
  TMacOSFileInfo Info;
  ASSERT_TRUE(GetPathInfo(U(Root + "/dir/"), Info));  // a trailing slash is dropped
  EXPECT_EQ(Info.CatalogInfo.nodeFlags & kFSNodeIsDirectoryMask, kFSNodeIsDirectoryMask);
  EXPECT_EQ(Info.Name, u"dir");
  ASSERT_TRUE(GetPathInfo(U(Root + "/file"), Info));
  EXPECT_EQ(Info.CatalogInfo.nodeFlags & kFSNodeIsDirectoryMask, 0);
  EXPECT_EQ(Info.CatalogInfo.dataLogicalSize, 5u);
  EXPECT_TRUE(S_ISREG(Info.CatalogInfo.permissions.mode));
  ASSERT_TRUE(GetPathInfo(U(Root + "/link"), Info));
  EXPECT_EQ(Info.CatalogInfo.nodeFlags & kFSNodeIsDirectoryMask, 0);
  EXPECT_TRUE(S_ISLNK(Info.CatalogInfo.permissions.mode));
  // The reference belongs to the link itself, so it differs from that of the folder it points to.
  EXPECT_FALSE(SameRef(Info.Ref, RefOf(Root + "/dir")));
  // A link with a trailing slash is still the link.
  ASSERT_TRUE(GetPathInfo(U(Root + "/link/"), Info));
  EXPECT_TRUE(S_ISLNK(Info.CatalogInfo.permissions.mode));
  EXPECT_FALSE(GetPathInfo(U(Root + "/missing"), Info));
  FSRef Missing;
  EXPECT_EQ(PathToRef(U(Root + "/missing"), Missing), fnfErr);

  FSRef Parent;
  ASSERT_TRUE(GetParentRef(RefOf(Root + "/file"), Parent));
  EXPECT_TRUE(SameRef(Parent, RefOf(Root)));
  // Different spellings of a path to one item give references that compare as the same.
  EXPECT_TRUE(SameRef(RefOf(Root + "/./file"), RefOf(Root + "/file")));
}

TEST_F(MacFileAPIFolder, ModificationDatesRoundTrip) {
  MakeFile(Root + "/f");
  const FSRef R = RefOf(Root + "/f");
  FSCatalogInfo Set{};
  // 2020-02-03 04:05:06.5 UTC.
  const CFAbsoluteTime T = 1580702706.5 - kCFAbsoluteTimeIntervalSince1970;
  // The half second is exact in binary, so it passes through the conversion unrounded; that is why
  // the test can compare Back with T by plain equality.
  ASSERT_EQ(UCConvertCFAbsoluteTimeToUTCDateTime(T, &Set.contentModDate), noErr);
  // One minute earlier than the modification date, so that mixing up the two fields would show:
  // 1580702706 - 60 = 1580702646.
  ASSERT_EQ(UCConvertCFAbsoluteTimeToUTCDateTime(T - 60, &Set.accessDate), noErr);
  // The mask names the two dates being set; the other fields of Set are merely zero and must not
  // be applied.
  ASSERT_EQ(FSSetCatalogInfo(&R, kFSCatInfoContentMod | kFSCatInfoAccessDate, &Set), noErr);
  struct stat St;
  ASSERT_EQ(stat((Root + "/f").c_str(), &St), 0);
  EXPECT_EQ(St.st_mtim.tv_sec, 1580702706);
  EXPECT_EQ(St.st_mtim.tv_nsec, 500000000);
  EXPECT_EQ(St.st_atim.tv_sec, 1580702646);
  TMacOSFileInfo Info;
  ASSERT_TRUE(RefToInfo(R, Info));
  CFAbsoluteTime Back = 0;
  ASSERT_EQ(UCConvertUTCDateTimeToCFAbsoluteTime(&Info.CatalogInfo.contentModDate, &Back), noErr);
  EXPECT_EQ(Back, T);
}

TEST_F(MacFileAPIFolder, IteratorGivesEveryEntryOnceThenACode) {
  fs::create_directory(Root + "/dir");
  MakeFile(Root + "/file");
  MakeFile(Root + "/.hidden");
  // FF and FE never occur in UTF-8, so this name has no Unicode form.
  MakeFile(Root + "/bad\xFF\xFEname");
  MakeFile(Root + "/\xC3\xA9t\xC3\xA9");
  ASSERT_EQ(symlink("dir", (Root + "/link").c_str()), 0);
  FSIterator It = OpenIterator(RefOf(Root), kFSIterateFlat);
  ASSERT_NE(It, nullptr);
  std::map<std::string, TMacOSFileInfo> Seen;
  TMacOSFileInfo Info;
  OSErr E;
  while ((E = NextItemInfo(It, Info)) == noErr) {
    // The key is taken from the reference's path bytes, because Name is empty for the entry that
    // is not UTF-8.
    const std::string Leaf = Info.Ref.Path.substr(Info.Ref.Path.rfind('/') + 1);
    EXPECT_EQ(Seen.count(Leaf), 0u) << Leaf;
    Seen[Leaf] = Info;
  }
  EXPECT_NE(E, noErr);
  EXPECT_NE(NextItemInfo(It, Info), noErr);  // stays at its end
  // Takes the iterator by reference and sets it to null, so a closed one is not used again by
  // mistake.
  CloseIterator(It);
  EXPECT_EQ(It, nullptr);
  // Six entries were made, so "." and ".." are not reported. The check stands before the lookups
  // below because Seen[...] would add a missing name with empty facts.
  ASSERT_EQ(Seen.size(), 6u);
  EXPECT_EQ(Seen["dir"].CatalogInfo.nodeFlags & kFSNodeIsDirectoryMask, kFSNodeIsDirectoryMask);
  EXPECT_TRUE(S_ISLNK(Seen["link"].CatalogInfo.permissions.mode));
  EXPECT_EQ(Seen[".hidden"].Name, u".hidden");
  EXPECT_EQ(Seen["\xC3\xA9t\xC3\xA9"].Name, u"\u00E9t\u00E9");
  // Not UTF-8: no Name, but the reference keeps the bytes and still works.
  const TMacOSFileInfo& Bad = Seen["bad\xFF\xFEname"];
  EXPECT_EQ(Bad.Name, u"");
  EXPECT_EQ(FSRefToUnicode(Bad.Ref), u"");
  // Works although the item has no Unicode path, because the deletion goes by the stored bytes.
  EXPECT_EQ(DeleteRef(Bad.Ref), noErr);
  EXPECT_FALSE(fs::exists(Root + "/bad\xFF\xFEname"));

  // Neither a file nor a link to a folder opens as a folder.
  EXPECT_EQ(OpenIterator(RefOf(Root + "/file"), kFSIterateFlat), nullptr);
  EXPECT_EQ(OpenIterator(RefOf(Root + "/link"), kFSIterateFlat), nullptr);
  // Only flat iteration is offered; asking for the whole subtree gives null.
  EXPECT_EQ(OpenIterator(RefOf(Root), kFSIterateSubtree), nullptr);
}

TEST_F(MacFileAPIFolder, DeleteRemovesFilesLinksAndEmptyFoldersOnly) {
  fs::create_directories(Root + "/full/inner");
  MakeFile(Root + "/full/inner/.keep");
  fs::create_directory(Root + "/empty");
  MakeFile(Root + "/target");
  ASSERT_EQ(symlink("target", (Root + "/link").c_str()), 0);
  ASSERT_EQ(symlink("full", (Root + "/dirlink").c_str()), 0);

  // A folder that still holds something, even just a hidden file, is refused as busy and left
  // whole.
  EXPECT_EQ(DeleteRef(RefOf(Root + "/full/inner")), fBsyErr);
  EXPECT_TRUE(fs::exists(Root + "/full/inner/.keep"));
  EXPECT_EQ(DeleteRef(RefOf(Root + "/empty")), noErr);
  EXPECT_FALSE(fs::exists(Root + "/empty"));
  EXPECT_EQ(DeleteRef(RefOf(Root + "/link")), noErr);
  EXPECT_TRUE(fs::exists(Root + "/target"));
  EXPECT_EQ(DeleteRef(RefOf(Root + "/dirlink/")), noErr);  // the link, not the folder
  EXPECT_TRUE(fs::exists(Root + "/full/inner/.keep"));
  FSRef RootRef;
  ASSERT_EQ(PathToRef(u"", RootRef), noErr);
  EXPECT_NE(DeleteRef(RootRef), noErr);

  // A reference made before its item was swapped for another acts on nothing.
  // (The old item is moved aside, not removed, so its inode cannot be reused.)
  const FSRef Old = RefOf(Root + "/target");
  fs::rename(Root + "/target", Root + "/moved-aside");
  fs::create_directory(Root + "/target");
  // The path exists again but names a different item, so the reference no longer matches and the
  // new folder stays. Its text form is empty for the same reason.
  EXPECT_EQ(DeleteRef(Old), fnfErr);
  EXPECT_TRUE(fs::is_directory(Root + "/target"));
  EXPECT_EQ(FSRefToUnicode(Old), u"");
}

TEST_F(MacFileAPIFolder, LongPathsSurviveReferences) {
  std::string Path = Root;
  const std::string Part(100, 'p');
  // Each round adds 101 characters and creates that level at once, since mkdir needs the parent to
  // exist. Many parts are used because a single name may not be that long.
  while (Path.size() < 600) {
    Path += "/" + Part;
    ASSERT_EQ(mkdir(Path.c_str(), 0700), 0);
  }
  MakeFile(Path + "/f");
  const std::string File = Path + "/f";
  ASSERT_GT(File.size(), 600u);
  FSRef R;
  ASSERT_EQ(PathToRef(U(File), R), noErr);
  EXPECT_EQ(FSRefToUnicode(R), U(File));
  uint8_t Small[256];
  // A buffer too small for the path gives an error instead of a shortened path.
  EXPECT_EQ(FSRefMakePath(&R, Small, sizeof Small), pathTooLongErr);
}

TEST_F(MacFileAPIFolder, DataForkReadsAndWrites) {
  MakeFile(Root + "/f", "");
  fs::create_directory(Root + "/d");
  const FSRef R = RefOf(Root + "/f");
  FSIORefNum N = -1;
  // Only the data fork, named by the empty string, exists; a folder, tried next, cannot be opened
  // as a fork.
  EXPECT_EQ(TFileAPI::OpenFork(R, u"RESOURCE_FORK", fsRdWrPerm, N), errFSForkNotFound);
  EXPECT_NE(TFileAPI::OpenFork(RefOf(Root + "/d"), u"", fsRdPerm, N), noErr);
  ASSERT_EQ(TFileAPI::OpenFork(R, u"", fsRdWrPerm, N), noErr);
  // Starts at 99 so that the call has to set the count itself.
  uint32_t Done = 99;
  EXPECT_EQ(TFileAPI::WriteFork(N, 6, "abcdef", Done), noErr);
  EXPECT_EQ(Done, 6u);
  int64_t V = 0;
  EXPECT_EQ(TFileAPI::GetForkPosition(N, V), noErr);
  EXPECT_EQ(V, 6);
  // From 2, three bytes give "cde" and leave the position at 5. The next read asks for 8 and finds
  // one: it reports eofErr, yet still delivers the "f" with a count of 1.
  EXPECT_EQ(TFileAPI::SetForkPosition(N, 2), noErr);
  char Buf[8] = {};
  EXPECT_EQ(TFileAPI::ReadFork(N, 3, Buf, Done), noErr);
  EXPECT_EQ(std::string(Buf, Done), "cde");
  EXPECT_EQ(TFileAPI::ReadFork(N, 8, Buf, Done), eofErr);
  EXPECT_EQ(std::string(Buf, Done), "f");
  EXPECT_EQ(TFileAPI::SetForkSize(N, 2), noErr);
  EXPECT_EQ(TFileAPI::GetForkSize(N, V), noErr);
  EXPECT_EQ(V, 2);
  EXPECT_EQ(TFileAPI::CloseFork(N), noErr);
  // A number is accepted only while it belongs to an open fork, so closing twice is an error.
  // Standard output is a valid descriptor but was never opened as a fork, so it is refused and
  // stays open.
  EXPECT_EQ(TFileAPI::CloseFork(N), rfNumErr);  // closed, or never a fork
  EXPECT_EQ(TFileAPI::CloseFork(STDOUT_FILENO), rfNumErr);

  // Count 0: done 0 and success without touching the (invalid) fork.
  Done = 7;
  EXPECT_EQ(TFileAPI::ReadFork(-1, 0, nullptr, Done), noErr);
  EXPECT_EQ(Done, 0u);
  Done = 7;
  EXPECT_EQ(TFileAPI::WriteFork(-1, 0, nullptr, Done), noErr);
  EXPECT_EQ(Done, 0u);
  // With a count of 1 the fork number is looked at, and -1 is refused.
  EXPECT_EQ(TFileAPI::ReadFork(-1, 1, Buf, Done), rfNumErr);
}

TEST_F(MacFileAPIFolder, CreateFilesAndFoldersByUnicodeName) {
  const FSRef Parent = RefOf(Root);
  const std::u16string Name = u"n\u00E9w";
  FSRef NewRef;
  // The length is given in UTF-16 units and the name needs no terminator.
  ASSERT_EQ(FSCreateFileUnicode(&Parent, uint32_t(Name.size()), Name.data(), 0, nullptr, &NewRef,
                                nullptr),
            noErr);
  EXPECT_EQ(FSRefToUnicode(NewRef), U(Root) + u"/n\u00E9w");
  EXPECT_EQ(FSCreateFileUnicode(&Parent, uint32_t(Name.size()), Name.data(), 0, nullptr, &NewRef,
                                nullptr),
            dupFNErr);
  // A slash, the parent folder's name, a zero unit and a lone low surrogate are each refused as
  // names before anything is created.
  const std::u16string Bad[] = {u"a/b", u"..", std::u16string(u"a\0b", 3), u"\xDC00"};
  for (const std::u16string& B : Bad)
    EXPECT_EQ(FSCreateDirectoryUnicode(&Parent, uint32_t(B.size()), B.data(), 0, nullptr, &NewRef,
                                       nullptr, nullptr),
              bdNamErr);
  // Starts at 0, the one value a created folder must not report.
  uint32_t DirId = 0;
  ASSERT_EQ(FSCreateDirectoryUnicode(&Parent, 3, u"sub", 0, nullptr, &NewRef, nullptr, &DirId),
            noErr);
  EXPECT_NE(DirId, 0u);
  EXPECT_TRUE(fs::is_directory(Root + "/sub"));
}

}  // namespace

namespace {

TEST(macFileAPI, SystemStringsRoundTrip) {
  // A null string reads as empty text instead of failing.
  EXPECT_EQ(CFStringToUnicode(nullptr), u"");
  EXPECT_EQ(CFStringToUnicodeEnc(nullptr, platform::kCFStringEncodingUTF8), u"");
  // The second text contains a character outside the 16-bit range, which takes two units. An empty
  // text still has to give a real string object, not null.
  for (const UnicodeString& T : {UnicodeString(), UnicodeString(u"a\u00E4\U0001F600z")}) {
    platform::CFStringRef S = UnicodeToCFString(T);
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(CFStringToUnicode(S), T);
    EXPECT_EQ(CFStringToUnicodeEnc(S, 0), T);
    // The conversion hands over a string that the caller releases, once for each call.
    platform::CFRelease(S);
  }
  platform::CFStringRef N = UnicodeToNSString(u"ns");
  EXPECT_EQ(CFStringToUnicode(N), u"ns");
  platform::CFRelease(N);
}

}  // namespace
