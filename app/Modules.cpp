/*
 * Sets the library and slice names that the included module code uses.
 */
#define KX_THIS_LIB_app
#define KX_SLICE_NAME AppModules
#include "core/ModuleSlice.inc"
