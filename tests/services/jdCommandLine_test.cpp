#include "services/jdCommandLine.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/kxUTF8.h"
#include "platform/CFString.h"
#include "platform/Processes.h"
#include "tests/TestSupport.h"

namespace {

using kxtest::U16;
using Strings = std::vector<std::string>;
using Model = std::map<std::string, Strings>;

// The switches of Storage with their values, whatever the walk order.
Model ModelOf(TCommandsStorage* Storage) {
  Model M;
  for (int32_t I = 0; I < Storage->Count(); ++I) {
    TCommand* C = Storage->GetCommand(I);
    if (!C) {
      ADD_FAILURE() << "no command at " << I;
      continue;
    }
    Strings& V = M[UnicodeToUTF8(C->Key)];
    for (int32_t K = 0; K < C->Count(); ++K) V.push_back(UnicodeToUTF8(C->GetItem(K)->Value));
  }
  return M;
}

// The module's model rebuilt from a test vector; the real one comes back afterwards.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetCollationLocaleForTest("en_US"); }
  void TearDown() override {
    ParseCommandLine();
    platform::SetCollationLocaleForTest(nullptr);
  }
};

TEST_F(CommandLine, FromArgumentVector) {
  const struct {
    Strings Argv;
    Model Want;
  } Cases[] = {
      {{"/usr/bin/kit"}, {{"", {"/usr/bin/kit"}}}},
      {{"/usr/bin/kit", "-Open", "a b", "c"}, {{"", {"/usr/bin/kit"}}, {"open", {"a b", "c"}}}},
      {{"/opt/my apps/kit"}, {{"", {"/opt/my apps/kit"}}}},
      {{"kit", "ab\"cd"}, {{"", {"kit", "abcd"}}}},
      {{"kit", "-x", "1", "-", "2"}, {{"", {"kit", "2"}}, {"x", {"1"}}}},
      {{"kit", "-a", "1", "-b", "-A", "2"}, {{"", {"kit"}}, {"a", {"1", "2"}}, {"b", {}}}},
      {{"kit", "", "-e", ""}, {{"", {"kit"}}, {"e", {}}}},
      // One argument stays one value: a TAB does not split it, a lone quote
      // does not swallow the next one.
      {{"kit", "-f", "a\tb", "x\"y", "z"}, {{"", {"kit"}}, {"f", {"a\tb", "xy", "z"}}}},
      {{"kit", "\"", "-g", "q"}, {{"", {"kit"}}, {"g", {"q"}}}},
      {{}, {}},
  };
  for (const auto& C : Cases) {
    std::string Trace;
    for (const auto& A : C.Argv) Trace += "[" + A + "]";
    SCOPED_TRACE(Trace);
    ParseCommandLineFrom(C.Argv);
    ASSERT_NE(Commands, nullptr);
    EXPECT_EQ(ModelOf(Commands), C.Want);
    EXPECT_EQ(UnicodeToUTF8(ExeName), C.Argv.empty() ? "" : C.Argv[0]);
    EXPECT_EQ(CommandArgs->GetCount(), int32_t(C.Argv.size()));
  }
  ParseCommandLineFrom(Strings{"/opt/my apps/kit", "-Open", "a b"});
  EXPECT_EQ(CommandLineText, u"\"/opt/my apps/kit\" -Open \"a b\"");
}

// Arguments need not be UTF-8: a byte that does not decode becomes U+FFFD
// and the text after it stays.
TEST_F(CommandLine, ArgumentsThatAreNotUTF8KeepTheirText) {
  const struct {
    std::string Arg;
    std::u16string Value;
  } Cases[] = {
      {"caf\xE9/file", u"caf\uFFFD/file"},
      {"/tmp/\xFF\xFEx y", u"/tmp/\uFFFD\uFFFDx y"},
      {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},  // UTF-8 as it is
  };
  for (const auto& C : Cases) {
    ParseCommandLineFrom(Strings{"kit", C.Arg});
    TCommand* Empty = Commands->FindCommand(u"");
    ASSERT_NE(Empty, nullptr);
    ASSERT_EQ(Empty->Count(), 2) << C.Arg;
    EXPECT_EQ(Empty->GetItem(1)->Value, C.Value) << C.Arg;
  }
  ParseCommandLineFrom(Strings{"caf\xE9/kit", "-n"});
  EXPECT_EQ(ExeName, u"caf\uFFFD/kit");
  EXPECT_EQ(CommandLineText, u"caf\uFFFD/kit -n");
}

TEST_F(CommandLine, QueriesAndValues) {
  ParseCommandLineFrom(Strings{"kit", "-Open", "x", "-n", "12x", "-5", "2147483647", "2147483648", "", " 7"});
  EXPECT_EQ(Commands->FindCommand(u"OPEN"), nullptr);  // names are stored lower case
  ASSERT_NE(Commands->FindCommand(u"open"), nullptr);
  EXPECT_EQ(Commands->FindCommand(u"open")->Count(), 1);
  EXPECT_EQ(Commands->FindCommand(u"open")->GetItem(1), nullptr);
  // "-5" begins with "-": it opens a switch of its own.
  TCommand* Five = Commands->FindCommand(u"5");
  ASSERT_NE(Five, nullptr);
  const struct {
    int32_t Index;
    int32_t Want;
  } Values[] = {{0, 2147483647}, {1, -1}, {2, -1}};
  ASSERT_EQ(Five->Count(), 3);
  for (const auto& V : Values) EXPECT_EQ(Five->GetItem(V.Index)->AsInteger(-1), V.Want) << V.Index;
  EXPECT_EQ(Commands->FindCommand(u"n")->GetItem(0)->AsInteger(99), 99);

  const struct {
    const char16_t* Value;
    int32_t Want;
  } Texts[] = {{u"-5", -5}, {u"-2147483648", -2147483647 - 1}, {u"18446744073709551621", 0}, {u"5 ", 0}};
  for (const auto& T : Texts) {
    TCommandItem* Item = New<TCommandItem>(T.Value);
    EXPECT_EQ(Item->AsInteger(0), T.Want) << UnicodeToUTF8(T.Value);
    Free(Item);
  }

  // The walk order is the hash order; every switch appears once.
  std::set<std::string> Names;
  for (int32_t I = 0; I < Commands->Count(); ++I) Names.insert(UnicodeToUTF8(Commands->GetCommand(I)->Key));
  EXPECT_EQ(Names, (std::set<std::string>{"", "open", "n", "5"}));
  EXPECT_EQ(Commands->GetCommand(-1), nullptr);
  EXPECT_EQ(Commands->GetCommand(Commands->Count()), nullptr);
  // A new switch empties the cached order, which is rebuilt on demand.
  Commands->GetOrAdd(u"later");
  EXPECT_EQ(Commands->Count(), 5);
}

// Commands freed by any path leave the walk: Clear frees them without looking
// them up, so the last lookup (a miss here) does not name them.
TEST_F(CommandLine, FreedCommandsLeaveTheWalk) {
  TCommandsStorage* S = New<TCommandsStorage>(251);
  S->GetOrAdd(u"a")->Add(New<TCommandItem>(u"1"));
  S->GetOrAdd(u"b");
  EXPECT_EQ(S->Count(), 2);
  EXPECT_FALSE(S->Exists(u"zz"));
  S->Clear(true);
  EXPECT_EQ(S->Count(), 0);
  EXPECT_EQ(S->GetCommand(0), nullptr);

  S->GetOrAdd(u"a");
  S->GetOrAdd(u"b");
  ASSERT_EQ(S->Count(), 2);
  EXPECT_FALSE(S->Exists(u"zz"));
  Free(S->GetCommand(0));
  ASSERT_EQ(S->Count(), 1);
  EXPECT_NE(S->GetCommand(0), nullptr);
  Free(S);
}

TEST_F(CommandLine, SplittingText) {
  const struct {
    const char* Text;
    Strings Want;
  } Cases[] = {
      {"", {}},
      {"a b", {"a", "b"}},
      {"a\tb\r\nc", {"a", "b", "c"}},  // every code up to 32 is a blank here
      {"\"a b\" c", {"a b", "c"}},
      {"x\"a b\"y", {"xa by"}},
      {"ab\"cd", {"abcd"}},  // an open quote runs to the end
      {"a\" b c", {"a b c"}},
      {"\"\" x", {"", "x"}},
  };
  for (const auto& C : Cases) {
    TStringList* L = New<TStringList>();
    SplitCommandLine(U16(C.Text), L);
    Strings Got;
    for (int32_t I = 0; I < L->GetCount(); ++I) Got.push_back(UnicodeToUTF8(L->Get(I)));
    EXPECT_EQ(Got, C.Want) << C.Text;
    Free(L);
  }

  TStringList* L = New<TStringList>();
  TCommandsStorage* S = New<TCommandsStorage>(251);
  ParseCommandLineText(u"\"/opt/my apps/kit\" -Open \"a b\" c", L, S);
  EXPECT_EQ(ModelOf(S), (Model{{"", {"/opt/my apps/kit"}}, {"open", {"a b", "c"}}}));
  Free(S);
  Free(L);

  EXPECT_EQ(UnquoteArg(u"\"a\"b\"\""), u"ab");
  EXPECT_EQ(QuoteArg(u"a b"), u"\"a b\"");
  EXPECT_EQ(QuoteArg(u"a\tb"), u"a\tb");
}

TEST(CommandLineStart, ReadsTheProcessArguments) {
  const std::vector<std::string> Argv = platform::ProcessArguments();
  ASSERT_FALSE(Argv.empty());
  ASSERT_NE(Commands, nullptr);
  EXPECT_EQ(UnicodeToUTF8(ExeName), Argv[0]);
  TCommand* Empty = Commands->FindCommand(u"");
  ASSERT_NE(Empty, nullptr);
  ASSERT_GE(Empty->Count(), 1);
  EXPECT_EQ(UnicodeToUTF8(Empty->GetItem(0)->Value), Argv[0]);
  EXPECT_EQ(CommandArgs->GetCount(), int32_t(Argv.size()));
}

}  // namespace
