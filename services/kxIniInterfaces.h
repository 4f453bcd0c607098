#pragma once
// Writing configuration text: TTextWriter is anything that can write itself
// as configuration text, TTextSaver the buffered UTF-8 writer it writes to.
//
// A saver fills Buffer[0 .. Count - 1] and calls Flush whenever it is full;
// Flush must leave room (a saver whose Flush does not is reported by an
// assertion and the rest of that write is dropped, so no write can overrun the
// buffer or loop). UTF-16 text is encoded one code unit at a time (a character
// above U+FFFF becomes two 3-byte sequences), and a unit's bytes are never
// split across a flush. Releasing a saver calls Finish.

#include <cstdint>

#include "core/KxTypes.h"
#include "core/SysObj.h"
#include "core/kxByteString.h"
#include "services/kxStream.h"

class TTextSaver;

class TTextWriter : public TRefObject {
  KX_CLASS(TTextWriter, TRefObject)
 public:
  // Writes this node's configuration text to Saver.
  virtual void WriteTo(TTextSaver* Saver) = 0;
};

class TTextSaver : public TRefObject {
  KX_CLASS(TTextSaver, TRefObject)
 public:
  TByteDynArray Buffer;  // its first Capacity bytes are the buffer
  int32_t Count = 0;     // bytes used
  int32_t Capacity = 0;

  // Finish, then the inherited disposal. An exception of Finish is dropped
  // here (a release cannot fail); callers that must know whether the last
  // bytes arrived call Flush themselves before releasing.
  void Dispose() override;
  // Empties the buffer (Count = 0) or makes room; called whenever it is full.
  virtual void Flush() = 0;
  // Called on disposal; nothing here.
  virtual void Finish();
  // Writer's WriteTo with this saver.
  virtual void WriteObject(TTextWriter* Writer);
  // EF BB BF.
  virtual void WriteBOM();
  // N blanks.
  virtual void WriteSpaces(int32_t N);
  // The code units Index .. Index + Count - 1 of S (Index 1-based; below 1
  // counts as 1, Count cut to the units present).
  virtual void WriteText(const UnicodeString& S, int32_t Index, int32_t Count);
  // All of S, then NewLine.
  virtual void WriteLine(const UnicodeString& S);
  // CR LF.
  virtual void NewLine();
  // The bytes Start .. Start + Count - 1 (Start below 0 counts as 0, Count cut
  // to the bytes present).
  virtual void WriteBytes(std::span<const uint8_t> Bytes, int32_t Start, int32_t Count);

  // Conveniences over the virtual writers.
  void WriteText(const UnicodeString& S) { WriteText(S, 1, int32_t(S.size())); }
  void WriteByteString(const TByteString& S) { WriteBytes(S.Bytes(), 0, S.Length()); }
  void WriteAscii(std::string_view S) {
    WriteBytes({reinterpret_cast<const uint8_t*>(S.data()), S.size()}, 0, int32_t(S.size()));
  }

 protected:
  // The free bytes, after a Flush when there are none; 0 (asserted) when a
  // Flush made no room.
  int32_t Room();
};

// Writes to a stream through a 32768-byte buffer.
class TStreamTextSaver : public TTextSaver {
  KX_CLASS(TStreamTextSaver, TTextSaver)
 public:
  static constexpr int32_t BufferSize = 32768;
  TStream* Stream = nullptr;
  bool OwnStream = false;

  // A saver writing to Stream; it owns the stream only when Stream is not nil
  // and OwnStream is set.
  void Create(TStream* AStream, bool AOwnStream);
  // Writes the buffered bytes and empties the buffer. The buffer is emptied
  // before the write, so a failed write is not repeated; a stream that takes
  // fewer bytes than offered raises EStreamWriteError. Without a stream the
  // bytes are dropped.
  void Flush() override;
  // Flushes, then frees the stream when owned (also when the flush raises)
  // and forgets it.
  void Finish() override;
};

// Collects the text in Buffer: 4096 bytes at the first flush, doubled at
// every later one. After Finish, Buffer holds exactly the bytes written.
class TBytesTextSaver : public TTextSaver {
  KX_CLASS(TBytesTextSaver, TTextSaver)
 public:
  void Flush() override;
  // Cuts Buffer to Count; Count and Capacity become 0.
  void Finish() override;
  // Finish, then the bytes as a byte string (shared, no copy).
  TByteString TakeBytes();
};
