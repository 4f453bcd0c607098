// Text pasted from other programs is outside input. One input is a paste
// text and a script run on a headless single-line editor:
//   byte 0          the first text: the first (byte 0 mod 64) units of the paste
//   bytes 1-2       the paste's length in UTF-16 units (little-endian; at most
//                   32768 units, 64 KiB), then its units (any: lone
//                   surrogates, NUL, CR, LF)
//   the rest        operations of 4 bytes: kind, then three argument bytes
// Operations: key down, key up and character records with any shift byte,
// mouse records (any action, button and shift at any x), the paste through
// the clipboard, the password character switched on and off, undo and redo,
// a selection set directly, the input method's replacement.
// Checks beyond "no crash, no sanitizer report, no leak": after every
// operation 0 <= caret, anchor <= Length; at the end undoing everything gives
// the first text back.
//
// The editor lays out through a stand-in device whose text elements give
// every unit a width from its code, so the run needs no font.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Src/Composite/Controls/kxStdFrameEdit.h"
#include "app/kxClipbrd.h"
#include "app/kxTimer2.h"
#include "fuzz/FuzzSupport.h"
#include "imaging/kxTextElement.h"

namespace {

using kxfuzz::Check;

// A run of units each as wide as 1 + code mod 7 (surrogates 0 wide).
class TUnitTextElement : public TTextElement {
  KX_CLASS(TUnitTextElement, TTextElement)
 public:
  void Create(const UnicodeString& AText, const TFontParams& Font) {
    TTextElement::Create(Font, 0);
    Count = int32_t(AText.size());
    Prefix.assign(AText.size() + 1, 0);
    for (size_t I = 0; I < AText.size(); ++I) {
      const char16_t C = AText[I];
      Prefix[I + 1] = Prefix[I] + (C >= 0xD800 && C < 0xE000 ? 0 : 1 + C % 7);
    }
  }
  TFontSize GetFontSize() override {
    TFontSize S{};
    S.Metrics[0] = 12;
    S.Metrics[2] = 16;
    return S;
  }
  TCaretPos GetCharExtent(int32_t Index) override {
    Index = std::clamp(Index, 0, Count);
    return {Index > 0 ? Prefix[size_t(Index - 1)] : 0, Prefix[size_t(Index)]};
  }
  bool QueryFlag() override { return false; }
  int32_t GetUnderlineThickness() override { return 1; }
  int32_t GetUnderlinePosition() override { return 14; }
  int32_t GetTextPos(int32_t Start, int32_t ACount) override {
    const int32_t A = std::clamp(Start - 1, 0, Count), B = std::clamp(Start - 1 + ACount, A, Count);
    return Prefix[size_t(B)] - Prefix[size_t(A)];
  }
  TTextSize GetTextSize() override { return {0, Prefix.back(), 0, Prefix.back()}; }
  TTextElement* SubElement(int32_t, int32_t) override { return nullptr; }

  std::vector<int32_t> Prefix;
};

class TFuzzDevice : public TFrameDevice {
  KX_CLASS(TFuzzDevice, TFrameDevice)
 public:
  void Create() { TFrameDevice::Create(1.0f, 1.0f); }
  void SetTicking(bool) override {}
  TPoint GetScreenOrigin(TDrawFrame*) override { return {0, 0}; }
  void InvalidateRect(const TRect&) override {}
  TTextElement* CreateTextElement(const UnicodeString& Text, int32_t Start, int32_t ACount, const TFontParams& Font,
                                  int32_t) override {
    const size_t From = size_t(std::max(Start, 1) - 1);
    return New<TUnitTextElement>(From < Text.size() ? Text.substr(From, size_t(std::max(ACount, 0))) : UnicodeString(),
                                 Font);
  }
  void GetFontSize(TFontSize& Size, const TFontParams&) override {
    Size = {};
    Size.Metrics[0] = 12;
    Size.Metrics[2] = 16;
  }
};

// The clipboard's check timer never fires: no worker thread is started.
class TStillTimer : public TCustomTimer {
  KX_CLASS(TStillTimer, TCustomTimer)
};
TCustomTimer* NewStillTimer() { return New<TStillTimer>(1000); }

// Keys worth reaching often; other values pass as they are.
constexpr uint16_t Keys[] = {8, 46, 37, 39, 36, 35, 38, 40, 33, 34, 45, 65, 67, 86, 89, 90, 9, 13};

struct TReader {
  const uint8_t* Data;
  size_t Size, Pos = 0;
  uint8_t Byte() { return Pos < Size ? Data[Pos++] : 0; }
};

int Body(const uint8_t* Data, size_t Size) {
  TReader R{Data, Size};
  const uint8_t FirstLen = R.Byte() % 64;
  const size_t PasteLen = std::min<size_t>(size_t(R.Byte()) | (size_t(R.Byte()) << 8), 32768);
  UnicodeString Paste;
  for (size_t I = 0; I < PasteLen && R.Pos + 1 < R.Size; ++I) {
    const uint8_t Lo = R.Byte();
    Paste.push_back(char16_t(Lo | (R.Byte() << 8)));
  }
  const UnicodeString First = Paste.substr(0, std::min<size_t>(FirstLen, Paste.size()));

  TFrameDevice* Device = New<TFuzzDevice>();
  TFrameControl* Root = New<TFrameControl>(Device->CreateRootFrame());
  Root->SetSize(300, 40);
  TFrameEditText* E = CreateFrameEditText(Root->CreateChildFrame(), u"fuzz");
  E->SetBounds({0, 0, 120, 16});
  E->SetUndoSuspended(true);
  E->SetText(First);
  E->SetUndoSuspended(false);
  Clipboard->SetText(Paste);

  while (R.Pos < R.Size) {
    const uint8_t Kind = R.Byte(), A = R.Byte(), B = R.Byte(), C = R.Byte();
    switch (Kind % 10) {
      case 0:
      case 1:
      case 2: {
        TRef<TKeyboardData> K = MakeRef<TKeyboardData>();
        K->Action = TKeyAction(Kind % 3);
        K->Key = K->Action == kPress ? uint16_t(A | (B << 8)) : (A < 2 * std::size(Keys) ? Keys[A % std::size(Keys)] : A);
        K->Shift = TShiftState::FromBits(C);
        E->KeyEvent(K.Get());
        break;
      }
      case 3: {
        TRef<TMouseData> M = MakeRef<TMouseData>();
        M->Action = TMouseAction(A % 5);
        M->Button = (A >> 3) % 3 == 0 ? 1 : ((A >> 3) % 3 == 1 ? 4 : 5);
        M->Captured = (A & 0x80) != 0;
        M->CapturedButton = M->Button;
        M->CapturedHit = (A & 0x40) ? 1 : 0;
        M->Position = {int32_t(int8_t(B)) * 2, 5};
        M->Shift = TShiftState::FromBits(C);
        if (E->MouseHitTest(M.Get()) || M->Captured) E->MouseEvent(M.Get());
        break;
      }
      case 4:
        Clipboard->SetText(Paste);
        E->ReplaceEditSelection(Clipboard->GetText());
        break;
      case 5:
        E->SetPasswordChar(A & 1 ? char16_t(B | (C << 8)) : 0);
        break;
      case 6:
        ExecuteUndo(E, A & 1);
        break;
      case 7:
        E->SetSelection(int32_t(int8_t(A)) * 4 + B, int32_t(C) * 3 - 20);
        break;
      case 8:
        E->GetInputClient()->ReplaceText(Paste.substr(0, A), int32_t(B) - 8, int32_t(C % 16) - 4);
        break;
      case 9:
        if (A & 1)
          E->SetFocus();
        else
          Root->SetFocus();
        break;
    }
    Check(E->GetCaret() >= 0 && E->GetCaret() <= E->GetTextLength());
    Check(E->GetAnchor() >= 0 && E->GetAnchor() <= E->GetTextLength());
  }

  // Undo everything: the first text comes back.
  for (int32_t Guard = 0; EditCommandEnabled(E, 1); ++Guard) {
    Check(Guard < 1000000);
    ExecuteUndo(E, false);
  }
  Check(E->GetText() == First);

  Free(Root);
  FreePendingHandlers();
  Free(Device);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const bool Started = [] {
    setenv("KX_PLATFORM", "headless", 1);
    kxfuzz::StartModulesQuietly(
        {&CoreModules, &ServicesModules, &ImagingModules, &AppModules, &DrawingModules, &ControlsModules});
    AllocTimerFunc = NewStillTimer;
    Check(Clipboard != nullptr);
    return true;
  }();
  (void)Started;
  return kxfuzz::RunChecked(Body, Data, Size);
}
