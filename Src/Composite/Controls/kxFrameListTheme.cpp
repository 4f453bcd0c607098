/*
 * Supplies the colours, fonts and item backgrounds of lists, and finds or creates the theme that
 * lists of one style store share. GetListTheme looks in the objects of the style item first and
 * calls the factory in ListThemeFactory only when no theme is there. DrawItemBackground takes its
 * colours from the virtual GetItemColors, so overriding that changes the painting too.
 * kxFrameListTheme_Init must have run before a theme can be created.
 */
#include "Src/Composite/Controls/kxFrameListTheme.h"

#include "Src/Composite/Controls/kxControlStyles.h"
#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "core/kxLists.h"
#include "drawing/kxDrawFrames.h"
#include "drawing/kxDrawSurface.h"

THookSlot<TListThemeFactoryFunc> ListThemeFactory;

void TListTheme::Create(TControlStyles* AStyles) {
  TRefObject::Create();
  MarginLeftTop = {6, 3};
  MarginRightBottom = {6, 3};
  if (!AStyles) return;
  Store = AStyles->Store;
  FrameColor = AStyles->TextFrameColor;
  TextFont = AStyles->TextFont;
  SelectedFont = AStyles->SelectedFont;
  TextBackColor = AStyles->TextBackColor;
  Light3D = AStyles->Light3D;
  Shadow3D = AStyles->Shadow3D;
  HiLight3D = AStyles->HiLight3D;
  Dark = AStyles->IsDark();
}

bool TListTheme::GetItemColors(bool FocusLook, bool Enabled, TListItemFlagSet Flags, TFontParams& Font,
                               TColor& Border) {
  // Disabled wins over the flags. Border equals the background here, so DrawItemBackground fills
  // the item but draws no frame.
  if (!Enabled) {
    Font = TextFont;
    Font.Colors.Color = ExtractRGB(Light3D);
    Border = SetColorAlpha(Font.Colors.Background, 255);
    return true;
  }
  if (Flags.Empty()) {
    Font = TextFont;
    Border = SetColorAlpha(Font.Colors.Background, 255);
    // False tells DrawItemBackground to paint nothing, though Font and Border are still filled in
    // for the caller.
    return false;
  }
  if (FocusLook) {
    Font = SelectedFont;
  } else {
    Font = TextFont;
    // Example for one channel: background 255 and shadow 155 give 205. An item that is only
    // lif_Checked is then averaged with a text background of 255 and ends at 230.
    Font.Colors.Background = AverageColor(Font.Colors.Background, ExtractRGB(Shadow3D));
  }
  // A selected item that is not the active one is lighter than the active one.
  if (!Flags.Contains(lif_Selected))
    Font.Colors.Background = AverageColor(Font.Colors.Background, ExtractRGB(TextBackColor));
  Border = SetColorAlpha(BlendColor(Font.Colors.Background, Font.Colors.Color, 64), 255);
  return true;
}

void TListTheme::DrawItemBackground(bool FocusLook, bool Enabled, TListItemFlagSet Flags,
                                    TListItemFlagSet PrevFlags, TListItemFlagSet /*NextFlags*/,
                                    TDrawSurface* Surface, const TRect& Rect) {
  TFontParams Font;
  TColor Border = 0;
  if (!Surface || !GetItemColors(FocusLook, Enabled, Flags, Font, Border)) return;
  const TColor Back = SetColorAlpha(Font.Colors.Background, 255);
  Surface->FillRect(Rect, Back);
  // A border that cannot be told from the fill is skipped.
  if (SameRGB(ExtractRGB(Border), Font.Colors.Background)) return;
  const int32_t L = Rect.Left, T = Rect.Top, R = Rect.Right, B = Rect.Bottom;
  if (PrevFlags.Empty()) {
    // The first item of a highlighted run closes the block at the top.
    Surface->FillRect({L, T, R, T + 1}, Border);
    // The sides stop at B - 1 because the bottom line covers the whole last row.
    Surface->FillRect({L, T + 1, L + 1, B - 1}, Border);
    Surface->FillRect({R - 1, T + 1, R, B - 1}, Border);
  } else {
    // The item above drew the line between them.
    Surface->FillRect({L, T, L + 1, B - 1}, Border);
    Surface->FillRect({R - 1, T, R, B - 1}, Border);
  }
  Surface->FillRect({L, B - 1, R, B}, Border);
}

static TListTheme* MakeListTheme(TControlStyles* Styles) { return New<TListTheme>(Styles); }

TListTheme* GetListTheme(TControlStyles* Styles) {
  if (!Styles) return nullptr;
  // The theme is searched by class, so a theme of a subclass made by another factory is meant to
  // be shared in the same way.
  TList* Objects = TStyleItem::GetObjects(Styles->GetStyleItem(u"list"));
  if (!Objects) return nullptr;
  int32_t I = 0;
  if (Objects->FindClass(TListTheme::ClassInfo(), I)) return static_cast<TListTheme*>(Objects->GetItem(I));
  // Copied once, so the null test and the call use the same function. Without a factory nothing is
  // added, and a later call tries again.
  TListThemeFactoryFunc Factory = ListThemeFactory;
  TListTheme* Theme = Factory ? Factory(Styles) : nullptr;
  // The object list holds the factory's reference.
  if (Theme) Objects->Add(Theme);
  return Theme;
}

int32_t ListItemHeight(TListTheme* Theme, TDrawFrame* Frame) {
  if (!Theme) return 0;
  TFontSize Size = EmptyFontSize;
  if (Frame) Frame->GetFontSize(Size, Theme->TextFont);
  // A metric of 15 with margins of 3 and 3 gives 21.
  return Size.Metrics[2] + Theme->MarginLeftTop.Y + Theme->MarginRightBottom.Y;
}

void kxFrameListTheme_Init() { ListThemeFactory = MakeListTheme; }

// Themes already stored are still found afterwards; only new ones can no longer be made.
void kxFrameListTheme_Final() { ListThemeFactory = nullptr; }
