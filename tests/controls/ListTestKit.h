#pragma once
// Shared by the list tests: a text device whose lines are 14 pixels high (so
// an item with the theme's 3 + 3 margins is 20 pixels), a root answering
// styles of a chosen scale and theme, lists filled with "Item N" captions,
// and mouse and key records.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Composite/Controls/kxFrameCaption.h"
#include "Src/Composite/Controls/kxFrameList.h"
#include "Src/Composite/Controls/kxFrameListTheme.h"
#include "tests/controls/StyledTestKit.h"

namespace kxtest {

inline constexpr int32_t ListLineHeight = 14;
inline constexpr int32_t ListAscent = 11;

class TListTextElement : public TFixedTextElement {
  KX_CLASS(TListTextElement, TFixedTextElement)
 public:
  TFontSize GetFontSize() override {
    TFontSize S{};
    S.Metrics[0] = ListAscent;
    S.Metrics[1] = ListLineHeight - ListAscent;
    S.Metrics[2] = ListLineHeight;
    return S;
  }
};

class TListTextDevice : public TTextDevice {
  KX_CLASS(TListTextDevice, TTextDevice)
 public:
  TTextElement* CreateTextElement(const UnicodeString& Text, int32_t Start, int32_t ACount, const TFontParams& Font,
                                  int32_t) override {
    ++ElementsMade;
    LastFont = Font;
    return New<TListTextElement>(Text.substr(size_t(Start - 1), size_t(ACount)), Font, Advance, EllipsisAdvance);
  }
  void GetFontSize(TFontSize& Size, const TFontParams&) override {
    Size = {};
    Size.Metrics[0] = ListAscent;
    Size.Metrics[2] = ListLineHeight;
  }
};

inline UnicodeString ItemText(int32_t I) {
  const std::string S = "Item " + std::to_string(I);
  return UnicodeString(S.begin(), S.end());
}

class ListTest : public StyledRootTest<TListTextDevice> {
 protected:
  void SetUp() override { MakeRoot(1.0, 0); }

  // A list of Count items "Item 0" ... on the root, 200 wide.
  TFrameList* MakeList(int32_t Count) {
    TFrameList* L = CreateFrameList(Root->CreateChildFrame(), u"list");
    L->SetSize(200, 100);
    L->BeginUpdate();
    for (int32_t I = 0; I < Count; ++I) L->AddItem(ItemText(I));
    L->EndUpdate();
    return L;
  }
  // The captions' texts in array order ("-" for a divider).
  static std::vector<std::string> Texts(TFrameList* L) {
    std::vector<std::string> R;
    for (int32_t I = 0; I < L->Count(); ++I) {
      TFrameCaption* C = L->GetItem(I)->GetCaption(false);
      const UnicodeString& T = C ? C->GetText() : UnicodeString(u"-");
      R.emplace_back(T.begin(), T.end());
    }
    return R;
  }
  // Indexes of the selected items.
  static std::vector<int32_t> SelectedIndexes(TFrameList* L) {
    std::vector<int32_t> R;
    for (int32_t I = 0; I < L->Count(); ++I)
      if (L->GetItem(I)->Selected) R.push_back(I);
    return R;
  }
  // Every item's ItemIndex is its place in the array and its list is L.
  static bool IndexesConsistent(TFrameList* L) {
    for (int32_t I = 0; I < L->Count(); ++I)
      if (L->GetItem(I)->ItemIndex != I || L->GetItem(I)->List != L) return false;
    return true;
  }
  // A key sent as the window would: to the root, down the active chain.
  bool SendKey(uint16_t Code, TKeyAction Action = kDown, TShiftState Shift = {}) {
    return DispatchRootKey(Root, Code, Action, Shift);
  }
  // A key given to the list's own KeyEvent.
  static bool ListKey(TFrameList* L, uint16_t Code, TKeyAction Action = kDown, TShiftState Shift = {}) {
    TRef<TKeyboardData> D = KeyRecord(Code, Action, Shift);
    L->KeyEvent(D.Get());
    return D->Handled;
  }
  // A mouse event at the item's centre (its own coordinates).
  static void MouseAt(TFrameListItem* Item, TMouseAction Action, int32_t Button = 0, bool Captured = false,
                      TShiftState Shift = {}) {
    TRef<TMouseData> M = MakeRef<TMouseData>();
    M->Action = Action;
    M->Position = {Item->Width / 2, Item->Height / 2};
    M->ScreenPosition = Item->LocalToScreen(M->Position.X, M->Position.Y);
    M->Button = Button;
    M->Captured = Captured;
    M->CapturedButton = Captured ? Button : 0;
    M->Shift = Shift;
    Item->MouseEvent(M.Get());
  }
};

}  // namespace kxtest
