/*
 * Checks macro expansion in paths, the macro registry, relative paths, small text helpers on paths
 * and names, and folder snapshots. The macro tests pin AppFolder and set environment variables
 * first, because ExpandPath depends on both; the registry is global and is not emptied between
 * them. The folder tests build real files under a temporary Root. The snapshot tests change that
 * folder, call Update and compare its result, the names reported to the virtual callbacks and the
 * entries now held.
 */
#include "services/kxFileUtils.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "core/kxUTF8.h"
#include "services/jdSystemFolders.h"
#include "tests/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using kxtest::U16;

// Asked for at run time, because the folder differs from machine to machine and cannot be written
// into the tables.
UnicodeString TempFolder() { return GetTempFolder(false, false); }
// The one folder that %APPDATA%, %LOCALAPPDATA% and %PROGRAMDATA% are all expected to give.
UnicodeString Preferences() { return GetAppDataFolder(adft_SharedUser, false); }

// AppFolder pinned to /Apps/Kit for each test and put back afterwards.
class PathMacroTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FSaved = AppFolder;
    AppFolder = u"/Apps/Kit";
  }
  void TearDown() override { AppFolder = FSaved; }
  // GoogleTest makes a new fixture object for each test, so this guard starts anew with each one.
  kxtest::EnvGuard Env;

 private:
  UnicodeString FSaved;
};

TEST_F(PathMacroTest, ExpandPath) {
  // Null unsets the variable, so the macro has no value and must stay in the path as written.
  Env.Set("NOSUCHVAR", nullptr);
  Env.Set("KX_HOLDER", "%TEMP%");
  Env.Set("KX_DEEP", "one\\two");
  // Macros are replaced first; a result that is still relative is then put under AppFolder.
  // "%TARGETOS%\lib" becomes "linux/lib" and so "/Apps/Kit/linux/lib", while "%TEMP%" is already
  // absolute and stays. In the first row the leading "../" takes "Kit" off the folder, leaving
  // "/Apps".
  const struct {
    UnicodeString Path, Want;
  } Cases[] = {
      {u"..\\Common\\Resources\\icons.kxres", u"/Apps/Common/Resources/icons.kxres"},
      {u"x/y", u"/Apps/Kit/x/y"},
      {u"/abs/x", u"/abs/x"},
      {u"%TARGETOS%\\lib", u"/Apps/Kit/linux/lib"},
      {u"%NOSUCHVAR%/x", u"/Apps/Kit/%NOSUCHVAR%/x"},
      {u"%temp%", TempFolder()},
      {u"%TEMP%", TempFolder()},
      {u"%Temp%\\a\\b", TempFolder() + u"/a/b"},
      {u"%APPDATA%/x", Preferences() + u"/x"},
      {u"%LOCALAPPDATA%", Preferences()},
      {u"%PROGRAMDATA%", Preferences()},
      // A value is inserted as it is and never searched for macros again.
      {u"%KX_HOLDER%/y", u"/Apps/Kit/%TEMP%/y"},
      // Backslashes inside a value are separators too.
      {u"%KX_DEEP%/x", u"/Apps/Kit/one/two/x"},
      // Kept as it is: "%SYSTEMROOT%" loses its "/" and so has no value.
      {u"%SYSTEMROOT%/etc", u"/Apps/Kit/%SYSTEMROOT%/etc"},
      {u"", u"/Apps/Kit"},
      {u"%", u"/Apps/Kit/%"},
      {u"%%/x", u"/Apps/Kit/%%/x"},
      {u"a%TARGETOS", u"/Apps/Kit/a%TARGETOS"},
  };
  for (const auto& C : Cases) EXPECT_EQ(ExpandPath(C.Path), C.Want) << UnicodeToUTF8(C.Path);
  // An empty temp folder would let the %TEMP% rows prove little, and the next line reads its first
  // unit.
  ASSERT_FALSE(TempFolder().empty());
  EXPECT_EQ(TempFolder()[0], u'/');
}

TEST_F(PathMacroTest, MacroLookupOrder) {
  Env.Set("KX_ORDER", "/from/env");
  Env.Set("TARGETOS", "/from/env");
  // Must come before the registration below, which hides the environment value from then on.
  EXPECT_EQ(ExpandPathMacros(u"%KX_ORDER%", false), u"/from/env");
  ASSERT_TRUE(RegisterPathMacro(u"KX_ORDER", u"/from/registry", false));
  // Looked up in lower case although it was registered in upper case.
  EXPECT_EQ(ExpandPathMacros(u"%kx_order%", false), u"/from/registry");
  // A built-in name always wins over a registered one and the environment.
  ASSERT_TRUE(RegisterPathMacro(u"%TARGETOS%", u"/from/registry", false));
  EXPECT_EQ(ExpandPathMacros(u"%TARGETOS%", false), u"linux");
  // The shape follows Slash; a name given without its signs is wrapped and
  // looked up without the slash.
  EXPECT_EQ(ExpandPathMacros(u"%TARGETOS%", true), u"linux/");
  EXPECT_EQ(ExpandPathMacros(u"TARGETOS", true), u"linux");
  EXPECT_EQ(ExpandPathMacros(u"TEMP", true), TempFolder());
  EXPECT_EQ(ExpandPathMacros(u"%TEMP%", true), TempFolder() + u"/");
  // The value is the root itself: with the slash it is "/", and without the slash nothing remains.
  // That is why ExpandPath treats this macro as having no value.
  EXPECT_EQ(ExpandPathMacros(u"%SYSTEMROOT%", true), u"/");
  EXPECT_EQ(ExpandPathMacros(u"%SYSTEMROOT%", false), u"");
  EXPECT_EQ(ExpandPathMacros(u"", true), u"");
  EXPECT_EQ(ExpandPathMacros(u"%", true), u"");
}

TEST_F(PathMacroTest, MacrosInPlace) {
  // Set but empty counts like no value: the macro stays in the text.
  Env.Set("KX_EMPTY", "");
  const struct {
    UnicodeString Path;
    // When true, just a macro at the very start is replaced, and the text after it is not
    // searched.
    bool AtStartOnly;
    UnicodeString Want;
    bool Replaced;
  } Cases[] = {
      {u"%KX_EMPTY%/%TARGETOS%", false, u"%KX_EMPTY%/linux", true},  // the search goes on after an empty one
      {u"%TARGETOS%/%TARGETOS%", false, u"linux/linux", true},
      {u"%TARGETOS%/%TARGETOS%", true, u"linux/%TARGETOS%", true},
      {u"a/%TARGETOS%", true, u"a/%TARGETOS%", false},
      {u"%TARGETOS%/%open", false, u"linux/%open", true},  // no closing sign: the rest stays
      {u"%TARGETOS%%TARGETOS%", false, u"linuxlinux", true},
      {u"%%TARGETOS%", false, u"%%TARGETOS%", false},
      {u"x", false, u"x", false},
  };
  for (const auto& C : Cases) {
    // The function edits its argument, so it works on a copy and the table row stays intact for
    // the message.
    UnicodeString P = C.Path;
    EXPECT_EQ(ExpandMacrosInPlace(P, C.AtStartOnly), C.Replaced) << UnicodeToUTF8(C.Path);
    EXPECT_EQ(P, C.Want) << UnicodeToUTF8(C.Path);
  }

  // FindPathMacro hands back the macro and the position after it.
  int32_t Pos = 1;
  UnicodeString Macro;
  EXPECT_TRUE(FindPathMacro(u"ab%Xy%c", Pos, Macro, true, true));
  EXPECT_EQ(Macro, u"%xy%");
  // Positions are one-based: the macro covers units 3 to 6 of "ab%Xy%c", so the next search starts
  // at 7.
  EXPECT_EQ(Pos, 7);
  EXPECT_FALSE(FindPathMacro(u"ab%Xy%c", Pos, Macro, true, true));
  // A failed search moves Pos beyond the seven units of the text, so a loop running while Pos is
  // inside the text ends.
  EXPECT_GT(Pos, 7);
  Pos = 1;
  // With both flags false the macro at unit 3 is not found from position 1.
  EXPECT_FALSE(FindPathMacro(u"ab%Xy%c", Pos, Macro, false, false));
  Pos = 0;
  EXPECT_FALSE(FindPathMacro(u"", Pos, Macro, false, true));
}

TEST_F(PathMacroTest, Registry) {
  EXPECT_FALSE(RegisterPathMacro(u"", u"/x", false));
  EXPECT_EQ(PathMacroIndex(u"", true), -1);
  ASSERT_TRUE(RegisterPathMacro(u"LIBPATH", u"/lib/kit", false));
  const int32_t I = PathMacroIndex(u"%LIBPATH%", false);
  ASSERT_GE(I, 0);
  // A missing sign on either side is filled in and case is ignored, so each spelling must lead to
  // the same entry.
  for (const char16_t* Name : {u"LIBPATH", u"%LIBPATH", u"LIBPATH%", u"%libpath%"})
    EXPECT_EQ(PathMacroIndex(Name, false), I) << UnicodeToUTF8(Name);
  EXPECT_EQ(PathMacros[size_t(I)].Name, u"%LIBPATH%");
  UnicodeString V;
  EXPECT_TRUE(GetRegisteredPathMacro(u"libpath", V));
  EXPECT_EQ(V, u"/lib/kit");
  EXPECT_EQ(ExpandPath(u"%LIBPATH%\\icons"), u"/lib/kit/icons");
  EXPECT_FALSE(GetRegisteredPathMacro(u"KX_NEVER_REGISTERED", V));

  // Registering again replaces the value and keeps one entry.
  const int32_t Before = PathMacroCount;
  ASSERT_TRUE(RegisterPathMacro(u"%LibPath%", u"/lib/other", false));
  EXPECT_EQ(PathMacroCount, Before);
  EXPECT_TRUE(GetRegisteredPathMacro(u"LIBPATH", V));
  EXPECT_EQ(V, u"/lib/other");

  // An expanded value must be an existing folder; it is stored without its slash.
  EXPECT_FALSE(RegisterPathMacro(u"KX_MISSING", u"%TEMP%\\no\\such\\folder", true));
  // A refused registration leaves no entry behind, not even one without a value.
  EXPECT_EQ(PathMacroIndex(u"KX_MISSING", false), -1);
  EXPECT_TRUE(RegisterPathMacro(u"KX_TMP", u"%TEMP%\\", true));
  EXPECT_TRUE(GetRegisteredPathMacro(u"KX_TMP", V));
  // "%TEMP%\" is stored expanded and without its closing separator, so it equals the plain temp
  // folder.
  EXPECT_EQ(V, TempFolder());

  // The registry grows past its first capacity and keeps every value.
  for (int K = 0; K < 40; ++K)
    ASSERT_TRUE(RegisterPathMacro(U16("KX_MANY_" + std::to_string(K)), U16("/v/" + std::to_string(K)), false));
  // PathMacros.size() is the capacity and PathMacroCount the entries in use, so elements from the
  // count onwards are spare.
  EXPECT_LE(PathMacroCount, int32_t(PathMacros.size()));
  // Read back after the last registration, so entries made before the list grew are checked as
  // well.
  for (int K = 0; K < 40; ++K) {
    ASSERT_TRUE(GetRegisteredPathMacro(U16("KX_MANY_" + std::to_string(K)), V));
    EXPECT_EQ(V, U16("/v/" + std::to_string(K)));
  }
}

TEST(RelativePaths, Resolve) {
  // Each leading "../" takes one folder off the base: "/a/b/c" with "../../x" loses "c" and "b"
  // and gives "/a/x". A closing slash on the base is not a level of its own, and an absolute path
  // ignores the base. Sep is the separator expected in the input; the result uses "/" whichever is
  // given.
  const struct {
    UnicodeString Base, Path;
    char16_t Sep;
    UnicodeString Want;
  } Cases[] = {
      {u"/a/b/c", u"../../x", u'/', u"/a/x"},
      {u"/a/b/c", u"../", u'/', u"/a/b"},
      {u"/a/b/c", u"../../../../x", u'/', u"x"},  // too many: the rest stays relative
      {u"/a/b/c/", u"../x", u'/', u"/a/b/x"},
      {u"/a/b/c", u"..", u'/', u"/a/b/c/.."},      // only "../" groups climb
      {u"/a/b/c", u"x/../y", u'/', u"/a/b/c/x/../y"},
      {u"/a/b/c", u"./x", u'/', u"/a/b/c/./x"},
      {u"/a/b/c", u"", u'/', u"/a/b/c"},
      {u"/a/b/c/", u"", u'/', u"/a/b/c"},
      {u"/a/b/c", u"/abs", u'/', u"/abs"},
      {u"/a/b/c", u"..\\..\\x", u'\\', u"/a/x"},
      {u"\\a\\b", u"y", u'\\', u"/a/b/y"},
      {u"", u"x", u'/', u"x"},
      {u"", u"../x", u'/', u"x"},
      {u"/", u"../x", u'/', u"x"},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(ResolveRelativePath(C.Base, C.Path, C.Sep), C.Want)
        << UnicodeToUTF8(C.Base) << " + " << UnicodeToUTF8(C.Path);

  UnicodeString Out = u"keep";
  // The replacement comes before the character looked for. When nothing is found the answer is
  // false and Out is not written, so a caller has to go on with its own text.
  EXPECT_FALSE(ReplaceCharCopy(Out, u"abc", u'/', u'\\'));
  EXPECT_EQ(Out, u"keep");
  EXPECT_TRUE(ReplaceCharCopy(Out, u"a\\b\\c", u'/', u'\\'));
  EXPECT_EQ(Out, u"a/b/c");
}

TEST(PathTexts, SlashesAndRoots) {
  const struct {
    UnicodeString In;
    bool WithSlash;
    UnicodeString Want;
  } Slashes[] = {{u"/", false, u""}, {u"", true, u""}, {u"", false, u""}, {u"a", true, u"a/"},
                 {u"a/", true, u"a/"}, {u"a//", false, u"a/"}, {u"a", false, u"a"}};
  for (const auto& C : Slashes) {
    UnicodeString S = C.In;
    SetPathSlash(S, C.WithSlash);
    EXPECT_EQ(S, C.Want) << UnicodeToUTF8(C.In) << " " << C.WithSlash;
  }
  EXPECT_TRUE(IsRootPath(u"/"));
  EXPECT_TRUE(IsRootPath(u"//"));
  EXPECT_FALSE(IsRootPath(u"/a"));
  EXPECT_FALSE(IsRootPath(u"a/"));
  EXPECT_FALSE(IsRootPath(u""));
  EXPECT_TRUE(EndsWithSlash(u"a/"));
  EXPECT_FALSE(EndsWithSlash(u""));
  EXPECT_EQ(PathDelimiterOf(u""), u'/');
  EXPECT_EQ(PathDelimiterOf(u"/x"), u'/');
  // Text that does not begin with "/" answers a backslash, even though its own separator is "/";
  // empty text answers "/".
  EXPECT_EQ(PathDelimiterOf(u"x/y"), u'\\');
  UnicodeString S = u"a\\b|c";
  BackslashesToSlashes(S);
  ReplaceWithSlash(S, u'|');
  EXPECT_EQ(S, u"a/b/c");
}

TEST(PathTexts, InvalidNameChars) {
  UnicodeString N = u"a:b/c";
  EXPECT_EQ(ReplaceInvalidNameChars(N, u'_'), 2);
  EXPECT_EQ(N, u"a_b_c");
  N = u"t\tx\\y\x1F\x7F\u00E9";
  // The tab is counted but becomes a blank, not the given "-". The backslash and the control
  // character 0x1F become "-", while 0x7F and the accented letter stay.
  EXPECT_EQ(ReplaceInvalidNameChars(N, u'-'), 3);
  EXPECT_EQ(N, u"t x-y \x7F\u00E9");
  {
    kxtest::StdOutCapture Out;
    kxtest::ExpectAssertions Expect;
    N = u"a:b";
    // The replacement is itself an invalid name character: that raises one assertion but does not
    // stop the work.
    EXPECT_EQ(ReplaceInvalidNameChars(N, u'/'), 1);
    EXPECT_EQ(N, u"a/b");  // still replaced
    EXPECT_EQ(Expect.Count(), 1);
    EXPECT_NE(Out.Text().find("kxFileUtils line:159"), std::string::npos) << Out.Text();
  }
}

TEST(PathTexts, CopyUpperAscii) {
  std::array<uint8_t, 4> D{};
  EXPECT_EQ(CopyUpperAscii(D, 3, u"abcdef", 2, 10, '?'), 4);
  EXPECT_EQ(std::string(D.begin(), D.end()), "BCDE");
  D.fill(0);
  // A start before the text begins at its first unit and leaves no gap in the buffer.
  EXPECT_EQ(CopyUpperAscii(D, 3, u"x\u00E9Z1", -4, 10, '?'), 4);
  EXPECT_EQ(std::string(D.begin(), D.end()), "X?Z1");
  // A last index beyond the buffer never writes past it.
  std::array<uint8_t, 2> Small{};
  EXPECT_EQ(CopyUpperAscii(Small, 100, u"abcdef", 1, 100, '?'), 2);
  // Nothing is copied when the start lies behind the text, the last index is negative or the count
  // is negative.
  EXPECT_EQ(CopyUpperAscii(Small, 1, u"abc", 4, 5, '?'), 0);
  EXPECT_EQ(CopyUpperAscii(Small, -1, u"abc", 1, 5, '?'), 0);
  EXPECT_EQ(CopyUpperAscii(Small, 1, u"abc", 1, -3, '?'), 0);
}

class Subfolders : public kxtest::TempFolderTest {};

TEST_F(Subfolders, Found) {
  const UnicodeString R = U16(Root);
  // A plain file comes first, to show that an entry which is no folder does not count.
  kxtest::WriteFileText(Root + "/file");
  EXPECT_FALSE(HasSubfolders(R, true));
  fs::create_directory(Root + "/.hidden");
  // The flag decides whether folders with a leading dot count, so this must run before the visible
  // "sub" exists.
  EXPECT_FALSE(HasSubfolders(R, false));
  EXPECT_TRUE(HasSubfolders(R, true));
  fs::create_directory(Root + "/sub");
  EXPECT_TRUE(HasSubfolders(R, false));
  // A file, a missing path and an empty one answer false and raise no error.
  EXPECT_FALSE(HasSubfolders(R + u"/file", true));
  EXPECT_FALSE(HasSubfolders(R + u"/missing", true));
  EXPECT_FALSE(HasSubfolders(u"", true));
}

// ---- folder snapshots ----

class CountingSnapshot : public TFolderSnapshot {
  KX_CLASS(CountingSnapshot, TFolderSnapshot)
 public:
  // Stores a copy of the name, not the item, so the lists do not depend on how long an entry
  // lives.
  void ItemAdded(TFileInfo* Item) override { Added.push_back(UnicodeToUTF8(Item->Params.Name)); }
  void ItemRemoved(TFileInfo* Item) override { Removed.push_back(UnicodeToUTF8(Item->Params.Name)); }
  // A refused file gets no entry and no ItemAdded call.
  bool Accept(TFileInfo* Item) override { return Item->Params.Name != u"skip.me"; }
  void Forget() {
    Added.clear();
    Removed.clear();
  }
  std::vector<std::string> Added, Removed;
};

class Snapshot : public kxtest::TempFolderTest {
 protected:
  void SetUp() override {
    // The base makes its folder first and removes it last, so the snapshot lives entirely within
    // that time.
    TempFolderTest::SetUp();
    S = New<CountingSnapshot>();
  }
  void TearDown() override {
    Free(S);
    TempFolderTest::TearDown();
  }
  bool Update() {
    // Forgetting first makes Added and Removed describe this one call.
    S->Forget();
    return S->Update(U16(Root));
  }
  // Every entry is where the name index says it is, and no other name is known.
  void ExpectIndexConsistent() {
    for (int32_t I = 0; I < S->Count(); ++I) EXPECT_EQ(S->IndexOf(S->Items(I)->Params.Name), I);
  }
  CountingSnapshot* S = nullptr;
};

TEST_F(Snapshot, AddedGrownAndRemoved) {
  kxtest::WriteFileText(Root + "/a", "1");
  kxtest::WriteFileText(Root + "/b", "1");
  kxtest::WriteFileText(Root + "/skip.me", "1");
  EXPECT_TRUE(Update());
  EXPECT_EQ(S->Added.size(), 2u);
  EXPECT_EQ(S->Count(), 2);
  EXPECT_EQ(S->IndexOf(u"skip.me"), -1);
  ExpectIndexConsistent();

  // Unchanged: false, and the entries are the same objects as before.
  const TFileInfo* B = S->Items(S->IndexOf(u"b"));
  EXPECT_FALSE(Update());
  EXPECT_TRUE(S->Added.empty() && S->Removed.empty());
  EXPECT_EQ(S->Items(S->IndexOf(u"b")), B);

  kxtest::WriteFileText(Root + "/c", "1");
  EXPECT_TRUE(Update());
  EXPECT_EQ(S->Added, std::vector<std::string>{"c"});
  EXPECT_EQ(S->Count(), 3);
  ExpectIndexConsistent();

  // A grown file is no addition, but the snapshot holds its new facts.
  kxtest::WriteFileText(Root + "/b", "grown");
  // The result tells of names added or removed; a changed size alone gives false.
  EXPECT_FALSE(Update());
  EXPECT_TRUE(S->Added.empty() && S->Removed.empty());
  // Stops here if the name is missing, because the next line would index with -1.
  ASSERT_GE(S->IndexOf(u"b"), 0);
  EXPECT_EQ(S->Items(S->IndexOf(u"b"))->Params.FileSize, 5);
  ExpectIndexConsistent();

  fs::remove(Root + "/a");
  EXPECT_TRUE(Update());
  EXPECT_EQ(S->Removed, std::vector<std::string>{"a"});
  EXPECT_EQ(S->IndexOf(u"a"), -1);
  EXPECT_EQ(S->Count(), 2);
  ExpectIndexConsistent();

  // A name that comes back counts as new.
  kxtest::WriteFileText(Root + "/a", "1");
  EXPECT_TRUE(Update());
  EXPECT_EQ(S->Added, std::vector<std::string>{"a"});

  // A folder that is gone empties the snapshot.
  EXPECT_TRUE(S->Update(U16(Root + "/missing")));
  EXPECT_EQ(S->Count(), 0);
  EXPECT_EQ(S->IndexOf(u"b"), -1);
}

TEST_F(Snapshot, NamesDifferingInCaseStayApart) {
  kxtest::WriteFileText(Root + "/A.txt", "1");
  kxtest::WriteFileText(Root + "/a.txt", "22");
  EXPECT_TRUE(Update());
  EXPECT_EQ(S->Added.size(), 2u);
  EXPECT_EQ(S->Count(), 2);
  ExpectIndexConsistent();
  EXPECT_FALSE(Update());
  EXPECT_EQ(S->Count(), 2);
  ExpectIndexConsistent();

  fs::remove(Root + "/A.txt");
  EXPECT_TRUE(Update());
  EXPECT_EQ(S->Removed, std::vector<std::string>{"A.txt"});
  ASSERT_EQ(S->Count(), 1);
  EXPECT_EQ(S->Items(0)->Params.Name, u"a.txt");
  // Two bytes are the contents "22", so the entry left is the facts of "a.txt" and not those of
  // the removed file under the other name.
  EXPECT_EQ(S->Items(0)->Params.FileSize, 2);
  EXPECT_EQ(S->IndexOf(u"A.txt"), -1);
  EXPECT_EQ(S->IndexOf(u"a.txt"), 0);
}

// A snapshot that keys names without case (as a case-insensitive file system
// would): two names with one key must not take each other's place.
class FoldingSnapshot : public CountingSnapshot {
  KX_CLASS(FoldingSnapshot, CountingSnapshot)
 public:
  // Both "A.txt" and "a.txt" get the key "a.txt", which two files in one folder do not do with the
  // default keys.
  void KeyOf(std::string& Key, const UnicodeString& Name) override { Key = UnicodeToUTF8(FoldName(Name)); }
  // Folds the ASCII capitals by adding 32, so "A" (65) becomes "a" (97); other letters keep their
  // case.
  static UnicodeString FoldName(UnicodeString N) {
    for (char16_t& C : N)
      if (C >= u'A' && C <= u'Z') C = char16_t(C + 32);
    return N;
  }
};

TEST_F(Snapshot, MergingKeysAreSafe) {
  // Replaces the snapshot made by SetUp; TearDown then frees the new one through the same pointer.
  Free(S);
  S = New<FoldingSnapshot>();
  kxtest::WriteFileText(Root + "/A.txt", "1");
  kxtest::WriteFileText(Root + "/a.txt", "22");
  // The first round starts from an empty snapshot; the later ones compare the folder with entries
  // that share a key. The result of Update is left unchecked, as the test fixes just the count and
  // that no entry is null.
  for (int Round = 0; Round < 3; ++Round) {
    Update();
    EXPECT_EQ(S->Count(), 2);
    for (int32_t I = 0; I < S->Count(); ++I) ASSERT_NE(S->Items(I), nullptr);
  }
}

}  // namespace
