#pragma once
// The look of list items, shared by every list of one style store.
//
// A TListTheme lives in the object list of the style item "list" of its
// store (which holds its only own reference) and is found again there by
// GetListTheme, so all lists of a store share one theme and its state is the
// store's, never a list's. It keeps the colours and fonts it needs, read once
// from the styles it was made for, plus the store itself (which always
// outlives it); the control styles that made it may go before it does.
//
// Item colours: a disabled item is drawn in the "3DLight" text on a framed
// background; an enabled item without flags has no background; a highlighted
// item (the active one, lif_Selected, or a selected one, lif_Checked) takes
// the selection font when the list shows its focused look and else a text
// background shaded toward "3DShadow"; a selected item that is not the active
// one is lightened halfway toward the text background. The border is a
// quarter of the way from the background to the text colour.
//
// A run of highlighted items is drawn as one framed block: an item draws the
// top line only when the item above it has no highlight, and always its
// bottom line, so neighbours share single lines.
//
// TFrameListBox puts a TFrameList into a scroll box (see kxFrameListBox);
// TListBoxFrame is the one-pixel border around it.
//
// Main thread only.

#include <cstdint>

#include "core/EnumSet.h"
#include "core/HookSlot.h"
#include "core/SysObj.h"
#include "core/jdTypes.h"
#include "imaging/kxColorTypes.h"

class TControlStyles;
class TDrawSurface;
class TFrameDevice;
class TDrawFrame;
class TStylesStore;

// lif_Selected: the item is its list's active item; lif_Checked: the item is
// selected. (The names are historical: "Selected" is the active one.)
enum TListItemFlag : uint8_t { lif_Selected, lif_Checked };
using TListItemFlagSet = TSet<TListItemFlag, uint8_t>;

class TListTheme : public TRefObject {
  KX_CLASS(TListTheme, TRefObject)
 public:
  // Reads the fonts and colours from Styles (nil: everything stays 0) and
  // keeps Styles' store; margins (6, 3) and (6, 3) design units.
  void Create(TControlStyles* AStyles);

  // Font := the item's font for that state with its colour pair adjusted;
  // Border := the frame colour of its background. True when the item has a
  // background to draw.
  virtual bool GetItemColors(bool FocusLook, bool Enabled, TListItemFlagSet Flags, TFontParams& Font,
                             TColor& Border);
  // Fills Rect (left, top, right, bottom exclusive) with the item's
  // background and frames it as one block with the highlighted item above
  // (PrevFlags not empty); nothing for an item without a background.
  // NextFlags is not used.
  virtual void DrawItemBackground(bool FocusLook, bool Enabled, TListItemFlagSet Flags, TListItemFlagSet PrevFlags,
                                  TListItemFlagSet NextFlags, TDrawSurface* Surface, const TRect& Rect);

  // GetItemColors without the border.
  bool GetItemColors(bool FocusLook, bool Enabled, TListItemFlagSet Flags, TFontParams& Font) {
    TColor Border = 0;
    return GetItemColors(FocusLook, Enabled, Flags, Font, Border);
  }
  bool IsDark() const { return Dark; }

  TStylesStore* Store = nullptr;  // not referenced: the store owns the theme
  TPoint MarginLeftTop{6, 3};      // design units
  TPoint MarginRightBottom{6, 3};  // design units
  TColor FrameColor = 0;           // "framecolor" of "txt" "def"
  // Read from the styles at creation.
  TFontParams TextFont;      // "txt" "def"
  TFontParams SelectedFont;  // "txt" "sel"
  TColor TextBackColor = 0;  // "fone" of "txt" "def"
  TColor Light3D = 0;
  TColor Shadow3D = 0;
  TColor HiLight3D = 0;
  bool Dark = false;
};

using TListThemeFactoryFunc = TListTheme* (*)(TControlStyles* Styles);
// Makes the theme of a style store; the module's initialisation sets it to
// a plain TListTheme.
extern THookSlot<TListThemeFactoryFunc> ListThemeFactory;

// The theme in the object list of the style item "list", made by
// ListThemeFactory and added there when there is none; nil without styles.
// The caller adds a reference when it keeps the theme.
TListTheme* GetListTheme(TControlStyles* Styles);
// The line height of the item font ("txt" "def") measured on Frame (third
// metric) plus the theme's top and bottom margins as stored, unscaled; 0
// without a theme.
int32_t ListItemHeight(TListTheme* Theme, TDrawFrame* Frame);

void kxFrameListTheme_Init();
void kxFrameListTheme_Final();
