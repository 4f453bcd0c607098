#pragma once
// Module start-up and shut-down. Every module with state has Name_Init() and
// Name_Final(); core/ModuleTable.def orders them. Each library emits its own rows
// (its "slice", see core/ModuleSlice.inc) so a program or test starts exactly the
// modules it links.

#include <cstdint>
#include <cstddef>
#include <initializer_list>
#include <vector>

using TModuleProc = void (*)();

struct TModuleEntry {
  int32_t Order;        // the row's line in ModuleTable.def
  const char* Name;     // the module's name as its row in ModuleTable.def writes it
  TModuleProc Init;
  TModuleProc Final;
};

struct TModuleSlice {
  const TModuleEntry* Entries;
  int32_t Count;
};

extern const TModuleSlice CoreModules;      // PlatformLayer and the core modules
extern const TModuleSlice ServicesModules;
extern const TModuleSlice ImagingModules;
extern const TModuleSlice AppModules;
extern const TModuleSlice DrawingModules;
extern const TModuleSlice ControlsModules;

// An ordered run of modules: what InitModules and FinalModules drive for the
// program, and what tests drive on tables of their own.
class TModuleTable {
 public:
  // Merges the slices by order (a name seen twice counts once) and runs each
  // init. An init that throws is reported in one line on standard error
  // ("module <name> failed to start: <message>"), the modules already started
  // are finalised (an init frees what it made before it throws) and the
  // process exits with status 1.
  void Init(const TModuleSlice* const* Slices, size_t Count);
  // Runs the started modules' finals in reverse order; a throwing final is
  // reported on standard error and the others still run. Then, when Report
  // is set, the leak report of the objects made since Init began (all of
  // them for the program's table; only its own for a table started inside a
  // running one).
  void Final(bool Report);
  bool Started(const char* Name) const;
  bool Running() const { return FRunning; }

 private:
  std::vector<TModuleEntry> FRows;
  size_t FStarted = 0;
  bool FRunning = false;
  int32_t FLeakMark = -1;  // the object base's mark of what was live before Init
};

// The program's table. Calling InitModules again before FinalModules does nothing.
void InitModules(std::initializer_list<const TModuleSlice*> Slices);
// The same over a nullptr-terminated array of slices.
void InitModules(const TModuleSlice* const* Slices);
// The finals in reverse, then the object base's leak report (unless NoLeakReport).
void FinalModules();
// True while the named module of the program's table is initialised.
bool ModuleStarted(const char* Name);
