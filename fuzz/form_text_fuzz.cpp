// Outside bytes as the two texts the form services read from configuration:
// up to the first zero byte a window placement text, restored on a window
// of one 1440 x 900 headless display; after it a menu description (UTF-8)
// made into a menu. Checks beyond "no crash, no undefined behaviour, no
// leak":
// - the restored bounds are never inverted, and the bounds the text names
//   have the stored size when it is positive, else the default;
// - the menu has one item per ","-separated entry.

#include <cstdint>
#include <cstring>

#include "app/jdScreen.h"
#include "app/kxFormServices.h"
#include "core/kxByteStringLists.h"
#include "fuzz/FuzzSupport.h"
#include "platform/headless/HeadlessDisplays.h"

namespace {

using kxfuzz::Check;

// A window whose bounds are what was set.
class TFuzzServices : public TFormServices {
  KX_CLASS(TFuzzServices, TFormServices)
 public:
  UnicodeString GetCaption() override { return {}; }
  void SetCaption(const UnicodeString&) override {}
  bool GetFlag(TFrameFormFlag Flag) override { return Flag == fff_Maximized && Maximized; }
  void SetFlag(TFrameFormFlag Flag, bool Value) override {
    if (Flag == fff_Maximized) Maximized = Value;
  }
  TRect GetBounds() override { return Bounds; }
  void SetBounds(const TRect& R) override {
    Check(R.Left <= R.Right && R.Top <= R.Bottom);
    Bounds = R;
  }
  bool IsActive() override { return false; }
  uint8_t ShowModal(TFormServices*) override { return 0; }
  void Repaint() override {}
  bool SetOwner(TFormServices*) override { return false; }
  void EndModal(uint8_t) override {}
  TRect GetNormalBounds() override { return Bounds; }
  bool SetProgressValue(uint16_t) override { return false; }

  TRect Bounds{100, 100, 500, 400};
  bool Maximized = false;
};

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

  TRef<TFuzzServices> S = MakeRef<TFuzzServices>(ffs_Standard);
  RestorePlacementText(S.Get(), Placement, {0, 0, 0, 0}, 640, 480);
  TByteString Saved;
  SavePlacementText(Saved, S.Get(), {0, 0, 0, 0});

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
    kxfuzz::StartModulesQuietly({&CoreModules, &ServicesModules, &ImagingModules, &AppModules});
    platform::DisplaysHook = &Displays;
    Displays.SetDisplays({platform::HeadlessDisplay{1, platform::CGRectMake(0, 0, 1440, 900)}}, 1);
    FirstWindowScaleFunc = nullptr;
    FreeScreen();
    return true;
  }();
  (void)Started;
  return kxfuzz::RunChecked(Body, Data, Size);
}
