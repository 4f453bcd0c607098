#include "Src/Composite/Controls/kxStyledScrollBar.h"

namespace {

TAllocFrameScrollBar PrevScrollBarCreator = nullptr;

}  // namespace

// ---- module ----

void kxStyledScrollBar_Init() { PrevScrollBarCreator = ScrollBarCreator; }

void kxStyledScrollBar_Final() {
  ScrollBarCreator = PrevScrollBarCreator;
  PrevScrollBarCreator = nullptr;
}
