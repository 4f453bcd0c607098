/*
 * Defines both macros before the include, so its text is compiled with them.
 */
#define KX_THIS_LIB_services
#define KX_SLICE_NAME ServicesModules
#include "core/ModuleSlice.inc"
