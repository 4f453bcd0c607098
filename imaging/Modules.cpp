/*
 * Defines two macros ahead of the include, whose text sees them.
 */
#define KX_THIS_LIB_imaging
#define KX_SLICE_NAME ImagingModules
#include "core/ModuleSlice.inc"
