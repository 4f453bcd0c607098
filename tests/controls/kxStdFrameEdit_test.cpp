// The single-line editor: layout and scrolling, selection, undo, the context
// menu, keys, characters and the mouse.

#include "Src/Composite/Controls/kxStdFrameEdit.h"

#include <gtest/gtest.h>

#include "tests/controls/EditTestKit.h"
