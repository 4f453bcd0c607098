#pragma once
// Vector icons of the styled controls: an icon object of the styles text
// (class "vi": "size", "color", and layers of class "vl" with "path", "pen",
// "color", "pos", "scale") loaded into a TVectorIcon and rendered at any size
// in one of four quarter turns. Also the built-in styles text.
//
// Rendering scales the icon uniformly to fit the request and centres it in
// whole pixels; a quarter turn exchanges the target's sides, and the turn is
// made of an axis exchange plus mirroring, so every point of every layer goes
// through one affine mapping (OffX, OffY, ScaleX, ScaleY) applied by the
// rasteriser's point transform. Layer entries and their path storage are kept
// between loads; only the path text is parsed again.
//
// Main thread only.

#include <cstdint>
#include <string_view>

#include "core/KxTypes.h"
#include "core/SysObj.h"
#include "core/kxFloatTypes.h"
#include "imaging/kxColorTypes.h"
#include "imaging/kxRasterizerTypes.h"

class TImage;
class TIniList;
class TList;
class TRasterHelper;

// The built-in styles text, byte for byte the file styles.txt of the controls
// folder (made from it at build time).
extern std::string_view DefaultStylesText;

class TIconLayer : public TRefObject {
  KX_CLASS(TIconLayer, TRefObject)
 public:
  int32_t Index = 0;  // its position when made
  TFloatPoint Pos{0, 0};
  TFloatPoint Scale{1, 1};
  TPath Path;
  double Pen = 1;  // read, not used: icon layers are filled only
  UnicodeString ColourText;
};

using TResolveColourFunc = TMethod<TColor(const UnicodeString& Text, TColor Default)>;

class TVectorIcon : public TRefObject {
  KX_CLASS(TVectorIcon, TRefObject)
 public:
  // Makes Layers and Raster.
  void Create();
  // Empties and frees Layers, frees Raster.
  void Dispose() override;
  // With ResolveColour, its answer; else Text read as a colour with Default.
  TColor ResolveText(const UnicodeString& Text, TColor Default);
  // The rasteriser's point transform: the current layer's mapping.
  TFloatPoint MapPoint(TObject* Sender, const TFloatPoint& P);

  TRasterHelper* Raster = nullptr;  // owned
  TList* Layers = nullptr;          // owned, of TIconLayer; entries reused
  int32_t LayerCount = 0;           // the first LayerCount entries are in use
  TFloatPoint Size{0, 0};           // design width and height
  float OffX = 0, OffY = 0, ScaleX = 0, ScaleY = 0;
  bool Exchange = false;  // the axes are swapped (a quarter turn of 1 or 3)
  UnicodeString ColourText;
  TResolveColourFunc ResolveColour;  // optional; set by the style code
};

// Reads the icon object Item into Icon: size, colour and the layers whose
// path parses. Sizes, positions and scales that are not finite take their
// defaults and are held to +-4096 design units. True when a layer is left.
bool LoadVectorIcon(TVectorIcon* Icon, TIniList* Item);
// The loaded icon fitted into W x H in Colour (the default of every colour
// text), turned by Angle degrees (a multiple of 90 counts; any integer is
// taken modulo 360). A new image, or nil for a nil icon, an empty fit or a
// size over the bitmap cap.
[[nodiscard]] TImage* RenderVectorIcon(TVectorIcon* Icon, int32_t W, int32_t H, TColor Colour, int32_t Angle);

void kxVectorIcons_Init();
void kxVectorIcons_Final();
