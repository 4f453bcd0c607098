#pragma once
// The framework's file stream over one POSIX descriptor, the file exceptions,
// the functions that open and copy whole files, and the real ReadFile and
// WriteFile hooks that the module's start installs for every loader.
//
// The stream keeps its own position and never reads it back from the
// descriptor, so a descriptor is never shared. Files are opened close-on-exec
// and created with mode 0666 less the umask; interrupted calls are retried.

#include <cstdint>
#include <span>
#include <string>

#include "core/SysObj.h"
#include "core/jdExceptions.h"
#include "services/kxStream.h"

// The file exceptions derive from the run time's base, beside (not under)
// TCommonException; each message is the operation's text and the file name.
KX_EXCEPTION(EFileError, Exception)
KX_EXCEPTION(EFileOpenError, EFileError)
KX_EXCEPTION(EFileSeekError, EFileError)
KX_EXCEPTION(EFileReadError, EFileError)
KX_EXCEPTION(EFileWriteError, EFileError)
KX_EXCEPTION(EFileAccessError, EFileError)

class TFileStream : public TStream {
  KX_CLASS(TFileStream, TStream)
 public:
  // Closed.
  void Create();
  // Create, then Open(FileName, Access, Share, CreateMode); raises as Open does.
  void CreateOpen(const UnicodeString& FileName, int32_t Access, int32_t Share, int32_t CreateMode);
  // CreateOpen(FileName, 2, 2, 0): read and write, made when missing.
  void CreateDefault(const UnicodeString& FileName);
  void Dispose() override;

  // Closes the stream, then opens FileName. Access 0: read only; 1, 2: read
  // and write. Share is ignored. CreateMode 0: made when missing, contents
  // kept; 1: made or truncated; 2: an existing file only; 3: a new file,
  // failing when one exists. Raises EFileOpenError "Error Open File: " + name.
  virtual void Open(const UnicodeString& FileName, int32_t Access, int32_t Share, int32_t CreateMode);
  // Closes the descriptor; position 0, name "". Nothing when closed.
  virtual void Close();
  void OpenDefault(const UnicodeString& FileName) { Open(FileName, 2, 2, 0); }

  // 0 when closed.
  int64_t GetPosition() override;
  // To Position from the start; when that fails, to the end (so -1 moves to
  // the end); when that fails too, where the descriptor stands. EFileSeekError
  // when all three fail. Nothing when closed.
  void SetPosition(int64_t Position) override;
  // The size fstat reports; 0 when closed or when fstat fails.
  int64_t GetSize() override;
  // Growth writes zeros at the old end and keeps the position; shrinking cuts
  // the file and moves a position past the new end to it. A failed cut raises
  // EFileWriteError. Nothing when closed.
  void SetSize(int64_t Size) override;
  // One read(2) into Buffer from Offset (cut to the buffer); the bytes read,
  // fewer at the end. EFileReadError on an error; 0 when closed.
  int32_t Read(std::span<uint8_t> Buffer, int32_t Offset, int32_t Count) override;
  // One write(2); the bytes written. EFileWriteError on an error; 0 when closed.
  int32_t Write(std::span<const uint8_t> Buffer, int32_t Offset, int32_t Count) override;

  bool IsOpen() const { return FHandle >= 0; }
  const UnicodeString& GetFileName() const { return FFileName; }

 private:
  UnicodeString FFileName;
  int32_t FHandle = -1;
  int64_t FPosition = 0;
};

// A stream reading an existing file (not a folder); nil when there is none or
// it cannot be opened.
[[nodiscard]] TFileStream* OpenFileForReading(const UnicodeString& FileName);
// A stream reading and writing the file, made when missing and emptied when
// Truncate; nil when it cannot be opened.
[[nodiscard]] TFileStream* OpenFileForWriting(const UnicodeString& FileName, bool Truncate);
// All of Source as the file's new content; false on any failure. Never raises.
[[nodiscard]] bool SaveStreamToFile(TStream* Source, const UnicodeString& FileName);
// Dest becomes a copy of the file; false on any failure. Never raises.
[[nodiscard]] bool LoadStreamFromFile(const UnicodeString& FileName, TStream* Dest);

// Frees the object Obj holds and clears Obj; whether it held one.
template <class T>
bool FreeAndNilObject(T*& Obj) {
  if (!Obj) return false;
  T* O = Obj;
  Obj = nullptr;
  Free(O);
  return true;
}

void jdFileStream_Init();
void jdFileStream_Final();
