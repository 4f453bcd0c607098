#include "Src/Composite/Controls/kxFrameEdit.h"
