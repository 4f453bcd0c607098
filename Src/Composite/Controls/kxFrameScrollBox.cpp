#include "Src/Composite/Controls/kxFrameScrollBox.h"
