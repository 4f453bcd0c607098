/*
 * Decodes window properties and resource text into plain values, and builds the lists and messages
 * that go the other way. The 32-bit decoders share one path: check the type, let HasItems32 prove
 * that the items lie inside the buffer, then read them with Item32. Input that fails a check
 * yields an empty result, the caller's default or false, so callers need no error path of their
 * own.
 */
#include "platform/x11/X11Props.h"

#include <algorithm>
#include <cstring>

namespace platform {

uint32_t Item32(const XPropertyData& P, uint64_t I) {
  long V;
  std::memcpy(&V, P.Data + I * sizeof(long), sizeof V);
  return uint32_t(static_cast<unsigned long>(V));
}

bool HasItems32(const XPropertyData& P) {
  if (P.Format != 32 || !P.Data) return false;
  // Dividing Size, rather than multiplying Count, cannot overflow on a huge Count.
  return P.Count <= P.Size / sizeof(long);
}

namespace {

bool IsBlank(char C) { return C == ' ' || C == '\t'; }

std::string_view Trim(std::string_view S) {
  while (!S.empty() && IsBlank(S.front())) S.remove_prefix(1);
  while (!S.empty() && (IsBlank(S.back()) || S.back() == '\r')) S.remove_suffix(1);
  return S;
}

}  // namespace

// These are sizes in client memory, not on the wire, hence long for 32. An unknown format gives 0,
// so test before dividing by it.
size_t XPropertyItemBytes(int32_t Format) {
  switch (Format) {
    case 8: return 1;
    case 16: return sizeof(short);
    case 32: return sizeof(long);
    default: return 0;
  }
}

XFrameExtents DecodeFrameExtents(const XPropertyData& P) {
  if (P.Type != XAtomCardinal || !HasItems32(P) || P.Count < 4) return {};
  uint32_t V[4];
  for (int I = 0; I < 4; ++I) {
    V[I] = Item32(P, uint64_t(I));
    // One value out of range discards all four. A negative one reads as a huge unsigned number.
    if (V[I] > MaxFrameExtent) return {};
  }
  return {int32_t(V[0]), int32_t(V[1]), int32_t(V[2]), int32_t(V[3])};
}

std::vector<uint32_t> DecodeAtomList(const XPropertyData& P) {
  std::vector<uint32_t> Atoms;
  if (P.Type != XAtomAtom || !HasItems32(P)) return Atoms;
  Atoms.reserve(size_t(P.Count));
  for (uint64_t I = 0; I < P.Count; ++I) {
    const uint32_t A = Item32(P, I);
    if (IsAtom(A)) Atoms.push_back(A);
  }
  return Atoms;
}

std::vector<uint32_t> ChangeAtomList(const XPropertyData& P, bool On, uint32_t First, uint32_t Second) {
  std::vector<uint32_t> Atoms = DecodeAtomList(P);
  for (const uint32_t A : {First, Second}) {
    // A value that is no atom is skipped, so a caller can change a single state. Equal First and
    // Second are added once, as the second search finds the first.
    if (!IsAtom(A)) continue;
    if (!On) {
      // A list holding a state twice (another client wrote it) keeps none.
      Atoms.erase(std::remove(Atoms.begin(), Atoms.end(), A), Atoms.end());
    } else if (std::find(Atoms.begin(), Atoms.end(), A) == Atoms.end()) {
      Atoms.push_back(A);
    }
  }
  return Atoms;
}

uint32_t DecodeCardinal(const XPropertyData& P, uint32_t Default) {
  if (P.Type != XAtomCardinal || !HasItems32(P) || P.Count < 1) return Default;
  return Item32(P, 0);
}

bool DecodeWorkArea(const XPropertyData& P, uint32_t Desktop, XPixelRect& Out) {
  if (P.Type != XAtomCardinal || !HasItems32(P) || P.Count < 4) return false;
  // Only whole groups of four count. With eight items, desktop 1 reads items 4 to 7, while desktop
  // 2 falls back to the first group.
  const uint64_t Entry = uint64_t(Desktop) < P.Count / 4 ? Desktop : 0;
  uint32_t V[4];
  for (uint64_t I = 0; I < 4; ++I) V[I] = Item32(P, Entry * 4 + I);
  if (V[0] > MaxWorkAreaCoordinate || V[1] > MaxWorkAreaCoordinate) return false;
  if (V[2] == 0 || V[3] == 0 || V[2] > MaxWorkAreaSide || V[3] > MaxWorkAreaSide) return false;
  Out = {int32_t(V[0]), int32_t(V[1]), int32_t(V[2]), int32_t(V[3])};
  return true;
}

XPixelRect ClipWorkArea(const XPixelRect& Monitor, const XPixelRect& Area) {
  // 64-bit edges keep X + Width from overflowing. A monitor at 1920,0 of 1920x1080 and an area at
  // 0,27 of 3840x1053 give 1920,27 of 1920x1053.
  const int64_t L = std::max<int64_t>(Monitor.X, Area.X), T = std::max<int64_t>(Monitor.Y, Area.Y);
  const int64_t R = std::min(int64_t(Monitor.X) + Monitor.Width, int64_t(Area.X) + Area.Width);
  const int64_t B = std::min(int64_t(Monitor.Y) + Monitor.Height, int64_t(Area.Y) + Area.Height);
  // An empty area or one that misses the monitor gives the whole monitor, never an empty
  // rectangle.
  if (Area.Width <= 0 || Area.Height <= 0 || R <= L || B <= T) return Monitor;
  return {int32_t(L), int32_t(T), int32_t(R - L), int32_t(B - T)};
}

int32_t BackingScaleFromDpiText(std::string_view Text) {
  Text = Trim(Text);
  size_t I = 0;
  uint64_t Dpi = 0;
  while (I < Text.size() && Text[I] >= '0' && Text[I] <= '9') {
    // Saturates far above the largest scale; the fraction never changes dpi div 96.
    Dpi = Dpi < 1000000 ? Dpi * 10 + uint64_t(Text[I] - '0') : Dpi;
    ++I;
  }
  if (I == 0) return 1;
  if (I < Text.size() && Text[I] == '.') {
    ++I;
    while (I < Text.size() && Text[I] >= '0' && Text[I] <= '9') ++I;
  }
  // Trailing text voids the number, so "96dpi" gives 1.
  if (I != Text.size()) return 1;
  // Whole multiples of 96 only: "144" gives 1 and "192.5" gives 2.
  const uint64_t Scale = Dpi / 96;
  return Scale < 1 ? 1 : Scale > 8 ? 8 : int32_t(Scale);
}

std::string_view FindXftDpi(std::string_view Database) {
  std::string_view Found;
  while (!Database.empty()) {
    const size_t End = Database.find('\n');
    std::string_view Line = Database.substr(0, End);
    Database.remove_prefix(End == std::string_view::npos ? Database.size() : End + 1);
    Line = Trim(Line);
    if (Line.empty() || Line.front() == '!') continue;
    const size_t Colon = Line.find(':');
    if (Colon == std::string_view::npos) continue;
    // The last matching line wins, even with an empty value. The result points into Database,
    // which must outlive it.
    if (Trim(Line.substr(0, Colon)) == "Xft.dpi") Found = Trim(Line.substr(Colon + 1));
  }
  return Found;
}

int32_t BackingScaleFromResources(std::string_view Database) {
  const std::string_view Dpi = FindXftDpi(Database);
  return Dpi.empty() ? 1 : BackingScaleFromDpiText(Dpi);
}

}  // namespace platform

namespace platform {

std::string StartupRemoveMessage(std::string_view Id) {
  std::string R = "remove: ID=";
  // An Id without blanks, quotes or backslashes goes unquoted; otherwise a"b is sent as "a\"b".
  if (Id.find_first_of(" \"\\") == std::string_view::npos) return R.append(Id);
  R += '"';
  for (const char C : Id) {
    if (C == '"' || C == '\\') R += '\\';
    R += C;
  }
  R += '"';
  return R;
}

std::vector<unsigned long> IconPropertyItems(const uint8_t* Pixels, uint32_t Width, uint32_t Height,
                                             size_t BytesPerRow) {
  constexpr uint32_t MaxSide = 1024;
  // The limit bounds the result at 2 + 1024 * 1024 items.
  if (!Pixels || Width == 0 || Height == 0 || Width > MaxSide || Height > MaxSide) return {};
  std::vector<unsigned long> R;
  R.reserve(2 + size_t(Width) * Height);
  R.push_back(Width);
  R.push_back(Height);
  for (uint32_t Y = 0; Y < Height; ++Y) {
    const uint8_t* Row = Pixels + Y * BytesPerRow;
    for (uint32_t X = 0; X < Width; ++X) {
      const uint8_t* P = Row + size_t(X) * 4;
      const uint32_t A = P[3];
      // Straight colour from premultiplied: c * 255 / a, rounded to nearest.
      auto Straight = [A](uint32_t C) -> unsigned long { return A ? std::min<uint32_t>(255, (C * 255 + A / 2) / A) : 0; };
      // One item per pixel, alpha in the top byte. With A = 128, a stored 64 becomes (16320 + 64)
      // / 128 = 128; the cap at 255 covers a colour above its alpha.
      R.push_back(A << 24 | Straight(P[2]) << 16 | Straight(P[1]) << 8 | Straight(P[0]));
    }
  }
  return R;
}

}  // namespace platform
