/*
 * Checks property bytes from other X clients and turns them into targets, transfer sizes, data and
 * atom pairs, and converts text to and from Latin-1. Nothing is kept between calls: the caller
 * holds the buffer that grows chunk by chunk.
 */
#include "platform/x11/X11Selection.h"

#include <cstring>

namespace platform {

std::vector<uint32_t> DecodeTargets(const XPropertyData& P) { return DecodeAtomList(P); }

bool DecodeIncrSize(const XPropertyData& P, uint32_t IncrAtom, uint64_t& Size) {
  Size = 0;
  // Dividing the size, rather than multiplying the claimed count, cannot overflow: with 8-byte
  // longs, 20 bytes hold 2 items, so a count of 3 is refused.
  if (P.Type != IncrAtom || IncrAtom == 0 || P.Format != 32 || P.Count > P.Size / sizeof(long)) return false;
  // Some owners (xclip) announce no size at all.
  if (P.Count == 0) return true;
  long V;
  std::memcpy(&V, P.Data, sizeof V);
  // Only the low 32 bits of a format-32 item carry data.
  const uint64_t Claimed = uint32_t(static_cast<unsigned long>(V));
  if (Claimed > MaxSelectionBytes) return false;
  Size = Claimed;
  return true;
}

bool AppendSelectionChunk(const XPropertyData& P, std::vector<uint8_t>& Out) {
  if (P.Format != 8 || P.Count > P.Size) return false;
  // The subtraction cannot wrap as long as Out starts within the cap; 10 bytes below it, a chunk
  // of 11 is refused.
  if (P.Count > MaxSelectionBytes - Out.size()) return false;
  if (P.Count == 0) return true;
  if (!P.Data) return false;
  Out.insert(Out.end(), P.Data, P.Data + P.Count);
  return true;
}

std::vector<std::pair<uint32_t, uint32_t>> DecodeAtomPairs(const XPropertyData& P, uint32_t AtomPairAtom) {
  std::vector<std::pair<uint32_t, uint32_t>> Pairs;
  if ((P.Type != AtomPairAtom || AtomPairAtom == 0) && P.Type != XAtomAtom) return Pairs;
  if (!HasItems32(P) || P.Count % 2 != 0) return Pairs;
  Pairs.reserve(size_t(P.Count / 2));
  // The even count checked above keeps I + 1 in range.
  for (uint64_t I = 0; I < P.Count; I += 2) Pairs.emplace_back(Item32(P, I), Item32(P, I + 1));
  return Pairs;
}

std::u16string TextFromLatin1(std::string_view Bytes) {
  std::u16string Text(Bytes.size(), u'\0');
  // Through uint8_t first, since a signed char would turn 0xE9 into 0xFFE9.
  for (size_t I = 0; I < Bytes.size(); ++I) Text[I] = char16_t(uint8_t(Bytes[I]));
  return Text;
}

std::string Latin1FromText(std::u16string_view Text) {
  std::string Bytes;
  Bytes.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    const char16_t U = Text[I];
    if (U < 0x100) {
      Bytes += char(uint8_t(U));
      continue;
    }
    // A surrogate pair is one character: one replacement for both units.
    if (U >= 0xD800 && U < 0xDC00 && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] < 0xE000) ++I;
    Bytes += '?';
  }
  return Bytes;
}

}  // namespace platform
