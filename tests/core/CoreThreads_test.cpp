// Core work that several threads do at once: making and freeing objects, the
// leak report walking the live list meanwhile, sharing byte strings, comparing
// text with each thread's own collator. Built and run under ThreadSanitizer as
// well.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "core/SysObj.h"
#include "core/jdStringUtils.h"
#include "core/kxByteString.h"
#include "platform/CFString.h"
#include "tests/TestSupport.h"

namespace {

using kxtest::OnThreads;

std::atomic<int> Disposed{0};

class TCounted : public TRefObject {
  KX_CLASS(TCounted, TRefObject)
 public:
  void Dispose() override {
    ++Disposed;
    TRefObject::Dispose();
  }
};

class TFilled : public TCounted {
  KX_CLASS(TFilled, TCounted)
 public:
  void Fill(uint8_t V) { std::memset(Bytes, V, sizeof Bytes); }
  bool Holds(uint8_t V) const {
    for (uint8_t B : Bytes)
      if (B != V) return false;
    return true;
  }
  uint8_t Bytes[40];
};

}  // namespace

TEST(SysObjThreads, ObjectsMadeAndFreedOnManyThreads) {
  const int32_t Live = LiveInstanceCount();
  Disposed = 0;
  TCounted* Shared = New<TCounted>();
  OnThreads(8, [Shared](int32_t) {
    for (int i = 0; i < 2000; ++i) {
      Shared->AddRef();
      Free(New<TCounted>());
      Shared->Release();
    }
  });
  EXPECT_EQ(Shared->RefCount(), 1);
  EXPECT_EQ(Disposed, 8 * 2000);
  Free(Shared);
  EXPECT_EQ(Disposed, 8 * 2000 + 1);
  EXPECT_EQ(LiveInstanceCount(), Live);
}

// Objects made on one thread and freed on others (their storage then serves
// the freeing thread's next objects): each new object starts zero-filled and
// keeps what it holds until freed, and the live list comes back whole.
TEST(SysObjThreads, ObjectsFreedOnOtherThreadsThanTheirMaker) {
  const int32_t Live = LiveInstanceCount();
  Disposed = 0;
  constexpr int32_t Makers = 4, PerMaker = 3000;
  std::vector<TFilled*> Made(size_t(Makers) * PerMaker);
  OnThreads(Makers, [&Made](int32_t I) {
    for (int32_t k = 0; k < PerMaker; ++k) {
      TFilled* O = New<TFilled>();
      O->Fill(uint8_t(I + 1));
      Made[size_t(I) * PerMaker + size_t(k)] = O;
    }
  });
  std::atomic<int> Bad{0};
  OnThreads(Makers, [&Made, &Bad](int32_t I) {
    // Each thread frees another thread's objects and makes its own meanwhile.
    const int32_t From = (I + 1) % Makers;
    std::vector<TFilled*> Own;
    for (int32_t k = 0; k < PerMaker; ++k) {
      TFilled* O = Made[size_t(From) * PerMaker + size_t(k)];
      if (!O->Holds(uint8_t(From + 1))) ++Bad;
      Free(O);
      TFilled* N = New<TFilled>();
      if (!N->Holds(0)) ++Bad;
      N->Fill(uint8_t(100 + I));
      Own.push_back(N);
    }
    for (TFilled* O : Own) {
      if (!O->Holds(uint8_t(100 + I))) ++Bad;
      Free(O);
    }
  });
  EXPECT_EQ(Bad.load(), 0);
  EXPECT_EQ(Disposed, 2 * Makers * PerMaker);
  EXPECT_EQ(LiveInstanceCount(), Live);
}

// The report walks the live list while other threads link and unlink objects
// (and move a leak mark): it must see a whole list every time.
TEST(SysObjThreads, LeakReportWhileObjectsComeAndGo) {
  const int32_t Mark = SetLeakMark();
  TCounted* Kept = New<TCounted>();
  std::atomic<bool> Done{false};
  std::atomic<int> Reports{0};
  OnThreads(5, [&](int32_t I) {
    if (I == 0) {
      // Reports until the makers are done, and at least a few times.
      while (!Done.load() || Reports.load() < 20) {
        const std::string Text = LeakReportText(Mark);
        EXPECT_NE(Text.find("MemLeak: TCounted: "), std::string::npos);
        ++Reports;
      }
      return;
    }
    for (int i = 0; i < 3000; ++i) {
      TCounted* A = New<TCounted>();
      TCounted* B = New<TCounted>();
      Free(A);
      Free(B);
    }
    if (I == 1) Done = true;
  });
  Free(Kept);
  EXPECT_EQ(LeakReportText(Mark), "");
  ClearLeakMark(Mark);
}

TEST(kxByteStringThreads, CopiesOnManyThreadsKeepTheCountExact) {
  const TByteString A = TByteString::FromString("hello");
  const TByteString Whole = A.Copy(0, 5);  // shares A's array
  OnThreads(4, [&A](int32_t) {
    for (int i = 0; i < 10000; ++i) {
      TByteString X = A;
      TByteString Y = X.Copy(0, 2147483647);
    }
  });
  EXPECT_EQ(A.Data.RefCount(), 2);  // A and Whole
}

TEST(jdStringUtilsThreads, EachThreadComparesWithItsOwnCollator) {
  platform::SetCollationLocaleForTest("en_US");
  int Results[4] = {9, 9, 9, 9};
  OnThreads(4, [&Results](int32_t I) {
    int R = 0;
    for (int k = 0; k < 200; ++k) R |= LocaleCompareStr(u"Zebra", u"zebra", true);
    Results[I] = R;
  });
  platform::SetCollationLocaleForTest(nullptr);
  for (int R : Results) EXPECT_EQ(R, 0);
}
