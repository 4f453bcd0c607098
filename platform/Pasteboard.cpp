#include "platform/Pasteboard.h"

namespace platform {

THookSlot<GeneralPasteboardProc> GeneralPasteboardFunc{InProcessGeneralPasteboard};

Pasteboard* Pasteboard::General() { return GeneralPasteboardFunc(); }

}  // namespace platform
