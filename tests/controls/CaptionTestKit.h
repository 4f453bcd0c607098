#pragma once
// Stand-ins for the control tests that lay out text without fonts:
//   TFixedTextElement - a text element whose every UTF-16 unit advances
//                       Advance pixels (the ellipsis EllipsisAdvance), with
//                       fixed metrics (ascent 12, line height 16);
//   TTextDevice       - a recording device that makes those elements and
//                       counts them;
//   TTestRoot         - a root control answering styles of its own;
//   ControlTest       - a fixture with a device, a root frame and a 100 x 40
//                       root control under the light styles at scale 1.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Src/Composite/Controls/kxControlStyles.h"
#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "Src/Composite/Controls/kxFrameControls.h"
#include "drawing/kxControlStylesUtils.h"
#include "imaging/kxTextElement.h"
#include "tests/drawing/FrameTestKit.h"

namespace kxtest {

inline constexpr int32_t FixedAscent = 12;
inline constexpr int32_t FixedLineHeight = 16;

class TFixedTextElement : public TTextElement {
  KX_CLASS(TFixedTextElement, TTextElement)
 public:
  // AAdvance 0: each unit C advances 4 + C mod 13 pixels.
  void Create(const UnicodeString& AText, const TFontParams& Font, int32_t AAdvance, int32_t AEllipsisAdvance) {
    TTextElement::Create(Font, 0);
    Text = AText;
    Count = int32_t(Text.size());
    Advance = AAdvance;
    EllipsisAdvance = AEllipsisAdvance;
    Prefix.assign(Text.size() + 1, 0);
    for (size_t I = 0; I < Text.size(); ++I)
      Prefix[I + 1] = Prefix[I] + (Text[I] == u'\u2026' ? EllipsisAdvance
                                   : Advance > 0     ? Advance
                                                     : 4 + int32_t(Text[I] % 13));
  }
  TFontSize GetFontSize() override {
    TFontSize S{};
    S.Metrics[0] = FixedAscent;
    S.Metrics[1] = FixedLineHeight - FixedAscent;
    S.Metrics[2] = FixedLineHeight;
    return S;
  }
  TCaretPos GetCharExtent(int32_t Index) override {
    const int32_t L = GetTextPos(1, Index - 1);
    return {L, L + GetTextPos(Index, 1)};
  }
  bool QueryFlag() override { return false; }
  int32_t GetUnderlineThickness() override { return 1; }
  int32_t GetUnderlinePosition() override { return 0; }
  int32_t GetTextPos(int32_t Start, int32_t ACount) override {
    const int32_t First = std::clamp(Start, 1, Count + 1), Last = std::clamp(Start + ACount, 1, Count + 1);
    return Last > First ? Prefix[size_t(Last - 1)] - Prefix[size_t(First - 1)] : 0;
  }
  TTextSize GetTextSize() override {
    const int32_t W = GetTextPos(1, Count);
    return {0, W, 0, W};
  }
  TTextElement* SubElement(int32_t Start, int32_t ACount) override {
    return New<TFixedTextElement>(Text.substr(size_t(Start - 1), size_t(ACount)), FontParams, Advance,
                                  EllipsisAdvance);
  }
  // The ink is the advance box, so bounds equal the line box.
  TRect GetBoundsRect(const TPoint& Origin) override { return GetLineRect(Origin); }

  UnicodeString Text;
  int32_t Advance = 10;
  int32_t EllipsisAdvance = 8;
  std::vector<int32_t> Prefix;  // width of the first I units at I
};

class TTextDevice : public TRecordingDevice {
  KX_CLASS(TTextDevice, TRecordingDevice)
 public:
  TTextElement* CreateTextElement(const UnicodeString& Text, int32_t Start, int32_t ACount, const TFontParams& Font,
                                  int32_t) override {
    ++ElementsMade;
    LastFont = Font;
    return New<TFixedTextElement>(Text.substr(size_t(Start - 1), size_t(ACount)), Font, Advance, EllipsisAdvance);
  }
  void GetFontSize(TFontSize& Size, const TFontParams&) override {
    Size = {};
    Size.Metrics[0] = FixedAscent;
    Size.Metrics[2] = FixedLineHeight;
  }

  int32_t Advance = 10;  // 0: varying, see TFixedTextElement
  int32_t EllipsisAdvance = 8;
  int32_t ElementsMade = 0;
  TFontParams LastFont;
};

class TTestRoot : public TFrameControl {
  KX_CLASS(TTestRoot, TFrameControl)
 public:
  TControlStyles* GetStyles() override { return Styles; }
  TControlStyles* Styles = nullptr;  // not owned
};

// The text of an element made by TTextDevice (empty for nil).
inline UnicodeString ElementText(TTextElement* E) {
  return E ? static_cast<TFixedTextElement*>(E)->Text : UnicodeString();
}

class ControlTest : public ::testing::Test {
 protected:
  // Styles and their cached states are made before the tests count objects.
  static void SetUpTestSuite() {
    (void)SharedStyleRaster();
    StyleDevice = New<TRecordingDevice>();
    for (int32_t Theme = 0; Theme < 2; ++Theme)
      for (int32_t S = 0; S < 3; ++S) {
        StyleDevice->ScaleX = StyleDevice->ScaleY = 96.0f * (S == 0 ? 1.0f : S == 1 ? 1.5f : 2.0f);
        Styles[Theme][S] = New<TControlStyles>(GetStylesStore(Theme), StyleDevice);
      }
  }
  static void TearDownTestSuite() {
    for (auto& T : Styles)
      for (TControlStyles*& S : T) Free(std::exchange(S, nullptr));
    Free(std::exchange(StyleDevice, nullptr));
  }
  void SetUp() override {
    Device = New<TTextDevice>();
    RootFrame = Device->CreateRootFrame();
    Root = New<TTestRoot>(RootFrame);
    Root->Styles = Styles[0][0];
    Root->SetSize(100, 40);
  }
  void TearDown() override {
    Free(std::exchange(Root, nullptr));
    Free(std::exchange(Device, nullptr));
    FreePendingHandlers();
  }
  // Theme 0 light, 1 dark; Scale 0: 1, 1: 1.5, 2: 2.
  static TControlStyles* StylesOf(int32_t Theme, int32_t Scale) { return Styles[Theme][Scale]; }

  static inline TRecordingDevice* StyleDevice = nullptr;
  static inline TControlStyles* Styles[2][3] = {};
  TTextDevice* Device = nullptr;
  TDrawFrame* RootFrame = nullptr;  // owned by Root
  TTestRoot* Root = nullptr;
};

// A key record; the caller releases it (TRef).
inline TRef<TKeyboardData> KeyRecord(uint16_t Code, TKeyAction Action = kDown, TShiftState Shift = {}) {
  TRef<TKeyboardData> D = MakeRef<TKeyboardData>();
  D->Key = Code;
  D->Action = Action;
  D->Shift = Shift;
  return D;
}

// One key through Root's key routing, as the window sends it; whether it
// ended handled.
inline bool DispatchRootKey(TFrameControl* Root, uint16_t Code, TKeyAction Action = kDown, TShiftState Shift = {}) {
  TRef<TKeyboardData> D = KeyRecord(Code, Action, Shift);
  Root->DispatchKey(D.Get());
  return D->Handled;
}

// Sends one notification code's data to a recorder: counts per code.
class TCodeRecorder : public TEventHandler {
  KX_CLASS(TCodeRecorder, TEventHandler)
 public:
  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override {
    Codes.push_back(Code);
    if (OnEvent) OnEvent(Sender, Code, Data);
  }
  int32_t CountOf(int32_t Code) const {
    int32_t N = 0;
    for (int32_t C : Codes) N += C == Code;
    return N;
  }
  std::vector<int32_t> Codes;
  std::function<void(TObject*, int32_t, TObject*)> OnEvent;
};

}  // namespace kxtest
