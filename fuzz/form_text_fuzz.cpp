// Outside bytes as the two texts the form services read from configuration:
// up to the first zero byte a window placement text, restored on a hidden
// self-drawn window of the headless backend (one 1440 x 900 display); after
// it a menu description (UTF-8) made into a menu. Checks beyond "no crash,
// no undefined behaviour, no leak":
// - the bounds the text names have the stored size when it is positive,
//   else the default, and are never inverted, nor are the window's bounds
//   after the restore;
// - the menu has one item per ","-separated entry.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/jdScreen.h"
#include "app/kxApplication.h"
#include "app/kxFormServices.h"
#include "core/kxByteStringLists.h"
#include "fuzz/FuzzSupport.h"
#include "platform/headless/HeadlessDisplays.h"

namespace {

using kxfuzz::Check;

// The self-drawn window every input is restored on (made at start-up, hidden).
TFormServices* Window = nullptr;

int Body(const uint8_t* Data, size_t Size) {
  const auto* Zero = Size ? static_cast<const uint8_t*>(std::memchr(Data, 0, Size)) : nullptr;
  const size_t PlacementSize = Zero ? size_t(Zero - Data) : Size;
  const TByteString Placement = TByteString::FromBuffer(Data, int32_t(PlacementSize));
  const size_t MenuStart = Zero ? PlacementSize + 1 : Size;
  const TByteString MenuText = TByteString::FromBuffer(Data + MenuStart, int32_t(Size - MenuStart));

  // The bounds the text names keep its size, or the default for a size that
  // is missing, unreadable or not positive.
  const TRect R{0, 0, 1440, 900};
  TCommaList Fields;
  Fields.Init(Placement, ',');
  const int32_t W = Fields.GetIntDef(2, 640), H = Fields.GetIntDef(3, 480);
  const TRect P = PlacementBounds(Placement, R, 640, 480);
  const int64_t WantW = W > 0 ? W : 640, WantH = H > 0 ? H : 480;
  // Clamping to 32 bits may shorten a rectangle, never invert it.
  Check(P.Left <= P.Right && P.Top <= P.Bottom);
  Check(int64_t(P.Right) - P.Left <= WantW && int64_t(P.Bottom) - P.Top <= WantH);
  if (P.Left != INT32_MIN && P.Right != INT32_MAX) Check(int64_t(P.Right) - P.Left == WantW);

  // The whole restore on the window: its bounds stay ordered.
  RestorePlacementText(Window, Placement, {0, 0, 0, 0}, 640, 480);
  const TRect B = Window->GetBounds();
  Check(B.Left <= B.Right && B.Top <= B.Bottom);
  TByteString Saved;
  SavePlacementText(Saved, Window, {0, 0, 0, 0});
  Window->SetMaximized(false);
  if (Application) Application->ProcessMessages();

  const UnicodeString Description = MenuText.ToUnicode();
  TRef<TMenuDesc> M = TRef<TMenuDesc>::Adopt(MenuFromDescription(u"fuzz", Description));
  TCommaList Items;
  Items.InitUnicode(Description, ',');
  Check(M->GetCount() == Items.Count());
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static platform::HeadlessDisplays Displays;
  static const bool Started = [] {
    setenv("KX_PLATFORM", "headless", 1);
    kxfuzz::StartModulesQuietly(
        {&CoreModules, &ServicesModules, &ImagingModules, &AppModules, &DrawingModules, &ControlsModules});
    platform::DisplaysHook = &Displays;
    Displays.SetDisplays({platform::HeadlessDisplay{1, platform::CGRectMake(0, 0, 1440, 900)}}, 1);
    FreeScreen();
    if (AllocApplicationProc) AllocApplicationProc();
    Window = AllocForm(ffs_Standard, true);
    Check(Window != nullptr);
    return true;
  }();
  (void)Started;
  return kxfuzz::RunChecked(Body, Data, Size);
}
