#pragma once
// The platform-neutral vocabulary of keyboard and mouse input: shift states,
// key and mouse actions, handler method types, the wheel record with its
// capture rule, virtual-key names and shortcuts with their text forms.
//
// The event translation maps the platform's Command key (Ctrl on Linux) to
// ssCtrl, so Ctrl shortcuts show with the Command glyph.
//
// Key names live in a table of 256 entries built on first use (main thread
// only) and released by the module's final. Names and short names are found
// ignoring case; the modifier words of a shortcut text are case-sensitive.
// Shortcut texts come from configuration files: the readers never read past
// the text and keep every sum in 64 bits.

#include <cstdint>

#include "core/EnumSet.h"
#include "core/KxTypes.h"
#include "core/SysObj.h"
#include "core/kxFloatTypes.h"

enum TShifts : uint8_t { ssCmd, ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle };
using TShiftState = TSet<TShifts, uint8_t>;

enum TKeyAction : uint8_t { kUp, kDown, kPress };
enum TMouseAction : uint8_t { mMove, mDown, mUp, mDblClick, mWheel };
enum TMoveDirection : uint8_t { mdLeft, mdRight, mdUp, mdDown, mdHome, mdEnd, mdPageUp, mdPageDown };

// The keyboard part of Shift (the low four bits).
inline TShiftState KeyModifiers(TShiftState Shift) { return TShiftState::FromBits(uint8_t(Shift.Bits() & 15)); }
// The mouse buttons held (bits 4 to 6).
inline TShiftState MouseButtons(TShiftState Shift) { return TShiftState::FromBits(uint8_t(Shift.Bits() & 0x70)); }

struct TWheelParams;

using TKeyProc = TMethod<void(TShiftState Shift, uint16_t Key, TKeyAction Action)>;
using TMouseProc = TMethod<void(TShiftState Shift, int32_t X, int32_t Y, int32_t Button, TMouseAction Action)>;
using TWheelProc = TMethod<void(TShiftState Shift, int32_t X, int32_t Y, int32_t Delta)>;
using TWheelExProc = TMethod<void(TShiftState Shift, int32_t X, int32_t Y, const TWheelParams& Params)>;

// One wheel or trackpad scroll event. The first receiver that asks for the
// scroll captures the gesture; others get nothing until it is released.
struct TWheelParams {
  TObject* Owner;  // the receiver that captured the gesture; not owned
  int32_t VerticalSteps;
  int32_t HorizontalSteps;
  bool Precise;       // the device gave pixel deltas
  TFloatPoint Delta;  // the step counts unless Precise

  // Sets every field: Delta := (HorizontalSteps, VerticalSteps), not precise.
  void Init(int32_t AVerticalSteps, int32_t AHorizontalSteps, TObject* AOwner);
  int32_t GetStepsY() const { return VerticalSteps; }
  // Asker becomes the owner when there is none; True when Asker owns the
  // gesture or is nil (nil asks without capturing).
  bool Capture(TObject* Asker);
  void ReleaseCapture() { Owner = nullptr; }
  // Delta when Capture(Asker) succeeds, else (0, 0).
  TFloatPoint GetScroll(TObject* Asker);
  float GetScrollX(TObject* Asker) { return GetScroll(Asker).X; }
  float GetScrollY(TObject* Asker) { return GetScroll(Asker).Y; }
};

// A key with modifiers, packed into 32 bits: key (bits 0-15), shift (16-23),
// mask (24-31; which modifiers take part in matching). Key 0 = no shortcut.
struct TShortCut {
  uint16_t Key;
  TShiftState Shift;
  TShiftState Mask;

  uint32_t Value() const { return uint32_t(Key) | uint32_t(Shift.Bits()) << 16 | uint32_t(Mask.Bits()) << 24; }
  static TShortCut FromValue(uint32_t V) {
    return {uint16_t(V), TShiftState::FromBits(uint8_t(V >> 16)), TShiftState::FromBits(uint8_t(V >> 24))};
  }
  friend bool operator==(const TShortCut& A, const TShortCut& B) { return A.Value() == B.Value(); }
};
static_assert(sizeof(TShortCut) == 4);

// One entry of the key-name table.
struct TKeyInfo {
  UnicodeString Name;       // display name
  UnicodeString ShortName;  // may be empty
  uint8_t NextByName;       // next code in the same name bucket; 0 ends
  uint8_t NextByShortName;
};

// Key, the low four bits of Shift and of Mask; every other bit 0.
TShortCut MakeShortCut(uint16_t Key, TShiftState Shift, TShiftState Mask);
// True when the shortcut has a key, it is Key, and Shift's bits under the
// mask equal its shift (so mouse buttons held never count).
bool ShortCutMatches(TShortCut ShortCut, uint16_t Key, TShiftState Shift);

// The name of a virtual key: with Short its short name when it has one,
// else the display name; "#" and two or more hex digits for a key without one.
UnicodeString KeyToText(uint16_t Key, bool Short);
// The key a name, short name (either ignoring case) or "#hex" text stands
// for; 0 for none. "#" codes are clamped to 0..255.
uint16_t TextToKey(const UnicodeString& Text);

// The glyph form: ⌃ (ssCmd), ⇧, ⌥, ⌘ (ssCtrl), then the key's short name;
// empty for key 0.
UnicodeString ShortCutToText(TShortCut ShortCut);
// With MacGlyphs the glyph form; without, the word form that TextToShortCut
// reads back: "Ctrl+Alt+Shift+Cmd+" words as set, then the key's name.
UnicodeString ShortCutToText(TShortCut ShortCut, bool MacGlyphs);
// Reads the word form: modifier words (Ctrl, Alt, Shift, Cmd) and a key name
// joined by "+". ShortCut is preset to key 0, shift 0, mask 15; False when a
// word is unknown or the key name names no key.
bool TextToShortCut(const UnicodeString& Text, TShortCut& ShortCut);
// The glyph form of Text when it reads as a shortcut, else Default.
UnicodeString NormalizeShortCutText(const UnicodeString& Text, const UnicodeString& Default);

// Diagnostics: the class name, or "nil", and a line end on standard output.
void PrintClassName(TClass AClass);
void PrintObjectClass(TObject* Obj);

void kxInputTypes_Init();
void kxInputTypes_Final();
