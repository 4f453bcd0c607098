/*
 * Builds log lines and carries them to a console, a stream, memory or a file. The typed write
 * helpers format their values and end in the virtual Write, which adds indent and prefixes and
 * calls FOutput; Create points that at DoWrite, which the output classes override. TExclLog wraps
 * Write in its critical section, and the same Lock and Unlock pair guards the indent and the
 * stopwatches in TLog. Stream logs close through the virtual CloseStream, which TMemLog extends to
 * save its content first. kxLog_Init has to run before elapsed times and the header's start time
 * mean anything.
 */
#include "services/kxLog.h"

#include <algorithm>

#include "core/jdStringUtils.h"
#include "core/kxDateTimeUtils.h"
#include "core/kxUTF8.h"
#include "platform/StdOut.h"
#include "services/jdFileStream.h"
#include "services/jdSystemFolders.h"
#include "services/jdThreads2.h"

THookSlot<TLogProc> LogProc;
THookSlot<TThreadIdFunc> ThreadIdFunc;
TDateTime LogStartTime{};
uint32_t LogStartTick = 0;

namespace {

constexpr int32_t kRuleLength = 64;

UnicodeString Joined(std::span<const int32_t> Values) {
  UnicodeString R;
  for (size_t I = 0; I < Values.size(); ++I) {
    if (I) R += u", ";
    R += IntToStr(Values[I]);
  }
  return R;
}

// Holds the log's lock for a scope.
class TLogLock {
 public:
  // Lock is virtual: it does nothing for a plain TLog and enters the critical section for a
  // TExclLog. The destructor leaves it when an exception passes, too.
  explicit TLogLock(TLog* Log) : FLog(Log) { FLog->Lock(); }
  ~TLogLock() { FLog->Unlock(); }
  TLogLock(const TLogLock&) = delete;
  TLogLock& operator=(const TLogLock&) = delete;

 private:
  TLog* FLog;
};

}  // namespace

// ---- TLog ----

void TLog::Create() {
  TRefObject::Create();
  // DoWrite is virtual, so this binding reaches a descendant's override and TConsoleLog needs no
  // Create of its own. Until Create has run, FOutput is empty and Write drops its lines.
  FOutput = TOutProc::Bind<&TLog::DoWrite>(this);
}

void TLog::DoWrite(const UnicodeString&) {}

// With one indent level, both prefixes on, thread id 0x1234 and 1500 ms elapsed, "Ready" becomes "
// #1234 [1500] Ready".
void TLog::Write(const UnicodeString& Msg) {
  UnicodeString Line = FIndent;
  if (FParams.ShowThreadId && ThreadIdFunc) Line.append(u"#").append(IntToHex(ThreadIdFunc(), 4)).append(u" ");
  if (FParams.ShowTime) Line.append(u"[").append(IntToStr(LogElapsedMs())).append(u"] ");
  Line += Msg;
  if (FOutput) FOutput(Line);
}

void TLog::WriteEmptyLine() { Write(UnicodeString()); }

void TLog::WriteInt(const UnicodeString& Prefix, int32_t Value, const UnicodeString& Suffix) {
  Write(Prefix + IntToStr(Value) + Suffix);
}

void TLog::WriteFloat(const UnicodeString& Prefix, double Value, const UnicodeString& Suffix) {
  Write(Prefix + FloatToStrTrimmed(Value, 16) + Suffix);
}

void TLog::WriteFloats(const UnicodeString& Prefix, std::span<const double> Values,
                       const UnicodeString& Suffix) {
  UnicodeString R;
  for (size_t I = 0; I < Values.size(); ++I) {
    if (I) R += u", ";
    R += FloatToStrTrimmed(Values[I], 16);
  }
  Write(Prefix + R + Suffix);
}

void TLog::WriteBool(const UnicodeString& Prefix, bool Value, const UnicodeString& Suffix) {
  Write(Prefix + (Value ? u"True" : u"False") + Suffix);
}

void TLog::WriteHex(const UnicodeString& Prefix, uint64_t Value, int32_t Digits, const UnicodeString& Suffix) {
  Write(Prefix + IntToHex(Value, Digits) + Suffix);
}

void TLog::WriteInts(const UnicodeString& Prefix, std::span<const int32_t> Values,
                     const UnicodeString& Suffix) {
  Write(Prefix + Joined(Values) + Suffix);
}

void TLog::WritePoint(const UnicodeString& Prefix, const TPoint& Point, const UnicodeString& Suffix) {
  const int32_t V[2] = {Point.X, Point.Y};
  WriteInts(Prefix, V, Suffix);
}

void TLog::WriteRect(const UnicodeString& Prefix, const TRect& Rect, const UnicodeString& Suffix) {
  const int32_t V[4] = {Rect.Left, Rect.Top, Rect.Right, Rect.Bottom};
  WriteInts(Prefix, V, Suffix);
}

void TLog::StartTime(uint32_t& Tick) { Tick = GetTickCount(); }

void TLog::WriteAndStartTime(uint32_t& Tick, const UnicodeString& Msg) {
  Tick = GetTickCount();
  Write(Msg);
}

void TLog::WriteElapsed(const UnicodeString& Prefix, uint32_t StartTick, const UnicodeString& Suffix) {
  WriteInt(Prefix, int32_t(GetTickCount() - StartTick), Suffix);
}

void TLog::Indent(const UnicodeString& Msg) {
  // Written before the indent grows, so the message stands one level above the lines that follow,
  // and outside the lock, which Write takes for itself.
  if (!Msg.empty()) Write(Msg);
  TLogLock L(this);
  FIndent += u"  ";
}

void TLog::Unindent(const UnicodeString& Msg) {
  {
    TLogLock L(this);
    // The min lets an unmatched Unindent leave an empty indent as it is. The message comes
    // afterwards, so it lines up with the one given to Indent.
    FIndent.erase(0, std::min<size_t>(2, FIndent.size()));
  }
  if (!Msg.empty()) Write(Msg);
}

UnicodeString TLog::GetIndent() {
  TLogLock L(this);
  return FIndent;
}

void TLog::StartStopwatch(const std::string& Name) {
  const uint32_t Now = GetTickCount();
  TLogLock L(this);
  FStopwatches.SetValue(Name, int32_t(Now));
}

void TLog::WriteStopwatch(const std::string& Name, const UnicodeString& Prefix, const UnicodeString& Suffix) {
  if (Prefix.empty() && Suffix.empty()) {
    // The default prefix holds at least ": " and is never empty, so this call recurses just once.
    WriteStopwatch(Name, AnsiToUnicode(Name) + u": ", u" ms.");
    return;
  }
  const uint32_t Now = GetTickCount();
  uint32_t Start;
  {
    TLogLock L(this);
    Start = uint32_t(FStopwatches.GetValue(Name, int32_t(Now)));
  }
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 gives 32
  // ms. The casts to and from the list's signed values keep the same 32 bits.
  WriteInt(Prefix, int32_t(Now - Start), Suffix);
}

// Lines go through the virtual Write, so the current indent still applies and TDumpLog discards
// them.
void TLog::WriteFramed(const UnicodeString& Rule, const UnicodeString* Lines, size_t Count) {
  // Header and footer carry no prefixes; the caller's params come back even
  // when a line's write raises.
  const TLogParams Saved = FParams;
  FParams = TLogParams();
  try {
    WriteEmptyLine();
    Write(Rule);
    for (size_t I = 0; I < Count; ++I) Write(Lines[I]);
    Write(Rule);
  } catch (...) {
    FParams = Saved;
    throw;
  }
  FParams = Saved;
}

void TLog::WriteLogHeader() {
  const UnicodeString Lines[2] = {u"Program : " + AppPath, u"started : " + LogTimeStamp(LogStartTime)};
  WriteFramed(UnicodeString(kRuleLength, u'='), Lines, 2);
}

void TLog::WriteLogFooter() {
  const UnicodeString Lines[1] = {u"Program stoped : " + LogTimeStampNow() + u" (work time : " +
                                  IntToStr(LogElapsedMs()) + u" ms)"};
  WriteFramed(UnicodeString(kRuleLength, u'-'), Lines, 1);
}

// ---- TExclLog and its kin ----

void TExclLog::Create() {
  TLog::Create();
  FLock = New<TCriticalSection>();
}

void TExclLog::Dispose() {
  Free(FLock);
  FLock = nullptr;
  TLog::Dispose();
}

void TExclLog::Write(const UnicodeString& Msg) {
  TLogLock L(this);
  TLog::Write(Msg);
}

void TExclLog::Lock() {
  // Before Create and after Dispose there is no critical section, and calls pass without locking.
  if (FLock) FLock->Enter();
}

void TExclLog::Unlock() {
  if (FLock) FLock->Leave();
}

void TConsoleLog::DoWrite(const UnicodeString& Msg) { platform::WriteStdLine(UnicodeToAnsi(Msg)); }

void TStreamLog::Dispose() {
  // Closing comes before the lock is freed, and the virtual call lets TMemLog save its content.
  CloseStream();
  TExclLog::Dispose();
}

void TStreamLog::DoWrite(const UnicodeString& Msg) {
  if (!FStream) return;
  if (FStream->GetSize() == 0) FStream->WriteBuf(UTF8BOMBytes, 3);
  std::string Bytes = UnicodeToUTF8(Msg);
  Bytes += "\r\n";
  FStream->WriteBuf(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()),
                    int32_t(Bytes.size()));
}

void TStreamLog::SetStream(TStream* Stream, bool Owns) {
  // The stream given up is closed under the ownership it was taken with, so
  // an owned stream is freed even when the new one is not owned.
  if (Stream != FStream) {
    CloseStream();
    FStream = Stream;
  }
  // Set after the closing, which still reads the old flag; passing the current stream again
  // changes just its ownership.
  FOwnsStream = Owns;
}

void TStreamLog::CloseStream() {
  TStream* S = FStream;
  FStream = nullptr;
  if (FOwnsStream) Free(S);
}

void TMemLog::Create(bool SaveToFile, const UnicodeString& FileName) {
  TExclLog::Create();
  if (SaveToFile) FFileName = FileName.empty() ? DefaultLogFileName() : FileName;
  SetStream(New<TMemoryStream>(), true);
}

void TMemLog::CloseStream() {
  if (!FFileName.empty() && FStream && FStream->GetSize() > 0) {
    // The name is cleared after a successful save, so a stream set later is not written over the
    // saved file.
    if (SaveStreamToFile(FStream, FFileName)) FFileName.clear();
  }
  TStreamLog::CloseStream();
}

void TFileLog::Create(const UnicodeString& FileName, bool Append) {
  TExclLog::Create();
  const UnicodeString Name = FileName.empty() ? DefaultLogFileName() : FileName;
  TStream* S = OpenLogFile(Name, Append);
  if (!S) S = New<TMemoryStream>();
  SetStream(S, true);
}

// ---- functions ----

void LogMessage(const UnicodeString& Msg) {
  if (LogProc) LogProc(Msg);
}

UnicodeString LogTimeStamp(const TDateTime& DateTime) {
  return FormatDate(DateTime.Date, u"DD.MM.YYYY") + u" " + FormatTime(DateTime.Time, TimeFormatAll);
}

UnicodeString LogTimeStampNow() { return LogTimeStamp(GetLocalTime()); }

// Turns negative once 2^31 ms, about 24.8 days, have passed since kxLog_Init.
int32_t LogElapsedMs() { return int32_t(GetTickCount() - LogStartTick); }

UnicodeString DefaultLogFileName() { return ChangeFileExt(AppPath, u".log"); }

TStream* OpenLogFile(const UnicodeString& FileName, bool Append) {
  TFileStream* S = New<TFileStream>();
  try {
    if (Append) {
      S->Open(FileName, 2, 2, 0);
      S->SetPosition(S->GetSize());
    } else {
      S->Open(FileName, 2, 2, 1);
    }
    // Probe that the file takes bytes, then undo the probe.
    const int64_t P = S->GetPosition();
    S->WriteByte(0x20);
    // When appending to a 120-byte file, P is 120, the probe makes the size 121 and these two
    // calls bring both position and size back to 120. In an empty file a leftover probe byte would
    // make the size 1, and TStreamLog::DoWrite would leave out the byte-order mark.
    S->SetPosition(P);
    S->SetSize(P);
  } catch (const std::exception&) {
    Free(S);
    PassIcuError();
    return nullptr;
  }
  return S;
}

// ---- module ----

void kxLog_Init() {
  LogStartTime = GetLocalTime();
  LogStartTick = GetTickCount();
}

void kxLog_Final() {}
