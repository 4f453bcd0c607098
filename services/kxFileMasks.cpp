#include "services/kxFileMasks.h"

#include "core/jdStringUtils.h"

namespace {

// The (star, position, dot passed) states of one match that were tried. Only
// chains with two or more stars need them: with one star no state can be met
// twice.
class TTriedStates {
 public:
  TTriedStates(std::vector<uint64_t>& Bits, int32_t Stars, int32_t NameLength)
      : FBits(Bits), FSlots(int64_t(NameLength) + 1), FOn(Stars >= 2) {
    if (FOn) FBits.assign(size_t((int64_t(Stars) * FSlots * 2 + 63) / 64), 0);
  }
  bool On() const { return FOn; }
  // Marks the state; true when it was marked before.
  bool TestAndSet(int32_t Star, int32_t Pos, int32_t DotCount) {
    if (!FOn) return false;
    const int64_t K = (int64_t(Star) * FSlots + (Pos - 1)) * 2 + (DotCount != 0 ? 1 : 0);
    uint64_t& W = FBits[size_t(K >> 6)];
    const uint64_t B = uint64_t(1) << (K & 63);
    const bool Was = (W & B) != 0;
    W |= B;
    return Was;
  }

 private:
  std::vector<uint64_t>& FBits;
  int64_t FSlots;
  bool FOn;
};

// Where a star may resume: its next try is at Pos with DotCount passed.
struct TResume {
  const TMaskPart* Star;
  int32_t StarNo;
  int32_t Pos;
  int32_t DotCount;
};

// A stack of resume points that lives on the call stack for the usual few stars.
class TResumeStack {
 public:
  bool Empty() const { return FCount == 0; }
  TResume& Top() { return FCount <= kInline ? FInline[FCount - 1] : FMore[size_t(FCount - kInline - 1)]; }
  void Push(const TResume& R) {
    if (FCount < kInline) FInline[FCount] = R;
    else FMore.push_back(R);
    ++FCount;
  }
  void Pop() {
    if (FCount > kInline) FMore.pop_back();
    --FCount;
  }

 private:
  static constexpr int32_t kInline = 8;
  TResume FInline[kInline];
  std::vector<TResume> FMore;
  int32_t FCount = 0;
};

void MakeLowerCopy(const UnicodeString& Name, TCheckParams& P);

// Moves a star's resume point past positions where its next part cannot match
// at once: to the next "." for a dot, to the next copy of a literal's first
// character for a literal (counting the dots passed). Only for chains whose
// states are not recorded, so no recorded state is passed over.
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
  bool Ascii = true;
  for (char16_t C : Name)
    if (C >= 0x80) {
      Ascii = false;
      break;
    }
  if (Ascii) {
    P.LowerName.resize(Name.size());
    for (size_t I = 0; I < Name.size(); ++I) {
      const char16_t C = Name[I];
      P.LowerName[I] = C >= u'A' && C <= u'Z' ? char16_t(C + 32) : C;
    }
  } else {
    P.LowerName = LocaleLowerCase(Name);
  }
  P.LowerLength = int32_t(P.LowerName.size());
  P.Lowered = true;
}

std::string Pos(int32_t I) { return std::to_string(I); }

std::string Quoted(char16_t C) { return "\"" + UnicodeToAnsi(UnicodeString(1, C)) + "\""; }

bool IsSeparator(char16_t C) { return C == u',' || C == u';'; }

}  // namespace

// ---- parts ----

void TMaskPart::Create(TMaskPart*& First, TMaskPart*& Last) {
  TRefObject::Create();
  if (!First) First = this;
  if (Last) Last->FNext = this;
  Last = this;
}

void TMaskPart::Dispose() {
  // The chain is freed part by part, not by recursion, so its length costs no stack.
  TMaskPart* N = FNext;
  FNext = nullptr;
  while (N) {
    TMaskPart* After = N->FNext;
    N->FNext = nullptr;
    Free(N);
    N = After;
  }
  TRefObject::Dispose();
}

bool TMaskPart::Match(const UnicodeString& Name, TCheckParams& Params, int32_t Index,
                      int32_t DotCount) {
  const int32_t Len = Params.NameLength;
  const TMaskPart* P = this;
  TResumeStack Stack;
  int32_t Stars = 0;  // the stars are numbered along the chain as it was parsed
  for (const TMaskPart* Q = this; Q; Q = Q->FNext)
    if (Q->FKind == pk_AnyChars) Stars = Q->FStar + 1;
  TTriedStates Tried(Params.Tried, Stars, Len);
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
        const char16_t* L = Params.LowerName.data() + (Index - 1);
        const UnicodeString& T = E->GetText();
        int32_t Dots = 0;
        int32_t K = 0;
        for (; K < N && T[size_t(K)] == L[K]; ++K)
          if (L[K] == u'.') ++Dots;
        if (K < N) break;
        Ok = true;
        DotCount += Dots;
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
        } else if (Index <= Len + 1 && !Tried.TestAndSet(P->FStar, Index, DotCount)) {
          Stack.Push(TResume{P, P->FStar, Index, DotCount});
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
    // Resume at the latest star one character further on.
    for (;;) {
      if (Stack.Empty()) return false;
      TResume& R = Stack.Top();
      if (R.Pos <= Len && At(R.Pos) == u'.') ++R.DotCount;
      ++R.Pos;
      if (!Tried.On()) SkipToCandidate(R, Name, Params);
      if (R.Pos > Len + 1 || Tried.TestAndSet(R.StarNo, R.Pos, R.DotCount)) {
        // Every later position of this star was tried before: it is exhausted.
        Stack.Pop();
        continue;
      }
      P = R.Star->FNext;
      Index = R.Pos;
      DotCount = R.DotCount;
      break;
    }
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
      E->SetText(LocaleLowerCaseCopy(Text, LitStart, End - LitStart + 1));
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
          New<TAnyChars>(First, Last)->FStar = Mask->FStars++;
        }
        Mask->FFirstPart = First;
        break;
      case u'?':
        CheckQuote();
        CloseLiteral(I, false);
        New<TSingleChar>(First, Last);
        Mask->FFirstPart = First;
        break;
      case u'.':
        CheckQuote();
        CloseLiteral(I, false);
        New<TDotChar>(First, Last, Dots++);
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
  TSingleFileMask* N = FNext;
  FNext = nullptr;
  while (N) {
    TSingleFileMask* After = N->FNext;
    N->FNext = nullptr;
    Free(N);
    N = After;
  }
  FreeParts();
  TRefObject::Dispose();
}

void TSingleFileMask::FreeParts() {
  TMaskPart* P = FFirstPart;
  FFirstPart = nullptr;
  FStars = 0;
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
