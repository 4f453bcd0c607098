#pragma once
// The framework's byte streams: the abstract TStream with 64-bit positions,
// the in-memory TMemoryStream and TStringStream, typed little- and big-endian
// readers and writers, string chunks, and the ReadFile/WriteFile hooks through
// which modules open whole files (the file-stream module installs the real
// ones; the defaults here only report that it is missing).
//
// Buffers are spans: Read and Write take the caller's bytes with their length
// and an Offset into them, so no count can reach past the caller's memory (a
// Write count past the span asserts and is cut). The memory and string
// streams keep 0 <= position <= size <= capacity and size <= 0x1FFFFFFE; a
// request beyond that fails (Write returns 0, SetSize and CopyFrom raise
// EStreamWriteError) before any storage is touched.

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/HookSlot.h"
#include "core/SysObj.h"
#include "core/jdExceptions.h"

KX_EXCEPTION(EStreamError, TCommonException)
KX_EXCEPTION(EStreamReadError, EStreamError)
KX_EXCEPTION(EStreamWriteError, EStreamError)
KX_EXCEPTION(EStreamSeekError, EStreamError)

// A memory stream's storage: a byte block whose growth keeps the old bytes
// and leaves the new room unwritten. Spare bytes are written before they
// become part of the stream, or zeroed when a size change exposes them, so
// zero-filling every growth would be wasted work.
class TStreamBytes {
 public:
  size_t size() const { return FLength; }
  uint8_t* data() { return FBytes.get(); }
  const uint8_t* data() const { return FBytes.get(); }
  // Keeps the first min(old, N) bytes; may throw std::bad_alloc.
  void resize(size_t N);
  void assign(std::span<const uint8_t> Bytes);
  void swap(TStreamBytes& Other) noexcept {
    FBytes.swap(Other.FBytes);
    std::swap(FLength, Other.FLength);
  }

 private:
  std::unique_ptr<uint8_t[]> FBytes;
  size_t FLength = 0;
};

// The largest size of a memory or string stream.
inline constexpr int64_t MaxMemoryStreamSize = 0x1FFFFFFE;

// The capacity after one growth step: above 256 it doubles, above 32 it grows
// by 64, otherwise by 16 (from empty: 16, 32, 48, 112, 176, 240, 304, 608, ...).
int64_t NextStreamCapacity(int64_t Capacity);
// The capacity that makes room for NewSize: Capacity itself when it is not
// below NewSize, else grown step by step until it is not.
int64_t GrowStreamCapacity(int64_t Capacity, int64_t NewSize);

class TStream : public TRefObject {
  KX_CLASS(TStream, TRefObject)
 public:
  virtual int64_t GetPosition() = 0;
  virtual void SetPosition(int64_t Position) = 0;
  // A stream that does not know its size returns -1.
  virtual int64_t GetSize() = 0;
  virtual void SetSize(int64_t Size) = 0;
  // GetSize - GetPosition.
  virtual int64_t GetRemaining();
  // This stream becomes a copy of all of Source (from its start); Source's
  // position is restored and this stream ends at position 0. A source of known
  // size that delivers fewer bytes raises EStreamError.
  virtual void LoadFromStream(TStream* Source);
  // SetPosition(0), then SetSize(0).
  virtual void Clear();
  // Copies up to Count bytes from Source's position through a 32 KiB buffer
  // until Source gives no more; the bytes written. A short write raises
  // EStreamWriteError.
  virtual int64_t CopyFrom(TStream* Source, int64_t Count);
  // Up to Count bytes into Buffer from Offset (cut to the room in Buffer); the
  // bytes read, 0 at the end. A negative Offset counts as 0.
  virtual int32_t Read(std::span<uint8_t> Buffer, int32_t Offset, int32_t Count) = 0;
  // Count bytes of Buffer from Offset; the bytes written (0 when the stream
  // cannot take them). A Count past the end of Buffer asserts and is cut.
  virtual int32_t Write(std::span<const uint8_t> Buffer, int32_t Offset, int32_t Count) = 0;
  // Write(Buffer, 0, Count).
  virtual int32_t WriteBuf(std::span<const uint8_t> Buffer, int32_t Count);

  // Read(Buffer, 0, Count); no exception of its own.
  int32_t ReadBuf(std::span<uint8_t> Buffer, int32_t Count);

  // Typed values: exactly the value's bytes, or EStreamReadError /
  // EStreamWriteError. Without BE the order is little-endian.
  uint8_t ReadByte() { return ReadValue<uint8_t>(); }
  uint16_t ReadWord() { return ReadValue<uint16_t>(); }
  uint16_t ReadWordBE();
  int16_t ReadSmallInt() { return ReadValue<int16_t>(); }
  int16_t ReadSmallIntBE();
  uint32_t ReadLongWord() { return ReadValue<uint32_t>(); }
  int32_t ReadLongInt() { return ReadValue<int32_t>(); }
  uint32_t ReadLongWordBE();
  int64_t ReadInt64() { return ReadValue<int64_t>(); }
  float ReadSingle() { return ReadValue<float>(); }
  double ReadDouble() { return ReadValue<double>(); }
  // Data1, Data2, Data3 little-endian, then the 8 bytes of Data4.
  TGUID ReadGuid();
  void WriteByte(uint8_t Value) { WriteValue(Value); }
  void WriteWord(uint16_t Value) { WriteValue(Value); }
  void WriteSmallInt(int16_t Value) { WriteValue(Value); }
  void WriteLongWord(uint32_t Value) { WriteValue(Value); }
  void WriteLongInt(int32_t Value) { WriteValue(Value); }
  void WriteInt64(int64_t Value) { WriteValue(Value); }
  void WriteSingle(float Value) { WriteValue(Value); }
  void WriteDouble(double Value) { WriteValue(Value); }
  void WriteGuid(const TGUID& Value);

  // String chunks: 1-based Start (below 1 counts as 1), no length prefix and
  // no terminator. Writers raise EStreamWriteError on a short piece.
  // min(Count, length - Start + 1) bytes of S from Start, in pieces of 2048.
  void WriteAnsiChars(std::string_view S, int32_t Start, int32_t Count);
  void WriteAnsiString(std::string_view S);
  // min(Count, length - Start + 1) code units as UTF-16LE, 1024 per piece.
  void WriteWideChars(std::u16string_view S, int32_t Start, int32_t Count);
  void WriteUnicodeString(std::u16string_view S);
  // Reads into the existing S from Start (S is not lengthened), at most
  // min(Count, length - Start + 1) bytes in pieces of 2048; stops at a piece
  // that comes back short. The bytes read.
  int32_t ReadAnsiChars(std::string& S, int32_t Start, int32_t Count);
  // The same for UTF-16LE code units, 512 per piece; an odd last byte is
  // dropped. The code units read.
  int32_t ReadWideChars(std::u16string& S, int32_t Start, int32_t Count);

 protected:
  // For Read implementations: the bytes of Count that fit in a buffer of
  // BufferLength from Offset (a negative Offset counts as 0; an Offset at or
  // past the end gives 0). Offset is set to the effective offset.
  static int32_t ReadableCount(size_t BufferLength, int32_t& Offset, int32_t Count);
  // For Write implementations: the same, but a Count past the buffer asserts
  // before it is cut.
  static int32_t WritableCount(size_t BufferLength, int32_t& Offset, int32_t Count);

  // The put window, like a stream buffer's put area: a stream that keeps its
  // bytes in memory may open [FPutNext, FPutEnd) over its storage at its
  // position. A typed writer whose value fits stores it there and advances
  // FPutNext instead of calling Write; the stream must count such stores as
  // written at its position (its size growing to cover them) whenever it is
  // used next. Closed (both nil) unless a stream opens it, so every other
  // stream sees each value through Write.
  uint8_t* FPutNext = nullptr;
  uint8_t* FPutEnd = nullptr;

 private:
  [[noreturn]] static void RaiseReadError();
  [[noreturn]] static void RaiseWriteError();
  void ReadExact(uint8_t* Dest, int32_t Count) {
    if (Read(std::span<uint8_t>(Dest, size_t(Count)), 0, Count) != Count) RaiseReadError();
  }
  void WriteExact(const uint8_t* Src, int32_t Count) {
    if (Write(std::span<const uint8_t>(Src, size_t(Count)), 0, Count) != Count) RaiseWriteError();
  }
  // The value's bytes in memory order, which is little-endian on every target.
  template <class T>
  T ReadValue() {
    uint8_t B[sizeof(T)];
    ReadExact(B, int32_t(sizeof(T)));
    T V;
    std::memcpy(&V, B, sizeof V);
    return V;
  }
  template <class T>
  void WriteValue(T V) {
    if (size_t(FPutEnd - FPutNext) >= sizeof(T)) {
      std::memcpy(FPutNext, &V, sizeof V);
      FPutNext += sizeof V;
      return;
    }
    uint8_t B[sizeof(T)];
    std::memcpy(B, &V, sizeof V);
    WriteExact(B, int32_t(sizeof(T)));
  }
};

class TMemoryStream : public TStream {
  KX_CLASS(TMemoryStream, TStream)
 public:
  void Dispose() override;
  int64_t GetPosition() override { return CurrentPosition(); }
  void SetPosition(int64_t Position) override;
  int64_t GetSize() override { return CurrentSize(); }
  // Below 1 the stream is emptied and its storage released; above 0x1FFFFFFE
  // raises EStreamWriteError. Otherwise the capacity becomes exactly Size when
  // it is smaller, and the position is cut to the new size.
  void SetSize(int64_t Size) override;
  void Clear() override;
  // From a source of known size: reads straight into this stream's storage
  // after growing it (EStreamWriteError when it cannot grow, EStreamReadError
  // when the source delivers fewer bytes than it announced).
  int64_t CopyFrom(TStream* Source, int64_t Count) override;
  int32_t Read(std::span<uint8_t> Buffer, int32_t Offset, int32_t Count) override;
  // Opens the put window over the room left in the storage afterwards.
  int32_t Write(std::span<const uint8_t> Buffer, int32_t Offset, int32_t Count) override;

  int64_t GetCapacity() const { return int64_t(FData.size()); }
  // The stream's bytes (valid until the next change).
  std::span<const uint8_t> Memory() const { return {FData.data(), size_t(CurrentSize())}; }
  // Bytes become the stream's content: size = their length, position 0.
  // More than 0x1FFFFFFE bytes raise EStreamWriteError.
  void SetBuffer(std::span<const uint8_t> Bytes);

 private:
  // FPosition and FSize are exact while the put window is closed; while it is
  // open the position is FPutNext's place in the storage and the size covers
  // it. Every operation but Write closes the window first (so an exception
  // leaves it closed), and only Write opens it again.
  int32_t CurrentPosition() const { return FPutNext ? int32_t(FPutNext - FData.data()) : FPosition; }
  int32_t CurrentSize() const { return FSize > CurrentPosition() ? FSize : CurrentPosition(); }
  void CloseWindow();
  void OpenWindow();
  bool Grow(int64_t NewSize);
  int32_t FSize = 0;
  int32_t FPosition = 0;
  TStreamBytes FData;  // its length is the capacity
};

class TStringStream : public TStream {
  KX_CLASS(TStringStream, TStream)
 public:
  // A stream over a copy of S (a byte string is a value), size = its length,
  // position 0.
  void Create(std::string S = {});
  void Dispose() override;
  int64_t GetPosition() override { return FPosition; }
  void SetPosition(int64_t Position) override;
  int64_t GetSize() override { return FSize; }
  // As TMemoryStream.SetSize, but the string is resized to exactly Size when
  // the size (not the capacity) is smaller.
  void SetSize(int64_t Size) override;
  void Clear() override;
  int64_t CopyFrom(TStream* Source, int64_t Count) override;
  int32_t Read(std::span<uint8_t> Buffer, int32_t Offset, int32_t Count) override;
  int32_t Write(std::span<const uint8_t> Buffer, int32_t Offset, int32_t Count) override;

  int64_t GetCapacity() const { return int64_t(FData.size()); }
  // The stream's bytes (valid until the next change).
  std::string_view DataString() const { return {FData.data(), size_t(FSize)}; }

 private:
  bool Grow(int64_t NewSize);
  int32_t FSize = 0;
  int32_t FPosition = 0;
  std::string FData;  // its length is the capacity
};

// The file hooks: open an existing file for reading, or open or create one for
// writing; nil when that fails.
using TReadFileFunc = TStream* (*)(const UnicodeString& FileName);
using TWriteFileFunc = TStream* (*)(const UnicodeString& FileName, bool Truncate);
extern THookSlot<TReadFileFunc> ReadFile;
extern THookSlot<TWriteFileFunc> WriteFile;

// The hooks' defaults: an assertion line naming the missing file layer, then nil.
[[nodiscard]] TStream* DefaultReadFile(const UnicodeString& FileName);
[[nodiscard]] TStream* DefaultWriteFile(const UnicodeString& FileName, bool Truncate);

// The whole file into Bytes; true when every byte of its size was read. Never
// raises.
[[nodiscard]] bool ReadFileBytes(const UnicodeString& FileName, std::vector<uint8_t>& Bytes);
// Bytes as the whole new content of the file; true when all were written.
// Never raises.
[[nodiscard]] bool WriteFileBytes(const UnicodeString& FileName, std::span<const uint8_t> Bytes);

void kxStream_Init();
void kxStream_Final();
