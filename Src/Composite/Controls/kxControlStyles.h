#pragma once
// The style store: the styles text read into one TStylesStore per colour
// theme (0 light, 1 dark), named style items (one per control kind) and, per
// item, resolved style states (colours, font and a box-image generator at one
// scale). Controls reach it through their control styles; the lookup road is
// item -> state (name, scale) -> view (width, height).
//
// Colours: "#" notation, a number (a position on the theme's ramp from "min"
// at 0 to "max" at 1, extrapolated and clamped per channel), or the name of a
// key of the theme section, followed at most 16 names deep (a longer chain,
// or a loop, gives the default).
//
// The state cache: a resolved state's index in States is written into its
// source object under "%idx" + round(scale x 100) ("%idx" alone at scale 1),
// so every item resolving to the same object at the same scale shares one
// state. Those keys are the store's own: every key beginning with "%idx" (any
// case) is removed from a text when it is loaded, and a cached index is
// trusted only when it is in range and names a state of that very object.
//
// Main thread only.

#include <cstdint>

#include "core/HookSlot.h"
#include "core/KxTypes.h"
#include "core/SysObj.h"
#include "imaging/kxColorTypes.h"
#include "services/kxMaps.h"

class TBoxGenerator;
class TImage;
class TIniFile;
class TIniList;
class TIniObject;
class TList;
class TStageView;
class TStream;
class TStyleState;
class TStylesStore;
class TVectorIcon;

enum TStageTyp : uint8_t { st_Box, st_NinePatch };

// Colour names are followed at most this deep.
inline constexpr int32_t MaxColorNameDepth = 16;

class TStyleItem : public TRefObject {
  KX_CLASS(TStyleItem, TRefObject)
 public:
  void Create(TStylesStore* AStore, const TByteString& AName, TIniList* ASection);
  // Frees Objects and what it holds.
  void Dispose() override;
  // The state StateName of this item's section at Scale (never nil).
  TStyleState* GetState(const UnicodeString& StateName, float Scale);
  // The control kinds' cache of objects parsed from the item, made on first
  // use; nil for a nil item.
  static TList* GetObjects(TStyleItem* Item);

  TByteString Name;  // UTF-8
  TStylesStore* Store = nullptr;
  TStyleItem* Next = nullptr;     // the store's chain
  TIniList* Section = nullptr;    // not owned: part of the store's tree
  TList* Objects = nullptr;       // owned
};

class TStyleState : public TRefObject {
  KX_CLASS(TStyleState, TRefObject)
 public:
  void Create(TStylesStore* AStore, float AScale, TIniList* ASource);
  void Dispose() override;
  // Colours, font and kind from Source (see the .cpp).
  void LoadColors();
  // The box generator at Scale; asserts for a Scale not above 0 and for a
  // kind without a generator.
  void MakeGenerator();
  // ParseColor of Key's value in Source.
  TColor ReadColor(const UnicodeString& Key, TColor Default);
  // The generator's view of W x H (the generator made first when needed);
  // the caller holds one reference. nil without a generator.
  [[nodiscard]] TStageView* GetView(int32_t W, int32_t H);
  // With a state, View becomes its view of W x H and the old one is released;
  // false when that is the same view. Without a state, View is released and
  // nil (true when it was set).
  static bool UpdateView(TStyleState* State, TStageView*& View, int32_t W, int32_t H);

  TStylesStore* Store = nullptr;
  float Scale = 0;             // 0: colours and font only
  TIniList* Source = nullptr;  // the state's object in the store's tree
  TColor FrameColor = 0;
  TColor BackColor = 0;
  TFontParams Font;
  TStageTyp Kind = st_Box;
  TBoxGenerator* Generator = nullptr;  // owned
};

class TStylesStore : public TRefObject {
  KX_CLASS(TStylesStore, TRefObject)
 public:
  // Parses Stream (the caller keeps it) and reads the theme section
  // SectionName ("lightcolors" or "darkcolors").
  void Create(TStream* Stream, const UnicodeString& SectionName);
  // Releases the icon renderer, the states, the items and the tree, in that order.
  void Dispose() override;

  // The item of that name (ignoring case), made on first request.
  TStyleItem* GetItem(const UnicodeString& Name);
  // The override's list when it answers one; else the section Name (ignoring
  // case); else the section "default".
  TIniList* FindStyleSection(const UnicodeString& Name);
  // The state StateName of Section (nil: only "default") at Scale; never nil.
  TStyleState* ResolveState(TIniList* Section, const UnicodeString& StateName, float Scale);
  // ResolveState with FindStyleSection(ItemName); makes no item.
  TStyleState* GetStateByName(const UnicodeString& ItemName, const UnicodeString& StateName, float Scale);
  // ReadColor(Key) of the item's state at scale 0.
  TColor GetItemColor(const UnicodeString& ItemName, const UnicodeString& StateName, const UnicodeString& Key,
                      TColor Default);
  // Colour text to a colour (see the header comment).
  TColor ParseColor(const UnicodeString& Text, TColor Default);
  TColor ParseColorBytes(const TByteString& Text, TColor Default);
  // The theme key KeyName parsed, else KeyName itself parsed; an empty name
  // gives Default, and so does a missing name that starts like a number but
  // is not one ("3DShadow").
  TColor ReadColor(const UnicodeString& KeyName, TColor Default);
  // The icon Name of the section "icons" rendered at Width x Height in Color
  // turned by Angle; nil when the section, the icon or its layers are missing.
  [[nodiscard]] TImage* GetIcon(const UnicodeString& Name, int32_t Width, int32_t Height, TColor Color,
                                int32_t Angle);
  // Light: Image. Dark: a new image (Image released) whose blue, green and red
  // are each replaced by that channel of Ramp[255 - value].
  [[nodiscard]] TImage* AdaptImage(TImage* Image);

  TIniFile* Ini = nullptr;  // owned
  TObjMap ItemMap;          // name -> TStyleItem, ignoring case
  TStyleItem* FirstItem = nullptr;
  TIniList* ThemeSection = nullptr;
  TIniList* DefaultSection = nullptr;
  TIniList* DefObject = nullptr;
  TList* States = nullptr;  // owned, of TStyleState; a state's number is its index
  TColor MinColor = 0;
  TColor MaxColor = 0;
  TColor TextColor = 0;
  TColor BackColor = 0;
  TFontParams DefaultFont;
  TVectorIcon* IconRenderer = nullptr;  // owned, made on first icon request
  bool Dark = false;
  TColor Ramp[256] = {};

 private:
  TColor ParseColorDepth(const TByteString& Text, TColor Default, int32_t Depth);
  TColor ResolveIconColour(const UnicodeString& Text, TColor Default);
  // The object Value names: a path from the top of the text with a ".",
  // else an object of "default"; nil when it is no object.
  TIniList* FollowStatePath(const TByteString& Value);
  // The object StateName of List: through a key naming it, else directly.
  TIniList* FindStateSource(TIniList* List, const UnicodeString& StateName);
  // The state whose index Key holds, when it is one of Source's; else nil.
  TStyleState* CachedState(TIniList* Source, const UnicodeString& Key);
  // Appends State, writing its index into Key; the index.
  int32_t AddState(TStyleState* State, TIniList* Source, const UnicodeString& Key);
};

// Min + round((Max - Min) x X) per channel, alpha too: the product in single
// precision rounded half to even, the sum clamped to 0..255.
TColor StyleRampColor(TStylesStore* Store, float X);
// A 32-bit copy of Image recoloured toward Color by each pixel's spread
// around its luma (see the .cpp); alpha kept. nil for a nil image.
[[nodiscard]] TImage* TintImage(TImage* Image, TColor Color);

// The cached store of the theme (0 light, 1 dark), loaded on first request;
// a theme whose load gave nothing answers nil without another try.
TStylesStore* GetStylesStore(int32_t Theme);
// The store of the current theme.
TStylesStore* GetCurrentStylesStore();
// "styles.txt" beside the program, then "%KXROOT%\Src\Composite\Controls\styles.txt",
// then the built-in text. A new store, or nil.
[[nodiscard]] TStylesStore* LoadStylesStore(int32_t Theme);
// Releases both cached stores and forgets which themes were tried.
void ReleaseStylesStores();
// nil for a nil view; the reference released and View nil.
void ReleaseView(TStageView*& View);

using TSectionOverrideFunc = TIniList* (*)(TStylesStore* Store, const UnicodeString& Name);
// Set to LightSectionOverride by the module's initialisation.
extern THookSlot<TSectionOverrideFunc> SectionOverrideFunc;
// nil for a Dark store; for exactly "btn" and "spdbtn" (case matters) the
// section "light_" + Name, nil when absent; nil for every other name.
TIniList* LightSectionOverride(TStylesStore* Store, const UnicodeString& Name);

void kxControlStyles_Init();
void kxControlStyles_Final();
