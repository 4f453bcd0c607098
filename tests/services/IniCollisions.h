#pragma once
// Names that share one value of the framework's name hash, for the tests and
// the benchmark of configuration loading.
//
// The hash walks the bytes with a step of no secret (h := h + b, then
// h := h - rol(h, 13)), so colliding names are cheap to build as a
// multicollision: for each block a birthday search over pieces of 4 letters
// and digits, drawn in a fixed pseudo-random order, finds two that lead from
// the hash reached so far to one common value; a name takes one piece of every
// block, and every such choice ends at the same hash. Bits blocks give 2^Bits
// names of 4 * Bits characters, distinct also when case is ignored. A search
// takes some ten thousand pieces (fewer than for a random 32-bit hash).

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/kxByteStringUtils.h"

namespace kxtest {

inline std::vector<std::string> CollidingIniNames(int Bits) {
  static constexpr char Digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  auto Piece = [](uint32_t N) {
    std::string P(4, 'a');
    for (char& C : P) {
      C = Digits[N % 36];
      N /= 36;
    }
    return P;
  };
  auto Step = [](uint32_t H, const std::string& P) {
    return HashBytes(H, {reinterpret_cast<const uint8_t*>(P.data()), P.size()}, 0, int32_t(P.size()));
  };
  std::vector<std::pair<std::string, std::string>> Blocks;
  uint32_t H = 0;
  uint64_t Random = 0x9E3779B97F4A7C15u;  // xorshift64, fixed seed
  std::unordered_map<uint32_t, uint32_t> Seen;
  for (int B = 0; B < Bits; ++B) {
    Seen.clear();
    for (int Try = 0; Try < (1 << 22); ++Try) {
      Random ^= Random << 13;
      Random ^= Random >> 7;
      Random ^= Random << 17;
      const uint32_t N = uint32_t(Random % (36u * 36 * 36 * 36));
      const uint32_t Next = Step(H, Piece(N));
      const auto [It, Added] = Seen.emplace(Next, N);
      if (Added || It->second == N) continue;
      Blocks.emplace_back(Piece(It->second), Piece(N));
      H = Next;
      break;
    }
  }
  std::vector<std::string> Names;
  if (int(Blocks.size()) < Bits) return Names;  // a search without a pair (never seen)
  Names.reserve(size_t(1) << Bits);
  for (uint32_t I = 0; I < (uint32_t(1) << Bits); ++I) {
    std::string Name;
    for (int B = 0; B < Bits; ++B) Name += (I >> B) & 1 ? Blocks[size_t(B)].second : Blocks[size_t(B)].first;
    Names.push_back(std::move(Name));
  }
  return Names;
}

}  // namespace kxtest
