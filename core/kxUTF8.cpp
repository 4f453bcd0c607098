#include "core/kxUTF8.h"

#include <algorithm>
#include <cstring>

#include "core/SysObj.h"
#include "core/jdStringUtils.h"

namespace {

constexpr uint64_t HighBits = 0x8080808080808080ull;

inline int32_t UnitBytes(char16_t U) { return U < 0x80 ? 1 : (U < 0x800 ? 2 : 3); }

// A 1-based range cut to a string of Len: Start >= 1, Count <= what is left
// (Count may stay 0 or negative: the range is empty).
inline void ClampRange(int64_t Len, int32_t& Start, int32_t& Count) {
  if (Start < 1) Start = 1;
  int64_t Left = Len - (int64_t(Start) - 1);
  if (Left < 0) Left = 0;
  if (Count > Left) Count = int32_t(Left);
}

// A 0-based range cut to a buffer of Len.
inline void ClampRange0(size_t Len, int32_t& Start, int32_t& Count) {
  if (Start < 0) Start = 0;
  int64_t Left = int64_t(Len) - Start;
  if (Left < 0) Left = 0;
  if (Count > Left) Count = int32_t(Left);
}

inline uint8_t* PutUnit(uint8_t* D, char16_t U) {
  if (U < 0x80) {
    *D++ = uint8_t(U);
  } else if (U < 0x800) {
    *D++ = uint8_t(0xC0 | (U >> 6));
    *D++ = uint8_t(0x80 | (U & 0x3F));
  } else {
    *D++ = uint8_t(0xE0 | (U >> 12));
    *D++ = uint8_t(0x80 | ((U >> 6) & 0x3F));
    *D++ = uint8_t(0x80 | (U & 0x3F));
  }
  return D;
}

int64_t CountBytes(const char16_t* S, size_t N) {
  // Sixteen units per step: a loop of fixed length the compiler turns into
  // vector code even where it will not vectorize a loop of unknown length.
  int64_t Bytes = int64_t(N);
  size_t I = 0;
  for (; I + 16 <= N; I += 16) {
    uint32_t Extra = 0;
    for (size_t K = 0; K < 16; ++K) {
      const uint32_t U = S[I + K];
      Extra += uint32_t(U >= 0x80) + uint32_t(U >= 0x800);
    }
    Bytes += Extra;
  }
  for (; I < N; ++I) Bytes += int64_t(S[I] >= 0x80) + int64_t(S[I] >= 0x800);
  return Bytes;
}

// Four ASCII units, one per 16-bit lane of W, as four bytes.
inline uint32_t PackAscii4(uint64_t W) {
  const uint64_t T = W | (W >> 8);  // bytes: u0 u1 u1 u2 u2 u3 u3 0
  return uint32_t(T & 0xFFFF) | uint32_t((T >> 16) & 0xFFFF0000);
}

// One unit stored as a four-byte word computed without branches, of which
// the first 1, 2 or 3 bytes count; the pointer past the ones that count.
inline uint8_t* PutUnitBranchFree(uint8_t* D, uint32_t U) {
  const uint32_t Extra = uint32_t(U >= 0x80) + uint32_t(U >= 0x800);  // bytes after the first
  const uint32_t Lead = (0xE0C000u >> (8 * Extra)) & 0xFF;             // 0, C0 or E0
  const uint32_t Three = uint32_t(U >= 0x800);
  const uint32_t Word = (Lead | (U >> (6 * Extra))) | ((0x80 | ((U >> (6 * Three)) & 0x3F)) << 8) |
                        ((0x80 | (U & 0x3F)) << 16);
  std::memcpy(D, &Word, 4);
  return D + 1 + Extra;
}

inline bool IsHighSurrogate(uint32_t U) { return (U & 0xFC00) == 0xD800; }
inline bool IsLowSurrogate(uint32_t U) { return (U & 0xFC00) == 0xDC00; }

// Whether one of the four units in the 16-bit lanes of W is a surrogate
// (D800-DFFF): a lane of W & F800 equal to D800, found as a zero lane of the
// difference.
inline bool HasSurrogate(uint64_t W) {
  const uint64_t X = (W & 0xF800F800F800F800ull) ^ 0xD800D800D800D800ull;
  return ((X - 0x0001000100010001ull) & ~X & 0x8000800080008000ull) != 0;
}

// The 4-byte standard sequence of the character of surrogates Hi, Lo.
inline uint8_t* PutPair(uint8_t* D, uint32_t Hi, uint32_t Lo) {
  const uint32_t C = 0x10000 + ((Hi & 0x3FF) << 10) + (Lo & 0x3FF);
  const uint32_t Word = (0xF0 | (C >> 18)) | ((0x80 | ((C >> 12) & 0x3F)) << 8) | ((0x80 | ((C >> 6) & 0x3F)) << 16) |
                        ((0x80 | (C & 0x3F)) << 24);
  std::memcpy(D, &Word, 4);
  return D + 4;
}

// The bytes of standard UTF-8 for S[0 .. N-1]: the per-unit bytes, less 2 for
// each high surrogate directly followed by a low one (6 bytes become 4). A
// high surrogate can never be the second unit of a pair, so counting these
// positions counts the pairs a left-to-right encoder forms.
int64_t CountStandardBytes(const char16_t* S, size_t N) {
  int64_t Bytes = int64_t(N);
  size_t I = 0;
  for (; I + 17 <= N; I += 16) {  // fixed-length blocks, as in CountBytes
    uint32_t Extra = 0, Pairs = 0;
    for (size_t K = 0; K < 16; ++K) {
      const uint32_t U = S[I + K], V = S[I + K + 1];
      Extra += uint32_t(U >= 0x80) + uint32_t(U >= 0x800);
      Pairs += uint32_t(IsHighSurrogate(U)) & uint32_t(IsLowSurrogate(V));
    }
    Bytes += int64_t(Extra) - 2 * int64_t(Pairs);
  }
  for (; I < N; ++I) {
    Bytes += int64_t(S[I] >= 0x80) + int64_t(S[I] >= 0x800);
    if (I + 1 < N && IsHighSurrogate(S[I]) && IsLowSurrogate(S[I + 1])) Bytes -= 2;
  }
  return Bytes;
}

// How surrogate pairs are written: each unit by itself (the framework's own
// encoding), or a high surrogate followed by a low one as the one 4-byte
// sequence of their character (standard UTF-8, for the system).
enum class TPairCoding { Units, Joined };

// How a block of units that are not all ASCII is written: without branches
// (no mispredictions however the scripts mix, but more work per unit), or
// branching by each unit's length (faster where the lengths come in runs a
// predictor follows, as in whole texts).
enum class TBlockCoding { BranchFree, Branching };

// The unit at index I of units stored as little-endian byte pairs from P, at
// any alignment (the units' own memory order on every target).
inline char16_t UnitAt(const uint8_t* P, size_t I) {
  char16_t U;
  std::memcpy(&U, P + 2 * I, 2);
  return U;
}

// Encodes units of S[0 .. N-1] (little-endian byte pairs at any alignment) at
// D, whole units only, never past End; the units encoded (D moves past their
// bytes). Branching: any four ASCII units at once as their four low bytes,
// wherever they start, every other unit by its length. BranchFree: blocks of
// eight units, eight ASCII units as their eight low bytes, any other block
// unit by unit without branches. A block starts only with room for its worst
// case plus one byte and three more units behind it, so the spare bytes of a
// branch-free store land on bytes later units write: when End leaves room
// for all N units, no byte past their encoding changes. Joined pairs take 4
// bytes for two units, never more than the units' own 6, so the same room
// holds; with BranchFree a block holding a surrogate goes by length.
template <TBlockCoding Coding = TBlockCoding::BranchFree, TPairCoding Pairs = TPairCoding::Units>
size_t EncodeUnitBytes(const uint8_t* S, size_t N, uint8_t*& D, const uint8_t* End) {
  constexpr uint64_t NonAscii = 0xFF80FF80FF80FF80ull;
  size_t I = 0;
  while (I + 11 <= N && End - D >= 25) {
    if constexpr (Coding == TBlockCoding::Branching) {
      uint64_t W;
      std::memcpy(&W, S + 2 * I, 8);
      if ((W & NonAscii) == 0) {
        const uint32_t Four = PackAscii4(W);
        std::memcpy(D, &Four, 4);
        D += 4;
        I += 4;
      } else {
        const char16_t U = UnitAt(S, I);
        if constexpr (Pairs == TPairCoding::Joined) {
          if (IsHighSurrogate(U) && IsLowSurrogate(UnitAt(S, I + 1))) {  // I + 1 < N: the block has 11
            D = PutPair(D, U, UnitAt(S, I + 1));
            I += 2;
            continue;
          }
        }
        D = PutUnit(D, U);
        ++I;
      }
    } else {
      uint64_t Lo, Hi;
      std::memcpy(&Lo, S + 2 * I, 8);
      std::memcpy(&Hi, S + 2 * I + 8, 8);
      if (((Lo | Hi) & NonAscii) == 0) {
        const uint64_t Eight = uint64_t(PackAscii4(Lo)) | uint64_t(PackAscii4(Hi)) << 32;
        std::memcpy(D, &Eight, 8);
        D += 8;
        I += 8;
        continue;
      }
      if constexpr (Pairs == TPairCoding::Joined) {
        if (HasSurrogate(Lo) || HasSurrogate(Hi)) {
          // By length, joining pairs; a pair may take the next block's first
          // unit (at most 7 * 3 + 4 bytes: inside the room a block starts with).
          for (const size_t Stop = I + 8; I < Stop; ++I) {
            const char16_t U = UnitAt(S, I);
            if (IsHighSurrogate(U) && IsLowSurrogate(UnitAt(S, I + 1))) {
              D = PutPair(D, U, UnitAt(S, I + 1));
              ++I;
            } else {
              D = PutUnit(D, U);
            }
          }
          continue;
        }
      }
      for (const size_t Stop = I + 8; I < Stop; ++I) D = PutUnitBranchFree(D, UnitAt(S, I));
    }
  }
  for (; I < N; ++I) {
    const char16_t U = UnitAt(S, I);
    if constexpr (Pairs == TPairCoding::Joined) {
      if (IsHighSurrogate(U) && I + 1 < N && IsLowSurrogate(UnitAt(S, I + 1))) {
        if (End - D < 4) break;
        D = PutPair(D, U, UnitAt(S, I + 1));
        ++I;
        continue;
      }
    }
    if (End - D < UnitBytes(U)) break;
    D = PutUnit(D, U);
  }
  return I;
}

template <TBlockCoding Coding = TBlockCoding::BranchFree, TPairCoding Pairs = TPairCoding::Units>
size_t EncodeUnits(const char16_t* S, size_t N, uint8_t*& D, const uint8_t* End) {
  return EncodeUnitBytes<Coding, Pairs>(reinterpret_cast<const uint8_t*>(S), N, D, End);
}

// The shared buffer encoder over units S[First .. Last - 1]: the units that
// surely fit (three bytes each) through EncodeUnits, the rest one by one
// while each fits whole.
int32_t EncodeIntoBuf(const char16_t* S, int64_t First, int64_t Last, std::span<uint8_t> B, int32_t& Offset,
                      int32_t Limit) {
  const int64_t WriteLimit = Limit < int64_t(B.size()) ? Limit : int64_t(B.size());
  if (Offset >= WriteLimit || First >= Last) return 0;
  uint8_t* D = B.data() + Offset;
  const uint8_t* End = B.data() + WriteLimit;
  const int64_t Sure = std::min(Last - First, (WriteLimit - Offset) / 3);
  int64_t I = First + int64_t(EncodeUnits(S + First, size_t(Sure), D, End));
  for (; I < Last; ++I) {
    if (End - D < UnitBytes(S[I])) break;
    D = PutUnit(D, S[I]);
  }
  Offset = int32_t(D - B.data());
  return int32_t(I - First);
}

// One decoding step shared by the strict and the replacing decoder: decodes
// the whole sequences of the N bytes at P from I on into D, until the end or
// the first fault (returned, else usr_Empty), I left on the byte at fault and
// D past the last unit written. A 4-byte value above U+10FFFF is converted
// like any other and counted in OutOfRange.
TUTF8ScanResult DecodeRun(const uint8_t* P, size_t N, size_t& I, char16_t*& D, int32_t& OutOfRange) {
  while (I < N) {
    if (I + 8 <= N) {
      uint64_t W;
      std::memcpy(&W, P + I, 8);
      if ((W & HighBits) == 0) {
        for (int K = 0; K < 8; ++K) D[K] = P[I + K];
        D += 8;
        I += 8;
        continue;
      }
    }
    const uint32_t L = P[I];
    if (L < 0x80) {
      *D++ = char16_t(L);
      ++I;
    } else if (L < 0xC0 || L >= 0xF8) {
      return usr_InvalidChar;
    } else if (L < 0xE0) {
      if (I + 2 > N) return usr_NotEnoughtData;
      const uint32_t C1 = P[I + 1];
      if ((C1 & 0xC0) != 0x80) return usr_InvalidChar;
      *D++ = char16_t(((L & 0x1F) << 6) | (C1 & 0x3F));
      I += 2;
    } else if (L < 0xF0) {
      if (I + 3 > N) return usr_NotEnoughtData;
      const uint32_t C1 = P[I + 1], C2 = P[I + 2];
      if (((C1 & 0xC0) ^ 0x80) | ((C2 & 0xC0) ^ 0x80)) return usr_InvalidChar;
      *D++ = char16_t(((L & 0x0F) << 12) | ((C1 & 0x3F) << 6) | (C2 & 0x3F));
      I += 3;
    } else {
      if (I + 4 > N) return usr_NotEnoughtData;
      const uint32_t C1 = P[I + 1], C2 = P[I + 2], C3 = P[I + 3];
      if (((C1 & 0xC0) ^ 0x80) | ((C2 & 0xC0) ^ 0x80) | ((C3 & 0xC0) ^ 0x80)) return usr_InvalidChar;
      const uint32_t C = ((L & 0x07) << 18) | ((C1 & 0x3F) << 12) | ((C2 & 0x3F) << 6) | (C3 & 0x3F);
      if (C < 0x10000) {
        *D++ = char16_t(C);  // an overlong form
      } else {
        // The pair CodePointToUTF16 forms, without its assertion.
        OutOfRange += int32_t(C > 0x10FFFF);
        D[0] = char16_t(0xD800 | ((C - 0x10000) >> 10));
        D[1] = char16_t(0xDC00 | (C & 0x3FF));
        D += 2;
      }
      I += 4;
    }
  }
  return usr_Empty;
}

// The strict decoder over N bytes at P, validating and decoding in one pass
// into a result sized once for the most units the bytes can need (one per
// byte). The first fault met decides the outcome, as ClassifyUTF8 decides it.
// Report: the assertions of UTF8ToUnicode; a 4-byte value above U+10FFFF is
// converted like any other and "Invalud Unicode Range" printed for it only
// once the whole data has proved valid, as a classification ahead of the
// conversion would have it.
bool DecodeStrict(const uint8_t* P, int32_t N, bool Report, UnicodeString& Out) {
  Out.clear();
  if (N <= 0) return true;
  Out.resize(size_t(N));
  char16_t* D = Out.data();
  size_t I = 0;
  int32_t OutOfRange = 0;  // values above U+10FFFF converted so far
  const TUTF8ScanResult Fault = DecodeRun(P, size_t(N), I, D, OutOfRange);
  if (Fault != usr_Empty) {
    Out.clear();
    if (Report && Fault == usr_InvalidChar) SYS_ASSERT(false, "Invalid UTF8 Char", "kxUTF8", 0);
    if (Report && Fault == usr_NotEnoughtData) SYS_ASSERT(false, "Not Enought UTF8 Data", "kxUTF8", 0);
    return false;
  }
  if (Report)
    for (; OutOfRange > 0; --OutOfRange) SYS_ASSERT(false, "Invalud Unicode Range", "kxUTF8", 0);
  Out.resize(size_t(D - Out.data()));
  return true;
}

int32_t CountUnits(const uint8_t* P, int32_t N) {
  int32_t Units = 0;
  int32_t I = 0;
  while (I < N) {
    const int32_t Len = UTF8CharLength(P[I]);  // asserts for a byte that cannot start one
    if (Len == 0) {
      ++Units;
      ++I;
      continue;
    }
    Units += Len == 4 ? 2 : 1;
    I += Len;
  }
  if (I != N) SYS_ASSERT(false, "Invalid UTF8 Char", "kxUTF8", 0);
  return Units;
}

// The N bytes at P as the Unicode text they encode: false for bytes the
// strict decoder refuses and for a 4-byte value above U+10FFFF, which no
// UTF-16 text holds (the decoder would give two halves of pairs for it).
bool DecodeUnicodeText(const uint8_t* P, int32_t N, UnicodeString& Out) {
  Out.assign(size_t(N), u'\0');
  char16_t* D = Out.data();
  size_t I = 0;
  int32_t OutOfRange = 0;
  if (DecodeRun(P, size_t(N), I, D, OutOfRange) != usr_Empty || OutOfRange > 0) {
    Out.clear();
    return false;
  }
  Out.resize(size_t(D - Out.data()));
  return true;
}

std::string MapCase(const std::string& S, int32_t First, int32_t Count, bool Upper) {
  ClampRange(int64_t(S.size()), First, Count);
  if (Count <= 0) return {};
  const char* P = S.data() + (First - 1);
  std::string R;
  R.reserve(size_t(Count));
  const char Lo = Upper ? 'a' : 'A', Hi = Upper ? 'z' : 'Z';
  for (int32_t I = 0; I < Count; ++I) {
    const char C = P[I];
    if (uint8_t(C) >= 0x80) {
      // The rest through the locale; a rest that is no Unicode text stays as it is.
      UnicodeString Rest;
      if (!DecodeUnicodeText(reinterpret_cast<const uint8_t*>(P + I), Count - I, Rest)) {
        R.append(P + I, size_t(Count - I));
        return R;
      }
      R += UnicodeToUTF8(Upper ? LocaleUpperCase(Rest) : LocaleLowerCase(Rest));
      return R;
    }
    R.push_back(C >= Lo && C <= Hi ? char(C ^ 0x20) : C);
  }
  return R;
}

}  // namespace

// ---- encoding ----

std::string UnicodeToUTF8(const UnicodeString& S, int32_t Start, int32_t Count) {
  ClampRange(int64_t(S.size()), Start, Count);
  if (Count <= 0) return {};
  const char16_t* P = S.data() + (Start - 1);
  std::string R(size_t(CountBytes(P, size_t(Count))), '\0');
  uint8_t* D = reinterpret_cast<uint8_t*>(R.data());
  EncodeUnits(P, size_t(Count), D, D + R.size());
  return R;
}

std::string UnicodeToUTF8(const UnicodeString& S) { return UnicodeToUTF8(S, 1, int32_t(S.size())); }

void UnicodeToUTF8Bytes(TBytes& Out, const UnicodeString& S, int32_t Start, int32_t Count) {
  ClampRange(int64_t(S.size()), Start, Count);
  if (Count <= 0) {
    Out.clear();
    return;
  }
  const int32_t N = UTF8Length(S, Start, Count);
  Out.assign(size_t(N), 0);
  uint8_t* D = Out.data();
  const size_t Done = EncodeUnits(S.data() + (Start - 1), size_t(Count), D, D + N);
  SYS_ASSERT(Done == size_t(Count), "", "kxUTF8", 0);
  SYS_ASSERT(D == Out.data() + N, "", "kxUTF8", 0);
}

size_t UnicodeToUTF8Into(std::span<const char16_t> S, std::span<uint8_t> Out) {
  uint8_t* D = Out.data();
  if (EncodeUnits<TBlockCoding::Branching>(S.data(), S.size(), D, D + Out.size()) != S.size() ||
      D != Out.data() + Out.size())
    SYS_ASSERT(false, "UTF-8 buffer of the wrong length", "kxUTF8", 0);
  return size_t(D - Out.data());
}

std::string UnicodeToStandardUTF8(std::span<const char16_t> S) {
  if (S.empty()) return {};
  std::string R(size_t(CountStandardBytes(S.data(), S.size())), '\0');
  uint8_t* D = reinterpret_cast<uint8_t*>(R.data());
  EncodeUnits<TBlockCoding::BranchFree, TPairCoding::Joined>(S.data(), S.size(), D, D + R.size());
  return R;
}

size_t StandardUTF8Length(std::span<const char16_t> S) { return size_t(CountStandardBytes(S.data(), S.size())); }

size_t UnicodeToStandardUTF8Into(std::span<const char16_t> S, std::span<uint8_t> Out) {
  uint8_t* D = Out.data();
  if (EncodeUnits<TBlockCoding::BranchFree, TPairCoding::Joined>(S.data(), S.size(), D, D + Out.size()) != S.size())
    SYS_ASSERT(false, "UTF-8 buffer too small", "kxUTF8", 0);
  return size_t(D - Out.data());
}

size_t UTF16LEToUTF8(const uint8_t* Units, size_t N, uint8_t* Out) {
  uint8_t* D = Out;
  EncodeUnitBytes<TBlockCoding::Branching>(Units, N, D, Out + 3 * N);
  return size_t(D - Out);
}

int32_t UnicodeToUTF8Buf(const UnicodeString& S, int32_t Start, int32_t Count, std::span<uint8_t> B,
                         int32_t& Offset, int32_t Limit) {
  if (Start < 1 || Offset < 0) return 0;
  int64_t Last = int64_t(Start) + Count - 1;
  if (Last > int64_t(S.size())) Last = int64_t(S.size());
  return EncodeIntoBuf(S.data(), Start - 1, Last, B, Offset, Limit);
}

int32_t UnicodeToUTF8Buf0(std::span<const char16_t> S, int32_t Start, int32_t Count, std::span<uint8_t> B,
                          int32_t& Offset, int32_t Limit) {
  if (Start < 0 || Offset < 0) return 0;
  int64_t Last = int64_t(Start) + Count;
  if (Last > int64_t(S.size())) Last = int64_t(S.size());
  return EncodeIntoBuf(S.data(), Start, Last, B, Offset, Limit);
}

int32_t UTF8Length(const UnicodeString& S, int32_t Start, int32_t Count) {
  ClampRange(int64_t(S.size()), Start, Count);
  if (Count <= 0) return 0;
  return int32_t(CountBytes(S.data() + (Start - 1), size_t(Count)));
}

int32_t UTF8Length(const UnicodeString& S) { return int32_t(CountBytes(S.data(), S.size())); }

int32_t UTF8Length0(std::span<const char16_t> S, int32_t Start, int32_t Count) {
  ClampRange0(S.size(), Start, Count);
  if (Count <= 0) return 0;
  return int32_t(CountBytes(S.data() + Start, size_t(Count)));
}

bool CodePointToUTF16(uint32_t C, char16_t& First, char16_t& Second) {
  if (C < 0x10000) {
    First = char16_t(C);
    return false;
  }
  const uint32_t V = C - 0x10000;
  if (V >= 0x100000) SYS_ASSERT(false, "Invalud Unicode Range", "kxUTF8", 0);
  First = char16_t(0xD800 | (V >> 10));
  Second = char16_t(0xDC00 | (V & 0x3FF));
  return true;
}

// ---- decoding ----

TUTF8ScanResult ClassifyUTF8(std::span<const uint8_t> Data, int32_t High, int32_t& Pos, int32_t& Count,
                             int32_t EndPos) {
  Count = 0;
  int64_t I = Pos < 0 ? 0 : Pos;
  int64_t E = EndPos < int64_t(High) + 1 ? EndPos : int64_t(High) + 1;
  if (E > int64_t(Data.size())) E = int64_t(Data.size());  // never past the bytes present
  const uint8_t* P = Data.data();
  int64_t Ascii = 0, Units = 0;
  const bool StartedBeyond = I > E;
  while (I < E) {
    if (I + 8 <= E) {
      uint64_t W;
      std::memcpy(&W, P + I, 8);
      if ((W & HighBits) == 0) {
        I += 8;
        Units += 8;
        Ascii += 8;
        Pos = int32_t(I);
        continue;
      }
    }
    const uint8_t B = P[I];
    if (B < 0x80) {
      ++I;
      ++Units;
      ++Ascii;
      Pos = int32_t(I);
      continue;
    }
    int64_t N;
    if (B < 0xC0 || B >= 0xF8) {
      Count = int32_t(Units);
      return usr_InvalidChar;
    } else if (B < 0xE0) {
      N = I + 2;
    } else if (B < 0xF0) {
      N = I + 3;
    } else {
      N = I + 4;
    }
    if (N > E) {
      Count = int32_t(Units);
      return usr_NotEnoughtData;
    }
    for (int64_t K = I + 1; K < N; ++K)
      if ((P[K] & 0xC0) != 0x80) {
        Count = int32_t(Units);
        return usr_InvalidChar;
      }
    Units += N - I == 4 ? 2 : 1;
    I = N;
    Pos = int32_t(I);
  }
  Count = int32_t(Units);
  if (Ascii != Units) return usr_UTF8;
  if (Ascii != 0) return usr_Ascii;
  return StartedBeyond ? usr_NotEnoughtData : usr_Empty;
}

UnicodeString UTF8ToUnicode(const std::string& S, int32_t Start, int32_t Count) {
  ClampRange(int64_t(S.size()), Start, Count);
  UnicodeString R;
  if (Count > 0) DecodeStrict(reinterpret_cast<const uint8_t*>(S.data()) + (Start - 1), Count, true, R);
  return R;
}

UnicodeString UTF8StringToUnicode(const std::string& S) { return UTF8ToUnicode(S, 1, int32_t(S.size())); }

UnicodeString UTF8BufToUnicode(std::span<const uint8_t> B, int32_t Start, int32_t Count) {
  ClampRange0(B.size(), Start, Count);
  UnicodeString R;
  if (Count > 0) DecodeStrict(B.data() + Start, Count, true, R);
  return R;
}

bool TryUTF8BufToUnicode(std::span<const uint8_t> B, int32_t Start, int32_t Count, UnicodeString& Out) {
  ClampRange0(B.size(), Start, Count);
  Out.clear();
  if (Count <= 0) return true;
  return DecodeStrict(B.data() + Start, Count, false, Out);
}

UnicodeString UTF8ToUnicodeReplacing(std::span<const uint8_t> B) {
  // The strict decoder's step over each run of whole sequences; a byte at
  // fault becomes one U+FFFD, so one unit per byte still bounds the result.
  UnicodeString R(B.size(), u'\0');
  char16_t* D = R.data();
  size_t I = 0;
  int32_t OutOfRange = 0;
  while (DecodeRun(B.data(), B.size(), I, D, OutOfRange) != usr_Empty) {
    *D++ = u'\uFFFD';
    ++I;
  }
  R.resize(size_t(D - R.data()));
  return R;
}

int32_t UTF16Length(const std::string& S, int32_t Start, int32_t Count) {
  ClampRange(int64_t(S.size()), Start, Count);
  if (Count <= 0) return 0;
  return CountUnits(reinterpret_cast<const uint8_t*>(S.data()) + (Start - 1), Count);
}

int32_t UTF16Length(const std::string& S) { return UTF16Length(S, 1, int32_t(S.size())); }

int32_t UTF16Length(std::span<const uint8_t> B, int32_t Start, int32_t Count) {
  ClampRange0(B.size(), Start, Count);
  if (Count <= 0) return 0;
  return CountUnits(B.data() + Start, Count);
}

int32_t UTF8CharLength(uint8_t B) {
  if (B < 0x80) return 1;
  if (B >= 0xC0 && B < 0xE0) return 2;
  if (B >= 0xE0 && B < 0xF0) return 3;
  if (B >= 0xF0 && B < 0xF8) return 4;
  SYS_ASSERT(false, "Invalid UTF8 Char", "kxUTF8", 0);
  return 0;
}

uint32_t ReadUTF8CodePoint(const std::string& S, int32_t& Pos) {
  const int64_t Len = int64_t(S.size());
  if (Pos < 1 || Pos > Len) return 0;
  const uint8_t B = uint8_t(S[size_t(Pos - 1)]);
  ++Pos;
  if (B < 0x80) return B;
  uint32_t Value;
  int32_t More;
  if (B < 0xC0 || B >= 0xF8) {
    SYS_ASSERT(false, "", "kxUTF8", 0);
    return B;
  } else if (B < 0xE0) {
    Value = B & 0x1Fu;
    More = 1;
  } else if (B < 0xF0) {
    Value = B & 0x0Fu;
    More = 2;
  } else {
    Value = B & 0x07u;
    More = 3;
  }
  if (Len - (Pos - 1) < More) SYS_ASSERT(false, "", "kxUTF8", 0);
  for (; More > 0; --More) {
    if (Pos > Len) {
      Pos = int32_t(Len + 1);  // cut off: the bits so far
      break;
    }
    const uint8_t C = uint8_t(S[size_t(Pos - 1)]);
    ++Pos;
    if ((C & 0xC0) == 0x80)
      Value = (Value << 6) | (C & 0x3Fu);
    else
      SYS_ASSERT(false, "Invalid UTF8 Char", "kxUTF8", 0);
  }
  return Value;
}

// ---- case ----

std::string UTF8UpperCase(const std::string& S, int32_t First, int32_t Count) {
  return MapCase(S, First, Count, true);
}
std::string UTF8UpperCase(const std::string& S) { return MapCase(S, 1, int32_t(S.size()), true); }
std::string UTF8LowerCase(const std::string& S, int32_t First, int32_t Count) {
  return MapCase(S, First, Count, false);
}
std::string UTF8LowerCase(const std::string& S) { return MapCase(S, 1, int32_t(S.size()), false); }

// ---- re-encoding ----

std::string UTF8ToAnsi(const std::string& S, int32_t Start, int32_t Count) {
  return UnicodeToAnsi(UTF8ToUnicode(S, Start, Count));
}
std::string UTF8ToAnsi(const std::string& S) { return UTF8ToAnsi(S, 1, int32_t(S.size())); }

std::string AnsiToUTF8(const std::string& A, int32_t Start, int32_t Count) {
  return UnicodeToUTF8(AnsiToUnicode(A, Start, Count));
}
std::string AnsiToUTF8(const std::string& A) { return UnicodeToUTF8(AnsiToUnicode(A)); }
