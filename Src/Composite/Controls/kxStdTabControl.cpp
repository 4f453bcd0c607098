/*
 * Defines the tab control factory hook and keeps pages out of hit tests.
 */
#include "Src/Composite/Controls/kxStdTabControl.h"

THookSlot<TAllocTabControlFunc> AllocTabControlFunc;

bool TFramePage::HitTest(int32_t, int32_t) { return false; }
