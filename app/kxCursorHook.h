#pragma once
// The factory hook for custom cursors. A form controller's initialisation
// installs its cursor factory here; the default makes none.

#include <cstdint>

#include "core/HookSlot.h"
#include "core/jdTypes.h"

class TImage;

// Makes a cursor from Image with its hot spot at HotSpot (image pixels) and
// answers its id; 0: no cursor.
using TAllocCursorFunc = uint32_t (*)(TImage* Image, TPoint HotSpot);
// A cursor query without arguments; kept for the module's interface.
using TCursorQueryFunc = uint32_t (*)();

// Both set by the module's initialisation to defaults answering 0.
extern THookSlot<TAllocCursorFunc> AllocCursorFunc;
extern THookSlot<TCursorQueryFunc> CursorQueryFunc;

void kxCursorHook_Init();
void kxCursorHook_Final();
