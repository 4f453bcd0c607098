#pragma once
// Text input through the system's input methods, shaped as Cocoa's
// NSTextInputContext and its client protocol. A view that takes text owns
// one InputContext for itself as TextInputClient: key events go to
// HandleEvent first; when the input method consumes one, it calls the
// client's InsertText (committed text) or SetMarkedText (a composition still
// being typed) instead of the key going the normal road.
//
// Positions are 0-based UTF-16 indices; Location NotFound means "no range"
// (for a replacement range: the composition, else the selection). Rectangles
// are screen points with the origin at the bottom-left of the main display.
//
// Contexts are made through NewInputContextFunc: the headless backend's runs
// scripted input-method calls, the X11 backend's is plain (no input method:
// every key takes the normal road). Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "core/HookSlot.h"
#include "platform/CGGeometry.h"
#include "platform/Event.h"

namespace platform {

struct TextRange {
  int64_t Location;
  int64_t Length;
  friend bool operator==(const TextRange& A, const TextRange& B) {
    return A.Location == B.Location && A.Length == B.Length;
  }
};
inline constexpr int64_t NotFound = INT64_MAX;

// What the input method calls on the view.
class TextInputClient {
 public:
  virtual ~TextInputClient() = default;
  // Committed Text replaces Replacement; the composition ends.
  virtual void InsertText(const std::u16string& Text, TextRange Replacement) = 0;
  // Text, still being composed, replaces Replacement; empty Text ends the
  // composition. Selected is the method's selection inside Text.
  virtual void SetMarkedText(const std::u16string& Text, TextRange Selected, TextRange Replacement) = 0;
  virtual void UnmarkText() = 0;
  virtual TextRange SelectedRange() = 0;
  virtual TextRange MarkedRange() = 0;
  virtual bool HasMarkedText() = 0;
  // Where Range is shown (for the candidate window); Actual := the range the
  // rectangle covers.
  virtual CGRect FirstRect(TextRange Range, TextRange& Actual) = 0;
};

class InputContext {
 public:
  // A context for Client (not owned; it outlives the context) through
  // NewInputContextFunc.
  [[nodiscard]] static std::unique_ptr<InputContext> Create(TextInputClient* Client);
  virtual ~InputContext() = default;

  // Offers E (a key or mouse event) to the input method; true when it
  // consumed it.
  virtual bool HandleEvent(const Event& E) = 0;
  // The method drops its composition without committing it.
  virtual void DiscardMarkedText() = 0;
  // The client's character positions moved on the screen (FirstRect changed).
  virtual void InvalidateCharacterCoordinates() = 0;

  TextInputClient* Client() const { return FClient; }

 protected:
  explicit InputContext(TextInputClient* AClient) : FClient(AClient) {}
  TextInputClient* FClient;
};

// A context without an input method: consumes nothing, has nothing to drop.
class PlainInputContext : public InputContext {
 public:
  explicit PlainInputContext(TextInputClient* AClient) : InputContext(AClient) {}
  bool HandleEvent(const Event&) override { return false; }
  void DiscardMarkedText() override {}
  void InvalidateCharacterCoordinates() override {}
};

using NewInputContextProc = std::unique_ptr<InputContext> (*)(TextInputClient* Client);
std::unique_ptr<InputContext> NewPlainInputContext(TextInputClient* Client);
// The backend's context factory; the plain context until a backend installs its own.
extern THookSlot<NewInputContextProc> NewInputContextFunc;

}  // namespace platform
