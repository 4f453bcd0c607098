#pragma once
// The headless input method: a script of the calls it makes. Each key-down
// event takes the next group of queued calls, makes them on the client and
// is consumed; with nothing queued a key takes the normal road. Tests may
// also make calls at once (Perform). The context counts what the client asked
// of it and knows whether a composition is open.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/InputContext.h"

namespace platform {

enum class ImeCallKind { Insert, Mark, Unmark, Cancel };

// One call of the input method. Cancel drops the composition the way a method
// does when the user presses Escape in it: marked text "" over the composition.
struct ImeCall {
  ImeCallKind Kind;
  std::u16string Text;
  TextRange Replacement{NotFound, 0};
};

class HeadlessInputContext final : public InputContext {
 public:
  explicit HeadlessInputContext(TextInputClient* AClient) : InputContext(AClient) {}

  // The calls the method makes for the next key-down event.
  void QueueKey(std::vector<ImeCall> Calls) { FScript.push_back(std::move(Calls)); }
  // Makes Call on the client now.
  void Perform(const ImeCall& Call);
  size_t Queued() const { return FScript.size(); }

  bool HandleEvent(const Event& E) override;
  void DiscardMarkedText() override;
  void InvalidateCharacterCoordinates() override { ++Invalidations; }

  bool Composing = false;  // a composition is open in the method
  int32_t Discards = 0;
  int32_t Invalidations = 0;
  int32_t EventsSeen = 0;

 private:
  std::deque<std::vector<ImeCall>> FScript;
};

std::unique_ptr<InputContext> NewHeadlessInputContext(TextInputClient* Client);

}  // namespace platform
