/*
 * Implements byte streams held in memory, the base stream's generic copying and its typed and text
 * transfers, and whole-file reads and writes through two hooks. The memory and string streams hand
 * their storage, size and position by reference to one set of templates, so growth, clamping and
 * zeroing follow the same rules in both. Base-class transfers reach the bytes through the virtual
 * Read and Write, apart from typed writes that fit the memory stream's put window. That window
 * makes the size and position fields stale, so the memory stream closes it before it touches them.
 * kxStream_Init has to run before a module installs its own file hooks, because it overwrites both
 * slots.
 */
#include "services/kxStream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

THookSlot<TReadFileFunc> ReadFile;
THookSlot<TWriteFileFunc> WriteFile;

namespace {

// The assertion a Write raises when its count reaches past the caller's buffer.
constexpr const char* WritePastBufferMessage = "Write count past the buffer";
constexpr int32_t WritePastBufferLine = 258;

// This is also the size of a stack buffer in TStream::CopyFrom, so raising it costs stack on each
// generic copy.
constexpr int32_t CopyChunk = 32768;
constexpr int32_t AnsiChunk = 2048;
constexpr int32_t WideWriteUnits = 1024;  // 2048 bytes
constexpr int32_t WideReadBytes = 1024;   // 512 code units

// The stream formats are little-endian, like every target of the framework.
static_assert(std::endian::native == std::endian::little);

// memcpy lets P be unaligned, and the assertion above makes native order the same as the stored
// order.
template <class T>
T LoadLE(const uint8_t* P) {
  T V;
  std::memcpy(&V, P, sizeof V);
  return V;
}

template <class T>
void StoreLE(uint8_t* P, T V) {
  std::memcpy(P, &V, sizeof V);
}

// The count of a 1-based chunk of a text of Length units: min(Count,
// Length - Start + 1) with Start below 1 counted as 1; Start becomes 0-based.
int32_t ChunkCount(size_t Length, int32_t& Start, int32_t Count) {
  // Returns the count and also rewrites Start for the caller. With Length 10, Start 4 and Count
  // 100, Left is 7, Start becomes 3 and the result is 7. With Length 3 and Start 5, Left is -1 and
  // the result is 0.
  if (Start < 1) Start = 1;
  int64_t Left = int64_t(Length) - Start + 1;
  Start -= 1;
  return int32_t(std::max<int64_t>(0, std::min<int64_t>(Count, Left)));
}

// Moves a negative Offset to 0 without shortening Count. Comparing Count with the room left avoids
// adding Offset and Count, which could overflow. A buffer of 10 with Offset 4 and Count 8 has room
// for 6, so 6 is returned, after an assertion when AssertCut is set. An Offset at or past the end
// gives 0 without asserting.
int32_t FitCount(size_t BufferLength, int32_t& Offset, int32_t Count, bool AssertCut) {
  if (Offset < 0) Offset = 0;
  if (Count <= 0 || uint64_t(Offset) >= BufferLength) return 0;
  uint64_t Room = BufferLength - uint64_t(Offset);
  if (uint64_t(Count) <= Room) return Count;
  if (AssertCut) SYS_ASSERT(false, WritePastBufferMessage, "kxStream", WritePastBufferLine);
  return int32_t(Room);
}

uint8_t* BytesOf(TStreamBytes& V) { return V.data(); }
uint8_t* BytesOf(std::string& S) { return reinterpret_cast<uint8_t*>(S.data()); }

// Bytes From .. To - 1 become part of the stream: they are zeroed, so no
// spare byte of earlier content or of fresh storage is ever read back.
template <class Storage>
void ExposeRoom(Storage& Data, int64_t From, int64_t To) {
  // A shrinking size arrives here with To below From and must leave the bytes alone.
  if (To > From) std::memset(BytesOf(Data) + From, 0, size_t(To - From));
}

// The storage logic the memory and string streams share. Storage is a byte
// vector or a byte string whose length is the capacity.
template <class Storage>
bool GrowStore(Storage& Data, int32_t& Size, int64_t NewSize) {
  // Raises Size as well as the capacity, so callers need not set the size afterwards. False means
  // that storage and size are as before.
  if (NewSize > MaxMemoryStreamSize) return false;
  if (int64_t(Data.size()) < NewSize) {
    try {
      // Capacity grows in steps, not to the exact request: an empty store asked for 100 bytes goes
      // 16, 32, 48, 112.
      Data.resize(size_t(GrowStreamCapacity(int64_t(Data.size()), NewSize)));
    } catch (const std::exception&) {  // out of memory
      return false;
    }
  }
  if (Size < NewSize) {
    // Must run while Size still holds the old value, since that marks where the unexposed bytes
    // begin.
    ExposeRoom(Data, Size, NewSize);
    Size = int32_t(NewSize);
  }
  return true;
}

template <class Storage>
int32_t ReadStore(Storage& Data, int32_t Size, int32_t& Position, std::span<uint8_t> Buffer,
                  int32_t Offset, int32_t Count) {
  int32_t N = std::min(FitCount(Buffer.size(), Offset, Count, false), Size - Position);
  if (N <= 0) return 0;
  std::memmove(Buffer.data() + Offset, BytesOf(Data) + Position, size_t(N));
  Position += N;
  return N;
}

template <class Storage>
int32_t WriteStore(Storage& Data, int32_t& Size, int32_t& Position, std::span<const uint8_t> Buffer,
                   int32_t Offset, int32_t Count) {
  int32_t N = FitCount(Buffer.size(), Offset, Count, true);
  if (N <= 0) return 0;
  // Added in 64 bits, so a position near the limit plus a large count cannot wrap before GrowStore
  // tests it.
  int64_t End = int64_t(Position) + N;
  // Entered even when the capacity suffices, because GrowStore is also what extends Size. On
  // failure nothing is written and the position stays.
  if (End > Size && !GrowStore(Data, Size, End)) return 0;
  std::memmove(BytesOf(Data) + Position, Buffer.data() + Offset, size_t(N));
  Position = int32_t(End);
  return N;
}

// A position past the end is pulled back to Size, so a later write starts at the end at the latest
// and cannot leave a gap.
int32_t ClampPosition(int64_t P, int32_t Size) { return P <= 0 ? 0 : (P > Size ? Size : int32_t(P)); }

// SetSize of the memory and string streams: below 1 the storage is released;
// above the limit EStreamWriteError. Otherwise the storage becomes exactly N
// when Room (the memory stream's capacity, the string stream's size) is
// smaller, and the position is cut to the new size.
template <class Storage>
void SetSizeStore(Storage& Data, int32_t& Size, int32_t& Position, int64_t N, int64_t Room) {
  if (N > MaxMemoryStreamSize) throw EStreamWriteError();
  if (N < 1) {
    // Swapping with an empty temporary gives the block back, whereas shrinking a std::string to
    // length 0 may keep its memory.
    Storage().swap(Data);
    Size = 0;
    Position = 0;
    return;
  }
  if (Room < N) Data.resize(size_t(N));
  // Bytes cut off by an earlier shrink lie beyond Size, so growing again shows zeros there and not
  // the old content.
  ExposeRoom(Data, Size, N);
  Size = int32_t(N);
  if (Position > Size) Position = Size;
}

// CopyFrom of the memory and string streams: a source of unknown size goes
// through the generic copy; otherwise the storage grows first (without room
// for all the bytes nothing is read: they would land in storage the stream
// does not have), then ReadInto(N) reads them straight into it.
template <class Storage, class TReadInto>
int64_t CopyIntoStore(TStream* Self, Storage& Data, int32_t& Size, int32_t& Position, TStream* Source,
                      int64_t Count, TReadInto ReadInto) {
  int64_t SourceSize = Source->GetSize();
  // The qualified name bypasses virtual dispatch; a plain CopyFrom call would come straight back
  // here.
  if (SourceSize < 0) return Self->TStream::CopyFrom(Source, Count);
  int64_t N = std::min(SourceSize - Source->GetPosition(), Count);
  if (N <= 0) return 0;
  // Besides making room, this bounds N: once Position + N is within the limit, the narrowing to
  // int32_t below loses nothing.
  if (!GrowStore(Data, Size, int64_t(Position) + N)) throw EStreamWriteError();
  int32_t Got = ReadInto(int32_t(N));
  // The size has already grown by now, so undelivered bytes past the old end read as zeros, and
  // the position has not moved.
  if (Got < N) throw EStreamReadError();
  Position += Got;
  return Got;
}

}  // namespace

// ---- growth ----

void TStreamBytes::resize(size_t N) {
  if (N == FLength) return;
  // Allocating before the old block is dropped means a std::bad_alloc leaves the content intact,
  // which GrowStore relies on when it reports failure.
  std::unique_ptr<uint8_t[]> P(N ? new uint8_t[N] : nullptr);  // not zeroed: see the class
  if (FLength && N) std::memcpy(P.get(), FBytes.get(), std::min(FLength, N));
  FBytes = std::move(P);
  FLength = N;
}

void TStreamBytes::assign(std::span<const uint8_t> Bytes) {
  // The copy is complete before the old block goes, so Bytes may point into this very storage, and
  // a failed allocation changes nothing.
  TStreamBytes Copy;
  Copy.resize(Bytes.size());
  if (!Bytes.empty()) std::memcpy(Copy.data(), Bytes.data(), Bytes.size());
  swap(Copy);
}

int64_t NextStreamCapacity(int64_t Capacity) {
  if (Capacity > 256) return Capacity * 2;
  if (Capacity > 32) return Capacity + 64;
  return Capacity + 16;
}

int64_t GrowStreamCapacity(int64_t Capacity, int64_t NewSize) {
  // Growth by doubling can pass the stream limit: starting from empty, a request for 400,000,000
  // bytes ends at a capacity of 637,534,208, above the limit of 536,870,910.
  if (Capacity < 0) Capacity = 0;
  while (Capacity < NewSize) Capacity = NextStreamCapacity(Capacity);
  return Capacity;
}

// ---- TStream ----

int32_t TStream::ReadableCount(size_t BufferLength, int32_t& Offset, int32_t Count) {
  return FitCount(BufferLength, Offset, Count, false);
}

int32_t TStream::WritableCount(size_t BufferLength, int32_t& Offset, int32_t Count) {
  return FitCount(BufferLength, Offset, Count, true);
}

// For a stream of unknown size the result is negative and no count: at position 10 it is -1 - 10 =
// -11.
int64_t TStream::GetRemaining() { return GetSize() - GetPosition(); }

void TStream::LoadFromStream(TStream* Source) {
  // Runs before the nil test, so loading from nil leaves an empty stream.
  Clear();
  if (!Source) return;
  int64_t Saved = Source->GetPosition();
  try {
    Source->SetPosition(0);
    int64_t Size = Source->GetSize();
    if (Size < 0) {
      // With no size to go by, the copy runs until the source returns no more bytes.
      CopyFrom(Source, std::numeric_limits<int64_t>::max());
    } else {
      // Reserving the whole size first lets a memory stream take the copy without growing in
      // steps.
      SetSize(Size);
      // Catches a CopyFrom that returns early without raising, as the generic one does when the
      // source runs dry.
      if (CopyFrom(Source, Size) < Size) throw EStreamError();
    }
  } catch (...) {
    Source->SetPosition(Saved);
    SetPosition(0);
    throw;
  }
  Source->SetPosition(Saved);
  SetPosition(0);
}

void TStream::Clear() {
  SetPosition(0);
  SetSize(0);
}

int64_t TStream::CopyFrom(TStream* Source, int64_t Count) {
  uint8_t Buffer[CopyChunk];
  int64_t Total = 0;
  while (Count > 0) {
    int32_t N = int32_t(std::min<int64_t>(Count, CopyChunk));
    int32_t Got = Source->Read(Buffer, 0, N);
    // A short read does not end the copy, just an empty one does. A source of 70,000 bytes that
    // fills each request arrives as 32768, 32768 and 4464.
    if (Got <= 0) break;
    int32_t Written = Write(std::span<const uint8_t>(Buffer, size_t(Got)), 0, Got);
    Count -= Got;
    Total += Written;
    if (Written != Got) throw EStreamWriteError();
  }
  return Total;
}

int32_t TStream::WriteBuf(std::span<const uint8_t> Buffer, int32_t Count) { return Write(Buffer, 0, Count); }

int32_t TStream::ReadBuf(std::span<uint8_t> Buffer, int32_t Count) { return Read(Buffer, 0, Count); }

void TStream::RaiseReadError() { throw EStreamReadError(); }

void TStream::RaiseWriteError() { throw EStreamWriteError(); }

uint16_t TStream::ReadWordBE() {
  uint8_t B[2];
  ReadExact(B, 2);
  return uint16_t(B[0] << 8 | B[1]);
}

// Reinterprets the same 16 bits as signed: the bytes FF FE give 0xFFFE, which is -2.
int16_t TStream::ReadSmallIntBE() { return int16_t(ReadWordBE()); }

uint32_t TStream::ReadLongWordBE() {
  uint8_t B[4];
  ReadExact(B, 4);
  // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit a
  // signed int.
  return uint32_t(B[0]) << 24 | uint32_t(B[1]) << 16 | uint32_t(B[2]) << 8 | B[3];
}

TGUID TStream::ReadGuid() {
  uint8_t B[16];
  ReadExact(B, 16);
  TGUID G;
  G.D1 = LoadLE<uint32_t>(B);
  G.D2 = LoadLE<uint16_t>(B + 4);
  G.D3 = LoadLE<uint16_t>(B + 6);
  std::memcpy(G.D4, B + 8, 8);
  return G;
}

void TStream::WriteGuid(const TGUID& Value) {
  uint8_t B[16];
  StoreLE<uint32_t>(B, Value.D1);
  StoreLE<uint16_t>(B + 4, Value.D2);
  StoreLE<uint16_t>(B + 6, Value.D3);
  std::memcpy(B + 8, Value.D4, 8);
  // The 16 bytes go out in one Write call, so the stream sees the GUID as a single request.
  WriteExact(B, 16);
}

// ---- string chunks ----

void TStream::WriteAnsiChars(std::string_view S, int32_t Start, int32_t Count) {
  int32_t N = ChunkCount(S.size(), Start, Count);
  // Pieces point straight into the text, with no buffer between. When a later piece fails, the
  // earlier ones are already in the stream.
  auto Bytes = reinterpret_cast<const uint8_t*>(S.data()) + Start;
  while (N > 0) {
    int32_t Piece = std::min(N, AnsiChunk);
    if (Write(std::span<const uint8_t>(Bytes, size_t(Piece)), 0, Piece) != Piece) throw EStreamWriteError();
    Bytes += Piece;
    N -= Piece;
  }
}

// The count is just an upper bound that ChunkCount cuts to the text's length; a text longer than
// 2^31 - 1 bytes would be cut to that.
void TStream::WriteAnsiString(std::string_view S) { WriteAnsiChars(S, 1, 0x7FFFFFFF); }

void TStream::WriteWideChars(std::u16string_view S, int32_t Start, int32_t Count) {
  int32_t N = ChunkCount(S.size(), Start, Count);
  uint8_t Buffer[WideWriteUnits * 2];
  const char16_t* Units = S.data() + Start;
  while (N > 0) {
    int32_t Piece = std::min(N, WideWriteUnits);
    for (int32_t i = 0; i < Piece; ++i) StoreLE<uint16_t>(Buffer + 2 * i, uint16_t(Units[i]));
    if (Write(std::span<const uint8_t>(Buffer, size_t(Piece) * 2), 0, Piece * 2) != Piece * 2)
      throw EStreamWriteError();
    Units += Piece;
    N -= Piece;
  }
}

void TStream::WriteUnicodeString(std::u16string_view S) { WriteWideChars(S, 1, 0x7FFFFFFF); }

// A std::string is a value of its own: writing into S never reaches another
// holder's bytes (the uniqueness a shared byte string would need first).
int32_t TStream::ReadAnsiChars(std::string& S, int32_t Start, int32_t Count) {
  // The length of S sets the limit, so the caller sizes it beforehand; an empty S reads nothing.
  int32_t N = ChunkCount(S.size(), Start, Count);
  int32_t Total = 0;
  while (N > 0) {
    int32_t Piece = std::min(N, AnsiChunk);
    std::span<uint8_t> Dest(reinterpret_cast<uint8_t*>(S.data()) + Start + Total, size_t(Piece));
    int32_t Got = Read(Dest, 0, Piece);
    if (Got <= 0) break;
    Total += Got;
    N -= Got;
    if (Got < Piece) break;
  }
  return Total;
}

int32_t TStream::ReadWideChars(std::u16string& S, int32_t Start, int32_t Count) {
  int32_t N = ChunkCount(S.size(), Start, Count);
  uint8_t Buffer[WideReadBytes];
  int32_t Total = 0;
  while (N > 0) {
    int32_t Piece = std::min(N, WideReadBytes / 2);
    int32_t Got = Read(Buffer, 0, Piece * 2);
    // If 7 bytes arrive, 3 units are stored; the seventh byte has been consumed from the stream
    // and is dropped.
    int32_t Units = Got > 0 ? Got / 2 : 0;
    // Little-endian pairs are the units' memory order on every target.
    if (Units > 0) std::memcpy(S.data() + Start + Total, Buffer, size_t(Units) * 2);
    Total += Units;
    N -= Units;
    if (Got < Piece * 2) break;
  }
  return Total;
}

// ---- TMemoryStream ----

void TMemoryStream::CloseWindow() {
  // Turns the window's progress back into fields, so it must read FPutNext before clearing it.
  // With FSize 20 and FPutNext at byte 24, both position and size become 24. When the window is
  // already closed, the fields keep their values.
  FPosition = CurrentPosition();
  FSize = CurrentSize();
  FPutNext = nullptr;
  FPutEnd = nullptr;
}

void TMemoryStream::OpenWindow() {
  if (!FData.data()) return;
  // Never past the largest size, which a doubled capacity may exceed.
  const size_t Room = std::min<size_t>(FData.size(), size_t(MaxMemoryStreamSize));
  // With no room left the window stays closed, so the next typed value goes through Write, which
  // can grow the storage or report failure.
  if (size_t(FPosition) >= Room) return;
  FPutNext = FData.data() + FPosition;
  FPutEnd = FData.data() + Room;
}

void TMemoryStream::Dispose() {
  Clear();
  TStream::Dispose();
}

void TMemoryStream::SetPosition(int64_t Position) {
  // Clamping uses FSize, which lacks the bytes stored through an open window until it is closed.
  CloseWindow();
  FPosition = ClampPosition(Position, FSize);
}

void TMemoryStream::SetSize(int64_t Size) {
  CloseWindow();
  // Passing the capacity as Room means a shrink keeps the block, and growing again within it
  // allocates nothing.
  SetSizeStore(FData, FSize, FPosition, Size, GetCapacity());
}

void TMemoryStream::Clear() {
  // The window points into the block released next, so it has to be closed first.
  CloseWindow();
  TStreamBytes().swap(FData);
  FSize = 0;
  FPosition = 0;
}

int64_t TMemoryStream::CopyFrom(TStream* Source, int64_t Count) {
  CloseWindow();
  return CopyIntoStore(this, FData, FSize, FPosition, Source, Count, [&](int32_t N) {
    // The span is taken inside the lambda, after the storage has grown, because growing may move
    // the block.
    return Source->Read(std::span<uint8_t>(FData.data(), FData.size()), FPosition, N);
  });
}

int32_t TMemoryStream::Read(std::span<uint8_t> Buffer, int32_t Offset, int32_t Count) {
  CloseWindow();
  return ReadStore(FData, FSize, FPosition, Buffer, Offset, Count);
}

int32_t TMemoryStream::Write(std::span<const uint8_t> Buffer, int32_t Offset, int32_t Count) {
  CloseWindow();
  const int32_t N = WriteStore(FData, FSize, FPosition, Buffer, Offset, Count);
  // On an empty stream the first WriteLongWord comes through here and leaves a capacity of 16 with
  // a window of 12 bytes. The next three are stored directly; the fifth finds no room, comes back
  // here and grows the capacity to 32.
  OpenWindow();
  return N;
}

void TMemoryStream::SetBuffer(std::span<const uint8_t> Bytes) {
  // Tested before anything changes, so an oversized buffer leaves the stream's content as it was.
  if (int64_t(Bytes.size()) > MaxMemoryStreamSize) throw EStreamWriteError();
  CloseWindow();
  FData.assign(Bytes);
  FSize = int32_t(FData.size());
  FPosition = 0;
}

bool TMemoryStream::Grow(int64_t NewSize) {
  CloseWindow();
  return GrowStore(FData, FSize, NewSize);
}

// ---- TStringStream ----

void TStringStream::Create(std::string S) {
  TStream::Create();
  if (int64_t(S.size()) > MaxMemoryStreamSize) throw EStreamWriteError();
  FData = std::move(S);
  FSize = int32_t(FData.size());
  FPosition = 0;
}

void TStringStream::Dispose() {
  Clear();
  TStream::Dispose();
}

void TStringStream::SetPosition(int64_t Position) { FPosition = ClampPosition(Position, FSize); }

void TStringStream::SetSize(int64_t Size) {
  // Room is the size here, so growing sets the string to exactly the new size, even below its
  // present capacity: at size 100 and capacity 112, SetSize(105) leaves a capacity of 105.
  SetSizeStore(FData, FSize, FPosition, Size, FSize);
}

void TStringStream::Clear() {
  std::string().swap(FData);
  FSize = 0;
  FPosition = 0;
}

int64_t TStringStream::CopyFrom(TStream* Source, int64_t Count) {
  return CopyIntoStore(this, FData, FSize, FPosition, Source, Count,
                       [&](int32_t N) { return Source->ReadAnsiChars(FData, FPosition + 1, N); });
}

int32_t TStringStream::Read(std::span<uint8_t> Buffer, int32_t Offset, int32_t Count) {
  return ReadStore(FData, FSize, FPosition, Buffer, Offset, Count);
}

int32_t TStringStream::Write(std::span<const uint8_t> Buffer, int32_t Offset, int32_t Count) {
  return WriteStore(FData, FSize, FPosition, Buffer, Offset, Count);
}

bool TStringStream::Grow(int64_t NewSize) { return GrowStore(FData, FSize, NewSize); }

// ---- file hooks ----

TStream* DefaultReadFile(const UnicodeString&) {
  SYS_ASSERT(false, "kxStream.ReadFile not Assigned add jdFileStream to .dpr uses", "kxStream", 181);
  return nullptr;
}

TStream* DefaultWriteFile(const UnicodeString&, bool) {
  SYS_ASSERT(false, "kxStream.WriteFile not Assigned add jdFileStream to .dpr uses", "kxStream", 187);
  return nullptr;
}

bool ReadFileBytes(const UnicodeString& FileName, std::vector<uint8_t>& Bytes) {
  TRef<TStream> S;
  try {
    S = TRef<TStream>::Adopt(ReadFile ? ReadFile(FileName) : nullptr);
    if (!S) return false;
    int64_t Size = S->GetSize();
    // Refuses a stream of unknown size, and one whose size would not fit the 32-bit count of
    // ReadBuf.
    if (Size < 0 || Size > std::numeric_limits<int32_t>::max()) return false;
    Bytes.assign(size_t(Size), 0);
    // A single read has to deliver everything. After a short one the answer is false, yet Bytes
    // keeps its full length with zeros in the unread part.
    return S->ReadBuf(Bytes, int32_t(Size)) == Size;
  } catch (...) {
    PassIcuError();
    return false;
  }
}

bool WriteFileBytes(const UnicodeString& FileName, std::span<const uint8_t> Bytes) {
  TRef<TStream> S;
  try {
    S = TRef<TStream>::Adopt(WriteFile ? WriteFile(FileName, true) : nullptr);
    if (!S) return false;
    if (Bytes.size() > size_t(std::numeric_limits<int32_t>::max())) return false;
    int32_t N = int32_t(Bytes.size());
    // Empty Bytes count as success, since 0 bytes written equals N.
    return S->WriteBuf(Bytes, N) == N;
  } catch (...) {
    PassIcuError();
    return false;
  }
}

// ---- module ----

void kxStream_Init() {
  ReadFile = DefaultReadFile;
  WriteFile = DefaultWriteFile;
}

void kxStream_Final() {
  // ReadFileBytes and WriteFileBytes test the slots before calling, so after this they return
  // false.
  ReadFile = nullptr;
  WriteFile = nullptr;
}
