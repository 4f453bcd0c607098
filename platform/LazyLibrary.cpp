/*
 * Opens shared libraries for the lazy tables, looks up their functions and reports failures on
 * standard error. A table's first load enlists it, then opens its library through the installed
 * opener; the list lets the test reset reach it later.
 */
#include "platform/LazyLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace platform {

namespace {

void* DlOpen(const char* SoName, std::string& Reason) {
  // Lazy binding: only the functions called get resolved; local: the
  // library's names never stand in for another library's.
  void* H = dlopen(SoName, RTLD_LAZY | RTLD_LOCAL);
  if (!H) {
    // dlerror may answer null, which must not be assigned to a std::string.
    const char* E = dlerror();
    Reason = E ? E : "unknown error";
  }
  return H;
}

std::mutex TablesLock;
LazyTableBase* Tables = nullptr;

void Say(const std::string& Line) {
  std::fputs(Line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

THookSlot<TOpenLibraryFunc> OpenLibraryFunc{DlOpen};

void* LibraryFunction(void* Handle, const char* Name) { return Handle ? dlsym(Handle, Name) : nullptr; }

void* OpenLazyLibrary(const char* SoName, const char* Needed) {
  std::string Reason;
  TOpenLibraryFunc Open = OpenLibraryFunc.Get();
  void* H = Open ? Open(SoName, Reason) : DlOpen(SoName, Reason);
  if (!H) Say(std::string(SoName) + " could not be loaded (" + Reason + "): " + Needed + " unavailable.\n");
  return H;
}

void LazyTableBase::Enlist() {
  // The reset leaves FEnlisted set, so a table loading again stops here; relinking the list's head
  // would point it at itself and the reset's walk would never end.
  if (FEnlisted) return;
  FEnlisted = true;
  std::lock_guard<std::mutex> Lock(TablesLock);
  FNextTable = Tables;
  Tables = this;
}

void ForgetLazyLibrariesForTest() {
  std::lock_guard<std::mutex> Lock(TablesLock);
  for (LazyTableBase* T = Tables; T; T = T->FNextTable) T->ForgetForTest();
}

void ReportIncompleteLibrary(const char* SoName, const char* Needed) {
  Say(std::string(SoName) + " lacks a function this program needs: " + Needed + " unavailable.\n");
}

}  // namespace platform
