#pragma once
// The hidden view that takes text input for a form: it is the input
// context's client, and forwards the input method's insertions and
// compositions to the attached TTextInputClient (the focused editor). Key
// events reach it as the window's first responder and go on through OnKey to
// the form controller; the editor's ice_TranslateKeyboard handler offers the
// key to inputContext(), which calls InsertText or SetMarkedText when the
// method consumes it.
//
// The composition's text lives in the editor's own text; the view keeps only
// the selection it was told and the range still being composed (see
// TTextInputComposition). Main thread only.

#include <cstdint>
#include <memory>

#include "app/kxTextInputClient.h"
#include "core/KxTypes.h"
#include "platform/InputContext.h"
#include "platform/View.h"

// A key event for the form controller: True for key down.
using TInputViewKeyEvent = TMethod<void(const platform::Event& theEvent, bool KeyDown)>;

class TInputClientEditView final : public platform::ViewResponder, public platform::TextInputClient {
 public:
  // A view of Frame (points) with its own input context.
  [[nodiscard]] static std::shared_ptr<TInputClientEditView> initWithFrame(const platform::CGRect& Frame);
  ~TInputClientEditView() override;

  platform::View& Native() { return *FNative; }
  const std::shared_ptr<platform::View>& NativeView() const { return FNative; }
  platform::InputContext* inputContext() const { return FContext.get(); }

  // The editor the method's text goes to (not owned); nil detaches.
  void SetEdit(TTextInputClient* Edit) { FComposition.SetClient(Edit); }
  TTextInputClient* GetEdit() const { return FComposition.GetClient(); }

  // The inherited SetFrame, then recalculateDimensions.
  void setFrame(const platform::CGRect& Frame);
  // The line metrics from the bounds; the context's character coordinates
  // are out of date afterwards.
  void recalculateDimensions();
  // The editor's selection: Begin and the caret End. A change from outside an
  // insertion or composition ends the composition.
  void setSelectionBegin(int32_t Begin, int32_t End) { FComposition.SetSelectionBeginEnd(Begin, End); }
  double lineHeight() const { return FLineHeight; }

  // Responder messages: mouse to the input context, keys to OnKey.
  void MouseDown(const platform::Event& E) override { FContext->HandleEvent(E); }
  void MouseDragged(const platform::Event& E) override { FContext->HandleEvent(E); }
  void MouseUp(const platform::Event& E) override { FContext->HandleEvent(E); }
  void KeyDown(const platform::Event& E) override;
  void KeyUp(const platform::Event& E) override;
  // Modifier changes are not the input method's: they go on to the
  // superview's responder, as the responder chain passes them (the form
  // sees its modifier keys, Alt alone included, while text is typed here).
  void FlagsChanged(const platform::Event& E) override;
  bool AcceptsFirstResponder() override { return true; }

  // The client protocol.
  void InsertText(const std::u16string& Text, platform::TextRange Replacement) override;
  void SetMarkedText(const std::u16string& Text, platform::TextRange Selected, platform::TextRange Replacement) override;
  void UnmarkText() override { FComposition.UnmarkText(); }
  platform::TextRange SelectedRange() override;
  platform::TextRange MarkedRange() override;
  bool HasMarkedText() override { return FComposition.HasMarkedText(); }
  // The view's place on the screen (points, bottom-left origin) as the
  // caret's: width 0, the view's height; Actual := Range.
  platform::CGRect FirstRect(platform::TextRange Range, platform::TextRange& Actual) override;

  TInputViewKeyEvent OnKey;

 private:
  TInputClientEditView() = default;
  void DiscardContext();

  std::shared_ptr<platform::View> FNative;
  std::unique_ptr<platform::InputContext> FContext;
  TTextInputComposition FComposition;
  double FLineHeight = 0;
};
