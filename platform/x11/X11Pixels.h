#pragma once
// Pixels of an X visual. The application draws premultiplied BGRA rows (the
// little-endian A8R8G8B8 words of a 32-bit TrueColor visual); a screen of
// another depth takes its own layout: 16 bits of 5-6-5 or 5-5-5, 30 bits of
// 10-10-10 in 32 (in either channel order), 8 bits of 3-3-2, 24 bits packed in
// three bytes, and the server's byte order, which may not be the host's.
//
// A layout is the masks of the visual, the bits a pixel takes in a ZPixmap
// of its depth and the server's image byte order. Where it is the host's
// BGRA words the rows go to the server as they are; any other layout goes
// through a converter: each 8-bit channel is scaled to its field (rounded to
// nearest) by a table of 256 pixels per channel (5-6-5 and 5-5-5 compute it
// instead, in a loop the compiler vectorises), the fields are or-ed and the
// pixel stored in the server's byte order. Pixels are read back the other
// way (each field scaled up to 8 bits, rounded), so a colour survives a round
// trip within half a step of its field. Main-thread data only: converters
// are values.
//
// The visual windows are made with is chosen here too, from the screen's
// list: the default one when it is TrueColor, else a TrueColor one (its own
// colormap is made for it); a screen with no TrueColor visual has none.

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

struct X11PixelLayout {
  uint32_t Red = 0xFF0000, Green = 0xFF00, Blue = 0xFF;
  // The bits a depth-32 visual keeps for alpha; 0 at other depths.
  uint32_t Alpha = 0;
  uint8_t BitsPerPixel = 32;  // 8, 16, 24 or 32
  uint8_t ScanlinePad = 32;   // rows padded to this many bits
  bool MsbFirst = false;      // the server's image byte order

  // Whether pixels go to the server as the host's BGRA words unchanged.
  bool IsHostBgra() const;
  // The bytes of a padded row of Width pixels.
  size_t RowBytes(uint32_t Width) const;
  // Whether the server can take this layout at all (a TrueColor-like one).
  bool Usable() const;
};

class X11PixelConverter {
 public:
  explicit X11PixelConverter(const X11PixelLayout& Layout);

  const X11PixelLayout& Layout() const { return FLayout; }
  // The pixel of opaque colour (R, G, B).
  uint32_t Pixel(uint8_t R, uint8_t G, uint8_t B) const { return FRed[R] | FGreen[G] | FBlue[B] | FAlpha[255]; }
  // Converts W x H BGRA pixels (rows SrcStride bytes apart) into Dst, rows
  // DstStride bytes apart in the layout's format and byte order.
  void Convert(const uint8_t* Src, size_t SrcStride, uint32_t W, uint32_t H, uint8_t* Dst, size_t DstStride) const;

 private:
  X11PixelLayout FLayout;
  bool FSwap = false;  // the server's byte order is not the host's
  // 6 for 5-6-5, 5 for 5-5-5 (red high): computed, not looked up; else 0.
  uint8_t F16 = 0;
  uint32_t FRed[256], FGreen[256], FBlue[256], FAlpha[256];
};

// The 0xRRGGBB colour of Pixel of layout Masks (only the masks are used).
uint32_t RgbOfPixel(const X11PixelLayout& Masks, uint32_t Pixel);
// The bits of Mask (its width as one field).
int32_t MaskBits(uint32_t Mask);

// One visual of a screen, as the chooser sees it.
struct X11VisualCandidate {
  enum Kind : uint8_t { Other, TrueColour, DirectColour };
  unsigned long Id = 0;
  Kind Class = Other;
  int32_t Depth = 0;
  uint32_t Red = 0, Green = 0, Blue = 0;
};

// The index in Visuals of the visual windows are made with: the default one
// (id DefaultId) when it is TrueColor; else a TrueColor visual of the default
// depth; else the deepest TrueColor one below 32 bits (a depth-32 visual
// keeps alpha, which only translucent windows use); else a depth-32 one;
// -1 when the screen has no TrueColor visual.
int32_t ChooseWindowVisual(std::span<const X11VisualCandidate> Visuals, unsigned long DefaultId);

}  // namespace platform
