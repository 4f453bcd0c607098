// The bridge's operations on values that come from outside: environment
// strings through the folder resolver, HFS names, and rectangles of any
// Doubles (NaN, infinities, huge values). Each must give a defined result.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/FolderResolver.h"
#include "services/macFileAPI.h"

namespace {

// Fields of the input separated by 0x01; a field that is exactly 0x02 is unset.
platform::FolderEnvironment EnvironmentOf(const uint8_t* Data, size_t Size) {
  std::optional<std::string> Fields[5];
  size_t Field = 0, Start = 0;
  for (size_t I = 0; I <= Size && Field < 5; ++I) {
    if (I == Size || Data[I] == 0x01) {
      std::string S(reinterpret_cast<const char*>(Data) + Start, I - Start);
      if (S != "\x02") Fields[Field] = std::move(S);
      ++Field;
      Start = I + 1;
    }
  }
  return {Fields[0], Fields[1], Fields[2], Fields[3], Fields[4]};
}

void CheckResolver(const uint8_t* Data, size_t Size) {
  const platform::FolderEnvironment Env = EnvironmentOf(Data, Size);
  const platform::OSType Types[] = {
      platform::kTemporaryFolderType,  platform::kPreferencesFolderType,
      platform::kDocumentsFolderType,  platform::kRootFolderType,
      platform::kCurrentUserFolderType, platform::kCachedDataFolderType,
      platform::kApplicationSupportFolderType, platform::kSharedUserDataFolderType};
  for (platform::OSType T : Types) {
    const std::string P = platform::ResolveFolderPath(T, Env);
    if (P.empty()) continue;
    if (P[0] != '/' || P == "/" || P.back() == '/' || P.find('\0') != std::string::npos) abort();
  }
}

void CheckName(const uint8_t* Data, size_t Size) {
  platform::HFSUniStr255 Name;
  std::memset(&Name, 0, sizeof Name);
  if (Size) std::memcpy(&Name, Data, Size < sizeof Name ? Size : sizeof Name);
  const UnicodeString Text = HFSNameToText(Name);
  if (Text.size() > 255 || Text.size() > Name.length) abort();
}

void CheckRect(const uint8_t* Data, size_t Size) {
  double V[4] = {};
  if (Size) std::memcpy(V, Data, Size < sizeof V ? Size : sizeof V);
  const TRect R = NSRectToRect(platform::CGRectMake(V[0], V[1], V[2], V[3]));
  const NSRect Back = RectToNSRect(R);
  if (Back.size.width != double(int64_t(R.Right) - R.Left)) abort();
}

int FuzzInput(const uint8_t* Data, size_t Size) {
  CheckResolver(Data, Size);
  CheckName(Data, Size);
  CheckRect(Data, Size);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
