#include "services/kxText.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>

#include "core/SysObj.h"
#include "core/jdStringUtils.h"
#include "core/kxByteStringUtils.h"
#include "core/kxUTF8.h"

namespace {

// The assertion of Replace with a range outside the array.
constexpr int32_t ReplaceRangeLine = 214;

// ---- the framework's UTF-8, fast paths ----
//
// The result must be exactly what the framework's encoder (kxUTF8, one UTF-16
// unit at a time, 1 to 3 bytes each) makes of what the lenient decoder
// (jdStringUtils) reads. These loops produce it directly for the common
// cases of UTF-8 input, eight ASCII bytes at a time; the tests and the fuzz
// target check them against the two converters.

constexpr uint64_t HighBits = 0x8080808080808080ull;

// The length of the sequence at B[I] when the lenient decoder and the encoder
// together turn it into the same bytes (ASCII, shortest-form 2- and 3-byte
// sequences, 3-byte surrogates included), 4 for a shortest-form 4-byte
// sequence (which becomes two 3-byte surrogate sequences), 0 for anything else.
inline int CanonicalSequence(const uint8_t* B, size_t N, size_t I) {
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

// The same for the four bytes at B[I] as one little-endian word V, every
// byte of which is present.
inline int CanonicalSequence4(uint32_t V) {
  const uint32_t L = V & 0xFF, C1 = (V >> 8) & 0xFF;
  if (L < 0x80) return 1;
  if (L >= 0xC2 && L <= 0xDF) return (V & 0xC000) == 0x8000 ? 2 : 0;
  if ((L & 0xF0) == 0xE0) return (V & 0xC0C000) == 0x808000 && (L != 0xE0 || C1 >= 0xA0) ? 3 : 0;
  if (L >= 0xF0 && L <= 0xF4 && (V & 0xC0C0C000) == 0x80808000 && (L != 0xF0 || C1 >= 0x90) &&
      (L != 0xF4 || C1 <= 0x8F))
    return 4;
  return 0;
}

// Writes the shortest-form 4-byte sequence at B as its two surrogates, three
// bytes each; D moves past them.
inline void PutSurrogates(const uint8_t* B, uint8_t*& D) {
  const uint32_t V = ((uint32_t(B[0] & 0x07) << 18) | (uint32_t(B[1] & 0x3F) << 12) |
                      (uint32_t(B[2] & 0x3F) << 6) | (B[3] & 0x3Fu)) - 0x10000;
  for (uint32_t Unit : {0xD800 | (V >> 10), 0xDC00 | (V & 0x3FF)}) {
    *D++ = uint8_t(0xE0 | (Unit >> 12));
    *D++ = uint8_t(0x80 | ((Unit >> 6) & 0x3F));
    *D++ = uint8_t(0x80 | (Unit & 0x3F));
  }
}

// Walks the canonical sequences of B from I on, in one pass, and returns
// where the walk stopped: at the end, at the first sequence that needs the
// decoder, and, with Copy false, also at the first 4-byte sequence (the walk
// then finds the part that stays as it is, and writes nothing). With Copy
// the sequences' bytes go to D, which moves on; D must have room for 1.5
// times the bytes walked (a sequence never grows more than that) and may
// receive spare bytes up to that room, which later sequences overwrite.
template <bool Copy>
size_t CanonicalRun(const uint8_t* B, size_t N, size_t I, uint8_t*& D) {
  while (I + 8 <= N) {
    uint64_t W;
    std::memcpy(&W, B + I, 8);
    const uint64_t High = W & HighBits;
    if constexpr (Copy) std::memcpy(D, &W, 8);  // the room of these 8 bytes holds 12
    if (High == 0) {
      I += 8;
      if constexpr (Copy) D += 8;
      continue;
    }
    const unsigned Ascii = unsigned(std::countr_zero(High)) >> 3;  // the ASCII bytes before the first other
    I += Ascii;
    if constexpr (Copy) D += Ascii;
    if (I + 4 > N) break;  // the few bytes left go below
    uint32_t V;
    std::memcpy(&V, B + I, 4);
    const int Len = CanonicalSequence4(V);
    if (Len == 0 || (!Copy && Len == 4)) return I;
    if constexpr (Copy) {
      if (Len == 4) {
        PutSurrogates(B + I, D);
      } else {
        std::memcpy(D, &V, 4);  // the room of these 4 bytes holds 6
        D += Len;
      }
    }
    I += size_t(Len);
  }
  while (I < N) {
    const int Len = CanonicalSequence(B, N, I);
    if (Len == 0 || (!Copy && Len == 4)) return I;
    if constexpr (Copy) {
      if (Len == 4) {
        PutSurrogates(B + I, D);
      } else {
        std::memcpy(D, B + I, size_t(Len));
        D += Len;
      }
    }
    I += size_t(Len);
  }
  return I;
}

// The text of B[0 .. N-1], decoded leniently and written again in the
// framework's UTF-8: the canonical part in one pass without the decoder, the
// rest (from the first sequence that needs it) through it. Owned, when given,
// holds B (at least N bytes) and is handed over when nothing changes.
TByteDynArray ReencodeText(const uint8_t* B, size_t N, TByteDynArray* Owned, uint32_t CodePage) {
  if (N == 0) return {};
  uint8_t* Unused = nullptr;
  const size_t Same = CanonicalRun<false>(B, N, 0, Unused);
  if (Same == N && Owned) {
    Owned->Truncate(int32_t(N));
    return std::move(*Owned);
  }
  TByteDynArray Out = TByteDynArray::MakeUninitialised(int32_t(N + N / 2 + 1));
  if (Out.IsNull()) return Out;
  uint8_t* D = Out.MutableData();
  std::memcpy(D, B, Same);
  D += Same;
  const size_t Part = CanonicalRun<true>(B, N, Same, D);
  const size_t PartBytes = size_t(D - Out.MutableData());
  if (Part == N) {
    Out.Truncate(int32_t(PartBytes));
    return Out;
  }
  const UnicodeString Rest = UTF8BytesToUnicode({B, N}, int32_t(Part), int32_t(N - Part), CodePage);
  const size_t RestBytes = size_t(UTF8Length(Rest));
  const size_t Total = PartBytes + RestBytes;
  if (Total > size_t(Out.Length()))
    Out.SetLength(int32_t(Total));
  else
    Out.Truncate(int32_t(Total));
  if (Total == 0) return Out;
  UnicodeToUTF8Into(Rest, {Out.MutableData() + PartBytes, RestBytes});
  return Out;
}

// The bytes of a stream that keeps them all in memory (a plain memory or
// string stream, whose Read copies from there and nothing else), from its
// position to its end; false for any other stream.
bool BytesInMemory(TStream* Stream, std::span<const uint8_t>& Bytes) {
  std::span<const uint8_t> All;
  if (Stream->ClassType() == TMemoryStream::ClassInfo()) {
    All = static_cast<TMemoryStream*>(Stream)->Memory();
  } else if (Stream->ClassType() == TStringStream::ClassInfo()) {
    const std::string_view S = static_cast<TStringStream*>(Stream)->DataString();
    All = {reinterpret_cast<const uint8_t*>(S.data()), S.size()};
  } else {
    return false;
  }
  const int64_t Pos = Stream->GetPosition();
  Bytes = Pos >= 0 && uint64_t(Pos) < All.size() ? All.subspan(size_t(Pos)) : std::span<const uint8_t>();
  return true;
}

// Up to N bytes from the stream's position: in place from a stream that keeps
// them in memory (its position moved on as a read would move it), else read
// into Buffer. Got gets the count.
const uint8_t* TakeBytes(TStream* Stream, int64_t N, TByteDynArray& Buffer, int32_t& Got) {
  std::span<const uint8_t> Mem;
  if (BytesInMemory(Stream, Mem)) {
    Got = int32_t(std::min<int64_t>(N, int64_t(Mem.size())));
    if (Got > 0) Stream->SetPosition(Stream->GetPosition() + Got);
    return Mem.data();
  }
  Buffer = TByteDynArray::MakeUninitialised(int32_t(N));
  Got = N > 0 ? Stream->ReadBuf({Buffer.MutableData(), size_t(N)}, int32_t(N)) : 0;
  if (Got < 0) Got = 0;
  return Buffer.Data();
}

// Up to N UTF-16LE units read into U as ReadWideChars reads them (pieces of
// 512 units, stopping at a short one), but without its bounce buffer; the
// units read.
int32_t ReadUnits(TStream* Stream, uint8_t* U, int32_t N) {
  const std::span<uint8_t> Bytes(U, size_t(N) * 2);
  int32_t Total = 0;
  while (Total < N) {
    const int32_t Piece = std::min(N - Total, 512);
    const int32_t Got = Stream->Read(Bytes, Total * 2, Piece * 2);
    Total += Got > 0 ? Got / 2 : 0;
    if (Got < Piece * 2) break;
  }
  return Total;
}

// N UTF-16LE units from the stream's position, in the framework's UTF-8:
// encoded in place from a stream that keeps its bytes in memory (its
// position moved on past the units, as reading moves it), else read first.
// False when fewer units arrive.
bool LoadUnits(TStream* Stream, int64_t N, TByteDynArray& Bytes) {
  const uint8_t* Units;
  std::unique_ptr<uint8_t[]> Read;
  std::span<const uint8_t> Mem;
  if (BytesInMemory(Stream, Mem)) {
    // Reading takes every byte up to 2 N, an odd last one included.
    const int64_t Take = std::min<int64_t>(N * 2, int64_t(Mem.size()));
    if (Take > 0) Stream->SetPosition(Stream->GetPosition() + Take);
    if (Take != N * 2) return false;
    Units = Mem.data();
  } else {
    Read = std::make_unique_for_overwrite<uint8_t[]>(size_t(N) * 2);
    if (ReadUnits(Stream, Read.get(), int32_t(N)) != N) return false;
    Units = Read.get();
  }
  TByteDynArray Out = TByteDynArray::MakeUninitialised(int32_t(N * 3));
  if (N > 0) Out.Truncate(int32_t(UTF16LEToUTF8(Units, size_t(N), Out.MutableData())));
  Bytes = std::move(Out);
  return true;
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
      TByteDynArray Buffer;
      int32_t Got;
      const uint8_t* B = TakeBytes(Stream, N, Buffer, Got);  // taken as they are, unvalidated
      if (Buffer.IsNull()) {
        Bytes = TByteDynArray::MakeUninitialised(Got);
        if (Got > 0) std::memcpy(Bytes.MutableData(), B, size_t(Got));
      } else {
        Buffer.Truncate(Got);
        Bytes = std::move(Buffer);
      }
      return Got < N ? rtr_ReadError : rtr_UTF8Pref;  // a short read keeps what arrived
    }

    if (HeadGot >= 2 && Head[0] == 0xFF && Head[1] == 0xFE) {
      Stream->SetPosition(Start + 2);
      const int64_t N = std::max<int64_t>(0, (Size - 2) / 2);  // a trailing odd byte is ignored
      return LoadUnits(Stream, N, Bytes) ? rtr_UTF16Pref : rtr_ReadError;
    }

    // Decoded leniently and written again by the framework's encoder.
    Stream->SetPosition(Start);
    TByteDynArray Buffer;
    int32_t Got;
    const uint8_t* B = TakeBytes(Stream, Size, Buffer, Got);
    Bytes = ReencodeText(B, size_t(Got), Buffer.IsNull() ? nullptr : &Buffer, uint32_t(CodePage));
    return Got == Size ? rtr_DefaultCodePage : rtr_ReadError;
  } catch (...) {
    Bytes.Clear();
    PassIcuError();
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
