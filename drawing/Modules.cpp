/*
 * Defines the library and slice macros ahead of the shared include.
 */
#define KX_THIS_LIB_drawing
#define KX_SLICE_NAME DrawingModules
#include "core/ModuleSlice.inc"
