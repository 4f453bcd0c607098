// What the window manager and other clients put on the root window and on
// our windows, through the decoders the displays and windows read it with:
// _NET_CURRENT_DESKTOP (DecodeCardinal), _NET_WORKAREA (DecodeWorkArea, then
// ClipWorkArea against a monitor) and the _NET_WM_STATE list read back and
// changed before mapping (ChangeAtomList). The input:
//   bytes 0-3    the current desktop (little-endian)
//   bytes 4-19   a monitor: x, y, width, height (little-endian, signed)
//   bytes 20-35  a work area given directly: x, y, width, height
//   byte 36      the state change: bit 0 on (add) or off (remove)
//   bytes 37-44  the two states changed (0: none)
//   the rest     the property (fuzz/X11PropertyInput.h), read as each of the
//                three properties
// Checks beyond "no crash, no sanitizer report":
// - a cardinal is the default unless the property is CARDINAL of format 32
//   with its items present, and then it is the first item's low 32 bits;
// - a decoded work area comes only from such a property with four items,
//   its coordinates and sides within the believed limits; a refused one
//   leaves the answer untouched;
// - a clipped work area is the whole monitor or a non-empty rectangle inside
//   both the monitor and the area, in 64-bit sums;
// - a changed state list holds only atoms, holds a state turned on once at
//   least and a state turned off not at all, and keeps every other atom of
//   the list read back, in order.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "fuzz/X11PropertyInput.h"
#include "platform/x11/X11Props.h"

namespace {

using kxfuzz::Check;
using kxfuzz::LittleEndianAt;
using platform::XPixelRect;

constexpr size_t HeaderBytes = 45;

XPixelRect RectAt(const uint8_t* Data, size_t Size, size_t At) {
  return {int32_t(LittleEndianAt(Data, Size, At, 4)), int32_t(LittleEndianAt(Data, Size, At + 4, 4)),
          int32_t(LittleEndianAt(Data, Size, At + 8, 4)), int32_t(LittleEndianAt(Data, Size, At + 12, 4))};
}

bool Inside(const XPixelRect& R, const XPixelRect& Outer) {
  return R.X >= Outer.X && R.Y >= Outer.Y && int64_t(R.X) + R.Width <= int64_t(Outer.X) + Outer.Width &&
         int64_t(R.Y) + R.Height <= int64_t(Outer.Y) + Outer.Height;
}

void CheckClip(const XPixelRect& Monitor, const XPixelRect& Area) {
  const XPixelRect R = platform::ClipWorkArea(Monitor, Area);
  if (R == Monitor) return;
  Check(R.Width > 0 && R.Height > 0 && Inside(R, Monitor) && Inside(R, Area));
}

bool IsAtom(uint32_t A) { return A != 0 && A <= 0x1FFFFFFFu; }

int FuzzInput(const uint8_t* Data, size_t Size) {
  if (Size > 1 << 16) return 0;
  const uint32_t Desktop = LittleEndianAt(Data, Size, 0, 4);
  const XPixelRect Monitor = RectAt(Data, Size, 4);
  const XPixelRect Given = RectAt(Data, Size, 20);
  const bool On = Size > 36 && (Data[36] & 1) != 0;
  const uint32_t First = LittleEndianAt(Data, Size, 37, 4), Second = LittleEndianAt(Data, Size, 41, 4);
  std::vector<long> Items;
  const platform::XPropertyData P = Size > HeaderBytes
                                        ? kxfuzz::PropertyFromInput(Data + HeaderBytes, Size - HeaderBytes, Items)
                                        : platform::XPropertyData{};
  const bool Whole32 = P.Format == 32 && P.Data && P.Count <= P.Size / sizeof(long);
  const auto Item = [&](uint64_t I) { return uint32_t(static_cast<unsigned long>(Items[size_t(I)])); };

  // _NET_CURRENT_DESKTOP, with two defaults so that "the default" is told
  // apart from an item that happens to equal it.
  const bool CardinalOk = P.Type == platform::XAtomCardinal && Whole32 && P.Count >= 1;
  for (const uint32_t Default : {0u, 0xFFFFFFFFu}) {
    const uint32_t C = platform::DecodeCardinal(P, Default);
    Check(C == (CardinalOk ? Item(0) : Default));
  }

  // _NET_WORKAREA for the desktop, then clipped to the monitor.
  const XPixelRect Untouched{-1, -2, -3, -4};
  XPixelRect Area = Untouched;
  if (platform::DecodeWorkArea(P, Desktop, Area)) {
    Check(P.Type == platform::XAtomCardinal && Whole32 && P.Count >= 4);
    Check(Area.X >= 0 && uint32_t(Area.X) <= platform::MaxWorkAreaCoordinate);
    Check(Area.Y >= 0 && uint32_t(Area.Y) <= platform::MaxWorkAreaCoordinate);
    Check(Area.Width > 0 && uint32_t(Area.Width) <= platform::MaxWorkAreaSide);
    Check(Area.Height > 0 && uint32_t(Area.Height) <= platform::MaxWorkAreaSide);
    const uint64_t Entry = uint64_t(Desktop) < P.Count / 4 ? Desktop : 0;
    Check(Area == XPixelRect{int32_t(Item(Entry * 4)), int32_t(Item(Entry * 4 + 1)), int32_t(Item(Entry * 4 + 2)),
                             int32_t(Item(Entry * 4 + 3))});
    CheckClip(Monitor, Area);
  } else {
    Check(Area == Untouched);
  }
  CheckClip(Monitor, Given);

  // _NET_WM_STATE read back and changed.
  const std::vector<uint32_t> Before = platform::DecodeAtomList(P);
  const std::vector<uint32_t> After = platform::ChangeAtomList(P, On, First, Second);
  const auto Count = [](const std::vector<uint32_t>& L, uint32_t A) { return std::count(L.begin(), L.end(), A); };
  for (const uint32_t A : {First, Second}) {
    if (!IsAtom(A)) continue;
    Check(On ? Count(After, A) >= 1 : Count(After, A) == 0);
  }
  const auto Changed = [&](uint32_t A) { return IsAtom(A) && (A == First || A == Second); };
  std::vector<uint32_t> Kept, Still;
  for (const uint32_t A : Before)
    if (!Changed(A)) Kept.push_back(A);
  for (const uint32_t A : After) {
    if (!Changed(A)) Still.push_back(A);
    Check(IsAtom(A));
  }
  Check(Kept == Still);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
