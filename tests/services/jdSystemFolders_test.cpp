#include "services/jdSystemFolders.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/kxUTF8.h"
#include "platform/MacErrors.h"
#include "services/macFileAPI.h"
#include "tests/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using kxtest::ReadFileText;
using kxtest::U16;
using kxtest::WriteFileText;

bool Exists(const std::string& Path) {
  struct stat St;
  return lstat(Path.c_str(), &St) == 0;
}

void MakeDir(const std::string& Path) { ASSERT_EQ(mkdir(Path.c_str(), 0755), 0) << Path; }

void MakeLink(const std::string& Target, const std::string& Path) {
  ASSERT_EQ(symlink(Target.c_str(), Path.c_str()), 0) << Path;
}

// Makes a chain of Levels folders "d" below the folder Top, each holding a file
// "f" and a folder "s" with a file "g", by descriptor. Each level adds 2 bytes
// to the deepest path, which the checks spell out: keep it under PATH_MAX.
bool MakeChain(const std::string& Top, int Levels) {
  int Fd = open(Top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int I = 0; Fd >= 0 && I < Levels; ++I) {
    bool Ok = mkdirat(Fd, "d", 0755) == 0 && mkdirat(Fd, "s", 0755) == 0;
    for (const char* File : {"f", "s/g"}) {
      const int Out = openat(Fd, File, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      Ok = Ok && Out >= 0;
      if (Out >= 0) close(Out);
    }
    const int Next = Ok ? openat(Fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    close(Fd);
    Fd = Next;
  }
  if (Fd < 0) return false;
  close(Fd);
  return true;
}

// Top followed by Levels parts "/d".
std::string ChainPath(const std::string& Top, int Levels) {
  std::string P = Top;
  for (int I = 0; I < Levels; ++I) P += "/d";
  return P;
}

// DeleteFolderContents of the folder at Path, by a reference made now.
bool EmptyFolder(const std::string& Path) {
  platform::FSRef Ref;
  return PathToRef(U16(Path), Ref) == platform::noErr && DeleteFolderContents(Ref);
}

// Every item below Top as its path from Top, sorted; links are not followed.
std::vector<std::string> Listing(const std::string& Top) {
  std::vector<std::string> Items;
  for (const fs::directory_entry& E : fs::recursive_directory_iterator(Top))
    Items.push_back(fs::relative(E.path(), Top).string());
  std::sort(Items.begin(), Items.end());
  return Items;
}

// ---- path texts ----

TEST(jdSystemFolders, PathTexts) {
  struct Case {
    const char* What;
    std::function<UnicodeString()> Got;
    UnicodeString Want;
  };
  const auto Num = [](int32_t N) { return IntToStr(N); };
  const UnicodeString Parts[] = {u"/a", u"b/", u"c"};
  const Case Cases[] = {
      {"IncludeTrailingSlash('')", [] { return IncludeTrailingSlash(u""); }, u"/"},
      {"IncludeTrailingSlash(/a/)", [] { return IncludeTrailingSlash(u"/a/"); }, u"/a/"},
      {"IncludeTrailingSlash(/a)", [] { return IncludeTrailingSlash(u"/a"); }, u"/a/"},
      {"ExcludeTrailingSlash(/a//)", [] { return ExcludeTrailingSlash(u"/a//"); }, u"/a/"},
      {"ExcludeTrailingSlash(/)", [] { return ExcludeTrailingSlash(u"/"); }, u""},
      {"ExtractFileExt(/a.b/c)", [] { return ExtractFileExt(u"/a.b/c"); }, u""},
      {"ExtractFileExt(/a/.profile)", [] { return ExtractFileExt(u"/a/.profile"); }, u".profile"},
      {"ExtractFileExt(/a/b.)", [] { return ExtractFileExt(u"/a/b."); }, u""},
      {"ExtractFileExt(/a/b.tar.gz)", [] { return ExtractFileExt(u"/a/b.tar.gz"); }, u".gz"},
      {"GetExtensionPos(/a/b.)", [&] { return Num(GetExtensionPos(u"/a/b.")); }, u"5"},
      {"GetExtensionPos(/a.b/c)", [&] { return Num(GetExtensionPos(u"/a.b/c")); }, u"7"},
      {"GetExtensionLength(/a/b.)", [&] { return Num(GetExtensionLength(u"/a/b.")); }, u"0"},
      {"GetExtensionLength(x.txt)", [&] { return Num(GetExtensionLength(u"x.txt")); }, u"4"},
      {"ChangeFileExt(/a/b.txt, log)", [] { return ChangeFileExt(u"/a/b.txt", u"log"); }, u"/a/b.log"},
      {"ChangeFileExt(/a/b, .log)", [] { return ChangeFileExt(u"/a/b", u".log"); }, u"/a/b.log"},
      {"ChangeFileExt(/a/b.txt, '')", [] { return ChangeFileExt(u"/a/b.txt", u""); }, u"/a/b"},
      {"ExtractFileDir(/a/b/, slash)", [] { return ExtractFileDir(u"/a/b/", true); }, u"/a/"},
      {"ExtractFileDir(/a/b/, no slash)", [] { return ExtractFileDir(u"/a/b/", false); }, u"/a"},
      {"ExtractFileDir(/a, no slash)", [] { return ExtractFileDir(u"/a", false); }, u""},
      {"ExtractFileDir(/a, slash)", [] { return ExtractFileDir(u"/a", true); }, u"/"},
      {"ExtractFileDir(a, slash)", [] { return ExtractFileDir(u"a", true); }, u""},
      {"ExtractFileDir('')", [] { return ExtractFileDir(u"", true); }, u""},
      {"ExtractFileName(/a/b/)", [] { return ExtractFileName(u"/a/b/"); }, u"b"},
      {"ExtractFileName(/a/b)", [] { return ExtractFileName(u"/a/b"); }, u"b"},
      {"ExtractFileName(b)", [] { return ExtractFileName(u"b"); }, u"b"},
      {"ExtractPathRoot(/a)", [] { return ExtractPathRoot(u"/a"); }, u"/"},
      {"ExtractPathRoot(a)", [] { return ExtractPathRoot(u"a"); }, u""},
      {"JoinPath(/a/, /b)", [] { return JoinPath(u"/a/", u"/b"); }, u"/a/b"},
      {"JoinPath(/a, b)", [] { return JoinPath(u"/a", u"b"); }, u"/a/b"},
      {"JoinPath('', b)", [] { return JoinPath(u"", u"b"); }, u"b"},
      {"JoinPath(/a, /b)", [] { return JoinPath(u"/a", u"/b"); }, u"/a/b"},
      {"JoinPaths(/a, b/, c; slash)", [&] { return JoinPaths(Parts, true); }, u"/a/b/c/"},
      {"JoinPaths(/a, b/, c)", [&] { return JoinPaths(Parts, false); }, u"/a/b/c"},
      {"ExpandRelativePath(/a/b, ../c/./d)", [] { return ExpandRelativePath(u"/a/b", u"../c/./d"); }, u"/a/c/d"},
      {"ExpandRelativePath(/a/b, /x/y)", [] { return ExpandRelativePath(u"/a/b", u"/x/y"); }, u"/x/y"},
      {"ExpandRelativePath(/a/, c//d)", [] { return ExpandRelativePath(u"/a/", u"c//d"); }, u"/a/c//d"},
      {"MakeRelativePath(/a/b, /a/c/d)", [] { return MakeRelativePath(u"/a/b", u"/a/c/d"); }, u"../c/d"},
      {"MakeRelativePath(/A/b/, /a/B/c)", [] { return MakeRelativePath(u"/A/b/", u"/a/B/c"); }, u"c"},
      {"MakeRelativePath(/a, b)", [] { return MakeRelativePath(u"/a", u"b"); }, u"b"},
      {"ToSystemPath", [] { return ToSystemPath(u"/a\\b"); }, u"/a\\b"},
      {"GetSystemRootFolder", [] { return GetSystemRootFolder(true); }, u"/"},
  };
  for (const Case& C : Cases) EXPECT_EQ(C.Got(), C.Want) << C.What;

  UnicodeString P = u"/a";
  SetTrailingSlash(P, true);
  EXPECT_EQ(P, u"/a/");
  SetTrailingSlash(P, false);
  EXPECT_EQ(P, u"/a");
  EXPECT_TRUE(HasExtension(u"/x/photo.JPG", u".jpg"));
  EXPECT_FALSE(HasExtension(u"/x.jpg/photo", u".jpg"));
  EXPECT_TRUE(IsAbsolutePath(u"/x"));
  EXPECT_FALSE(IsAbsolutePath(u"x"));
  EXPECT_TRUE(SameFileName(u"\u00C4bc.TXT", u"\u00E4BC.txt"));
  EXPECT_FALSE(SameFileName(u"abc", u"abd"));
}

// ---- lookups ----

TEST(jdSystemFolders, UserFoldersFollowTheEnvironment) {
  const std::string Home = kxtest::TempHome();
  const std::string Xdg = Home + "/xdg";
  struct Case {
    const char* HomeVar;
    const char* CacheVar;
    const char* DataVar;
    std::string Caches, Support;  // with NoBundleId; "" when none
  };
  const Case Cases[] = {
      {Home.c_str(), Xdg.c_str(), Xdg.c_str(), Xdg + "/", Xdg + "/"},
      {Home.c_str(), nullptr, nullptr, Home + "/.cache/", Home + "/.local/share/"},
      {Home.c_str(), "relative/cache", "relative/data", Home + "/.cache/", Home + "/.local/share/"},
      {Home.c_str(), "", "", Home + "/.cache/", Home + "/.local/share/"},
      {nullptr, nullptr, nullptr, "", ""},
      {"relative/home", nullptr, nullptr, "", ""},
      {"/", nullptr, nullptr, "", ""},
      {nullptr, Xdg.c_str(), nullptr, Xdg + "/", ""},
  };
  for (const Case& C : Cases) {
    kxtest::EnvGuard Env;
    Env.Set("HOME", C.HomeVar);
    Env.Set("XDG_CACHE_HOME", C.CacheVar);
    Env.Set("XDG_DATA_HOME", C.DataVar);
    const std::string Label = std::string(C.HomeVar ? C.HomeVar : "(unset)") + " " +
                              (C.CacheVar ? C.CacheVar : "(unset)");
    EXPECT_EQ(GetCachesFolder(true), U16(C.Caches)) << Label;
    EXPECT_EQ(GetCachesFolder(false), C.Caches.empty() ? u"" : U16(C.Caches + "testappkx")) << Label;
    EXPECT_EQ(GetAppSupportFolder(true), U16(C.Support)) << Label;
    EXPECT_EQ(GetAppSupportFolder(false), C.Support.empty() ? u"" : U16(C.Support + "testappkx")) << Label;
  }
  // None of them is made by the lookup.
  EXPECT_FALSE(Exists(Xdg));
}

// The root spelled with dots is still the root: no lookup gives it or a
// folder right below it. Elsewhere a "." part is dropped, and a ".." part,
// whose meaning depends on links the lookup does not read, makes the value
// unusable.
TEST(jdSystemFolders, RootSpelledWithDotsIsNoFolder) {
  const std::string Home = kxtest::TempHome();
  const std::string Tmp = Home + "/tmp";
  const std::string HomeCaches = Home + "/.cache/testappkx";
  struct Case {
    const char* Home;
    const char* CacheHome;
    const char* DataHome;
    const char* TmpDir;
    std::string WantHome, WantCaches, WantSupport, WantTemp;  // "" when none
  };
  const std::string DottedHome = Home + "/./";
  const std::string DottedXdg = Home + "/./xdg/.";
  const std::string DottedTmp = Tmp + "/.";
  const std::string UpHome = Home + "/sub/..";
  const Case Cases[] = {
      {"/.", nullptr, nullptr, Tmp.c_str(), "", "", "", Tmp},
      {"/..", nullptr, nullptr, Tmp.c_str(), "", "", "", Tmp},
      {"/./", nullptr, nullptr, Tmp.c_str(), "", "", "", Tmp},
      {"//.//./", nullptr, nullptr, Tmp.c_str(), "", "", "", Tmp},
      {"/../..", nullptr, nullptr, Tmp.c_str(), "", "", "", Tmp},
      {"/etc/..", nullptr, nullptr, Tmp.c_str(), "", "", "", Tmp},
      {Home.c_str(), "/.", "/..", "/./", Home + "/", HomeCaches, Home + "/.local/share/testappkx", "/tmp"},
      {Home.c_str(), "/./", "/.", "/..", Home + "/", HomeCaches, Home + "/.local/share/testappkx", "/tmp"},
      {Home.c_str(), "/etc/..", "/.", "/usr/..", Home + "/", HomeCaches, Home + "/.local/share/testappkx", "/tmp"},
      {DottedHome.c_str(), DottedXdg.c_str(), nullptr, DottedTmp.c_str(), Home + "/",
       Home + "/xdg/testappkx", Home + "/.local/share/testappkx", Tmp},
      {UpHome.c_str(), UpHome.c_str(), nullptr, Tmp.c_str(), "", "", "", Tmp},
  };
  for (const Case& C : Cases) {
    kxtest::EnvGuard Env;
    Env.Set("HOME", C.Home);
    Env.Set("XDG_CACHE_HOME", C.CacheHome);
    Env.Set("XDG_DATA_HOME", C.DataHome);
    Env.Set("TMPDIR", C.TmpDir);
    const std::string Label = std::string(C.Home) + " " + (C.CacheHome ? C.CacheHome : "(unset)") + " " +
                              (C.DataHome ? C.DataHome : "(unset)") + " " + C.TmpDir;
    EXPECT_EQ(GetHomeFolder(), U16(C.WantHome)) << Label;
    EXPECT_EQ(GetCachesFolder(false), U16(C.WantCaches)) << Label;
    EXPECT_EQ(GetAppSupportFolder(false), U16(C.WantSupport)) << Label;
    EXPECT_EQ(GetTempFolder(false, false), U16(C.WantTemp)) << Label;
  }
}

TEST(jdSystemFolders, OtherFolderLookups) {
  const std::string Home = kxtest::TempHome();
  kxtest::EnvGuard Env;
  Env.Set("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(GetBundleIdentifier(), u"testappkx");
  EXPECT_EQ(GetHomeFolder(), U16(Home + "/"));
  EXPECT_EQ(GetDocumentsFolder(uft_Music, true), U16(Home + "/Documents/"));
  EXPECT_EQ(GetDocumentsFolder(uft_Documents, false), U16(Home + "/Documents"));
  EXPECT_EQ(GetStandardFolder(13, 1), U16(Home + "/.cache"));
  EXPECT_EQ(GetStandardFolder(13, 2), u"");  // not the user's domain
  EXPECT_EQ(GetStandardFolder(99, 1), u"");
  EXPECT_EQ(GetTempFolder(true, false), U16(Home + "/tmp/"));
  EXPECT_EQ(GetTempFolder(false, true), U16(Home + "/.cache/testappkx"));
  EXPECT_EQ(GetAppDataFolder(adft_LocalUser, true), U16(Home + "/.config/"));
  EXPECT_TRUE(IsFolder(U16(Home + "/.config")));  // the Carbon lookup makes it
  EXPECT_EQ(GetAppDataFolderCommon(true, false), U16(Home + "/.config"));
  EXPECT_EQ(FindDocumentsFolder(true, true), u"");
  EXPECT_EQ(FindDocumentsFolder(false, false), U16(Home + "/Documents"));
  EXPECT_EQ(GetLocalizedName(U16(Home + "/Documents")), u"Documents");
  EXPECT_EQ(GetLocalizedName(U16(Home + "/missing")), U16(Home + "/missing"));

  Env.Set("HOME", nullptr);
  Env.Set("TMPDIR", "relative");
  EXPECT_EQ(GetHomeFolder(), u"");
  EXPECT_EQ(GetDocumentsFolder(uft_Documents, true), u"");
  EXPECT_EQ(GetAppDataFolder(adft_Common, true), u"");
  EXPECT_EQ(FindDocumentsFolder(false, true), u"");
  EXPECT_EQ(GetTempFolder(false, false), u"/tmp");
  EXPECT_EQ(GetTempFolder(true, true), u"/var/tmp/");  // no caches folder
}

TEST(jdSystemFolders, EnvironmentAndApplication) {
  kxtest::EnvGuard Env;
  Env.Set("KX_TEST_VAR", "v\xC3\xA4lue");
  EXPECT_EQ(GetEnvVar(u"KX_TEST_VAR"), u"v\u00E4lue");
  EXPECT_EQ(GetEnvVar(u"%KX_TEST_VAR%"), GetEnvVar(u"KX_TEST_VAR"));
  EXPECT_EQ(GetEnvVar(u""), u"");
  EXPECT_EQ(GetEnvVar(u"%"), u"");
  EXPECT_EQ(GetEnvVar(u"KX_TEST_UNSET_VAR"), u"");

  // The process is the test executable, not a bundle.
  ASSERT_FALSE(AppPath.empty());
  EXPECT_TRUE(IsFile(AppPath));
  EXPECT_EQ(AppPathSlash, AppPath + u"/");
  EXPECT_EQ(AppFolder, ExtractFileDir(AppPath, false));
  EXPECT_EQ(GetBundleResourcesFolder(), AppPath + u"/Contents/Resources");
  EXPECT_EQ(GetBundleExecutableFolder(), AppPath + u"/Contents/MacOS");
  EXPECT_EQ(GetAppRootFolder(), ExtractFileDir(AppFolder, true));
  EXPECT_EQ(ExpandAppRelativePath(u""), GetAppRootFolder());
  EXPECT_EQ(ExpandAppRelativePath(u"x/y"), GetAppRootFolder() + u"x/y");
  EXPECT_EQ(ExpandAppRelativePath(u"/x"), u"/x");
  EXPECT_FALSE(GetCurrentFolder(true).empty());
  EXPECT_EQ(GetCurrentFolder(true).back(), u'/');
}

// ---- facts and making ----

class FolderOps : public kxtest::TempFolderTest {};

TEST_F(FolderOps, FactsOfFilesFoldersAndLinks) {
  WriteFileText(Root + "/a.txt", "hello");
  WriteFileText(Root + "/.profile");
  MakeDir(Root + "/dir.d");
  MakeLink("dir.d", Root + "/dirlink");
  MakeLink("missing", Root + "/dangling");

  TFileParams P;
  P.Attributes = TFileAttributes{fa_Archive};
  ASSERT_TRUE(QueryFileParams(U16(Root + "/a.txt"), P));
  EXPECT_EQ(P.Name, u"a.txt");
  EXPECT_EQ(P.ExtPos, 2);
  EXPECT_EQ(P.FileSize, 5);
  EXPECT_FALSE(P.IsDirectory);
  EXPECT_EQ(P.Attributes, (TFileAttributes{fa_Archive}));  // added to, not cleared
  EXPECT_GE(P.LastWriteTime.Date.Year, 2020);

  TFileParams H;
  ASSERT_TRUE(QueryFileParams(U16(Root + "/.profile"), H));
  EXPECT_EQ(H.Attributes, (TFileAttributes{fa_Hidden}));
  EXPECT_EQ(H.ExtPos, 1);

  TFileParams D;
  ASSERT_TRUE(QueryFileParams(U16(Root + "/dirlink/"), D));  // links followed
  EXPECT_TRUE(D.IsDirectory);
  EXPECT_EQ(D.Name, u"dirlink");
  TFileParams Missing;
  EXPECT_FALSE(QueryFileParams(U16(Root + "/dangling"), Missing));
  EXPECT_FALSE(QueryFileParams(u"", Missing));

  struct Case {
    std::string Path;
    bool Folder, File;
  };
  const Case Cases[] = {
      {Root + "/dir.d", true, false},   {Root + "/dirlink", true, false},
      {Root + "/dangling", false, false}, {Root + "/a.txt", false, true},
      {Root + "/missing", false, false}, {"", false, false},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(IsFolder(U16(C.Path)), C.Folder) << C.Path;
    EXPECT_EQ(IsFile(U16(C.Path)), C.File) << C.Path;
  }
  EXPECT_FALSE(IsFolder(U16(Root) + UnicodeString(1, u'\0')));
}

TEST_F(FolderOps, CreateCopyRename) {
  const UnicodeString R = U16(Root);
  EXPECT_TRUE(CreateFolder(R + u"/a/b/c/"));
  EXPECT_TRUE(IsFolder(R + u"/a/b/c"));
  EXPECT_TRUE(CreateFolder(R + u"/a/b"));    // already there
  EXPECT_FALSE(ForceFolders(R + u"/a/b"));   // creation itself fails on an existing folder
  EXPECT_FALSE(CreateFolder(u""));

  platform::FSRef Ref;
  EXPECT_TRUE(CreateEmptyFile(R + u"/a/new.txt", Ref));
  EXPECT_TRUE(IsFile(R + u"/a/new.txt"));
  EXPECT_FALSE(CreateEmptyFile(R + u"/a/new.txt", Ref));  // exists
  EXPECT_FALSE(CreateEmptyFile(R + u"/nofolder/x", Ref));
  EXPECT_EQ(RefToPath(Ref), R + u"/a/new.txt");
  EXPECT_FALSE(CreateFolderIn(Ref, u""));

  WriteFileText(Root + "/a/b/data", "12345");
  ASSERT_EQ(chmod((Root + "/a/b/data").c_str(), 0640), 0);
  MakeLink("/nonexistent-target", Root + "/a/b/link");
  EXPECT_TRUE(CopyFile(R + u"/a", R + u"/copy"));
  EXPECT_EQ(fs::file_size(Root + "/copy/b/data"), 5u);
  struct stat St;
  ASSERT_EQ(lstat((Root + "/copy/b/data").c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0640u);
  ASSERT_EQ(lstat((Root + "/copy/b/link").c_str(), &St), 0);
  EXPECT_TRUE(S_ISLNK(St.st_mode));  // copied as a link
  EXPECT_TRUE(IsFolder(R + u"/copy/b/c"));
  EXPECT_FALSE(CopyFile(R + u"/a/b/data", R + u"/copy/b/data"));  // the target exists
  EXPECT_FALSE(CopyFile(R + u"/missing", R + u"/other"));

  EXPECT_TRUE(RenameFile(R + u"/copy", R + u"/moved"));
  EXPECT_TRUE(IsFolder(R + u"/moved"));
  EXPECT_FALSE(RenameFile(R + u"/copy", R + u"/again"));
}

// The copy keeps its own stack of folders: a deep tree copies whole on a
// thread with a small call stack (in a child process, which a recursive copy
// would crash).
TEST_F(FolderOps, CopyingADeepTreeNeedsNoCallStack) {
  constexpr int Levels = 100;
  MakeDir(Root + "/src");
  ASSERT_TRUE(MakeChain(Root + "/src", Levels));
  MakeLink("../f", ChainPath(Root + "/src", Levels) + "/link");
  const std::string Src = Root + "/src", Dst = Root + "/dst";
  const int Result = kxtest::RunInChild([&] {
    rlimit Limit;  // two descriptors per level
    if (getrlimit(RLIMIT_NOFILE, &Limit) != 0) return 10;
    if (Limit.rlim_cur < 4 * Levels) {
      Limit.rlim_cur = std::min<rlim_t>(Limit.rlim_max, 4 * Levels);
      if (setrlimit(RLIMIT_NOFILE, &Limit) != 0 || Limit.rlim_cur < 4 * Levels) return 77;
    }
    struct Job {
      std::string Src, Dst;
      bool Ok = false;
    } J{Src, Dst};
    pthread_attr_t Attr;
    pthread_t Thread;
    if (pthread_attr_init(&Attr) != 0 || pthread_attr_setstacksize(&Attr, 32 * 1024) != 0) return 11;
    const auto Body = [](void* Arg) -> void* {
      Job* P = static_cast<Job*>(Arg);
      P->Ok = CopyFile(U16(P->Src), U16(P->Dst));
      return nullptr;
    };
    if (pthread_create(&Thread, &Attr, Body, &J) != 0) return 12;
    pthread_join(Thread, nullptr);
    pthread_attr_destroy(&Attr);
    return J.Ok ? 0 : 13;
  });
  if (Result == 77) GTEST_SKIP() << "too few descriptors for the copy";
  ASSERT_EQ(Result, 0);
  EXPECT_TRUE(Exists(ChainPath(Dst, Levels - 1) + "/f"));
  EXPECT_TRUE(Exists(ChainPath(Dst, Levels - 1) + "/s/g"));
  struct stat St;
  ASSERT_EQ(lstat((ChainPath(Dst, Levels) + "/link").c_str(), &St), 0);
  EXPECT_TRUE(S_ISLNK(St.st_mode));
}

TEST_F(FolderOps, DeletePathItemAndFolderContents) {
  const UnicodeString R = U16(Root);
  WriteFileText(Root + "/f");
  MakeDir(Root + "/full");
  WriteFileText(Root + "/full/x");
  EXPECT_EQ(DeletePathItem(R + u"/f"), 0);
  EXPECT_EQ(DeletePathItem(R + u"/f"), platform::fnfErr);
  EXPECT_NE(DeletePathItem(R + u"/full"), 0);  // not empty
  EXPECT_TRUE(Exists(Root + "/full/x"));

  // Nested contents go, the folder stays; a link inside is removed, not followed.
  const std::string Outside = kxtest::MakeTestFolder("outside");
  WriteFileText(Outside + "/keep");
  MakeDir(Root + "/full/sub");
  MakeDir(Root + "/full/sub/deeper");
  WriteFileText(Root + "/full/sub/deeper/.hidden");
  MakeLink(Outside, Root + "/full/sub/out");
  platform::FSRef Ref;
  ASSERT_EQ(PathToRef(R + u"/full", Ref), platform::noErr);
  EXPECT_TRUE(DeleteFolderContents(Ref));
  EXPECT_TRUE(fs::is_empty(Root + "/full"));
  EXPECT_TRUE(Exists(Outside + "/keep"));
  fs::remove_all(Outside);
}

// An entry that cannot be deleted ends the passes instead of looping forever.
TEST_F(FolderOps, DeleteFolderContentsStopsWhenNothingCanGo) {
  MakeDir(Root + "/top");
  MakeDir(Root + "/top/locked");
  WriteFileText(Root + "/top/locked/stuck");
  WriteFileText(Root + "/top/loose");
  kxtest::GiveToUnprivileged(Root);
  ASSERT_EQ(chmod((Root + "/top/locked").c_str(), 0555), 0);
  const std::string Top = Root + "/top";
  const int Result = kxtest::RunUnprivileged([&] {
    platform::FSRef Ref;
    if (PathToRef(U16(Top), Ref) != platform::noErr) return 10;
    if (DeleteFolderContents(Ref)) return 11;
    if (Exists(Top + "/loose")) return 12;
    if (!Exists(Top + "/locked/stuck")) return 13;
    return 0;
  });
  EXPECT_EQ(Result, 0);
  chmod((Root + "/top/locked").c_str(), 0755);
}

// ---- deletion ----

// A tree to delete and a folder of sentinels outside it.
class DeleteTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Base = kxtest::MakeTestFolder("del");
    Tree = Base + "/tree";
    Outside = Base + "/outside";
    MakeDir(Tree);
    MakeDir(Outside);
    for (int I = 0; I < 5; ++I) WriteFileText(Outside + "/sentinel" + std::to_string(I));
  }
  void TearDown() override {
    std::error_code Ec;
    fs::remove_all(Base, Ec);
  }
  void ExpectSentinels() {
    for (int I = 0; I < 5; ++I) EXPECT_TRUE(Exists(Outside + "/sentinel" + std::to_string(I))) << I;
  }
  void DeleteWhileSwapping(int ChainLevels, const std::function<bool()>& Delete, int MaxRounds = 400);
  // Puts locked/stuck (and whatever FillLocked adds to locked) beside free/f
  // and loose in Tree, hands Base to the unprivileged user and makes locked
  // read-only: an unprivileged delete can take free and loose, nothing in
  // locked. The test makes locked writable again before it ends.
  void LockPartOfTree(const std::function<void()>& FillLocked = nullptr) {
    MakeDir(Tree + "/locked");
    WriteFileText(Tree + "/locked/stuck");
    if (FillLocked) FillLocked();
    MakeDir(Tree + "/free");
    WriteFileText(Tree + "/free/f");
    WriteFileText(Tree + "/loose");
    kxtest::GiveToUnprivileged(Base);
    ASSERT_EQ(chmod((Tree + "/locked").c_str(), 0555), 0);
  }
  // Fills Tree with a0/mnt, a0/f and b/g beside a chain below b deeper than
  // the walk keeps open.
  void MakeTreeAroundAMountPoint() {
    MakeDir(Tree + "/a0");
    MakeDir(Tree + "/a0/mnt");
    WriteFileText(Tree + "/a0/f");
    MakeDir(Tree + "/b");
    WriteFileText(Tree + "/b/g");
    ASSERT_TRUE(MakeChain(Tree + "/b", 80));
    ASSERT_TRUE(kxtest::InsideTempHome(Tree));
  }
  // Runs Delete(Tree) in a child with its own mount namespace and Outside
  // bound at Tree/a0/mnt. 0 when Delete answered False (the mount point is
  // left), the mount still shows the sentinels and Tree/a0/f and Tree/b went;
  // ChildSkips, with Why set, when the mount cannot be had here.
  int DeleteAroundAMountPoint(const std::function<bool(const std::string&)>& Delete, std::string& Why) {
    const std::string T = Tree, Mount = Tree + "/a0/mnt", Source = Outside;
    return kxtest::RunWithPrivateMounts(
        [&] {
          if (mount(Source.c_str(), Mount.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return kxtest::SkipChild("binding a folder inside the tree");
          if (!Exists(Mount + "/sentinel0")) return 10;
          if (Delete(T)) return 11;
          if (!Exists(Mount + "/sentinel0")) return 12;
          if (Exists(T + "/a0/f") || Exists(T + "/b")) return 13;
          return 0;
        },
        Why);
  }
  std::string Base, Tree, Outside;
};

// System calls refused, and the errno they answer: ENOSYS as on an older
// kernel, EPERM as a sandbox's seccomp filter (older container runtimes)
// answers a call it does not list. No calls: every call answers.
struct Refusal {
  const char* Name;  // the row's part of the test's name
  std::vector<long> Calls;
  int Errno;
};

const Refusal Refusals[] = {
    {"None", {}, 0},
    {"StatxWithEPERM", {SYS_statx}, EPERM},
    {"StatxAndNameToHandleAtWithEPERM", {SYS_statx, SYS_name_to_handle_at}, EPERM},
};

std::string RefusalName(const ::testing::TestParamInfo<Refusal>& Info) { return Info.param.Name; }
void PrintTo(const Refusal& R, std::ostream* Out) { *Out << R.Name; }

// A deletion fixture whose tests run once per row of Refusals. A filter
// cannot be undone, so a row that refuses calls runs the checks in a child
// that sets it; the row skips where no filter can be set.
template <class Fixture>
class Refusing : public Fixture, public ::testing::WithParamInterface<Refusal> {
 protected:
  void UnderRefusal(const std::function<void()>& Checks) {
    const Refusal& R = this->GetParam();
    if (R.Calls.empty()) return Checks();
    std::string Why;
    if (!kxtest::RunChecksRefusing(R.Calls, R.Errno, Checks, Why)) GTEST_SKIP() << Why;
  }
};

using DeleteTreeAnySystem = Refusing<DeleteTreeTest>;
INSTANTIATE_TEST_SUITE_P(Refused, DeleteTreeAnySystem, ::testing::ValuesIn(Refusals), RefusalName);

TEST_P(DeleteTreeAnySystem, RemovesNestedHiddenReadOnlyAndRawNames) {
  UnderRefusal([&] {
    MakeDir(Tree + "/.hidden");
    WriteFileText(Tree + "/.hidden/.dotfile");
    MakeDir(Tree + "/a");
    MakeDir(Tree + "/a/b");
    MakeDir(Tree + "/a/b/c");
    WriteFileText(Tree + "/a/b/c/deep");
    WriteFileText(Tree + "/a/readonly");
    ASSERT_EQ(chmod((Tree + "/a/readonly").c_str(), 0444), 0);
    MakeDir(Tree + "/raw\xFF\xFE");  // not UTF-8
    WriteFileText(Tree + "/raw\xFF\xFE/\x80name");
    for (int I = 0; I < 100; ++I) WriteFileText(Tree + "/a/many" + std::to_string(I));
    ASSERT_TRUE(kxtest::InsideTempHome(Tree));
    EXPECT_TRUE(DeleteTree(U16(Tree)));
    EXPECT_FALSE(Exists(Tree));
    // A missing path: nothing to do, and nothing is left.
    EXPECT_TRUE(DeleteTree(U16(Tree)));
    // A file as the top path.
    WriteFileText(Base + "/file");
    ASSERT_TRUE(kxtest::InsideTempHome(Base + "/file"));
    EXPECT_TRUE(DeleteTree(U16(Base + "/file")));
    EXPECT_FALSE(Exists(Base + "/file"));
  });
}

TEST_P(DeleteTreeAnySystem, NeverFollowsLinks) {
  UnderRefusal([&] {
    MakeDir(Tree + "/sub");
    MakeLink(Outside, Tree + "/sub/to-outside");
    MakeLink(Outside + "/sentinel0", Tree + "/to-file");
    ASSERT_TRUE(kxtest::InsideTempHome(Tree));
    EXPECT_TRUE(DeleteTree(U16(Tree)));
    EXPECT_FALSE(Exists(Tree));
    ExpectSentinels();

    // A link as the top path is removed itself, with or without a trailing slash.
    for (const std::string& Top : {Base + "/top-link", Base + "/top-link/"}) {
      MakeLink(Outside, Base + "/top-link");
      ASSERT_TRUE(kxtest::InsideTempHome(Top));
      EXPECT_TRUE(DeleteTree(U16(Top))) << Top;
      EXPECT_FALSE(Exists(Base + "/top-link")) << Top;
      ExpectSentinels();
    }
  });
}

TEST_F(DeleteTreeTest, RefusesPathsThatNameNoItem) {
  WriteFileText(Tree + "/keep");
  MakeDir(Tree + "/sub");
  const UnicodeString T = U16(Tree);
  const UnicodeString Refused[] = {
      u"",
      u"/",
      u"//",
      T + u"/.",
      T + u"/./",
      T + u"/sub/..",
      T + u"/sub/../",
      T + UnicodeString(1, u'\0'),
      T + UnicodeString(1, u'\0') + u"/keep",
      U16(Base) + u"/tr" + UnicodeString(1, u'\0') + u"ee",
  };
  for (const UnicodeString& P : Refused) EXPECT_FALSE(DeleteTree(P)) << P.size();
  // "." and ".." alone, from inside the tree.
  const fs::path Saved = fs::current_path();
  fs::current_path(Tree + "/sub");
  EXPECT_FALSE(DeleteTree(u"."));
  EXPECT_FALSE(DeleteTree(u".."));
  EXPECT_FALSE(DeleteEmptyFolder(u"."));
  fs::current_path(Saved);
  EXPECT_TRUE(Exists(Tree + "/keep"));
  EXPECT_TRUE(Exists(Tree + "/sub"));
}

TEST_F(DeleteTreeTest, AnUnwritableFolderIsLeftAndReported) {
  ASSERT_NO_FATAL_FAILURE(LockPartOfTree());
  ASSERT_TRUE(kxtest::InsideTempHome(Tree));
  const std::string T = Tree;
  const int Result = kxtest::RunUnprivileged([&] {
    if (DeleteTree(U16(T))) return 10;  // something is left: False
    if (Exists(T + "/free") || Exists(T + "/loose")) return 11;
    if (!Exists(T + "/locked/stuck")) return 12;
    return 0;
  });
  EXPECT_EQ(Result, 0);
  chmod((Tree + "/locked").c_str(), 0755);
}

TEST_F(DeleteTreeTest, DeleteEmptyFolderDeletesOnlyEmptyFolders) {
  struct Case {
    const char* What;
    std::function<void(const std::string&)> Make;
    bool Deleted;
  };
  const std::string Empty = Outside + "/empty";
  MakeDir(Empty);
  const Case Cases[] = {
      {"hidden file inside", [](const std::string& P) { MakeDir(P); WriteFileText(P + "/.hidden"); }, false},
      {"file inside", [](const std::string& P) { MakeDir(P); WriteFileText(P + "/f"); }, false},
      {"a file", [](const std::string& P) { WriteFileText(P); }, false},
      {"missing", [](const std::string&) {}, false},
      {"link to an empty folder", [&](const std::string& P) { MakeLink(Empty, P); }, false},
      {"empty folder", [](const std::string& P) { MakeDir(P); }, true},
  };
  int N = 0;
  for (const Case& C : Cases) {
    const std::string P = Tree + "/case" + std::to_string(N++);
    C.Make(P);
    const bool Before = Exists(P);
    ASSERT_TRUE(kxtest::InsideTempHome(P));
    EXPECT_EQ(DeleteEmptyFolder(U16(P)), C.Deleted) << C.What;
    EXPECT_EQ(Exists(P), Before && !C.Deleted) << C.What;
  }
  EXPECT_TRUE(IsFolder(U16(Empty)));
  EXPECT_FALSE(DeleteEmptyFolder(u""));
  EXPECT_FALSE(DeleteEmptyFolder(u"/"));
}

// A thread keeps exchanging a folder of the tree with a link to the sentinels
// while Delete deletes the tree; the walk must never reach through the link.
// Below the exchanged folder hangs a chain of ChainLevels folders. Delete
// runs at most MaxRounds times, on a fresh tree each time.
void DeleteTreeTest::DeleteWhileSwapping(int ChainLevels, const std::function<bool()>& Delete,
                                         int MaxRounds) {
  const std::string Probe = Base + "/probe";
  MakeDir(Probe);
  MakeLink(Outside, Base + "/probe-link");
  if (renameat2(AT_FDCWD, Probe.c_str(), AT_FDCWD, (Base + "/probe-link").c_str(), RENAME_EXCHANGE) != 0)
    GTEST_SKIP() << "the file system cannot exchange names";
  ASSERT_EQ(unlink(Probe.c_str()), 0);
  ASSERT_EQ(rmdir(Tree.c_str()), 0);

  // At least MinRounds rounds however slow the machine (up to a minute),
  // then more until MaxRounds or 8 seconds.
  const int MinRounds = std::min(100, MaxRounds);
  const auto Start = std::chrono::steady_clock::now();
  const auto Enough = [&](int Rounds) {
    const auto Spent = std::chrono::steady_clock::now() - Start;
    return Rounds >= MaxRounds || Spent >= std::chrono::seconds(60) ||
           (Rounds >= MinRounds && Spent >= std::chrono::seconds(8));
  };
  int Rounds = 0, Swaps = 0;
  for (; !Enough(Rounds); ++Rounds) {
    // Odd rounds keep the link inside the tree, even ones outside it, so the
    // exchange also moves a folder of the tree out.
    const std::string Link = Rounds % 2 ? Tree + "/lnk" : Base + "/lnk";
    MakeDir(Tree);
    MakeDir(Tree + "/sub");
    for (int I = 0; I < 8; ++I) WriteFileText(Tree + "/sub/f" + std::to_string(I));
    MakeDir(Tree + "/sub/inner");
    WriteFileText(Tree + "/sub/inner/g");
    ASSERT_TRUE(MakeChain(Tree + "/sub/inner", ChainLevels));
    for (int I = 0; I < 8; ++I) WriteFileText(Tree + "/t" + std::to_string(I));
    MakeLink(Outside, Link);
    const std::string Sub = Tree + "/sub";
    std::atomic<bool> Stop{false};
    std::atomic<int> Done{0};
    std::thread Swapper([&] {
      while (!Stop.load())
        if (renameat2(AT_FDCWD, Sub.c_str(), AT_FDCWD, Link.c_str(), RENAME_EXCHANGE) == 0) ++Done;
    });
    ASSERT_TRUE(kxtest::InsideTempHome(Tree));
    const bool Deleted = Delete();
    Stop = true;
    Swapper.join();
    Swaps += Done.load();
    ExpectSentinels();
    // The exchanges may make the deletion fail, but it never reports success
    // while what it deletes is still there.
    std::error_code Missing;
    if (Deleted) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(Tree + "/t0", Missing))) << "round " << Rounds;
      EXPECT_FALSE(fs::exists(fs::symlink_status(Tree + "/sub", Missing))) << "round " << Rounds;
    }
    ASSERT_FALSE(HasFailure()) << "round " << Rounds;
    std::error_code Ec;
    fs::remove_all(Tree, Ec);
    fs::remove_all(Base + "/lnk", Ec);
  }
  EXPECT_GE(Rounds, MinRounds);
  EXPECT_GT(Swaps, 0);
}

TEST_F(DeleteTreeTest, SurvivesALinkSwappedInDuringTheWalk) {
  DeleteWhileSwapping(0, [&] { return DeleteTree(U16(Tree)); });
}

// While it lives, the process can open only Free more descriptors.
class FewDescriptors {
 public:
  explicit FewDescriptors(int Free) {
    getrlimit(RLIMIT_NOFILE, &FOld);
    std::vector<int> Fds;
    for (int I = 0; I < Free; ++I) Fds.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
    for (int Fd : Fds) close(Fd);
    rlimit Limit = FOld;
    Limit.rlim_cur = rlim_t(Fds.back()) + 1;  // open() gives the lowest free numbers
    EXPECT_TRUE(Fds.back() >= 0 && setrlimit(RLIMIT_NOFILE, &Limit) == 0);
  }
  ~FewDescriptors() { setrlimit(RLIMIT_NOFILE, &FOld); }
  FewDescriptors(const FewDescriptors&) = delete;
  FewDescriptors& operator=(const FewDescriptors&) = delete;

 private:
  rlimit FOld;
};

// The same where the walk may hold only two folders open: it keeps closing
// the exchanged folder and reopening it by name on the way down and back.
TEST_F(DeleteTreeTest, SurvivesALinkSwappedInWhileReopeningByName) {
  DeleteWhileSwapping(3, [&] {
    FewDescriptors Few(3);  // the top's parent and two levels
    return DeleteTree(U16(Tree));
  });
}

// A folder of another place bound into the tree is a mount point of the same
// file system (same device number): the walk leaves it, with what it shows,
// and answers False. Runs in a private mount namespace of a child process.
TEST_F(DeleteTreeTest, NeverEntersAMountPoint) {
  ASSERT_NO_FATAL_FAILURE(MakeTreeAroundAMountPoint());
  std::string Why;
  const int Result = DeleteAroundAMountPoint([](const std::string& T) { return DeleteTree(U16(T)); }, Why);
  if (Result == kxtest::ChildSkips) GTEST_SKIP() << Why;
  EXPECT_EQ(Result, 0);
  EXPECT_TRUE(Exists(Tree + "/a0/mnt"));
  ExpectSentinels();
}

// An item that is itself a mount point (another file system, or a folder of
// the same one bound there) stays whole: nothing it shows is deleted, and
// the answer is False, by path and below a base alike. Runs in a private
// mount namespace of a child process.
TEST_F(DeleteTreeTest, AnItemThatIsAMountPointStaysWhole) {
  const std::string T = Tree, B = Base, Source = Outside;
  std::string Why;
  const int Result = kxtest::RunWithPrivateMounts(
      [&] {
        for (const bool Bind : {true, false}) {
          if (Bind ? mount(Source.c_str(), T.c_str(), nullptr, MS_BIND, nullptr) != 0
                   : mount("tmpfs", T.c_str(), "tmpfs", 0, "size=1m") != 0)
            return kxtest::SkipChild(Bind ? "binding a folder at the item" : "mounting a tmpfs at the item");
          if (!Bind && (mkdir((T + "/sub").c_str(), 0755) != 0 || !kxtest::MakeFile(T + "/sub/sentinel0"))) return 10;
          const std::string Shown = Bind ? T + "/sentinel0" : T + "/sub/sentinel0";
          if (DeleteTree(U16(T)) || !Exists(Shown)) return 11;
          if (DeleteTreeBelow(U16(B), {u"tree"}) || !Exists(Shown)) return 12;
          if (umount(T.c_str()) != 0) return 13;
        }
        return 0;
      },
      Why);
  if (Result == kxtest::ChildSkips) GTEST_SKIP() << Why;
  EXPECT_EQ(Result, 0);
  ExpectSentinels();
}

// Before Linux 5.8 statx tells no mount id, and before 4.11 there is no
// statx: the walk then asks name_to_handle_at, and on a file system without
// file handles /proc/self/fdinfo. A child plays each such kernel, its system
// calls answering ENOSYS as there once its mounts are made. A folder of the
// same file system bound at the item, and one bound inside the tree, stay
// with what they show; the rest of the tree goes, levels deeper than the
// walk keeps open (reopened by name and checked) included. Where nothing
// tells the mounts apart (no /proc either), nothing that may be a mount
// point is entered: the item stays whole, and emptying it takes only what
// is no folder.
TEST_F(DeleteTreeTest, MountPointsStayWhereTheKernelTellsNoMountId) {
  struct Kernel {
    const char* What;
    std::vector<long> Refused;  // system calls that answer ENOSYS
    bool NoProc;                // /proc covered by an empty file system
    bool MountsTold;            // whether the walk can still tell mounts apart
  };
  const Kernel Kernels[] = {
      {"statx with mount ids", {}, false, true},
      {"no statx", {SYS_statx}, false, true},
      {"no statx, no name_to_handle_at", {SYS_statx, SYS_name_to_handle_at}, false, true},
      {"no statx, no name_to_handle_at, no /proc", {SYS_statx, SYS_name_to_handle_at}, true, false},
  };
  for (const Kernel& K : Kernels) {
    for (int I = 0; I < 5; ++I) WriteFileText(Outside + "/sentinel" + std::to_string(I));
    std::error_code Ec;
    fs::remove_all(Tree, Ec);
    MakeDir(Tree);
    ASSERT_NO_FATAL_FAILURE(MakeTreeAroundAMountPoint());
    WriteFileText(Tree + "/top");
    const std::string T = Tree, B = Base, Source = Outside, Inner = Tree + "/a0/mnt";
    std::string Why;
    const int Result = kxtest::RunWithPrivateMounts(
        [&] {
          if (mount(Source.c_str(), T.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return kxtest::SkipChild("binding a folder at the item");
          if (K.NoProc && mount("tmpfs", "/proc", "tmpfs", 0, "size=1m") != 0)
            return kxtest::SkipChild("covering /proc");
          if (!kxtest::RefuseCalls(K.Refused)) return kxtest::SkipChild("refusing calls by a seccomp filter");
          // The item is a mount point: it stays whole.
          if (DeleteTree(U16(T)) || !Exists(T + "/sentinel0")) return 10;
          if (DeleteTreeBelow(U16(B), {u"tree"}) || !Exists(T + "/sentinel0")) return 11;
          if (umount(T.c_str()) != 0) return 12;
          if (mount(Source.c_str(), Inner.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return kxtest::SkipChild("binding a folder inside the tree");
          if (K.MountsTold) {
            if (DeleteTree(U16(T)) || !Exists(Inner + "/sentinel0")) return 13;
            if (Exists(T + "/top") || Exists(T + "/a0/f") || Exists(T + "/b")) return 14;
          } else {
            if (DeleteTree(U16(T)) || !Exists(T + "/top") || !Exists(Inner + "/sentinel0")) return 15;
            if (EmptyFolder(T) || Exists(T + "/top") || !Exists(T + "/a0/f") || !Exists(T + "/b/g")) return 16;
          }
          return 0;
        },
        Why);
    if (Result == kxtest::ChildSkips) GTEST_SKIP() << K.What << ": " << Why;
    EXPECT_EQ(Result, 0) << K.What;
    ExpectSentinels();
  }
}

// Depth costs no descriptors: a chain far deeper than the process may open
// goes whole, and a locked folder deep down is left without endless passes.
// Where neither statx nor name_to_handle_at tells a folder's mount, each
// level's look at /proc/self/fdinfo takes a descriptor of its own, so the
// walk must keep one free below the limit.
TEST_F(DeleteTreeTest, ADeepChainGoesUnderALowDescriptorLimit) {
  constexpr int Levels = 256;
  struct Case {
    const char* What;
    int Locked;                 // the level made read-only; 0: none
    std::vector<long> Refused;  // system calls that answer ENOSYS
  };
  const Case Cases[] = {
      {"statx with mount ids", 0, {}},
      {"statx with mount ids, a level locked", 200, {}},
      {"no statx, no name_to_handle_at", 0, {SYS_statx, SYS_name_to_handle_at}},
      {"no statx, no name_to_handle_at, a level locked", 200, {SYS_statx, SYS_name_to_handle_at}},
  };
  const std::string T = Tree;
  ASSERT_TRUE(kxtest::InsideTempHome(T));
  kxtest::SkippedCases Skipped;
  for (const Case& C : Cases) {
    const int Locked = C.Locked;
    std::error_code Ec;
    fs::remove_all(T, Ec);
    MakeDir(T);
    ASSERT_TRUE(MakeChain(T, Levels));
    kxtest::GiveToUnprivileged(Base);
    if (Locked) {
      ASSERT_EQ(chmod(ChainPath(T, Locked).c_str(), 0555), 0);
    }
    const int Result = kxtest::RunUnprivileged([&] {
      if (!C.Refused.empty() && !kxtest::RefuseCalls(C.Refused)) return kxtest::ChildSkips;
      rlimit Limit;
      if (getrlimit(RLIMIT_NOFILE, &Limit) != 0) return 10;
      Limit.rlim_cur = 64;
      if (setrlimit(RLIMIT_NOFILE, &Limit) != 0) return 11;
      const bool Answer = DeleteTree(U16(T));
      if (!Locked) return Answer ? (Exists(T) ? 12 : 0) : 13;
      if (Answer) return 14;
      // Above the locked folder only the chain is left, below it nothing.
      const std::string Above = ChainPath(T, Locked - 1), At = ChainPath(T, Locked);
      if (Exists(Above + "/f") || Exists(Above + "/s")) return 15;
      if (!Exists(At + "/f") || Exists(At + "/s/g")) return 16;
      if (!Exists(At + "/d") || Exists(At + "/d/d")) return 17;
      return 0;
    });
    if (Locked) chmod(ChainPath(T, Locked).c_str(), 0755);
    if (Result == kxtest::ChildSkips) {
      Skipped.Add(C.What, "no seccomp filter can refuse the calls here");
      continue;
    }
    EXPECT_EQ(Result, 0) << C.What;
  }
  if (Skipped.Any()) GTEST_SKIP() << Skipped;
}

// ---- emptying a folder ----

TEST_F(DeleteTreeTest, DeleteFolderContentsKeepsTheFolderAndFollowsNoLink) {
  MakeDir(Tree + "/.hidden");
  WriteFileText(Tree + "/.hidden/.dotfile");
  MakeDir(Tree + "/a");
  MakeDir(Tree + "/a/b");
  WriteFileText(Tree + "/a/b/deep");
  WriteFileText(Tree + "/readonly");
  ASSERT_EQ(chmod((Tree + "/readonly").c_str(), 0444), 0);
  MakeDir(Tree + "/raw\xFF\xFE");  // not UTF-8
  WriteFileText(Tree + "/raw\xFF\xFE/\x80name");
  MakeLink(Outside, Tree + "/a/to-outside");
  MakeLink(Outside + "/sentinel0", Tree + "/to-file");
  MakeLink(Tree + "/a", Tree + "/to-inside");
  MakeDir(Tree + "/c");
  ASSERT_TRUE(MakeChain(Tree + "/c", 100));  // deeper than the walk keeps open
  ASSERT_TRUE(kxtest::InsideTempHome(Tree));
  EXPECT_TRUE(EmptyFolder(Tree));
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(Tree)));
  EXPECT_EQ(Listing(Tree), std::vector<std::string>{});
  ExpectSentinels();
  EXPECT_TRUE(EmptyFolder(Tree));  // already empty
}

// A reference whose item is no folder, or no longer the folder it was made
// from, empties nothing: not a link's target, not a folder put in its place.
TEST_F(DeleteTreeTest, DeleteFolderContentsRefusesAnythingButTheFolder) {
  struct Case {
    const char* What;
    std::function<void(const std::string&)> Make;    // the item the reference is made from
    std::function<void(const std::string&)> Change;  // after the reference is made
  };
  const auto Folder = [](const std::string& P) {
    MakeDir(P);
    WriteFileText(P + "/keep");
  };
  const auto Nothing = [](const std::string&) {};
  const Case Cases[] = {
      {"a link to a folder", [&](const std::string& P) { MakeLink(Outside, P); }, Nothing},
      {"a file", [](const std::string& P) { WriteFileText(P); }, Nothing},
      {"a link swapped in",
       Folder,
       [&](const std::string& P) {
         ASSERT_EQ(rename(P.c_str(), (P + "-moved").c_str()), 0);
         MakeLink(P + "-moved", P);
       }},
      {"another folder put in its place",
       Folder,
       [&](const std::string& P) {
         ASSERT_EQ(rename(P.c_str(), (P + "-moved").c_str()), 0);
         Folder(P);
       }},
      {"gone", Folder, [](const std::string& P) { fs::remove_all(P); }},
  };
  int N = 0;
  for (const Case& C : Cases) {
    const std::string P = Tree + "/case" + std::to_string(N++);
    C.Make(P);
    platform::FSRef Ref;
    ASSERT_EQ(PathToRef(U16(P), Ref), platform::noErr) << C.What;
    C.Change(P);
    const std::vector<std::string> Before = Listing(Base);
    ASSERT_TRUE(kxtest::InsideTempHome(P));
    EXPECT_FALSE(DeleteFolderContents(Ref)) << C.What;
    EXPECT_EQ(Listing(Base), Before) << C.What;
  }
}

// What cannot go stays, the rest goes, and the answer is False.
TEST_F(DeleteTreeTest, DeleteFolderContentsLeavesExactlyWhatCannotGo) {
  ASSERT_NO_FATAL_FAILURE(LockPartOfTree([&] {
    MakeDir(Tree + "/locked/sub");  // writable itself: emptied, but stays in locked
    WriteFileText(Tree + "/locked/sub/x");
    MakeDir(Tree + "/locked/sub/deeper");
  }));
  ASSERT_TRUE(kxtest::InsideTempHome(Tree));
  const std::string T = Tree;
  EXPECT_EQ(kxtest::RunUnprivileged([&] { return EmptyFolder(T) ? 10 : 0; }), 0);
  chmod((Tree + "/locked").c_str(), 0755);
  EXPECT_EQ(Listing(Tree), (std::vector<std::string>{"locked", "locked/stuck", "locked/sub"}));
}

// The walk holds two folders open at most, so the exchanged folder and the
// kept top itself are reopened by name again and again.
TEST_F(DeleteTreeTest, DeleteFolderContentsSurvivesALinkSwappedInDuringTheWalk) {
  DeleteWhileSwapping(
      3,
      [&] {
        FewDescriptors Few(3);  // the top's parent and two levels
        return EmptyFolder(Tree);
      },
      150);
}

// As NeverEntersAMountPoint: the mount point and what it shows stay, the rest
// of the contents goes, the folder stays, and the answer is False.
TEST_F(DeleteTreeTest, DeleteFolderContentsNeverEntersAMountPoint) {
  ASSERT_NO_FATAL_FAILURE(MakeTreeAroundAMountPoint());
  std::string Why;
  const int Result = DeleteAroundAMountPoint([](const std::string& T) { return EmptyFolder(T); }, Why);
  if (Result == kxtest::ChildSkips) GTEST_SKIP() << Why;
  EXPECT_EQ(Result, 0);
  EXPECT_EQ(Listing(Tree), (std::vector<std::string>{"a0", "a0/mnt"}));
  ExpectSentinels();
}

// ---- deleting below a base ----

// Every item below Top as its path from Top, sorted; a link is listed by its
// own name and never entered.
std::vector<std::string> NamesBelow(const std::string& Top) {
  std::vector<std::string> Items;
  for (const fs::directory_entry& E : fs::recursive_directory_iterator(Top))
    Items.push_back(E.path().string().substr(Top.size() + 1));
  std::sort(Items.begin(), Items.end());
  return Items;
}

// Tree holds p/q/{file, sub/g} and p/e (empty); Outside holds q/ and e/ too,
// so a walk that went through a link named like them would find something to
// delete there.
class DeleteBelowTest : public DeleteTreeTest {
 protected:
  void SetUp() override {
    DeleteTreeTest::SetUp();
    MakeDir(Tree + "/p");
    for (const std::string& Top : {Tree + "/p", Outside}) {
      MakeDir(Top + "/q");
      WriteFileText(Top + "/q/file");
      MakeDir(Top + "/q/sub");
      WriteFileText(Top + "/q/sub/g");
      MakeDir(Top + "/e");
    }
  }
  void ExpectOutsideWhole() {
    ExpectSentinels();
    EXPECT_EQ(NamesBelow(Outside), (std::vector<std::string>{"e", "q", "q/file", "q/sub", "q/sub/g", "sentinel0",
                                                          "sentinel1", "sentinel2", "sentinel3", "sentinel4"}));
  }
};

using DeleteBelowAnySystem = Refusing<DeleteBelowTest>;
INSTANTIATE_TEST_SUITE_P(Refused, DeleteBelowAnySystem, ::testing::ValuesIn(Refusals), RefusalName);

// Each case is run three times on a fresh fixture: DeleteTreeBelow; the look
// (with and without the listing) and DeleteEmptyFolderBelow; and
// DeleteNonFolderBelow.
TEST_P(DeleteBelowAnySystem, DeletesOnlyAlongFoldersThatAreNoLinks) {
  UnderRefusal([&] {
    using Names = std::vector<UnicodeString>;
    struct Case {
      const char* What;
      std::function<void()> Make;  // changes to the fixture
      Names Path;
      bool Tree, Empty, NonFolder;      // the answers of DeleteTreeBelow, DeleteEmptyFolderBelow, DeleteNonFolderBelow
      std::vector<std::string> Left;    // Tree's listing after DeleteTreeBelow
      TItemKind Kind;                   // ItemKindBelow's answer, folders listed
    };
    const std::vector<std::string> Whole = {"p", "p/e", "p/q", "p/q/file", "p/q/sub", "p/q/sub/g"};
    const auto LinkAt = [&](const std::string& Name, const std::string& Target) {
      return [this, Name, Target] { MakeLink(Target, Tree + "/" + Name); };
    };
    const auto NodeAt = [&](const std::string& Name, mode_t Type) {
      return [this, Name, Type] { ASSERT_EQ(mknod((Tree + "/" + Name).c_str(), Type | 0644, 0), 0) << Name; };
    };
    const auto Plus = [&](std::vector<std::string> L, const std::string& Extra) {
      L.push_back(Extra);
      std::sort(L.begin(), L.end());
      return L;
    };
    using K = TItemKind;
    const Case Cases[] = {
        {"a folder", nullptr, {u"p", u"q"}, true, false, false, {"p", "p/e"}, K::Folder},
        {"a folder deeper", nullptr, {u"p", u"q", u"sub"}, true, false, false, {"p", "p/e", "p/q", "p/q/file"},
         K::Folder},
        {"an empty folder", nullptr, {u"p", u"e"}, true, true, false,
         {"p", "p/q", "p/q/file", "p/q/sub", "p/q/sub/g"}, K::EmptyFolder},
        {"a file last", nullptr, {u"p", u"q", u"file"}, true, false, true, {"p", "p/e", "p/q", "p/q/sub", "p/q/sub/g"},
         K::Other},
        {"a FIFO last", NodeAt("p/n", S_IFIFO), {u"p", u"n"}, true, false, true, Whole, K::Other},
        {"a socket last", NodeAt("p/n", S_IFSOCK), {u"p", u"n"}, true, false, true, Whole, K::Other},
        {"missing last", nullptr, {u"p", u"x"}, true, false, false, Whole, K::None},
        {"missing on the way", nullptr, {u"x", u"q"}, true, false, false, Whole, K::None},
        {"a link on the way", LinkAt("l", Outside), {u"l", u"q"}, false, false, false, Plus(Whole, "l"), K::Unknown},
        {"a link on the way to an empty folder", LinkAt("l", Outside), {u"l", u"e"}, false, false, false,
         Plus(Whole, "l"), K::Unknown},
        {"a link further down the way", [&] { MakeLink(Outside, Tree + "/p/l"); }, {u"p", u"l", u"q"}, false, false,
         false, Plus(Whole, "p/l"), K::Unknown},
        {"a link on the way to nothing", LinkAt("l", Outside + "/none"), {u"l", u"q"}, true, false, false,
         Plus(Whole, "l"), K::None},
        {"a link on the way to a file", LinkAt("l", Outside + "/sentinel0"), {u"l", u"q"}, true, false, false,
         Plus(Whole, "l"), K::None},
        {"a file on the way", nullptr, {u"p", u"q", u"file", u"x"}, true, false, false, Whole, K::None},
        // A final link is the item itself, whatever it leads to.
        // The look reads the folder a final link leads to, never changing it.
        {"a final link to a folder", LinkAt("p/fl", Outside + "/q"), {u"p", u"fl"}, true, false, true, Whole,
         K::FolderLink},
        {"a final link to an empty folder", LinkAt("p/fl", Outside + "/e"), {u"p", u"fl"}, true, false, true, Whole,
         K::Other},
        {"a final link to a link to a folder", LinkAt("p/fl", Tree + "/p/q"), {u"p", u"fl"}, true, false, true,
         Whole, K::FolderLink},
        {"a final link to itself", LinkAt("p/fl", "fl"), {u"p", u"fl"}, true, false, true, Whole, K::Other},
        {"a final link to a file", LinkAt("p/fl", Outside + "/sentinel0"), {u"p", u"fl"}, true, false, true, Whole,
         K::Other},
        {"a final link to nothing", LinkAt("p/fl", Outside + "/none"), {u"p", u"fl"}, true, false, true, Whole,
         K::Other},
        {"no names", nullptr, {}, false, false, false, Whole, K::Unknown},
        {"an empty name", nullptr, {u"p", u""}, false, false, false, Whole, K::Unknown},
        {"a dot", nullptr, {u"p", u"."}, false, false, false, Whole, K::Unknown},
        {"two dots", nullptr, {u"p", u"q", u".."}, false, false, false, Whole, K::Unknown},
        {"a slash in a name", nullptr, {u"p/q"}, false, false, false, Whole, K::Unknown},
        {"a zero in a name", nullptr, {u"p", UnicodeString(u"q\0", 2)}, false, false, false, Whole, K::Unknown},
    };
    enum Pass { TreePass, EmptyPass, NonFolderPass };
    for (const Pass P : {TreePass, EmptyPass, NonFolderPass}) {
      for (const Case& C : Cases) {
        std::error_code Ec;
        fs::remove_all(Tree, Ec);
        MakeDir(Tree);
        MakeDir(Tree + "/p");
        MakeDir(Tree + "/p/q");
        WriteFileText(Tree + "/p/q/file");
        MakeDir(Tree + "/p/q/sub");
        WriteFileText(Tree + "/p/q/sub/g");
        MakeDir(Tree + "/p/e");
        if (C.Make) C.Make();
        const std::vector<std::string> Before = NamesBelow(Tree);
        std::string Item;  // the item's path from Tree
        for (const UnicodeString& N : C.Path) {
          if (!Item.empty()) Item += '/';
          Item += UnicodeToUTF8(N);
        }
        ASSERT_TRUE(kxtest::InsideTempHome(Tree));
        if (P == EmptyPass) {
          // The look changes nothing, and a folder seen without its listing is just a folder.
          EXPECT_EQ(ItemKindBelow(U16(Tree), C.Path, true), C.Kind) << C.What;
          const K Unlisted = C.Kind == K::EmptyFolder ? K::Folder : C.Kind == K::FolderLink ? K::Other : C.Kind;
          EXPECT_EQ(ItemKindBelow(U16(Tree), C.Path), Unlisted) << C.What;
          EXPECT_EQ(NamesBelow(Tree), Before) << C.What;
          EXPECT_EQ(DeleteEmptyFolderBelow(U16(Tree), C.Path), C.Empty) << C.What;
          // Only an empty folder, never a link, goes.
          std::vector<std::string> Expected = Before;
          if (C.Empty) std::erase(Expected, Item);
          EXPECT_EQ(NamesBelow(Tree), Expected) << C.What;
        } else if (P == NonFolderPass) {
          EXPECT_EQ(DeleteNonFolderBelow(U16(Tree), C.Path), C.NonFolder) << C.What;
          // The item alone goes, never a folder.
          std::vector<std::string> Expected = Before;
          if (C.NonFolder) std::erase(Expected, Item);
          EXPECT_EQ(NamesBelow(Tree), Expected) << C.What;
        } else {
          EXPECT_EQ(DeleteTreeBelow(U16(Tree), C.Path), C.Tree) << C.What;
          EXPECT_EQ(NamesBelow(Tree), C.Left) << C.What;
        }
        ExpectOutsideWhole();
      }
    }
  });
}

// Base is opened as given: a link to it is followed, an empty base refused.
TEST_F(DeleteBelowTest, TheBaseItselfMayBeALink) {
  MakeLink(Tree, Base + "/base-link");
  ASSERT_TRUE(kxtest::InsideTempHome(Tree));
  EXPECT_TRUE(DeleteTreeBelow(U16(Base + "/base-link"), {u"p", u"q"}));
  EXPECT_TRUE(DeleteEmptyFolderBelow(U16(Base + "/base-link/"), {u"p", u"e"}));
  EXPECT_EQ(NamesBelow(Tree), std::vector<std::string>{"p"});
  EXPECT_FALSE(DeleteTreeBelow(u"", {u"p"}));
  EXPECT_FALSE(DeleteEmptyFolderBelow(u"", {u"p"}));
  EXPECT_TRUE(Exists(Tree + "/p"));
  ExpectOutsideWhole();
}

// A folder on the way that can be read but not searched (mode 600) hides its
// items: the look answers Unknown, never None, and nothing is deleted there.
// One that cannot be read but searched (300) shows them.
TEST_F(DeleteBelowTest, AnUnsearchableFolderOnTheWayIsUnknownNotMissing) {
  ASSERT_TRUE(kxtest::InsideTempHome(Tree));
  kxtest::GiveToUnprivileged(Tree);
  const struct {
    mode_t Mode;
    TItemKind Q, Missing;  // the looks at p/q and at p/x
  } Cases[] = {{0600, TItemKind::Unknown, TItemKind::Unknown}, {0300, TItemKind::Folder, TItemKind::None}};
  for (const auto& C : Cases) {
    ASSERT_EQ(chmod((Tree + "/p").c_str(), C.Mode), 0);
    const int Result = kxtest::RunUnprivileged([&] {
      if (ItemKindBelow(U16(Tree), {u"p", u"q"}) != C.Q) return 10;
      if (ItemKindBelow(U16(Tree), {u"p", u"x"}) != C.Missing) return 11;
      if (C.Q == TItemKind::Unknown && DeleteTreeBelow(U16(Tree), {u"p", u"q"})) return 12;
      return 0;
    });
    ASSERT_EQ(chmod((Tree + "/p").c_str(), 0755), 0);
    EXPECT_EQ(Result, 0) << std::oct << C.Mode;
    EXPECT_TRUE(Exists(Tree + "/p/q/sub/g"));
  }
  ExpectOutsideWhole();
}

// A base deeper than the kernel takes as one path is still reached, one part
// at a time: its items are looked at and deleted like any other.
TEST_F(DeleteBelowTest, ABaseLongerThanOnePathIsReached) {
  const kxtest::DeepFolder Deep(Tree, 18, 250);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_GT(Deep.Path.size(), size_t(PATH_MAX));
  MakeDir("p");
  MakeDir("p/q");
  WriteFileText("p/q/file");
  MakeDir("p/e");
  EXPECT_EQ(ItemKindBelow(U16(Deep.Path), {u"p", u"q"}), TItemKind::Folder);
  EXPECT_EQ(ItemKindBelow(U16(Deep.Path + "/"), {u"p", u"e"}, true), TItemKind::EmptyFolder);
  EXPECT_TRUE(DeleteTreeBelow(U16(Deep.Path), {u"p", u"q"}));
  EXPECT_TRUE(DeleteEmptyFolderBelow(U16(Deep.Path), {u"p", u"e"}));
  EXPECT_EQ(NamesBelow("."), (std::vector<std::string>{"p"}));
  ExpectOutsideWhole();
}

// A thread keeps exchanging the folder v on the way with a link to Outside,
// which holds a "q" of its own, while DeleteTreeBelow(Tree, v, q) runs: the
// walk either deletes Tree/v/q or answers False, and never reaches Outside/q.
TEST_F(DeleteBelowTest, SurvivesALinkSwappedInOnTheWay) {
  const std::string V = Tree + "/v", Link = Tree + "/lnk";
  MakeDir(V);
  MakeLink(Outside, Link);
  if (renameat2(AT_FDCWD, V.c_str(), AT_FDCWD, Link.c_str(), RENAME_EXCHANGE) != 0)
    GTEST_SKIP() << "the file system cannot exchange names";
  ASSERT_TRUE(kxtest::InsideTempHome(Tree));
  int Answers[2] = {0, 0};
  for (int Round = 0; Round < 200; ++Round) {
    std::error_code Ec;
    fs::remove_all(V, Ec);
    fs::remove_all(Link, Ec);
    MakeDir(V);
    MakeDir(V + "/q");
    for (int I = 0; I < 4; ++I) WriteFileText(V + "/q/f" + std::to_string(I));
    MakeLink(Outside, Link);
    std::atomic<bool> Stop{false};
    std::atomic<int> Swaps{0};
    std::thread Swapper([&] {
      while (!Stop.load())
        if (renameat2(AT_FDCWD, V.c_str(), AT_FDCWD, Link.c_str(), RENAME_EXCHANGE) == 0) ++Swaps;
    });
    while (Swaps.load() < 1 + Round % 2) std::this_thread::yield();  // either side may be at v now
    const bool Deleted = DeleteTreeBelow(U16(Tree), {u"v", u"q"});
    Stop = true;
    Swapper.join();
    ++Answers[Deleted];
    ExpectOutsideWhole();
    ASSERT_FALSE(HasFailure()) << "round " << Round;
  }
  EXPECT_GT(Answers[0] + Answers[1], 0);
}

}  // namespace
