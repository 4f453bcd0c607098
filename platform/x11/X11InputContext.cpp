#include "platform/x11/X11InputContext.h"

namespace platform {

std::unique_ptr<InputContext> NewX11InputContext(TextInputClient* Client) {
  return std::make_unique<X11InputContext>(Client);
}

}  // namespace platform
