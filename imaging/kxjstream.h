#pragma once
// TJStream: the growable in-memory byte stream the JPEG decoder reads a file
// from. The whole file is copied in once; every decode then reads memory.
//
// Invariants: 0 <= Position, Size <= capacity <= 2^31 - 1 (a SetSize below the
// position leaves Position past Size; Read then gives nothing). The capacity
// is the length of the byte block; SetSize never shrinks it, Write grows it
// to the exact need from empty and by doubling otherwise.

#include <cstdint>
#include <span>

#include <vector>

#include "core/SysObj.h"

class TJStream : public TObject {
  KX_CLASS(TJStream, TObject)
 public:
  // NewSize <= 0 empties the block; otherwise Size := NewSize, the block grown
  // (zero-filled) to it when smaller. Position is not changed.
  void SetSize(int32_t NewSize);
  // Position := 0 below 1, else min(NewPosition, Size).
  void Seek(int32_t NewPosition);
  // Up to Count bytes from Position into Buffer (cut to its length); the bytes copied.
  int32_t Read(std::span<uint8_t> Buffer, int32_t Count);
  // Count bytes of Buffer (cut to its length) at Position, then Size :=
  // max(Size, Position); the bytes written: Count, or 0 when Count <= 0 or
  // Position + Count would pass 2^31 - 1.
  int32_t Write(std::span<const uint8_t> Buffer, int32_t Count);

  int32_t GetSize() const { return FSize; }
  int32_t GetPosition() const { return FPosition; }
  int32_t GetCapacity() const { return int32_t(FBuffer.size()); }
  // The first Size bytes (valid until the next SetSize or Write).
  std::span<uint8_t> Memory() { return {FBuffer.data(), size_t(FSize)}; }

 private:
  void Grow(int64_t Capacity);
  int32_t FSize = 0;
  int32_t FPosition = 0;
  std::vector<uint8_t> FBuffer;  // its length is the capacity; new room is zeroed
};
