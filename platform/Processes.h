#pragma once
// Starting other programs, and the arguments this process was started with.
//
// A program is started from an argument vector, never through a shell, so no
// text is ever parsed as a command: what the caller puts in Args reaches the
// program as those exact arguments. The started program inherits the
// environment and the standard output and error descriptors, and nothing else:
// every descriptor from 3 up is closed in the child, blocked signals are
// unblocked, and every signal starts at its default but those this process
// was started with ignored (SignalsIgnoredAtStart), which stay ignored: a
// program started under nohup hands its own immunity to a hangup on.
//
// A child that is not waited for is reaped by a small thread of its own as soon
// as it ends, so launching never leaves a zombie behind.
//
// The launcher goes through SpawnerHook, which tests replace with a
// RecordingSpawner so that no process is started.

#include <signal.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/HookSlot.h"

namespace platform {

// The signals this process was started with ignored, as the program that
// started it left them: recorded at the first read, which comes before main
// at the latest, and unchanged after. A static initializer of Processes.cpp
// then sets SIGCHLD back to its default for this process when it was
// ignored, since while it is ignored the kernel reaps every child as it ends
// and no wait can have an answer (a dialog program's would read as a
// cancel); a program started from here still gets it ignored. (posix_spawn
// cannot hand a child an ignored signal that this process does not ignore:
// such a child is made by fork and exec.)
const sigset_t& SignalsIgnoredAtStart();

// The child a SpawnRequest's WhileWaiting call is handed.
struct WaitingChild {
  int32_t Pid = 0;
  // Becomes readable when the child ends (its pidfd); -1 where the system
  // has none (before Linux 5.3).
  int Fd = -1;
};

// One program to start. Texts are the bytes handed to the system (UTF-8).
struct SpawnRequest {
  std::string Program;            // a path, or a name looked up in PATH when it holds no "/"
  std::vector<std::string> Args;  // the arguments after the program's own name
  bool NoConsole = false;         // standard input from /dev/null instead of ours
  bool Wait = false;              // wait for the end and report the exit status
  // 0 or more: the child's standard output is this descriptor (the caller
  // keeps it and closes it).
  int StdOutFd = -1;
  // With Wait: called over and over while the child runs, so the caller's
  // work goes on (reading its output, the main thread's queue). A call may
  // sleep until the child's Fd becomes readable (it has ended) or its own
  // work is there; where Fd is -1 a call should block at most a few
  // milliseconds.
  std::function<void(const WaitingChild& Child)> WhileWaiting;
};

// Sends signal Sig to Child inside a WhileWaiting call: through its pidfd,
// else by its process id, which is still the child's there (the wait has
// not reaped it, so no other process can have taken the id). False when it
// could not be sent.
bool SignalChild(const WaitingChild& Child, int Sig);

// Opens the pidfd of child Pid for a wait with WhileWaiting; -1 when the
// system has none. Its default asks the kernel (pidfd_open); a test puts in
// one that answers -1 to run the waits as on a kernel without pidfds.
using OpenPidFdProc = int (*)(int32_t Pid);
extern THookSlot<OpenPidFdProc> OpenPidFdFunc;

// What came of a request.
struct SpawnOutcome {
  int32_t Pid = 0;         // the child's process id; 0 when none was made
  int32_t ExitStatus = 0;  // with Wait: the exit status, 128 + the signal number when a signal ended it
};

class Spawner {
 public:
  virtual ~Spawner() = default;
  // Starts Request.Program with Request.Args. False when it cannot be started
  // (no such program, not executable, no process); with Wait, also when the
  // wait fails.
  virtual bool Spawn(const SpawnRequest& Request, SpawnOutcome& Outcome) = 0;
};

// How PosixSpawner makes a child. Chosen: posix_spawnp, or, while a signal
// ignored at start is no longer ignored here (SIGCHLD), fork and exec, which
// search PATH, set up descriptors and close the rest exactly as posix_spawnp
// does. Tests pin one way to hold both to the same rules; a way pinned to
// PosixSpawn hands a signal ignored at start but not now to the child at its
// default.
enum class SpawnWay { Chosen, PosixSpawn, ForkExec };

// The real spawner: posix_spawnp with the rules above.
class PosixSpawner final : public Spawner {
 public:
  explicit PosixSpawner(SpawnWay Way = SpawnWay::Chosen) : FWay(Way) {}
  bool Spawn(const SpawnRequest& Request, SpawnOutcome& Outcome) override;

 private:
  SpawnWay FWay;
};

// Keeps every request and starts nothing; answers with Started and ExitStatus.
class RecordingSpawner final : public Spawner {
 public:
  bool Spawn(const SpawnRequest& Request, SpawnOutcome& Outcome) override;

  std::vector<SpawnRequest> Requests;
  bool Started = true;
  int32_t ExitStatus = 0;
};

// The spawner launches go through; its default is the process's PosixSpawner.
extern THookSlot<Spawner*> SpawnerHook;
// The installed spawner (the real one when the hook was set to nil).
Spawner& CurrentSpawner();

// The arguments of this process as /proc/self/cmdline holds them (argument 0
// first); empty when it cannot be read. At most 16 MiB are read.
std::vector<std::string> ProcessArguments();

// The startup notification a launcher started this process with: its id
// comes in DESKTOP_STARTUP_ID, which is this process's alone (a program it
// starts must not complete it again). TakeStartupId moves the variable's
// value, when it is set, out of the environment into a keep of its own.
// Changing the environment is not safe while another thread may read it, so
// a program calls TakeStartupId first thing in main, before it starts any
// thread; the windowing calls it again when it starts (which finds nothing
// more when main took it). Main thread only.
void TakeStartupId();
// The kept id, handed out once (the windowing's, for its first window
// shown; TakeStartupId is called first); empty when there is none or it was
// handed out already.
std::string ClaimStartupId();

}  // namespace platform
