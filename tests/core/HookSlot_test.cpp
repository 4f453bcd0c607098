#include "core/HookSlot.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/KxTypes.h"
#include "tests/TestSupport.h"

namespace {

using TNameFunc = std::string (*)(const std::string& Name);

std::string Plain(const std::string& Name) { return Name; }
std::string Loud(const std::string& Name) { return Name + "!"; }

THookSlot<TNameFunc> NameHook;
THookSlot<TNameFunc> DefaultedHook{Plain};

TEST(HookSlot, UsedLikeThePlainPointer) {
  EXPECT_FALSE(NameHook);
  EXPECT_TRUE(!NameHook);
  EXPECT_TRUE(NameHook == nullptr);
  {
    kxtest::HookGuard G(NameHook, Loud);
    ASSERT_TRUE(NameHook);
    EXPECT_TRUE(NameHook.Assigned());
    EXPECT_EQ(NameHook("a"), "a!");                 // called with a conversion of the argument
    EXPECT_EQ(NameHook(std::string("b")), "b!");
    const TNameFunc Kept = NameHook;                // read as the pointer
    EXPECT_EQ(Kept, &Loud);
    EXPECT_TRUE(NameHook == Loud);
    NameHook = Plain;                               // assigned as the pointer
    EXPECT_EQ(NameHook("c"), "c");
    EXPECT_EQ(NameHook.Exchange(nullptr), &Plain);
    EXPECT_EQ(NameHook ? NameHook("d") : std::string("none"), "none");
    EXPECT_EQ(G.Saved(), nullptr);
  }
  EXPECT_EQ(NameHook.Get(), nullptr);

  // A slot with a default starts there, and Reset() goes back to it.
  EXPECT_EQ(DefaultedHook.Get(), &Plain);
  EXPECT_EQ(DefaultedHook.Default(), &Plain);
  kxtest::HookGuard G(DefaultedHook, Loud);
  EXPECT_EQ(DefaultedHook("x"), "x!");
  DefaultedHook.Reset();
  EXPECT_EQ(DefaultedHook("x"), "x");
}

// A factory chain as module inits build one: each link answers its own
// requests and passes the others to the link it replaced.
using TMakeFunc = std::string (*)(int Kind);
THookSlot<TMakeFunc> MakeThing;
TMakeFunc PrevA = nullptr, PrevB = nullptr;
std::string MakeA(int Kind) { return Kind == 1 ? "A" : PrevA ? PrevA(Kind) : "?"; }
std::string MakeB(int Kind) { return Kind == 2 ? "B" : PrevB ? PrevB(Kind) : "?"; }
void InitA() { PrevA = MakeThing.Exchange(MakeA); }
void FinalA() { MakeThing = PrevA; }
void InitB() {
  PrevB = MakeThing;
  MakeThing = MakeB;
}
void FinalB() { MakeThing = PrevB; }

TEST(HookSlot, ChainedLinksUnwindInReverse) {
  kxtest::HookGuard Chain(MakeThing);
  InitA();
  InitB();
  EXPECT_EQ(MakeThing(1), "A");
  EXPECT_EQ(MakeThing(2), "B");
  EXPECT_EQ(MakeThing(3), "?");  // the first link never calls a nil previous one
  FinalB();
  EXPECT_EQ(MakeThing.Get(), &MakeA);
  FinalA();
  EXPECT_EQ(MakeThing.Get(), nullptr);
}

// Objects behind a slot, reached through it; the default is a real object.
struct TService {
  virtual ~TService() = default;
  virtual std::string Name() const { return "real"; }
};
struct TFakeService : TService {
  std::string Name() const override { return "fake"; }
};
TService RealService;
THookSlot<TService*> ServiceHook{&RealService};

// Bound methods as hooks.
using TAskMethod = TMethod<int(int)>;
THookSlot<TAskMethod> AskHook;
struct TAsker {
  int Base = 0;
  int Ask(int X) { return Base + X; }
};

TEST(HookSlot, ObjectsAndBoundMethods) {
  EXPECT_EQ(ServiceHook->Name(), "real");
  TFakeService Fake;
  {
    kxtest::HookGuard G(ServiceHook, &Fake);
    EXPECT_EQ(ServiceHook->Name(), "fake");
  }
  EXPECT_EQ(ServiceHook->Name(), "real");

  EXPECT_FALSE(AskHook);
  EXPECT_FALSE(AskHook.Assigned());
  TAsker A{10};
  {
    kxtest::HookGuard G(AskHook, TAskMethod::Bind<&TAsker::Ask>(&A));
    ASSERT_TRUE(AskHook);
    EXPECT_EQ(AskHook(5), 15);
    EXPECT_TRUE(AskHook == TAskMethod::Bind<&TAsker::Ask>(&A));
  }
  EXPECT_FALSE(AskHook.Assigned());
}

// The guard restores on every way out: an exception, and a failed ASSERT,
// which returns from the function that holds the guard.
void ThrowsInside() {
  THookGuard G(NameHook, Loud);
  throw std::runtime_error("inside");
}
void FailsInside() {
  kxtest::HookGuard G(NameHook, Loud);
  ASSERT_EQ(NameHook("a"), "wrong") << "the expected failure";
  NameHook = Plain;  // never reached
}

TEST(HookSlot, GuardRestoresOnEveryExit) {
  EXPECT_THROW(ThrowsInside(), std::runtime_error);
  EXPECT_EQ(NameHook.Get(), nullptr);
  EXPECT_FATAL_FAILURE(FailsInside(), "the expected failure");
  EXPECT_EQ(NameHook.Get(), nullptr);
  // Guards nest; each puts back what it found.
  {
    kxtest::HookGuard Outer(NameHook, Plain);
    {
      kxtest::HookGuard Inner(NameHook, Loud);
      EXPECT_EQ(Inner.Saved(), &Plain);
      EXPECT_EQ(NameHook("n"), "n!");
    }
    EXPECT_EQ(NameHook("n"), "n");
  }
  EXPECT_EQ(NameHook.Get(), nullptr);
}

}  // namespace
