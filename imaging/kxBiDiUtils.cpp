// Resolution of embedding levels after the Unicode Bidirectional Algorithm, in
// the shape of its reference implementation:
//   explicit  - embeddings and overrides (RLE, LRE, RLO, LRO, PDF) raise the
//               level of what follows them, recursively, up to level 62; the
//               controls themselves become BN;
//   weak      - a state machine over the classes resolves numbers, separators,
//               terminators and marks; characters whose class depends on what
//               follows are counted in a deferred run and resolved together;
//   neutrals  - a second state machine gives runs of neutrals the direction of
//               their surroundings, or of the embedding;
//   implicit  - levels rise by the class against the level's parity.
// Isolates, bracket pairs and the line rules L1, L3, L4 are not part of it.
// Every element access and every level change is checked: a violation raises
// ERangeError, which ResolveBiDiRuns turns into a result of 0.

#include "imaging/kxBiDiUtils.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string>

#include "core/SysObj.h"
#include "core/jdTypes.h"
#include "core/kxUTF8.h"

namespace {

// The class table as the compiler builds it: it lies in the program's
// read-only data, so nothing is written at start and a text touches only the
// pages of the code points it holds.
constexpr std::array<uint8_t, 65536> MakeBiDiClassTable() {
  std::array<uint8_t, 65536> T{};
  const auto SetClass = [&T](uint32_t First, uint32_t Last, TBiDiType C) {
    for (uint32_t P = First; P <= Last; ++P) T[P] = C;
  };
  SetClass(0, 0xFFFF, bdON);
  T[0x0020] = bdWS;
  T[0x002C] = bdCS;
  T[0x002E] = bdCS;
  T[0x002F] = bdCS;
  SetClass(0x0030, 0x0039, bdEN);
  SetClass(0x0041, 0x005A, bdL);
  SetClass(0x0061, 0x007A, bdL);
  SetClass(0x00C0, 0x00F6, bdL);
  SetClass(0x00F9, 0x02A8, bdL);
  SetClass(0x0300, 0x037F, bdNSM);
  SetClass(0x0401, 0x044F, bdL);
  SetClass(0x0451, 0x045C, bdL);
  SetClass(0x0591, 0x05F4, bdR);
  SetClass(0x0621, 0x064A, bdAL);
  SetClass(0x064B, 0x0652, bdNSM);
  SetClass(0x0660, 0x0669, bdAN);
  SetClass(0x066E, 0x06D3, bdAL);
  SetClass(0x06F0, 0x06F9, bdAN);
  T[0x202A] = bdLRE;
  T[0x202B] = bdRLE;
  T[0x202C] = bdPDF;
  T[0x202D] = bdLRO;
  T[0x202E] = bdRLO;
  T[0x202F] = bdCS;
  return T;
}

}  // namespace

constinit const std::array<uint8_t, 65536> BiDiClassTable = MakeBiDiClassTable();

namespace {

constexpr const char* ModuleName = "kxBiDiUtils";
// The first level an embedding may not reach.
constexpr int32_t MaxEmbeddingLevel = 63;

// Checked access to one entry of the runs.
template <class T>
T& At(std::span<T> Runs, int64_t Index) {
  if (Index < 0 || Index >= int64_t(Runs.size())) throw ERangeError();
  return Runs[size_t(Index)];
}

// A non-empty range Start .. Start + Count - 1 (in the caller's counting) must lie
// within First .. Last.
void CheckRange(int64_t Start, int64_t Count, int64_t First, int64_t Last) {
  if (Count > 0 && (Start < First || Start + Count - 1 > Last)) throw ERangeError();
}

bool IsStrongRtl(uint8_t T) { return T == bdR || T == bdAL; }

// ---- explicit levels ----

// Walks Runs[APos .. APos + Count - 1] at Level with the override class Override
// (bdON for none); Nested is set inside an embedding, which a PDF ends. Returns
// the number of characters consumed.
int32_t ResolveExplicit(std::span<TBiDiRun> Runs, int32_t APos, int32_t Count, int32_t Level,
                        uint8_t Override, bool Nested) {
  int32_t i = 0;
  while (i < Count) {
    TBiDiRun& R = At(Runs, int64_t(APos) + i);
    uint8_t T = R.BiDiType;
    if (T < bdRLO) {
      R.Level = uint16_t(Level);
      if (Override != bdON && T != bdBN) R.BiDiType = Override;
    } else if (T == bdRLE || T == bdRLO || T == bdLRE || T == bdLRO) {
      bool Rtl = T == bdRLE || T == bdRLO;
      int32_t NewLevel = Rtl ? GreaterOddLevel(Level) : GreaterEvenLevel(Level);
      if (NewLevel < MaxEmbeddingLevel) {
        R.Level = uint16_t(NewLevel);
        R.BiDiType = bdBN;
        uint8_t NewOverride = T == bdRLO ? uint8_t(bdR) : T == bdLRO ? uint8_t(bdL) : uint8_t(bdON);
        i += ResolveExplicit(Runs, int32_t(int64_t(APos) + i + 1), Count - i - 1, NewLevel,
                             NewOverride, true);
      }
      // Too deep: the control keeps its class, which fails the weak step.
    } else if (T == bdPDF) {
      R.BiDiType = bdBN;
      R.Level = uint16_t(Level);
      if (Nested) return i + 1;
    }
    ++i;
  }
  return i;
}

// ---- weak types ----

// Action words: bits 0-3 the class for the current character, bits 8-11 the
// class for the deferred run, bits 4-7 all set to defer the current character.
// The classes as these words number them:
enum : uint16_t { wxx = 0, wON = 1, wEN = 2, wAN = 3, wR = 4, wL = 5 };
constexpr uint16_t WeakDefer = 0x00F0;

struct TWeakCell {
  uint16_t Action;
  uint8_t Next;
};

constexpr TWeakCell N(uint8_t S) { return {0, S}; }                                   // no action
constexpr TWeakCell C(uint16_t X, uint8_t S) { return {X, S}; }                       // current := X
constexpr TWeakCell D(uint8_t S) { return {WeakDefer, S}; }                           // defer current
constexpr TWeakCell Rn(uint16_t R, uint8_t S) { return {uint16_t(R << 8), S}; }       // run := R
constexpr TWeakCell RC(uint16_t R, uint16_t X, uint8_t S) { return {uint16_t(R << 8 | X), S}; }
constexpr TWeakCell RD(uint16_t R, uint8_t S) { return {uint16_t(R << 8 | WeakDefer), S}; }
constexpr TWeakCell BN20 = {0, 20};

constexpr int32_t WeakStateCount = 21;
constexpr int32_t WeakClassCount = 11;  // ON .. ET, then BN

// States: 0 after AL, 1 after R, 2 after L, 3-5 a neutral after AL, R, L, 6 ET
// after R, 7 ET after L, 8 EN/AN after AL, 9 AN after R, 10 EN after R, 11 AN
// after L, 12 EN after L, 13-17 a separator after 8-12, 18 ET after 10, 19 ET
// after 12; 20 is reached only through BN, which is handled before the lookup.
constexpr TWeakCell WeakTable[WeakStateCount][WeakClassCount] = {
    //        ON            L             R             AN            EN                AL               NSM              CS               ES               ET               BN
    /* 0*/ {N(3),         N(2),         N(1),         N(8),         C(wAN, 8),        C(wR, 0),        C(wR, 0),        C(wON, 3),       C(wON, 3),       C(wON, 3),       BN20},
    /* 1*/ {N(4),         N(2),         N(1),         N(9),         C(wEN, 10),       C(wR, 0),        C(wR, 1),        C(wON, 4),       C(wON, 4),       D(6),            BN20},
    /* 2*/ {N(5),         N(2),         N(1),         N(11),        C(wL, 12),        C(wR, 0),        C(wL, 2),        C(wON, 5),       C(wON, 5),       D(7),            BN20},
    /* 3*/ {N(3),         N(2),         N(1),         N(8),         C(wAN, 8),        C(wR, 0),        C(wON, 3),       C(wON, 3),       C(wON, 3),       C(wON, 3),       BN20},
    /* 4*/ {N(4),         N(2),         N(1),         N(9),         C(wEN, 10),       C(wR, 0),        C(wON, 4),       C(wON, 4),       C(wON, 4),       D(6),            BN20},
    /* 5*/ {N(5),         N(2),         N(1),         N(11),        C(wL, 12),        C(wR, 0),        C(wON, 5),       C(wON, 5),       C(wON, 5),       D(7),            BN20},
    /* 6*/ {Rn(wON, 4),   Rn(wON, 2),   Rn(wON, 1),   Rn(wON, 9),   RC(wEN, wEN, 10), RC(wON, wR, 0),  D(6),            RC(wON, wON, 4), RC(wON, wON, 4), D(6),            BN20},
    /* 7*/ {Rn(wON, 5),   Rn(wON, 2),   Rn(wON, 1),   Rn(wON, 11),  RC(wL, wL, 12),   RC(wON, wR, 0),  D(7),            RC(wON, wON, 5), RC(wON, wON, 5), D(7),            BN20},
    /* 8*/ {N(3),         N(2),         N(1),         N(8),         C(wAN, 8),        C(wR, 0),        C(wAN, 8),       D(13),           C(wON, 3),       C(wON, 3),       BN20},
    /* 9*/ {N(4),         N(2),         N(1),         N(9),         C(wEN, 10),       C(wR, 0),        C(wAN, 9),       D(14),           C(wON, 4),       D(6),            BN20},
    /*10*/ {N(4),         N(2),         N(1),         N(9),         C(wEN, 10),       C(wR, 0),        C(wEN, 10),      D(15),           D(15),           C(wEN, 18),      BN20},
    /*11*/ {N(5),         N(2),         N(1),         N(11),        C(wL, 12),        C(wR, 0),        C(wAN, 11),      D(16),           C(wON, 5),       D(7),            BN20},
    /*12*/ {N(5),         N(2),         N(1),         N(11),        C(wL, 12),        C(wR, 0),        C(wL, 12),       D(17),           D(17),           C(wL, 19),       BN20},
    /*13*/ {Rn(wON, 3),   Rn(wON, 2),   Rn(wON, 1),   Rn(wAN, 8),   RC(wAN, wAN, 8),  RC(wON, wR, 0),  RC(wON, wON, 3), RC(wON, wON, 3), RC(wON, wON, 3), RC(wON, wON, 3), BN20},
    /*14*/ {Rn(wON, 4),   Rn(wON, 2),   Rn(wON, 1),   Rn(wAN, 9),   RC(wON, wEN, 10), RC(wON, wR, 0),  RC(wON, wON, 4), RC(wON, wON, 4), RC(wON, wON, 4), RD(wON, 6),      BN20},
    /*15*/ {Rn(wON, 4),   Rn(wON, 2),   Rn(wON, 1),   Rn(wON, 9),   RC(wEN, wEN, 10), RC(wON, wR, 0),  RC(wON, wON, 4), RC(wON, wON, 4), RC(wON, wON, 4), RD(wON, 6),      BN20},
    /*16*/ {Rn(wON, 5),   Rn(wON, 2),   Rn(wON, 1),   Rn(wAN, 11),  RC(wON, wL, 12),  RC(wON, wR, 0),  RC(wON, wON, 5), RC(wON, wON, 5), RC(wON, wON, 5), RD(wON, 7),      BN20},
    /*17*/ {Rn(wON, 5),   Rn(wON, 2),   Rn(wON, 1),   Rn(wON, 11),  RC(wL, wL, 12),   RC(wON, wR, 0),  RC(wON, wON, 5), RC(wON, wON, 5), RC(wON, wON, 5), RD(wON, 7),      BN20},
    /*18*/ {N(4),         N(2),         N(1),         N(9),         C(wEN, 10),       C(wR, 0),        C(wEN, 18),      C(wON, 4),       C(wON, 4),       C(wEN, 18),      BN20},
    /*19*/ {N(5),         N(2),         N(1),         N(11),        C(wL, 12),        C(wR, 0),        C(wL, 19),       C(wON, 5),       C(wON, 5),       C(wL, 19),       BN20},
    /*20*/ {N(20),        N(20),        N(20),        N(20),        N(20),            N(20),           N(20),           N(20),           N(20),           N(20),           N(20)},
};

// A weak action's class code as a class; bdBN stands for "none".
uint8_t WeakClass(uint16_t Code) {
  switch (Code) {
    case wON: return bdON;
    case wEN: return bdEN;
    case wAN: return bdAN;
    case wR: return bdR;
    case wL: return bdL;
    default: return bdBN;
  }
}

// Gives the Run characters just before Pos (0-based, in the array) class T.
void SetDeferredRun(std::span<TBiDiRun> Runs, int64_t Pos, int32_t Run, uint8_t T) {
  for (int64_t k = Pos - Run; k < Pos; ++k) At(Runs, k).BiDiType = T;
}

void ResolveWeak(std::span<TBiDiRun> Runs, int32_t APos, int32_t Count, int32_t Level) {
  int32_t State = IsOddLevel(Level) ? 1 : 2;
  int32_t RunCount = 0;
  for (int32_t i = 0; i < Count; ++i) {
    int64_t P = int64_t(APos) + i;
    TBiDiRun& R = At(Runs, P);
    uint8_t T = R.BiDiType;
    if (T == bdBN) {
      bool Taken = false;
      if (i + 1 < Count) {
        const TBiDiRun& Next = At(Runs, P + 1);
        if (Next.Level != Level && Next.BiDiType != bdBN) {
          // The last BN before a level change stands for the start of that run.
          if (Next.Level > Level) R.Level = Next.Level;
          R.BiDiType = EmbeddingDirection(Next.Level);
          T = R.BiDiType;
          Taken = true;
        }
      }
      if (!Taken) {
        // A BN inside a deferred run goes with it; one outside any run starts none.
        if (RunCount > 0) ++RunCount;
        continue;
      }
    }
    if (T == bdS || T == bdWS || T == bdB) {
      R.BiDiType = bdON;
      T = bdON;
    }
    if (T >= bdRLO) {
      SYS_ASSERT(false, " Invalid charecter state ", ModuleName, 555);
      throw ERangeError();
    }
    const TWeakCell& Cell = WeakTable[State][T];
    uint8_t RunClass = WeakClass(uint16_t((Cell.Action >> 8) & 0xF));
    if (RunClass != bdBN) {
      SetDeferredRun(Runs, P, RunCount, RunClass);
      RunCount = 0;
    }
    uint8_t NewClass = WeakClass(uint16_t(Cell.Action & 0xF));
    if (NewClass != bdBN) R.BiDiType = NewClass;
    if ((Cell.Action & WeakDefer) == WeakDefer) ++RunCount;
    State = Cell.Next;
  }
  // Separators at the end have no number after them.
  for (int64_t P = int64_t(APos) + Count - 1; P > APos; --P) {
    TBiDiRun& R = At(Runs, P);
    if (R.BiDiType != bdCS) break;
    R.BiDiType = bdON;
  }
}

// ---- neutral types ----

// Action words: bits 0-3 the class for the character (0 none, 1 L, 2 R), bits
// 4-7 the class for the deferred run (0 none, 1 L, 2 R, 3 the embedding
// direction), bit 8 adds the character to the run.
constexpr uint16_t NeutralIn = 0x100;
constexpr uint16_t nL = 1;  // the table never gives a character R (2) directly
constexpr uint16_t RunL = 0x10, RunR = 0x20, RunE = 0x30;

enum : uint8_t { nsR, nsL, nsRN, nsLN, nsA, nsNA };  // r, l, rn, ln, a, na

struct TNeutralCell {
  uint16_t Action;
  uint8_t Next;
};

//                                         ON                   L             R             AN            EN
constexpr TNeutralCell NeutralTable[6][5] = {
    /* r */ {{NeutralIn, nsRN}, {0, nsL},    {0, nsR},    {0, nsR},    {0, nsR}},
    /* l */ {{NeutralIn, nsLN}, {0, nsL},    {0, nsR},    {0, nsA},    {nL, nsL}},
    /* rn*/ {{NeutralIn, nsRN}, {RunE, nsL}, {RunR, nsR}, {RunR, nsR}, {RunR, nsR}},
    /* ln*/ {{NeutralIn, nsLN}, {RunL, nsL}, {RunE, nsR}, {RunE, nsA}, {RunL | nL, nsL}},
    /* a */ {{NeutralIn, nsNA}, {0, nsL},    {0, nsR},    {0, nsA},    {nL, nsL}},
    /* na*/ {{NeutralIn, nsNA}, {RunE, nsL}, {RunR, nsR}, {RunR, nsA}, {RunE, nsL}},
};

// The class an action gives the deferred run; bdON for none.
uint8_t GetDeferredNeutrals(uint16_t Action, int32_t Level) {
  switch ((Action >> 4) & 0xF) {
    case 0: return bdON;
    case 1: return bdL;
    case 2: return bdR;
    case 3: return EmbeddingDirection(Level);
    default:
      SYS_ASSERT(false, "GetDeferredNeutrals returns an Incorect Value", ModuleName, 647);
      return EmbeddingDirection(Level);
  }
}

// The class an action gives the current character; bdON for none.
uint8_t GetResolvedNeutrals(uint16_t Action) {
  uint16_t Code = Action & 0xF;
  switch (Code) {
    case 0: return bdON;
    case 1: return bdL;
    case 2: return bdR;
    case 3:
      SYS_ASSERT(false, "GetResolvedNeutrals returns an Incorrect Value", ModuleName, 665);
      return bdON;
    default:
      SYS_ASSERT(false, "GetResolvedNeutrals(Action) is an Incorrect Parameter", ModuleName, 670);
      return bdON;
  }
}

void ResolveNeutrals(std::span<TBiDiRun> Runs, int32_t APos, int32_t Count, int32_t Level) {
  int32_t State = IsOddLevel(Level) ? nsR : nsL;
  int32_t RunCount = 0;
  int32_t CurLevel = Level;
  for (int32_t i = 0; i < Count; ++i) {
    int64_t P = int64_t(APos) + i;
    TBiDiRun& R = At(Runs, P);
    uint8_t T = R.BiDiType;
    if (T == bdBN) {
      if (RunCount > 0) ++RunCount;
      continue;
    }
    if (T > bdEN) {
      SYS_ASSERT(false, "Value of Runs[APos + i].BiDiType is Incorect " + std::to_string(i),
                 ModuleName, 707);
      continue;
    }
    const TNeutralCell& Cell = NeutralTable[State][T];
    uint8_t RunClass = GetDeferredNeutrals(Cell.Action, CurLevel);
    if (RunClass != bdON) {
      SetDeferredRun(Runs, P, RunCount, RunClass);
      RunCount = 0;
    }
    uint8_t NewClass = GetResolvedNeutrals(Cell.Action);
    if (NewClass != bdON) R.BiDiType = NewClass;
    if (Cell.Action & NeutralIn) ++RunCount;
    State = Cell.Next;
    CurLevel = R.Level;
  }
  // The end of the range closes the open run like a character of the
  // embedding's direction.
  uint8_t RunClass = GetDeferredNeutrals(NeutralTable[State][EmbeddingDirection(CurLevel)].Action,
                                         CurLevel);
  if (RunClass != bdON) SetDeferredRun(Runs, int64_t(APos) + Count, RunCount, RunClass);
}

// ---- implicit levels ----

void ResolveImplicit(std::span<TBiDiRun> Runs, int32_t APos, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) {
    TBiDiRun& R = At(Runs, int64_t(APos) + i);
    int32_t Rise = 0;
    bool Odd = IsOddLevel(R.Level);
    switch (R.BiDiType) {
      case bdL: Rise = Odd ? 1 : 0; break;
      case bdR: Rise = Odd ? 0 : 1; break;
      case bdAN:
      case bdEN: Rise = Odd ? 1 : 2; break;
      default: break;
    }
    if (int32_t(R.Level) + Rise > 0xFFFF) throw ERangeError();
    R.Level = uint16_t(R.Level + Rise);
  }
}

template <class T, class ClassOf>
int32_t FirstStrongLevel(int32_t Count, T First, ClassOf Class) {
  for (int32_t i = 0; i < Count; ++i) {
    uint8_t C = Class(First + i);
    if (C == bdL) return 0;
    if (IsStrongRtl(C)) return 1;
  }
  return 0;
}

}  // namespace

void InitBiDiClassTable() {}

int32_t GetBaseLevel(const UnicodeString& Text, int32_t Start, int32_t Count) {
  CheckRange(Start, Count, 1, int64_t(Text.size()));
  if (Count <= 0) return 0;
  const char16_t* P = Text.data() + (Start - 1);
  return FirstStrongLevel(Count, P, [](const char16_t* Q) { return BiDiClassTable[*Q]; });
}

int32_t GreaterOddLevel(int32_t L) {
  int64_t R = IsOddLevel(L) ? int64_t(L) + 2 : int64_t(L) + 1;
  if (R > INT32_MAX) throw ERangeError();
  return int32_t(R);
}

int32_t GreaterEvenLevel(int32_t L) {
  int64_t R = IsOddLevel(L) ? int64_t(L) + 1 : int64_t(L) + 2;
  if (R > INT32_MAX) throw ERangeError();
  return int32_t(R);
}

uint8_t EmbeddingDirection(int32_t L) { return IsOddLevel(L) ? uint8_t(bdR) : uint8_t(bdL); }

namespace {

// The run walk of SplitBiDiRunsRange and SplitBiDiRunsUTF8. Next(Pos) gives the
// class of the character at Pos and moves Pos past it; positions run from
// First to End (exclusive), in characters or bytes.
template <class TNext>
int32_t SplitRuns(int32_t First, int64_t End, TBiDiRunProc Callback, void* Data, TNext Next) {
  uint8_t RunClass = bdL;
  int32_t RunStart = First;
  int32_t Pos = First;
  while (Pos < End) {
    int32_t CharStart = Pos;
    uint8_t T = Next(Pos);
    if (T == bdNSM || T == RunClass) continue;
    // The run before the first character of another class (none when it is empty).
    if (CharStart > RunStart) Callback(Data, RunStart, CharStart - RunStart, TBiDiRun{0, RunClass, RunClass});
    RunClass = T;
    RunStart = CharStart;
  }
  if (Pos > RunStart) Callback(Data, RunStart, Pos - RunStart, TBiDiRun{0, RunClass, RunClass});
  return Pos - First;
}

}  // namespace

int32_t SplitBiDiRunsRange(const UnicodeString& Text, int32_t Index, int32_t Count,
                           TBiDiRunProc Callback, void* Data) {
  if (!Callback) return 0;
  CheckRange(Index, Count, 1, int64_t(Text.size()));
  if (Count <= 0) return Count;
  SplitRuns(Index, int64_t(Index) + Count, Callback, Data,
            [&](int32_t& Pos) { return BiDiClassTable[Text[size_t(Pos++ - 1)]]; });
  return Count;
}

int32_t SplitBiDiRunsUTF8(const std::string& Text, int32_t Start, int32_t Count,
                          TBiDiRunProc Callback, void* Data) {
  if (!Callback) return 0;
  CheckRange(Start, Count, 1, int64_t(Text.size()));
  if (Count <= 0) return 0;
  // A sequence cut off by the end of the text asserts in the reader and stops
  // there; the walk never passes the text.
  return SplitRuns(Start, int64_t(Start) + Count, Callback, Data,
                   [&](int32_t& Pos) { return BiDiClassOf(ReadUTF8CodePoint(Text, Pos)); });
}

int32_t SplitBiDiRuns(const UnicodeString& Text, int32_t Start, int32_t Count,
                      TBiDiTextRunProc Callback, void* Data, bool SplitMarks) {
  if (Start < 1) Start = 1;
  int64_t Available = int64_t(Text.size()) - Start + 1;
  if (Count > Available) Count = int32_t(std::max<int64_t>(Available, 0));
  if (!Callback || Count <= 0) return 0;
  const int32_t End = Start + Count;  // one past the last position
  int32_t Pos = Start;
  while (Pos < End) {
    TBiDiTextRun Run;
    uint8_t RunClass = BiDiClassTable[Text[size_t(Pos - 1)]];
    Run.Start = Pos;
    ++Pos;
    while (Pos < End) {
      uint8_t T = BiDiClassTable[Text[size_t(Pos - 1)]];
      if (T == RunClass || (T == bdNSM && !SplitMarks)) {
        ++Pos;
        continue;
      }
      if (RunClass == bdNSM && !SplitMarks) {
        // Leading marks belong to the character after them.
        RunClass = T;
        ++Pos;
      }
      break;
    }
    Run.Run = TBiDiRun{0, RunClass, RunClass};
    Callback(Data, Text, Run, Pos - Run.Start);
  }
  return Count;
}

int32_t GetRunsBaseLevel(std::span<const TBiDiRun> Runs, int32_t Start, int32_t Count) {
  CheckRange(Start, Count, 0, int64_t(Runs.size()) - 1);
  if (Count <= 0) return 0;
  const TBiDiRun* P = Runs.data() + Start;
  return FirstStrongLevel(Count, P, [](const TBiDiRun* Q) { return Q->BiDiType; });
}

int32_t ResolveBiDiRuns(std::span<TBiDiRun> Runs, int32_t APos, int32_t Count,
                        TRunDirectionOverride Mode) {
  try {
    int32_t Level;
    uint8_t Override = bdON;
    switch (Mode) {
      case rdeL2R: Level = GreaterEvenLevel(0); break;
      case rdoL2R: Level = GreaterEvenLevel(0); Override = bdL; break;
      case rdeR2L: Level = GreaterOddLevel(0); break;
      case rdoR2L: Level = GreaterOddLevel(0); Override = bdR; break;
      default: Level = GetRunsBaseLevel(Runs, APos, Count); break;
    }
    ResolveExplicit(Runs, APos, Count, Level, Override, false);
    ResolveWeak(Runs, APos, Count, Level);
    ResolveNeutrals(Runs, APos, Count, Level);
    ResolveImplicit(Runs, APos, Count);
    return Count;
  } catch (...) {
    // Whatever stopped the resolution, the caller gets 0 and keeps the entries as they are.
    return 0;
  }
}

int32_t ReorderBiDiRuns(std::span<const TBiDiRun> Runs, int32_t Start, int32_t Count,
                        std::vector<int32_t>& Map) {
  Map.assign(size_t(std::max(Count, 0)), 0);
  if (Count <= 0) return Count;
  CheckRange(Start, Count, 0, int64_t(Runs.size()) - 1);
  std::vector<uint16_t> Levels(static_cast<size_t>(Count));
  for (int32_t k = 0; k < Count; ++k) {
    Map[size_t(k)] = Start + k;
    Levels[size_t(k)] = Runs[size_t(Start + k)].Level;
  }
  // From the highest level H down to 1, every stretch of characters of at least
  // that level is reversed. A reversal keeps each position's level class, so
  // all thresholds between two neighbouring levels that occur reverse the same
  // stretches: only the parity of their number matters, and the walk visits the
  // occurring levels only.
  std::vector<uint16_t> Occurring = Levels;
  std::sort(Occurring.begin(), Occurring.end(), std::greater<>());
  Occurring.erase(std::unique(Occurring.begin(), Occurring.end()), Occurring.end());
  for (size_t j = 0; j < Occurring.size() && Occurring[j] >= 1; ++j) {
    int32_t Below = j + 1 < Occurring.size() ? Occurring[j + 1] : 0;
    if (((Occurring[j] - Below) & 1) == 0) continue;
    const uint16_t Level = Occurring[j];
    int32_t k = 0;
    while (k < Count) {
      if (Levels[size_t(k)] < Level) {
        ++k;
        continue;
      }
      int32_t First = k;
      while (k < Count && Levels[size_t(k)] >= Level) ++k;
      std::reverse(Map.begin() + First, Map.begin() + k);
      std::reverse(Levels.begin() + First, Levels.begin() + k);
    }
  }
  return Count;
}

int32_t RunDirectionChange(const TBiDiRun& Run) {
  if (IsStrongRtl(Run.OrigType)) return Run.BiDiType == bdL ? 3 : 0;
  return Run.BiDiType == bdR ? 4 : 0;
}

void kxBiDiUtils_Init() { InitBiDiClassTable(); }

void kxBiDiUtils_Final() {}
