/*
 * Carries text between UTF-16 strings and the system's string objects, and uses those objects for
 * case mapping, UTF-8 and file paths. A call cuts its range, wraps or copies the text into a
 * system string, and reads the answer back through CFStringToUTF16, which by default also releases
 * what it reads. Strings needed only inside a call sit in a CFHolder. No-copy strings point into
 * their source, so the source has to outlive the holder.
 */
#include "core/macStringUtils.h"

#include <vector>

#include "core/SysObj.h"
#include "core/jdStringUtils.h"

using namespace platform;

namespace {

// The 1-based range cut to S: Start >= 1, Count >= 0.
void ClampRange(const UnicodeString& S, int32_t& Start, int32_t& Count) {
  const int64_t Len = int64_t(S.size());
  if (Start < 1) Start = 1;
  if (Start > Len + 1) Start = int32_t(Len + 1);
  if (Count < 0) Count = 0;
  // With 5 code units, Start 4 and Count 10, 3 + 10 exceeds 5 and Count becomes 5 - 3 = 2. The sum
  // is taken in 64 bits so a huge Count cannot overflow it.
  if (int64_t(Start) - 1 + Count > Len) Count = int32_t(Len - (Start - 1));
}

// The same for a range the caller must keep inside S: one that reaches outside
// asserts before it is cut, so no code unit beyond S is read.
void CheckRange(const UnicodeString& S, int32_t& Start, int32_t& Count) {
  // Start one past the end with Count 0 passes as an empty range.
  if (Start < 1 || Count < 0 || int64_t(Start) - 1 + Count > int64_t(S.size()))
    SYS_ASSERT(false, "Range outside the string", "macStringUtils", 0);
  ClampRange(S, Start, Count);
}

// Takes care that the system string goes back whatever happens.
struct CFHolder {
  CFTypeRef Obj;
  ~CFHolder() { ReleaseCFObject(Obj); }
};

UnicodeString MapCase(const UnicodeString& S, int32_t Start, int32_t Count, bool Upper) {
  ClampRange(S, Start, Count);
  if (Count == 0) return {};
  CFMutableStringRef M = CreateMutableCFString(S.substr(size_t(Start - 1), size_t(Count)));
  if (!M) return {};
  CFHolder Hold{M};
  if (Upper)
    CFStringUppercase(M, CFLocaleGetSystem());
  else
    CFStringLowercase(M, CFLocaleGetSystem());
  // Hold already releases M, so passing true here would release it twice.
  return CFStringToUTF16(M, false);
}

}  // namespace

CFStringRef MakeCFString(const UnicodeString& S) {
  return CFStringCreateWithCharacters(kCFAllocatorDefault, S.data(), CFIndex(S.size()));
}

CFStringRef UnicodeRangeToCFString(const UnicodeString& S, int32_t Start, int32_t Count) {
  CheckRange(S, Start, Count);
  return CFStringCreateWithCharacters(kCFAllocatorDefault, S.data() + (Start - 1), Count);
}

// kCFAllocatorNull tells the system not to free the buffer, which still belongs to S.
CFMutableStringRef UnicodeToCFStringNoCopy(const UnicodeString& S) {
  // The system string never writes into S: a mutation copies the text away first.
  return CFStringCreateMutableWithExternalCharactersNoCopy(
      kCFAllocatorDefault, const_cast<char16_t*>(S.data()), CFIndex(S.size()), CFIndex(S.size()),
      kCFAllocatorNull);
}

CFMutableStringRef CreateMutableCFString(const UnicodeString& S) {
  // A maximum length of 0 means no limit.
  CFMutableStringRef M = CFStringCreateMutable(kCFAllocatorDefault, 0);
  if (!M) {
    SYS_ASSERT(false, "cannot create mutable string", "macStringUtils", 0);
    return nullptr;
  }
  CFStringAppendCharacters(M, S.data(), CFIndex(S.size()));
  return M;
}

UnicodeString CFStringToUTF16(CFStringRef Str, bool ReleaseIt) {
  if (!Str) return {};
  // The holder is set up before the result is allocated, so Str is released even when that
  // allocation throws.
  CFHolder Hold{ReleaseIt ? Str : nullptr};
  const CFIndex N = CFStringGetLength(Str);
  UnicodeString R(size_t(N), u'\0');
  if (N > 0) CFStringGetCharacters(Str, CFRangeMake(0, N), R.data());
  return R;
}

void ReleaseCFObject(CFTypeRef Obj) {
  if (Obj) CFRelease(Obj);
}

UnicodeString FileSystemRepresentationToUnicode(std::span<const uint8_t> Bytes, int32_t Start, int32_t Count) {
  if (Start < 0) Start = 0;
  // Start is known to be non-negative here, which makes the cast to size_t valid.
  if (size_t(Start) >= Bytes.size() || Count <= 0) return {};
  size_t N = Bytes.size() - size_t(Start);
  if (size_t(Count) < N) N = size_t(Count);
  // The system reads up to a zero byte: one past the range unless the range holds one.
  std::vector<char> Z(N + 1, '\0');
  std::copy(Bytes.begin() + Start, Bytes.begin() + Start + std::ptrdiff_t(N), Z.begin());
  return CFStringToUTF16(CFStringCreateWithFileSystemRepresentation(kCFAllocatorDefault, Z.data()));
}

UnicodeString FileSystemRepresentationToUnicode(const std::string& Bytes) {
  if (Bytes.empty()) return {};
  // std::string keeps a zero after its bytes, so no copy is needed.
  return CFStringToUTF16(CFStringCreateWithFileSystemRepresentation(kCFAllocatorDefault, Bytes.c_str()));
}

std::string UnicodeToFileSystemRepresentation(const UnicodeString& S) {
  if (S.empty()) return std::string(1, '\0');
  if (S.find(u'\0') != UnicodeString::npos) return {};
  CFStringRef Str = UnicodeToCFStringNoCopy(S);
  CFHolder Hold{Str};
  // The size is an upper bound, so the result is cut back after the call.
  std::string R(size_t(CFStringGetMaximumSizeOfFileSystemRepresentation(Str)), '\0');
  if (CFStringGetFileSystemRepresentation(Str, R.data(), CFIndex(R.size()))) {
    // The representation and its zero byte, without the unused rest.
    R.resize(R.find('\0') + 1);
    return R;
  }
  // Without a system representation the text goes through UnicodeToAnsi and still gets its closing
  // zero byte.
  std::string A = UnicodeToAnsi(S);
  A.push_back('\0');
  return A;
}

UnicodeString CFUpperCase(const UnicodeString& S, int32_t Start, int32_t Count) {
  return MapCase(S, Start, Count, true);
}

UnicodeString CFLowerCase(const UnicodeString& S, int32_t Start, int32_t Count) {
  return MapCase(S, Start, Count, false);
}

std::string UnicodeToUTF8ViaCF(const UnicodeString& S, int32_t Start, int32_t Count) {
  if (S.empty()) return {};
  CheckRange(S, Start, Count);
  if (Count == 0) return {};
  CFStringRef Str = UnicodeToCFStringNoCopy(S);
  CFHolder Hold{Str};
  const CFRange Range = CFRangeMake(Start - 1, Count);
  CFIndex Bytes = 0;
  // A call without a buffer only measures; the second call, with the same range and options,
  // writes the bytes. One U+00E9 measures 2 bytes.
  if (CFStringGetBytes(Str, Range, kCFStringEncodingUTF8, 0, false, nullptr, 0, &Bytes) == 0) return {};
  std::string R(size_t(Bytes), '\0');
  CFStringGetBytes(Str, Range, kCFStringEncodingUTF8, 0, false, reinterpret_cast<uint8_t*>(R.data()), Bytes,
                   &Bytes);
  R.resize(size_t(Bytes));
  return R;
}

UnicodeString UTF8ToUnicodeViaCF(const std::string& A) {
  if (A.empty()) return {};
  return CFStringToUTF16(CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const uint8_t*>(A.data()),
                                                 CFIndex(A.size()), kCFStringEncodingUTF8, false));
}

UnicodeString UTF8ToUnicodeViaCF(const std::string& A, int32_t Start, int32_t Count) {
  if (Start < 1) Start = 1;
  if (Count <= 0 || size_t(Start) > A.size()) return {};
  // Start and Count are in bytes. A range that splits a multi-byte sequence is not valid UTF-8 and
  // so gives an empty string.
  return UTF8ToUnicodeViaCF(A.substr(size_t(Start - 1), size_t(Count)));
}
