#pragma once

// ICU, opened at its first use rather than linked: a run that never compares
// in the user's locale nor maps the case of text beyond ASCII never loads
// it. The program declares the libraries in its `.note.dlopen` note, so
// packaging tools see the dependency. Without them, or when one of its calls
// fails, the operations that need ICU raise the error of platform/IcuError.h
// (RaiseIcuErrorFunc); there is no second implementation to fall back on.

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>

#include <string>

#include "platform/IcuError.h"

namespace platform {

// The ICU functions the platform layer calls. ICU's headers rename each one
// to its versioned name (ucol_open -> ucol_open_72), so the members carry the
// versioned names too and are looked up by them.
#define KX_ICU_I18N_FUNCTIONS(X) \
  X(ucol_open)                   \
  X(ucol_close)                  \
  X(ucol_setStrength)            \
  X(ucol_getStrength)            \
  X(ucol_getAttribute)           \
  X(ucol_getRules)               \
  X(ucol_getSortKey)             \
  X(ucol_strcoll)                \
  X(ucol_getContractionsAndExpansions)
#define KX_ICU_UC_FUNCTIONS(X) \
  X(u_strToUpper)              \
  X(u_strToLower)              \
  X(u_strCaseCompare)          \
  X(u_errorName)               \
  X(u_getIntPropertyValue)     \
  X(uset_openEmpty)            \
  X(uset_close)                \
  X(uset_getItemCount)         \
  X(uset_getItem)

struct TIcu {
#define KX_ICU_MEMBER(F) decltype(&::F) F;
  KX_ICU_I18N_FUNCTIONS(KX_ICU_MEMBER)
  KX_ICU_UC_FUNCTIONS(KX_ICU_MEMBER)
#undef KX_ICU_MEMBER
};

// The functions, loaded once by the first caller. Raises (RaiseIcuError)
// naming the library and the loader's reason when ICU cannot be opened or
// lacks one of them, again on every later call.
const TIcu& Icu();

// Raises Message through RaiseIcuErrorFunc; throws IcuError should the
// installed raiser return.
[[noreturn]] void RaiseIcuError(const std::string& Message);
// Raises the failure Err of the ICU function Call, which the library of the
// internationalisation functions (I18n) or of the common ones exports.
[[noreturn]] void RaiseIcuFailure(const char* Call, bool I18n, UErrorCode Err);

// Opens the two libraries by these names and fills Out: an empty text, or
// the error Icu() throws. The loader itself; tests give it missing names.
std::string LoadIcu(TIcu& Out, const char* UcName, const char* I18nName);

// The libraries' names, with the major release the headers are of.
extern const char* const IcuUcLibraryName;
extern const char* const IcuI18nLibraryName;

}  // namespace platform
