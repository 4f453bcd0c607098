#include "core/SysObj.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/jdExceptions.h"
#include "platform/Atomic.h"
#include "platform/CFUUID.h"
#include "platform/IcuError.h"
#include "platform/Threads.h"
#include "platform/StdOut.h"

const TClassRec TClassRecOf<TObject>::Rec{"TObject", nullptr, uint32_t(sizeof(TObject))};

TClass TObject::ClassInfo() { return &TClassRecOf<TObject>::Rec; }

void TObject::Destroy() {
  BeforeDestruction();
  FreeInstance();
}

void TObject::FreeInstance() { delete this; }

namespace {

// The live-instance list: every TRefObject that has storage, oldest first.
struct TClassListRoot {
  TRefObject* First;
  TRefObject* Last;
};
TClassListRoot LiveInstances{nullptr, nullptr};

// The leak marks: each set one holds the last object linked before it (nil:
// the mark stands before the whole list). Unlinking that object moves the
// mark back to the object before it. Guarded by SysObjLock.
struct TLeakMark {
  bool Set;
  TRefObject* After;
};
constexpr int32_t MaxLeakMarks = 8;
TLeakMark LeakMarks[MaxLeakMarks] = {};
// SysObjLock guards the list for a few pointer writes at a time and is never
// entered again by its holder, so a test-and-test-and-set lock serves: one
// locked instruction to enter, a plain store to leave. (A recursive pthread
// mutex doubled the cost of making and freeing an object.) While the process
// has no second thread the lock is not taken at all: no other thread exists to
// race with, and only the holder itself could start one, which it does not do
// inside a guarded section.
std::atomic<bool> SysObjLock{false};

struct TLockGuard {
  const bool FShared = !platform::IsOnlyThread();
  TLockGuard() {
    if (!FShared) return;
    while (SysObjLock.exchange(true, std::memory_order_acquire))
      while (SysObjLock.load(std::memory_order_relaxed)) platform::YieldThread();
  }
  ~TLockGuard() {
    if (FShared) SysObjLock.store(false, std::memory_order_release);
  }
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;
};

void AppendHex(std::string& S, uint64_t V, int MinDigits) {
  char Buf[16];
  int N = 0;
  do {
    Buf[N++] = "0123456789ABCDEF"[V & 15];
    V >>= 4;
  } while (V != 0);
  for (int i = N; i < MinDigits; ++i) S.push_back('0');
  while (N > 0) S.push_back(Buf[--N]);
}

// Cuts a UTF-8 text to at most 255 characters (code points).
std::string_view Cut255(std::string_view M) {
  size_t Chars = 0;
  for (size_t i = 0; i < M.size(); ++i) {
    if ((uint8_t(M[i]) & 0xC0) == 0x80) continue;  // continuation byte
    if (Chars == 255) return M.substr(0, i);
    ++Chars;
  }
  return M;
}

}  // namespace

// ---- assertions ----

void SysObjAssert(std::string_view Message, const char* FileName, int32_t LineNumber,
                  const void* Address) {
  std::string Line = "Assertion: ";
  Line.append(Cut255(Message));
  Line.append(" at ");
  Line.append(FileName ? FileName : "");
  Line.append(" line:");
  Line.append(std::to_string(LineNumber));
  Line.append(" addr ");
  AppendHex(Line, uint64_t(reinterpret_cast<uintptr_t>(Address)), 8);
  platform::WriteStdLine(Line);
}

THookSlot<TAssertProc> AssertErrorProc;

void RaiseAssertion(std::string_view Message, const char* FileName, int32_t LineNumber,
                    const void* Address) {
  TAssertProc P = AssertErrorProc;
  (P ? P : SysObjAssert)(Message, FileName, LineNumber, Address);
}

// Line numbers of the object base's own assertions, as its module reports them.
enum : int32_t {
  LineDuplicateFree = 331,
  LineDisposeRaised = 339,
  LineNoCreate = 346,
  LineNoDispose = 348,
  LineNoInheritedCreate = 372,
  LineEngineError = 410,
  LinePossibleDuplicate = 436,
  LineOneEndEmpty = 452,
};

#define OBJ_ASSERT(Msg, Line) RaiseAssertion((Msg), "SysObj", (Line), __builtin_frame_address(0))

namespace {
// The object base's assertions about one object: Prefix + class name + Suffix.
// Kept out of line so the paths that make and free objects stay short.
[[gnu::cold, gnu::noinline]] void ObjAssert(const char* Prefix, const TObject* Obj, const char* Suffix,
                                            int32_t Line, const void* Frame) {
  RaiseAssertion(std::string(Prefix) + Obj->ClassName() + Suffix, "SysObj", Line, Frame);
}
}  // namespace

#define OBJ_ASSERT_AT(Prefix, Obj, Suffix, Line) \
  ObjAssert((Prefix), (Obj), (Suffix), (Line), __builtin_frame_address(0))

// ---- TRefObject ----

void TRefObject::Create() {
  // No other thread can see the object before its constructor returns.
  std::atomic_ref<int32_t>(FRefCount).store(1, std::memory_order_relaxed);
  FFlags = TObjFlagSet{of_Created};
}

void TRefObject::AfterConstruction() {
  if (platform::AtomicLoad(FRefCount) > 0)
    FFlags.Include(of_Constracted);
  else
    OBJ_ASSERT_AT("No Inherited Create call at ", this, "", LineNoInheritedCreate);
}

void TRefObject::Dispose() { FFlags.Include(of_Disposed); }

void TRefObject::Destroy() {
  BeforeDestruction();
  // With a count of 1 the caller holds the only reference, so no other thread
  // can change the count: the decrement needs no locked instruction.
  int32_t N;
  std::atomic_ref<int32_t> Count(FRefCount);
  if (Count.load(std::memory_order_acquire) == 1) {
    Count.store(0, std::memory_order_relaxed);
    N = 0;
  } else {
    N = Count.fetch_sub(1, std::memory_order_acq_rel) - 1;
  }
  if (N >= 1) return;
  if (N < 0 && FFlags.Contains(of_Constracted)) {
    OBJ_ASSERT_AT("Dupliacte free or _release at ", this, "", LineDuplicateFree);
    return;
  }
  try {
    Dispose();
  } catch (...) {
    OBJ_ASSERT_AT("Unhandled Exception at \"", this, "\" Disposing", LineDisposeRaised);
    throw;
  }
  if (!FFlags.Contains(of_Created))
    OBJ_ASSERT_AT("Error: inherited ", this, ".Create not called!", LineNoCreate);
  if (!FFlags.Contains(of_Disposed))
    OBJ_ASSERT_AT("Error: inherited ", this, ".Dispose not called!", LineNoDispose);
  FreeInstance();
}

void TRefObject::FreeInstance() {
  if (platform::AtomicLoad(FRefCount) != 0) return;
  const size_t Size = ClassType()->Size;  // New<T> allocated sizeof(T), T being the class KX_CLASS names
  UnlinkInstance(this);
  this->~TRefObject();
  kx_detail::ReleaseInstance(this, Size);
}

int32_t TRefObject::QueryInterface(const TGUID& IID, void*& Obj) {
  if (std::memcmp(&IID, &IID_IInterface, sizeof(TGUID)) == 0) {
    AddRef();
    Obj = static_cast<IInterface*>(this);
    return 0;
  }
  Obj = nullptr;
  return E_NOINTERFACE;
}

int32_t TRefObject::AddRef() { return platform::AtomicIncrement(FRefCount); }

int32_t TRefObject::Release() {
  int32_t N = platform::AtomicDecrement(FRefCount);
  if (N == 0) {
    platform::AtomicIncrement(FRefCount);
    Destroy();
  }
  return N;
}

int32_t TRefObject::RefCount() const { return platform::AtomicLoad(FRefCount); }

void Free(TObject* Obj) {
  if (Obj) Obj->Destroy();
}

int32_t AddRef(TRefObject* Obj) { return Obj ? Obj->AddRef() : 0; }

int32_t Release(TRefObject* Obj) { return Obj ? Obj->Release() : 0; }

// ---- the live-instance list ----

void LinkInstance(TRefObject* Obj) {
  TLockGuard Guard;
  TClassListRoot& L = LiveInstances;
  if (L.Last) {
    Obj->FPrevInstance = L.Last;
    L.Last->FNextInstance = Obj;
  } else {
    if (L.First) OBJ_ASSERT("Unknown ClassLeaks Engine Error", LineEngineError);
    L.First = Obj;
    Obj->FPrevInstance = nullptr;
  }
  L.Last = Obj;
  Obj->FNextInstance = nullptr;
}

void UnlinkInstance(TRefObject* Obj) {
  TLockGuard Guard;
  TClassListRoot& L = LiveInstances;
  if (L.First == Obj)
    L.First = Obj->FNextInstance;
  else if (!Obj->FPrevInstance)
    OBJ_ASSERT_AT("Possible duplicate ", Obj, ".Free ", LinePossibleDuplicate);
  else
    Obj->FPrevInstance->FNextInstance = Obj->FNextInstance;
  if (L.Last == Obj)
    L.Last = Obj->FPrevInstance;
  else if (!Obj->FNextInstance)
    OBJ_ASSERT_AT("Possible duplicate ", Obj, ".Free ", LinePossibleDuplicate);
  else
    Obj->FNextInstance->FPrevInstance = Obj->FPrevInstance;
  if (Obj->FHoldsLeakMark) {
    // The marks behind this object move back to the one before it.
    for (TLeakMark& M : LeakMarks)
      if (M.Set && M.After == Obj) M.After = Obj->FPrevInstance;
    if (Obj->FPrevInstance) Obj->FPrevInstance->FHoldsLeakMark = true;
    Obj->FHoldsLeakMark = false;
  }
  Obj->FNextInstance = nullptr;
  Obj->FPrevInstance = nullptr;
  if ((L.First == nullptr) != (L.Last == nullptr)) OBJ_ASSERT("", LineOneEndEmpty);
}

// ---- the leak report ----

bool NoLeakReport = false;

int32_t SetLeakMark() {
  TLockGuard Guard;
  for (int32_t i = 0; i < MaxLeakMarks; ++i)
    if (!LeakMarks[i].Set) {
      LeakMarks[i] = {true, LiveInstances.Last};
      if (LiveInstances.Last) LiveInstances.Last->FHoldsLeakMark = true;
      return i;
    }
  return -1;
}

void ClearLeakMark(int32_t Mark) {
  if (Mark < 0 || Mark >= MaxLeakMarks) return;
  TLockGuard Guard;
  if (!LeakMarks[Mark].Set) return;
  TRefObject* After = LeakMarks[Mark].After;
  LeakMarks[Mark] = {false, nullptr};
  if (!After) return;
  After->FHoldsLeakMark = false;
  for (const TLeakMark& M : LeakMarks)
    if (M.Set && M.After == After) After->FHoldsLeakMark = true;
}

std::string LeakReportText(int32_t Mark) {
  struct TClassInfo {
    const char* Name;
    int32_t Count;
    int32_t Size;
  };
  TClassInfo Rows[32];
  int NRows = 0;
  bool More = false;
  {
    TLockGuard Guard;
    TRefObject* From = LiveInstances.First;
    if (Mark >= 0 && Mark < MaxLeakMarks && LeakMarks[Mark].Set && LeakMarks[Mark].After)
      From = LeakMarks[Mark].After->FNextInstance;
    for (TRefObject* O = From; O; O = O->FNextInstance) {
      const TClassRec* C = O->ClassType();
      int i = 0;
      while (i < NRows && std::strcmp(Rows[i].Name, C->Name) != 0) ++i;
      if (i < NRows)
        ++Rows[i].Count;
      else if (NRows == 32)
        More = true;
      else
        Rows[NRows++] = {C->Name, 1, int32_t(C->Size)};
    }
  }
  std::string Text;
  for (int i = NRows - 1; i >= 0; --i) {
    Text += "MemLeak: ";
    Text += Rows[i].Name;
    Text += ": " + std::to_string(Rows[i].Count) + " (" +
            std::to_string(int64_t(Rows[i].Count) * Rows[i].Size) + " bytes)\n";
  }
  if (More) Text += "...some other Leaks\n";
  return Text;
}

std::string LeakReportText() { return LeakReportText(-1); }

void ReportLeaks() { ReportLeaks(-1); }

void ReportLeaks(int32_t Mark) {
  std::string Text = LeakReportText(Mark);
  size_t Start = 0;
  while (Start < Text.size()) {
    size_t End = Text.find('\n', Start);
    platform::WriteStdLine(std::string_view(Text).substr(Start, End - Start));
    Start = End + 1;
  }
}

namespace {
std::atomic<int32_t> PooledInstances{0};
}  // namespace

int32_t LiveInstanceCount() {
  TLockGuard Guard;
  int32_t N = 0;
  for (TRefObject* O = LiveInstances.First; O; O = O->FNextInstance) ++N;
  return N - PooledInstances.load(std::memory_order_relaxed);
}

void CountPooledInstances(int32_t Delta) { PooledInstances.fetch_add(Delta, std::memory_order_relaxed); }

// ---- GUIDs ----

int32_t CreateSystemGUID(TGUID& G) {
  platform::CFUUIDRef U = nullptr;
  try {
    U = platform::CFUUIDCreate(platform::kCFAllocatorDefault);
    if (!U) return -1;
    platform::CFUUIDBytes B = platform::CFUUIDGetUUIDBytes(U);
    std::memcpy(&G, B.Bytes, sizeof G);
    platform::CFRelease(U);
    return 0;
  } catch (...) {
    platform::CFRelease(U);
    return -1;
  }
}

// ---- construction ----

namespace kx_detail {

namespace {

// Storage of freed objects kept for the next objects of the same size class
// on the same thread: making and freeing small objects is the framework's
// most frequent allocation, and a per-thread list head needs no lock and
// none of the allocator's checks. Sizes are rounded up to 16 bytes; at most
// PooledPerClass blocks of each class up to 256 bytes wait on a thread (34 KB
// at the very most), the rest go back to the allocator. A block freed on
// another thread than the one that made it joins the freeing thread's list.
// When the thread ends its blocks go back, and storage freed after that goes
// straight to the allocator. AddressSanitizer builds keep to the allocator,
// so that its quarantine still catches an object used after Free.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool PoolStorage = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool PoolStorage = false;
#else
constexpr bool PoolStorage = true;
#endif
#else
constexpr bool PoolStorage = true;
#endif

constexpr size_t BlockGrain = 16, PooledMaxSize = 256, PoolClasses = PooledMaxSize / BlockGrain;
constexpr uint8_t PooledPerClass = 16;

struct TBlockPool {
  void* Head[PoolClasses];
  uint8_t Count[PoolClasses];
  bool Armed;   // the thread's release at exit is registered
  bool Closed;  // the thread is ending: no more pooling
};
constinit thread_local TBlockPool BlockPool{};

void ReleasePooledBlocks(TBlockPool& P) {
  for (size_t C = 0; C < PoolClasses; ++C) {
    while (void* B = P.Head[C]) {
      P.Head[C] = *static_cast<void**>(B);
      ::operator delete(B);
    }
    P.Count[C] = 0;
  }
}

// Gives the thread's blocks back when the thread ends.
struct TBlockPoolCloser {
  bool Used = false;
  ~TBlockPoolCloser() {
    BlockPool.Closed = true;
    ReleasePooledBlocks(BlockPool);
  }
};
thread_local TBlockPoolCloser BlockPoolCloser;

}  // namespace

// New<T> value-initialises the object in this storage, which zero-fills it.
void* AllocInstance(size_t Size) {
  if (PoolStorage && Size - 1 < PooledMaxSize) {
    const size_t C = (Size - 1) / BlockGrain;
    TBlockPool& P = BlockPool;
    if (void* B = P.Head[C]) {
      P.Head[C] = *static_cast<void**>(B);
      --P.Count[C];
      return B;
    }
    return ::operator new((C + 1) * BlockGrain);
  }
  return ::operator new(Size);
}

void ReleaseInstance(void* Storage, size_t Size) {
  if (PoolStorage && Size - 1 < PooledMaxSize) {
    const size_t C = (Size - 1) / BlockGrain;
    TBlockPool& P = BlockPool;
    if (P.Count[C] < PooledPerClass && !P.Closed) {
      if (!P.Armed) {
        P.Armed = true;
        BlockPoolCloser.Used = true;  // registers the release at thread exit
      }
      *static_cast<void**>(Storage) = P.Head[C];
      P.Head[C] = Storage;
      ++P.Count[C];
      return;
    }
  }
  ::operator delete(Storage);
}

void AbortConstruction(TObject* Obj) {
  try {
    Free(Obj);
  } catch (...) {
    // Dispose raised on the partly built object; its assertion is printed and
    // the constructor's exception is the one the caller sees.
  }
}

}  // namespace kx_detail

void PassIcuError() {
  try {
    throw;
  } catch (const EIcuError&) {
    throw;
  } catch (const platform::IcuError&) {
    throw;
  } catch (...) {
  }
}

void ReportException() {
  try {
    throw;
  } catch (const Exception& E) {
    platform::WriteStdLine(std::string("exception with message \"") + E.what() + "\"");
  } catch (...) {
    platform::WriteStdLine("unknown exception!!!");
  }
}

// ---- module ----

namespace {

// The text operations that need ICU raise the run time's EIcuError when it
// cannot serve them, so the run loop and the dispatch paths print their
// message as they print the framework's other errors, and the handlers that
// read an exception as damaged data pass it on (PassIcuError).
[[noreturn]] void RaiseIcuException(const std::string& Message) { throw EIcuError(Message); }
platform::RaiseIcuErrorProc SavedIcuRaiser = nullptr;

}  // namespace

void SysObj_Init() {
  if (!AssertErrorProc) AssertErrorProc = SysObjAssert;
  SavedIcuRaiser = platform::RaiseIcuErrorFunc.Exchange(RaiseIcuException);
}

void SysObj_Final() {
  platform::RaiseIcuErrorFunc = SavedIcuRaiser;
  // The leak report runs after every final (FinalModules), so that what the
  // thread support still waits for is not reported as leaked.
}
