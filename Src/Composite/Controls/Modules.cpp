/*
 * Names this library and its slice, ControlsModules, for the include below.
 */
#define KX_THIS_LIB_controls
#define KX_SLICE_NAME ControlsModules
#include "core/ModuleSlice.inc"
