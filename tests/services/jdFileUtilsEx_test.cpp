/*
 * Exercises folder listing with masks and callbacks, reading file facts, making files executable,
 * setting dates, and a few location and date conversions, all against real files. The fixture
 * fills Root with four files and one folder, and the expected counts are built on those five
 * entries, so adding one shifts numbers in several tests. Callback tests hand a Seen through
 * ListFolder's Sender argument; Record logs each call there and reads from it what to answer and
 * when to cancel.
 */
#include "services/jdFileUtilsEx.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/kxDateTimeUtils.h"
#include "services/jdThreads2.h"
#include "tests/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using kxtest::ReadFileText;
using kxtest::U16;
using kxtest::WriteFileText;

// Both the log of a walk and its script. It is no TObject and only travels as one, so nothing but
// Record may use the pointer.
struct Seen {
  std::vector<int32_t> Indexes;
  std::vector<TFileParams> Params;
  bool Answer = true;
  int CancelAt = -1;  // the call that sets Cancel
};

bool Record(TObject* Sender, int32_t Index, const TFileParams& P, bool& Cancel) {
  Seen* S = reinterpret_cast<Seen*>(Sender);
  S->Indexes.push_back(Index);
  S->Params.push_back(P);
  // The entry is logged before this test, so CancelAt counts from 0: on the first call the size is
  // 1 and 1 - 1 = 0 matches. The default -1 can never match.
  if (int(S->Indexes.size()) - 1 == S->CancelAt) Cancel = true;
  return S->Answer;
}

class Listing : public kxtest::TempFolderTest {
 protected:
  void SetUp() override {
    // Must come first, because the files below are made under Root.
    TempFolderTest::SetUp();
    WriteFileText(Root + "/a.txt", "hello");
    WriteFileText(Root + "/b.TXT");
    WriteFileText(Root + "/.hidden");
    WriteFileText(Root + "/README");
    fs::create_directory(Root + "/dir.d");
  }
  int32_t List(const char16_t* Mask, Seen& S) {
    return ListFolder(reinterpret_cast<TObject*>(&S), U16(Root), Mask, Record);
  }
};

TEST_F(Listing, CallbackCountsAndIndexes) {
  for (const char16_t* Mask : {u"*", u"*.*"}) {
    Seen All;
    EXPECT_EQ(List(Mask, All), 5);
    EXPECT_EQ(All.Indexes, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  }
  // Answering False: nothing counted, every entry seen, each with Index 0.
  Seen No;
  No.Answer = false;
  EXPECT_EQ(List(u"*", No), 0);
  EXPECT_EQ(No.Indexes, (std::vector<int32_t>(5, 0)));
  // Cancel on the first entry ends the walk after it.
  Seen Stop;
  Stop.CancelAt = 0;
  // The entry that cancels still counts, since Record answered True for it.
  EXPECT_EQ(List(u"*", Stop), 1);
  EXPECT_EQ(Stop.Indexes.size(), 1u);
  // Masked, case ignored.
  Seen Txt;
  EXPECT_EQ(List(u"*.txt", Txt), 2);
  // The part after the bar excludes: *.txt takes a.txt and b.TXT, then b* drops b.TXT, leaving 1.
  // Without a callback, every match counts.
  EXPECT_EQ(ListFolder(nullptr, U16(Root), u"*.txt|b*", nullptr), 1);
  EXPECT_EQ(ListFolder(nullptr, U16(Root), u"*", nullptr), 5);
  // A mask that cannot be parsed and a folder that cannot be opened list nothing.
  EXPECT_EQ(ListFolder(nullptr, U16(Root), u"*.a|*.b|*.c", nullptr), 0);
  EXPECT_EQ(ListFolder(nullptr, U16(Root + "/missing"), u"*", nullptr), 0);
  EXPECT_EQ(ListFolder(nullptr, U16(Root + "/a.txt"), u"*", nullptr), 0);
}

TEST_F(Listing, EntriesCarryTheirOwnFacts) {
  // A link to nothing can only be listed from its own facts; following it would fail. It raises
  // the count from 5 to 6.
  ASSERT_EQ(symlink("missing-target", (Root + "/zz-dangling").c_str()), 0);
  Seen S;
  EXPECT_EQ(List(u"*", S), 6);
  bool SawDangling = false;
  for (const TFileParams& P : S.Params) {
    if (P.Name == u"a.txt") {
      EXPECT_EQ(P.FileSize, 5);
      // ExtPos counts from 1, so the dot in "a.txt" is at 2.
      EXPECT_EQ(P.ExtPos, 2);
    } else if (P.Name == u"zz-dangling") {
      SawDangling = true;
      EXPECT_EQ(P.FileSize, int64_t(std::string("missing-target").size()));  // the link's own size
      EXPECT_FALSE(P.IsDirectory);
    } else if (P.Name == u"dir.d") {
      EXPECT_TRUE(P.IsDirectory);
      EXPECT_EQ(P.Attributes, (TFileAttributes{fa_Directory}));
    } else if (P.Name == u".hidden") {
      EXPECT_EQ(P.Attributes, (TFileAttributes{fa_Hidden}));
      EXPECT_EQ(P.ExtPos, 1);
    }
  }
  // The checks above run only for names that turn up, so this proves the link's branch was
  // reached.
  EXPECT_TRUE(SawDangling);
}

TEST_F(Listing, InfosIntoLists) {
  TList* L = New<TList>();
  EXPECT_EQ(ListFolderInfos(U16(Root), L), 7);  // "." and ".." counted
  EXPECT_EQ(L->GetCount(), 5);
  L->Clear();
  const std::string Empty = Root + "/dir.d";
  // An empty folder still answers 2, for its two dot entries, which tells it apart from a folder
  // that cannot be opened.
  EXPECT_EQ(ListFolderInfos(U16(Empty), L), 2);
  EXPECT_EQ(L->GetCount(), 0);
  EXPECT_EQ(ListFolderInfos(U16(Root + "/missing"), L), 0);

  // Unlike the unmasked call, the count here leaves out "." and "..".
  EXPECT_EQ(ListFolderInfosMasked(U16(Root), u"*.txt", L), 2);
  std::vector<UnicodeString> Names;
  for (int32_t I = 0; I < L->GetCount(); ++I) {
    auto* Info = static_cast<TFileInfo*>(L->GetItem(I));
    Names.push_back(Info->Params.Name);
    EXPECT_EQ(Info->GetExtension().size(), 4u);
  }
  // Folder order is not fixed, so the names are sorted before comparing.
  std::sort(Names.begin(), Names.end());
  EXPECT_EQ(Names, (std::vector<UnicodeString>{u"a.txt", u"b.TXT"}));
  L->Clear();
  EXPECT_EQ(ListFolderInfosMasked(U16(Root), u",", L), 0);  // cannot be parsed
  EXPECT_EQ(L->GetCount(), 0);
  Free(L);
}

TEST_F(Listing, FileParams) {
  TFileParams P;
  P.Attributes = TFileAttributes{fa_Archive};
  ASSERT_TRUE(ReadFileParams(U16(Root + "/README"), P));
  EXPECT_EQ(P.Attributes, TFileAttributes());  // cleared first
  // With no dot in the name, ExtPos is one past its end: "README" has 6 characters, giving 7.
  EXPECT_EQ(P.ExtPos, 7);
  TFileInfo* Info = New<TFileInfo>();
  Info->Params = P;
  EXPECT_EQ(Info->GetExtension(), u"");
  Free(Info);
  TFileParams Before;
  // A marker to show that a failed read leaves the caller's record alone.
  Before.Name = u"untouched";
  EXPECT_FALSE(ReadFileParams(U16(Root + "/missing"), Before));
  EXPECT_EQ(Before.Name, u"untouched");
  TFileAttributes A;
  ASSERT_TRUE(GetFileAttributes(U16(Root + "/dir.d"), A));
  EXPECT_EQ(A, (TFileAttributes{fa_Directory}));
  EXPECT_FALSE(GetFileAttributes(u"", A));
}

TEST_F(Listing, MakeExecutable) {
  struct Case {
    std::string Path;
    unsigned ModeAfter;  // 0: not a file
  };
  WriteFileText(Root + "/tool");
  WriteFileText(Root + "/run.sh");
  const Case Cases[] = {
      {Root + "/tool", 0755}, {Root + "/run.sh", 0644}, {Root + "/dir.d", 0}, {Root + "/nothing", 0}};
  for (const Case& C : Cases) {
    // True means that nothing failed, not that a file became executable: run.sh is left as it was
    // for its extension, and a folder or a missing path also answers True.
    EXPECT_TRUE(MakeExecutable(U16(C.Path))) << C.Path;
    struct stat St;
    if (C.ModeAfter) {
      ASSERT_EQ(stat(C.Path.c_str(), &St), 0);
      EXPECT_EQ(St.st_mode & 0777, C.ModeAfter) << C.Path;
    }
  }
  EXPECT_TRUE(HasNoExtension(U16(Root + "/tool")));
  EXPECT_FALSE(HasNoExtension(U16(Root + "/run.sh")));

  // A chmod that fails is reported: someone else's file.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file owned by another user";
  const std::string Foreign = Root + "/foreign";
  WriteFileText(Foreign);
  // The child turns the answer into an exit value, so 0 below means MakeExecutable answered False.
  const int Result = kxtest::RunUnprivileged([&] { return MakeExecutable(U16(Foreign)) ? 1 : 0; });
  EXPECT_EQ(Result, 0);
  struct stat St;
  ASSERT_EQ(stat(Foreign.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0644u);
}

TEST_F(Listing, DatesAndLocations) {
  TDateTime Local{};
  Local.Date = {2020, 5, 0, 17};
  Local.Time = {10, 20, 30, 250};
  TDateTime Access = Local;
  // One day apart from the other times, so that mixing up access and write time would show.
  Access.Date.Day = 18;
  ASSERT_TRUE(SetFileDates(U16(Root + "/a.txt"), Local, Access, Local));
  EXPECT_FALSE(SetFileDates(U16(Root + "/missing"), Local, Local, Local));
  TFileParams P;
  ASSERT_TRUE(ReadFileParams(U16(Root + "/a.txt"), P));
  EXPECT_EQ(CompareDateTime(P.LastWriteTime, Local), 0);
  EXPECT_EQ(CompareDateTime(P.LastAccessTime, Access), 0);

  EXPECT_EQ(GetSystemLocation(sl_UserHome), U16(kxtest::TempHome()));
  EXPECT_EQ(GetSystemLocation(sl_Temp), U16(kxtest::TempHome() + "/tmp"));
  EXPECT_EQ(GetSystemLocation(TSystemLocation(7)), u"");
  EXPECT_EQ(FindUserFolder(platform::kSharedUserDataFolderType), u"");

  EXPECT_EQ(NodeFlagsToAttributes(0x10), (TFileAttributes{fa_Directory}));
  EXPECT_EQ(NodeFlagsToAttributes(0x01), TFileAttributes());
  TDateTime R{};
  R.Date = {2024, 3, 0, 5};
  R.Time = {7, 8, 9, 0};
  // Day first, no zero padding, and two spaces before the time.
  EXPECT_EQ(DateTimeRecToText(R), "5/3/2024  7:8:9");

  // 2001-01-01 00:00:00.500 is 3061152000.5 seconds after 1904-01-01.
  TDateTime Epoch{};
  Epoch.Date = {2001, 1, 0, 1};
  Epoch.Time = {0, 0, 0, 500};
  platform::UTCDateTime D{};
  DateTimeRecToUTCDateTime(Epoch, D, true);
  // 3061152000 is below 2^32 (4294967296), so the high part stays 0.
  EXPECT_EQ(D.highSeconds, 0);
  EXPECT_EQ(D.lowSeconds, 3061152000u);
  // The fraction counts 65536ths of a second: 500 ms is 32768, or 0x8000.
  EXPECT_EQ(D.fraction, 0x8000);
  // D still holds 0x8000 here, so the 0 below shows that the fraction is written, not merely
  // skipped.
  DateTimeRecToUTCDateTime(Epoch, D, false);
  EXPECT_EQ(D.fraction, 0);
}

}  // namespace
