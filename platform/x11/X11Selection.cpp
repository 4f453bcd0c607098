#include "platform/x11/X11Selection.h"

#include <cstring>

namespace platform {

std::vector<uint32_t> DecodeTargets(const XPropertyData& P) { return DecodeAtomList(P); }

bool DecodeIncrSize(const XPropertyData& P, uint32_t IncrAtom, uint64_t& Size) {
  Size = 0;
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
  if (P.Count > MaxSelectionBytes - Out.size()) return false;
  if (P.Count == 0) return true;
  if (!P.Data) return false;
  Out.insert(Out.end(), P.Data, P.Data + P.Count);
  return true;
}

std::u16string TextFromUtf8(std::string_view Bytes) {
  std::u16string Text;
  Text.reserve(Bytes.size());
  const auto* S = reinterpret_cast<const uint8_t*>(Bytes.data());
  const size_t N = Bytes.size();
  size_t I = 0;
  while (I < N) {
    const uint8_t B = S[I];
    if (B < 0x80) {
      Text.push_back(B);
      ++I;
      continue;
    }
    // Sequence length and the allowed range of the second byte (no overlong
    // forms, no surrogates, nothing above U+10FFFF).
    size_t Len = 0;
    uint8_t Lo = 0x80, Hi = 0xBF;
    char32_t C = 0;
    if (B >= 0xC2 && B <= 0xDF) { Len = 2; C = B & 0x1F; }
    else if (B >= 0xE0 && B <= 0xEF) {
      Len = 3; C = B & 0x0F;
      if (B == 0xE0) Lo = 0xA0;
      if (B == 0xED) Hi = 0x9F;
    } else if (B >= 0xF0 && B <= 0xF4) {
      Len = 4; C = B & 0x07;
      if (B == 0xF0) Lo = 0x90;
      if (B == 0xF4) Hi = 0x8F;
    }
    bool Ok = Len != 0 && I + Len <= N;
    for (size_t K = 1; Ok && K < Len; ++K) {
      const uint8_t T = S[I + K];
      if (T < (K == 1 ? Lo : 0x80) || T > (K == 1 ? Hi : 0xBF)) Ok = false;
      else C = C << 6 | (T & 0x3F);
    }
    if (!Ok) {
      Text.push_back(u'\uFFFD');
      ++I;
      continue;
    }
    if (C >= 0x10000) {
      C -= 0x10000;
      Text.push_back(char16_t(0xD800 + (C >> 10)));
      Text.push_back(char16_t(0xDC00 + (C & 0x3FF)));
    } else {
      Text.push_back(char16_t(C));
    }
    I += Len;
  }
  return Text;
}

std::u16string TextFromLatin1(std::string_view Bytes) {
  std::u16string Text(Bytes.size(), u'\0');
  for (size_t I = 0; I < Bytes.size(); ++I) Text[I] = char16_t(uint8_t(Bytes[I]));
  return Text;
}

}  // namespace platform
