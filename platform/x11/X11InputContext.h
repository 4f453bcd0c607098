#pragma once
// The X11 input context for now: no input method is opened, so every key
// takes the normal road (HandleEvent answers false) and there is no
// composition to drop. An XIM context replaces it behind the same interface.

#include <memory>

#include "platform/InputContext.h"

namespace platform {

class X11InputContext final : public InputContext {
 public:
  explicit X11InputContext(TextInputClient* AClient) : InputContext(AClient) {}
  bool HandleEvent(const Event&) override { return false; }
  void DiscardMarkedText() override {}
  void InvalidateCharacterCoordinates() override {}
};

std::unique_ptr<InputContext> NewX11InputContext(TextInputClient* Client);

}  // namespace platform
