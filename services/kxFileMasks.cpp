#include "services/kxFileMasks.h"

#include "core/jdStringUtils.h"

namespace {

// Where a star may resume: its next try is at Pos with DotCount passed.
struct TResume {
  const TMaskPart* Star = nullptr;
  int32_t Pos = 0;
  int32_t DotCount = 0;
};

void MakeLowerCopy(const UnicodeString& Name, TCheckParams& P);

// Moves a star's resume point past positions where its next part cannot match
// at once: to the next "." for a dot, to the next copy of a literal's first
// character for a literal (counting the dots passed).
void SkipToCandidate(TResume& R, const UnicodeString& Name, TCheckParams& P) {
  const TMaskPart* N = R.Star->GetNext();
  const int32_t Len = P.NameLength;
  if (N->GetKind() == TMaskPart::pk_Dot) {
    while (R.Pos <= Len && Name[size_t(R.Pos - 1)] != u'.') ++R.Pos;
  } else if (N->GetKind() == TMaskPart::pk_Equal) {
    const UnicodeString& T = static_cast<const TEqualPart*>(N)->GetText();
    if (T.empty()) return;
    if (!P.Lowered) MakeLowerCopy(Name, P);
    const char16_t C0 = T[0];
    while (R.Pos <= Len && R.Pos <= P.LowerLength && P.LowerName[size_t(R.Pos - 1)] != C0) {
      if (Name[size_t(R.Pos - 1)] == u'.') ++R.DotCount;
      ++R.Pos;
    }
  }
}

void MakeLowerCopy(const UnicodeString& Name, TCheckParams& P) {
  P.LowerName = MaskLowerCase(Name);
  P.LowerLength = int32_t(P.LowerName.size());
  P.Lowered = true;
}

// Frees the chain that starts at Head, item by item rather than by each
// item's Dispose freeing the next, so a chain's length costs no stack.
template <class T>
void FreeChain(T*& Head, T* T::*Next) {
  T* N = Head;
  Head = nullptr;
  while (N) {
    T* After = N->*Next;
    N->*Next = nullptr;
    Free(N);
    N = After;
  }
}

std::string Pos(int32_t I) { return std::to_string(I); }

std::string Quoted(char16_t C) { return "\"" + UnicodeToAnsi(UnicodeString(1, C)) + "\""; }

bool IsSeparator(char16_t C) { return C == u',' || C == u';'; }

}  // namespace

UnicodeString MaskLowerCase(const UnicodeString& S) {
  bool Ascii = true;
  for (char16_t C : S)
    if (C >= 0x80) {
      Ascii = false;
      break;
    }
  if (Ascii) {
    UnicodeString R(S.size(), u'\0');
    for (size_t I = 0; I < S.size(); ++I) R[I] = S[I] >= u'A' && S[I] <= u'Z' ? char16_t(S[I] + 32) : S[I];
    return R;
  }
  UnicodeString R = LocaleLowerCase(S);
  if (R.size() == S.size()) return R;
  // Some character lower-cases to more units: map character by character and
  // keep such a character as it is.
  R.clear();
  for (size_t I = 0; I < S.size();) {
    const size_t N = (S[I] >= 0xD800 && S[I] < 0xDC00 && I + 1 < S.size() && S[I + 1] >= 0xDC00 && S[I + 1] < 0xE000) ? 2 : 1;
    const UnicodeString C = S.substr(I, N);
    const UnicodeString L = LocaleLowerCase(C);
    R += L.size() == N ? L : C;
    I += N;
  }
  return R;
}

// ---- parts ----

void TMaskPart::Create(TMaskPart*& First, TMaskPart*& Last) {
  TRefObject::Create();
  if (!First) First = this;
  if (Last) Last->FNext = this;
  Last = this;
}

void TMaskPart::Dispose() {
  FreeChain(FNext, &TMaskPart::FNext);
  TRefObject::Dispose();
}

bool TMaskPart::Match(const UnicodeString& Name, TCheckParams& Params, int32_t Index,
                      int32_t DotCount) {
  const int32_t Len = Params.NameLength;
  const TMaskPart* P = this;
  TResume Resume;  // the latest star met
  const auto At = [&](int32_t I) { return Name[size_t(I - 1)]; };

  for (;;) {
    bool Ok = false;     // this step matched
    bool Done = false;   // the chain ended here: Ok is the answer for this path
    switch (P->FKind) {
      case pk_Equal: {
        const auto* E = static_cast<const TEqualPart*>(P);
        const int32_t N = E->GetCount();
        if (!Params.Lowered) MakeLowerCopy(Name, Params);
        if (int64_t(Index) + N - 1 > Len || int64_t(Index) + N - 1 > Params.LowerLength) break;
        // The literal holds no "." (a "." is always a part of its own), so
        // passing it adds no dots.
        if (Params.LowerName.compare(size_t(Index - 1), size_t(N), E->GetText()) != 0) break;
        Ok = true;
        Index += N;
        if (!P->FNext) {
          Done = true;
          Ok = Index == Params.LowerLength + 1;
        }
        break;
      }
      case pk_AnyChars:
        if (!P->FNext) {
          Done = Ok = true;
        } else if (Index <= Len + 1) {
          Resume = TResume{P, Index, DotCount};
          Ok = true;  // the next part is tried at Index itself first
        }
        break;
      case pk_SingleChar:
        if (Index > Len) break;
        if (At(Index) == u'.') ++DotCount;
        if (!P->FNext) {
          Done = true;
          Ok = Index == Len;
        } else {
          Ok = true;
          ++Index;
        }
        break;
      case pk_Dot: {
        const int32_t DotIndex = static_cast<const TDotChar*>(P)->GetDotIndex();
        if (Index > Len) {
          // At the end: the mask's first "." also matches a name without one.
          if (DotIndex == 0 && DotCount != 0) break;
          if (!P->FNext) {
            Done = Ok = true;
            break;
          }
          if (DotIndex != 0) break;
        } else {
          if (At(Index) != u'.') break;
          if (!P->FNext) {
            Done = true;
            Ok = Index == Len;
            break;
          }
        }
        Ok = true;
        ++Index;
        ++DotCount;
        break;
      }
    }
    if (Done && Ok) return true;
    if (Ok && !Done) {
      P = P->FNext;
      continue;
    }
    // Resume at the latest star one character further on; once it has tried
    // every position, no earlier star can help (see the header).
    if (!Resume.Star) return false;
    if (Resume.Pos <= Len && At(Resume.Pos) == u'.') ++Resume.DotCount;
    ++Resume.Pos;
    SkipToCandidate(Resume, Name, Params);
    if (Resume.Pos > Len + 1) return false;
    P = Resume.Star->FNext;
    Index = Resume.Pos;
    DotCount = Resume.DotCount;
  }
}

void TEqualPart::Create(TMaskPart*& First, TMaskPart*& Last) {
  TMaskPart::Create(First, Last);
  FKind = pk_Equal;
}

void TEqualPart::SetText(const UnicodeString& Text) {
  FText = Text;
  FCount = int32_t(Text.size());
}

void TAnyChars::Create(TMaskPart*& First, TMaskPart*& Last) {
  TMaskPart::Create(First, Last);
  FKind = pk_AnyChars;
}

void TSingleChar::Create(TMaskPart*& First, TMaskPart*& Last) {
  TMaskPart::Create(First, Last);
  FKind = pk_SingleChar;
}

void TDotChar::Create(TMaskPart*& First, TMaskPart*& Last, int32_t DotIndex) {
  TMaskPart::Create(First, Last);
  FKind = pk_Dot;
  FDotIndex = DotIndex;
}

// ---- single masks ----

void ParseSingleMask(TSingleFileMask* Mask, const UnicodeString& Text, int32_t& Pos) {
  const int32_t Len = int32_t(Text.size());
  const int32_t MaskStart = Pos;
  TMaskPart* First = Mask->FFirstPart;
  TMaskPart* Last = First;
  while (Last && Last->GetNext()) Last = Last->GetNext();
  int32_t LitStart = Pos;
  bool Quote = false;
  int32_t Dots = 0;

  // Closes the literal that ends before I; its trailing blanks go when Trim.
  const auto CloseLiteral = [&](int32_t I, bool Trim) {
    int32_t End = I - 1;
    if (Trim)
      while (End >= LitStart && End >= MaskStart && Text[size_t(End - 1)] == u' ') --End;
    if (End >= LitStart) {
      TEqualPart* E = New<TEqualPart>(First, Last);
      Mask->FFirstPart = First;
      E->SetText(MaskLowerCase(Text.substr(size_t(LitStart - 1), size_t(End - LitStart + 1))));
    }
    LitStart = I + 1;
  };
  const auto CheckQuote = [&] {
    if (Quote) throw EFileMaskParsing(" Incorrect File Mask: Brace hasn't been closed ");
  };

  for (int32_t I = Pos; I <= Len; ++I) {
    const char16_t C = Text[size_t(I - 1)];
    switch (C) {
      case u'"':
        CloseLiteral(I, false);
        Quote = !Quote;
        break;
      case u'*':
        CheckQuote();
        CloseLiteral(I, false);
        if (!Last || Last->GetKind() != TMaskPart::pk_AnyChars) {
          Last = New<TAnyChars>(First, Last);  // the chain owns its parts
        }
        Mask->FFirstPart = First;
        break;
      case u'?':
        CheckQuote();
        CloseLiteral(I, false);
        Last = New<TSingleChar>(First, Last);
        Mask->FFirstPart = First;
        break;
      case u'.':
        CheckQuote();
        CloseLiteral(I, false);
        Last = New<TDotChar>(First, Last, Dots++);
        Mask->FFirstPart = First;
        break;
      case u',':
      case u';':
      case u'|':
        CloseLiteral(I, true);
        Pos = I;
        return;
      default: break;
    }
  }
  CloseLiteral(Len + 1, true);
  Pos = Len + 1;
}

void TSingleFileMask::Dispose() {
  FreeChain(FNext, &TSingleFileMask::FNext);
  FreeParts();
  TRefObject::Dispose();
}

void TSingleFileMask::FreeParts() {
  TMaskPart* P = FFirstPart;
  FFirstPart = nullptr;
  Free(P);
}

void TSingleFileMask::SetMask(const UnicodeString& Text) {
  if (Text == FMaskText) return;
  FreeParts();
  FMaskText = Text;
  try {
    int32_t Pos = 1;
    ParseSingleMask(this, Text, Pos);
    if (Pos <= int32_t(Text.size()))
      throw EFileMaskParsing("Incorrect Single File Mask Format at pos: " + ::Pos(Pos));
  } catch (...) {
    // A failed text is not kept: setting it again must fail again.
    FreeParts();
    FMaskText.clear();
    throw;
  }
}

bool TSingleFileMask::MatchesParams(const UnicodeString& Name, TCheckParams& Params) {
  if (!FFirstPart) return false;
  return FFirstPart->Match(Name, Params, 1, 0);
}

bool TSingleFileMask::Matches(const UnicodeString& Name) {
  TCheckParams Params;
  Params.NameLength = int32_t(Name.size());
  return MatchesParams(Name, Params);
}

// ---- compound masks ----

void TCompoundFileMask::Dispose() {
  Clear();
  TRefObject::Dispose();
}

void TCompoundFileMask::Clear() {
  TSingleFileMask* I = FInclude;
  TSingleFileMask* E = FExclude;
  FInclude = FExclude = nullptr;
  Free(I);
  Free(E);
}

void TCompoundFileMask::SetMask(const UnicodeString& Text) {
  if (Text == FMaskText) return;
  Clear();
  FMaskText = Text;
  try {
    Parse(Text);
  } catch (...) {
    // A failed text is not kept: setting it again must fail again.
    Clear();
    FMaskText.clear();
    throw;
  }
}

void TCompoundFileMask::Parse(const UnicodeString& Text) {
  const int32_t Len = int32_t(Text.size());
  if (Len == 0) return;
  bool M = true, S = false, X = true;
  bool InExclude = false;
  TSingleFileMask* IncludeLast = nullptr;
  TSingleFileMask* ExcludeLast = nullptr;
  int32_t I = 1;
  while (I <= Len) {
    const char16_t C = Text[size_t(I - 1)];
    if (C == u' ') {
      ++I;
    } else if (IsSeparator(C)) {
      if (!S) throw EFileMaskParsing("Incorrect separator " + Quoted(C) + " at pos: " + Pos(I));
      while (I <= Len && IsSeparator(Text[size_t(I - 1)])) ++I;
      M = I <= Len;
      S = X = false;
    } else if (C == u'|') {
      if (!X) throw EFileMaskParsing("Incorrect Exclude File Mask Prefix " + Quoted(C) + " at pos: " + Pos(I));
      if (InExclude)
        throw EFileMaskParsing("Duplicate Exclude File Mask Prefix " + Quoted(C) + " at pos: " + Pos(I));
      InExclude = true;
      ++I;
      M = I <= Len;
      S = X = false;
    } else {
      if (!M) throw EFileMaskParsing("Incorrect char " + Quoted(C) + " at pos: " + Pos(I));
      TSingleFileMask* Mask = New<TSingleFileMask>();
      TSingleFileMask*& First = InExclude ? FExclude : FInclude;
      TSingleFileMask*& Last = InExclude ? ExcludeLast : IncludeLast;
      if (Last) Last->FNext = Mask;
      else First = Mask;
      Last = Mask;
      ParseSingleMask(Mask, Text, I);
      M = false;
      S = X = true;
    }
  }
  if (M) throw EFileMaskParsing("File Mask Expected");
}

bool TCompoundFileMask::Matches(const UnicodeString& Name) {
  // One lower-case copy serves every mask of the list; the record's storage
  // is kept from call to call.
  TCheckParams& Params = FParams;
  Params.Lowered = false;
  Params.LowerLength = 0;
  Params.NameLength = int32_t(Name.size());
  for (TSingleFileMask* E = FExclude; E; E = E->FNext)
    if (E->MatchesParams(Name, Params)) return false;
  if (!FInclude) return true;
  for (TSingleFileMask* I = FInclude; I; I = I->FNext)
    if (I->MatchesParams(Name, Params)) return true;
  return false;
}
