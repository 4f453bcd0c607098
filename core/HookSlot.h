#pragma once
// Hooks: replaceable functions or objects with a default, such as the file
// hooks (ReadFile, WriteFile), the bitmap factory chain (AllocBitmap), the
// assertion printer or the spawner launches go through.
//
// A THookSlot<T> stands where a plain global pointer (or bound method) would,
// and is used the same way: callers call it (AllocBitmap(W, H, ...)), reach
// through it (SpawnerHook->Spawn(...)), test it (if (OpenResFunc)), read it
// (Prev = AllocBitmap) and assign it (AllocBitmap = SysAllocBitmap). It starts
// at the default given to its constructor (nil without one), and Reset() puts
// that back. Construction is constant: a slot costs no static initialiser.
//
// Who sets a slot: module inits and finals (a chained hook keeps the previous
// value in its init and puts it back in its final, so finalising in reverse
// order unwinds the chain), the platform backends at start-up, and tests
// through THookGuard. Pointers are stored atomically (release on store,
// acquire on load), so a thread calling a hook meets either the old or the new
// link, never a torn one; the old link must stay callable while other threads
// may still be inside it.
//
// THookGuard installs a value for its own lifetime and puts the earlier one
// back on every way out of the scope: return, exception, or a failed gtest
// ASSERT (which returns from the test function).
//
// Header-only and made of standard types only, so platform/ uses it too.

#include <atomic>
#include <functional>
#include <type_traits>
#include <utility>

template <class T>
class THookSlot {
  static constexpr bool IsPointer = std::is_pointer_v<T>;
  using TStore = std::conditional_t<IsPointer, std::atomic<T>, T>;

 public:
  constexpr THookSlot() : FValue(T()), FDefault(T()) {}
  constexpr explicit THookSlot(T Default) : FValue(Default), FDefault(Default) {}
  THookSlot(const THookSlot&) = delete;
  THookSlot& operator=(const THookSlot&) = delete;

  // The installed value.
  T Get() const {
    if constexpr (IsPointer)
      return FValue.load(std::memory_order_acquire);
    else
      return FValue;
  }
  operator T() const { return Get(); }
  explicit operator bool() const { return static_cast<bool>(Get()); }
  bool Assigned() const { return static_cast<bool>(Get()); }

  // Installs Value.
  THookSlot& operator=(T Value) {
    if constexpr (IsPointer)
      FValue.store(Value, std::memory_order_release);
    else
      FValue = Value;
    return *this;
  }
  // Installs Value and returns the value it replaced.
  T Exchange(T Value) {
    if constexpr (IsPointer)
      return FValue.exchange(Value, std::memory_order_acq_rel);
    else
      return std::exchange(FValue, Value);
  }
  // The value the slot was constructed with.
  T Default() const { return FDefault; }
  // Installs the default again.
  void Reset() { *this = FDefault; }

  // Calls the installed function or bound method; the caller makes sure one
  // is installed, as with a plain pointer.
  template <class... A>
    requires std::is_invocable_v<const T&, A...>
  decltype(auto) operator()(A&&... Args) const {
    return std::invoke(Get(), std::forward<A>(Args)...);
  }
  // The members of the installed object.
  T operator->() const
    requires(IsPointer && std::is_class_v<std::remove_pointer_t<T>>)
  {
    return Get();
  }

 private:
  TStore FValue;
  const T FDefault;
};

// Installs a value in a slot for the guard's lifetime (or only keeps the
// current one) and puts the earlier value back when the guard ends.
//   THookGuard Files(ReadFile, MemReadFile);
template <class T>
class THookGuard {
 public:
  // Keeps the slot's value; the scope may assign the slot freely.
  [[nodiscard]] explicit THookGuard(THookSlot<T>& Slot) : FSlot(Slot), FSaved(Slot.Get()) {}
  // Installs Replacement.
  [[nodiscard]] THookGuard(THookSlot<T>& Slot, std::type_identity_t<T> Replacement)
      : FSlot(Slot), FSaved(Slot.Exchange(Replacement)) {}
  ~THookGuard() { FSlot = FSaved; }
  THookGuard(const THookGuard&) = delete;
  THookGuard& operator=(const THookGuard&) = delete;

  // The value before the guard, which a replacement may pass requests on to.
  T Saved() const { return FSaved; }

 private:
  THookSlot<T>& FSlot;
  const T FSaved;
};
