#pragma once
// Themes of controls that are not drawn from style images but measured and
// painted procedurally: the base TFrameControlTheme and GetControlTheme, the
// cache that keeps one theme object per style item and theme class in the
// item's object list. One theme object therefore serves every control of the
// item, with the styles of the first control that asked.
//
// Main thread only.

#include "core/SysObj.h"
#include "core/jdTypes.h"

class TControlStyles;
class TStyleItem;

class TFrameControlTheme : public TRefObject {
  KX_CLASS(TFrameControlTheme, TRefObject)
 public:
  // Stores the styles and the item the theme serves; neither is owned.
  virtual void Init(TControlStyles* AStyles, TStyleItem* AItem);

  TControlStyles* Styles = nullptr;  // not owned
  TStyleItem* Item = nullptr;        // not owned
};

// A theme class: its class record and its virtual constructor (a plain
// creation of an instance of that class).
struct TFrameControlThemeClassRec {
  TClass Class;
  TFrameControlTheme* (*Create)();
};
using TFrameControlThemeClass = const TFrameControlThemeClassRec*;

// The theme class of T, one record per class.
template <class T>
TFrameControlThemeClass ThemeClassOf() {
  static const TFrameControlThemeClassRec Rec{T::ClassInfo(), []() -> TFrameControlTheme* { return New<T>(); }};
  return &Rec;
}

// The instance of ThemeClass in the object list of Styles' item ItemName;
// made (and initialised with Styles and the item) and appended when the list
// has none. The list owns it. nil without styles, item list or class.
TFrameControlTheme* GetControlTheme(TControlStyles* Styles, const UnicodeString& ItemName,
                                    TFrameControlThemeClass ThemeClass);
