#include "platform/CFString.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/AsciiCollation.h"
#include "platform/IcuLibrary.h"
#include "platform/LeadCollation.h"
#include "platform/Utf8.h"

namespace platform {

namespace {

// ICU serves the localized comparison, and the caseless comparison and the
// case mapping beyond ASCII; it is opened at its first use
// (platform/IcuLibrary.h), and without it, or when one of its calls fails,
// those operations raise (platform/IcuError.h). The UTF-8 conversions below
// are our own: they are the one path for file names and byte texts (checked
// against ICU's in the tests).

bool IsHigh(UniChar U) { return U >= 0xD800 && U <= 0xDBFF; }
bool IsLow(UniChar U) { return U >= 0xDC00 && U <= 0xDFFF; }

// Ensures the string holds its text in Own (a no-copy string copies it away).
void MakeOwn(CFString* S) {
  if (!S->External) return;
  S->Own.assign(S->External, size_t(S->ExternalLength));
  S->External = nullptr;
  S->ExternalLength = 0;
}

// ---- collation ----

pthread_mutex_t PinLock = PTHREAD_MUTEX_INITIALIZER;
bool Pinned = false;
std::string PinnedName;
// Bumped by the test hook; a thread's collators are reopened when it moves.
std::atomic<uint32_t> CollationGeneration{1};

std::string EnvLocale() {
  const char* Names[] = {"LC_ALL", "LC_COLLATE", "LANG"};
  for (const char* N : Names) {
    const char* V = std::getenv(N);
    if (V && *V) return V;
  }
  return {};
}

// "de_DE.UTF-8@euro" -> "de_DE"; "C" and "POSIX" -> "" (root).
std::string IcuLocaleId(std::string Name) {
  size_t Cut = Name.find_first_of(".@");
  if (Cut != std::string::npos) Name.resize(Cut);
  if (Name == "C" || Name == "POSIX") return {};
  return Name;
}

// Each thread's two collators (tertiary, and secondary for the caseless
// comparison), opened on first use with their ASCII shortcut and reopened
// when the test hook moves the locale. The slots are plain thread-local data,
// so reaching them costs no initialisation check per comparison; a second
// thread-local object, touched once when the first collator opens, closes
// them when the thread ends.
struct TCollatorSlot {
  UCollator* Collator;
  decltype(TIcu::ucol_strcoll) Strcoll;  // ICU's comparison, kept beside the collator it serves
  AsciiCollation* Ascii;  // nil when the shortcut does not follow this collator
  LeadCollation* Lead;    // the first-unit shortcut, made once the collator has been busy
  uint32_t CollatorCalls; // comparisons sent to the collator before Lead was made
};
struct TThreadCollators {
  uint32_t Generation;
  TCollatorSlot Tertiary;
  TCollatorSlot Secondary;
  bool Armed;
};
constinit thread_local TThreadCollators Collators{};

void CloseSlot(TCollatorSlot& S) {
  if (S.Collator) Icu().ucol_close(S.Collator);
  delete S.Ascii;
  delete S.Lead;
  S = {};
}

void CloseCollators(TThreadCollators& T) {
  CloseSlot(T.Tertiary);
  CloseSlot(T.Secondary);
}

struct TCollatorsCloser {
  bool Used = false;
  ~TCollatorsCloser() { CloseCollators(Collators); }
};
thread_local TCollatorsCloser CollatorsCloser;

// The collator of the locale Id at Strength. A name ICU refuses as malformed
// (too long, a broken keyword list) names no locale it knows and gets the
// root collation, as every unknown name does; any other failure raises, as
// does ICU's absence.
UCollator* OpenCollator(const TIcu& Lib, const std::string& Id, UCollationStrength Strength) {
  UErrorCode Err = U_ZERO_ERROR;
  UCollator* C = Lib.ucol_open(Id.c_str(), &Err);
  if (Err == U_ILLEGAL_ARGUMENT_ERROR && !Id.empty()) {
    if (C) Lib.ucol_close(C);
    Err = U_ZERO_ERROR;
    C = Lib.ucol_open("", &Err);
  }
  if (U_FAILURE(Err)) {
    if (C) Lib.ucol_close(C);
    RaiseIcuFailure("ucol_open", true, Err);
  }
  Lib.ucol_setStrength(C, Strength);
  return C;
}

[[gnu::noinline]] const TCollatorSlot* OpenThreadCollator(bool CaseInsensitive) {
  TThreadCollators& T = Collators;
  const uint32_t G = CollationGeneration.load(std::memory_order_acquire);
  if (G != T.Generation) {
    CloseCollators(T);
    T.Generation = G;
  }
  if (!T.Armed) {
    T.Armed = true;
    CollatorsCloser.Used = true;  // registers the close at thread exit
  }
  TCollatorSlot& S = CaseInsensitive ? T.Secondary : T.Tertiary;
  if (!S.Collator) {
    const TIcu& Lib = Icu();
    S.Collator =
        OpenCollator(Lib, IcuLocaleId(CollationLocaleName()), CaseInsensitive ? UCOL_SECONDARY : UCOL_TERTIARY);
    S.Strcoll = Lib.ucol_strcoll;
    auto* A = new AsciiCollation;
    A->Build(S.Collator);
    if (A->Usable())
      S.Ascii = A;
    else
      delete A;
  }
  return &S;
}

// The thread's collator for the current locale: the open one while the
// locale has not moved, else a fresh one. Raises when none opens.
inline const TCollatorSlot* ThreadCollator(bool CaseInsensitive) {
  TThreadCollators& T = Collators;
  const TCollatorSlot& S = CaseInsensitive ? T.Secondary : T.Tertiary;
  if (S.Collator && T.Generation == CollationGeneration.load(std::memory_order_acquire)) return &S;
  return OpenThreadCollator(CaseInsensitive);
}

// The collator's answer, as the last step of a comparison: UCollationResult
// has CFComparisonResult's values, so this compiles to a jump into ICU.
CFComparisonResult CollatorCompare(const TCollatorSlot& S, const UniChar* A, CFIndex LenA, const UniChar* B,
                                   CFIndex LenB) {
  return CFComparisonResult(S.Strcoll(S.Collator, LenA ? A : u"", int32_t(LenA), LenB ? B : u"", int32_t(LenB)));
}

CFComparisonResult Sign(int64_t V) { return V < 0 ? kCFCompareLessThan : (V > 0 ? kCFCompareGreaterThan : kCFCompareEqualTo); }

// Longest prefix of the units whose UTF-8 form fits MaxBytes (a pair is never
// split); stops before an unpaired surrogate when StopAtLone. Bytes gets its size.
CFIndex FittingPrefix(const UniChar* S, CFIndex Len, CFIndex MaxBytes, bool StopAtLone, CFIndex& Bytes) {
  CFIndex I = 0;
  Bytes = 0;
  while (I < Len) {
    UniChar U = S[I];
    CFIndex Units = 1, Need;
    if (U < 0x80) {
      Need = 1;
    } else if (U < 0x800) {
      Need = 2;
    } else if (IsHigh(U) && I + 1 < Len && IsLow(S[I + 1])) {
      Units = 2;
      Need = 4;
    } else if (IsHigh(U) || IsLow(U)) {
      if (StopAtLone) break;
      Need = 1;  // the loss byte
    } else {
      Need = 3;
    }
    if (Bytes + Need > MaxBytes) break;
    Bytes += Need;
    I += Units;
  }
  return I;
}

// Writes the first Units code units of S as UTF-8 to Out, which has room
// for them; an unpaired surrogate becomes Loss when Loss is below 0x80. A
// loss byte from 0x80 up stands for no character of its own in UTF-8, so
// such a text is refused: -1. The byte count otherwise.
CFIndex WriteUtf8(const UniChar* S, CFIndex Units, uint8_t Loss, uint8_t* Out) {
  uint8_t* P = Out;
  for (CFIndex I = 0; I < Units; ++I) {
    char32_t C = S[I];
    if (IsHigh(UniChar(C)) && I + 1 < Units && IsLow(S[I + 1])) {
      C = 0x10000 + ((C - 0xD800) << 10) + (char32_t(S[++I]) - 0xDC00);
    } else if (IsHigh(UniChar(C)) || IsLow(UniChar(C))) {
      if (Loss >= 0x80) return -1;
      *P++ = Loss;
      continue;
    }
    P += EncodeUtf8(C, P);
  }
  return CFIndex(P - Out);
}

// Reads well-formed UTF-8 as UTF-16 into Out when it is given, else only
// counts. The number of code units, or -1 at the first ill-formed sequence.
int64_t ReadUtf8(const uint8_t* B, int64_t N, UniChar* Out) {
  int64_t Units = 0;
  for (int64_t I = 0; I < N;) {
    char32_t C = 0;
    const size_t Len = DecodeUtf8(B + I, size_t(N - I), C);
    if (Len == 0) return -1;
    I += int64_t(Len);
    if (C < 0x10000) {
      if (Out) Out[Units] = UniChar(C);
      Units += 1;
    } else {
      if (Out) {
        Out[Units] = UniChar(0xD800 + ((C - 0x10000) >> 10));
        Out[Units + 1] = UniChar(0xDC00 + ((C - 0x10000) & 0x3FF));
      }
      Units += 2;
    }
  }
  return Units;
}

}  // namespace

// ---- creation ----

CFLocaleRef CFLocaleGetSystem() {
  static const CFLocale SystemLocale;
  return &SystemLocale;
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* Chars, CFIndex NumChars) {
  auto* S = new CFString;
  if (Chars && NumChars > 0) S->Own.assign(Chars, size_t(NumChars));
  return S;
}

CFStringRef CFStringCreateWithCharactersNoCopy(CFAllocatorRef, const UniChar* Chars, CFIndex NumChars,
                                               CFAllocatorRef) {
  auto* S = new CFString;
  if (Chars && NumChars > 0) {
    S->External = Chars;
    S->ExternalLength = NumChars;
  }
  return S;
}

CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex MaxLength) {
  auto* S = new CFString;
  S->Mutable = true;
  if (MaxLength > 0) S->Own.reserve(size_t(MaxLength));
  return S;
}

CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef Alloc, CFIndex MaxLength, CFStringRef Str) {
  CFMutableStringRef S = CFStringCreateMutable(Alloc, MaxLength);
  if (Str) S->Own.assign(Str->Chars(), size_t(Str->Length()));
  return S;
}

CFMutableStringRef CFStringCreateMutableWithExternalCharactersNoCopy(CFAllocatorRef, UniChar* Chars,
                                                                   CFIndex NumChars, CFIndex,
                                                                   CFAllocatorRef) {
  auto* S = new CFString;
  S->Mutable = true;
  if (Chars && NumChars > 0) {
    S->External = Chars;
    S->ExternalLength = NumChars;
  }
  return S;
}

void CFStringAppendCharacters(CFMutableStringRef Str, const UniChar* Chars, CFIndex NumChars) {
  if (!Str || !Chars || NumChars <= 0) return;
  MakeOwn(Str);
  Str->Own.append(Chars, size_t(NumChars));
}

CFIndex CFStringGetLength(CFStringRef Str) { return Str ? Str->Length() : 0; }

void CFStringGetCharacters(CFStringRef Str, CFRange Range, UniChar* Buffer) {
  if (!Str || Range.length <= 0 || Range.location < 0 || Range.location + Range.length > Str->Length())
    return;
  std::memcpy(Buffer, Str->Chars() + Range.location, size_t(Range.length) * sizeof(UniChar));
}

const UniChar* CFStringGetCharactersPtr(CFStringRef Str) { return Str ? Str->Chars() : nullptr; }

// ---- comparison ----

std::string CollationLocaleName() {
  pthread_mutex_lock(&PinLock);
  bool P = Pinned;
  std::string Name = PinnedName;
  pthread_mutex_unlock(&PinLock);
  return P ? Name : EnvLocale();
}

void SetCollationLocaleForTest(const char* Locale) {
  pthread_mutex_lock(&PinLock);
  Pinned = Locale != nullptr;
  PinnedName = Locale ? Locale : "";
  pthread_mutex_unlock(&PinLock);
  CollationGeneration.fetch_add(1, std::memory_order_acq_rel);
}

namespace {

// The caseless comparison of two texts as far as ASCII decides it: ICU's
// u_strCaseCompare with the default folding compares the texts' case
// foldings in code-unit order, and folding maps A-Z to a-z and every other
// ASCII unit to itself, one unit each. Folding maps each code point by
// itself, so a common run of the same units folds alike in both texts,
// whatever lies beyond ASCII in it; after it, the first pair of ASCII units
// that differs once folded decides, and so does the end of one text before
// an ASCII unit of the other. Undecided when the first pair of units that
// differs holds one beyond ASCII (it may fold to ASCII or to several units,
// or be the second half of a pair), or one text ends before such a unit.
// Identical texts are equal without ICU.
constexpr int32_t AsciiUndecided = 2;

int32_t AsciiCaselessCompare(const UniChar* A, CFIndex LenA, const UniChar* B, CFIndex LenB) {
  const CFIndex N = LenA < LenB ? LenA : LenB;
  for (CFIndex I = 0; I < N; ++I) {
    UniChar X = A[I], Y = B[I];
    if (X == Y) continue;
    if ((X | Y) >= 0x80) return AsciiUndecided;
    if (UniChar(X - u'A') < 26) X |= 0x20;
    if (UniChar(Y - u'A') < 26) Y |= 0x20;
    if (X != Y) return X < Y ? -1 : 1;
  }
  if (LenA == LenB) return 0;
  const UniChar Next = LenA < LenB ? B[N] : A[N];
  if (Next >= 0x80) return AsciiUndecided;
  return LenA < LenB ? -1 : 1;
}

// Every comparison the fast path below leaves: other options, texts too long
// for the collator, texts that may be identical, a collator still to open.
[[gnu::noinline]] CFComparisonResult CompareCharactersInFull(const UniChar* A, CFIndex LenA, const UniChar* B,
                                                            CFIndex LenB, CFOptionFlags Options) {
  const bool Caseless = (Options & kCFCompareCaseInsensitive) != 0;
  if (LenA > INT32_MAX || LenB > INT32_MAX) return kCFCompareEqualTo;
  if (Options & kCFCompareLocalized) {
    // The same code units are equal under every collation.
    if (LenA == LenB && (LenA == 0 || (A[0] == B[0] && std::memcmp(A, B, size_t(LenA) * sizeof(UniChar)) == 0)))
      return kCFCompareEqualTo;
    const TCollatorSlot& S = *ThreadCollator(Caseless);
    // Texts that start in ASCII may be decided by the shortcut.
    if (S.Ascii && (LenA == 0 || A[0] < 128) && (LenB == 0 || B[0] < 128)) {
      const int32_t R = S.Ascii->Compare(A, LenA, B, LenB);
      if (R != AsciiCollation::Undecided) return R;
    }
    return CollatorCompare(S, A, LenA, B, LenB);
  }
  if (Caseless) {
    const int32_t R = AsciiCaselessCompare(A, LenA, B, LenB);
    if (R != AsciiUndecided) return R;
    UErrorCode Err = U_ZERO_ERROR;
    const int32_t Order = Icu().u_strCaseCompare(LenA ? A : u"", int32_t(LenA), LenB ? B : u"", int32_t(LenB),
                                                 U_FOLD_CASE_DEFAULT, &Err);
    if (U_FAILURE(Err)) RaiseIcuFailure("u_strCaseCompare", false, Err);
    return Sign(Order);
  }
  CFIndex N = LenA < LenB ? LenA : LenB;
  for (CFIndex I = 0; I < N; ++I)
    if (A[I] != B[I]) return Sign(int64_t(A[I]) - int64_t(B[I]));
  return Sign(LenA - LenB);
}

[[gnu::noinline]] CFComparisonResult AsciiOrCollatorCompare(const TCollatorSlot& S, const UniChar* A, CFIndex LenA,
                                                           const UniChar* B, CFIndex LenB) {
  const int32_t R = S.Ascii->Compare(A, LenA, B, LenB);
  if (R != AsciiCollation::Undecided) return R;
  return CollatorCompare(S, A, LenA, B, LenB);
}

// Reading the contractions costs a few milliseconds, which only a long run of
// comparisons (a large sort) pays back: the first-unit shortcut is made after
// this many comparisons have gone to the collator.
constexpr uint32_t LeadAfter = 16384;

[[gnu::noinline]] void MakeLead(TCollatorSlot& S) {
  auto* L = new LeadCollation;
  L->Build(S.Collator);
  S.Lead = L;
}

}  // namespace

// The localized comparison of texts that differ in length or first unit (the
// common case when sorting) goes straight to the open collator, its ASCII
// shortcut or its first-unit shortcut, keeping nothing of its own on the
// stack; everything else takes the full path above, which gives the same
// answers.
CFComparisonResult CompareCharacters(const UniChar* A, CFIndex LenA, const UniChar* B, CFIndex LenB,
                                     CFOptionFlags Options) {
  if (!(Options & kCFCompareLocalized) || LenA > INT32_MAX || LenB > INT32_MAX ||
      (LenA == LenB && (LenA == 0 || A[0] == B[0])))
    return CompareCharactersInFull(A, LenA, B, LenB, Options);
  TThreadCollators& T = Collators;
  TCollatorSlot& S = (Options & kCFCompareCaseInsensitive) ? T.Secondary : T.Tertiary;
  if (!S.Collator || T.Generation != CollationGeneration.load(std::memory_order_acquire))
    return CompareCharactersInFull(A, LenA, B, LenB, Options);
  if (S.Ascii && (LenA == 0 || A[0] < 128) && (LenB == 0 || B[0] < 128))
    return AsciiOrCollatorCompare(S, A, LenA, B, LenB);
  if (S.Lead) {
    if (LenA > 0 && LenB > 0) {
      const int32_t R = S.Lead->Compare(A[0], B[0]);
      if (R != LeadCollation::Undecided) return R;
    }
  } else if (++S.CollatorCalls == LeadAfter) {
    MakeLead(S);
  }
  return CollatorCompare(S, A, LenA, B, LenB);
}

CFComparisonResult CFStringCompare(CFStringRef A, CFStringRef B, CFOptionFlags Options) {
  return CompareCharacters(A ? A->Chars() : nullptr, CFStringGetLength(A), B ? B->Chars() : nullptr,
                           CFStringGetLength(B), Options);
}

// ---- case mapping ----

namespace {

using TCaseMapper = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// Maps an all-ASCII text in place; false, leaving it untouched, when a unit
// is at or above U+0080. Exact for the root locale ("") the mapping below
// passes to ICU: there the only ASCII letters with another case are A-Z and
// a-z, each other's, and no ASCII character maps to a longer text or out of
// ASCII (the Turkic and Lithuanian rules for I, i and J apply only in
// their locales).
bool MapAsciiCase(std::u16string& Text, bool Upper) {
  for (const char16_t U : Text)
    if (U >= 0x80) return false;
  const char16_t From = Upper ? u'a' : u'A';
  for (char16_t& U : Text)
    if (char16_t(U - From) < 26) U = char16_t(U ^ 0x20);
  return true;
}

void MapCase(CFMutableStringRef Str, bool Upper) {
  if (!Str || Str->Length() == 0 || Str->Length() > INT32_MAX / 3) return;
  MakeOwn(Str);
  if (MapAsciiCase(Str->Own, Upper)) return;
  const TIcu& Lib = Icu();
  const TCaseMapper Mapper = Upper ? Lib.u_strToUpper : Lib.u_strToLower;
  const char* const Call = Upper ? "u_strToUpper" : "u_strToLower";
  const std::u16string Src = Str->Own;
  UErrorCode Err = U_ZERO_ERROR;
  int32_t N = Mapper(nullptr, 0, Src.data(), int32_t(Src.size()), "", &Err);
  if (Err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(Err)) RaiseIcuFailure(Call, false, Err);
  std::u16string Dst(size_t(N), u'\0');
  Err = U_ZERO_ERROR;
  Mapper(Dst.data(), N, Src.data(), int32_t(Src.size()), "", &Err);
  if (U_FAILURE(Err)) RaiseIcuFailure(Call, false, Err);
  Str->Own = std::move(Dst);
}

}  // namespace

void CFStringUppercase(CFMutableStringRef Str, CFLocaleRef) { MapCase(Str, true); }
void CFStringLowercase(CFMutableStringRef Str, CFLocaleRef) { MapCase(Str, false); }

// ---- file-system representation ----

CFIndex CFStringGetMaximumSizeOfFileSystemRepresentation(CFStringRef Str) {
  return CFStringGetLength(Str) * 3 + 1;
}

bool CFStringGetFileSystemRepresentation(CFStringRef Str, char* Buffer, CFIndex MaxBufLen) {
  if (!Buffer || MaxBufLen < 1) return false;
  const UniChar* S = Str ? Str->Chars() : nullptr;
  const CFIndex Len = CFStringGetLength(Str);
  if (Len > INT32_MAX / 3) return false;
  for (CFIndex I = 0; I < Len; ++I)
    if (S[I] == 0) return false;  // a path cannot hold a zero byte
  CFIndex Bytes;
  if (FittingPrefix(S, Len, MaxBufLen - 1, true, Bytes) != Len) return false;
  // The prefix check refused unpaired surrogates, so every unit is written.
  const CFIndex Written = WriteUtf8(S, Len, 0, reinterpret_cast<uint8_t*>(Buffer));
  if (Written != Bytes) return false;
  Buffer[Written] = '\0';
  return true;
}

CFStringRef CFStringCreateWithFileSystemRepresentation(CFAllocatorRef Alloc, const char* Buffer) {
  if (!Buffer) return nullptr;
  return CFStringCreateWithBytes(Alloc, reinterpret_cast<const uint8_t*>(Buffer), CFIndex(std::strlen(Buffer)),
                                 kCFStringEncodingUTF8, false);
}

// ---- UTF-8 ----

CFIndex CFStringGetBytes(CFStringRef Str, CFRange Range, CFStringEncoding Encoding, uint8_t LossByte, bool,
                         uint8_t* Buffer, CFIndex MaxBufLen, CFIndex* UsedBufLen) {
  if (UsedBufLen) *UsedBufLen = 0;
  const CFIndex Len = CFStringGetLength(Str);
  if (Encoding != kCFStringEncodingUTF8 || Range.location < 0 || Range.length <= 0 ||
      Range.location + Range.length > Len || Range.length > INT32_MAX / 3)
    return 0;
  const UniChar* S = Str->Chars() + Range.location;
  CFIndex Bytes;
  CFIndex Units = FittingPrefix(S, Range.length, Buffer ? MaxBufLen : INT64_MAX, LossByte == 0, Bytes);
  if (Buffer && Units > 0) {
    if (WriteUtf8(S, Units, LossByte, Buffer) != Bytes) return 0;
  }
  if (UsedBufLen) *UsedBufLen = Bytes;
  return Units;
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const uint8_t* Bytes, CFIndex NumBytes,
                                    CFStringEncoding Encoding, bool) {
  if (Encoding != kCFStringEncodingUTF8 || NumBytes < 0 || NumBytes > INT32_MAX) return nullptr;
  auto* S = new CFString;
  if (NumBytes == 0) return S;
  // Counted first, so the text gets exactly its length.
  const int64_t N = ReadUtf8(Bytes, NumBytes, nullptr);
  if (N < 0) {
    delete S;
    return nullptr;
  }
  S->Own.resize(size_t(N));
  ReadUtf8(Bytes, NumBytes, S->Own.data());
  return S;
}

}  // namespace platform
