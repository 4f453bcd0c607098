#pragma once
// The log classes: TLog lays out one line (indent, optional thread and time
// prefix, message) and hands it to its output method; TDumpLog discards;
// TExclLog serialises lines, the indent and the stopwatches under one lock;
// TConsoleLog writes to standard output; TStreamLog writes UTF-8 lines ending
// in CR LF to a stream, after a byte-order mark when the stream is empty;
// TMemLog keeps them in memory and may save them at the end; TFileLog writes
// to a log file. Also the log header and footer, stopwatches and time stamps.

#include <cstdint>
#include <span>
#include <string>

#include "core/HookSlot.h"
#include "core/SysObj.h"
#include "core/jdTypes.h"
#include "core/kxHashUtils.h"
#include "services/kxStream.h"

class TCriticalSection;

// The output method of a log.
using TOutProc = TMethod<void(const UnicodeString&)>;

struct TLogParams {
  bool ShowThreadId = false;
  bool ShowTime = false;
};

// nil until the global log module sets it: passes its text to the current log.
using TLogProc = void (*)(const UnicodeString& Line);
extern THookSlot<TLogProc> LogProc;
// The current thread's identifier for the "#" prefix; nil unless a program sets it.
using TThreadIdFunc = uint32_t (*)();
extern THookSlot<TThreadIdFunc> ThreadIdFunc;
// Local date and time and GetTickCount when the module started.
extern TDateTime LogStartTime;
extern uint32_t LogStartTick;

class TLog : public TRefObject {
  KX_CLASS(TLog, TRefObject)
 public:
  // The output method becomes the object's own DoWrite.
  void Create();

  // Receives each finished line; does nothing here.
  virtual void DoWrite(const UnicodeString& Msg);
  // indent + prefix + Msg to the output method.
  virtual void Write(const UnicodeString& Msg);

  void WriteEmptyLine();
  void WriteInt(const UnicodeString& Prefix, int32_t Value, const UnicodeString& Suffix);
  void WriteFloat(const UnicodeString& Prefix, double Value, const UnicodeString& Suffix);
  void WriteFloats(const UnicodeString& Prefix, std::span<const double> Values, const UnicodeString& Suffix);
  void WriteBool(const UnicodeString& Prefix, bool Value, const UnicodeString& Suffix);
  void WriteHex(const UnicodeString& Prefix, uint64_t Value, int32_t Digits, const UnicodeString& Suffix);
  void WriteInts(const UnicodeString& Prefix, std::span<const int32_t> Values, const UnicodeString& Suffix);
  void WritePoint(const UnicodeString& Prefix, const TPoint& Point, const UnicodeString& Suffix);
  void WriteRect(const UnicodeString& Prefix, const TRect& Rect, const UnicodeString& Suffix);
  // Tick := GetTickCount; no line.
  void StartTime(uint32_t& Tick);
  void WriteAndStartTime(uint32_t& Tick, const UnicodeString& Msg);
  void WriteElapsed(const UnicodeString& Prefix, uint32_t StartTick, const UnicodeString& Suffix);
  // Msg (when not empty), then one level (two blanks) more indent.
  void Indent(const UnicodeString& Msg);
  // One level less indent (what there is of it), then Msg when not empty.
  void Unindent(const UnicodeString& Msg);
  // Starts the named stopwatch; no line.
  void StartStopwatch(const std::string& Name);
  // Prefix + elapsed ms + Suffix; with both empty: Name + ": " and " ms.". A
  // name never started counts as started now.
  void WriteStopwatch(const std::string& Name, const UnicodeString& Prefix, const UnicodeString& Suffix);
  // The header and footer lines without thread or time prefixes.
  void WriteLogHeader();
  void WriteLogFooter();

  TLogParams GetParams() const { return FParams; }
  void SetParams(const TLogParams& P) { FParams = P; }
  void SetOutput(TOutProc P) { FOutput = P; }
  // A copy of the indent.
  UnicodeString GetIndent();

  // The lock around lines, the indent and the stopwatches: none in a plain log.
  virtual void Lock() {}
  virtual void Unlock() {}

 private:
  void WriteFramed(const UnicodeString& Rule, const UnicodeString* Lines, size_t Count);

  TOutProc FOutput;
  UnicodeString FIndent;
  TIntHashList FStopwatches;
  TLogParams FParams;
};

class TDumpLog : public TLog {
  KX_CLASS(TDumpLog, TLog)
 public:
  void Write(const UnicodeString&) override {}
};

class TExclLog : public TLog {
  KX_CLASS(TExclLog, TLog)
 public:
  void Create();
  void Dispose() override;
  // The whole line under the lock, left also when an exception passes.
  void Write(const UnicodeString& Msg) override;
  void Lock() override;
  void Unlock() override;

 private:
  TCriticalSection* FLock = nullptr;
};

class TConsoleLog : public TExclLog {
  KX_CLASS(TConsoleLog, TExclLog)
 public:
  void DoWrite(const UnicodeString& Msg) override;
};

class TStreamLog : public TExclLog {
  KX_CLASS(TStreamLog, TExclLog)
 public:
  void Dispose() override;
  // UTF-8 bytes of Msg and CR LF at the stream's position (EF BB BF first
  // when the stream is empty); the line is dropped without a stream.
  void DoWrite(const UnicodeString& Msg) override;
  // Takes Stream (closing the current one, under its own ownership, when it
  // differs) and whether the log owns it.
  void SetStream(TStream* Stream, bool Owns);
  // Frees the stream when owned; the stream becomes nil.
  virtual void CloseStream();

  TStream* GetStream() const { return FStream; }

 protected:
  TStream* FStream = nullptr;
  bool FOwnsStream = false;
};

class TMemLog : public TStreamLog {
  KX_CLASS(TMemLog, TStreamLog)
 public:
  // A memory stream; saved at the end to FileName (DefaultLogFileName when
  // empty) when SaveToFile.
  void Create(bool SaveToFile, const UnicodeString& FileName);
  // Saves a non-empty stream when a file name is set (a failure is swallowed
  // and the name kept), then closes the stream.
  void CloseStream() override;

  const UnicodeString& GetFileName() const { return FFileName; }

 private:
  UnicodeString FFileName;
};

class TFileLog : public TStreamLog {
  KX_CLASS(TFileLog, TStreamLog)
 public:
  // Writes to the file FileName (DefaultLogFileName when empty); when it cannot
  // be opened, to memory that is never saved.
  void Create(const UnicodeString& FileName, bool Append);
};

void LogMessage(const UnicodeString& Msg);
// "DD.MM.YYYY hh:mm:ss.zzz".
UnicodeString LogTimeStamp(const TDateTime& DateTime);
UnicodeString LogTimeStampNow();
// Milliseconds since the module started, as a signed 32-bit difference.
int32_t LogElapsedMs();
// AppPath with the extension ".log".
UnicodeString DefaultLogFileName();
// A file stream for a log: appending (positioned at the end) or truncated,
// checked to be writable. nil on any failure.
[[nodiscard]] TStream* OpenLogFile(const UnicodeString& FileName, bool Append);

void kxLog_Init();
void kxLog_Final();
