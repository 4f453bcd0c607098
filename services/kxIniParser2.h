#pragma once
// The line classifier of configuration text, and the loaders that deliver
// that text as UTF-8 bytes.
//
// ParseIniLine looks at one line of a shared TByteString and reports what it
// is (key line, section header, object header, "end", or plain text) with the
// key and value as byte ranges into the text: nothing is copied or allocated
// per line. A line ends at CR LF, LF CR, a single CR, a single LF or the end of
// the text. Blanks are the bytes 0 to 32 except CR and LF; they are dropped
// before a line, around "=", after ":" and at the ends of names and values.
//
// Invariant: every position the parser reads lies in Pos .. End - 1, and End
// never exceeds the text's length (ParseIniLine cuts it), so any bytes parse
// without reading out of bounds.

#include <cstdint>

#include "core/KxTypes.h"
#include "core/kxByteString.h"
#include "services/kxStream.h"

// A byte range: 0-based Start and Length.
struct TStringRef {
  int32_t Start = 0;
  int32_t Length = 0;
};
static_assert(sizeof(TStringRef) == 8);

enum TLineTerm : uint32_t { lt_Eof, lt_0D0A, lt_0A0D, lt_0D, lt_0A };
static_assert(sizeof(TLineTerm) == 4);

enum TIniLineType : uint32_t { ilt_Text, ilt_Ident, ilt_Section, ilt_Object, ilt_ObjectEnd };
static_assert(sizeof(TIniLineType) == 4);

// The parser's state. A caller sets Text, Pos (normally 0) and End (normally
// the text's length), then calls ParseIniLine while Pos < End.
struct TIniParserParams {
  TStringRef Key;    // key, section name or object name of the last line
  TStringRef Value;  // value, object class or text of the last line
  TByteString Text;  // the whole text
  int32_t Pos = 0;   // where the next line starts
  int32_t End = 0;   // the number of bytes to parse
  int32_t LineStart = 0;
  int32_t Indent = 0;  // blank bytes before the first non-blank byte
  TLineTerm LineTerm = lt_Eof;

  // The Key or Value range of Text (shared when it covers all of Text; empty
  // for a length of 0 or less).
  TByteString GetKey() const { return Text.Copy(Key.Start, Key.Length); }
  TByteString GetValue() const { return Text.Copy(Value.Start, Value.Length); }
  UnicodeString GetKeyText() const { return Text.ToUnicode(Key.Start, Key.Length); }
  UnicodeString GetValueText() const { return Text.ToUnicode(Value.Start, Value.Length); }
  // The hash under which a tree files the name (ignoring case).
  uint32_t KeyHash() const { return Text.HashIgnoreCase(Key.Start, Key.Length); }
};

// Classifies the line at Params.Pos, fills Key, Value, LineStart, Indent and
// LineTerm, and moves Pos to the start of the next line. An End beyond the
// text is cut to its length and a negative Pos counts as 0; at or past End the
// result is an empty ilt_Text line that leaves Pos where it is.
TIniLineType ParseIniLine(TIniParserParams& Params);

// True when the bytes at P spell Keyword ("A" to "Z" taken as lower case), are
// not followed by an identifier byte, and are not followed (after blanks) by
// "=". On success P moves past the keyword and the blanks after it. Keyword
// is given in lower case.
bool MatchIniKeyword(const TByteString& Text, int32_t& P, int32_t End, std::string_view Keyword);

// The stream's text as UTF-8 (LoadTextBytes, code page 0): true unless it
// could not be read, Text then sharing the loaded bytes; false and
// EmptyByteString otherwise. A nil Stream gives false. The stream is freed
// when OwnStream, also on failure.
[[nodiscard]] bool LoadTextFromStream(TStream* Stream, bool OwnStream, TByteString& Text);
// The same for the stream that the ReadFile hook opens.
[[nodiscard]] bool LoadTextFromFile(const UnicodeString& FileName, TByteString& Text);
