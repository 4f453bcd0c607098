#include "platform/IcuLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace platform {

// A macro's value as text: the versioned name a function is exported by, or
// the major release in the libraries' names.
#define KX_ICU_NAME_TEXT(X) #X
#define KX_ICU_NAME(X) KX_ICU_NAME_TEXT(X)
#define KX_ICU_MAJOR KX_ICU_NAME(U_ICU_VERSION_MAJOR_NUM)

const char* const IcuUcLibraryName = "libicuuc.so." KX_ICU_MAJOR;
const char* const IcuI18nLibraryName = "libicui18n.so." KX_ICU_MAJOR;

// freedesktop.org's ELF dlopen metadata: notes (owner "FDO", type
// 0x407c0c0a) whose descriptor is a JSON list of libraries the program opens
// itself, so packaging tools derive the dependency as they do from NEEDED
// entries. The sonames of one entry are alternatives, any one of which
// serves; both libraries are needed, so each has a note of its own, under
// the one feature. The section is allocated, so the linker keeps it, and
// this object is always linked, as Icu() below is called by the text
// functions.
#define KX_ICU_NOTE(Library)                                                                  \
  ".pushsection .note.dlopen,\"a\",@note\n"                                                  \
  ".balign 4\n"                                                                              \
  ".long 4\n"          /* the owner's size, "FDO" and its zero */                            \
  ".long 2f - 1f\n"    /* the descriptor's size, the JSON and its zero */                    \
  ".long 0x407c0c0a\n" /* the note type */                                                   \
  ".asciz \"FDO\"\n"                                                                         \
  "1: .asciz \"[{\\\"feature\\\":\\\"icu\\\","                                               \
  "\\\"description\\\":\\\"locale-aware comparison and case mapping beyond ASCII\\\","        \
  "\\\"priority\\\":\\\"required\\\",\\\"soname\\\":[\\\"" Library "\\\"]}]\"\n"            \
  "2: .balign 4\n"                                                                           \
  ".popsection\n"
asm(KX_ICU_NOTE("libicuuc.so." KX_ICU_MAJOR));
asm(KX_ICU_NOTE("libicui18n.so." KX_ICU_MAJOR));

namespace {

constexpr const char* Unserved = "locale-aware comparison and case mapping beyond ASCII are unavailable";

std::string Unavailable(const char* Library, const std::string& Reason) {
  return std::string("ICU (") + Library + ") could not be loaded (" + Reason + "): " + Unserved;
}

[[noreturn]] void ThrowIcuError(const std::string& Message) { throw IcuError(Message); }

// The library opened, or its error in Error.
void* Open(const char* Name, std::string& Error) {
  void* H = dlopen(Name, RTLD_NOW | RTLD_LOCAL);
  if (!H) {
    const char* Why = dlerror();
    Error = Unavailable(Name, Why ? Why : "no reason given");
  }
  return H;
}

template <typename T>
bool Find(void* Library, const char* LibraryName, const char* Name, T& Out, std::string& Error) {
  Out = reinterpret_cast<T>(dlsym(Library, Name));
  if (!Out) Error = Unavailable(LibraryName, std::string("it has no ") + Name);
  return Out != nullptr;
}

}  // namespace

constinit THookSlot<RaiseIcuErrorProc> RaiseIcuErrorFunc(ThrowIcuError);

void RaiseIcuError(const std::string& Message) {
  if (const RaiseIcuErrorProc Raise = RaiseIcuErrorFunc) Raise(Message);
  throw IcuError(Message);
}

void RaiseIcuFailure(const char* Call, bool I18n, UErrorCode Err) {
  RaiseIcuError(std::string("ICU (") + (I18n ? IcuI18nLibraryName : IcuUcLibraryName) + ") failed in " + Call +
                ": " + Icu().u_errorName(Err));
}

std::string LoadIcu(TIcu& Out, const char* UcName, const char* I18nName) {
  std::string Error;
  Out = {};
  // The libraries stay loaded for the life of the process.
  void* Uc = Open(UcName, Error);
  if (!Uc) return Error;
  void* I18n = Open(I18nName, Error);
  if (!I18n) return Error;
#define KX_ICU_FIND_UC(F) \
  if (!Find(Uc, UcName, KX_ICU_NAME(F), Out.F, Error)) return Error;
#define KX_ICU_FIND_I18N(F) \
  if (!Find(I18n, I18nName, KX_ICU_NAME(F), Out.F, Error)) return Error;
  KX_ICU_UC_FUNCTIONS(KX_ICU_FIND_UC)
  KX_ICU_I18N_FUNCTIONS(KX_ICU_FIND_I18N)
#undef KX_ICU_FIND_UC
#undef KX_ICU_FIND_I18N
  return {};
}

const TIcu& Icu() {
  static TIcu Functions;
  static std::string Error;
  static std::once_flag Once;
  std::call_once(Once, [] {
    Error = LoadIcu(Functions, IcuUcLibraryName, IcuI18nLibraryName);
    if (!Error.empty()) Functions = {};
  });
  if (!Error.empty()) RaiseIcuError(Error);
  return Functions;
}

}  // namespace platform
