// The framework on a system without ICU. This program runs with
// tests/e2e/NoIcuPreload.cpp preloaded, which makes every dlopen of an ICU
// library fail as on a system that lacks it (the test links no ICU itself).
// The operations that need ICU raise the framework's EIcuError naming the
// library; no handler that takes an exception for damaged data keeps it, and
// everywhere on the main thread it is printed as the run loop prints the
// framework's errors. ASCII case mapping and caseless comparison, and the
// caseless comparison of identical texts, go on without it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/macos/RunLoopTimer.h"
#include "core/jdExceptions.h"
#include "core/jdStringUtils.h"
#include "imaging/kxImage.h"
#include "platform/CFString.h"
#include "services/jdCommandLine.h"
#include "services/kxResUtils.h"
#include "services/kxStream.h"
#include "tests/TestSupport.h"
#include "tests/app/CocoaTestSupport.h"

using kxtest::CocoaAppTest;
using kxtest::StdOutCapture;

namespace {

using platform::CompareCharacters;
using platform::kCFCompareCaseInsensitive;
using platform::kCFCompareLocalized;

// The start of the error: the first library the loader opens, by its soname,
// and the loader's reason (the preload's text).
const char* const MissingStart = "ICU (libicuuc.so.";
const char* const MissingReason = ": cannot open shared object file: No such file or directory): ";

// The message of the exception Body raises: empty when it raises none, or
// not the framework's ICU error.
std::string RaisedMessage(const std::function<void()>& Body) {
  try {
    Body();
  } catch (const EIcuError& E) {
    return E.Message();
  } catch (...) {
    ADD_FAILURE() << "not the framework's ICU error";
  }
  return {};
}

// What any ICU operation raises here.
std::string IcuMessage() {
  return RaisedMessage([] { (void)LocaleCompareStr(u"a", u"b", false); });
}

int32_t Caseless(const std::u16string& A, const std::u16string& B) {
  return CompareCharacters(A.data(), platform::CFIndex(A.size()), B.data(), platform::CFIndex(B.size()),
                           kCFCompareCaseInsensitive);
}

// What the image loaders see of a PNG before they decode: its signature.
std::string PngBytes() {
  std::string S("\x89PNG\r\n\x1A\n", 8);
  S.resize(64, '\0');
  return S;
}

// One icon group, "1", of one 16 x 16 icon (ID 1) that is a PNG.
class TPngIconSource : public TResSource {
  KX_CLASS(TPngIconSource, TResSource)
 public:
  TResList* List(const TResType& ResType) override {
    TResList* L = New<TResList>();
    L->Add(u"1");
    L->ResType = ResType;
    return L;
  }
  void ReadData(std::vector<uint8_t>& Data, const TResType& ResType, const UnicodeString& Name) override {
    Data.clear();
    if (Name != u"1") return;
    if (ResTypeName(ResType) == ResTypeName(ResTypeIconGroup)) {
      // Reserved, type 1, one entry: 16 x 16, no palette, 1 plane, 32 bits,
      // 64 bytes, ID 1 (little-endian).
      Data = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 64, 0, 0, 0, 1, 0};
    } else if (ResTypeName(ResType) == ResTypeName(ResTypeIcon)) {
      const std::string Png = PngBytes();
      Data.assign(Png.begin(), Png.end());
    }
  }
};

// The icon group "1" of a package in memory that TKxResWriter made from
// TPngIconSource, read back by TKxResSource (which the group owns).
TResIconGroup* PngIconGroup() {
  TRef<TMemoryStream> Package = MakeRef<TMemoryStream>();
  {
    TRef<TPngIconSource> Src = MakeRef<TPngIconSource>();
    TKxResWriter* W = New<TKxResWriter>(Package.Get(), false);
    EXPECT_TRUE(W->AddResource(Src.Get(), ResTypeIconGroup, u"1", {}));
    Free(W);
  }
  Package->SetPosition(0);
  auto* Source = New<TKxResSource>();
  EXPECT_TRUE(Source->Open(Package.Get(), false));
  auto* Group = New<TResIconGroup>(Source, true);
  EXPECT_TRUE(Group->Load(u"1"));
  return Group;
}

}  // namespace

// Each operation that needs ICU raises the same error, every time it is
// called: the library, the loader's reason and what is unavailable.
TEST(WithoutIcu, EachIcuOperationRaisesTheErrorNamingTheLibrary) {
  const std::string Message = IcuMessage();
  EXPECT_THAT(Message, ::testing::StartsWith(MissingStart));
  EXPECT_THAT(Message, ::testing::HasSubstr(MissingReason));
  EXPECT_THAT(Message, ::testing::EndsWith("locale-aware comparison and case mapping beyond ASCII are unavailable"));

  const struct {
    const char* What;
    std::function<void()> Body;
  } Operations[] = {
      {"localized comparison", [] { (void)LocaleCompareStr(u"apple", u"Apple", false); }},
      {"localized caseless comparison", [] { (void)LocaleCompareStr(u"apple", u"APPLE", true); }},
      {"localized comparison of ranges", [] { (void)LocaleCompareStr(u"xab", 2, 2, u"yAB", 2, 2, false); }},
      {"caseless comparison beyond ASCII", [] { (void)Caseless(u"\u00E9t\u00E9", u"\u00C9T\u00C9"); }},
      {"caseless comparison meeting a unit beyond ASCII", [] { (void)Caseless(u"ab\u00E9", u"AB\u00C9"); }},
      {"caseless comparison differing beyond ASCII after the same units",
       [] { (void)Caseless(u"\u00E9a\u00E9", u"\u00E9a\u00C9"); }},
      {"caseless comparison of a text ending before a unit beyond ASCII", [] { (void)Caseless(u"ab", u"ab\u00E9"); }},
      {"upper case beyond ASCII", [] { (void)LocaleUpperCase(u"stra\u00DFe"); }},
      {"lower case beyond ASCII", [] { (void)LocaleLowerCase(u"\u00C9COLE"); }},
      {"lower case of a range", [] { (void)LocaleLowerCaseCopy(u"ab\u00C9", 3, 1); }},
  };
  for (const auto& Op : Operations)
    for (int Call = 1; Call <= 2; ++Call) EXPECT_EQ(RaisedMessage(Op.Body), Message) << Op.What << ", call " << Call;
}

// ASCII text is mapped and compared without its case without ICU, and so
// are texts the same up to their first difference in ASCII, whatever lies
// beyond ASCII before it (identical texts included); the literal comparison
// never needed it.
TEST(WithoutIcu, AsciiCaseAndIdenticalTextsNeedNoIcu) {
  const struct {
    std::u16string A, B;
    int32_t Want;
  } Pairs[] = {
      {u"", u"", 0},
      {u"abc", u"ABC", 0},
      {u"Read Me.txt", u"read me.TXT", 0},
      {u"abc", u"abd", -1},
      {u"ABD", u"abc", 1},
      {u"ab", u"ABC", -1},       // a prefix comes first
      {u"_", u"a", -1},          // '_' (0x5F) sorts before the folded 'a' (0x61)
      {u"_", u"A", -1},          // and so before 'A' too, unlike in code units
      {u"[", u"z", -1},          // '[' (0x5B) before the folded 'z'
      {u"Zz", u"zZ", 0},
      {u"@", u"`", -1},
      {u"x{", u"X{", 0},
      {u"abc\u00E9", u"abd\u00E9", -1},  // decided within ASCII before the unit beyond it
      {u"\u00E9", u"\u00E9", 0},        // identical beyond ASCII
      {u"\u00E9t\u00E9", u"\u00E9t\u00E9", 0},
      {u"\U0001F600 \u00DF", u"\U0001F600 \u00DF", 0},  // a pair, and a character that folds to two
      {u"R\u00E9sum\u00E9.TXT", u"r\u00E9sum\u00E9.txt", 0},  // the same units beyond ASCII, ASCII in either case
      {u"\u00E9a", u"\u00E9B", -1},     // decided in ASCII after the same unit beyond it
      {u"\u00DF", u"\u00DFa", -1},      // a prefix, past the same unit beyond ASCII
  };
  for (const auto& P : Pairs) {
    EXPECT_EQ(Caseless(P.A, P.B), P.Want) << testing::PrintToString(P.A) << " " << testing::PrintToString(P.B);
    EXPECT_EQ(Caseless(P.B, P.A), -P.Want) << testing::PrintToString(P.B) << " " << testing::PrintToString(P.A);
  }
  EXPECT_EQ(LocaleUpperCase(u"Hello, World! [a-z]"), u"HELLO, WORLD! [A-Z]");
  EXPECT_EQ(LocaleLowerCase(u"Hello, World! [A-Z]"), u"hello, world! [a-z]");
  EXPECT_EQ(CompareCharacters(u"\u00E9", 1, u"f", 1, 0), 1);  // code units
}

// A PNG loaded by its extension needs the image loaders' localized
// comparison of extensions, so without ICU every road to it raises ICU's
// error rather than giving no image as for damaged bytes: the loading from
// a stream and from bytes, and an icon of a resource package (whose reader
// and icon loader each read an exception as damage); nothing is left alive.
TEST(WithoutIcu, APngLoadedByItsExtensionRaisesTheError) {
  const std::string Message = IcuMessage();
  const int32_t Before = LiveInstanceCount();
  {
    TRef<TStringStream> Png = MakeRef<TStringStream>(PngBytes());
    TRef<TResIconGroup> Group = TRef<TResIconGroup>::Adopt(PngIconGroup());
    const struct {
      const char* What;
      std::function<void()> Body;
    } Roads[] = {
        {"from a stream", [&] { Free(LoadImageFromStream(Png.Get(), u".png")); }},
        {"from bytes", [] { Free(LoadImageFromString(PngBytes(), u"icon.png")); }},
        {"an icon of a package", [&] { Free(Group->LoadImage(0)); }},
        {"an icon of a package by size", [&] { Free(Group->ChooseIconImage(16, 16)); }},
    };
    for (const auto& R : Roads) EXPECT_EQ(RaisedMessage(R.Body), Message) << R.What;
  }
  EXPECT_EQ(LiveInstanceCount(), Before);
}

// A switch whose name lies beyond ASCII cannot be lowered: the parse raises
// the error and leaves no part of the command line's model behind (the
// uninstaller's start reports it and ends; nothing leaks into the report).
TEST(WithoutIcu, AFailedParseOfTheCommandLineLeavesNothingAlive) {
  const std::string Message = IcuMessage();
  const int32_t Before = LiveInstanceCount();
  const std::vector<std::string> Argv{"uninstaller", "-v", "x", "-\xC3\x9C"};
  EXPECT_EQ(RaisedMessage([&] { ParseCommandLineFrom(Argv); }), Message);
  EXPECT_EQ(CommandArgs, nullptr);
  EXPECT_EQ(Commands, nullptr);
  // The process's own model, made again, is all there is: no part of the
  // failed one stayed alive.
  ParseCommandLine();
  EXPECT_EQ(LiveInstanceCount(), Before);
}

// On the main thread the error is printed wherever it ends: a pass of the
// run loop (an event's handler), a posted call, a posted event's
// subscriber, a run loop timer; each once, as the run loop prints the
// framework's errors, and the loop goes on.
TEST_F(CocoaAppTest, WithoutIcuTheRunLoopAndItsDispatchesPrintTheError) {
  const std::string Line = "exception with message \"" + IcuMessage() + "\"";
  const auto Compare = [] { (void)LocaleCompareStr(u"a", u"b", false); };

  struct TSink : platform::WindowEventSink {
    std::function<void()> Body;
    void HandleEvent(const platform::Event&) override { Body(); }
  } Sink;
  Sink.Body = Compare;
  Backend.SetWindowSink(1, &Sink);
  int64_t Raw = 0;
  platform::App::Shared().PostEvent(platform::Event::Native(1, &Raw, sizeof Raw), false);

  struct TBody {
    std::function<void()> Body;
    void Call(TObject*, int32_t, TObject*) { Body(); }
    void Event(TRefObject*, uint32_t, TObject*) { Body(); }
    void Timer(TObject*) { Body(); }
  } Target{Compare};
  ASSERT_NE(PostCall(TAsyncCallEventProc::Bind<&TBody::Call>(&Target), nullptr, 0, nullptr), nullptr);
  const int32_t Id = App->RegisterHandler(TEventCallBack::Bind<&TBody::Event>(&Target));
  ASSERT_TRUE(App->Post(Id, nullptr));

  auto* T = static_cast<TRunLoopTimer*>(CreateRunLoopTimer());
  T->SetOnTimer(TTimerNotifyEvent::Bind<&TBody::Timer>(&Target));
  T->SetInterval(1);
  T->SetEnabled(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(3));

  StdOutCapture Out;
  Backend.RunTimers();
  T->SetEnabled(false);  // once is enough: the pump runs the timers too
  platform::App::Shared().PostEvent(platform::Event::ApplicationDefined(668, 0, 0), false);
  App->Run();
  Backend.SetWindowSink(1, nullptr);
  Free(T);
  EXPECT_EQ(Out.Lines(), std::vector<std::string>(4, Line));
  EXPECT_EQ(Backend.Stalls, 0);
}

// A PNG icon loaded in a posted call: ICU's error passes the package
// reader's and the icon loader's handlers and is printed once, by the
// dispatch, as the run loop prints the framework's errors.
TEST_F(CocoaAppTest, WithoutIcuAPngIconLoadedInThePumpIsReportedOnce) {
  const std::string Line = "exception with message \"" + IcuMessage() + "\"";
  TRef<TResIconGroup> Group = TRef<TResIconGroup>::Adopt(PngIconGroup());
  struct TBody {
    TResIconGroup* Group;
    int32_t Calls = 0;
    void Call(TObject*, int32_t, TObject*) {
      ++Calls;
      Free(Group->ChooseIconImage(16, 16));
    }
  } Target{Group.Get()};
  ASSERT_NE(PostCall(TAsyncCallEventProc::Bind<&TBody::Call>(&Target), nullptr, 0, nullptr), nullptr);
  StdOutCapture Out;
  platform::App::Shared().PostEvent(platform::Event::ApplicationDefined(668, 0, 0), false);
  App->Run();
  EXPECT_EQ(Target.Calls, 1);
  EXPECT_EQ(Out.Lines(), std::vector<std::string>{Line});
  EXPECT_EQ(Backend.Stalls, 0);
}
