#include "Src/Composite/Controls/kxStdFrameEdit.h"

#include "app/kxMenuServices.h"

TMenuDesc* EditContextMenu = nullptr;

void kxStdFrameEdit_Init() {}
void kxStdFrameEdit_Final() {}
