/*
 * Holds the two cursor hooks: the init fills them with stubs answering 0, the final empties them
 * again.
 */
#include "app/kxCursorHook.h"

namespace {
uint32_t NoCursor(TImage*, TPoint) { return 0; }
uint32_t NoCursorQuery() { return 0; }
}  // namespace

THookSlot<TAllocCursorFunc> AllocCursorFunc;
THookSlot<TCursorQueryFunc> CursorQueryFunc;

void kxCursorHook_Init() {
  AllocCursorFunc = NoCursor;
  CursorQueryFunc = NoCursorQuery;
}

void kxCursorHook_Final() {
  AllocCursorFunc = nullptr;
  CursorQueryFunc = nullptr;
}
