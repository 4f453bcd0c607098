// Outside bytes as what the file dialogs read from outside: a filter text
// (UTF-8, through ParseFilter), a save panel's URL (through the percent
// decoder and FileNameFromSaveUrl) and a dialog program's output (through the
// line splitter). Checks beyond "no crash":
// - every parsed extension is non-empty and the count fits the array;
// - every split path is absolute, holds no zero byte and no line end, and
//   is a line of the input;
// - decoding never grows the text, and encoding then decoding any bytes
//   gives them back.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/kxFrameDialogs.h"
#include "app/macos/macFrameDialogs.h"
#include "core/kxUTF8.h"
#include "fuzz/FuzzSupport.h"
#include "platform/DialogPrograms.h"
#include "platform/Panels.h"

namespace {

using kxfuzz::Check;

int Body(const uint8_t* Data, size_t Size) {
  const std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);

  TFilterItem F;
  ParseFilter(UTF8ToUnicodeReplacing({Data, Size}), F);
  Check(F.Count >= 0 && size_t(F.Count) <= F.Extensions.size());
  for (int32_t I = 0; I < F.Count; ++I) Check(!F.Extensions[size_t(I)].empty());

  const std::string Decoded = PercentDecode(Bytes);
  Check(Decoded.size() <= Bytes.size());
  Check(PercentDecode(platform::PercentEncodePath(Bytes)) == Bytes);
  (void)FileNameFromSaveUrl(std::string(Bytes), u"pdf");

  std::string Framed(1, '\n');
  Framed.append(Bytes);
  Framed += '\n';
  for (const std::string& P : platform::SplitDialogOutput(Bytes)) {
    Check(!P.empty() && P[0] == '/');
    Check(P.find('\0') == std::string::npos && P.find('\n') == std::string::npos);
    std::string Line(1, '\n');
    Line.append(P);
    Line += '\n';
    Check(Framed.find(Line) != std::string::npos);
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const bool Started = kxfuzz::StartModulesQuietly({&CoreModules, &ServicesModules, &ImagingModules, &AppModules});
  (void)Started;
  return kxfuzz::RunChecked(Body, Data, Size);
}
