// An input method's on-the-spot pre-edit callbacks with any positions: the
// method is another process, and its caret and change range (chg_first,
// chg_length) are integers of its own choosing. One input is a script run on
// an X11 input context (no display needed: the callbacks are public) over a
// recording client. Operations, each starting with a kind byte (mod 4):
//   0  pre-edit start
//   1  draw: caret, first, length (each 2 bytes, little-endian, signed), a
//      count byte (mod 16), then that many characters of 3 bytes each (any
//      value up to 0xFFFFFF: surrogates and non-characters included)
//   2  caret: 2 bytes, signed
//   3  pre-edit done
// Checks beyond "no crash, no sanitizer report", against a model kept here
// (positions outside the text are held inside it):
// - every marked text is the model's characters in UTF-16, a surrogate or
//   a value above U+10FFFF as U+FFFD;
// - the method's selection is empty, and its place is the model's caret in
//   UTF-16 units: within the text and never inside a surrogate pair;
// - done unmarks the text and empties the model.

#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/x11/X11InputContext.h"

namespace {

using kxfuzz::Check;
using kxfuzz::LittleEndianAt;

class TRecordingClient final : public platform::TextInputClient {
 public:
  void InsertText(const std::u16string&, platform::TextRange) override { Check(false); }
  void SetMarkedText(const std::u16string& Text, platform::TextRange Selected, platform::TextRange) override {
    Marked = Text;
    Selection = Selected;
    ++Marks;
  }
  void UnmarkText() override { ++Unmarks; }
  platform::TextRange SelectedRange() override { return {0, 0}; }
  platform::TextRange MarkedRange() override { return {platform::NotFound, 0}; }
  bool HasMarkedText() override { return false; }
  platform::CGRect FirstRect(platform::TextRange, platform::TextRange& Actual) override {
    Actual = {platform::NotFound, 0};
    return {};
  }

  std::u16string Marked;
  platform::TextRange Selection{0, 0};
  int32_t Marks = 0, Unmarks = 0;
};

// The model's text as the client must see it, and the caret's unit offset.
std::u16string Utf16(const std::u32string& Chars, size_t Caret, int64_t& CaretUnits) {
  std::u16string Out;
  for (size_t I = 0; I < Chars.size(); ++I) {
    if (I == Caret) CaretUnits = int64_t(Out.size());
    const char32_t C = Chars[I];
    if (C >= 0x10000 && C <= 0x10FFFF) {
      Out.push_back(char16_t(0xD800 + ((C - 0x10000) >> 10)));
      Out.push_back(char16_t(0xDC00 + ((C - 0x10000) & 0x3FF)));
    } else {
      Out.push_back((C >= 0xD800 && C <= 0xDFFF) || C > 0x10FFFF ? u'\uFFFD' : char16_t(C));
    }
  }
  if (Caret >= Chars.size()) CaretUnits = int64_t(Out.size());
  return Out;
}

size_t Held(int32_t V, size_t Limit) { return V < 0 ? 0 : std::min(size_t(V), Limit); }

int16_t Signed16(const uint8_t* Data, size_t Size, size_t At) { return int16_t(LittleEndianAt(Data, Size, At, 2)); }

void CheckShown(const TRecordingClient& C, const std::u32string& Model, size_t Caret) {
  int64_t Units = 0;
  Check(C.Marked == Utf16(Model, Caret, Units));
  Check(C.Selection.Length == 0 && C.Selection.Location == Units);
  Check(C.Selection.Location >= 0 && size_t(C.Selection.Location) <= C.Marked.size());
  if (C.Selection.Location > 0 && size_t(C.Selection.Location) < C.Marked.size()) {
    const char16_t Before = C.Marked[size_t(C.Selection.Location) - 1];
    Check(!(Before >= 0xD800 && Before <= 0xDBFF));
  }
}

int FuzzInput(const uint8_t* Data, size_t Size) {
  if (Size > 1 << 14) return 0;
  TRecordingClient Client;
  platform::X11InputContext Context(&Client, nullptr);
  std::u32string Model;
  size_t Caret = 0;
  size_t At = 0;
  while (At < Size) {
    const uint8_t Kind = Data[At++] % 4;
    if (Kind == 0) {
      Context.PreeditStart();
      Model.clear();
      Caret = 0;
    } else if (Kind == 1) {
      const int32_t NewCaret = Signed16(Data, Size, At), First = Signed16(Data, Size, At + 2);
      const int32_t Length = Signed16(Data, Size, At + 4);
      const size_t Count = At + 6 < Size ? Data[At + 6] % 16 : 0;
      At += 7;
      std::u32string Text;
      for (size_t I = 0; I < Count; ++I, At += 3) Text.push_back(char32_t(LittleEndianAt(Data, Size, At, 3)));
      const int32_t Marks = Client.Marks;
      Context.PreeditDraw(NewCaret, First, Length, Text);
      const size_t From = Held(First, Model.size());
      Model.replace(From, Held(Length, Model.size() - From), Text);
      Caret = Held(NewCaret, Model.size());
      Check(Client.Marks == Marks + 1);
      CheckShown(Client, Model, Caret);
    } else if (Kind == 2) {
      const int32_t NewCaret = Signed16(Data, Size, At);
      At += 2;
      Context.PreeditCaret(NewCaret);
      Caret = Held(NewCaret, Model.size());
      CheckShown(Client, Model, Caret);
    } else {
      const int32_t Unmarks = Client.Unmarks;
      Context.PreeditDone();
      Model.clear();
      Caret = 0;
      Check(Client.Unmarks == Unmarks + 1);
    }
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
