/*
 * Creates input contexts through a replaceable factory slot that starts with the plain factory;
 * Create also falls back to that one when the slot is empty.
 */
#include "platform/InputContext.h"

namespace platform {

THookSlot<NewInputContextProc> NewInputContextFunc(NewPlainInputContext);

std::unique_ptr<InputContext> NewPlainInputContext(TextInputClient* Client) {
  return std::make_unique<PlainInputContext>(Client);
}

std::unique_ptr<InputContext> InputContext::Create(TextInputClient* Client) {
  const NewInputContextProc F = NewInputContextFunc;
  return F ? F(Client) : NewPlainInputContext(Client);
}

}  // namespace platform
