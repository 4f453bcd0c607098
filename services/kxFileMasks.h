#pragma once
// File-name masks such as *.jpg;*.png|thumb*: a list of single masks split by
// "," or ";", then optionally "|" and a list of masks that exclude. A single
// mask compiles into a chain of parts (literal text, "*", "?", "."); matching
// ignores case through the locale's lower-case mapping.
//
// Matching walks the chain without recursion. A "*" remembers where it may
// resume; on a mismatch the walk resumes at the latest "*" one character
// further on. The parts between two stars advance by fixed steps, and what a
// part answers depends only on its position in the name (the dots passed are
// the dots before that position), so the first time a star is reached is the
// earliest it can be reached: once the latest star has tried every position,
// no earlier star can bring the walk anywhere new and the match fails. A match
// thus costs at most the name's length times the mask's, however many stars.
// For that, and for the parts to agree on positions at all, the lower-case
// copies of names and literals keep one unit per unit (MaskLowerCase).

#include <cstdint>
#include <string>

#include "core/SysObj.h"
#include "core/jdExceptions.h"

KX_EXCEPTION(EFileMaskParsing, TCommonException)

// The state of one match. The lower-case copy is made on first need.
struct TCheckParams {
  bool Lowered = false;
  UnicodeString LowerName;
  int32_t LowerLength = 0;
  int32_t NameLength = 0;
};

// The locale's lower case of S, unit for unit: a character whose lower case
// has another length (U+0130) is kept as it is, so positions in S and in its
// copy agree.
UnicodeString MaskLowerCase(const UnicodeString& S);

class TSingleFileMask;
void ParseSingleMask(TSingleFileMask* Mask, const UnicodeString& Text, int32_t& Pos);

class TMaskPart : public TRefObject {
  KX_CLASS(TMaskPart, TRefObject)
 public:
  // A part with no next part, appended to the chain First .. Last.
  void Create(TMaskPart*& First, TMaskPart*& Last);
  // Frees the next part, so freeing the first frees the chain.
  void Dispose() override;
  // Does this part and the rest of the chain match Name from the 1-based
  // Index on, DotCount "." characters having been passed?
  virtual bool Match(const UnicodeString& Name, TCheckParams& Params, int32_t Index,
                     int32_t DotCount);

  TMaskPart* GetNext() const { return FNext; }
  // Which of the four part classes this is, without a class walk.
  enum TKind : uint8_t { pk_Equal, pk_AnyChars, pk_SingleChar, pk_Dot };
  TKind GetKind() const { return FKind; }

 protected:
  TKind FKind = pk_Equal;

 private:
  friend class TSingleFileMask;
  TMaskPart* FNext = nullptr;
};

class TEqualPart : public TMaskPart {
  KX_CLASS(TEqualPart, TMaskPart)
 public:
  void Create(TMaskPart*& First, TMaskPart*& Last);
  // Stores the (lower-cased) literal.
  void SetText(const UnicodeString& Text);
  const UnicodeString& GetText() const { return FText; }
  int32_t GetCount() const { return FCount; }

 private:
  UnicodeString FText;
  int32_t FCount = 0;
};

class TAnyChars : public TMaskPart {
  KX_CLASS(TAnyChars, TMaskPart)
 public:
  void Create(TMaskPart*& First, TMaskPart*& Last);
};

class TSingleChar : public TMaskPart {
  KX_CLASS(TSingleChar, TMaskPart)
 public:
  void Create(TMaskPart*& First, TMaskPart*& Last);
};

class TDotChar : public TMaskPart {
  KX_CLASS(TDotChar, TMaskPart)
 public:
  void Create(TMaskPart*& First, TMaskPart*& Last, int32_t DotIndex);
  int32_t GetDotIndex() const { return FDotIndex; }

 private:
  int32_t FDotIndex = 0;  // how many "." parts precede it in its mask
};

class TSingleFileMask : public TRefObject {
  KX_CLASS(TSingleFileMask, TRefObject)
 public:
  // Frees the next mask and the parts.
  void Dispose() override;
  // Compiles Text (nothing when it equals the stored text). A ",", ";" or "|"
  // raises EFileMaskParsing "Incorrect Single File Mask Format at pos: N".
  // After a failure the mask is empty, so setting the same text raises again.
  void SetMask(const UnicodeString& Text);
  // False when the mask has no parts.
  bool Matches(const UnicodeString& Name);

  TSingleFileMask* GetNext() const { return FNext; }
  TMaskPart* GetFirstPart() const { return FFirstPart; }

 private:
  friend class TCompoundFileMask;
  friend void ParseSingleMask(TSingleFileMask* Mask, const UnicodeString& Text, int32_t& Pos);
  void FreeParts();
  bool MatchesParams(const UnicodeString& Name, TCheckParams& Params);

  TSingleFileMask* FNext = nullptr;
  TMaskPart* FFirstPart = nullptr;
  UnicodeString FMaskText;
};

// Compiles the single mask of Text from Pos into Mask's parts; Pos ends on the
// ",", ";" or "|" that ended it, or at the length + 1.
void ParseSingleMask(TSingleFileMask* Mask, const UnicodeString& Text, int32_t& Pos);

class TCompoundFileMask : public TRefObject {
  KX_CLASS(TCompoundFileMask, TRefObject)
 public:
  void Dispose() override;
  // Parses Text (nothing when it equals the stored text). Raises
  // EFileMaskParsing with the position of the fault; after a failure both
  // lists and the text are cleared, so setting the same text raises again.
  void SetMask(const UnicodeString& Text);
  // False when an exclude mask matches; else true when there is no include
  // mask or one of them matches. One thread at a time: the match state is kept.
  bool Matches(const UnicodeString& Name);
  // Frees both lists.
  void Clear();

  const UnicodeString& GetMaskText() const { return FMaskText; }

 private:
  void Parse(const UnicodeString& Text);

  UnicodeString FMaskText;
  TCheckParams FParams;  // the state of the latest match, reused
  TSingleFileMask* FInclude = nullptr;
  TSingleFileMask* FExclude = nullptr;
};
