/*
 * Owns the one global log. SetLog swaps it and frees the one before, jdLog_Init points LogProc at
 * a forwarder that looks up CurrentLog for each line, and jdLog_Final frees the last log.
 */
#include "services/jdLog.h"

#include "core/jdStringUtils.h"
#include "platform/StdOut.h"

TLog* CurrentLog = nullptr;

namespace {

void PassToCurrentLog(const UnicodeString& Line) {
  if (CurrentLog) CurrentLog->Write(Line);
}

}  // namespace

void TStdLog::DoWrite(const UnicodeString& Msg) { platform::WriteStdLine(UnicodeToAnsi(Msg)); }

TLog* GetLog() { return CurrentLog; }

void SetLog(TLog* Log) {
  if (!Log) return SetDefaultLog();
  if (Log == CurrentLog) return;
  // The new log is in place before the old one is freed, so a line logged during Free reaches a
  // live log.
  TLog* Old = CurrentLog;
  CurrentLog = Log;
  Free(Old);
}

void SetDefaultLog() { SetLog(New<TDumpLog>()); }

void WriteStdLine(const UnicodeString& Text) { platform::WriteStdLine(UnicodeToAnsi(Text)); }

void WriteStdLineInt(const UnicodeString& Text, int32_t Value) { WriteStdLine(Text + IntToStr(Value)); }

void jdLog_Init() {
  SetDefaultLog();
  LogProc = PassToCurrentLog;
}

void jdLog_Final() {
  TLog* Old = CurrentLog;
  // Cleared before Free, so PassToCurrentLog drops lines logged from here on.
  CurrentLog = nullptr;
  Free(Old);
}
