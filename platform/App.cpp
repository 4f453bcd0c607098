#include "platform/App.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "platform/Clock.h"
#include "platform/Menu.h"
#include "platform/StdOut.h"

namespace platform {

THookSlot<App*> AppHook;

Event Event::Native(uint64_t Window, const void* Raw, size_t Size) {
  Event E;
  E.FType = EventType::Native;
  E.FWindow = Window;
  if (Size > sizeof(E.FNative)) Size = sizeof(E.FNative);
  std::memcpy(E.FNative.data(), Raw, Size);
  return E;
}

bool AppDelegate::OpenFile(const std::u16string&) { return false; }

App::App() {
  FWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (FWakeFd < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
}

App::~App() {
  if (FWakeFd >= 0) close(FWakeFd);
}

App& App::Shared() {
  App* A = AppHook.Get();
  if (!A) throw std::logic_error("platform::App::Shared before PlatformLayer_Init");
  return *A;
}

void App::FinishLaunching() {
  FLaunched = true;
  SetApplicationMenu(NewApplicationMenu(ProcessName()));
}

void App::Wake() {
  uint64_t One = 1;
  // A full counter (2^64 - 2 unread wake-ups) still leaves the descriptor
  // readable, so a failed write loses nothing.
  while (write(FWakeFd, &One, sizeof One) < 0 && errno == EINTR) {
  }
}

void App::ClearWake() {
  uint64_t Count;
  for (;;) {
    ssize_t N = read(FWakeFd, &Count, sizeof Count);
    if (N > 0 || (N < 0 && errno == EINTR)) continue;
    break;
  }
}

bool App::TakeEntry(Entry& Out) {
  std::lock_guard<std::mutex> Lock(FLock);
  if (FEntries.empty()) return false;
  Out = FEntries.front();
  FEntries.pop_front();
  return true;
}

bool App::NextEvent(bool Wait, Event& Out) {
  for (;;) {
    RunPerforms();
    RunTimers();
    {
      std::lock_guard<std::mutex> Lock(FLock);
      if (!FEvents.empty()) {
        Out = FEvents.front();
        FEvents.pop_front();
        return true;
      }
    }
    if (PollNative(Out)) return true;
    if (!Wait) return false;
    WaitForActivity(TimeToNextTimer(), nullptr, 0);
  }
}

void App::WaitForEvent(pollfd* Extra, int Count, int64_t MaxUs) {
  // The counter is emptied before the queues are looked at: a call after the
  // look finds its queue empty and writes it again.
  ClearWake();
  {
    std::lock_guard<std::mutex> Lock(FLock);
    if (!FEntries.empty() || !FEvents.empty()) return;
  }
  int64_t Timeout = TimeToNextTimer();
  if (MaxUs >= 0 && (Timeout < 0 || MaxUs < Timeout)) Timeout = MaxUs;
  if (Timeout == 0 || NativePending()) return;
  WaitForActivity(Timeout, Extra, Count);
}

void App::WaitForDescriptors(pollfd* Fds, int Count, int64_t TimeoutUs) {
  const uint64_t End = TimeoutUs < 0 ? 0 : MonotonicMicroSeconds() + uint64_t(TimeoutUs);
  for (;;) {
    timespec Left{};
    if (TimeoutUs >= 0) {
      const uint64_t Now = MonotonicMicroSeconds();
      const uint64_t Us = End > Now ? End - Now : 0;
      Left.tv_sec = time_t(Us / 1000000u);
      Left.tv_nsec = long(Us % 1000000u) * 1000;
    }
    if (ppoll(Fds, nfds_t(Count), TimeoutUs < 0 ? nullptr : &Left, nullptr) >= 0 || errno != EINTR) return;
  }
}

void App::WaitForDescriptors(pollfd* Own, int OwnCount, pollfd* Extra, int Count, int64_t TimeoutUs) {
  if (Count == 0) return WaitForDescriptors(Own, OwnCount, TimeoutUs);
  std::vector<pollfd> Fds(Own, Own + OwnCount);
  Fds.insert(Fds.end(), Extra, Extra + Count);
  WaitForDescriptors(Fds.data(), int(Fds.size()), TimeoutUs);
  std::copy(Fds.begin(), Fds.begin() + OwnCount, Own);
  std::copy(Fds.begin() + OwnCount, Fds.end(), Extra);
}

void App::SetTimer(void* Object, PerformProc Proc, uint32_t IntervalMs) {
  std::erase_if(FTimers, [Object](const Timer& T) { return T.Object == Object; });
  if (IntervalMs == 0 || !Proc) return;
  const uint64_t Interval = uint64_t(IntervalMs) * 1000u;
  FTimers.push_back({Object, Proc, Interval, MonotonicMicroSeconds() + Interval});
}

void App::RunTimers() {
  if (FTimers.empty()) return;
  const uint64_t Now = MonotonicMicroSeconds();
  // The due timers are picked first: a handler may add, remove or reset
  // timers (its own included), and each timer found due runs once per pass.
  std::vector<void*> Due;
  for (const Timer& T : FTimers)
    if (T.DueUs <= Now) Due.push_back(T.Object);
  for (void* Object : Due) {
    auto It = std::find_if(FTimers.begin(), FTimers.end(), [Object](const Timer& T) { return T.Object == Object; });
    if (It == FTimers.end() || It->DueUs > Now) continue;  // removed or reset by an earlier handler
    // The next period runs from this wake-up, as a timer thread's wait would.
    It->DueUs = Now + It->IntervalUs;
    It->Proc(Object);
  }
}

int64_t App::TimeToNextTimer() const {
  if (FTimers.empty()) return -1;
  const uint64_t Now = MonotonicMicroSeconds();
  uint64_t Nearest = UINT64_MAX;
  for (const Timer& T : FTimers) Nearest = std::min(Nearest, T.DueUs);
  return Nearest <= Now ? 0 : int64_t(Nearest - Now);
}

void App::RunPerforms() {
  ClearWake();
  Entry E;
  while (TakeEntry(E)) E.Proc(E.Object);
}

void App::SendEvent(const Event& E) {
  if (E.Type() == EventType::Empty || E.Type() == EventType::ApplicationDefined) return;
  auto It = FSinks.find(E.WindowNumber());
  if (It != FSinks.end() && It->second) It->second->HandleEvent(E);
}

void App::PostEvent(const Event& E, bool AtStart) {
  bool WasEmpty;
  {
    std::lock_guard<std::mutex> Lock(FLock);
    WasEmpty = FEvents.empty();
    if (AtStart)
      FEvents.push_front(E);
    else
      FEvents.push_back(E);
  }
  // Events already waiting are taken one per pass until none is left, and
  // the main thread waits only after finding none: only the first needs to
  // wake it.
  if (WasEmpty) Wake();
}

void App::UpdateWindows() {}

void App::PerformOnMain(PerformProc Proc, void* Object) {
  bool WasEmpty;
  {
    std::lock_guard<std::mutex> Lock(FLock);
    WasEmpty = FEntries.empty();
    FEntries.push_back({Proc, Object});
  }
  // The main thread takes entries until the queue is empty: one behind
  // others still waiting runs in the same wake-up as they do.
  if (WasEmpty) Wake();
}

std::vector<void*> App::CancelPerforms(PerformProc Proc) {
  std::vector<void*> Objects;
  std::lock_guard<std::mutex> Lock(FLock);
  for (auto It = FEntries.begin(); It != FEntries.end();) {
    if (It->Proc == Proc) {
      Objects.push_back(It->Object);
      It = FEntries.erase(It);
    } else {
      ++It;
    }
  }
  return Objects;
}

TerminateReply App::RequestQuit() {
  TerminateReply Reply = FDelegate ? FDelegate->ShouldTerminate() : TerminateNow;
  // A quit under way waits on no reader of the standard streams any more.
  if (Reply != TerminateCancel) EndStdStreamWaits();
  if (Reply == TerminateNow) PostEvent(Event::ApplicationDefined(668, 0, 0), true);
  return Reply;
}

bool App::EndsNestedLoops(const Event&) { return false; }

void App::SetWindowSink(uint64_t Window, WindowEventSink* Sink) {
  if (Sink)
    FSinks[Window] = Sink;
  else
    FSinks.erase(Window);
}

void App::MouseLocation(double& X, double& Y) {
  X = FMouseX;
  Y = FMouseY;
}

void App::SetMouseState(double X, double Y, uint32_t Buttons) {
  FMouseX = X;
  FMouseY = Y;
  FPressedButtons = Buttons;
}

void App::DiscardPostedEvents() {
  std::lock_guard<std::mutex> Lock(FLock);
  FEvents.clear();
}

std::u16string App::ProcessName() const {
  if (!FProcessName.empty()) return FProcessName;
  std::u16string Name;
  // The program's own name as the system knows it; ASCII in practice, other
  // bytes are kept one unit each.
  for (const char* P = program_invocation_short_name; *P; ++P) Name += char16_t(uint8_t(*P));
  return Name;
}

size_t App::PendingEvents() {
  std::lock_guard<std::mutex> Lock(FLock);
  return FEvents.size();
}

size_t App::PendingPerforms() {
  std::lock_guard<std::mutex> Lock(FLock);
  return FEntries.size();
}

}  // namespace platform
