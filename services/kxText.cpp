#include "services/kxText.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/SysObj.h"
#include "core/jdStringUtils.h"
#include "core/kxByteStringUtils.h"

namespace {

// The assertion of Replace with a range outside the array.
constexpr int32_t ReplaceRangeLine = 214;

// ---- the framework's UTF-8, fast paths ----
//
// The result must be exactly what the framework's encoder (kxUTF8, one UTF-16
// unit at a time, 1 to 3 bytes each) makes of what the lenient decoder
// (jdStringUtils) reads. These loops produce it directly for the common
// cases, eight or four ASCII bytes or units at a time; the tests and the fuzz
// target check them against the two converters.

// Four units as one word (lane K = unit K).
uint64_t Load4(const char16_t* U) {
  uint64_t W;
  std::memcpy(&W, U, 8);
  return W;
}

// 1 in bit 15 of every 16-bit lane of W that has a bit of Mask set, else 0.
uint64_t LanesWith(uint64_t W, uint64_t Mask) {
  const uint64_t X = W & Mask;
  return (X | ((X & 0x7FFF7FFF7FFF7FFFull) + 0x7FFF7FFF7FFF7FFFull)) & 0x8000800080008000ull;
}

// The number of lanes flagged by LanesWith.
uint32_t LaneCount(uint64_t Flags) { return uint32_t(((Flags >> 15) * 0x0001000100010001ull) >> 48); }

// The bytes the framework's UTF-8 of N units takes: one per unit, one more
// from U+0080, one more again from U+0800.
size_t EncodedLength(const char16_t* U, size_t N) {
  size_t Bytes = N, I = 0;
  for (; I + 4 <= N; I += 4) {
    const uint64_t W = Load4(U + I);
    Bytes += LaneCount(LanesWith(W, 0xFF80FF80FF80FF80ull)) + LaneCount(LanesWith(W, 0xF800F800F800F800ull));
  }
  for (; I < N; ++I) Bytes += size_t(U[I] >= 0x80) + size_t(U[I] >= 0x800);
  return Bytes;
}

// Writes the framework's UTF-8 of N units at D (EncodedLength bytes).
void EncodeFramework(const char16_t* U, size_t N, uint8_t* D) {
  size_t I = 0;
  while (I < N) {
    if (I + 4 <= N) {
      const uint64_t W = Load4(U + I);
      if ((W & 0xFF80FF80FF80FF80ull) == 0) {  // four ASCII units: their low bytes
        const uint32_t Four = uint32_t((W & 0xFF) | ((W >> 8) & 0xFF00) | ((W >> 16) & 0xFF0000) |
                                       ((W >> 24) & 0xFF000000));
        std::memcpy(D, &Four, 4);
        D += 4;
        I += 4;
        continue;
      }
    }
    const uint32_t C = U[I++];
    if (C < 0x80) {
      *D++ = uint8_t(C);
    } else if (C < 0x800) {
      *D++ = uint8_t(0xC0 | (C >> 6));
      *D++ = uint8_t(0x80 | (C & 0x3F));
    } else {
      *D++ = uint8_t(0xE0 | (C >> 12));
      *D++ = uint8_t(0x80 | ((C >> 6) & 0x3F));
      *D++ = uint8_t(0x80 | (C & 0x3F));
    }
  }
}

TByteDynArray EncodeUnits(const UnicodeString& Units) {
  TByteDynArray A = TByteDynArray::Make(int32_t(EncodedLength(Units.data(), Units.size())));
  EncodeFramework(Units.data(), Units.size(), A.MutableData());
  return A;
}

// The length of the sequence at B[I] when the lenient decoder and the encoder
// together turn it into the same bytes (ASCII, shortest-form 2- and 3-byte
// sequences, 3-byte surrogates included), 4 for a shortest-form 4-byte
// sequence (which becomes two 3-byte surrogate sequences), 0 for anything else.
int CanonicalSequence(const uint8_t* B, size_t N, size_t I) {
  const uint8_t L = B[I];
  auto Cont = [&](size_t K) { return I + K < N && (B[I + K] & 0xC0) == 0x80; };
  if (L < 0x80) return 1;
  if (L >= 0xC2 && L <= 0xDF) return Cont(1) ? 2 : 0;
  if (L >= 0xE0 && L <= 0xEF) return Cont(1) && Cont(2) && (L != 0xE0 || B[I + 1] >= 0xA0) ? 3 : 0;
  if (L >= 0xF0 && L <= 0xF4 && Cont(1) && Cont(2) && Cont(3) && (L != 0xF0 || B[I + 1] >= 0x90) &&
      (L != 0xF4 || B[I + 1] <= 0x8F))
    return 4;
  return 0;
}

// Scans the canonical part of B: where it ends (the first sequence that needs
// the decoder) and the bytes it becomes.
size_t CanonicalPart(const uint8_t* B, size_t N, size_t& OutBytes) {
  size_t I = 0;
  OutBytes = 0;
  while (I < N) {
    if (I + 8 <= N) {
      uint64_t W;
      std::memcpy(&W, B + I, 8);
      if ((W & 0x8080808080808080ull) == 0) {
        I += 8;
        OutBytes += 8;
        continue;
      }
    }
    const int Len = CanonicalSequence(B, N, I);
    if (Len == 0) break;
    I += size_t(Len);
    OutBytes += Len == 4 ? 6 : size_t(Len);
  }
  return I;
}

// Writes the canonical part of B (from CanonicalPart) at D.
void WriteCanonicalPart(const uint8_t* B, size_t End, uint8_t* D) {
  size_t I = 0;
  while (I < End) {
    const int Len = CanonicalSequence(B, End, I);
    if (Len != 4) {
      size_t Run = I + size_t(Len);  // copy up to the next 4-byte sequence
      while (Run < End && B[Run] < 0xF0) ++Run;
      std::memcpy(D, B + I, Run - I);
      D += Run - I;
      I = Run;
      continue;
    }
    const uint32_t V = ((uint32_t(B[I] & 0x07) << 18) | (uint32_t(B[I + 1] & 0x3F) << 12) |
                        (uint32_t(B[I + 2] & 0x3F) << 6) | (B[I + 3] & 0x3Fu)) - 0x10000;
    for (uint32_t Unit : {0xD800 | (V >> 10), 0xDC00 | (V & 0x3FF)}) {
      *D++ = uint8_t(0xE0 | (Unit >> 12));
      *D++ = uint8_t(0x80 | ((Unit >> 6) & 0x3F));
      *D++ = uint8_t(0x80 | (Unit & 0x3F));
    }
    I += 4;
  }
}

// The text of Raw's first Got bytes, decoded leniently and written again in
// the framework's UTF-8: the canonical part without the decoder, the rest
// (from the first sequence that needs it) through it.
TByteDynArray ReencodeText(TByteDynArray& Raw, int32_t Got, uint32_t CodePage) {
  const uint8_t* B = Raw.Data();
  size_t PartBytes;
  const size_t Part = CanonicalPart(B, size_t(Got), PartBytes);
  if (Part == size_t(Got) && PartBytes == Part) {  // unchanged: hand the bytes over
    Raw.SetLength(Got);
    return std::move(Raw);
  }
  UnicodeString Rest;
  if (Part < size_t(Got)) Rest = UTF8BytesToUnicode(Raw.Span(), int32_t(Part), Got - int32_t(Part), CodePage);
  const size_t RestBytes = EncodedLength(Rest.data(), Rest.size());
  TByteDynArray Out = TByteDynArray::Make(int32_t(PartBytes + RestBytes));
  if (PartBytes + RestBytes > 0) {
    WriteCanonicalPart(B, Part, Out.MutableData());
    EncodeFramework(Rest.data(), Rest.size(), Out.MutableData() + PartBytes);
  }
  return Out;
}

// Reads up to N bytes into a new array; Got gets the count read.
TByteDynArray ReadBytes(TStream* Stream, int64_t N, int32_t& Got) {
  TByteDynArray A = TByteDynArray::Make(int32_t(N));
  Got = N > 0 ? Stream->ReadBuf({A.MutableData(), size_t(N)}, int32_t(N)) : 0;
  if (Got < 0) Got = 0;
  return A;
}

}  // namespace

TReadTextResult LoadTextBytes(TByteDynArray& Bytes, TStream* Stream, int32_t CodePage) {
  Bytes.Clear();
  if (!Stream) return rtr_ReadError;
  try {
    const int64_t Size = Stream->GetSize();
    if (Size < 0 || Size > MaxTextStreamSize) return rtr_ReadError;
    const int64_t Start = Stream->GetPosition();
    uint8_t Head[3] = {0, 0, 0};
    const int32_t HeadGot = Stream->Read(Head, 0, 3);

    if (HeadGot == 3 && Head[0] == 0xEF && Head[1] == 0xBB && Head[2] == 0xBF) {
      const int64_t N = std::max<int64_t>(0, Size - 3);
      int32_t Got;
      Bytes = ReadBytes(Stream, N, Got);
      if (Got < N) {
        Bytes.SetLength(Got);  // keeps what arrived
        return rtr_ReadError;
      }
      return rtr_UTF8Pref;  // taken as they are, unvalidated
    }

    if (HeadGot >= 2 && Head[0] == 0xFF && Head[1] == 0xFE) {
      Stream->SetPosition(Start + 2);
      const int64_t N = std::max<int64_t>(0, (Size - 2) / 2);  // a trailing odd byte is ignored
      std::u16string Units(size_t(N), u'\0');
      if (Stream->ReadWideChars(Units, 1, int32_t(N)) != N) return rtr_ReadError;
      Bytes = EncodeUnits(Units);
      return rtr_UTF16Pref;
    }

    // Decoded leniently and written again by the framework's encoder.
    Stream->SetPosition(Start);
    int32_t Got;
    TByteDynArray Raw = ReadBytes(Stream, Size, Got);
    Bytes = ReencodeText(Raw, Got, uint32_t(CodePage));
    return Got == Size ? rtr_DefaultCodePage : rtr_ReadError;
  } catch (...) {
    Bytes.Clear();
    return rtr_ReadError;
  }
}

// ---- TText ----

int32_t TText::Limit() const { return std::clamp(End, 0, Text.Length()); }

uint8_t TText::GetChar(int32_t P) const {
  return uint32_t(P) < uint32_t(Limit()) ? Text.Data()[P] : 0;
}

TByteString TText::GetRangeBytes(TTextRange R) const {
  return TByteString::FromBuffer(Text.Span(), R.Start, int32_t(std::max<int64_t>(0, int64_t(R.Stop) - R.Start)));
}

UnicodeString TText::GetRangeText(TTextRange R) const { return GetRangeBytes(R).ToUnicode(); }

void TText::Clear() {
  Text.Clear();
  Pos = 0;
  End = 0;
}

void TText::SetPos(int32_t P) { Pos = P < 0 ? 0 : (P > End ? End : P); }

void TText::AssignBytes(const TByteDynArray& Bytes, int32_t P, int32_t Len) {
  Text = Bytes;
  End = Len <= 0 ? 0 : std::min(Len, Bytes.Length());
  SetPos(P);
}

void TText::AssignByteString(const TByteString& S, int32_t Start, int32_t Count) {
  if (Start <= 0 && Count >= S.Length()) {
    AssignBytes(S.Data, 0, S.Length());
    return;
  }
  TByteString Part = S.Copy(Start, Count);
  AssignBytes(Part.Data, 0, Part.Length());
}

void TText::AssignText(const UnicodeString& Str, int32_t Index, int32_t Count) {
  TByteString B = TByteString::FromUnicode(Str, Index, Count);
  AssignBytes(B.Data, 0, B.Length());
}

bool TText::NextLine(TTextRange& Range) {
  const int32_t E = Limit();
  Range.Start = Pos;
  if (Pos >= E || Pos < 0) {
    Range.Stop = Pos;
    return false;
  }
  const uint8_t* B = Text.Data();
  int32_t P = Pos;
  while (P < E && B[P] != 10 && B[P] != 13) ++P;
  Range.Stop = P;
  if (P >= E)
    Pos = E;
  else if (P + 1 < E && B[P] + B[P + 1] == 23)  // CR LF or LF CR
    Pos = P + 2;
  else
    Pos = P + 1;
  return true;
}

void TText::GetLineCol(int32_t& Column, int32_t& Line) const {
  TText Scan = *this;
  Scan.Pos = 0;
  Column = 0;
  Line = -1;
  TTextRange R;
  while (Scan.Pos <= Pos && Scan.NextLine(R)) {
    Column = Pos - R.Start;
    ++Line;
  }
}

bool TText::SkipInSet(const TCodeSet& Set) {
  const int32_t E = Limit();
  const uint8_t* B = Text.Data();
  for (int32_t P = std::max(Pos, 0); P < E; ++P)
    if (!Set.Contains(B[P])) {
      Pos = P;
      return true;
    }
  Pos = End;
  return false;
}

bool TText::FindInSet(const TCodeSet& Set) {
  const int32_t E = Limit();
  const uint8_t* B = Text.Data();
  for (int32_t P = std::max(Pos, 0); P < E; ++P)
    if (Set.Contains(B[P])) {
      Pos = P;
      return true;
    }
  Pos = End;
  return false;
}

int32_t TText::CompareRange(TTextRange R, const UnicodeString& Str, bool IgnoreCase) const {
  if (R.Start >= R.Stop) return Str.empty() ? 0 : -1;
  const int32_t Count = int32_t(Str.size());
  return IgnoreCase ? CompareUTF8UnicodeIgnoreCase(Text.Span(), R.Start, R.Stop, Str, 1, Count)
                    : CompareUTF8Unicode(Text.Span(), R.Start, R.Stop, Str, 1, Count);
}

void TText::Replace(TTextRange R, const TByteString& S) {
  const int32_t L = Text.Length();
  if (R.Start < 0 || R.Start > R.Stop || R.Stop > L) {
    SYS_ASSERT(false, "Replace range outside the text", "kxText", ReplaceRangeLine);
    return;
  }
  const int64_t Delta64 = int64_t(S.Length()) - (R.Stop - R.Start);
  if (int64_t(L) + Delta64 > 0x7FFFFFFF) {
    SYS_ASSERT(false, "Replace range outside the text", "kxText", ReplaceRangeLine);
    return;
  }
  const int32_t Delta = int32_t(Delta64);
  const int32_t NewLength = L + Delta;
  if (Text.RefCount() == 1) {
    // The only holder: move the tail within the array, as the bytes allow.
    if (Delta > 0) Text.SetLength(NewLength);
    uint8_t* B = Text.MutableData();
    if (Delta != 0 && R.Stop < L) std::memmove(B + R.Stop + Delta, B + R.Stop, size_t(L - R.Stop));
    if (S.Length() > 0) std::memcpy(B + R.Start, S.Bytes().data(), size_t(S.Length()));
    if (Delta < 0) Text.SetLength(NewLength);
  } else {
    // Shared (with a TByteString, another TText or S itself): a new array.
    TByteDynArray N = TByteDynArray::Make(NewLength);
    if (NewLength > 0) {
      uint8_t* B = N.MutableData();
      const uint8_t* Old = Text.Data();
      if (R.Start > 0) std::memcpy(B, Old, size_t(R.Start));
      if (S.Length() > 0) std::memcpy(B + R.Start, S.Bytes().data(), size_t(S.Length()));
      if (R.Stop < L) std::memcpy(B + R.Start + S.Length(), Old + R.Stop, size_t(L - R.Stop));
    }
    Text = std::move(N);
  }
  if (Pos >= R.Stop) Pos += Delta;
  if (End >= R.Stop) End += Delta;
}

void TText::ReplaceText(TTextRange R, const UnicodeString& Str) { Replace(R, TByteString::FromUnicode(Str)); }

bool TText::LoadFromStream(TStream* Stream, bool OwnStream) {
  TByteDynArray Bytes;
  TReadTextResult Result = LoadTextBytes(Bytes, Stream, 0);
  if (OwnStream) Free(Stream);
  if (Result == rtr_ReadError) {
    Clear();
    return false;
  }
  AssignBytes(Bytes, 0, Bytes.Length());
  return true;
}

bool TText::LoadFromFile(const UnicodeString& FileName) {
  return LoadFromStream(ReadFile ? ReadFile(FileName) : nullptr, true);
}
