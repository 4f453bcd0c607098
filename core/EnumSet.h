#pragma once
// Sets over unscoped enumerations: member E is the bit 1 << E of an unsigned
// word S (one byte unless a set needs more), so a set is stored and compared
// as that word.

#include <cstdint>
#include <initializer_list>
#include <type_traits>

template <class E, class S = uint8_t>
class TSet {
  static_assert(std::is_enum_v<E>);
  static_assert(std::is_unsigned_v<S>);

 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> Members) {
    for (E M : Members) FBits = S(FBits | Bit(M));
  }
  static constexpr TSet FromBits(S Bits) {
    TSet R;
    R.FBits = Bits;
    return R;
  }

  constexpr S Bits() const { return FBits; }
  constexpr bool Contains(E M) const { return (FBits & Bit(M)) != 0; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr TSet& Include(E M) {
    FBits = S(FBits | Bit(M));
    return *this;
  }
  constexpr TSet& Exclude(E M) {
    FBits = S(FBits & ~Bit(M));
    return *this;
  }

  friend constexpr TSet operator+(TSet A, TSet B) { return FromBits(S(A.FBits | B.FBits)); }
  friend constexpr TSet operator-(TSet A, TSet B) { return FromBits(S(A.FBits & ~B.FBits)); }
  friend constexpr TSet operator*(TSet A, TSet B) { return FromBits(S(A.FBits & B.FBits)); }
  friend constexpr bool operator==(TSet A, TSet B) { return A.FBits == B.FBits; }
  // A <= B: every member of A is in B.
  friend constexpr bool operator<=(TSet A, TSet B) { return (A.FBits & ~B.FBits) == 0; }

 private:
  static constexpr S Bit(E M) { return S(S(1) << unsigned(M)); }
  S FBits = 0;
};
