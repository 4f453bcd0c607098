// Any bytes as a compound mask and a name: the input is split at its first
// newline (no newline: the whole input is the mask and the name is empty),
// both halves decoded leniently as UTF-8. SetMask may raise EFileMaskParsing
// and nothing else; Matches must answer for any mask that parsed, and a single
// mask made from the same text must agree with the compound one whenever the
// text holds no separator.

#include <cstdint>
#include <string>

#include "core/Modules.h"
#include "core/SysObj.h"
#include "core/jdStringUtils.h"
#include "fuzz/FuzzSupport.h"
#include "services/kxFileMasks.h"

using kxfuzz::Check;

namespace {

int FuzzInput(const uint8_t* Data, size_t Size) {
  static const bool Started = [] {
    InitModules({&CoreModules});  // the masks need no service module (and none may move the current folder)
    return true;
  }();
  (void)Started;
  if (Size > 4096) Size = 4096;
  const std::string In(reinterpret_cast<const char*>(Data), Size);
  const size_t Cut = In.find('\n');
  const UnicodeString Mask = AnsiToUnicode(In.substr(0, Cut));
  const UnicodeString Name = Cut == std::string::npos ? UnicodeString() : AnsiToUnicode(In.substr(Cut + 1));

  TCompoundFileMask* C = New<TCompoundFileMask>();
  bool Parsed = true;
  try {
    C->SetMask(Mask);
  } catch (const EFileMaskParsing&) {
    Parsed = false;
  }
  const bool Matched = C->Matches(Name);
  Check(Parsed || Matched == true);  // a failed mask leaves both lists empty
  Free(C);

  TSingleFileMask* S = New<TSingleFileMask>();
  try {
    S->SetMask(Mask);
    const bool One = S->Matches(Name);
    if (Parsed && Mask.find_first_of(u",;| ") == UnicodeString::npos && !Mask.empty()) Check(One == Matched);
  } catch (const EFileMaskParsing&) {
  }
  Free(S);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
