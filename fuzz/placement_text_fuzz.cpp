// Outside bytes as a window placement text from a configuration file, applied
// to a form over a fake controller on one 1920 x 1080 headless display. The
// first byte chooses the form's starting rectangle (ordinary or extreme),
// whether it starts maximized and whether the controller does things
// "natively" (reporting back) or leaves them to the form. Checks beyond "no
// crash, no undefined behaviour, no leak":
// - the normal rectangle the text names is never inverted;
// - a form that is not maximized afterwards has exactly that rectangle;
// - writing the placement and applying it again gives the same rectangle.

#include <cstdint>
#include <limits>

#include "app/jdScreen.h"
#include "app/kxFormsUtils.h"
#include "core/kxByteStringLists.h"
#include "fuzz/FuzzSupport.h"
#include "platform/headless/HeadlessDisplays.h"
#include "tests/app/FakeFormController.h"

namespace {

using kxfuzz::Check;

constexpr int32_t Min = std::numeric_limits<int32_t>::min();
constexpr int32_t Max = std::numeric_limits<int32_t>::max();

const TRect Starts[4] = {
    {100, 80, 1000, 680},
    {0, 0, 0, 0},
    {Min, Min, Min + 10, Min + 10},
    {Max - 10, Max - 10, Max, Max},
};

bool Same(const TRect& A, const TRect& B) {
  return A.Left == B.Left && A.Top == B.Top && A.Right == B.Right && A.Bottom == B.Bottom;
}

int Body(const uint8_t* Data, size_t Size) {
  const uint8_t Mode = Size > 0 ? Data[0] : 0;
  const TByteString Text = TByteString::FromBuffer(Data + (Size > 0 ? 1 : 0), int32_t(Size > 0 ? Size - 1 : 0));

  TFakeFormController::NextBounds = Starts[Mode & 3];
  TRef<TKxForm> Form = MakeRef<TKxForm>(FakeFormControllerFactory);
  FakeOf(Form.Get())->Answer = (Mode & 8) != 0;
  if (Mode & 4) Form->Maximize();
  TFormPosHelper* Helper = GetFormPosHelper(Form.Get());

  SetPlacementText(Helper, Text);
  const TRect N = Helper->NormalBounds;
  Check(N.Left <= N.Right && N.Top <= N.Bottom);
  if (!Form->State.Contains(wfMaximized)) Check(Same(Form->Bounds, N));

  TByteString Written;
  GetPlacementText(Helper, Written);
  SetPlacementText(Helper, Written);
  Check(Same(Helper->NormalBounds, N));
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static platform::HeadlessDisplays Displays;
  static const bool Started = [] {
    kxfuzz::StartModulesQuietly({&CoreModules, &ServicesModules, &ImagingModules, &AppModules});
    platform::DisplaysHook = &Displays;
    FirstWindowScaleFunc = nullptr;
    FreeScreen();
    return true;
  }();
  (void)Started;
  return kxfuzz::RunChecked(Body, Data, Size);
}
