#pragma once
// Small shared types of our own: GUIDs and methods bound to an object.

#include <cstdint>
#include <string>
#include <utility>

#include "core/EnumSet.h"

// Text at every interface is UTF-16; positions are 1-based where an operation says so.
using UnicodeString = std::u16string;

// 16 bytes: a 32-bit value, two 16-bit values and 8 bytes, little-endian in memory.
struct TGUID {
  uint32_t D1;
  uint16_t D2;
  uint16_t D3;
  uint8_t D4[8];
};
static_assert(sizeof(TGUID) == 16);

// A method bound to an object, as event handlers are: the object and a thunk
// that calls the method on it. Empty when nothing is bound.
//   TMethod<bool(float)> P = TMethod<bool(float)>::Bind<&TFoo::Progress>(Foo);
template <class Sig>
class TMethod;

template <class R, class... A>
class TMethod<R(A...)> {
 public:
  using TCode = R (*)(void* Data, A... Args);

  constexpr TMethod() = default;
  constexpr TMethod(void* Data, TCode Code) : FData(Data), FCode(Code) {}

  template <auto M, class C>
  static TMethod Bind(C* Obj) {
    return TMethod(static_cast<void*>(Obj), [](void* D, A... Args) -> R {
      return (static_cast<C*>(D)->*M)(std::forward<A>(Args)...);
    });
  }

  bool Assigned() const { return FCode != nullptr; }
  explicit operator bool() const { return Assigned(); }
  void* Data() const { return FData; }

  R operator()(A... Args) const { return FCode(FData, std::forward<A>(Args)...); }

  friend bool operator==(const TMethod& X, const TMethod& Y) {
    return X.FData == Y.FData && X.FCode == Y.FCode;
  }

 private:
  void* FData = nullptr;
  TCode FCode = nullptr;
};
