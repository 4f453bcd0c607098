// Text lines: shaping through the font, drawing from its cached coverage.

#include "platform/text/TextLine.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// Shapes a line of text and paints it onto an image with four bytes a pixel. Assign fills the
// glyph list and the runs, each run being a range of glyphs with the face that draws them, and
// Draw relies on those ranges matching the list. Text is split between faces only when the first
// shaping leaves a glyph missing.
static_assert(Font::SubpixelSteps == 4, "the phase arithmetic below works in quarter pixels");

uint8_t ComponentByte(double C) {
  if (!(C > 0)) return 0;  // NaN too
  if (C >= 1) return 255;
  return uint8_t(std::nearbyint(C * 255.0));
}

}  // namespace

TextLine TextLine::Create(const Font& AFont, std::u16string_view Text) {
  TextLine L;
  L.Assign(AFont, Text);
  return L;
}

void TextLine::Assign(const Font& AFont, std::u16string_view Text) {
  FRuns.clear();
  AFont.Shape(Text, FGlyphs);
  const bool Missing =
      std::any_of(FGlyphs.begin(), FGlyphs.end(), [](const ShapedGlyph& G) { return G.Id == 0; });
  // HarfBuzz gives a right-to-left line's glyphs from its last cluster back.
  FRightToLeft = FGlyphs.size() > 1 && FGlyphs.front().Cluster > FGlyphs.back().Cluster;
  if (Missing) {
    static auto* Pieces = new std::vector<FontRun>;  // reused: main thread only
    AFont.SplitByCoverage(Text, *Pieces);
    // One piece in the same face would shape to the same glyphs, so the first result stays,
    // missing glyphs included.
    if (Pieces->size() > 1 || !Pieces->front().Face.SameFace(AFont)) {
      FGlyphs.clear();
      for (const FontRun& P : *Pieces) {
        const size_t First = FGlyphs.size();
        P.Face.ShapeRun(Text, P.Start, P.End, FGlyphs);
        FRuns.push_back({P.Face, P.Start, P.End, First, FGlyphs.size()});
      }
    }
    Pieces->clear();  // holds no font past the call
  }
  if (FRuns.empty() && !Text.empty()) FRuns.push_back({AFont, 0, Text.size(), 0, FGlyphs.size()});
  FAdvance = 0;
  for (const ShapedGlyph& G : FGlyphs) FAdvance += G.XAdvance;
}

void TextLine::Draw(uint8_t* Row0, ptrdiff_t Stride, int32_t Width, int32_t Height, double X, double Baseline,
                    TextColour Colour) const {
  if (!Row0 || Width <= 0 || Height <= 0 || !std::isfinite(X) || !std::isfinite(Baseline)) return;
  if (std::abs(X) > 1e9 || std::abs(Baseline) > 1e9) return;
  const uint8_t Col[3] = {ComponentByte(Colour.C0), ComponentByte(Colour.C1), ComponentByte(Colour.C2)};
  const int64_t BaseRow = int64_t(std::nearbyint(Baseline));
  constexpr int64_t Step = 64 / Font::SubpixelSteps;
  int64_t Pen = int64_t(std::nearbyint(X * 64.0));  // 1/64 pixel
  for (size_t N = 0; N < FRuns.size(); ++N) {
    // The pen moves from left to right, so a right-to-left line takes its last run first. Glyphs
    // inside a run are taken forwards in both cases.
    const Run& R = FRuns[FRightToLeft ? FRuns.size() - 1 - N : N];
    for (size_t I = R.FirstGlyph; I < R.EndGlyph; ++I) {
      const ShapedGlyph& G = FGlyphs[I];
      const int64_t GX = Pen + G.XOffset;
      // Moved on before the skip below, so a glyph without an image, such as a space, still takes
      // up its width.
      Pen += G.XAdvance;
      // The pixel column and the sub-pixel phase nearest to the glyph's origin.
      const int64_t Quantised = (GX + Step / 2) >> 4;  // in 1/SubpixelSteps pixel
      // With GX = 110, Quantised is 118 >> 4 = 7, so column 1 and phase 3 (1.75 pixels). The shift
      // rounds down, so GX = -20 gives -1: column -1, phase 3.
      const int64_t Column = Quantised >> 2;
      const int32_t Phase = int32_t(Quantised & (Font::SubpixelSteps - 1));
      const GlyphImage* Img = R.Face.RenderGlyph(G.Id, Phase);
      if (!Img || Img->Width == 0 || Img->Height == 0) continue;
      const int64_t Left = Column + Img->Left;
      const int64_t Top = BaseRow - int64_t(std::nearbyint(double(G.YOffset) / 64.0)) - Img->Top;
      const int64_t X0 = std::max<int64_t>(Left, 0), X1 = std::min<int64_t>(Left + Img->Width, Width);
      const int64_t Y0 = std::max<int64_t>(Top, 0), Y1 = std::min<int64_t>(Top + Img->Height, Height);
      for (int64_t Y = Y0; Y < Y1; ++Y) {
        uint8_t* Dst = Row0 + ptrdiff_t(Y) * Stride + ptrdiff_t(X0) * 4;
        const uint8_t* Cov = Img->Coverage.data() + size_t(Y - Top) * size_t(Img->Width) + size_t(X0 - Left);
        for (int64_t PX = X0; PX < X1; ++PX, Dst += 4, ++Cov) {
          const uint32_t A = *Cov;
          if (A == 0) continue;
          if (A == 255) {
            Dst[0] = Col[0], Dst[1] = Col[1], Dst[2] = Col[2];
            continue;
          }
          // Adding 127 rounds to the nearest: 0 over 255 at A = 128 gives (255 * 127 + 127) / 255
          // = 127. The pixel's fourth byte is left alone.
          for (int C = 0; C < 3; ++C) Dst[C] = uint8_t((Dst[C] * (255 - A) + Col[C] * A + 127) / 255);
        }
      }
    }
  }
}

}  // namespace platform
