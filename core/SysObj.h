#pragma once
// The object base. Every framework class derives from TRefObject: a count that
// starts at 1, Free that gives up one reference, a virtual Dispose that runs
// once when the last reference goes, storage released only at exactly 0, and a
// list of live instances from which the leak report is printed at exit.
//
// C++ constructors stay trivial; the framework's constructors are member
// functions (Create, CreateXxx) that call the inherited Create first, so a
// virtual call made while constructing reaches the most-derived class. Objects come only
// from New<T>(args...) or NewBy<T>(&T::CreateXxx, args...):
//   zero-filled storage -> live-list link -> Create -> AfterConstruction.
// When Create throws, the object goes through Free (its Dispose runs on the
// partly built object) and the exception continues to the caller.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/HookSlot.h"
#include "core/KxTypes.h"

class TObject;

// A class reference: name, parent and instance size, one per class.
struct TClassRec {
  const char* Name;
  const TClassRec* Parent;
  uint32_t Size;

  // True when this class is C or one of its descendants.
  bool InheritsFrom(const TClassRec* C) const {
    for (const TClassRec* R = this; R; R = R->Parent)
      if (R == C) return true;
    return false;
  }
};
using TClass = const TClassRec*;

template <class T>
struct TClassRecOf {
  static const TClassRec Rec;
};
template <class T>
const TClassRec TClassRecOf<T>::Rec{T::KxClassName, &TClassRecOf<typename T::KxParent>::Rec,
                                    uint32_t(sizeof(T))};

// One per class, first in its body: ClassInfo(), ClassType(), ClassName().
#define KX_CLASS(T, P)                                                  \
 public:                                                                \
  using KxSelf = T;                                                     \
  using KxParent = P;                                                   \
  static constexpr const char* KxClassName = #T;                        \
  static TClass ClassInfo() { return &TClassRecOf<T>::Rec; }            \
  TClass ClassType() const override { return ClassInfo(); }             \
                                                                        \
 protected:                                                             \
  ~T() override = default;                                              \
                                                                        \
 private:

// The root of every class, counted or not. TList.Clear and Free take any object.
class TObject {
 public:
  using KxSelf = TObject;
  static constexpr const char* KxClassName = "TObject";
  static TClass ClassInfo();
  virtual TClass ClassType() const { return ClassInfo(); }
  const char* ClassName() const { return ClassType()->Name; }
  bool InheritsFrom(TClass C) const { return ClassType()->InheritsFrom(C); }

  // The constructor proper; subclasses call the inherited one first.
  void Create() {}
  // Runs once after the outermost Create has returned.
  virtual void AfterConstruction() {}
  // Runs at the start of every Free.
  virtual void BeforeDestruction() {}
  // The body of Free. An uncounted object is destroyed at once.
  virtual void Destroy();

 protected:
  TObject() = default;
  virtual ~TObject() = default;
  // Releases members and storage.
  virtual void FreeInstance();
};
template <>
struct TClassRecOf<TObject> {
  static const TClassRec Rec;
};

// The basic reference-counted interface.
class IInterface {
 public:
  // 0 and the interface in Obj when implemented, else 0x80004002 (E_NOINTERFACE).
  virtual int32_t QueryInterface(const TGUID& IID, void*& Obj) = 0;
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;

 protected:
  ~IInterface() = default;
};
inline constexpr TGUID IID_IInterface{0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr int32_t E_NOINTERFACE = int32_t(0x80004002u);

enum TObjFlags : uint8_t { of_Created, of_Constracted, of_Disposed };
using TObjFlagSet = TSet<TObjFlags, uint8_t>;

class TRefObject : public TObject, public IInterface {
  KX_CLASS(TRefObject, TObject)
 public:
  // Count := 1, flags := {of_Created}.
  void Create();
  // Adds of_Constracted, or reports a constructor chain that missed Create.
  void AfterConstruction() override;
  // Clean-up: an override releases what the object owns, then calls this last.
  virtual void Dispose();
  // Gives up one reference; disposes and frees at the last.
  void Destroy() override;

  int32_t QueryInterface(const TGUID& IID, void*& Obj) override;
  // Atomic increment; the new count.
  int32_t AddRef() override;
  // Atomic decrement; at 0 the object is freed. The decremented value.
  int32_t Release() override;

  int32_t RefCount() const;
  TObjFlagSet Flags() const { return FFlags; }

 protected:
  // Unlinks and frees the storage, at count exactly 0 only.
  void FreeInstance() override;

 private:
  friend void LinkInstance(TRefObject* Obj);
  friend void UnlinkInstance(TRefObject* Obj);
  friend std::string LeakReportText(int32_t Mark);
  friend int32_t LiveInstanceCount();
  friend int32_t SetLeakMark();
  friend void ClearLeakMark(int32_t Mark);
  int32_t FRefCount = 0;
  TObjFlagSet FFlags;
  // Set while a leak mark stands right behind this object, so unlinking
  // any other object leaves the marks alone (it fills padding: no size change).
  bool FHoldsLeakMark = false;
  TRefObject* FPrevInstance = nullptr;
  TRefObject* FNextInstance = nullptr;
};

// Gives up one reference of Obj (any object); nil does nothing.
void Free(TObject* Obj);
// nil does nothing and gives 0.
int32_t AddRef(TRefObject* Obj);
int32_t Release(TRefObject* Obj);

// The live-instance list, under SysObjLock.
void LinkInstance(TRefObject* Obj);
void UnlinkInstance(TRefObject* Obj);

// The assertion handler: prints "Assertion: <Message> at <File> line:<Line>
// addr <hex>" and returns. Messages are cut to 255 characters.
void SysObjAssert(std::string_view Message, const char* FileName, int32_t LineNumber,
                  const void* Address);
// The process-wide handler that SYS_ASSERT calls; SysObj_Init installs
// SysObjAssert. Tests wrap it to catch unexpected assertions.
using TAssertProc = void (*)(std::string_view Message, const char* FileName, int32_t LineNumber,
                             const void* Address);
extern THookSlot<TAssertProc> AssertErrorProc;
void RaiseAssertion(std::string_view Message, const char* FileName, int32_t LineNumber,
                    const void* Address);

// SYS_ASSERT(Cond, Message, "Module", Line): reports a failed Cond under a
// fixed module name and line number (not __FILE__ and __LINE__, so a report
// keeps its text when the source moves). Prints and carries on.
#define SYS_ASSERT(Cond, Message, Module, Line)                                \
  do {                                                                         \
    if (!(Cond)) RaiseAssertion((Message), (Module), (Line), __builtin_frame_address(0)); \
  } while (0)

// The leak report of the live instances: at most 32 "MemLeak: " lines, latest
// class first, then "...some other Leaks" when more classes were found. The
// list is walked under SysObjLock, so objects may come and go meanwhile.
void ReportLeaks();
std::string LeakReportText();  // the same lines, each ending in '\n'
// A leak mark: a place in the live-instance list that stays behind the objects
// linked before it even as they are freed. The report of a mark lists only the
// objects linked after it, so a module table started inside a running one
// (tests do that) never calls the running table's objects its leaks. At most
// 8 marks are set at once; SetLeakMark gives -1 when none is free, and mark -1
// stands for the whole list.
int32_t SetLeakMark();
void ClearLeakMark(int32_t Mark);
void ReportLeaks(int32_t Mark);
std::string LeakReportText(int32_t Mark);
// The live instances, less those pools keep for reuse (CountPooledInstances):
// a pool that grew while a piece of work ran is not that work's leak.
int32_t LiveInstanceCount();
// Pools of instances kept for reuse count them here: +1 as one joins the
// pool, -1 as one leaves it or is freed from it. Any thread.
void CountPooledInstances(int32_t Delta);
extern bool NoLeakReport;

// 0 and a system UUID in G; -1 when the system gave none.
int32_t CreateSystemGUID(TGUID& G);

void SysObj_Init();
void SysObj_Final();

// ---- construction ----

namespace kx_detail {
// Storage for an object of Size bytes, and its return (the same Size).
[[nodiscard]] void* AllocInstance(size_t Size);
void ReleaseInstance(void* Storage, size_t Size);
void AbortConstruction(TObject* Obj);
template <class T>
constexpr bool IsRef = std::is_base_of_v<TRefObject, T>;
}  // namespace kx_detail

namespace kx_detail {
// Storage, live-list link, the constructor RunCreate(Obj), then AfterConstruction.
template <class T, class F>
[[nodiscard]] T* Construct(F&& RunCreate) {
  static_assert(std::is_same_v<typename T::KxSelf, T>, "KX_CLASS missing in this class");
  T* Obj;
  if constexpr (IsRef<T>) {
    Obj = new (AllocInstance(sizeof(T))) T();
    LinkInstance(Obj);
  } else {
    Obj = new T();
  }
  try {
    RunCreate(Obj);
  } catch (...) {
    AbortConstruction(Obj);
    throw;
  }
  Obj->T::AfterConstruction();  // T is the most-derived class: no virtual dispatch needed
  return Obj;
}
}  // namespace kx_detail

// Makes a T and runs its Create(args...).
template <class T, class... A>
[[nodiscard]] T* New(A&&... Args) {
  return kx_detail::Construct<T>([&](T* Obj) { Obj->Create(std::forward<A>(Args)...); });
}

// Makes a T through one of its named constructors: NewBy<T>(&T::CreateMsg, "x").
template <class T, class C, class... A>
[[nodiscard]] T* NewBy(C Ctor, A&&... Args) {
  return kx_detail::Construct<T>([&](T* Obj) { (Obj->*Ctor)(std::forward<A>(Args)...); });
}

// An owning reference: holds one count of its object and gives it back when it
// goes. Adopt takes over a reference the caller holds (New's); Share adds one.
template <class T>
class TRef {
 public:
  TRef() = default;
  [[nodiscard]] static TRef Adopt(T* Obj) {
    TRef R;
    R.FObj = Obj;
    return R;
  }
  [[nodiscard]] static TRef Share(T* Obj) {
    if (Obj) Obj->AddRef();
    return Adopt(Obj);
  }
  TRef(const TRef& O) : FObj(O.FObj) {
    if (FObj) FObj->AddRef();
  }
  TRef(TRef&& O) noexcept : FObj(std::exchange(O.FObj, nullptr)) {}
  TRef& operator=(TRef O) noexcept {
    std::swap(FObj, O.FObj);
    return *this;
  }
  ~TRef() { Free(FObj); }

  T* Get() const { return FObj; }
  T* operator->() const { return FObj; }
  T& operator*() const { return *FObj; }
  explicit operator bool() const { return FObj != nullptr; }
  // Gives up ownership without releasing.
  [[nodiscard]] T* Detach() { return std::exchange(FObj, nullptr); }
  void Reset() { Free(std::exchange(FObj, nullptr)); }

 private:
  T* FObj = nullptr;
};

// Makes a T and runs its Create(args...), owned by the returned TRef: the
// short form of TRef<T>::Adopt(New<T>(args...)).
template <class T, class... A>
[[nodiscard]] TRef<T> MakeRef(A&&... Args) {
  return TRef<T>::Adopt(New<T>(std::forward<A>(Args)...));
}
