/*
 * Plays the part of an input method for tests: each key-down takes one queued group of calls and
 * makes them on the client in order through Perform, which also tracks whether a composition is
 * open.
 */
#include "platform/headless/HeadlessInputContext.h"

namespace platform {

void HeadlessInputContext::Perform(const ImeCall& Call) {
  switch (Call.Kind) {
    case ImeCallKind::Insert:
      Composing = false;
      FClient->InsertText(Call.Text, Call.Replacement);
      break;
    case ImeCallKind::Mark:
      Composing = !Call.Text.empty();
      // The selection is an empty range after the last UTF-16 unit, so marking u"ab" puts the
      // caret at {2, 0}.
      FClient->SetMarkedText(Call.Text, {int64_t(Call.Text.size()), 0}, Call.Replacement);
      break;
    case ImeCallKind::Unmark:
      Composing = false;
      FClient->UnmarkText();
      break;
    case ImeCallKind::Cancel:
      Composing = false;
      FClient->SetMarkedText(u"", {0, 0}, Call.Replacement);
      break;
  }
}

bool HeadlessInputContext::HandleEvent(const Event& E) {
  ++EventsSeen;
  if (E.Type() != EventType::KeyDown || FScript.empty()) return false;
  // The group leaves the queue before its calls run, so a client that queues more during them does
  // not disturb this loop.
  const std::vector<ImeCall> Calls = std::move(FScript.front());
  FScript.pop_front();
  for (const ImeCall& C : Calls) Perform(C);
  return true;
}

void HeadlessInputContext::DiscardMarkedText() {
  ++Discards;
  Composing = false;
}

std::unique_ptr<InputContext> NewHeadlessInputContext(TextInputClient* Client) {
  return std::make_unique<HeadlessInputContext>(Client);
}

}  // namespace platform
