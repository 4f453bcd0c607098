/*
 * Checks the logs by comparing their exact output: standard output is captured, files are read
 * back and memory streams are inspected. The fixture supplies a temporary folder and a clock that
 * moves when a test advances it, which makes elapsed times predictable. The tests cover line
 * layout, stream ownership, the byte-order mark, fallbacks for files that cannot be opened, and
 * the global log. Two tests write from several threads, and the last one replaces the process's
 * standard output with a pipe, so its steps must keep their order.
 */
#include "services/kxLog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/CarbonFiles.h"
#include "platform/Clock.h"
#include "services/jdFileStream.h"
#include "services/jdLog.h"
#include "services/jdSystemFolders.h"
#include "tests/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using kxtest::ReadFileText;
using kxtest::U16;
using kxtest::WriteFileText;

std::string Utf8(const UnicodeString& S) {
  std::string R;
  platform::UTF16ToFileName(S, R);
  return R;
}

// A fixed clock, the log's start 1234 ms before it, and thread id 26 on offer.
uint64_t ClockNow = 5000000000;
// Counts in microseconds: the fixture divides by 1000 to get the milliseconds the log works with.
uint64_t TestClock() { return ClockNow; }
uint32_t ThreadId26() { return 26; }

class LogTest : public kxtest::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // Tests may advance the clock, so it is set back before each one.
    ClockNow = 5000000000;
    SavedTick = LogStartTick;
    // 5000000000 / 1000 - 1234 = 4998766, so a log reports 1234 ms of elapsed time until the clock
    // moves.
    LogStartTick = uint32_t(ClockNow / 1000) - 1234;
  }
  void TearDown() override {
    LogStartTick = SavedTick;
    TempFolderTest::TearDown();
  }
  uint32_t SavedTick = 0;
  // This guard also installs the test clock, while the one below just covers a hook that the tests
  // set themselves.
  kxtest::HookGuard<platform::TTestClock> Clock{platform::TestClock, TestClock};
  kxtest::HookGuard<TThreadIdFunc> ThreadId{ThreadIdFunc};
};

TEST_F(LogTest, LineLayout) {
  struct Case {
    bool ThreadId, Time, HaveFunc;
    int Indent;
    const char* Line;
  };
  // A line is built from two spaces per indent level, the thread id as four hex digits (26 is
  // 001A), the elapsed milliseconds and then the message. The id needs both its flag and a thread
  // function.
  const Case Cases[] = {
      {false, false, true, 0, "msg"},
      {false, false, false, 2, "    msg"},
      {true, false, false, 0, "msg"},  // no thread function: no "#" part
      {true, false, true, 0, "#001A msg"},
      {false, true, false, 1, "  [1234] msg"},
      {true, true, true, 1, "  #001A [1234] msg"},
  };
  for (const Case& C : Cases) {
    TStdLog* L = New<TStdLog>();
    L->SetParams(TLogParams{C.ThreadId, C.Time});
    ThreadIdFunc = C.HaveFunc ? ThreadId26 : nullptr;
    // An empty text raises the indent without writing a line of its own.
    for (int I = 0; I < C.Indent; ++I) L->Indent(u"");
    kxtest::StdOutCapture Out;
    L->Write(u"msg");
    EXPECT_EQ(Out.Lines(), std::vector<std::string>{C.Line}) << C.Line;
    Free(L);
  }
}

TEST_F(LogTest, TypedLinesIndentAndStopwatches) {
  TStdLog* L = New<TStdLog>();
  kxtest::StdOutCapture Out;
  L->WriteInt(u"n=", -5, u";");
  L->WriteBool(u"", true, u"");
  L->WriteBool(u"b ", false, u".");
  L->WriteHex(u"h ", 0xBEEF, 6, u"");
  L->WriteInts(u"[", {}, u"]");
  L->WriteFloats(u"(", {}, u")");
  const double F[] = {1.5, -0.25};
  L->WriteFloats(u"", F, u"");
  L->WritePoint(u"p ", TPoint{3, -4}, u"");
  L->WriteRect(u"r ", TRect{1, 2, 3, 4}, u"");
  L->WriteEmptyLine();
  // "in" is written before the indent grows, and "out" after it has shrunk, so the pair lines up
  // at the same level. In between the level goes 1, 2, 1, which puts "one level" two spaces in.
  L->Indent(u"in");
  L->Indent(u"");
  L->Unindent(u"");
  L->Write(u"one level");
  L->Unindent(u"out");
  L->Unindent(u"");  // on an empty indent: stays empty
  EXPECT_EQ(L->GetIndent(), u"");
  // A stopwatch that was never started reports 0 ms rather than failing.
  L->WriteStopwatch("never", u"", u"");
  L->StartStopwatch("sw");
  uint32_t Tick = 0;
  // Writes the line and stores the current tick in Tick, from which WriteElapsed counts below.
  L->WriteAndStartTime(Tick, u"started");
  // 42000 microseconds are the 42 ms expected in the three lines that follow.
  ClockNow += 42000;
  // With both texts empty the line takes the form "name: N ms."; otherwise the given texts stand
  // around the bare number. Reading does not stop the watch, so the next call gives 42 again.
  L->WriteStopwatch("sw", u"", u"");
  L->WriteStopwatch("sw", u"took ", u"!");
  L->WriteElapsed(u"e ", Tick, u" ms");
  const std::vector<std::string> Want = {
      "n=-5;", "True", "b False.", "h 00BEEF", "[]", "()", "1.5, -0.25", "p 3, -4", "r 1, 2, 3, 4", "",
      "in", "  one level", "out", "never: 0 ms.", "started", "sw: 42 ms.", "took 42!", "e 42 ms"};
  EXPECT_EQ(Out.Lines(), Want);
  Free(L);
}

TEST_F(LogTest, FileLogWithHeaderAndFooter) {
  const std::string P = Root + "/app.log";
  TFileLog* L = NewBy<TFileLog>(&TFileLog::Create, U16(P), false);
  // A log whose file cannot be opened falls back to memory, so this makes sure there is a file to
  // read back.
  ASSERT_TRUE(L->GetStream()->InheritsFrom(TFileStream::ClassInfo()));
  // Both prefixes are on to show that the header is written without them and then switches them
  // back on.
  L->SetParams(TLogParams{true, true});
  L->WriteLogHeader();
  EXPECT_TRUE(L->GetParams().ShowTime);  // restored
  L->SetParams(TLogParams());
  L->Write(u"the message \u00E4");
  L->WriteLogFooter();
  // The log is freed before the file is read, and again before it is reopened for appending.
  Free(L);

  const std::string Text = ReadFileText(P);
  ASSERT_EQ(Text.compare(0, 3, "\xEF\xBB\xBF"), 0);
  std::vector<std::string> Lines;
  // Skips the three bytes of the byte-order mark. Each round then cuts at a CR LF and moves Start
  // behind it, so an unterminated rest would leave Start short of the end.
  size_t Start = 3;
  for (size_t End; (End = Text.find("\r\n", Start)) != std::string::npos; Start = End + 2)
    Lines.push_back(Text.substr(Start, End - Start));
  EXPECT_EQ(Start, Text.size());  // every line ends with CR LF
  // Five header lines, one message and four footer lines. The check has to stop the test, because
  // the lines are indexed below.
  ASSERT_EQ(Lines.size(), 10u);
  EXPECT_EQ(Lines[0], "");
  EXPECT_EQ(Lines[1], std::string(64, '='));
  EXPECT_EQ(Lines[2], "Program : " + Utf8(AppPath));
  // The clock's milliseconds are not carried into the second: 1000 in the
  // last half millisecond.
  EXPECT_TRUE(std::regex_match(Lines[3], std::regex(R"(started : \d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.(\d{3}|1000))")))
      << Lines[3];
  EXPECT_EQ(Lines[4], std::string(64, '='));
  EXPECT_EQ(Lines[5], "the message \xC3\xA4");
  EXPECT_EQ(Lines[6], "");
  EXPECT_EQ(Lines[7], std::string(64, '-'));
  EXPECT_TRUE(std::regex_match(
      Lines[8], std::regex(R"(Program stoped : \d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3} \(work time : 1234 ms\))")))
      << Lines[8];
  EXPECT_EQ(Lines[9], std::string(64, '-'));

  // Appending keeps the bytes and adds no second byte-order mark.
  L = NewBy<TFileLog>(&TFileLog::Create, U16(P), true);
  L->Write(u"more");
  Free(L);
  EXPECT_EQ(ReadFileText(P), Text + "more\r\n");
}

TEST_F(LogTest, HeaderRestoresParamsWhenAWriteRaises) {
  const std::string P = Root + "/ro.log";
  WriteFileText(P, "x");
  TStreamLog* L = New<TStreamLog>();
  // The log owns this stream, and since it cannot be written, the header's output raises while the
  // parameters are switched off.
  L->SetStream(NewBy<TFileStream>(&TFileStream::CreateOpen, U16(P), 0, 2, 2), true);  // read only
  L->SetParams(TLogParams{true, true});
  EXPECT_THROW(L->WriteLogHeader(), EFileWriteError);
  EXPECT_TRUE(L->GetParams().ShowThreadId);
  EXPECT_TRUE(L->GetParams().ShowTime);
  EXPECT_THROW(L->WriteLogFooter(), EFileWriteError);
  EXPECT_TRUE(L->GetParams().ShowTime);
  // The lock was left: another thread can still write.
  std::thread T([&] { EXPECT_THROW(L->Write(u"x"), EFileWriteError); });
  // If the header or footer had kept the lock when they raised, the thread would wait forever and
  // this join would hang. A write from the same thread might not show that.
  T.join();
  Free(L);
}

TEST_F(LogTest, ByteOrderMarkOnlyOnAnEmptyStream) {
  TStreamLog* L = New<TStreamLog>();
  TMemoryStream* M = New<TMemoryStream>();
  // Passing false leaves M with the test, so it survives SetStream(nullptr) and is freed at the
  // end.
  L->SetStream(M, false);
  L->Write(u"a");
  L->Write(u"b");
  const std::string Want = "\xEF\xBB\xBF" "a\r\nb\r\n";
  EXPECT_EQ(std::string(M->Memory().begin(), M->Memory().end()), Want);
  // The mark depends on whether the stream is empty at the time of writing, not on whether this
  // log has written before. With "z" already there, "c" follows without one.
  M->Clear();
  M->WriteByte('z');
  L->Write(u"c");
  EXPECT_EQ(std::string(M->Memory().begin(), M->Memory().end()), "zc\r\n");
  L->SetStream(nullptr, false);
  L->Write(u"dropped");  // no stream: nothing happens
  Free(L);
  Free(M);
}

TEST_F(LogTest, MemoryLogsAndUnopenableFiles) {
  const std::string Saved = Root + "/mem.log";
  TMemLog* M = NewBy<TMemLog>(&TMemLog::Create, false, U16(Saved));
  M->Write(u"x");
  // Saving happens when the log is freed, and the first argument decides whether it happens at
  // all.
  Free(M);
  EXPECT_FALSE(fs::exists(Saved));
  M = NewBy<TMemLog>(&TMemLog::Create, true, U16(Saved));
  Free(M);
  EXPECT_FALSE(fs::exists(Saved));  // nothing logged: no file
  M = NewBy<TMemLog>(&TMemLog::Create, true, U16(Saved));
  M->Write(u"kept");
  Free(M);
  EXPECT_EQ(ReadFileText(Saved), "\xEF\xBB\xBF" "kept\r\n");
  M = NewBy<TMemLog>(&TMemLog::Create, true, u"");
  // An empty name stands for the default one, the program's path with the extension ".log".
  EXPECT_EQ(M->GetFileName(), DefaultLogFileName());
  M->SetStream(nullptr, false);  // the owned stream given up is freed, not leaked
  Free(M);
  EXPECT_EQ(DefaultLogFileName(), ChangeFileExt(AppPath, u".log"));

  const std::string Missing = Root + "/no/such/folder/x.log";
  EXPECT_EQ(OpenLogFile(U16(Missing), false), nullptr);
  EXPECT_EQ(OpenLogFile(U16(Missing), true), nullptr);
  EXPECT_EQ(OpenLogFile(U16(Root), true), nullptr);
  // The constructor does not fail on a path that cannot be opened: the log gets a memory stream
  // instead, and writing goes on as usual.
  TFileLog* F = NewBy<TFileLog>(&TFileLog::Create, U16(Missing), false);
  ASSERT_NE(F->GetStream(), nullptr);
  EXPECT_TRUE(F->GetStream()->InheritsFrom(TMemoryStream::ClassInfo()));
  F->Write(u"into memory");
  EXPECT_GT(F->GetStream()->GetSize(), 0);
  Free(F);
  EXPECT_FALSE(fs::exists(Root + "/no"));

  // The probe leaves an existing file as it was.
  const std::string Existing = Root + "/existing.log";
  WriteFileText(Existing, "abc");
  TStream* S = OpenLogFile(U16(Existing), true);
  ASSERT_NE(S, nullptr);
  // Appending starts at the end of the three bytes already there.
  EXPECT_EQ(S->GetPosition(), 3);
  Free(S);
  EXPECT_EQ(ReadFileText(Existing), "abc");
}

// Lines, the indent and the stopwatches of a TExclLog are changed under its
// lock, so threads may share one log (ThreadSanitizer checks this in CI).
TEST_F(LogTest, ExclusiveLogsShareSafely) {
  // Takes the test clock out for this test; the fixture's guard covers the hook, so nothing is put
  // back here.
  platform::TestClock = nullptr;
  TMemLog* L = NewBy<TMemLog>(&TMemLog::Create, false, u"");
  std::vector<std::thread> Threads;
  for (int T = 0; T < 4; ++T)
    Threads.emplace_back([L, T] {
      // Four threads share two names, so two threads at a time start and read the same stopwatch.
      const std::string Name = "sw" + std::to_string(T % 2);
      for (int I = 0; I < 300; ++I) {
        L->Indent(u"in");
        L->StartStopwatch(Name);
        L->WriteStopwatch(Name, u"t ", u"");
        L->Unindent(u"out");
      }
    });
  for (std::thread& T : Threads) T.join();
  // Each thread undoes its own indents, so whatever the interleaving, nothing may be left over.
  EXPECT_EQ(L->GetIndent(), u"");
  const int64_t Size = L->GetStream()->GetSize();
  std::vector<uint8_t> Bytes(size_t(Size), 0);
  // Writing left the position at the end, so it goes back to the start before reading.
  L->GetStream()->SetPosition(0);
  L->GetStream()->ReadBuf(Bytes, int32_t(Size));
  int Lines = 0;
  for (size_t I = 1; I < Bytes.size(); ++I)
    if (Bytes[I - 1] == '\r' && Bytes[I] == '\n') ++Lines;
  // Each round writes three lines: "in", the stopwatch and "out". Their order across threads is
  // open, so just the total of 3600 is checked.
  EXPECT_EQ(Lines, 4 * 300 * 3);
  Free(L);
}

TEST_F(LogTest, GlobalLogAndStandardLines) {
  EXPECT_TRUE(GetLog()->InheritsFrom(TDumpLog::ClassInfo()));
  TStdLog* S = New<TStdLog>();
  SetLog(S);
  // If this call freed the old log as usual, the global pointer and S would both dangle.
  SetLog(S);  // the current log itself: nothing
  EXPECT_EQ(GetLog(), S);
  {
    kxtest::StdOutCapture Out;
    LogMessage(u"through the log \u00E9");
    WriteStdLine(u"plain");
    WriteStdLineInt(u"n=", 42);
    EXPECT_EQ(Out.Lines(), (std::vector<std::string>{"through the log \xC3\xA9", "plain", "n=42"}));
  }
  SetLog(nullptr);  // frees S, installs a fresh dump log
  EXPECT_TRUE(GetLog()->InheritsFrom(TDumpLog::ClassInfo()));
  kxtest::StdOutCapture Out;
  LogMessage(u"dropped");
  EXPECT_EQ(Out.Text(), "");

  TDateTime T{};
  // The fields are year, month, a value the stamp does not show, and day. Below, 45 ms is padded
  // to "045".
  T.Date = {2024, 3, 0, 5};
  T.Time = {7, 8, 9, 45};
  EXPECT_EQ(LogTimeStamp(T), u"05.03.2024 07:08:09.045");
  EXPECT_EQ(LogElapsedMs(), 1234);
}

}  // namespace

// Lines longer than a pipe writes at once, from 16 threads into a pipe that a
// reader drains: every line arrives whole.
TEST(StdLogThreads, LongLinesFromManyThreadsStayWhole) {
  constexpr int Threads = 16, LinesEach = 100;
  int Pipe[2];
  ASSERT_EQ(pipe(Pipe), 0);
  // Text still buffered would otherwise end up in the pipe and be counted as log lines.
  std::fflush(stdout);
  const int SavedOut = dup(STDOUT_FILENO);
  ASSERT_GE(SavedOut, 0);
  ASSERT_GE(dup2(Pipe[1], STDOUT_FILENO), 0);
  // The reader sees the end of the pipe once no write end is open. From here on standard output is
  // the last one.
  close(Pipe[1]);
  std::string Got;
  // Has to run before the writers start: the pipe holds far less than they produce, so without a
  // reader they would block.
  std::thread Reader([&Got, Fd = Pipe[0]] {
    char Buf[4096];
    // 0 is the end of the pipe and stops the loop; a read interrupted by a signal is tried again,
    // and other errors give up.
    for (ssize_t N; (N = read(Fd, Buf, sizeof Buf)) != 0;)
      if (N > 0) Got.append(Buf, size_t(N));
      else if (errno != EINTR) break;
  });
  TStdLog* Log = New<TStdLog>();
  Log->SetParams(TLogParams{false, false});
  {
    // Holds the threads back until the last one is ready, so that their writes really overlap.
    std::latch Start(Threads);
    std::vector<std::thread> Writers;
    for (int T = 0; T < Threads; ++T)
      Writers.emplace_back([&, T] {
        Start.arrive_and_wait();
        // Lengths vary by thread and round: T = 2, I = 7 gives 5000 + 7101 % 7000 = 5101.
        for (int I = 0; I < LinesEach; ++I) {
          // "<thread letter> <length>:" and that many of the letter, 5 to 12 KB.
          const int Length = 5000 + (T * 131 + I * 977) % 7000;
          const char16_t Letter = char16_t(u'a' + T);
          Log->Write(UnicodeString(1, Letter) + u" " + IntToStr(Length) + u":" + UnicodeString(size_t(Length), Letter));
        }
      });
    for (std::thread& W : Writers) W.join();
  }
  Free(Log);
  // Putting the old output back closes the pipe's last write end. Without that the reader would
  // not finish and the join below would hang.
  dup2(SavedOut, STDOUT_FILENO);
  close(SavedOut);
  Reader.join();
  close(Pipe[0]);

  int Lines = 0, Broken = 0;
  for (size_t At = 0; At < Got.size();) {
    size_t End = Got.find('\n', At);
    if (End == std::string::npos) End = Got.size();
    const std::string L = Got.substr(At, End - At);
    At = End + 1;
    ++Lines;
    const size_t Colon = L.find(':');
    // Thread 1's first line must be "b 5131:" and then exactly 5131 times "b". A foreign letter, a
    // wrong count or a missing head marks the line as broken.
    const bool Whole = L.size() > 2 && L[1] == ' ' && Colon != std::string::npos &&
                       L.size() - Colon - 1 == size_t(std::atoi(L.c_str() + 2)) &&
                       L.find_first_not_of(L[0], Colon + 1) == std::string::npos;
    if (!Whole) ++Broken;
  }
  EXPECT_EQ(Broken, 0);
  // Catches lines that were lost as a whole, which the check for broken ones would miss.
  EXPECT_EQ(Lines, Threads * LinesEach);
}
