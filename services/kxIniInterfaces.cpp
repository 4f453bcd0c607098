#include "services/kxIniInterfaces.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/kxUTF8.h"

namespace {
constexpr int32_t SpaceRun = 96;
constexpr uint8_t Spaces[SpaceRun] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
constexpr uint8_t CRLF[2] = {13, 10};
}  // namespace

// ---- TTextSaver ----

void TTextSaver::Dispose() {
  try {
    Finish();
  } catch (...) {
    // A release cannot report a failure; see the header.
  }
  TRefObject::Dispose();
}

void TTextSaver::Finish() {}

void TTextSaver::WriteObject(TTextWriter* Writer) {
  if (Writer) Writer->WriteTo(this);
}

void TTextSaver::WriteBOM() { WriteBytes(UTF8BOMBytes, 0, 3); }

void TTextSaver::WriteSpaces(int32_t N) {
  while (N > 0) {
    const int32_t K = std::min(N, SpaceRun);
    WriteBytes(Spaces, 0, K);
    N -= K;
  }
}

int32_t TTextSaver::Room() {
  if (Count >= Capacity) Flush();
  // The buffer must hold Capacity bytes and Flush must have made room.
  if (Count < 0 || Count >= Capacity || Capacity > Buffer.Length()) {
    SYS_ASSERT(false, "", "kxIniInterfaces", 0);
    return 0;
  }
  return Capacity - Count;
}

void TTextSaver::WriteBytes(std::span<const uint8_t> Bytes, int32_t Start, int32_t N) {
  if (Start < 0) Start = 0;
  if (size_t(Start) >= Bytes.size()) return;
  N = int32_t(std::min<int64_t>(N, int64_t(Bytes.size()) - Start));
  while (N > 0) {
    const int32_t Free = Room();
    if (Free == 0) return;
    const int32_t Piece = std::min(Free, N);
    std::memcpy(Buffer.MutableData() + Count, Bytes.data() + Start, size_t(Piece));
    Count += Piece;
    Start += Piece;
    N -= Piece;
  }
}

void TTextSaver::WriteText(const UnicodeString& S, int32_t Index, int32_t N) {
  if (Index < 1) Index = 1;
  if (size_t(Index) > S.size()) return;
  N = int32_t(std::min<int64_t>(N, int64_t(S.size()) - Index + 1));
  while (N > 0) {
    if (Room() == 0) return;
    int32_t Offset = Count;
    const int32_t Done =
        UnicodeToUTF8Buf(S, Index, N, std::span<uint8_t>(Buffer.MutableData(), size_t(Capacity)), Offset, Capacity);
    Count = Offset;
    if (Done == 0) {
      // The next unit's bytes do not fit: flush, and give up when that made no room.
      const int32_t Before = Count;
      Flush();
      if (Count >= Before) {
        SYS_ASSERT(false, "", "kxIniInterfaces", 0);
        return;
      }
      continue;
    }
    Index += Done;
    N -= Done;
  }
}

void TTextSaver::WriteLine(const UnicodeString& S) {
  WriteText(S, 1, int32_t(S.size()));
  NewLine();
}

void TTextSaver::NewLine() {
  if (Capacity - Count >= 2 && Count >= 0 && Capacity <= Buffer.Length()) {
    uint8_t* P = Buffer.MutableData() + Count;
    P[0] = 13;
    P[1] = 10;
    Count += 2;
  } else {
    WriteBytes(CRLF, 0, 2);
  }
}

// ---- TStreamTextSaver ----

void TStreamTextSaver::Create(TStream* AStream, bool AOwnStream) {
  TTextSaver::Create();
  // Only the first Count bytes are ever read back, so the buffer need not be
  // cleared (a cleared 32 KiB block on every save was most of a small save).
  Buffer = TByteDynArray::MakeUninitialised(BufferSize);
  Capacity = BufferSize;
  Stream = AStream;
  OwnStream = AStream && AOwnStream;
}

void TStreamTextSaver::Flush() {
  const int32_t N = Count;
  Count = 0;
  if (N <= 0 || !Stream) return;
  if (Stream->Write(Buffer.Span(), 0, N) != N) throw EStreamWriteError();
}

void TStreamTextSaver::Finish() {
  try {
    Flush();
  } catch (...) {
    if (OwnStream) Free(Stream);
    Stream = nullptr;
    OwnStream = false;
    throw;
  }
  if (OwnStream) Free(Stream);
  Stream = nullptr;
  OwnStream = false;
}

// ---- TBytesTextSaver ----

void TBytesTextSaver::Flush() {
  if (Capacity > 0x3FFFFFFF) throw std::bad_alloc();
  const int32_t NewCapacity = Capacity == 0 ? 4096 : Capacity * 2;
  if (Buffer.RefCount() > 1) {
    // Someone kept the finished bytes: continue in a buffer of our own.
    TByteDynArray Own = TByteDynArray::Make(NewCapacity);
    if (Count > 0) std::memcpy(Own.MutableData(), Buffer.Data(), size_t(std::min(Count, Buffer.Length())));
    Buffer = std::move(Own);
  } else {
    Buffer.SetLength(NewCapacity);
  }
  Capacity = NewCapacity;
}

void TBytesTextSaver::Finish() {
  // Capacity 0: nothing written yet, or finished already (Buffer is the text).
  if (Capacity > 0 && Buffer.RefCount() <= 1) Buffer.SetLength(Count);
  Count = 0;
  Capacity = 0;
}

TByteString TBytesTextSaver::TakeBytes() {
  Finish();
  TByteString Result = TByteString::FromBytes(Buffer);
  Buffer.Clear();
  return Result;
}
