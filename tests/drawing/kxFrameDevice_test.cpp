#include "drawing/kxDrawFrames.h"
