/*
 * Gives the stream classes file access through a descriptor, and opens, saves and loads whole
 * files on top of it. Open closes what was open, turns the mode numbers into flags and sets
 * handle, name and position together; Close resets all three. Read, Write and SetPosition move
 * FPosition along with the descriptor, so GetPosition needs no system call. The whole-file helpers
 * turn file errors into nil or false, and Init points the global ReadFile and WriteFile at two of
 * them until Final restores the former hooks.
 */
#include "services/jdFileStream.h"

#include <algorithm>

#include "core/jdStringUtils.h"
#include "platform/PosixFiles.h"
#include "services/jdSystemFolders.h"

using namespace platform;

namespace {

constexpr int32_t kZeroPiece = 32768;

std::string Message(const char* Text, const UnicodeString& FileName) {
  return std::string(Text) + UnicodeToAnsi(FileName);
}

TReadFileFunc PrevReadFile = nullptr;
TWriteFileFunc PrevWriteFile = nullptr;

TStream* ReadFileHook(const UnicodeString& FileName) { return OpenFileForReading(FileName); }
TStream* WriteFileHook(const UnicodeString& FileName, bool Truncate) {
  return OpenFileForWriting(FileName, Truncate);
}

// A new stream opened as asked; nil when Open raises.
TFileStream* OpenOrNil(const UnicodeString& FileName, int32_t Access, int32_t Share, int32_t Mode) {
  TFileStream* S = New<TFileStream>();
  try {
    S->Open(FileName, Access, Share, Mode);
  } catch (const Exception&) {
    // Freed before PassIcuError, so the stream is released whatever that call does with the
    // exception.
    Free(S);
    PassIcuError();
    return nullptr;
  }
  return S;
}

}  // namespace

void TFileStream::Create() {
  TStream::Create();
  FHandle = -1;
}

void TFileStream::CreateOpen(const UnicodeString& FileName, int32_t Access, int32_t Share,
                             int32_t CreateMode) {
  Create();
  Open(FileName, Access, Share, CreateMode);
}

void TFileStream::CreateDefault(const UnicodeString& FileName) { CreateOpen(FileName, 2, 2, 0); }

void TFileStream::Dispose() {
  Close();
  TStream::Dispose();
}

void TFileStream::Open(const UnicodeString& FileName, int32_t Access, int32_t, int32_t CreateMode) {
  // Runs before anything can fail, so a failed Open leaves the stream closed rather than on its
  // former file.
  Close();
  OpenFlags Flags;
  Flags.Write = Access == 1 || Access == 2;
  // Mode 0 sets Create alone, 1 adds Truncate, 2 sets none of the three, and 3 sets them all.
  Flags.Create = CreateMode == 0 || CreateMode == 1 || CreateMode == 3;
  Flags.Truncate = CreateMode == 1 || CreateMode == 3;
  Flags.Exclusive = CreateMode == 3;
  std::string Sys;
  const int Fd = PathToSystem(FileName, Sys) ? OpenFileDescriptor(Sys.c_str(), Flags) : -1;
  if (Fd < 0) throw EFileOpenError(Message("Error Open File: ", FileName));
  FHandle = Fd;
  FFileName = FileName;
  FPosition = 0;
}

void TFileStream::Close() {
  if (FHandle < 0) return;
  CloseDescriptor(FHandle);
  // -1 marks the stream closed: a second Close, such as the one in Dispose, returns early instead
  // of closing a number the system may have given to another file.
  FHandle = -1;
  FPosition = 0;
  FFileName.clear();
}

int64_t TFileStream::GetPosition() { return FHandle >= 0 ? FPosition : 0; }

void TFileStream::SetPosition(int64_t Position) {
  if (FHandle < 0) return;
  int64_t P = SeekDescriptor(FHandle, Position, SeekFrom::Start);
  if (P < 0) P = SeekDescriptor(FHandle, 0, SeekFrom::End);
  if (P < 0) P = SeekDescriptor(FHandle, 0, SeekFrom::Current);
  if (P < 0) throw EFileSeekError(Message("Error Seek File: ", FFileName));
  FPosition = P;
}

int64_t TFileStream::GetSize() {
  if (FHandle < 0) return 0;
  const int64_t N = DescriptorSize(FHandle);
  return N < 0 ? 0 : N;
}

void TFileStream::SetSize(int64_t Size) {
  if (FHandle < 0) return;
  const int64_t OldSize = GetSize();
  // Taken before the growth below moves the position. Cutting 100 bytes to 50 with the position at
  // 80 gives 50; growing leaves it where it was.
  const int64_t Keep = std::min(Size, GetPosition());
  if (Size > OldSize) {
    static const uint8_t Zeros[kZeroPiece] = {};
    SetPosition(OldSize);
    for (int64_t Left = Size - OldSize; Left > 0;) {
      // From 100 to 70000 bytes, 69900 zeros go out as 32768, 32768 and 4364 when no write falls
      // short.
      const int32_t Piece = int32_t(std::min<int64_t>(Left, kZeroPiece));
      const int32_t Done = Write(Zeros, 0, Piece);
      // A write of 0 bytes would leave Left unchanged and the loop endless.
      if (Done <= 0) throw EFileWriteError(Message("Error Write File: ", FFileName));
      Left -= Done;
    }
  }
  SetPosition(Keep);
  if (!TruncateDescriptor(FHandle, Size)) throw EFileWriteError(Message("Error Write File: ", FFileName));
}

int32_t TFileStream::Read(std::span<uint8_t> Buffer, int32_t Offset, int32_t Count) {
  if (FHandle < 0) return 0;
  const int32_t N = ReadableCount(Buffer.size(), Offset, Count);
  if (N <= 0) return 0;
  const int64_t Got = ReadDescriptor(FHandle, Buffer.data() + Offset, size_t(N));
  if (Got < 0) throw EFileReadError(Message("Error Read File: ", FFileName));
  // Advances by what was read, which may be less than N; a caller that needs the full count must
  // call again.
  FPosition += Got;
  return int32_t(Got);
}

int32_t TFileStream::Write(std::span<const uint8_t> Buffer, int32_t Offset, int32_t Count) {
  if (FHandle < 0) return 0;
  const int32_t N = WritableCount(Buffer.size(), Offset, Count);
  if (N <= 0) return 0;
  const int64_t Done = WriteDescriptor(FHandle, Buffer.data() + Offset, size_t(N));
  if (Done < 0) throw EFileWriteError(Message("Error Write File: ", FFileName));
  FPosition += Done;
  return int32_t(Done);
}

// ---- whole files ----

TFileStream* OpenFileForReading(const UnicodeString& FileName) {
  // POSIX lets a folder be opened read-only, so the open alone would not refuse one.
  if (!IsFile(FileName)) return nullptr;
  return OpenOrNil(FileName, 0, 2, 2);
}

TFileStream* OpenFileForWriting(const UnicodeString& FileName, bool Truncate) {
  return OpenOrNil(FileName, 2, 2, Truncate ? 1 : 0);
}

bool SaveStreamToFile(TStream* Source, const UnicodeString& FileName) {
  TFileStream* S = nullptr;
  try {
    // Mode 1 empties the file before Source is read, so a failure while copying does not bring the
    // old content back. S stays null when the open raises.
    S = NewBy<TFileStream>(&TFileStream::CreateOpen, FileName, 1, 2, 1);
    S->LoadFromStream(Source);
  } catch (const std::exception&) {
    Free(S);
    PassIcuError();
    return false;
  }
  Free(S);
  return true;
}

bool LoadStreamFromFile(const UnicodeString& FileName, TStream* Dest) {
  TFileStream* S = nullptr;
  try {
    S = NewBy<TFileStream>(&TFileStream::CreateOpen, FileName, 0, 2, 2);
    if (Dest) Dest->LoadFromStream(S);
  } catch (const std::exception&) {
    Free(S);
    PassIcuError();
    return false;
  }
  Free(S);
  return Dest != nullptr;
}

// ---- module ----

void jdFileStream_Init() {
  // Saved before the hooks are replaced. A second Init without a Final between would save this
  // module's own hooks and lose the earlier ones.
  PrevReadFile = ReadFile;
  PrevWriteFile = WriteFile;
  ReadFile = ReadFileHook;
  WriteFile = WriteFileHook;
}

void jdFileStream_Final() {
  ReadFile = PrevReadFile;
  WriteFile = PrevWriteFile;
  PrevReadFile = nullptr;
  PrevWriteFile = nullptr;
}
