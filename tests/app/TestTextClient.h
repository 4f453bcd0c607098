#pragma once
// A text input client over a plain UTF-16 string, recording every
// ReplaceText and every event its handler sees. Shared by the text input
// and input view tests.

#include <cstdint>
#include <string>
#include <vector>

#include "app/kxTextInputClient.h"

class TTestTextClient : public TTextInputClient {
  KX_CLASS(TTestTextClient, TTextInputClient)
 public:
  struct TReplace {
    UnicodeString Text;
    int32_t Start, Count;
    bool operator==(const TReplace&) const = default;
  };

  void Create(const UnicodeString& AText) {
    TTextInputClient::Create();
    Text = AText;
  }
  bool ReplaceText(const UnicodeString& AText, int32_t Start, int32_t Count) override {
    Replaces.push_back({AText, Start, Count});
    if (Refuse || Start < 0 || Count < 0 || int64_t(Start) + Count > int64_t(Text.size())) return false;
    Text.replace(size_t(Start), size_t(Count), AText);
    return true;
  }
  void GetSubText(UnicodeString& AText, int32_t Start, int32_t Count) override {
    AText = Text.substr(size_t(Start), size_t(Count));
  }
  int32_t GetTextLength() override { return int32_t(Text.size()); }

  // Installs a handler that logs every event and, for ice_TranslateKeyboard,
  // marks the key handled when HandleKeys is set.
  void Listen() { SetHandler(TTextInputClientEventHandler::Bind<&TTestTextClient::OnEvent>(this)); }
  void OnEvent(TTextInputClient*, TTextInputClientEventID Id, TObject*) {
    Events.push_back(Id);
    if (Id == ice_TranslateKeyboard && HandleKeys) SetKeyHandled();
  }

  UnicodeString Text;
  std::vector<TReplace> Replaces;
  std::vector<TTextInputClientEventID> Events;
  bool Refuse = false;
  bool HandleKeys = false;
};
