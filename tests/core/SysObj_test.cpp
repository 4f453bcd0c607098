#include "core/SysObj.h"

#include <sys/mount.h>
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/jdExceptions.h"
#include "platform/CFUUID.h"
#include "platform/IcuError.h"
#include "tests/TestSupport.h"

using kxtest::ExpectAssertions;
using kxtest::StdOutCapture;

namespace {

// Disposals counted by the test classes (atomic: objects may go on any thread).
std::atomic<int> Disposed{0};

class TFoo : public TRefObject {
  KX_CLASS(TFoo, TRefObject)
 public:
  void Dispose() override {
    ++Disposed;
    TRefObject::Dispose();
  }
  int64_t Payload[3];
};

// Lets a test give back storage that the object base deliberately kept.
class TKept : public TRefObject {
  KX_CLASS(TKept, TRefObject)
 public:
  enum TMode { kNormal, kNoInheritedDispose, kRaiseInDispose, kDeferStorage, kNoInheritedCreate };
  void Create(TMode M) {
    if (M != kNoInheritedCreate) TRefObject::Create();
    Mode = M;
  }
  void Dispose() override {
    ++Disposed;
    if (Mode == kRaiseInDispose) {
      Mode = kNormal;
      throw std::runtime_error("dispose failed");
    }
    if (Mode != kNoInheritedDispose) TRefObject::Dispose();
  }
  // Frees what the base kept, bringing the count back to 0 first.
  void Reclaim() {
    Mode = kNormal;
    while (RefCount() < 0) AddRef();
    TRefObject::FreeInstance();
  }
  TMode Mode = kNormal;

 protected:
  void FreeInstance() override {
    if (Mode != kDeferStorage) TRefObject::FreeInstance();
  }
};

class TThrowsInCreate : public TRefObject {
  KX_CLASS(TThrowsInCreate, TRefObject)
 public:
  void Create() {
    TRefObject::Create();
    Owned = New<TFoo>();
    throw std::runtime_error("create failed");
  }
  void Dispose() override {
    Free(Owned);  // the partly built object must give back what it took
    TRefObject::Dispose();
  }
  TFoo* Owned = nullptr;
};

KX_EXCEPTION(EFooError, TCommonException)

const std::regex AddrTail(" addr [0-9A-F]{8,}$");

// Splits "Assertion: <msg> at <file> line:<n> addr <hex>" and checks its shape.
std::string AssertionBody(const std::string& Line) {
  EXPECT_TRUE(std::regex_search(Line, AddrTail)) << Line;
  return Line.substr(0, Line.rfind(" addr "));
}

}  // namespace

TEST(SysObj, CountsFreeAndRelease) {
  Disposed = 0;
  TFoo* A = New<TFoo>();
  EXPECT_EQ(A->RefCount(), 1);
  EXPECT_TRUE(A->Flags().Contains(of_Created) && A->Flags().Contains(of_Constracted));
  EXPECT_EQ(AddRef(A), 2);
  Free(A);
  EXPECT_EQ(A->RefCount(), 1);
  EXPECT_EQ(Disposed, 0);
  const int32_t Live = LiveInstanceCount();
  Free(A);
  EXPECT_EQ(Disposed, 1);
  EXPECT_EQ(LiveInstanceCount(), Live - 1);

  TFoo* B = New<TFoo>();
  B->AddRef();
  EXPECT_EQ(Release(B), 1);
  EXPECT_EQ(Disposed, 1);
  EXPECT_EQ(Release(B), 0);
  EXPECT_EQ(Disposed, 2);

  EXPECT_EQ(AddRef(nullptr), 0);
  EXPECT_EQ(Release(nullptr), 0);
  Free(nullptr);
}

TEST(SysObj, ClassInfoAndInheritance) {
  TFoo* A = New<TFoo>();
  EXPECT_STREQ(A->ClassName(), "TFoo");
  EXPECT_EQ(A->ClassType(), TFoo::ClassInfo());
  EXPECT_TRUE(A->InheritsFrom(TRefObject::ClassInfo()));
  EXPECT_TRUE(A->InheritsFrom(TObject::ClassInfo()));
  EXPECT_FALSE(TRefObject::ClassInfo()->InheritsFrom(TFoo::ClassInfo()));
  EXPECT_EQ(TFoo::ClassInfo()->Size, sizeof(TFoo));
  Free(A);
}

TEST(SysObj, RefOwnerAdoptsAndShares) {
  Disposed = 0;
  {
    TRef<TFoo> Owner = TRef<TFoo>::Adopt(New<TFoo>());
    TRef<TFoo> Second = TRef<TFoo>::Share(Owner.Get());
    EXPECT_EQ(Owner->RefCount(), 2);
    TRef<TFoo> Third = Second;
    EXPECT_EQ(Owner->RefCount(), 3);
    Second.Reset();
    EXPECT_EQ(Owner->RefCount(), 2);
  }
  EXPECT_EQ(Disposed, 1);
}

// MakeRef passes its arguments to Create and holds New's one reference; a
// Create that throws leaves no object and no reference behind.
TEST(SysObj, MakeRefOwnsANewObject) {
  Disposed = 0;
  const int32_t Live = LiveInstanceCount();
  {
    TRef<TKept> K = MakeRef<TKept>(TKept::kDeferStorage);
    EXPECT_EQ(K->Mode, TKept::kDeferStorage);
    EXPECT_EQ(K->RefCount(), 1);
    K->Mode = TKept::kNormal;
  }
  EXPECT_EQ(Disposed, 1);
  EXPECT_EQ(LiveInstanceCount(), Live);
  EXPECT_THROW((void)MakeRef<TThrowsInCreate>(), std::runtime_error);  // throws: no object to keep
  EXPECT_EQ(LiveInstanceCount(), Live);
}

TEST(SysObj, ThrowingCreateFreesThePartlyBuiltObject) {
  Disposed = 0;
  const int32_t Live = LiveInstanceCount();
  EXPECT_THROW((void)New<TThrowsInCreate>(), std::runtime_error);  // throws: no object to keep
  EXPECT_EQ(LiveInstanceCount(), Live);
  EXPECT_EQ(Disposed, 1);  // the TFoo it had made
}

TEST(SysObj, MissingInheritedDisposeIsReportedAndFreed) {
  StdOutCapture Out;
  ExpectAssertions Expect;
  const int32_t Live = LiveInstanceCount();
  Free(New<TKept>(TKept::kNoInheritedDispose));
  ASSERT_EQ(Out.Lines().size(), 1u);
  EXPECT_EQ(AssertionBody(Out.Lines()[0]),
            "Assertion: Error: inherited TKept.Dispose not called! at SysObj line:348");
  EXPECT_EQ(LiveInstanceCount(), Live);
}

TEST(SysObj, RaisingDisposeKeepsTheObjectListed) {
  StdOutCapture Out;
  ExpectAssertions Expect;
  TKept* K = New<TKept>(TKept::kRaiseInDispose);
  EXPECT_THROW(Free(K), std::runtime_error);
  ASSERT_EQ(Out.Lines().size(), 1u);
  EXPECT_EQ(AssertionBody(Out.Lines()[0]),
            "Assertion: Unhandled Exception at \"TKept\" Disposing at SysObj line:339");
  EXPECT_NE(LeakReportText().find("MemLeak: TKept: 1 ("), std::string::npos);
  K->Reclaim();
  EXPECT_EQ(LeakReportText().find("TKept"), std::string::npos);
}

TEST(SysObj, DuplicateFreeDoesNothingMore) {
  StdOutCapture Out;
  ExpectAssertions Expect;
  Disposed = 0;
  TKept* K = New<TKept>(TKept::kDeferStorage);  // storage stays after the last Free
  Free(K);
  EXPECT_EQ(Disposed, 1);
  EXPECT_TRUE(Out.Lines().empty());
  Free(K);
  EXPECT_EQ(Disposed, 1);
  ASSERT_EQ(Out.Lines().size(), 1u);
  EXPECT_EQ(AssertionBody(Out.Lines()[0]), "Assertion: Dupliacte free or _release at TKept at SysObj line:331");
  EXPECT_EQ(K->RefCount(), -1);
  K->Reclaim();
}

TEST(SysObj, MissingInheritedCreateIsReportedTwiceAndLeaks) {
  StdOutCapture Out;
  ExpectAssertions Expect;
  Disposed = 0;
  TKept* K = New<TKept>(TKept::kNoInheritedCreate);
  ASSERT_EQ(Out.Lines().size(), 1u);
  EXPECT_EQ(AssertionBody(Out.Lines()[0]), "Assertion: No Inherited Create call at TKept at SysObj line:372");
  EXPECT_FALSE(K->Flags().Contains(of_Constracted));
  Free(K);
  EXPECT_EQ(Disposed, 1);
  ASSERT_EQ(Out.Lines().size(), 2u);
  EXPECT_EQ(AssertionBody(Out.Lines()[1]),
            "Assertion: Error: inherited TKept.Create not called! at SysObj line:346");
  EXPECT_EQ(K->RefCount(), -1);  // not freed: still listed
  EXPECT_NE(LeakReportText().find("TKept"), std::string::npos);
  K->Reclaim();
}

TEST(SysObj, AssertionLineFormatAndCarryOn) {
  StdOutCapture Out;
  ExpectAssertions Expect;
  int After = 0;
  SYS_ASSERT(false, "", "kxBitmap", 277);
  After = 1;
  SYS_ASSERT(true, "never", "kxBitmap", 1);
  SYS_ASSERT(1 + 1 == 3, std::string(300, 'x'), "kxBitmap", 5);
  EXPECT_EQ(After, 1);
  ASSERT_EQ(Out.Lines().size(), 2u);
  EXPECT_EQ(AssertionBody(Out.Lines()[0]), "Assertion:  at kxBitmap line:277");
  EXPECT_EQ(AssertionBody(Out.Lines()[1]), "Assertion: " + std::string(255, 'x') + " at kxBitmap line:5");
}

TEST(SysObj, AssertionAddressHasAtLeastEightDigits) {
  StdOutCapture Out;
  SysObjAssert("m", "f", 1, reinterpret_cast<const void*>(uintptr_t(0xAB)));
  SysObjAssert("m", "f", 1, reinterpret_cast<const void*>(uintptr_t(0x123456789AULL)));
  EXPECT_EQ(Out.Lines()[0], "Assertion: m at f line:1 addr 000000AB");
  EXPECT_EQ(Out.Lines()[1], "Assertion: m at f line:1 addr 123456789A");
}

namespace {

constexpr const char* LeakNames[] = {
    "TLeak00", "TLeak01", "TLeak02", "TLeak03", "TLeak04", "TLeak05", "TLeak06",
    "TLeak07", "TLeak08", "TLeak09", "TLeak10", "TLeak11", "TLeak12", "TLeak13",
    "TLeak14", "TLeak15", "TLeak16", "TLeak17", "TLeak18", "TLeak19", "TLeak20",
    "TLeak21", "TLeak22", "TLeak23", "TLeak24", "TLeak25", "TLeak26", "TLeak27",
    "TLeak28", "TLeak29", "TLeak30", "TLeak31", "TLeak32"};

// 33 distinct classes; KX_CLASS cannot name template instances apart.
template <int N>
class TLeakN : public TRefObject {
 public:
  using KxSelf = TLeakN;
  using KxParent = TRefObject;
  static constexpr const char* KxClassName = LeakNames[N];
  static TClass ClassInfo() { return &TClassRecOf<TLeakN>::Rec; }
  TClass ClassType() const override { return ClassInfo(); }

 protected:
  ~TLeakN() override = default;
};

template <int... N>
void MakeLeaks(std::vector<TObject*>& Out, std::integer_sequence<int, N...>) {
  ((Out.push_back(New<TLeakN<N>>()), Out.push_back(New<TLeakN<N>>())), ...);
}

}  // namespace

TEST(SysObj, LeakReportListsAtMost32ClassesNewestFirst) {
  // Objects the running modules keep (tables built at init) are older than ours.
  const std::string Kept = LeakReportText();
  std::vector<TObject*> Objs;
  MakeLeaks(Objs, std::make_integer_sequence<int, 33>());
  std::string Expected;
  const size_t Bytes = 2 * sizeof(TLeakN<0>);
  // The report takes the 32 oldest classes: the kept ones, then ours.
  const int KeptLines = int(std::count(Kept.begin(), Kept.end(), '\n'));
  for (int i = 31 - KeptLines; i >= 0; --i)
    Expected += std::string("MemLeak: ") + LeakNames[i] + ": 2 (" + std::to_string(Bytes) + " bytes)\n";
  Expected += Kept;
  Expected += "...some other Leaks\n";
  {
    StdOutCapture Out;
    ReportLeaks();
    EXPECT_EQ(Out.Text(), Expected);
  }
  for (TObject* O : Objs) Free(O);
  StdOutCapture Out;
  ReportLeaks();
  EXPECT_EQ(Out.Text(), Kept);
}

TEST(SysObj, QueryInterface) {
  TFoo* A = New<TFoo>();
  void* I = nullptr;
  EXPECT_EQ(A->QueryInterface(IID_IInterface, I), 0);
  ASSERT_EQ(I, static_cast<IInterface*>(A));
  EXPECT_EQ(A->RefCount(), 2);  // the interface holds a reference
  static_cast<IInterface*>(I)->Release();
  const TGUID Other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(A->QueryInterface(Other, I), int32_t(0x80004002u));
  EXPECT_EQ(I, nullptr);
  Free(A);
}

// Where a sandbox refuses getrandom (EPERM) or the kernel has none (ENOSYS),
// the system GUIDs' UUIDs come from /dev/urandom: two in a row differ, each a
// version 4 UUID of the RFC 4122 variant. None comes where /dev/urandom
// cannot be opened either, nor where a regular file of fixed bytes has been
// bind-mounted over it (in a mount namespace of the child's own). Each case
// runs in a child whose seccomp filter refuses the calls.
TEST(CFUUID, ComesFromDevURandomWhereGetrandomIsRefused) {
  enum class URandom { Device, Unopenable, RegularFile };
  const struct {
    const char* Name;
    int Refused;  // getrandom's errno, and open's where the device is unopenable
    URandom Source;
    bool Comes;
  } Cases[] = {
      {"getrandom refused (EPERM)", EPERM, URandom::Device, true},
      {"getrandom absent (ENOSYS)", ENOSYS, URandom::Device, true},
      {"getrandom and open refused", EPERM, URandom::Unopenable, false},
      {"getrandom absent, /dev/urandom a regular file", ENOSYS, URandom::RegularFile, false},
  };
  const std::string Fixed = kxtest::MakeTestFolder("urandom") + "/fixed";
  kxtest::WriteFileText(Fixed, std::string(64, 'u'));
  kxtest::SkippedCases Skipped;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<long> Calls{SYS_getrandom};
    if (C.Source == URandom::Unopenable) {
      Calls.push_back(SYS_openat);
#ifdef SYS_open
      Calls.push_back(SYS_open);
#endif
    }
    std::string Why;
    const bool Ran = kxtest::RunChecksRefusing(
        Calls, C.Refused,
        [&] {
          if (C.Source == URandom::RegularFile) {
            std::string Refused;
            if (!kxtest::EnterPrivateMounts(&Refused)) GTEST_SKIP() << Refused;
            if (mount(Fixed.c_str(), "/dev/urandom", nullptr, MS_BIND, nullptr) != 0)
              GTEST_SKIP() << "bind-mounting a file over /dev/urandom: " << std::strerror(errno);
          }
          platform::CFUUIDRef A = platform::CFUUIDCreate(platform::kCFAllocatorDefault);
          platform::CFUUIDRef B = platform::CFUUIDCreate(platform::kCFAllocatorDefault);
          if (C.Comes) {
            EXPECT_NE(A, nullptr);
            EXPECT_NE(B, nullptr);
          } else {
            EXPECT_EQ(A, nullptr);
            EXPECT_EQ(B, nullptr);
          }
          if (A && B) {
            const platform::CFUUIDBytes X = platform::CFUUIDGetUUIDBytes(A);
            const platform::CFUUIDBytes Y = platform::CFUUIDGetUUIDBytes(B);
            EXPECT_NE(std::memcmp(X.Bytes, Y.Bytes, sizeof X.Bytes), 0);
            for (const platform::CFUUIDBytes& U : {X, Y}) {
              EXPECT_EQ(U.Bytes[6] >> 4, 4) << "version";
              EXPECT_EQ(U.Bytes[8] & 0xC0, 0x80) << "variant";
            }
          }
          if (A) platform::CFRelease(A);
          if (B) platform::CFRelease(B);
        },
        Why);
    if (!Ran) Skipped.Add(C.Name, Why);
  }
  if (Skipped.Any()) GTEST_SKIP() << Skipped;
}

TEST(SysObj, ExceptionsCarryTheirClassNameByDefault) {
  try {
    throw EFooError();
  } catch (const TCommonException& E) {
    EXPECT_STREQ(E.what(), "EFooError");
    EXPECT_STREQ(E.ClassName(), "EFooError");
  }
  try {
    throw EFooError::CreateMsg("disk full");
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "disk full");
  }
  EXPECT_STREQ(TCommonException().what(), "TCommonException");
}

// A handler that reads an exception as damaged data keeps every exception
// but ICU's error, the framework's or (raised before the run time started)
// the platform's: that one leaves the handler as it came, and the run loop
// prints it as the framework's other errors.
TEST(SysObj, OnlyIcusErrorPassesTheDataHandlers) {
  const auto Passed = [](const std::function<void()>& Raise) -> std::string {
    try {
      try {
        Raise();
      } catch (...) {
        PassIcuError();
        return "kept";
      }
    } catch (const EIcuError& E) {
      return "EIcuError " + E.Message();
    } catch (const platform::IcuError& E) {
      return std::string("IcuError ") + E.what();
    }
    return "none";
  };
  EXPECT_EQ(Passed([] { throw EIcuError("no ICU"); }), "EIcuError no ICU");
  EXPECT_EQ(Passed([] { throw platform::IcuError("no ICU"); }), "IcuError no ICU");
  EXPECT_EQ(Passed([] { throw Exception("damaged"); }), "kept");
  EXPECT_EQ(Passed([] { throw EFooError(); }), "kept");
  EXPECT_EQ(Passed([] { throw std::runtime_error("other"); }), "kept");
  EXPECT_EQ(Passed([] { throw 1; }), "kept");
  EXPECT_EQ(Passed([] {}), "none");
  try {
    throw EIcuError("no ICU");
  } catch (...) {
    StdOutCapture Out;
    ReportException();
    EXPECT_EQ(Out.Lines(), std::vector<std::string>{"exception with message \"no ICU\""});
  }
}

TEST(SysObj, LeakMarkReportsOnlyWhatWasMadeAfterIt) {
  TFoo* Before1 = New<TFoo>();
  TFoo* Before2 = New<TFoo>();
  const int32_t Mark = SetLeakMark();
  ASSERT_GE(Mark, 0);
  EXPECT_EQ(LeakReportText(Mark), "");
  TKept* After = New<TKept>(TKept::kNormal);
  // Freeing the objects before the mark, the last one first, moves it back.
  Free(Before2);
  TFoo* After2 = New<TFoo>();
  Free(Before1);
  const std::string Bytes = std::to_string(sizeof(TFoo));
  EXPECT_EQ(LeakReportText(Mark),
            "MemLeak: TFoo: 1 (" + Bytes + " bytes)\nMemLeak: TKept: 1 (" + std::to_string(sizeof(TKept)) +
                " bytes)\n");
  {
    StdOutCapture Out;
    ReportLeaks(Mark);
    EXPECT_EQ(Out.Lines().size(), 2u);
  }
  // The whole list still holds them, and a cleared mark stands for it too.
  EXPECT_NE(LeakReportText().find("MemLeak: TKept: 1 ("), std::string::npos);
  ClearLeakMark(Mark);
  EXPECT_EQ(LeakReportText(Mark), LeakReportText());
  Free(After);
  Free(After2);

  // At most eight marks are set at once (the program's table holds one);
  // past that SetLeakMark gives -1, which stands for the whole list.
  std::vector<int32_t> Marks;
  for (int i = 0; i < 9; ++i) Marks.push_back(SetLeakMark());
  EXPECT_EQ(std::count(Marks.begin(), Marks.end(), -1), 2);
  EXPECT_EQ(LeakReportText(-1), LeakReportText());
  for (int32_t M : Marks) ClearLeakMark(M);
}

// Two marks set behind the same object: clearing one leaves the other
// following that object when it is freed, and a report of the remaining mark
// lists only what was made after it.
TEST(SysObj, LeakMarksSharingAnObjectEachFollowIt) {
  TFoo* Behind = New<TFoo>();
  const int32_t First = SetLeakMark(), Second = SetLeakMark();
  ASSERT_GE(First, 0);
  ASSERT_GE(Second, 0);
  ClearLeakMark(First);
  TKept* After = New<TKept>(TKept::kNormal);
  Free(Behind);  // the second mark moves back past it
  TFoo* Later = New<TFoo>();
  EXPECT_EQ(LeakReportText(Second), "MemLeak: TFoo: 1 (" + std::to_string(sizeof(TFoo)) + " bytes)\nMemLeak: TKept: 1 (" +
                                        std::to_string(sizeof(TKept)) + " bytes)\n");
  Free(After);
  Free(Later);
  EXPECT_EQ(LeakReportText(Second), "");
  ClearLeakMark(Second);
}

template <size_t N>
class TSized : public TRefObject {
  KX_CLASS(TSized, TRefObject)
 public:
  uint8_t Bytes[N];
};
using TSized8 = TSized<8>;
using TSized24 = TSized<24>;
using TSized200 = TSized<200>;
using TSized300 = TSized<300>;

// Objects of several sizes (sharing a storage class, or too large for one)
// made and freed in a seeded random order, so freed storage is reused at once:
// every new object starts zero-filled, no two live objects share a byte, and
// what an object holds stays its own until it is freed.
TEST(SysObj, FreedStorageComesBackZeroFilledAndUnshared) {
  struct TLive {
    TRefObject* Obj;
    uint8_t* Bytes;
    size_t N;
    uint8_t Mark;
  };
  const int32_t Before = LiveInstanceCount();
  std::mt19937 Rng(59);
  std::vector<TLive> Live;
  auto Make = [&](uint32_t Kind) -> TLive {
    switch (Kind) {
      case 0: { auto* O = New<TSized8>(); return {O, O->Bytes, sizeof O->Bytes, 0}; }
      case 1: { auto* O = New<TSized24>(); return {O, O->Bytes, sizeof O->Bytes, 0}; }
      case 2: { auto* O = New<TSized200>(); return {O, O->Bytes, sizeof O->Bytes, 0}; }
      default: { auto* O = New<TSized300>(); return {O, O->Bytes, sizeof O->Bytes, 0}; }
    }
  };
  for (int Step = 0; Step < 4000; ++Step) {
    if (!Live.empty() && (Live.size() >= 40 || Rng() % 2 == 0)) {
      const size_t I = Rng() % Live.size();
      const TLive& L = Live[I];
      for (size_t B = 0; B < L.N; ++B) ASSERT_EQ(L.Bytes[B], L.Mark) << "step " << Step;
      Free(L.Obj);
      Live.erase(Live.begin() + std::ptrdiff_t(I));
      continue;
    }
    TLive L = Make(Rng() % 4);
    for (size_t B = 0; B < L.N; ++B) ASSERT_EQ(L.Bytes[B], 0) << "step " << Step;
    const auto* Start = reinterpret_cast<const uint8_t*>(L.Obj);
    const size_t Size = L.Obj->ClassType()->Size;
    for (const TLive& O : Live) {
      const auto* OStart = reinterpret_cast<const uint8_t*>(O.Obj);
      const bool Apart = Start + Size <= OStart || OStart + O.Obj->ClassType()->Size <= Start;
      ASSERT_TRUE(Apart) << "step " << Step;
    }
    L.Mark = uint8_t(1 + Step % 255);
    std::memset(L.Bytes, L.Mark, L.N);
    Live.push_back(L);
  }
  for (const TLive& L : Live) Free(L.Obj);
  EXPECT_EQ(LiveInstanceCount(), Before);
}
