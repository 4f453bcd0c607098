// SVG path data from outside: the bytes as UTF-16 into ParseSvgPath with and
// without chained relative points, then RenderSvgPath into 32 x 32. The result
// is a position in 0 .. Length + 1, only commands 0 to 3 are appended, a path
// that parsed starts with a move, and painting stays inside the bitmap.

#include <cstdint>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/kxRasterizerUtils.h"
#include "imaging/kxSvgUtils.h"
#include "platform/StdOut.h"

using kxfuzz::Check;

namespace {

int FuzzInput(const uint8_t* Data, size_t Size) {
  kxfuzz::StartImagingModules();  // pixel formats
  UnicodeString Text(Size / 2, u'\0');
  if (!Text.empty()) std::memcpy(Text.data(), Data, Text.size() * 2);
  platform::SetStdOutCapture(true);  // the h and v trace lines; dropped below
  for (int32_t Chain = 0; Chain <= 1; ++Chain) {
    TPath Path;
    const int32_t R = ParseSvgPath(Text, Path, Chain);
    Check(R >= 0 && int64_t(R) <= int64_t(Text.size()) + 1);
    Check(Path.Count >= 0 && size_t(Path.Count) <= Path.Items.size());
    for (const TPathItem& I : Path.Used()) Check(I.Command >= 0 && I.Command <= 3);
    if (Path.Count > 0) Check(Path.Items[0].Command == 0);
    TDirectBitmap* B = New<TDirectBitmap>(32, 32, pfA8R8G8B8);
    FillBitmapRect(B, {0, 0, 32, 32}, FColorATransparent);
    const bool Painted = RenderSvgPath(B, Text, {0, 0, 32, 32}, 0xFF204080u, Chain);
    Check(!Painted || R == 0);
    Free(B);
  }
  platform::SetStdOutCapture(false);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
