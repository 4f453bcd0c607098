#include "services/kxText.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/SysObj.h"
#include "core/jdStringUtils.h"
#include "core/kxByteStringUtils.h"
#include "core/kxUTF8.h"

namespace {

// The assertion of Replace with a range outside the array.
constexpr int32_t ReplaceRangeLine = 214;

// The framework UTF-8 of Units as a new array.
TByteDynArray EncodeUnits(std::span<const char16_t> Units) {
  const int32_t N = UTF8Length0(Units, 0, int32_t(Units.size()));
  TByteDynArray A = TByteDynArray::Make(N);
  if (N > 0) {
    int32_t Offset = 0;
    UnicodeToUTF8Buf0(Units, 0, int32_t(Units.size()), {A.MutableData(), size_t(N)}, Offset, N);
  }
  return A;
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

    Stream->SetPosition(Start);
    int32_t Got;
    TByteDynArray Raw = ReadBytes(Stream, Size, Got);
    const UnicodeString Text = UTF8BytesToUnicode(Raw.Span(), 0, Got, uint32_t(CodePage));
    Raw.Clear();
    Bytes = EncodeUnits(Text);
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
