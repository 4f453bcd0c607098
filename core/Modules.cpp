#include "core/Modules.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "core/SysObj.h"
#include "platform/PlatformLayer.h"
#include "platform/StdOut.h"

#define KX_THIS_LIB_platform
#define KX_THIS_LIB_core
#define KX_SLICE_NAME CoreModules
#include "core/ModuleSlice.inc"

namespace {

std::string Describe(const char* Verb, const char* Name) {
  std::string Text = "module ";
  Text += Name;
  Text += " failed to ";
  Text += Verb;
  try {
    throw;
  } catch (const std::exception& E) {
    Text += ": ";
    Text += E.what();
  } catch (...) {
  }
  return Text;
}

// A failure meant for the user: one line on standard error, which stays
// apart from the program's output (the leak report included).
void ErrorLine(const std::string& Line) {
  platform::WriteStdErrLine(Line);
}

}  // namespace

void TModuleTable::Init(const TModuleSlice* const* Slices, size_t Count) {
  if (FRunning) return;
  FRows.clear();
  for (size_t s = 0; s < Count; ++s) {
    const TModuleSlice* Slice = Slices[s];
    if (!Slice) continue;
    for (int32_t i = 0; i < Slice->Count; ++i) {
      const TModuleEntry& E = Slice->Entries[i];
      bool Seen = std::any_of(FRows.begin(), FRows.end(),
                              [&](const TModuleEntry& R) { return std::strcmp(R.Name, E.Name) == 0; });
      if (!Seen) FRows.push_back(E);
    }
  }
  std::stable_sort(FRows.begin(), FRows.end(),
                   [](const TModuleEntry& A, const TModuleEntry& B) { return A.Order < B.Order; });
  FRunning = true;
  FLeakMark = SetLeakMark();
  for (FStarted = 0; FStarted < FRows.size(); ++FStarted) {
    try {
      FRows[FStarted].Init();
    } catch (const platform::NoDisplayError& E) {
      // Meant for the user as it stands.
      ErrorLine(E.what());
      Final(true);
      std::exit(1);
    } catch (...) {
      // The modules started so far end, and with them what they made: the
      // failing one frees what its init made before raising.
      ErrorLine(Describe("start", FRows[FStarted].Name));
      Final(true);
      std::exit(1);
    }
  }
}

void TModuleTable::Final(bool Report) {
  if (!FRunning) return;
  while (FStarted > 0) {
    const TModuleEntry& E = FRows[--FStarted];
    try {
      E.Final();
    } catch (...) {
      ErrorLine(Describe("stop", E.Name));
    }
  }
  FRunning = false;
  FRows.clear();
  // Last of all, after the thread support has waited for its workers.
  if (Report && !NoLeakReport) ReportLeaks(FLeakMark);
  ClearLeakMark(std::exchange(FLeakMark, -1));
}

bool TModuleTable::Started(const char* Name) const {
  for (size_t i = 0; i < FStarted && i < FRows.size(); ++i)
    if (std::strcmp(FRows[i].Name, Name) == 0) return true;
  return false;
}

namespace {
TModuleTable ProgramModules;
}

void InitModules(std::initializer_list<const TModuleSlice*> Slices) {
  ProgramModules.Init(Slices.begin(), Slices.size());
}

void InitModules(const TModuleSlice* const* Slices) {
  size_t N = 0;
  while (Slices && Slices[N]) ++N;
  ProgramModules.Init(Slices, N);
}

void FinalModules() { ProgramModules.Final(true); }

bool ModuleStarted(const char* Name) { return ProgramModules.Started(Name); }
