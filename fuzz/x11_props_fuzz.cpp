// Other clients' data through the X11 property decoders. The input is a
// property header and its bytes (fuzz/X11PropertyInput.h). The whole input
// is also read as a resource database and as a dpi text.
// Checks beyond "no crash, no sanitizer report":
// - extents are all 0 unless the property is CARDINAL of format 32 with at
//   least four items present, and each is at most MaxFrameExtent;
// - an atom list is empty unless the property is ATOM of format 32 with every
//   claimed item present, holds no more atoms than items, and only atoms;
// - every scale is within 1 .. 8, and the database's scale is that of the
//   value FindXftDpi answers.

#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "fuzz/X11PropertyInput.h"
#include "platform/x11/X11Props.h"

namespace {

using kxfuzz::Check;

int FuzzInput(const uint8_t* Data, size_t Size) {
  if (Size > 1 << 16) return 0;
  std::vector<long> Items;
  const platform::XPropertyData P = kxfuzz::PropertyFromInput(Data, Size, Items);

  const bool Whole32 = P.Format == 32 && P.Count <= P.Size / sizeof(long);
  const platform::XFrameExtents E = platform::DecodeFrameExtents(P);
  if (E != platform::XFrameExtents{}) Check(P.Type == platform::XAtomCardinal && Whole32 && P.Count >= 4);
  for (int32_t V : {E.Left, E.Right, E.Top, E.Bottom}) Check(V >= 0 && uint32_t(V) <= platform::MaxFrameExtent);

  const std::vector<uint32_t> Atoms = platform::DecodeAtomList(P);
  if (!Atoms.empty()) Check(P.Type == platform::XAtomAtom && Whole32 && Atoms.size() <= P.Count);
  for (uint32_t A : Atoms) Check(A != 0 && A <= 0x1FFFFFFFu);

  const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  const int32_t Scale = platform::BackingScaleFromResources(Text);
  Check(Scale >= 1 && Scale <= 8);
  const std::string_view Dpi = platform::FindXftDpi(Text);
  Check(Scale == (Dpi.empty() ? 1 : platform::BackingScaleFromDpiText(Dpi)));
  const int32_t Direct = platform::BackingScaleFromDpiText(Text);
  Check(Direct >= 1 && Direct <= 8);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
