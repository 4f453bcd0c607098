// Outside bytes through the text loader: any input as a memory stream through
// LoadTextBytes, then the TText walks (lines, line and column, set scans,
// comparisons, replacements on ranges taken from the input), the typed stream
// readers until the stream runs dry, and FormatDate with the input as pattern.
// Checks beyond "no crash": after FF FE the UTF-8 decodes back to exactly the
// units read; after EF BB BF the bytes are the input's own; without a mark the
// result is what the lenient decoder and the framework's encoder make of it.

#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/Modules.h"
#include "core/SysObj.h"
#include "core/jdStringUtils.h"
#include "core/kxDateTimeUtils.h"
#include "core/kxUTF8.h"
#include "fuzz/FuzzSupport.h"
#include "services/kxStream.h"
#include "services/kxText.h"

namespace {

void QuietAssert(std::string_view, const char*, int32_t, const void*) {}

void Check(bool Ok) {
  if (!Ok) __builtin_trap();
}

void Start() {
  static bool Started = false;
  if (Started) return;
  Started = true;
  InitModules({&CoreModules, &ServicesModules});
  AssertErrorProc = QuietAssert;  // invalid ranges and text assert by design
}

void CheckDecoding(const uint8_t* Data, size_t Size, TReadTextResult R, const TByteDynArray& Bytes) {
  std::span<const uint8_t> Out = Bytes.Span();
  if (R == rtr_UTF8Pref) {
    Check(Size >= 3 && Out.size() == Size - 3 && (Out.empty() || std::memcmp(Out.data(), Data + 3, Out.size()) == 0));
  } else if (R == rtr_UTF16Pref) {
    const size_t N = (Size - 2) / 2;
    UnicodeString Units(N, u'\0');
    if (N) std::memcpy(Units.data(), Data + 2, N * 2);
    UnicodeString Back;
    Check(TryUTF8BufToUnicode(Out, 0, int32_t(Out.size()), Back) || Out.empty());
    Check(Back == Units);
    const std::string Want = UnicodeToUTF8(Units);
    Check(Out.size() == Want.size() && (Out.empty() || std::memcmp(Out.data(), Want.data(), Want.size()) == 0));
  } else if (R == rtr_DefaultCodePage) {
    // The fast paths give what the lenient decoder and the encoder give.
    const std::string Want = UnicodeToUTF8(UTF8BytesToUnicode({Data, Size}, 0, int32_t(Size)));
    Check(Out.size() == Want.size() && (Out.empty() || std::memcmp(Out.data(), Want.data(), Want.size()) == 0));
  }
}

int32_t Word(const uint8_t* Data, size_t Size, size_t& At) {
  int32_t V = 0;
  for (int i = 0; i < 2; ++i) V = (V << 8) | (At < Size ? Data[At++] : 0);
  return V - 0x100;  // a few negatives too
}

void WalkText(const uint8_t* Data, size_t Size, const TByteDynArray& Bytes) {
  TText T;
  T.AssignBytes(Bytes, 0, Bytes.Length());
  TTextRange R;
  int32_t Lines = 0;
  while (T.NextLine(R)) {
    Check(R.Start <= R.Stop && R.Stop <= T.End);
    Check(++Lines <= T.End + 1);
  }
  size_t At = 0;
  TCodeSet Set;
  for (size_t i = 0; i < Size && i < 8; ++i) Set.Include(Data[i]);
  for (int Round = 0; Round < 8; ++Round) {
    int32_t A = Word(Data, Size, At), B = Word(Data, Size, At);
    T.SetPos(A);
    Check(T.Pos >= 0 && T.Pos <= T.End);
    int32_t Column, Line;
    T.GetLineCol(Column, Line);
    T.SkipInSet(Set);
    T.FindInSet(Set);
    (void)T.GetChar(B);
    (void)T.GetRangeBytes({A, B});
    (void)T.CompareRange({A, B}, u"key", (Round & 1) != 0);
    T.Replace({A, B}, TByteString::FromBuffer(Data, int32_t(Size < 5 ? Size : 5)));
    Check(T.Pos >= 0 && T.End <= T.Text.Length());
  }
}

void ReadTyped(TStream* S, const uint8_t* Data, size_t Size) {
  S->SetPosition(0);
  size_t I = 0;
  try {
    for (;;) {
      switch ((I < Size ? Data[I++] : 0) % 12) {
        case 0: S->ReadByte(); break;
        case 1: S->ReadWord(); break;
        case 2: S->ReadWordBE(); break;
        case 3: S->ReadSmallIntBE(); break;
        case 4: S->ReadLongWord(); break;
        case 5: S->ReadLongWordBE(); break;
        case 6: S->ReadInt64(); break;
        case 7: S->ReadSingle(); break;
        case 8: S->ReadDouble(); break;
        case 9: S->ReadGuid(); break;
        case 10: {
          std::string A(I % 7, ' ');
          S->ReadAnsiChars(A, 1, 5);
          S->ReadByte();
          break;
        }
        default: {
          std::u16string W(I % 5, u' ');
          S->ReadWideChars(W, 1, 3);
          S->ReadByte();
          break;
        }
      }
    }
  } catch (const EStreamReadError&) {
  }
}

void Dates(const uint8_t* Data, size_t Size) {
  UnicodeString Pattern(Size / 2, u'\0');
  if (!Pattern.empty()) std::memcpy(Pattern.data(), Data, Pattern.size() * 2);
  TDateComponents D{uint16_t(Size > 1 ? Data[0] | Data[1] << 8 : 2024), uint16_t(Size > 2 ? Data[2] : 3), 0,
                    uint16_t(Size > 3 ? Data[3] : 5)};
  UnicodeString S = FormatDate(D, Pattern);
  Check(S.size() <= Pattern.size() * 10 + 16);
}

int FuzzInput(const uint8_t* Data, size_t Size) {
  Start();
  TMemoryStream* S = New<TMemoryStream>();
  if (Size) S->WriteBuf({Data, Size}, int32_t(Size));
  S->SetPosition(0);
  TByteDynArray Bytes;
  TReadTextResult R = LoadTextBytes(Bytes, S, 0);
  Check(R != rtr_ReadError);  // a whole memory stream always loads
  CheckDecoding(Data, Size, R, Bytes);
  WalkText(Data, Size, Bytes);
  ReadTyped(S, Data, Size);
  Free(S);
  Dates(Data, Size);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
