#pragma once
// The overlay tests' fixture, shared by the headless and the X11 runs: a
// form frame of a known colour with a clear band at its left edge, a 20 x 10
// overlay image with half-transparent, clear and opaque columns, and the
// pixels expected where the overlay is blended over the frame, measured from
// the content's bottom-left corner. Colours are checked within 2 a channel.

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/kxBitmap.h"
#include "imaging/kxPixelFormat.h"

namespace overlaytest {

// A pixel, its colour premultiplied.
struct Pixel {
  uint8_t B, G, R, A;
};

// The form's colour; the frame's first ClearColumns columns are clear.
constexpr Pixel Form{40, 120, 200, 255};
constexpr uint32_t ClearColumns = 5;
// The overlay's colour (not premultiplied, as an image's) and its columns'
// alpha: 128 left of x 10, 0 from 10, 255 from 15.
constexpr Pixel Overlay{90, 250, 10, 0};
constexpr int32_t OverlayWidth = 20, OverlayHeight = 10;

inline uint8_t OverlayAlpha(int32_t X) { return X < 10 ? 128 : X < 15 ? 0 : 255; }

// Width x Height rows of BGRA, packed, as the form's renderer presents them.
inline std::vector<uint8_t> FormFrame(uint32_t Width, uint32_t Height) {
  std::vector<uint8_t> F(size_t(Width) * Height * 4);
  for (uint32_t Y = 0; Y < Height; ++Y)
    for (uint32_t X = ClearColumns; X < Width; ++X) {
      uint8_t* P = &F[(size_t(Y) * Width + X) * 4];
      P[0] = Form.B, P[1] = Form.G, P[2] = Form.R, P[3] = Form.A;
    }
  return F;
}

// The overlay as the caller hands it to SetOverlayImage.
inline TDirectBitmap* NewOverlayBitmap() {
  auto* Bmp = New<TDirectBitmap>(OverlayWidth, OverlayHeight, pfA8R8G8B8);
  for (int32_t Y = 0; Y < OverlayHeight; ++Y)
    for (int32_t X = 0; X < OverlayWidth; ++X) Bmp->Pixels32[Y][X] = {Overlay.B, Overlay.G, Overlay.R, OverlayAlpha(X)};
  return Bmp;
}

// A place to look at: X pixels from the content's left edge, Up rows above
// its bottom row.
struct Case {
  int32_t X, Up;
  const char* What;
};
// Corners and edges on both sides catch an overlay one pixel off.
inline constexpr Case Cases[] = {
    {2, 0, "half over a clear frame"},       {9, 9, "half over the form, top row"},
    {12, 5, "clear over the form"},          {15, 0, "opaque, bottom row"},
    {19, 9, "opaque, top-right corner"},     {20, 0, "right of it"},
    {0, 10, "above it, over a clear frame"}, {9, 10, "above it, over the form"},
};

// What the window shows at C: the overlay over the frame (source over), the
// colour premultiplied.
inline Pixel Expected(const Case& C) {
  const bool Inside = C.X < OverlayWidth && C.Up < OverlayHeight;
  const uint32_t A = Inside ? OverlayAlpha(C.X) : 0;
  const bool FrameClear = uint32_t(C.X) < ClearColumns;
  auto Mix = [&](uint8_t O, uint8_t F) {
    const uint32_t Under = FrameClear ? 0 : F;
    return uint8_t((O * A + Under * (255 - A) + 127) / 255);
  };
  return {Mix(Overlay.B, Form.B), Mix(Overlay.G, Form.G), Mix(Overlay.R, Form.R),
          uint8_t((255 * A + (FrameClear ? 0 : 255) * (255 - A) + 127) / 255)};
}

// "" when Got is Want within 2 a channel (alpha only when WithAlpha), else
// both pixels as text.
inline std::string Difference(Pixel Got, Pixel Want, bool WithAlpha) {
  auto Far = [](uint8_t A, uint8_t B) { return std::abs(int(A) - int(B)) > 2; };
  if (!Far(Got.B, Want.B) && !Far(Got.G, Want.G) && !Far(Got.R, Want.R) && !(WithAlpha && Far(Got.A, Want.A)))
    return "";
  std::ostringstream S;
  S << "BGRA " << int(Got.B) << ',' << int(Got.G) << ',' << int(Got.R) << ',' << int(Got.A) << ", want "
    << int(Want.B) << ',' << int(Want.G) << ',' << int(Want.R) << ',' << int(Want.A);
  return S.str();
}

}  // namespace overlaytest
