/*
 * Finds or makes the theme object that all users of a style item share, keeping it in the item's
 * own object list.
 */
#include "Src/Composite/Controls/kxThemedControlsTheme.h"

#include "Src/Composite/Controls/kxControlStyles.h"
#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "core/kxLists.h"

void TFrameControlTheme::Init(TControlStyles* AStyles, TStyleItem* AItem) {
  Styles = AStyles;
  Item = AItem;
}

TFrameControlTheme* GetControlTheme(TControlStyles* Styles, const UnicodeString& ItemName,
                                    TFrameControlThemeClass ThemeClass) {
  if (!Styles || !ThemeClass) return nullptr;
  TStyleItem* Item = Styles->GetStyleItem(ItemName);
  TList* L = TStyleItem::GetObjects(Item);
  if (!L) return nullptr;
  int32_t I = 0;
  if (L->FindClass(ThemeClass->Class, I)) return static_cast<TFrameControlTheme*>(L->GetItem(I));
  TFrameControlTheme* Theme = ThemeClass->Create();
  // Added before Init runs, so a lookup made from an overriding Init already finds this theme.
  L->Add(Theme);
  Theme->Init(Styles, Item);
  return Theme;
}
