#include "Src/Composite/Controls/kxStyledSpeedButton.h"

namespace {

TSpeedButtonCreatorFunc PrevSpeedButtonCreator = nullptr;

}  // namespace

// ---- module ----

void kxStyledSpeedButton_Init() { PrevSpeedButtonCreator = SpeedButtonCreator; }

void kxStyledSpeedButton_Final() {
  SpeedButtonCreator = PrevSpeedButtonCreator;
  PrevSpeedButtonCreator = nullptr;
}
