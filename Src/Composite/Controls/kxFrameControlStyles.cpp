// Colour and control styles.

#include "Src/Composite/Controls/kxFrameControlStyles.h"

#include <algorithm>

#include "Src/Composite/Controls/kxControlStyles.h"
#include "drawing/kxControlStylesUtils.h"
#include "drawing/kxDrawFrames.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/kxPixelFormat.h"

void TColorStyles::Create(TStylesStore* AStore, float Scale) {
  TRefObject::Create();
  Store = AStore;
  ::AddRef(Store);
  Resolve(Scale);
}

void TColorStyles::Dispose() {
  ::Release(Store);
  Store = nullptr;
  TRefObject::Dispose();
}

void TColorStyles::Resolve(float Scale) {
  // Without a store nothing is assigned, so on a new object the state pointers stay null along
  // with the colours.
  if (!Store) return;
  DefState = Store->GetStateByName(u"default", u"def", Scale);
  TextState = Store->GetStateByName(u"txt", u"def", Scale);
  SelState = Store->GetStateByName(u"txt", u"sel", Scale);
  InfoState = Store->GetStateByName(u"default", u"info", Scale);
  DefaultFont = DefState->Font;
  TextFont = TextState->Font;
  SelectedFont = SelState->Font;
  DialogLinkFont = DefState->Font;
  LinkFont = DefState->Font;
  BackColor = DefState->BackColor;
  TextBackColor = TextState->BackColor;
  SelBackColor = SelState->BackColor;
  InfoBackColor = InfoState->BackColor;
  FrameColor = DefState->FrameColor;
  TextFrameColor = TextState->FrameColor;
  SelFrameColor = SelState->FrameColor;
  DialogColor = Store->GetStateByName(u"default", u"dlg", Scale)->BackColor;
  // The shade takes opposite sides of ramp position 0: -0.2 in a dark store, 0.2 in a light one.
  // The light tint is mixed from two background colours read above, so this step has to follow
  // them.
  if (Store->Dark) {
    ShadeColor = StyleRampColor(Store, -0.2f);
    TintColor = StyleRampColor(Store, 0.5f);
  } else {
    ShadeColor = StyleRampColor(Store, 0.2f);
    TintColor = BlendColorA(SelBackColor, BackColor, 96);
  }
  // FrameColor goes into each of these four reads, so it must already hold the value for this
  // Scale.
  Light3D = Store->ReadColor(u"3DLight", FrameColor);
  HiLight3D = Store->ReadColor(u"3DHiLight", FrameColor);
  Shadow3D = Store->ReadColor(u"3DShadow", FrameColor);
  DkShadow3D = Store->ReadColor(u"3DDkShadow", FrameColor);
  const TFColor Link = BlendColor(ExtractRGB(SelBackColor), ExtractRGB(FrameColor), 96);
  // Both link fonts began as copies of the default font, so only colours change here: LinkFont
  // keeps the default background, while DialogLinkFont takes the dialog's.
  DialogLinkFont.Colors.Color = Link;
  DialogLinkFont.Colors.Background = ExtractRGB(DialogColor);
  LinkFont.Colors.Color = Link;
}

void TControlStyles::Create(TStylesStore* AStore, TFrameDevice* Device) {
  // The inherited Create stores the reference that Resolve needs; the second Resolve below then
  // overwrites every field this first pass filled.
  TColorStyles::Create(AStore, 0);
  // Without a device both axes take 96, a factor of 1; a device value of 120 gives 1.25.
  const double DpiX = Device ? Device->ScaleX : 96.0, DpiY = Device ? Device->ScaleY : 96.0;
  // Multiplied by the reciprocal, not divided: 144 DPI gives exactly 1.5.
  ScaleX = DpiX * (1.0 / 96.0);
  ScaleY = DpiY * (1.0 / 96.0);
  Resolve(float(ScaleX));
}

void TControlStyles::Dispose() {
  ReleaseImage(Pattern);
  TColorStyles::Dispose();
}

TStyleItem* TControlStyles::GetStyleItem(const UnicodeString& Name) {
  return Store ? Store->GetItem(Name) : nullptr;
}

TStyleState* TControlStyles::GetStyleState(const UnicodeString& ItemName, const UnicodeString& StateName) {
  // The horizontal scale alone selects the state; ScaleY plays no part.
  return Store ? Store->GetStateByName(ItemName, StateName, float(ScaleX)) : nullptr;
}

TImage* TControlStyles::GetIcon(const UnicodeString& Name, int32_t Width, int32_t Height, TColor Color,
                                int32_t Angle) {
  return Store ? Store->GetIcon(Name, Width, Height, Color, Angle) : nullptr;
}

bool TControlStyles::IsDark() const { return Store && Store->Dark; }

TImage* TControlStyles::GetPatternImage() {
  if (Pattern || !Store) return Pattern;
  TDirectBitmap* B = New<TDirectBitmap>(32, 32, pfA8R8G8B8);
  const TFColorA Dot = ColorAOf(StyleRampColor(Store, 1.0f));
  for (int32_t R = 0; R < 32; ++R) {
    TFColorALine& Row = B->Pixels32[size_t(R)];
    std::fill(Row.begin(), Row.end(), TFColorA{0, 0, 0, 0});
    // The starting column follows the row's parity: row 0 fills 0, 2 and so on to 30, row 1 fills
    // 1, 3 and so on to 31, so half of each row is dotted.
    for (int32_t C = R % 2; C < 32; C += 2) Row[size_t(C)] = Dot;
  }
  Pattern = ImageOwningBitmap(B);
  return Pattern;
}
