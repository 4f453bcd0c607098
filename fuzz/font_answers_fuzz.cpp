// Any bytes as a kept font answers' file (read from the user's cache folder
// at start-up). Checks beyond "no crash, no sanitizer report": an accepted
// text holds only absolute paths without NUL or newline and stays within the
// bounds, and the writer gives back exactly the text read, so reading and
// writing agree on every entry.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "platform/text/KeptFontAnswers.h"

namespace {

using kxfuzz::Check;

bool Absolute(const std::string& P) {
  return !P.empty() && P[0] == '/' && P.find('\0') == std::string::npos && P.find('\n') == std::string::npos;
}

int FuzzInput(const uint8_t* Data, size_t Size) {
  const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  platform::KeptFontAnswers A;
  if (!platform::ParseKeptFontAnswers(Text, A)) return 0;
  Check(A.Environment.size() <= platform::MaxKeptVariables && A.Sizes.size() <= platform::MaxKeptSizes &&
        A.Stamps.size() <= platform::MaxKeptStamps && A.Matches.size() <= platform::MaxKeptMatches);
  for (const platform::FileStamp& T : A.Stamps) Check(Absolute(T.Path));
  for (const platform::KeptMatch& M : A.Matches) Check(M.Index >= 0 && (!M.Found || Absolute(M.File)));
  const std::string Written = platform::KeptFontAnswersText(A);
  Check(Written == Text);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
