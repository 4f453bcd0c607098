#pragma once
// Text elements: one run of text in one font, measured and drawn as a unit.
// TTextElement holds the layout logic that needs no font: how many characters
// fit a width, the bounds and line box, caret lookups, and the two position
// caches behind fitting. The measurements themselves are abstract (the image
// text element asks the font services for them).
//
// Positions are 1-based UTF-16 units. The prefix cache holds the width of the
// first L characters at slot L - 1, the suffix cache the width of the last L
// characters at slot L - 1; a slot holding 0 or less counts as not cached.
// Main thread only.
//
// Also here: TFontThread, a holder of the list of installed fonts that a
// worker fills in the background while readers wait on its monitor.

#include <cstdint>
#include <vector>

#include "app/kxMonitors.h"
#include "core/EnumSet.h"
#include "core/SysObj.h"
#include "core/jdTypes.h"
#include "core/kxStrings.h"
#include "imaging/kxColorTypes.h"

class TImage;
class TTextElement;

// Left overhang, width between the overhangs, right overhang, full advance.
struct TTextSize {
  int32_t Left, Middle, Right, Width;
};
static_assert(sizeof(TTextSize) == 16);

// The left and right x of one character.
struct TCaretPos {
  int32_t Left, Right;
};
static_assert(sizeof(TCaretPos) == 8);

// The next smaller character count (GoForward False) at which the text may be
// cut, for example the previous word end.
using TNextPos = int32_t (*)(TTextElement* Sender, int32_t Index, bool GoForward);

enum TTextKnownParam : uint8_t { tkp_FontSize, tkp_TextSize };
using TTextKnownParamSet = TSet<TTextKnownParam, uint8_t>;

// One rendered image (owned by its element) and the colours it was drawn in.
struct TTextColorGroup {
  TImage* Image;
  TFontColors Colors;
};
static_assert(sizeof(TTextColorGroup) == 16);

class TTextElement : public TRefObject {
  KX_CLASS(TTextElement, TRefObject)
 public:
  // Copies the font and the flags.
  void Create(const TFontParams& AFontParams, int32_t AFlags);
  // Empties both caches.
  void Dispose() override;

  virtual TFontSize GetFontSize() = 0;
  // Left and right x of character Index.
  virtual TCaretPos GetCharExtent(int32_t Index) = 0;
  virtual bool QueryFlag() = 0;
  virtual int32_t GetUnderlineThickness() = 0;
  virtual int32_t GetUnderlinePosition() = 0;
  // The width of Count characters from the 1-based Start.
  virtual int32_t GetTextPos(int32_t Start, int32_t ACount) = 0;
  virtual TTextSize GetTextSize() = 0;
  // How many characters from Start fit MaxWidth: the characters from Start
  // (1 when below 1, the last one when beyond the end) to the end when they
  // fit, else NextPos's cuts until one fits. A cut is taken below the count
  // that did not fit and at 0 or above, whatever NextPos answers (nil NextPos
  // takes one character off), so the loop always ends. 0 for an element
  // without characters.
  virtual int32_t FitChars(int32_t Start, int32_t MaxWidth, TNextPos NextPos);
  // A new element for part of the text (the caller's reference).
  [[nodiscard]] virtual TTextElement* SubElement(int32_t Start, int32_t ACount) = 0;
  // The pixels the drawn text covers: only the ink with a transparent
  // background and neither underline nor strike-out, else at least the
  // advance box from Origin.X; one pixel more on the right; down to the
  // underline when there is one.
  virtual TRect GetBoundsRect(const TPoint& Origin);
  // (Origin, Origin + (width, line height)).
  virtual TRect GetLineRect(const TPoint& Origin);

  // The full advance width.
  int32_t GetWidth() { return GetTextSize().Width; }
  // The extent of 0..Count whose left or right edge lies nearest X (the
  // first one on a tie).
  TCaretPos NearestCharExtent(int32_t X);
  // The same walk; Index is the character found. False (Index 0) when Count < 0.
  bool NearestCaret(int32_t X, int32_t& Index);

  int32_t GetCount() const { return Count; }
  int32_t GetFlags() const { return Flags; }
  const TFontParams& GetFontParams() const { return FontParams; }

 protected:
  // GetTextPos through the caches. Start lies in 1..Count and Len > 0.
  int32_t CachedTextPos(int32_t Start, int32_t Len);

  std::vector<int32_t> PrefixCache;
  std::vector<int32_t> SuffixCache;
  int32_t Flags = 0;
  int32_t Count = 0;
  TFontParams FontParams;
};

// Names equal exactly, sizes equal as floats, style bytes equal, text and
// background colours equal in blue, green and red; the transparent flag is
// not compared.
bool SameTextFontParams(const TFontParams& A, const TFontParams& B);

// Facts of one installed font; TFontThread.GetFontNames filters on the two flags.
class TFontInfo : public TRefObject {
  KX_CLASS(TFontInfo, TRefObject)
 public:
  bool Flag1 = false;
  bool Flag2 = false;
};

// The list of installed fonts, filled by a worker (SetFontList) and read by
// others, who wait on the monitor until it is there or the monitor is
// terminated.
class TFontThread : public TActiveMonitor {
  KX_CLASS(TFontThread, TActiveMonitor)
 public:
  // Releases the list with its objects.
  void Dispose() override;
  // Waits for the list; nil when the monitor was terminated without one. The
  // list stays the thread's.
  TStringList* GetFontList();
  // Waits as GetFontList, then adds the names that pass the filters to
  // Strings: an entry without a TFontInfo always; with one, its Flag1 must be
  // set when Filter1 is, and its Flag2 clear unless Filter2 is set. The number
  // added; 0 when there is no list.
  int32_t GetFontNames(TStringList* Strings, bool Filter1, bool Filter2);
  // A copy of Source (texts and objects) becomes the list, with a reference
  // of its own to each counted object (a plain object becomes the list's);
  // the earlier list's objects are released. Wakes the waiters.
  void SetFontList(TStringList* Source);
  // Terminates and waits until the worker has stopped.
  virtual void Stop();

 protected:
  // Under the lock: waits while there is no list and the monitor runs.
  void WaitForList();

  TStringList* FontList = nullptr;
};
