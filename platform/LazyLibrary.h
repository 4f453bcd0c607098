#pragma once
// Shared libraries the program needs only for some operations (the
// localized comparison and case mapping, for one) are opened the first time
// one of those operations runs, not when the program starts: each library
// loaded at start costs the loader its relocations and page faults before
// main, also when the first window never uses it.
//
// A LazyTable<T> holds a struct T of function pointers. Its first Get opens
// the library (dlopen, RTLD_LAZY | RTLD_LOCAL, through OpenLibraryFunc) and
// fills T through the Bind function given; later calls return the filled
// table at the cost of one atomic load. When the library cannot be opened
// or lacks a function, Get answers nil from then on and one line on
// standard error says which library is missing and what does not work
// without it; callers take their documented fallback.

#include <atomic>
#include <mutex>
#include <string>

#include "core/HookSlot.h"

namespace platform {

// Opens the shared library SoName; nil with Reason set when it cannot.
using TOpenLibraryFunc = void* (*)(const char* SoName, std::string& Reason);
// The opener lazy tables use: dlopen by default; tests install a failing one.
extern THookSlot<TOpenLibraryFunc> OpenLibraryFunc;

// The address of the function Name (as the library exports it, a versioned
// name included) in the library Handle or its dependencies; nil when absent.
void* LibraryFunction(void* Handle, const char* Name);

// The exported name of a function whose header renames it (ICU appends its
// major version: u_strToUTF8 is exported as u_strToUTF8_72).
#define KX_LIBRARY_NAME_TEXT(X) #X
#define KX_LIBRARY_NAME(X) KX_LIBRARY_NAME_TEXT(X)
// Fills Table.Field with the library's Fn, typed as the header declares Fn;
// gives false from the enclosing Bind function when it is missing.
#define KX_BIND_LIBRARY_FUNCTION(Handle, Table, Field, Fn)                                               \
  do {                                                                                                   \
    (Table).Field = reinterpret_cast<decltype(&Fn)>(::platform::LibraryFunction(Handle, KX_LIBRARY_NAME(Fn))); \
    if (!(Table).Field) return false;                                                                    \
  } while (false)

// Tests: every table that has been asked for forgets its library and its
// failure, so the next Get opens the library again through the opener then
// installed. Not thread-safe: no other thread may use a table meanwhile.
void ForgetLazyLibrariesForTest();

// Opens SoName through OpenLibraryFunc; on failure writes
// "<SoName> could not be loaded (<reason>): <Needed> unavailable." on
// standard error and answers nil. A table calls it once, so the line comes
// once per table.
void* OpenLazyLibrary(const char* SoName, const char* Needed);
// Reports a library that opened but lacks a function the table needs.
void ReportIncompleteLibrary(const char* SoName, const char* Needed);

// The part of a table the test reset reaches: tables join one list when
// they first load.
class LazyTableBase {
 public:
  virtual void ForgetForTest() = 0;

 protected:
  constexpr LazyTableBase() = default;
  ~LazyTableBase() = default;
  void Enlist();  // once, under the table's lock

 private:
  friend void ForgetLazyLibrariesForTest();
  LazyTableBase* FNextTable = nullptr;
  bool FEnlisted = false;
};

template <class T>
class LazyTable final : public LazyTableBase {
 public:
  using TBind = bool (*)(void* Handle, T& Table);
  // SoName: the library's soname; Needed: what the program cannot do
  // without it, for the message.
  constexpr LazyTable(const char* SoName, const char* Needed, TBind Bind)
      : FSoName(SoName), FNeeded(Needed), FBind(Bind) {}
  LazyTable(const LazyTable&) = delete;
  LazyTable& operator=(const LazyTable&) = delete;

  // The filled table, or nil when the library or one of its functions is
  // missing. Safe from any thread.
  const T* Get() {
    const T* P = FReady.load(std::memory_order_acquire);
    return P ? P : Load();
  }

  // Tests: forgets the table and the failure, so the next Get opens the
  // library again through the opener then installed. Not thread-safe.
  void ForgetForTest() override {
    FReady.store(nullptr, std::memory_order_release);
    FTried = false;
  }

 private:
  const T* Load() {
    std::lock_guard<std::mutex> Lock(FLock);
    if (const T* P = FReady.load(std::memory_order_acquire)) return P;
    if (FTried) return nullptr;
    FTried = true;
    Enlist();
    void* Handle = OpenLazyLibrary(FSoName, FNeeded);
    if (!Handle) return nullptr;
    if (!FBind(Handle, FTable)) {
      ReportIncompleteLibrary(FSoName, FNeeded);
      return nullptr;
    }
    FReady.store(&FTable, std::memory_order_release);
    return &FTable;
  }

  const char* FSoName;
  const char* FNeeded;
  TBind FBind;
  std::mutex FLock;
  bool FTried = false;  // under FLock: an open was attempted
  T FTable{};
  std::atomic<const T*> FReady{nullptr};
};

}  // namespace platform
