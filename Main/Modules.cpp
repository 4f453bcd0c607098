/*
 * Names this library and its slice, MainModules, for the include below.
 */
#define KX_THIS_LIB_Main
#define KX_SLICE_NAME MainModules
#include "core/ModuleSlice.inc"
