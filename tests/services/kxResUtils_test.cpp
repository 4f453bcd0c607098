#include "services/kxResUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/jdExceptions.h"
#include "services/kxStream.h"
#include "tests/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An in-memory source: resources by (type name, name) in the order added; it
// also records the icon names it was asked for, which shows which entry an
// icon group chose.
class TTestResSource : public TResSource {
  KX_CLASS(TTestResSource, TResSource)
 public:
  std::vector<std::pair<std::pair<UnicodeString, UnicodeString>, Bytes>> Items;
  std::vector<UnicodeString> IconReads;

  void Put(const TResType& T, const UnicodeString& Name, Bytes Data) {
    Items.push_back({{ResTypeName(T), Name}, std::move(Data)});
  }
  TResList* List(const TResType& T) override {
    TResList* L = New<TResList>();
    L->ResType = T;
    for (auto& It : Items)
      if (It.first.first == ResTypeName(T)) L->Add(It.first.second);
    return L;
  }
  void ReadData(Bytes& Data, const TResType& T, const UnicodeString& Name) override {
    Data.clear();
    if (T.BaseType == rbt_Icon) IconReads.push_back(Name);
    for (auto& It : Items)
      if (It.first == std::make_pair(ResTypeName(T), Name)) Data = It.second;
  }
};

const TResType DataType{rbt_Custom, u"data"};

void PutLE(Bytes& B, uint64_t V, int N) {
  for (int I = 0; I < N; ++I) B.push_back(uint8_t(V >> (8 * I)));
}

struct TIconInfo {
  uint8_t W, H;
  uint16_t BitCount, ID;
};

// An icon group record: header (Reserved 0, Type, Count) and the entries.
Bytes GroupRecord(const std::vector<TIconInfo>& Icons, uint16_t Type = 1, int Count = -1) {
  Bytes B;
  PutLE(B, 0, 2);
  PutLE(B, Type, 2);
  PutLE(B, Count < 0 ? Icons.size() : size_t(Count), 2);
  for (const TIconInfo& I : Icons) {
    B.push_back(I.W);
    B.push_back(I.H);
    B.push_back(0);
    B.push_back(0);
    PutLE(B, 1, 2);
    PutLE(B, I.BitCount, 2);
    PutLE(B, 40, 4);
    PutLE(B, I.ID, 2);
  }
  return B;
}

Bytes StreamBytes(TMemoryStream* S) { return Bytes(S->Memory().begin(), S->Memory().end()); }

TRef<TMemoryStream> StreamOf(const Bytes& B) {
  TRef<TMemoryStream> S = MakeRef<TMemoryStream>();
  S->SetBuffer(B);
  return S;
}

// Every resource of Source (types icogrp, icon and data, in list order)
// written into a new package; its bytes.
Bytes WritePackage(TResSource* Source, bool ExpectAll = true) {
  TRef<TMemoryStream> Out = MakeRef<TMemoryStream>();
  TKxResWriter* W = New<TKxResWriter>(Out.Get(), false);
  for (const TResType& T : {ResTypeIconGroup, DataType}) {
    TRef<TResList> L = TRef<TResList>::Adopt(Source->List(T));
    for (int32_t I = 0; L && I < L->Count; ++I) EXPECT_TRUE(W->AddResource(Source, T, L->Names[size_t(I)], {}) || !ExpectAll);
  }
  Free(W);
  return StreamBytes(Out.Get());
}

TRef<TKxResSource> OpenBytes(const Bytes& B) {
  TRef<TKxResSource> R = MakeRef<TKxResSource>();
  TRef<TMemoryStream> S = StreamOf(B);
  EXPECT_TRUE(R->Open(S.Get(), false));
  return R;
}

std::vector<UnicodeString> ListOf(TResSource* S, const TResType& T) {
  TRef<TResList> L = TRef<TResList>::Adopt(S->List(T));
  if (!L) return {};
  return {L->Names.begin(), L->Names.begin() + L->Count};
}

TRef<TTestResSource> SampleSource() {
  TRef<TTestResSource> S = MakeRef<TTestResSource>();
  S->Put(DataType, u"16", {1, 2, 3});
  S->Put(DataType, u"_x", {4});
  S->Put(DataType, u"name", Bytes(300, 0xAB));
  S->Put(ResTypeIconGroup, u"MAIN", GroupRecord({{32, 32, 32, 7}, {16, 16, 32, 9}}));
  S->Put(ResTypeIcon, u"7", {7, 7, 7});
  S->Put(ResTypeIcon, u"9", {9, 9});
  return S;
}

TEST(kxResUtils, PackageRoundTripKeepsBytesAndNames) {
  TRef<TTestResSource> Src = SampleSource();
  const Bytes First = WritePackage(Src.Get());
  ASSERT_GE(First.size(), 14u);
  EXPECT_EQ(std::string(First.begin(), First.begin() + 6), "KXRES0");

  TRef<TKxResSource> R = OpenBytes(First);
  ASSERT_TRUE(R->Directory);
  // Names that start with a digit or "_" are stored with one "_" more and
  // listed without it.
  EXPECT_TRUE(TIniList::FindKey(TIniFile::FindSection(R->Directory, u"data"), u"_16"));
  EXPECT_TRUE(TIniList::FindKey(TIniFile::FindSection(R->Directory, u"data"), u"__x"));
  EXPECT_EQ(ListOf(R.Get(), DataType), (std::vector<UnicodeString>{u"16", u"_x", u"name"}));
  EXPECT_EQ(ListOf(R.Get(), ResTypeIconGroup), std::vector<UnicodeString>{u"MAIN"});
  // The group brought both of its icons along, named by their IDs.
  EXPECT_EQ(ListOf(R.Get(), ResTypeIcon), (std::vector<UnicodeString>{u"7", u"9"}));

  Bytes D;
  for (const auto& It : Src->Items) {
    const TResType T = It.first.first == u"icogrp" ? ResTypeIconGroup
                       : It.first.first == u"icon" ? ResTypeIcon
                                                   : DataType;
    R->ReadData(D, T, It.first.second);
    EXPECT_EQ(D, It.second);
  }
  // Names and types match ignoring case.
  R->ReadData(D, TResType{rbt_Custom, u"DATA"}, u"NAME");
  EXPECT_EQ(D.size(), 300u);

  // Copying the reopened package gives the same bytes again.
  EXPECT_EQ(WritePackage(R.Get()), First);
}

TEST(kxResUtils, AliasAndMissingIconsInGroups) {
  TRef<TTestResSource> Src = MakeRef<TTestResSource>();
  Src->Put(ResTypeIconGroup, u"G", GroupRecord({{16, 16, 32, 1}, {32, 32, 32, 2}}));
  Src->Put(ResTypeIcon, u"1", {1});
  TRef<TMemoryStream> Out = MakeRef<TMemoryStream>();
  TKxResWriter* W = New<TKxResWriter>(Out.Get(), false);
  EXPECT_FALSE(W->AddResource(Src.Get(), DataType, u"none", {}));
  EXPECT_FALSE(W->AddResource(nullptr, DataType, u"none", {}));
  // Icon 2 is missing: the group and icon 1 are written, the answer is false.
  EXPECT_FALSE(W->AddResource(Src.Get(), ResTypeIconGroup, u"G", u"7up"));
  Free(W);
  TRef<TKxResSource> R = OpenBytes(StreamBytes(Out.Get()));
  EXPECT_EQ(ListOf(R.Get(), ResTypeIconGroup), std::vector<UnicodeString>{u"7up"});
  EXPECT_TRUE(TIniList::FindKey(TIniFile::FindSection(R->Directory, u"icogrp"), u"_7up"));
  EXPECT_EQ(ListOf(R.Get(), ResTypeIcon), std::vector<UnicodeString>{u"1"});
  UnicodeString Name;
  R->GetName(Name, ResTypeIconGroup, 0);
  EXPECT_EQ(Name, u"7up");
  R->GetName(Name, ResTypeIconGroup, 1);
  EXPECT_EQ(Name, u"");
}

TEST(kxResUtils, NamesTheDirectoryCannotHoldAreRefused) {
  TRef<TTestResSource> Src = MakeRef<TTestResSource>();
  const std::vector<std::pair<TResType, UnicodeString>> Bad{
      {DataType, u"a=b"}, {DataType, u"x\ny"}, {DataType, u"x\ry"}, {{rbt_Custom, u"a]\n[b"}, u"k"}};
  const std::vector<std::pair<TResType, UnicodeString>> Good{
      {DataType, u"a b"}, {DataType, u"\u00e9t\u00e9"}, {{rbt_Custom, u""}, u"top"}, {{rbt_Custom, u"x y"}, u"k"}};
  for (const auto& [T, N] : Bad) Src->Put(T, N, {1});
  for (const auto& [T, N] : Good) Src->Put(T, N, {2, 3});
  TRef<TMemoryStream> Out = MakeRef<TMemoryStream>();
  TKxResWriter* W = New<TKxResWriter>(Out.Get(), false);
  for (const auto& [T, N] : Bad) EXPECT_FALSE(W->AddResource(Src.Get(), T, N, {}));
  const int64_t Written = Out->GetSize();
  EXPECT_EQ(Written, 6);  // nothing was written for them
  for (const auto& [T, N] : Good) EXPECT_TRUE(W->AddResource(Src.Get(), T, N, {}));
  Free(W);
  // Every resource the writer accepted is found in the reopened package.
  TRef<TKxResSource> R = OpenBytes(StreamBytes(Out.Get()));
  Bytes D;
  for (const auto& [T, N] : Good) {
    R->ReadData(D, T, N);
    EXPECT_EQ(D, (Bytes{2, 3}));
  }
}

// A stream that keeps only the bytes written to it, by position, so its
// position and size can lie beyond 4 GiB at no cost; unwritten bytes read 0.
class TSparseStream : public TStream {
  KX_CLASS(TSparseStream, TStream)
 public:
  int64_t GetPosition() override { return FPosition; }
  void SetPosition(int64_t P) override { FPosition = P; }
  int64_t GetSize() override { return FSize; }
  void SetSize(int64_t S) override {
    FSize = S;
    FBytes.erase(FBytes.lower_bound(S), FBytes.end());
    FPosition = std::min(FPosition, S);
  }
  int32_t Read(std::span<uint8_t> Buffer, int32_t Offset, int32_t Count) override {
    const int32_t N = int32_t(std::clamp<int64_t>(FSize - FPosition, 0, Count));
    for (int32_t I = 0; I < N; ++I) {
      auto It = FBytes.find(FPosition + I);
      Buffer[size_t(Offset + I)] = It == FBytes.end() ? 0 : It->second;
    }
    FPosition += N;
    return N;
  }
  int32_t Write(std::span<const uint8_t> Buffer, int32_t Offset, int32_t Count) override {
    for (int32_t I = 0; I < Count; ++I) FBytes[FPosition + I] = Buffer[size_t(Offset + I)];
    FPosition += Count;
    FSize = std::max(FSize, FPosition);
    return Count;
  }

 private:
  std::map<int64_t, uint8_t> FBytes;
  int64_t FPosition = 0, FSize = 0;
};

// The reader reads offsets as 32-bit values, so the writer takes a record only
// where one can start: at most 2^31 - 1. Whatever it accepts is found again.
TEST(kxResUtils, RecordsStartBelow2GiB) {
  TRef<TTestResSource> Src = MakeRef<TTestResSource>();
  Src->Put(DataType, u"first", {9, 9});
  Src->Put(DataType, u"far", {1, 2, 3});
  Src->Put(ResTypeIconGroup, u"G", GroupRecord({{16, 16, 32, 5}}));
  Src->Put(ResTypeIcon, u"5", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5});
  const int64_t Last = INT32_MAX;
  const struct {
    int64_t At;
    TResType Type;
    const char16_t* Name;
    bool Accepted, Found;
  } Cases[] = {
      {Last - 7, DataType, u"far", true, true},
      {Last, DataType, u"far", true, true},
      {Last + 1, DataType, u"far", false, false},
      {(int64_t(1) << 32) + 6, DataType, u"far", false, false},  // its low 32 bits name the first record
      // The group fits below the limit, its icon (after the group's 24 bytes)
      // does not: the group is kept, the answer is false.
      {Last - 20, ResTypeIconGroup, u"G", false, true},
  };
  for (const auto& C : Cases) {
    TRef<TSparseStream> S = MakeRef<TSparseStream>();
    TKxResWriter* W = New<TKxResWriter>(S.Get(), false);
    ASSERT_TRUE(W->AddResource(Src.Get(), DataType, u"first", {}));
    S->SetPosition(C.At);
    EXPECT_EQ(W->AddResource(Src.Get(), C.Type, C.Name, {}), C.Accepted) << C.At;
    if (!C.Accepted && C.Type.BaseType == rbt_Custom) {
      EXPECT_EQ(S->GetSize(), 6 + 4 + 2) << C.At;  // nothing written
    }
    Free(W);
    TRef<TKxResSource> R = MakeRef<TKxResSource>();
    ASSERT_TRUE(R->Open(S.Get(), false)) << C.At;
    Bytes D;
    R->ReadData(D, DataType, u"first");
    EXPECT_EQ(D, (Bytes{9, 9})) << C.At;
    // Every name the package lists gives its own bytes back.
    for (const TResType& T : {DataType, ResTypeIconGroup, ResTypeIcon})
      for (const UnicodeString& Name : ListOf(R.Get(), T)) {
        Bytes Want;
        Src->ReadData(Want, T, Name);
        R->ReadData(D, T, Name);
        EXPECT_EQ(D, Want) << C.At << " " << int(Name[0]);
      }
    R->ReadData(D, C.Type, C.Name);
    EXPECT_EQ(D.empty(), !C.Found) << C.At;
    EXPECT_EQ(ListOf(R.Get(), ResTypeIcon).empty(), C.Type.BaseType != rbt_IconGroup || !C.Accepted) << C.At;
  }
}

TEST(kxResUtils, Names) {
  EXPECT_EQ(ResTypeName(ResTypeIconGroup), u"icogrp");
  EXPECT_EQ(ResTypeName(ResTypeIcon), u"icon");
  EXPECT_EQ(ResTypeName(rbt_Custom, u"Cursor"), u"Cursor");
  const struct {
    const char16_t *Name, *Alias, *Key;
  } Cases[] = {{u"16", u"", u"_16"}, {u"_x", u"", u"__x"}, {u"x", u"", u"x"},
               {u"x", u"9a", u"_9a"}, {u"0", u"", u"_0"},   {u"a_", u"", u"a_"}};
  for (const auto& C : Cases) EXPECT_EQ(ResKeyName(C.Name, C.Alias), C.Key) << int(C.Name[0]);
  kxtest::ExpectAssertions A;
  EXPECT_EQ(ResKeyName(u"", u""), u"");
  EXPECT_EQ(A.Count(), 1);
}

// A package of the given parts: magic, body, directory text, and a trailer
// holding the directory's length unless Trailer overrides it.
Bytes Package(const std::string& Magic, const Bytes& Body, const std::string& Dir, int64_t Trailer = INT64_MIN) {
  Bytes B(Magic.begin(), Magic.end());
  B.insert(B.end(), Body.begin(), Body.end());
  B.insert(B.end(), Dir.begin(), Dir.end());
  PutLE(B, uint32_t(Trailer == INT64_MIN ? int64_t(Dir.size()) : Trailer), 4);
  return B;
}

TEST(kxResUtils, HostilePackagesDoNotOpen) {
  // The writer's empty package is 13 bytes: below the reader's minimum.
  TRef<TMemoryStream> Out = MakeRef<TMemoryStream>();
  Free(New<TKxResWriter>(Out.Get(), false));
  const Bytes Empty = StreamBytes(Out.Get());
  EXPECT_EQ(Empty, (Bytes{'K', 'X', 'R', 'E', 'S', '0', 0xEF, 0xBB, 0xBF, 3, 0, 0, 0}));

  const std::string Dir = "\xEF\xBB\xBF[data]\nx=6\n";
  const Bytes Body{1, 0, 0, 0, 42};
  const struct {
    const char* What;
    Bytes File;
    bool Opens;
  } Cases[] = {
      {"valid", Package("KXRES0", Body, Dir), true},
      {"13 bytes", Empty, false},
      {"lower-case magic", Package("kxres0", Body, Dir), false},
      {"one byte of magic", Package("KXRES1", Body, Dir), false},
      {"directory before offset 6", Package("KXRES0", Body, Dir, int64_t(Body.size() + Dir.size() + 1)), false},
      {"directory at offset 6", Package("KXRES0", {}, Dir + "12345678"), true},
      {"negative length", Package("KXRES0", Body, Dir, -1), false},
      {"most negative length", Package("KXRES0", Body, Dir, INT32_MIN), false},
      {"length past the start", Package("KXRES0", Body, Dir, INT32_MAX), false},
      {"short", Bytes{'K', 'X', 'R', 'E', 'S', '0', 0, 0}, false},
  };
  for (const auto& C : Cases) {
    TRef<TKxResSource> R = MakeRef<TKxResSource>();
    TRef<TMemoryStream> S = StreamOf(C.File);
    EXPECT_EQ(R->Open(S.Get(), false), C.Opens) << C.What;
    EXPECT_EQ(R->Stream != nullptr, C.Opens) << C.What;
    EXPECT_EQ(R->Directory != nullptr, C.Opens) << C.What;
    EXPECT_EQ(S->RefCount(), C.Opens ? 2 : 1) << C.What;
    TRef<TResList> L = TRef<TResList>::Adopt(R->List(DataType));
    EXPECT_EQ(bool(L), C.Opens) << C.What;
  }
  TRef<TKxResSource> R = MakeRef<TKxResSource>();
  EXPECT_FALSE(R->Open(nullptr, true));
}

TEST(kxResUtils, HostileRecordsGiveNoData) {
  // Records at 6: a good one (length 2), then lengths that reach past the
  // file; keys point at them and at places that are not records at all.
  Bytes Body;
  PutLE(Body, 2, 4);
  Body.insert(Body.end(), {0xAA, 0xBB});    // good at 6
  PutLE(Body, 0x7FFFFFFF, 4);               // at 12: O + 4 + L wraps in 32 bits
  PutLE(Body, 0xFFFFFFFF, 4);               // at 16: negative
  PutLE(Body, 1000, 4);                     // at 20: past the end
  const std::string Dir =
      "\xEF\xBB\xBF[data]\ngood=6\nhuge=12\nneg=16\nlong=20\nzero=0\nminus=-5\nbig=2147483648\n"
      "junk=6x\nend=100000\nlast=";
  // "last" points at the trailer itself: O + 4 is the file size.
  size_t T = 0;
  for (size_t Digits = 1; T == 0; ++Digits)
    if (std::to_string(6 + Body.size() + Dir.size() + Digits + 1).size() == Digits)
      T = 6 + Body.size() + Dir.size() + Digits + 1;
  const Bytes File = Package("KXRES0", Body, Dir + std::to_string(T) + "\n");
  ASSERT_EQ(File.size() - 4, T);
  TRef<TKxResSource> R = OpenBytes(File);
  Bytes D;
  R->ReadData(D, DataType, u"good");
  EXPECT_EQ(D, (Bytes{0xAA, 0xBB}));
  for (const char16_t* Name : {u"huge", u"neg", u"long", u"zero", u"minus", u"big", u"junk", u"end", u"last",
                               u"absent"}) {
    R->ReadData(D, DataType, Name);
    EXPECT_TRUE(D.empty()) << int(Name[0]);
    TRef<TMemStream> S = TRef<TMemStream>::Adopt(R->GetStream(DataType, Name));
    EXPECT_FALSE(S);
  }
  TRef<TMemStream> S = TRef<TMemStream>::Adopt(R->GetStream(DataType, u"good"));
  ASSERT_TRUE(S);
  EXPECT_EQ(S->GetSize(), 2);
  EXPECT_EQ(S->GetPosition(), 0);
  // A closed source gives nothing.
  R->Close();
  R->ReadData(D, DataType, u"good");
  EXPECT_TRUE(D.empty());
  EXPECT_FALSE(R->List(DataType));
}

// ---- memory: the reader allocates nothing beyond the file's bytes ----

TEST(kxResUtilsMemory, OpeningReadsTheDirectoryOnce) {
  if (!kxtest::AllocationMeter::Available()) GTEST_SKIP() << "heap counting needs a sanitizer build";
  // Directories whose parsed form is small next to their text, so what the
  // reader itself needs shows: beyond what the parsed directory keeps, the
  // directory's own bytes, once.
  const std::string Long(1 << 20, 'x');
  const struct {
    const char* What;
    std::string Dir;
  } Cases[] = {
      {"one long value", "\xEF\xBB\xBF[data]\nk=" + Long + "\n"},
      {"one long comment", "\xEF\xBB\xBF;" + Long + "\n[data]\nk=6\n"},
      {"no byte-order mark", "[data]\nk=" + Long},
  };
  for (const auto& C : Cases) {
    TRef<TMemoryStream> S = StreamOf(Package("KXRES0", {}, C.Dir));
    TRef<TKxResSource> R = MakeRef<TKxResSource>();
    kxtest::AllocationMeter Heap;
    ASSERT_TRUE(R->Open(S.Get(), false)) << C.What;
    EXPECT_LE(Heap.Peak() - Heap.Current(), int64_t(C.Dir.size()) + 16384) << C.What;
  }
}

// A directory of 24 MiB of blank lines is refused by the budget, and on the
// way no single block outgrows the package: the directory's entry array stops
// growing where the budget ends instead of doubling past it.
TEST(kxResUtilsMemory, ARefusedDirectoryAllocatesNoBlockBeyondThePackage) {
  if (!kxtest::AllocationMeter::Available()) GTEST_SKIP() << "heap counting needs a sanitizer build";
  const std::string Dir = "\xEF\xBB\xBF" + std::string(size_t(24) << 20, '\n');
  TRef<TMemoryStream> S = StreamOf(Package("KXRES0", {}, Dir));
  const int64_t PackageSize = S->GetSize();
  TRef<TKxResSource> R = MakeRef<TKxResSource>();
  kxtest::AllocationMeter Heap;
  EXPECT_FALSE(R->Open(S.Get(), false));
  EXPECT_LE(Heap.Largest(), PackageSize);
}

TEST(kxResUtilsMemory, ARecordIsAllocatedOnceAndOnlyWhenPresent) {
  if (!kxtest::AllocationMeter::Available()) GTEST_SKIP() << "heap counting needs a sanitizer build";
  const int64_t L = 1 << 20;
  Bytes Body;
  PutLE(Body, uint64_t(L), 4);
  Body.resize(Body.size() + size_t(L), 0x5A);  // "big" at 6
  PutLE(Body, uint64_t(L), 4);                 // "claims" at 6 + 4 + L: as long again, but not there
  const std::string Dir = "\xEF\xBB\xBF[data]\nbig=6\nclaims=" + std::to_string(6 + 4 + L) + "\n";
  TRef<TKxResSource> R = OpenBytes(Package("KXRES0", Body, Dir));
  const struct {
    const char16_t* Name;
    int64_t Size;  // of the data; the most the reader may allocate for it
  } Cases[] = {{u"big", L}, {u"claims", 0}};
  for (const auto& C : Cases) {
    {
      kxtest::AllocationMeter Heap;
      TRef<TMemStream> S = TRef<TMemStream>::Adopt(R->GetStream(DataType, C.Name));
      EXPECT_EQ(S ? S->GetSize() : 0, C.Size);
      EXPECT_LE(Heap.Peak(), C.Size + 4096) << "GetStream " << int(C.Name[0]);
    }
    {
      kxtest::AllocationMeter Heap;
      Bytes D;
      R->ReadData(D, DataType, C.Name);
      EXPECT_EQ(int64_t(D.size()), C.Size);
      EXPECT_LE(Heap.Peak(), C.Size + 4096) << "ReadData " << int(C.Name[0]);
    }
  }
}

TEST(kxResUtilsMemory, AListIsAllocatedOnce) {
  if (!kxtest::AllocationMeter::Available()) GTEST_SKIP() << "heap counting needs a sanitizer build";
  std::string Dir = "\xEF\xBB\xBF[data]\n";
  const int32_t N = 4096;
  for (int32_t I = 0; I < N; ++I) Dir.append("k").append(std::to_string(I)).append("=6\n");
  TRef<TKxResSource> R = OpenBytes(Package("KXRES0", {0, 0, 0, 0}, Dir));
  kxtest::AllocationMeter Heap;
  TRef<TResList> L = TRef<TResList>::Adopt(R->List(DataType));
  ASSERT_TRUE(L);
  EXPECT_EQ(L->Count, N);
  // The names are short (no storage of their own): the array is the cost.
  EXPECT_LE(Heap.Peak(), int64_t(N * sizeof(UnicodeString)) + 4096);
}

// A package in memory whose reads that touch [FailFrom, FailTo) fail.
class TFailingStream : public TMemoryStream {
  KX_CLASS(TFailingStream, TMemoryStream)
 public:
  int64_t FailFrom = 0, FailTo = 0;
  int32_t Read(std::span<uint8_t> Buffer, int32_t Offset, int32_t Count) override {
    if (GetPosition() < FailTo && GetPosition() + Count > FailFrom) throw EStreamReadError();
    return TMemoryStream::Read(Buffer, Offset, Count);
  }
};

TEST(kxResUtils, StreamErrorsWhileOpeningPassOnAfterClosing) {
  const std::string Dir = "\xEF\xBB\xBF[data]\nx=6\n";
  const Bytes File = Package("KXRES0", {1, 0, 0, 0, 42}, Dir);
  const int64_t Size = int64_t(File.size()), DirStart = 6 + 5;
  const std::pair<int64_t, int64_t> Failing[] = {{0, 1}, {Size - 2, Size}, {DirStart + 4, DirStart + 5}};
  for (const auto& [From, To] : Failing) {  // in the magic, the trailer, the directory
    TRef<TKxResSource> R = MakeRef<TKxResSource>();
    TRef<TFailingStream> S = MakeRef<TFailingStream>();
    S->SetBuffer(File);
    S->FailFrom = From;
    S->FailTo = To;
    EXPECT_THROW((void)R->Open(S.Get(), false), EStreamReadError) << From;
    EXPECT_FALSE(R->Stream);
    EXPECT_FALSE(R->Directory);
    EXPECT_EQ(S->RefCount(), 1);
  }
}

TEST(kxResUtils, NilSourceOrStreamMakesInertObjects) {
  kxtest::ExpectAssertions A;
  TRef<TTestResSource> Src = SampleSource();
  TKxResWriter* W = New<TKxResWriter>(nullptr, true);
  EXPECT_EQ(A.Count(), 1);
  EXPECT_FALSE(W->AddResource(Src.Get(), DataType, u"name", {}));
  Free(W);
  TResIconGroup* G = New<TResIconGroup>(nullptr, true);
  EXPECT_EQ(A.Count(), 2);
  EXPECT_FALSE(G->Load(u"MAIN"));
  EXPECT_FALSE(G->ChooseIconImage(16, 16));
  EXPECT_FALSE(G->LoadImage(0));
  Free(G);
}

TEST(kxResUtils, IconGroupRecords) {
  TRef<TTestResSource> Src = MakeRef<TTestResSource>();
  const Bytes Good = GroupRecord({{0, 0, 32, 5}});
  Bytes Extra = Good;
  Extra.push_back(0);
  Bytes ZeroPlanes = Good;
  ZeroPlanes[6 + 4] = 0;
  const struct {
    const char16_t* Name;
    Bytes Record;
    bool Loads;
  } Cases[] = {
      {u"good", Good, true},
      {u"zero planes", ZeroPlanes, true},
      {u"15th byte", Extra, false},
      {u"type 2", GroupRecord({{16, 16, 32, 5}}, 2), false},
      {u"count 0", GroupRecord({}, 1, 0), false},
      {u"count 0 with an entry", GroupRecord({{16, 16, 32, 5}}, 1, 0), false},
      {u"count 2, one entry", GroupRecord({{16, 16, 32, 5}}, 1, 2), false},
      {u"count 65535, one entry", GroupRecord({{16, 16, 32, 5}}, 1, 65535), false},
      {u"header only", Bytes(Good.begin(), Good.begin() + 6), false},
      {u"5 bytes", Bytes(Good.begin(), Good.begin() + 5), false},
  };
  for (const auto& C : Cases) Src->Put(ResTypeIconGroup, C.Name, C.Record);
  TRef<TResIconGroup> G = MakeRef<TResIconGroup>(Src.Get(), false);
  for (const auto& C : Cases) {
    EXPECT_EQ(G->Load(C.Name), C.Loads) << int(C.Name[0]);
    EXPECT_EQ(G->Count, C.Loads ? 1 : 0);
    EXPECT_EQ(G->Entries.size(), size_t(G->Count));
  }
  EXPECT_FALSE(G->Load(u""));
  EXPECT_FALSE(G->Load(u"absent"));
  ASSERT_TRUE(G->Load(u"zero planes"));
  const TIconDirEntry* E = G->Entries[0];
  EXPECT_EQ(E->GetSize().CX, 256);
  EXPECT_EQ(E->GetSize().CY, 256);
  EXPECT_EQ(E->Planes, 1);
  EXPECT_EQ(E->BitCount, 32);
  EXPECT_EQ(E->BytesInRes, 40u);
  EXPECT_EQ(E->ID, 5);
}

// Stands in for the imaging library's icon loader (ResIconImageFunc): keeps
// the bytes of every icon it is given and answers a token image, which is
// only compared, never used. Bytes starting with "nil" give nil, "raise"
// raise a stream error.
std::vector<Bytes> IconImageCalls;
alignas(16) unsigned char TokenStorage[16];
TImage* const TokenImage = reinterpret_cast<TImage*>(TokenStorage);

bool StartsWith(const Bytes& B, std::string_view S) {
  return B.size() >= S.size() && std::equal(S.begin(), S.end(), B.begin());
}

TImage* TestIconImage(TStream* S) {
  EXPECT_EQ(S->GetPosition(), 0);
  Bytes B(size_t(S->GetSize()));
  EXPECT_EQ(S->Read(B, 0, int32_t(B.size())), int32_t(B.size()));
  IconImageCalls.push_back(B);
  if (StartsWith(B, "nil")) return nullptr;
  if (StartsWith(B, "raise")) throw EStreamReadError();
  return TokenImage;
}

// Tests that load icon images put the test loader behind the hook.
class kxResUtilsIcons : public ::testing::Test {
 protected:
  void SetUp() override { IconImageCalls.clear(); }
  kxtest::HookGuard<TResIconImageFunc> Images{ResIconImageFunc, TestIconImage};
};

Bytes BytesOf(std::string_view S) { return Bytes(S.begin(), S.end()); }

TEST_F(kxResUtilsIcons, ChooseIconImagePicksAnEntry) {
  using V = std::vector<TIconInfo>;
  // The icon IDs tell which entry was asked for (IDs are 1, 2, 3 in entry order).
  const struct {
    V Icons;
    int32_t W, H;
    const char16_t* Chosen;
  } Cases[] = {
      {{{48, 48, 32, 1}, {32, 32, 32, 2}, {16, 16, 32, 3}}, 32, 32, u"2"},
      // An exact size wins even behind a smaller first entry.
      {{{16, 16, 32, 1}, {32, 32, 32, 2}, {48, 48, 32, 3}}, 32, 32, u"2"},
      // Of two exact entries the one with more bits per pixel.
      {{{32, 32, 8, 1}, {32, 32, 32, 2}, {32, 32, 4, 3}}, 32, 32, u"2"},
      // Otherwise the rule: the smallest of the larger entries...
      {{{48, 48, 32, 1}, {32, 32, 32, 2}, {16, 16, 32, 3}}, 24, 24, u"2"},
      // ...but after a smaller first entry a larger one needs more bits.
      {{{16, 16, 32, 1}, {32, 32, 32, 2}, {48, 48, 32, 3}}, 24, 24, u"1"},
      {{{16, 16, 8, 1}, {32, 32, 32, 2}, {48, 48, 32, 3}}, 24, 24, u"2"},
      // Nothing large enough: the largest smaller one.
      {{{16, 16, 32, 1}, {24, 24, 32, 2}, {20, 20, 32, 3}}, 64, 64, u"2"},
      // Width and height 0 count as 256.
      {{{48, 48, 32, 1}, {0, 0, 32, 2}}, 256, 256, u"2"},
      {{{16, 16, 32, 1}}, 100, 100, u"1"},
  };
  for (const auto& C : Cases) {
    TRef<TTestResSource> Src = MakeRef<TTestResSource>();
    Src->Put(ResTypeIconGroup, u"G", GroupRecord(C.Icons));
    TRef<TResIconGroup> G = MakeRef<TResIconGroup>(Src.Get(), false);
    ASSERT_TRUE(G->Load(u"G"));
    Src->IconReads.clear();
    EXPECT_FALSE(G->ChooseIconImage(C.W, C.H));  // the icons themselves are not there
    ASSERT_EQ(Src->IconReads.size(), 1u);
    EXPECT_EQ(Src->IconReads[0], C.Chosen) << C.W << " " << int(C.Icons[0].W);
  }
  TRef<TTestResSource> Src = MakeRef<TTestResSource>();
  TRef<TResIconGroup> G = MakeRef<TResIconGroup>(Src.Get(), false);
  EXPECT_FALSE(G->ChooseIconImage(16, 16));
  EXPECT_TRUE(Src->IconReads.empty());
}

TEST(kxResUtils, SplitIconLocation) {
  const struct {
    const char16_t *Location, *File;
    int32_t Index;
  } Cases[] = {
      {u"/p/f.kxres,-3", u"/p/f.kxres", -3}, {u"/p/f.kxres,x", u"/p/f.kxres", 0},
      {u"/p/f.kxres", u"/p/f.kxres", 0},     {u"/p/a,b.kxres,7", u"/p/a,b.kxres", 7},
      {u"/p/f.kxres,", u"/p/f.kxres", 0},    {u"", u"", 0},
      {u",12", u"", 12},                     {u"/p/f,99999999999", u"/p/f", 0},
      // The file name is expanded as a path: backslashes become slashes.
      {u"\\p\\f.kxres,2", u"/p/f.kxres", 2},
  };
  for (const auto& C : Cases) {
    UnicodeString File = u"old";
    int32_t Index = 55;
    SplitIconLocation(C.Location, File, Index);
    EXPECT_EQ(File, C.File);
    EXPECT_EQ(Index, C.Index);
  }
}

class kxResUtilsFiles : public kxtest::TempFolderTest {};

TResSource* FallbackOpener(const UnicodeString&) { return New<TTestResSource>(); }

TEST_F(kxResUtilsFiles, OpenResourceFile) {
  TRef<TTestResSource> Src = SampleSource();
  const Bytes Pkg = WritePackage(Src.Get());
  const std::string Path = Root + "/icons.KXRES";
  ASSERT_TRUE(WriteFileBytes(kxtest::U16(Path), Pkg));
  ASSERT_TRUE(WriteFileBytes(kxtest::U16(Root + "/other.dat"), Pkg));

  TRef<TResSource> R = TRef<TResSource>::Adopt(OpenResourceFile(kxtest::U16(Path)));
  ASSERT_TRUE(R);
  EXPECT_TRUE(R->InheritsFrom(TKxResSource::ClassInfo()));
  EXPECT_EQ(ListOf(R.Get(), ResTypeIconGroup), std::vector<UnicodeString>{u"MAIN"});

  EXPECT_FALSE(OpenResourceFile(kxtest::U16(Root + "/other.dat")));
  EXPECT_FALSE(OpenResourceFile(kxtest::U16(Root + "/missing.kxres")));
  {
    kxtest::HookGuard Fallback(OpenResFunc, FallbackOpener);
    TRef<TResSource> F = TRef<TResSource>::Adopt(OpenResourceFile(kxtest::U16(Root + "/other.dat")));
    EXPECT_TRUE(F && F->InheritsFrom(TTestResSource::ClassInfo()));
    TRef<TResSource> M = TRef<TResSource>::Adopt(OpenResourceFile(kxtest::U16(Root + "/missing.kxres")));
    EXPECT_TRUE(M && M->InheritsFrom(TTestResSource::ClassInfo()));
  }

  // A location whose group or package is missing gives nil.
  EXPECT_FALSE(LoadIconFromLocation(kxtest::U16(Path + ",-5"), 16, 16));
  EXPECT_FALSE(LoadIconFromLocation(kxtest::U16(Path + ",3"), 16, 16));
  EXPECT_FALSE(LoadIconFromLocation(kxtest::U16(Root + "/missing.kxres,0"), 16, 16));
}

TRef<TTestResSource> IconSource() {
  TRef<TTestResSource> S = MakeRef<TTestResSource>();
  S->Put(ResTypeIconGroup, u"7", GroupRecord({{48, 48, 32, 1}, {32, 32, 32, 2}, {16, 16, 32, 3}}));
  S->Put(ResTypeIconGroup, u"odd", GroupRecord({{16, 16, 32, 4}, {24, 24, 32, 5}, {32, 32, 32, 6}}));
  S->Put(ResTypeIcon, u"1", BytesOf("icon 48"));
  S->Put(ResTypeIcon, u"2", BytesOf("icon 32"));
  S->Put(ResTypeIcon, u"3", BytesOf("icon 16"));
  S->Put(ResTypeIcon, u"4", BytesOf("nil: not a picture"));
  S->Put(ResTypeIcon, u"5", BytesOf("raise: cut short"));
  return S;
}

TEST_F(kxResUtilsIcons, IconImagesComeFromTheImageHook) {
  TRef<TTestResSource> Src = IconSource();
  TRef<TResIconGroup> G = MakeRef<TResIconGroup>(Src.Get(), false);
  ASSERT_TRUE(G->Load(u"7"));
  // The chosen entry's bytes, from their start, become the answer.
  EXPECT_EQ(G->ChooseIconImage(20, 20), TokenImage);
  EXPECT_EQ(G->LoadImage(2), TokenImage);
  EXPECT_EQ(IconImageCalls, (std::vector<Bytes>{BytesOf("icon 32"), BytesOf("icon 16")}));
  // Outside the entries: nil, and the hook is not asked.
  EXPECT_FALSE(G->LoadImage(3));
  EXPECT_FALSE(G->LoadImage(-1));
  EXPECT_EQ(IconImageCalls.size(), 2u);

  // No picture, a loader that raises, a missing icon: nil.
  ASSERT_TRUE(G->Load(u"odd"));
  IconImageCalls.clear();
  EXPECT_FALSE(G->LoadImage(0));
  EXPECT_FALSE(G->LoadImage(1));
  EXPECT_EQ(IconImageCalls, (std::vector<Bytes>{BytesOf("nil: not a picture"), BytesOf("raise: cut short")}));
  EXPECT_FALSE(G->LoadImage(2));
  EXPECT_EQ(IconImageCalls.size(), 2u);

  // Without the imaging library's hook no image loads.
  ASSERT_TRUE(G->Load(u"7"));
  kxtest::HookGuard NoImages(ResIconImageFunc, nullptr);
  EXPECT_FALSE(G->ChooseIconImage(32, 32));
  EXPECT_FALSE(G->LoadImage(0));
}

class kxResUtilsIconFiles : public kxtest::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    IconImageCalls.clear();
  }
  kxtest::HookGuard<TResIconImageFunc> Images{ResIconImageFunc, TestIconImage};
};

TEST_F(kxResUtilsIconFiles, LoadIconFromLocation) {
  TRef<TTestResSource> Src = IconSource();
  const Bytes Pkg = WritePackage(Src.Get(), false);
  const std::string Path = Root + "/app.kxres";
  ASSERT_TRUE(WriteFileBytes(kxtest::U16(Path), Pkg));
  const struct {
    std::string Where;
    int32_t Size;
    const char* Icon;  // the bytes the image hook gets; nullptr: not asked
  } Cases[] = {
      {",-7", 16, "icon 16"},  // -7 names the group "7"
      {",0", 48, "icon 48"},   // 0 is the first group of the list, the same one
      {",1", 16, "nil: not a picture"},
      {",-8", 16, nullptr},
      {",2", 16, nullptr},
      {",-2147483648", 16, nullptr},
  };
  for (const auto& C : Cases) {
    IconImageCalls.clear();
    TImage* Img = LoadIconFromLocation(kxtest::U16(Path + C.Where), C.Size, C.Size);
    EXPECT_EQ(Img, C.Icon && !StartsWith(BytesOf(C.Icon), "nil") ? TokenImage : nullptr) << C.Where;
    EXPECT_EQ(IconImageCalls, C.Icon ? std::vector<Bytes>{BytesOf(C.Icon)} : std::vector<Bytes>{}) << C.Where;
  }
}

}  // namespace
