/*
 * Holds the pasteboard hooks; General asks the installed one anew on each call.
 */
#include "platform/Pasteboard.h"

namespace platform {

THookSlot<GeneralPasteboardProc> GeneralPasteboardFunc{InProcessGeneralPasteboard};
THookSlot<PasteboardChangedProc> PasteboardChangedFunc;

Pasteboard* Pasteboard::General() { return GeneralPasteboardFunc(); }

}  // namespace platform
