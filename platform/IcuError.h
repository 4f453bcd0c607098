#pragma once
// The error of the text operations that need ICU (platform/CFString.h: the
// localized comparison, and the case mapping and caseless comparison of text
// beyond ASCII). When ICU cannot be loaded, or one of its calls fails, they
// raise through RaiseIcuErrorFunc with a message naming the library (and the
// call). The default raiser throws IcuError; the framework's run time
// installs one that throws its own EIcuError (core's SysObj module), so the
// run loop prints the message as it prints the framework's other errors,
// and no handler that takes an exception for damaged data keeps it. A raiser
// never returns.

#include <stdexcept>
#include <string>

#include "core/HookSlot.h"

namespace platform {

class IcuError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using RaiseIcuErrorProc = void (*)(const std::string& Message);
extern THookSlot<RaiseIcuErrorProc> RaiseIcuErrorFunc;

}  // namespace platform
