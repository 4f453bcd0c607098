#pragma once
// The X11 input context: an XIM input context per text-taking view.
//
// The input method is opened once per connection, on the first context,
// after the locale is set from the environment (setlocale(LC_CTYPE, ""),
// XSetLocaleModifiers("")); the framework never formats numbers through
// the C locale, so this changes no output. Each context makes its XIC on the
// first key event, for the X window that event came to: with on-the-spot
// preedit callbacks when the method offers them, else the root style
// (nothing drawn by us), else none.
//
// HandleEvent is XFilterEvent on the key event being handled (X11App keeps
// its X record): true means the method took it, and no key event is made of
// it (a dead key, or a key that finished a composition). A composition's
// result comes back as a KeyPress of key code 0, which X11App hands to the
// context that handled the last key: Xutf8LookupString gives the text, and
// it goes to the client's InsertText, never the key road. Preedit draw
// becomes SetMarkedText (positions converted from characters to UTF-16
// units), preedit done UnmarkText, DiscardMarkedText Xutf8ResetIC, and the
// spot (XNSpotLocation) follows the client's caret.
//
// Without an input method (none can be opened) the context is plain: it
// consumes nothing and every key takes the normal road.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/InputContext.h"

struct _XIC;
union _XEvent;

namespace platform {

class X11App;

class X11InputContext final : public InputContext {
 public:
  X11InputContext(TextInputClient* AClient, X11App* App);
  ~X11InputContext() override;

  bool HandleEvent(const Event& E) override;
  void DiscardMarkedText() override;
  void InvalidateCharacterCoordinates() override;

  // Whether an input method is open for the connection.
  bool HasInputMethod() const;
  // The XIC's style (XIMPreedit* | XIMStatus*), 0 before the context is made.
  unsigned long Style() const { return FStyle; }
  // The spot last set: the caret's place in pixels of the context's window.
  void Spot(int32_t& X, int32_t& Y) const {
    X = FSpotX;
    Y = FSpotY;
  }

  // The on-the-spot preedit callbacks (the input method calls them through
  // the XIC; public so that tests can drive a composition). Positions are in
  // characters of the preedit text.
  void PreeditStart();
  // Replaces Length characters at First with Text; the caret goes to Caret.
  void PreeditDraw(int32_t Caret, int32_t First, int32_t Length, std::u32string_view Text);
  void PreeditCaret(int32_t Caret);
  void PreeditDone();

  // A commit (KeyPress of key code 0) for this context.
  void Commit(_XEvent& E);
  // DiscardMarkedText calls so far.
  int32_t Discards() const { return FDiscards; }
  // Drops the XIC (the input method is closing).
  void DestroyContext();
  struct Callbacks;

 private:
  bool EnsureContext(unsigned long Window);
  void ShowPreedit();
  void PlaceSpot();

  X11App* FApp = nullptr;
  _XIC* FIC = nullptr;
  unsigned long FWindow = 0;
  unsigned long FStyle = 0;
  std::u32string FPreedit;
  int32_t FCaret = 0;
  int32_t FSpotX = 0, FSpotY = 0;
  int32_t FDiscards = 0;
  bool FInCallback = false;  // inside a callback or a commit of the method
  std::unique_ptr<Callbacks> FCallbacks;
};

std::unique_ptr<InputContext> NewX11InputContext(TextInputClient* Client);
// Closes the connection's input method (the backend's final, after every
// context is gone).
void CloseX11InputMethod();

}  // namespace platform
