/*
 * Destroys platform objects through their common base pointer.
 */
#include "platform/CFBase.h"

namespace platform {

// No reference count: the first call runs the virtual destructor.
void CFRelease(CFTypeRef Obj) { delete Obj; }

}  // namespace platform
