#pragma once
// Text files as UTF-8 bytes. LoadTextBytes reads a whole stream and decides
// its decoding from a byte-order mark: EF BB BF keeps the bytes as they are,
// FF FE decodes UTF-16 little-endian, anything else is taken leniently as
// UTF-8 and written again by the framework's encoder (so the result is always
// the framework's UTF-8, surrogate pairs as two 3-byte sequences). Every
// configuration file is read through it; it never raises.
//
// TText is a byte text with a current position: line and set scans, ranges,
// comparison against UTF-16 strings and in-place replacement. It is a value;
// copies share the byte array, and Replace makes its own copy before changing
// bytes another holder can see. Invariant: 0 <= Pos <= End <= array length.

#include <cstdint>

#include "core/kxByteString.h"
#include "services/kxStream.h"

enum TReadTextResult : uint8_t { rtr_ReadError, rtr_DefaultCodePage, rtr_UTF16Pref, rtr_UTF8Pref };

// The largest stream LoadTextBytes reads: 128 MiB less one byte.
inline constexpr int64_t MaxTextStreamSize = 0x7FFFFFF;

// The text of the stream (from its position; sizes are the whole stream's, so
// a stream not at its start reads short) as UTF-8 bytes, and how it was
// decoded. Failures give rtr_ReadError (Bytes empty unless a read came short
// after a UTF-8 mark or without a mark). CodePage is handed to the decoder,
// which reads UTF-8 whatever it says. The stream is not freed.
TReadTextResult LoadTextBytes(TByteDynArray& Bytes, TStream* Stream, int32_t CodePage);

// Start .. Stop - 1 (Stop exclusive).
struct TTextRange {
  int32_t Start = 0;
  int32_t Stop = 0;
};
inline TTextRange TextRange(int32_t Start, int32_t Stop) { return {Start, Stop}; }
inline int32_t RangeLength(const TTextRange& R) { return R.Stop - R.Start; }

struct TText {
  TByteDynArray Text;  // UTF-8
  int32_t Pos = 0;     // the current 0-based position
  int32_t End = 0;     // the meaningful bytes; the array may hold more

  // The byte at P when 0 <= P < End, else 0.
  uint8_t GetChar(int32_t P) const;
  // A copy of the array's bytes Start .. Stop - 1 (clamped to the array).
  TByteString GetRangeBytes(TTextRange R) const;
  // The same bytes decoded from UTF-8.
  UnicodeString GetRangeText(TTextRange R) const;
  void Clear();
  // Pos := P clamped to 0 .. End.
  void SetPos(int32_t P);
  // Shares Bytes; End = min(Len, their length) (0 for Len <= 0), then SetPos(P).
  void AssignBytes(const TByteDynArray& Bytes, int32_t P, int32_t Len);
  // The whole of S shared, or a copy of its range (Start, Count) assigned whole.
  void AssignByteString(const TByteString& S, int32_t Start, int32_t Count);
  // The UTF-8 of Str's range (Index 1-based) assigned whole; Pos 0.
  void AssignText(const UnicodeString& Str, int32_t Index, int32_t Count);
  // The next line from Pos (without its break) and true; false at End. CR LF
  // and LF CR end one line, CR CR and LF LF two; a final break gives no empty
  // last line.
  bool NextLine(TTextRange& Range);
  // The 0-based column and line of Pos; line -1 for an empty text.
  void GetLineCol(int32_t& Column, int32_t& Line) const;
  // Pos moves to the first byte at or after it not in Set (true), else to End (false).
  bool SkipInSet(const TCodeSet& Set);
  // Pos moves to the first byte at or after it in Set (true), else to End (false).
  bool FindInSet(const TCodeSet& Set);
  // The bytes of the range against Str by code points; an empty range gives 0
  // against "" and -1 against any other text.
  int32_t CompareRange(TTextRange R, const UnicodeString& Str, bool IgnoreCase) const;
  // Replaces the range's bytes with S, moving Pos and End that lie at or after
  // Stop. A range outside 0 <= Start <= Stop <= array length asserts and
  // changes nothing. Never writes into an array another holder shares.
  void Replace(TTextRange R, const TByteString& S);
  void ReplaceText(TTextRange R, const UnicodeString& Str);
  // LoadTextBytes; true and the bytes assigned whole unless rtr_ReadError
  // (then empty and false). Frees the stream when OwnStream.
  [[nodiscard]] bool LoadFromStream(TStream* Stream, bool OwnStream);
  // Through the ReadFile hook.
  [[nodiscard]] bool LoadFromFile(const UnicodeString& FileName);

 private:
  int32_t Limit() const;  // End cut to the array, for scans
};
