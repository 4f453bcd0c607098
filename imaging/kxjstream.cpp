/*
 * A growable byte stream in memory, limited to the largest 32-bit signed size. The length of
 * FBuffer is the capacity and FSize the part in use; Read and Write both start at FPosition and
 * advance it.
 */
#include "imaging/kxjstream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {
constexpr int64_t MaxJStreamSize = std::numeric_limits<int32_t>::max();
}  // namespace

void TJStream::Grow(int64_t Capacity) { FBuffer.resize(size_t(Capacity)); }

void TJStream::SetSize(int32_t NewSize) {
  if (NewSize <= 0) {
    // Swapping with an empty vector gives the memory back, which clear would not do.
    std::vector<uint8_t>().swap(FBuffer);
    FSize = 0;
    return;
  }
  if (NewSize == FSize) return;
  if (int64_t(FBuffer.size()) < NewSize) Grow(NewSize);
  // FPosition stays where it was; while it lies beyond the new end, Read returns 0.
  FSize = NewSize;
}

void TJStream::Seek(int32_t NewPosition) { FPosition = NewPosition < 1 ? 0 : std::min(NewPosition, FSize); }

int32_t TJStream::Read(std::span<uint8_t> Buffer, int32_t Count) {
  const int64_t N = std::min<int64_t>({int64_t(Count), int64_t(FSize) - FPosition, int64_t(Buffer.size())});
  if (N <= 0) return 0;
  std::memcpy(Buffer.data(), FBuffer.data() + FPosition, size_t(N));
  FPosition += int32_t(N);
  return int32_t(N);
}

int32_t TJStream::Write(std::span<const uint8_t> Buffer, int32_t Count) {
  Count = int32_t(std::min<int64_t>(Count, int64_t(Buffer.size())));
  if (Count <= 0) return 0;
  const int64_t Need = int64_t(FPosition) + Count;
  // A write beyond the limit is refused whole, not shortened.
  if (Need > MaxJStreamSize) return 0;
  int64_t Capacity = int64_t(FBuffer.size());
  if (Capacity < Need) {
    if (Capacity == 0) {
      Capacity = Need;
    } else {
      while (Capacity < Need) Capacity *= 2;
      // Doubling takes a capacity of 100 to 400 for a need of 350. Need is within the limit, so
      // this cap never drops below it.
      Capacity = std::min(Capacity, MaxJStreamSize);
    }
    Grow(Capacity);
  }
  std::memcpy(FBuffer.data() + FPosition, Buffer.data(), size_t(Count));
  FPosition = int32_t(Need);
  FSize = std::max(FSize, FPosition);
  return Count;
}
