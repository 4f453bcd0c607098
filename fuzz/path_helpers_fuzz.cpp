// Outside text through the path helpers: the input decoded leniently as
// UTF-8 and cut at line feeds into a base, a second path and more parts, for
// ExpandRelativePath, MakeRelativePath, JoinPaths and JoinPath. Checks beyond
// "no crash":
// - a relative path made between two plain absolute paths (no empty, "." or
//   ".." parts) leads from the base back to the target (names compared as
//   file names are, by case folding), and never begins with "/";
// - against a plain base, the expanded path has no "." or ".." parts;
// - a relative path of plain parts expands as JoinPath joins it;
// - JoinPaths with the trailing slash is the one without, slash included.

#include <cstdint>
#include <string>
#include <vector>

#include "core/jdStringUtils.h"
#include "core/kxCaseFolding.h"
#include "fuzz/FuzzSupport.h"
#include "services/jdSystemFolders.h"

namespace {

using kxfuzz::Check;

std::vector<UnicodeString> Parts(const UnicodeString& P) {
  std::vector<UnicodeString> R;
  size_t Start = 0;
  for (;;) {
    const size_t End = P.find(u'/', Start);
    R.push_back(P.substr(Start, End == UnicodeString::npos ? UnicodeString::npos : End - Start));
    if (End == UnicodeString::npos) return R;
    Start = End + 1;
  }
}

bool IsDots(const UnicodeString& Part) { return Part == u"." || Part == u".."; }

// Absolute, and no part after the leading "/" is empty, "." or "..".
bool Plain(const UnicodeString& P) {
  if (P.empty() || P[0] != u'/') return false;
  if (P == u"/") return true;
  const std::vector<UnicodeString> R = Parts(P.substr(1));
  for (const UnicodeString& Part : R)
    if (Part.empty() || IsDots(Part)) return false;
  return true;
}

// Relative, no "." or ".." part, no empty part but a last one.
bool SimpleRelative(const UnicodeString& P) {
  if (!P.empty() && P[0] == u'/') return false;
  const std::vector<UnicodeString> R = Parts(P);
  for (size_t I = 0; I < R.size(); ++I)
    if (IsDots(R[I]) || (R[I].empty() && I + 1 < R.size())) return false;
  return true;
}

UnicodeString WithoutTrailingSlashes(UnicodeString P) {
  while (!P.empty() && P.back() == u'/') P.pop_back();
  return P;
}

void CheckRelative(const UnicodeString& Base, const UnicodeString& Target) {
  const UnicodeString Rel = MakeRelativePath(Base, Target);
  if (!IsAbsolutePath(Base) || !IsAbsolutePath(Target)) {
    Check(Rel == Target);
    return;
  }
  Check(Rel.empty() || Rel[0] != u'/');
  if (Plain(Base) && Plain(Target))
    Check(SameTextFolded(WithoutTrailingSlashes(ExpandRelativePath(Base, Rel)), WithoutTrailingSlashes(Target)));
}

void CheckExpand(const UnicodeString& Base, const UnicodeString& Rel) {
  const UnicodeString E = ExpandRelativePath(Base, Rel);
  if (!Rel.empty() && Rel[0] == u'/') {
    Check(E == Rel);
    return;
  }
  if (Plain(Base))
    for (const UnicodeString& Part : Parts(E)) Check(!IsDots(Part));
  if (!Base.empty() && SimpleRelative(Rel)) Check(E == JoinPath(Base, Rel));
}

int FuzzInput(const uint8_t* Data, size_t Size) {
  kxfuzz::StartServicesModules();
  if (Size > 4096) return 0;
  const UnicodeString Text = AnsiToUnicode(std::string(reinterpret_cast<const char*>(Data), Size));
  std::vector<UnicodeString> Texts;
  for (size_t Start = 0;;) {
    const size_t End = Text.find(u'\n', Start);
    Texts.push_back(Text.substr(Start, End == UnicodeString::npos ? UnicodeString::npos : End - Start));
    if (End == UnicodeString::npos || Texts.size() == 16) break;
    Start = End + 1;
  }
  const UnicodeString Base = Texts[0], Other = Texts.size() > 1 ? Texts[1] : UnicodeString(u"/");

  CheckRelative(Base, Other);
  CheckRelative(Other, Base);
  CheckExpand(Base, Other);
  CheckExpand(u"/a/b", Base);

  const UnicodeString Joined = JoinPaths(Texts, false);
  Check(Joined.compare(0, Texts[0].size(), Texts[0]) == 0);
  Check(JoinPaths(Texts, true) == IncludeTrailingSlash(Joined));
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
