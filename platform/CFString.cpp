#include "platform/CFString.h"

#include <pthread.h>
#include <unicode/coll.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/AsciiCollation.h"
#include "platform/LeadCollation.h"

namespace platform {

namespace {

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
  AsciiCollation* Ascii;  // nil when the shortcut does not follow this collator
  LeadCollation* Lead;    // the first-unit shortcut, made once the collator has been busy
  uint32_t CollatorCalls; // comparisons sent to the collator before Lead was made
};
struct TThreadCollators {
  uint32_t Generation;
  TCollatorSlot Tertiary;
  TCollatorSlot Secondary;
  bool Armed;
  UErrorCode Err;  // the collator's status out of the stack frame, so calling it can end a comparison
};
constinit thread_local TThreadCollators Collators{};

void CloseSlot(TCollatorSlot& S) {
  if (S.Collator) ucol_close(S.Collator);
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

UCollator* OpenCollator(const std::string& Id, UCollationStrength Strength) {
  UErrorCode Err = U_ZERO_ERROR;
  UCollator* C = ucol_open(Id.c_str(), &Err);
  if (U_FAILURE(Err)) {
    if (C) ucol_close(C);
    Err = U_ZERO_ERROR;
    C = ucol_open("", &Err);
    if (U_FAILURE(Err)) return nullptr;
  }
  ucol_setStrength(C, Strength);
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
    S.Collator = OpenCollator(IcuLocaleId(CollationLocaleName()), CaseInsensitive ? UCOL_SECONDARY : UCOL_TERTIARY);
    if (!S.Collator) return nullptr;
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
// locale has not moved, else a fresh one; nil when none opens.
inline const TCollatorSlot* ThreadCollator(bool CaseInsensitive) {
  TThreadCollators& T = Collators;
  const TCollatorSlot& S = CaseInsensitive ? T.Secondary : T.Tertiary;
  if (S.Collator && T.Generation == CollationGeneration.load(std::memory_order_acquire)) return &S;
  return OpenThreadCollator(CaseInsensitive);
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
    if (const TCollatorSlot* S = ThreadCollator(Caseless)) {
      // Texts that start in ASCII may be decided by the shortcut.
      if (S->Ascii && (LenA == 0 || A[0] < 128) && (LenB == 0 || B[0] < 128)) {
        const int32_t R = S->Ascii->Compare(A, LenA, B, LenB);
        if (R != AsciiCollation::Undecided) return R;
      }
      UErrorCode Err = U_ZERO_ERROR;
      const UCollationResult R = icu::Collator::fromUCollator(S->Collator)
                                     ->compare(LenA ? A : u"", int32_t(LenA), LenB ? B : u"", int32_t(LenB), Err);
      return R == UCOL_LESS ? kCFCompareLessThan : (R == UCOL_GREATER ? kCFCompareGreaterThan : kCFCompareEqualTo);
    }
  }
  if (Caseless) {
    UErrorCode Err = U_ZERO_ERROR;
    return Sign(u_strCaseCompare(LenA ? A : u"", int32_t(LenA), LenB ? B : u"", int32_t(LenB),
                                 U_FOLD_CASE_DEFAULT, &Err));
  }
  CFIndex N = LenA < LenB ? LenA : LenB;
  for (CFIndex I = 0; I < N; ++I)
    if (A[I] != B[I]) return Sign(int64_t(A[I]) - int64_t(B[I]));
  return Sign(LenA - LenB);
}

// The collator's answer, as the last step of a comparison: UCollationResult
// has CFComparisonResult's values, so this compiles to a jump into ICU.
CFComparisonResult CollatorCompare(const TCollatorSlot& S, const UniChar* A, CFIndex LenA, const UniChar* B,
                                   CFIndex LenB) {
  UErrorCode& Err = Collators.Err;
  Err = U_ZERO_ERROR;
  return icu::Collator::fromUCollator(S.Collator)
      ->compare(LenA ? A : u"", int32_t(LenA), LenB ? B : u"", int32_t(LenB), Err);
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

void MapCase(CFMutableStringRef Str, TCaseMapper Mapper) {
  if (!Str || Str->Length() == 0 || Str->Length() > INT32_MAX / 3) return;
  MakeOwn(Str);
  const std::u16string Src = Str->Own;
  UErrorCode Err = U_ZERO_ERROR;
  int32_t N = Mapper(nullptr, 0, Src.data(), int32_t(Src.size()), "", &Err);
  if (Err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(Err)) return;
  std::u16string Dst(size_t(N), u'\0');
  Err = U_ZERO_ERROR;
  Mapper(Dst.data(), N, Src.data(), int32_t(Src.size()), "", &Err);
  if (U_SUCCESS(Err)) Str->Own = std::move(Dst);
}

}  // namespace

void CFStringUppercase(CFMutableStringRef Str, CFLocaleRef) { MapCase(Str, u_strToUpper); }
void CFStringLowercase(CFMutableStringRef Str, CFLocaleRef) { MapCase(Str, u_strToLower); }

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
  UErrorCode Err = U_ZERO_ERROR;
  int32_t Written = 0;
  u_strToUTF8(Buffer, int32_t(MaxBufLen - 1), &Written, Len ? S : u"", int32_t(Len), &Err);
  if (U_FAILURE(Err) || Written != Bytes) return false;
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
    UErrorCode Err = U_ZERO_ERROR;
    int32_t Written = 0;
    u_strToUTF8WithSub(reinterpret_cast<char*>(Buffer), int32_t(MaxBufLen < INT32_MAX ? MaxBufLen : INT32_MAX),
                       &Written, S, int32_t(Units), LossByte, nullptr, &Err);
    if (U_FAILURE(Err) || Written != Bytes) return 0;
  }
  if (UsedBufLen) *UsedBufLen = Bytes;
  return Units;
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const uint8_t* Bytes, CFIndex NumBytes,
                                    CFStringEncoding Encoding, bool) {
  if (Encoding != kCFStringEncodingUTF8 || NumBytes < 0 || NumBytes > INT32_MAX) return nullptr;
  auto* S = new CFString;
  if (NumBytes == 0) return S;
  const char* Src = reinterpret_cast<const char*>(Bytes);
  UErrorCode Err = U_ZERO_ERROR;
  int32_t N = 0;
  u_strFromUTF8(nullptr, 0, &N, Src, int32_t(NumBytes), &Err);
  if (Err == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(Err)) {
    S->Own.resize(size_t(N));
    Err = U_ZERO_ERROR;
    u_strFromUTF8(S->Own.data(), N, nullptr, Src, int32_t(NumBytes), &Err);
  }
  if (U_FAILURE(Err)) {
    delete S;
    return nullptr;
  }
  return S;
}

}  // namespace platform
