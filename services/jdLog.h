#pragma once
// The one global log: CurrentLog (a TDumpLog until the program installs
// another), TStdLog that writes each line to standard output, and
// WriteStdLine for text that bypasses every log.

#include <cstdint>

#include "services/kxLog.h"

// Standard output through platform::WriteStdLine, which writes each line
// whole (one write, under a lock) so lines of threads never mix; standard UTF-8.
class TStdLog : public TLog {
  KX_CLASS(TStdLog, TLog)
 public:
  void DoWrite(const UnicodeString& Msg) override;
};

// The installed log; never nil between the module's start and end.
extern TLog* CurrentLog;

TLog* GetLog();
// nil installs a new TDumpLog. Another log frees the current one and is owned
// from now on; the current log itself changes nothing.
void SetLog(TLog* Log);
void SetDefaultLog();
// Text and a line end to standard output as standard UTF-8, in one write.
void WriteStdLine(const UnicodeString& Text);
void WriteStdLineInt(const UnicodeString& Text, int32_t Value);

void jdLog_Init();
void jdLog_Final();
