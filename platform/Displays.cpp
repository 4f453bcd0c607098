/*
 * Answers with the hooked displays, or with one shared headless set built on first need.
 */
#include "platform/Displays.h"

#include "platform/headless/HeadlessDisplays.h"

namespace platform {

THookSlot<Displays*> DisplaysHook;

Displays& CurrentDisplays() {
  if (Displays* D = DisplaysHook) return *D;
  static HeadlessDisplays Fallback;
  return Fallback;
}

}  // namespace platform
