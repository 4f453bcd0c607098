// The CLIPBOARD selection through the X11 pasteboard, against xclip (a real
// peer), a small misbehaving client forked by the test and the tests'
// clipboard manager.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/kxClipbrd.h"
#include "app/kxEvents.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "platform/Pasteboard.h"
#include "platform/Png.h"
#include "platform/Utf8.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11Selection.h"
#include "tests/PngTestSupport.h"
#include "tests/TestSupport.h"
#include "tests/X11TestSupport.h"

#include <X11/Xatom.h>

extern char** environ;

namespace {

using platform::Pasteboard;
using platform::PasteboardTypePng;
using platform::PasteboardTypeString;

// A child program with its standard input and output on pipes.
struct Child {
  pid_t Pid = -1;
  int In = -1;   // its standard input (we write)
  int Out = -1;  // its standard output (we read)
};

Child Spawn(const std::vector<std::string>& Args) {
  int ToChild[2], FromChild[2];
  if (pipe2(ToChild, O_CLOEXEC) != 0 || pipe2(FromChild, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, ToChild[0], 0);
  posix_spawn_file_actions_adddup2(&Actions, FromChild[1], 1);
  std::vector<char*> Argv;
  for (const std::string& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  Child C;
  if (posix_spawnp(&C.Pid, Argv[0], &Actions, nullptr, Argv.data(), environ) != 0) C.Pid = -1;
  posix_spawn_file_actions_destroy(&Actions);
  close(ToChild[0]);
  close(FromChild[1]);
  C.In = ToChild[1];
  C.Out = FromChild[0];
  return C;
}

bool WriteAll(int Fd, const std::string& Bytes) {
  size_t At = 0;
  while (At < Bytes.size()) {
    const ssize_t N = write(Fd, Bytes.data() + At, Bytes.size() - At);
    if (N <= 0) return false;
    At += size_t(N);
  }
  return true;
}

// Runs the pump (so our pasteboard answers the child's requests) while
// reading the child's output, until it exits; false when it fails or is
// still running after kxtest::WaitLimit.
bool ReadChild(Child& C, std::string& Output) {
  close(C.In);
  fcntl(C.Out, F_SETFL, O_NONBLOCK);
  platform::App& A = platform::App::Shared();
  bool Eof = false;
  const auto End = std::chrono::steady_clock::now() + kxtest::WaitLimit;
  while (std::chrono::steady_clock::now() < End) {
    platform::Event E;
    while (A.NextEvent(false, E)) A.SendEvent(E);
    char Buf[65536];
    for (;;) {
      const ssize_t N = read(C.Out, Buf, sizeof Buf);
      if (N > 0) {
        Output.append(Buf, size_t(N));
        continue;
      }
      if (N == 0) Eof = true;
      break;
    }
    if (Eof) break;
    pollfd Fd{C.Out, POLLIN, 0};
    poll(&Fd, 1, 1);
  }
  close(C.Out);
  int ExitStatus = 0;
  if (!Eof) kill(C.Pid, SIGKILL);
  waitpid(C.Pid, &ExitStatus, 0);
  return Eof && WIFEXITED(ExitStatus) && WEXITSTATUS(ExitStatus) == 0;
}

// xclip -o of Target from the CLIPBOARD; Refused: xclip is expected to fail
// (the target was refused).
std::string XclipOut(const char* Target = nullptr, bool Refused = false) {
  std::vector<std::string> Args = {"xclip", "-selection", "clipboard"};
  if (Target) Args.insert(Args.end(), {"-t", Target});
  Args.push_back("-o");
  Child C = Spawn(Args);
  std::string Output;
  EXPECT_EQ(ReadChild(C, Output), !Refused) << "xclip -o";
  return Output;
}

class PasteboardX11Test : public kxtest::X11Test {
 protected:
  void SetUp() override {
    kxtest::X11Test::SetUp();
    if (HasFatalFailure()) return;
    Board = Pasteboard::General();
    ASSERT_NE(dynamic_cast<platform::X11Pasteboard*>(Board), nullptr);
    Clipboard_ = XInternAtom(D, "CLIPBOARD", False);
  }
  // xclip takes the CLIPBOARD with Bytes as Target; true once it owns it.
  bool XclipIn(const std::string& Bytes, const char* Target = nullptr) {
    const Window Before = XGetSelectionOwner(D, Clipboard_);
    std::vector<std::string> Args = {"xclip", "-selection", "clipboard"};
    if (Target) Args.insert(Args.end(), {"-t", Target});
    Args.push_back("-i");
    Child C = Spawn(Args);
    if (C.Pid < 0) return false;
    close(C.Out);
    const bool Written = WriteAll(C.In, Bytes);
    close(C.In);
    // The program stays in the background, serving the selection, until
    // another client takes it.
    int ExitStatus = 0;
    waitpid(C.Pid, &ExitStatus, 0);
    return Written && Pump([&] {
             const Window W = XGetSelectionOwner(D, Clipboard_);
             return W != None && W != Before;
           });
  }
  std::u16string Text() {
    std::u16string T;
    Board->StringForType(PasteboardTypeString, T);
    return T;
  }

  Pasteboard* Board = nullptr;
  Atom Clipboard_ = None;
};

std::string Utf8(const std::u16string& T) { return platform::Utf8FromText(T); }

// A long text of one- to four-byte characters (16 MiB of UTF-8 and more).
std::u16string LongText(size_t Utf8Bytes) {
  const std::u16string Unit = u"ab\u00e9\u20ac\U0001F600 line\n";  // 1+1+2+3+4+5+1 = 17 bytes
  std::u16string T;
  while (T.size() / Unit.size() * 17 < Utf8Bytes) T += Unit;
  return T;
}

TEST_F(PasteboardX11Test, TextCrossesToAndFromXclipUnchanged) {
  const std::u16string Cases[] = {
      u"plain",
      u"\U0001F600 outside the BMP \U00010348, accents \u00e9\u00fc, CJK \u4e2d",
      u"",
  };
  for (const std::u16string& T : Cases) {
    SCOPED_TRACE(Utf8(T));
    ASSERT_TRUE(Board->SetString(T, PasteboardTypeString));
    EXPECT_EQ(XclipOut(), Utf8(T));
    if (T.empty()) continue;  // xclip takes nothing from an empty input
    ASSERT_TRUE(XclipIn(Utf8(T) + "!"));
    EXPECT_EQ(Text(), T + u"!");
  }
}

TEST_F(PasteboardX11Test, SixteenMebibytesCrossBothWaysByIncr) {
  const std::u16string T = LongText(size_t(16) << 20);
  const std::string Bytes = Utf8(T);
  ASSERT_GE(Bytes.size(), size_t(16) << 20);
  ASSERT_TRUE(Board->SetString(T, PasteboardTypeString));
  const std::string Read = XclipOut();
  EXPECT_EQ(Read.size(), Bytes.size());
  EXPECT_TRUE(Read == Bytes);

  std::string Other = Bytes;
  Other[0] = 'X';
  ASSERT_TRUE(XclipIn(Other));
  std::u16string Want = T;
  Want[0] = u'X';
  const std::u16string Got = Text();
  EXPECT_EQ(Got.size(), Want.size());
  EXPECT_TRUE(Got == Want);
}

TEST_F(PasteboardX11Test, TargetsListExactlyWhatWeOffer) {
  ASSERT_TRUE(Board->SetString(u"t", PasteboardTypeString));
  EXPECT_EQ(XclipOut("TARGETS"), "TARGETS\nTIMESTAMP\nMULTIPLE\nUTF8_STRING\nSTRING\nTEXT\n");
  // Targets we do not offer are refused: xclip reads nothing.
  EXPECT_EQ(XclipOut("image/png", true), "");
  const uint8_t Pixel[4] = {1, 2, 3, 4};
  std::vector<uint8_t> Png;
  ASSERT_TRUE(platform::EncodePng(Pixel, 1, 1, 4, Png));
  ASSERT_TRUE(Board->SetData(Png, PasteboardTypePng));
  EXPECT_EQ(XclipOut("TARGETS"), "TARGETS\nTIMESTAMP\nMULTIPLE\nimage/png\n");
  EXPECT_EQ(XclipOut("UTF8_STRING", true), "");
  EXPECT_EQ(XclipOut("STRING", true), "");
  // Our own content is read without asking anyone.
  std::vector<uint8_t> Back;
  EXPECT_TRUE(Board->DataForType(PasteboardTypePng, Back));
  EXPECT_EQ(Back, Png);
  EXPECT_EQ(Text(), u"");
}

// Older clients ask for STRING (Latin-1) or TEXT (the owner's choice): a
// character Latin-1 cannot hold is one '?' in STRING, and TEXT is Latin-1
// when that holds the whole text, else the UTF-8 text.
TEST_F(PasteboardX11Test, OlderClientsGetStringAndText) {
  struct TCase {
    std::u16string Text;
    std::string String, AsText;
  };
  const TCase Cases[] = {
      {u"plain", "plain", "plain"},
      {u"caf\u00e9 \u00ff", "caf\xe9 \xff", "caf\xe9 \xff"},
      {u"\u20ac5 \U0001F600!", "?5 ?!", "\xe2\x82\xac" "5 \xf0\x9f\x98\x80!"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.String);
    ASSERT_TRUE(Board->SetString(C.Text, PasteboardTypeString));
    EXPECT_EQ(XclipOut("STRING"), C.String);
    EXPECT_EQ(XclipOut("TEXT"), C.AsText);
  }
  // Larger than one request: STRING goes by INCR too.
  const std::u16string Long(size_t(1) << 20, u'\u00e9');
  ASSERT_TRUE(Board->SetString(Long, PasteboardTypeString));
  const std::string Read = XclipOut("STRING");
  EXPECT_EQ(Read.size(), Long.size());
  EXPECT_TRUE(Read == std::string(Long.size(), '\xe9'));
}

// Another client of the selection, on a connection of its own, in a thread
// of its own while the test's thread runs the pump that answers it.
class Requestor {
 public:
  Requestor() : D(XOpenDisplay(nullptr)) {
    if (!D) return;
    W = XCreateSimpleWindow(D, DefaultRootWindow(D), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(D, W, PropertyChangeMask);
    XSync(D, False);
  }
  ~Requestor() {
    if (Thread.joinable()) Thread.join();
    if (D) XCloseDisplay(D);
  }
  Requestor(const Requestor&) = delete;
  Requestor& operator=(const Requestor&) = delete;

  Atom Intern(const char* Name) const { return XInternAtom(D, Name, False); }
  // The next event of W of Type that Match accepts, waiting at most
  // kxtest::WaitLimit; false when none came.
  bool Next(int Type, const std::function<bool(const XEvent&)>& Match, XEvent& E) const {
    const auto End = std::chrono::steady_clock::now() + kxtest::WaitLimit;
    XFlush(D);
    while (std::chrono::steady_clock::now() < End) {
      while (XCheckTypedWindowEvent(D, W, Type, &E))
        if (Match(E)) return true;
      pollfd Fd{ConnectionNumber(D), POLLIN, 0};
      poll(&Fd, 1, 20);
    }
    return false;
  }
  // The server's time now: a zero-length append to a property of ours
  // reports it (0 when no notice came).
  Time ServerNow() const {
    const Atom P = Intern("KX_TEST_NOW");
    XChangeProperty(D, W, P, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent E;
    return Next(PropertyNotify, [&](const XEvent& X) { return X.xproperty.atom == P; }, E) ? E.xproperty.time : 0;
  }
  // Starts Run on the thread; Done turns true once it returned.
  void Start(std::function<void()> Run) {
    Thread = std::thread([this, Run = std::move(Run)] {
      Run();
      Done = true;
    });
  }
  // Asks for Target into Property, waits for the answer: the property the
  // answer names (None: refused).
  Atom Convert(Atom Target, Atom Property) const {
    XConvertSelection(D, Intern("CLIPBOARD"), Target, Property, W, CurrentTime);
    XEvent E;
    return Next(SelectionNotify, [](const XEvent&) { return true; }, E) ? E.xselection.property : None;
  }
  // Property's value and type, deleted after reading; an INCR transfer is
  // read to its end (a text saying so when it stops).
  std::string Take(Atom Property, Atom& Type) const {
    // The owner's writes before its answer left notices that are no chunks.
    XEvent Stale;
    while (XCheckTypedWindowEvent(D, W, PropertyNotify, &Stale)) {
    }
    std::string Bytes = Read(Property, Type, true);
    if (Type != Intern("INCR")) return Bytes;
    Bytes.clear();
    for (;;) {
      XEvent E;
      const auto Written = [&](const XEvent& X) {
        return X.xproperty.atom == Property && X.xproperty.state == PropertyNewValue;
      };
      if (!Next(PropertyNotify, Written, E)) return "INCR transfer stopped";
      const std::string Chunk = Read(Property, Type, true);
      if (Chunk.empty()) return Bytes;
      Bytes += Chunk;
    }
  }
  // Property's items as bytes (format 32: one 32-bit item each, low bytes
  // first); Delete takes it away.
  std::string Read(Atom Property, Atom& Type, bool Delete) const {
    int Format = 0;
    unsigned long Count = 0, After = 0;
    unsigned char* Data = nullptr;
    std::string Out;
    Type = None;
    if (XGetWindowProperty(D, W, Property, 0, 1 << 24, Delete ? True : False, AnyPropertyType, &Type, &Format, &Count,
                           &After, &Data) != Success)
      return Out;
    if (Data && Format == 8) Out.assign(reinterpret_cast<const char*>(Data), Count);
    for (unsigned long I = 0; Data && Format == 32 && I < Count; ++I) {
      const uint32_t V = uint32_t(reinterpret_cast<const unsigned long*>(Data)[I]);
      for (int B = 0; B < 4; ++B) Out += char(uint8_t(V >> (8 * B)));
    }
    if (Data) XFree(Data);
    return Out;
  }

  Display* D;
  Window W = 0;
  std::atomic<bool> Done{false};

 private:
  std::thread Thread;
};

// 32-bit items as the bytes Requestor::Read gives for them.
std::string Items(std::initializer_list<unsigned long> Values) {
  std::string Out;
  for (const unsigned long V : Values)
    for (int B = 0; B < 4; ++B) Out += char(uint8_t(V >> (8 * B)));
  return Out;
}

// TIMESTAMP answers the server time at which the selection became ours: one
// INTEGER, after the time before the put and not after the time after it.
TEST_F(PasteboardX11Test, TimestampIsTheTimeTheSelectionWasTaken) {
  Requestor R;
  ASSERT_NE(R.D, nullptr);
  const Time Before = R.ServerNow();
  ASSERT_TRUE(Board->SetString(u"t", PasteboardTypeString));
  const Time After = R.ServerNow();
  // xclip prints an INTEGER item in decimal, a line of its own.
  const std::string Out = XclipOut("TIMESTAMP");
  ASSERT_TRUE(Out.size() > 1 && Out.back() == '\n' &&
              Out.find_first_not_of("0123456789") == Out.size() - 1)
      << Out;
  const uint64_t Taken = std::stoull(Out);
  EXPECT_GE(Taken, Before);
  EXPECT_LE(Taken, After);
  // Typed INTEGER.
  Atom Type = None;
  R.Start([&] {
    if (R.Convert(R.Intern("TIMESTAMP"), R.Intern("KX_TEST_TIME")) != None) R.Take(R.Intern("KX_TEST_TIME"), Type);
  });
  ASSERT_TRUE(Pump([&] { return R.Done.load(); }));
  EXPECT_EQ(Type, XA_INTEGER);
}

// MULTIPLE answers every pair of the request's ATOM_PAIR property into the
// pair's property, texts larger than a request by INCR one after the other;
// the pairs of targets we cannot give (an image of a text entry, MULTIPLE
// itself) have their property replaced by None, the rest stay as asked. A
// requestor that pauses between the transfers still gets both.
TEST_F(PasteboardX11Test, MultipleAnswersEachPairAndRefusesWhatItCannotGive) {
  Requestor R;
  ASSERT_NE(R.D, nullptr);
  const std::u16string Long(size_t(1) << 20, u'\u00e9');
  ASSERT_TRUE(Board->SetString(Long, PasteboardTypeString));
  const Atom Pairs = R.Intern("KX_TEST_PAIRS"), AtomPair = R.Intern("ATOM_PAIR");
  const Atom Targets[] = {R.Intern("UTF8_STRING"), R.Intern("image/png"), R.Intern("STRING"),
                          R.Intern("TIMESTAMP"),   R.Intern("MULTIPLE"),  R.Intern("TARGETS")};
  const Atom Props[] = {R.Intern("KX_TEST_P0"), R.Intern("KX_TEST_P1"), R.Intern("KX_TEST_P2"),
                        R.Intern("KX_TEST_P3"), R.Intern("KX_TEST_P4"), R.Intern("KX_TEST_P5")};
  std::vector<long> Asked;
  for (size_t I = 0; I < std::size(Targets); ++I) Asked.insert(Asked.end(), {long(Targets[I]), long(Props[I])});
  XChangeProperty(R.D, R.W, Pairs, AtomPair, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(Asked.data()),
                  int(Asked.size()));
  Atom Answered = None, PairsType = None;
  std::string Written;
  std::string Values[std::size(Props)];
  Atom Types[std::size(Props)] = {};
  R.Start([&] {
    Answered = R.Convert(R.Intern("MULTIPLE"), Pairs);
    if (Answered == None) return;
    Written = R.Read(Pairs, PairsType, false);
    for (size_t I = 0; I < std::size(Props); ++I) {
      // A busy requestor: a second's pause between the two INCR transfers
      // (the owner waits for each chunk's request longer than for an answer).
      if (I == 1) std::this_thread::sleep_for(std::chrono::seconds(1));
      Values[I] = R.Take(Props[I], Types[I]);
    }
  });
  ASSERT_TRUE(Pump([&] { return R.Done.load(); }));
  ASSERT_EQ(Answered, Pairs);
  EXPECT_EQ(PairsType, AtomPair);
  EXPECT_EQ(Written, Items({Targets[0], Props[0], Targets[1], None, Targets[2], Props[2], Targets[3], Props[3],
                            Targets[4], None, Targets[5], Props[5]}));
  EXPECT_EQ(Types[0], Targets[0]);
  EXPECT_TRUE(Values[0] == Utf8(Long)) << Values[0].size() << " bytes";
  EXPECT_EQ(Types[1], None);
  EXPECT_EQ(Types[2], XA_STRING);
  EXPECT_TRUE(Values[2] == std::string(Long.size(), '\xe9')) << Values[2].size() << " bytes";
  EXPECT_EQ(Types[3], XA_INTEGER);
  EXPECT_EQ(Values[3].size(), 4u);
  EXPECT_EQ(Types[4], None);
  EXPECT_EQ(Types[5], XA_ATOM);
  EXPECT_EQ(Values[5], Items({Targets[5], Targets[3], Targets[4], Targets[0], Targets[2], R.Intern("TEXT")}));
}

// The tests' clipboard manager (tests/e2e/ClipboardKeeper.cpp) while in
// scope: it saves what the CLIPBOARD's owner hands it at the owner's end and
// offers it once the CLIPBOARD has no owner; a silent one never answers.
class Keeper {
 public:
  explicit Keeper(bool Silent) {
    std::vector<std::string> Args = {KX_CLIPBOARD_KEEPER};
    if (Silent) Args.push_back("--silent");
    FChild = Spawn(Args);
    if (FChild.Pid < 0) return;
    close(FChild.In);
    // Its first line tells that it owns CLIPBOARD_MANAGER.
    std::string Line;
    char C = 0;
    while (Line.size() < 16 && read(FChild.Out, &C, 1) == 1 && C != '\n') Line += C;
    FReady = Line == "keeper";
  }
  ~Keeper() {
    if (FChild.Pid > 0) {
      kill(FChild.Pid, SIGKILL);
      waitpid(FChild.Pid, nullptr, 0);
      close(FChild.Out);
    }
  }
  bool Ready() const { return FReady; }

 private:
  Child FChild;
  bool FReady = false;
};

// Copied text outlives its pasteboard when a clipboard manager runs: the
// pasteboard's end hands the CLIPBOARD over (SAVE_TARGETS) and the manager
// then offers the text. A manager that never answers delays the end by the
// bounded wait only; with none, nothing is asked.
TEST_F(PasteboardX11Test, CopiedTextOutlivesThePasteboardWithAClipboardManager) {
  const Atom Manager = XInternAtom(D, "CLIPBOARD_MANAGER", False);
  // The ending program's pasteboard on a connection of its own (the server
  // tells a client that loses a selection only when another client takes it).
  Display* Ending = XOpenDisplay(nullptr);
  ASSERT_NE(Ending, nullptr);
  {
    Keeper Saving(false);
    ASSERT_TRUE(Saving.Ready());
    ASSERT_TRUE(Pump([&] { return XGetSelectionOwner(D, Manager) != None; }));
    auto* Own = new platform::X11Pasteboard(Ending, nullptr);
    ASSERT_TRUE(Own->SetString(u"kept \u00e9\U0001F600", PasteboardTypeString));
    EXPECT_TRUE(Own->HandOverToManager());
    delete Own;
    // The keeper takes the CLIPBOARD with the window that owns
    // CLIPBOARD_MANAGER once it sees the CLIPBOARD without an owner: a
    // reader before that finds nobody, or the ended pasteboard, to ask.
    const Window KeeperWindow = XGetSelectionOwner(D, Manager);
    ASSERT_TRUE(Pump([&] { return XGetSelectionOwner(D, Clipboard_) == KeeperWindow; }));
    EXPECT_EQ(XclipOut(), "kept \xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(Text(), u"kept \u00e9\U0001F600");
  }
  {
    Keeper Silent(true);
    ASSERT_TRUE(Silent.Ready());
    ASSERT_TRUE(Pump([&] { return XGetSelectionOwner(D, Manager) != None; }));
    auto* Own = new platform::X11Pasteboard(Ending, nullptr);
    ASSERT_TRUE(Own->SetString(u"lost", PasteboardTypeString));
    EXPECT_FALSE(Own->HandOverToManager());
    delete Own;
  }
  // No manager: nothing to hand over to.
  ASSERT_TRUE(Pump([&] { return XGetSelectionOwner(D, Manager) == None; }));
  auto* Own = new platform::X11Pasteboard(Ending, nullptr);
  ASSERT_TRUE(Own->SetString(u"alone", PasteboardTypeString));
  EXPECT_FALSE(Own->HandOverToManager());
  delete Own;
  XCloseDisplay(Ending);
}

// Counts the clipboard's change notices.
class TNoticeCounter : public TEventHandler {
  KX_CLASS(TNoticeCounter, TEventHandler)
 public:
  void HandleEvent(TObject*, int32_t Code, TObject*) override {
    if (Code == TClipbrd::ChangedEvent) ++Count;
  }
  int32_t Count = 0;
};

TEST_F(PasteboardX11Test, OwnershipChangesMoveTheCountOnce) {
  ASSERT_NE(Clipboard, nullptr);
  TRef<TNoticeCounter> Notices = TRef<TNoticeCounter>::Adopt(New<TNoticeCounter>());
  Clipboard->Subscribe(TClipbrd::ChangedEvent, Notices.Get());
  Clipboard->CheckChanged();

  // Our own put moves the count by one; the XFixes notice of our own
  // ownership that follows is not counted again.
  const int32_t Before = Board->ChangeCount();
  ASSERT_TRUE(Board->SetString(u"mine", PasteboardTypeString));
  EXPECT_EQ(Board->ChangeCount(), Before + 1);
  Pump([] { return false; }, 5);
  EXPECT_EQ(Board->ChangeCount(), Before + 1);
  Clipboard->CheckChanged();
  const int32_t Seen = Notices->Count;

  // Another program taking it moves the count; the application's poll
  // notifies once.
  ASSERT_TRUE(XclipIn("theirs"));
  EXPECT_TRUE(Pump([&] { return Clipboard->CheckChanged(); }));
  EXPECT_EQ(Notices->Count, Seen + 1);
  Pump([] { return false; }, 5);
  EXPECT_FALSE(Clipboard->CheckChanged());
  EXPECT_EQ(Notices->Count, Seen + 1);
  Clipboard->Unsubscribe(TClipbrd::ChangedEvent, Notices.Get());
}

int32_t ChangeReports = 0;
void CountChangeReport() { ++ChangeReports; }

// With XFixes the pasteboard tells of other programs' changes as the pump
// hands their notices over, so nobody has to poll; our own puts are not
// reported.
TEST_F(PasteboardX11Test, AnotherOwnerIsReportedOnceFromThePump) {
  ASSERT_TRUE(Board->ReportsChanges());
  THookGuard<platform::PasteboardChangedProc> Report{platform::PasteboardChangedFunc, CountChangeReport};
  ChangeReports = 0;
  ASSERT_TRUE(Board->SetString(u"mine", PasteboardTypeString));
  Pump([] { return false; }, 5);
  EXPECT_EQ(ChangeReports, 0);
  ASSERT_TRUE(XclipIn("theirs"));
  EXPECT_TRUE(Pump([] { return ChangeReports > 0; }));
  Pump([] { return false; }, 5);
  EXPECT_EQ(ChangeReports, 1);
  ASSERT_TRUE(Board->SetString(u"mine again", PasteboardTypeString));
  Pump([] { return false; }, 5);
  EXPECT_EQ(ChangeReports, 1);
}

TEST_F(PasteboardX11Test, ImagesCrossExactly) {
  // Red, green / blue, white with four alphas; RGBA rows top first.
  const std::vector<uint8_t> Rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 64, 255, 255, 255, 1};
  std::vector<uint8_t> Png;
  ASSERT_TRUE(platform::EncodePng(Rgba.data(), 2, 2, 8, Png));
  ASSERT_TRUE(Board->SetData(Png, PasteboardTypePng));
  const std::string Out = XclipOut("image/png");
  platform::PngImage Read;
  ASSERT_TRUE(platform::DecodePng({reinterpret_cast<const uint8_t*>(Out.data()), Out.size()}, 100, 100, Read));
  EXPECT_EQ(Read.Width, 2);
  EXPECT_EQ(Read.Rgba, Rgba);

  // Offered by xclip, read through the clipboard module.
  ASSERT_TRUE(XclipIn(std::string(Png.begin(), Png.end()), "image/png"));
  TRef<TImage> Img = TRef<TImage>::Adopt(Clipboard->GetImage());
  ASSERT_TRUE(Img);
  EXPECT_EQ(Img->Params.Name, u"CocoaClipboardImage");
  ASSERT_EQ(Img->Params.Size.CX, 2);
  ASSERT_EQ(Img->Params.Size.CY, 2);
  TBitmap* Bmp = Img->GetBitmap();
  for (int32_t Y = 0; Y < 2; ++Y) {
    uint8_t Row[8];
    ASSERT_EQ(Bmp->GetPixels(Row, 0, 0, Y, 2), 8);
    EXPECT_EQ(std::vector<uint8_t>(Row, Row + 8), std::vector<uint8_t>(Rgba.begin() + Y * 8, Rgba.begin() + Y * 8 + 8));
  }
  EXPECT_EQ(Text(), u"");  // a PNG is no text
}

// ---- a misbehaving owner ----

enum class Misbehaviour {
  Silent,            // never answers
  IncrStops,         // announces INCR, sends one chunk, then nothing
  TargetsAsString,   // TARGETS of type STRING, format 8
  TargetsFormat16,   // TARGETS of type ATOM, format 16
  HugePng,           // a PNG whose header claims 65535 x 65535 pixels
  ZeroItems,         // UTF8_STRING and image/png of 0 items
};

// Owns the CLIPBOARD on a connection of its own in a forked process and
// answers as told, until killed.
class HostileOwner {
 public:
  explicit HostileOwner(Misbehaviour How) {
    int Ready[2];
    if (pipe(Ready) != 0) return;
    FPid = fork();
    if (FPid == 0) {
      close(Ready[0]);
      Serve(How, Ready[1]);
      _exit(0);
    }
    close(Ready[1]);
    char C = 0;
    FReady = read(Ready[0], &C, 1) == 1;
    close(Ready[0]);
  }
  ~HostileOwner() {
    if (FPid > 0) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
  }
  bool Ready() const { return FReady; }

 private:
  static void Serve(Misbehaviour How, int ReadyFd) {
    Display* D = XOpenDisplay(nullptr);
    if (!D) return;
    const Atom Clip = XInternAtom(D, "CLIPBOARD", False), Targets = XInternAtom(D, "TARGETS", False),
               Utf8 = XInternAtom(D, "UTF8_STRING", False), Png = XInternAtom(D, "image/png", False),
               Incr = XInternAtom(D, "INCR", False);
    const Window W = XCreateSimpleWindow(D, DefaultRootWindow(D), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(D, Clip, W, CurrentTime);
    XSync(D, False);
    const char One = 1;
    if (write(ReadyFd, &One, 1) != 1) return;
    close(ReadyFd);
    for (;;) {
      XEvent E;
      XNextEvent(D, &E);
      if (E.type != SelectionRequest || How == Misbehaviour::Silent) continue;
      const XSelectionRequestEvent& R = E.xselectionrequest;
      XSelectionEvent N{};
      N.type = SelectionNotify;
      N.requestor = R.requestor;
      N.selection = R.selection;
      N.target = R.target;
      N.time = R.time;
      N.property = R.property;
      if (R.target == Targets) {
        const long List[3] = {long(Targets), long(Utf8), long(Png)};
        const short Short[3] = {short(Targets), short(Utf8), short(Png)};
        if (How == Misbehaviour::TargetsAsString)
          XChangeProperty(D, R.requestor, R.property, XA_STRING, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>("TARGETS"), 7);
        else if (How == Misbehaviour::TargetsFormat16)
          XChangeProperty(D, R.requestor, R.property, XA_ATOM, 16, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(Short), 3);
        else
          XChangeProperty(D, R.requestor, R.property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(List), 3);
      } else if (How == Misbehaviour::IncrStops) {
        const long Size = 1 << 20;
        XChangeProperty(D, R.requestor, R.property, Incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&Size), 1);
        XSelectInput(D, R.requestor, PropertyChangeMask);
        XSendEvent(D, R.requestor, False, 0, reinterpret_cast<XEvent*>(&N));
        // Waits for the deletion that asks for the first chunk, sends it,
        // then never another.
        for (;;) {
          XEvent P;
          XNextEvent(D, &P);
          if (P.type == PropertyNotify && P.xproperty.state == PropertyDelete) break;
        }
        const std::string Chunk(4096, 'x');
        XChangeProperty(D, R.requestor, R.property, R.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(Chunk.data()), int(Chunk.size()));
        XFlush(D);
        continue;
      } else if (How == Misbehaviour::HugePng && R.target == Png) {
        const uint8_t Pixels[4] = {1, 2, 3, 4};
        std::vector<uint8_t> Bytes;
        platform::EncodePng(Pixels, 1, 1, 4, Bytes);
        kxtest::PutBigEndian32(Bytes, 16, 65535);
        kxtest::PutBigEndian32(Bytes, 20, 65535);
        kxtest::FixPngChunkCrc(Bytes, 8);
        XChangeProperty(D, R.requestor, R.property, Png, 8, PropModeReplace, Bytes.data(), int(Bytes.size()));
      } else {
        XChangeProperty(D, R.requestor, R.property, R.target, 8, PropModeReplace, nullptr, 0);
      }
      XSendEvent(D, R.requestor, False, 0, reinterpret_cast<XEvent*>(&N));
      XFlush(D);
    }
  }

  pid_t FPid = -1;
  bool FReady = false;
};

// Counts the native events of one window.
class CountingSink : public platform::WindowEventSink {
 public:
  void HandleEvent(const platform::Event&) override { ++Count; }
  int32_t Count = 0;
};

TEST_F(PasteboardX11Test, SilentOwnerGivesNothingAndNoOtherEventRuns) {
  HostileOwner Owner(Misbehaviour::Silent);
  ASSERT_TRUE(Owner.Ready());
  // An event for another window of ours waits in the queue during the read.
  const Window Other = XCreateSimpleWindow(D, DefaultRootWindow(D), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(D, Other, PropertyChangeMask);
  CountingSink Sink;
  platform::App::Shared().SetWindowSink(Other, &Sink);
  XChangeProperty(D, Other, XA_WM_NAME, XA_STRING, 8, PropModeReplace, reinterpret_cast<const unsigned char*>("x"), 1);
  XSync(D, False);

  EXPECT_EQ(Text(), u"");
  std::vector<uint8_t> Data;
  EXPECT_FALSE(Board->DataForType(PasteboardTypePng, Data));
  EXPECT_EQ(Sink.Count, 0);
  // The event is still there for the pump.
  EXPECT_TRUE(Pump([&] { return Sink.Count > 0; }));
  platform::App::Shared().SetWindowSink(Other, nullptr);
  XDestroyWindow(D, Other);
}

TEST_F(PasteboardX11Test, MalformedAnswersGiveNothing) {
  const Misbehaviour Cases[] = {Misbehaviour::IncrStops, Misbehaviour::TargetsAsString, Misbehaviour::TargetsFormat16,
                                Misbehaviour::HugePng, Misbehaviour::ZeroItems};
  for (const Misbehaviour How : Cases) {
    SCOPED_TRACE(int(How));
    HostileOwner Owner(How);
    ASSERT_TRUE(Owner.Ready());
    ASSERT_TRUE(Pump([&] { return XGetSelectionOwner(D, Clipboard_) != None; }));
    EXPECT_EQ(Text(), u"");
    TRef<TImage> Img = TRef<TImage>::Adopt(Clipboard->GetImage());
    ASSERT_TRUE(Img);
    EXPECT_EQ(Img->Params.Size.CX, 0);
    EXPECT_EQ(Img->Params.Size.CY, 0);
  }
}

}  // namespace
