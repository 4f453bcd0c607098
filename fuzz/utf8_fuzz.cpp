// Any bytes through every UTF-8 reader: the strict, lenient and replacing
// decoders, the classifier, the counters, the code-point readers, the
// comparisons, both hash forms, the number readers and the case mapping. When
// the strict decoder accepts the bytes without a message, the replacing
// decoder gives the same units, the UTF-8 hash equals the UTF-16 hash of the
// result and its encoding decodes back to the same units; when it refuses
// them or reports a value above U+10FFFF, the case mapping copies the bytes
// from the first one beyond ASCII unchanged. A file name read from the bytes
// writes back to them.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/Modules.h"
#include "core/SysObj.h"
#include "core/jdStringUtils.h"
#include "core/kxByteString.h"
#include "core/kxByteStringUtils.h"
#include "core/kxUTF8.h"
#include "core/macStringUtils.h"
#include "fuzz/FuzzSupport.h"

namespace {

int Assertions = 0;

void CountAssertion(std::string_view, const char*, int32_t, const void*) { ++Assertions; }

void Check(bool Cond) {
  if (!Cond) std::abort();
}

int FuzzInput(const uint8_t* Data, size_t Size) {
  static const bool Started = [] {
    InitModules({&CoreModules});
    AssertErrorProc = CountAssertion;  // the readers' messages are expected here
    return true;
  }();
  (void)Started;
  if (Size > 4096) Size = 4096;
  const std::span<const uint8_t> B(Data, Size);
  const std::string S(reinterpret_cast<const char*>(Data), Size);
  const int32_t N = int32_t(Size);
  const int32_t Half = N / 2;

  // The decoders.
  UnicodeString Silent;
  const bool Accepted = TryUTF8BufToUnicode(B, 0, N, Silent);
  Assertions = 0;
  const UnicodeString Strict = UTF8ToUnicode(S, 1, N);
  const bool Clean = Assertions == 0;
  Check(!Accepted || Strict == Silent);
  Check(!Accepted || UTF8ToUnicodeReplacing(B) == Silent);
  UTF8BufToUnicode(B, Half, N);
  const UnicodeString Lenient = UTF8BytesToUnicode(B, 0, N);
  int32_t End = N;
  Check(int32_t(Lenient.size()) == CountUTF8Units(B, 0, End));
  // A file name (the bytes up to the first zero) read as standard UTF-8
  // writes back to the same bytes.
  if (const UnicodeString Name = FileSystemRepresentationToUnicode(S); !Name.empty())
    Check(UnicodeToFileSystemRepresentation(Name) == S.substr(0, S.find('\0')) + '\0');
  UTF8ToUnicodeViaCF(S);
  AnsiToUTF8(S);

  // Classification, counts, single code points.
  int32_t Pos = Size > 0 ? Data[0] % 8 - 2 : 0, Count = 0;
  ClassifyUTF8(B, N - 1, Pos, Count, N);
  UTF16Length(S);
  UTF16Length(B, Half, N);
  for (int32_t P = 1; P <= N;) {
    const int32_t Before = P;
    ReadUTF8CodePoint(S, P);
    Check(P > Before && P <= N + 1);
  }
  for (int32_t P = 0; P < N;) {
    const int32_t Before = P;
    DecodeUTF8Char(B, P);
    Check(P > Before && P <= N + 6);
  }

  // Comparisons and hashes.
  CompareUTF8(B, B, 0, Half, Half, N);
  CompareUTF8IgnoreCase(B, B, Half, N, 0, Half);
  CompareUTF8Unicode(B, 0, N, Lenient, 1, int32_t(Lenient.size()));
  CompareUTF8UnicodeIgnoreCase(B, Half, N, Lenient, 2, 7);
  const uint32_t H = HashUTF8(B, 0, N), HI = HashUTF8IgnoreCase(B, 0, N);
  HashUTF8(B, Half, -1);

  // The number readers.
  const TByteString T = TByteString::FromBuffer(B, 0, N);
  T.ToIntDef(-1, 0, N);
  T.ToInt64Def(-1, Half, N);
  T.ToFloatDef(0, N, -1.0);
  T.ToFloatDef(Half, N, -1.0);
  T.HexToIntDef(0, N);
  T.ToBoolDef(true, 0, N);

  // Case mapping.
  const std::string Upper = UTF8UpperCase(S);
  UTF8LowerCase(S, 2, N);
  if (!(Accepted && Clean)) {
    size_t Tail = 0;
    while (Tail < Size && Data[Tail] < 0x80) ++Tail;
    Check(Upper.size() == S.size() && Upper.compare(Tail, std::string::npos, S, Tail) == 0);
  }

  if (Accepted && Clean) {
    Check(H == HashUnicode(Strict, 1, int32_t(Strict.size())));
    Check(HI == HashUnicodeIgnoreCase(Strict, 1, int32_t(Strict.size())));
    Check(CompareUTF8Unicode(B, 0, N, Strict, 1, int32_t(Strict.size())) == 0);
    Check(UTF8StringToUnicode(UnicodeToUTF8(Strict)) == Strict);
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
