// Pixels of X visuals: the converter against a slow reference that builds
// each pixel's bytes one by one, hand-computed pixels, the read-back, and
// the choice of the windows' visual from screens' visual lists.
#include "platform/x11/X11Pixels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using platform::X11PixelConverter;
using platform::X11PixelLayout;
using platform::X11VisualCandidate;

// Alpha comes last and defaults to 0, so a layout without an alpha channel can leave it out. A
// zero mask makes Field give 0, and such a pixel's unused bits are expected to be clear.
X11PixelLayout Layout(uint32_t R, uint32_t G, uint32_t B, uint8_t Bits, bool Msb, uint32_t A = 0) {
  X11PixelLayout L;
  L.Red = R, L.Green = G, L.Blue = B, L.Alpha = A, L.BitsPerPixel = Bits, L.MsbFirst = Msb;
  return L;
}

// The field of Mask holding 8-bit V: V * max / 255 rounded to nearest, the
// ties (none occur for fields of 1 to 10 bits) away from zero.
uint32_t Field(uint32_t V, uint32_t Mask) {
  // An absent channel has to leave here: the loop below looks for the lowest set bit and would
  // shift past the width of the mask if there were none.
  if (!Mask) return 0;
  int Shift = 0;
  while (!((Mask >> Shift) & 1)) ++Shift;
  // With the mask moved down to bit 0 its value is the field's maximum, provided its bits are
  // contiguous. 0x7E0 gives Shift 5 and Max 63.
  const double Max = double(Mask >> Shift);
  // Adding a half before the cut to an integer rounds to nearest. V = 0x38 in mask 0x7E0: 56 * 63
  // / 255 = 13.8, plus 0.5 is 14.3, cut to 14, and 14 << 5 is 0x1C0.
  return uint32_t(double(V) * Max / 255.0 + 0.5) << Shift;
}

// The reference: each pixel's value, then its bytes, least significant
// first for an LSB-first server.
std::vector<uint8_t> Reference(const X11PixelLayout& L, const std::vector<uint8_t>& Bgra, uint32_t W, uint32_t H,
                               size_t Stride) {
  // The filler must equal the one the converter test puts in its own buffer, as whole buffers are
  // compared: a converter that writes into the gap after a row then shows up as a difference.
  std::vector<uint8_t> Out(Stride * H, 0xEE);
  const uint32_t Bytes = L.BitsPerPixel / 8;
  for (uint32_t Y = 0; Y < H; ++Y)
    for (uint32_t X = 0; X < W; ++X) {
      // Source rows are packed without a gap, W * 4 bytes each, unlike the output rows, which lie
      // Stride bytes apart. The bytes are blue, green, red, alpha, hence red from S[2].
      const uint8_t* S = &Bgra[(size_t(Y) * W + X) * 4];
      const uint32_t P = Field(S[2], L.Red) | Field(S[1], L.Green) | Field(S[0], L.Blue) | Field(S[3], L.Alpha);
      for (uint32_t I = 0; I < Bytes; ++I) {
        // At 24 bits the shifts run 16, 8, 0 for an MSB-first server and 0, 8, 16 for an LSB-first
        // one.
        const uint32_t Shift = 8 * (L.MsbFirst ? Bytes - 1 - I : I);
        Out[size_t(Y) * Stride + size_t(X) * Bytes + I] = uint8_t(P >> Shift);
      }
    }
  return Out;
}

struct LayoutCase {
  const char* Name;
  X11PixelLayout L;
};

// The pixel sizes 8, 16, 24 and 32 are all here, the multi-byte ones in both byte orders. Only
// A8R8G8B8 has an alpha mask; in X8B8G8R8 the top byte must come out as 0 whatever the source
// alpha is.
const LayoutCase Layouts[] = {
    {"5-6-5, LSB first", Layout(0xF800, 0x7E0, 0x1F, 16, false)},
    {"5-6-5, MSB first", Layout(0xF800, 0x7E0, 0x1F, 16, true)},
    {"5-5-5", Layout(0x7C00, 0x3E0, 0x1F, 16, false)},
    {"10-10-10, red low (Xvfb's depth 30)", Layout(0x3FF, 0xFFC00, 0x3FF00000, 32, false)},
    {"10-10-10, red high", Layout(0x3FF00000, 0xFFC00, 0x3FF, 32, true)},
    {"3-3-2, red low (Xvfb's depth 8)", Layout(0x7, 0x38, 0xC0, 8, false)},
    {"8-8-8 packed in 24 bits, LSB first", Layout(0xFF0000, 0xFF00, 0xFF, 24, false)},
    {"8-8-8 packed in 24 bits, MSB first", Layout(0xFF0000, 0xFF00, 0xFF, 24, true)},
    {"A8R8G8B8, MSB first", Layout(0xFF0000, 0xFF00, 0xFF, 32, true, 0xFF000000)},
    {"X8B8G8R8", Layout(0xFF, 0xFF00, 0xFF0000, 32, false)},
};

TEST(X11Pixels, TheConverterMatchesTheReferenceOnEveryLayoutAndLeavesRowPaddingAlone) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 Rng(79);
  for (const LayoutCase& C : Layouts) {
    SCOPED_TRACE(C.Name);
    // Odd widths leave the rows of 8, 16 and 24-bit pixels short of a 32-bit boundary (7 pixels of
    // 16 bits are 14 bytes), which brings in the padding of RowBytes besides the extra gap.
    for (const uint32_t W : {1u, 7u, 33u}) {
      const uint32_t H = 5;
      std::vector<uint8_t> Bgra(size_t(W) * H * 4);
      // Alpha bytes are random too, so layouts without an alpha mask are shown to ignore them.
      for (uint8_t& B : Bgra) B = uint8_t(Rng());
      // Rows further apart than the pixels need: the gap keeps its bytes.
      const size_t Stride = C.L.RowBytes(W) + 4;
      std::vector<uint8_t> Got(Stride * H, 0xEE);
      X11PixelConverter(C.L).Convert(Bgra.data(), size_t(W) * 4, W, H, Got.data(), Stride);
      EXPECT_EQ(Got, Reference(C.L, Bgra, W, H, Stride)) << W << " pixels a row";
    }
  }
}

// These values do not come from Field, so a rounding mistake shared by the converter and the
// reference would still be caught here. Pixel takes its channels as red, green, blue, not in the
// order of the source bytes.
TEST(X11Pixels, HandComputedPixels) {
  struct Case {
    const char* Name;
    X11PixelLayout L;
    uint8_t R, G, B;
    uint32_t Pixel;
  };
  const X11PixelLayout R565 = Layout(0xF800, 0x7E0, 0x1F, 16, false);
  const X11PixelLayout R30 = Layout(0x3FF, 0xFFC00, 0x3FF00000, 32, false);
  const X11PixelLayout R332 = Layout(0x7, 0x38, 0xC0, 8, false);
  // Each expected pixel is its rounded fields shifted into place. Mid grey: 128 * 31 / 255 = 15.6
  // -> 16 for red and blue, 128 * 63 / 255 = 31.6 -> 32 for green.
  const Case Cases[] = {
      // 0x38: 56 * 31 / 255 = 6.8 -> 7, 56 * 63 / 255 = 13.8 -> 14.
      {"the form's grey at 5-6-5", R565, 0x38, 0x38, 0x38, 7u << 11 | 14u << 5 | 7u},
      {"mid grey at 5-6-5", R565, 0x80, 0x80, 0x80, 16u << 11 | 32u << 5 | 16u},
      {"white at 5-6-5", R565, 255, 255, 255, 0xFFFF},
      // 128 * 1023 / 255 = 513.5 -> 514.
      {"dark red at 10-10-10", R30, 0x80, 0, 0, 514},
      {"white at 10-10-10", R30, 255, 255, 255, 0x3FFFFFFF},
      {"blue at 10-10-10", R30, 0, 0, 255, 0x3FF00000},
      // 0x38: 56 * 7 / 255 = 1.5 -> 2, 56 * 3 / 255 = 0.66 -> 1.
      {"the form's grey at 3-3-2", R332, 0x38, 0x38, 0x38, 2u | 2u << 3 | 1u << 6},
  };
  for (const Case& C : Cases) EXPECT_EQ(X11PixelConverter(C.L).Pixel(C.R, C.G, C.B), C.Pixel) << C.Name;
}

// Every 8-bit value read back from its field is within half a step of the
// field; a value read back is converted to the same field again (a colour
// as a screen shows it stays as it is); 8 and 10 bits give every value back.
TEST(X11Pixels, ReadBackIsWithinHalfAStepAndStable) {
  for (const uint32_t Mask : {0x7u, 0x3u << 6, 0x1Fu << 11, 0x3Fu << 5, 0xFFu << 8, 0x3FFu << 20}) {
    SCOPED_TRACE("mask " + std::to_string(Mask));
    // The mask under test plays red, whatever its position; 32 bits a pixel leave room for the
    // highest one, which ends at bit 29.
    const X11PixelLayout L = Layout(Mask, 0, 0, 32, false);
    const X11PixelConverter C(L);
    const int Bits = platform::MaskBits(Mask);
    // A field of n bits has 2^n - 1 steps over 0 to 255: 5 bits give 255 / 31 / 2 = 4.1, 2 bits
    // give 42.5.
    const double HalfStep = 255.0 / double((1u << Bits) - 1) / 2;
    for (uint32_t V = 0; V < 256; ++V) {
      // Red is the top byte of the 0xRRGGBB result, so the shift leaves red alone.
      const uint32_t Back = platform::RgbOfPixel(L, C.Pixel(uint8_t(V), 0, 0)) >> 16;
      // The extra 0.5 allows for the value read back being itself rounded to a whole number.
      EXPECT_LE(std::abs(double(Back) - double(V)), HalfStep + 0.5) << V;
      if (Bits >= 8) {
        EXPECT_EQ(Back, V);
      }
      EXPECT_EQ(C.Pixel(uint8_t(Back), 0, 0), C.Pixel(uint8_t(V), 0, 0)) << V;
    }
  }
}

TEST(X11Pixels, OnlyTheHostsBgraWordsGoUnconverted) {
  // Big is passed as the layouts' byte order, so the same expectations hold on hosts of either
  // endianness.
  const bool Big = std::endian::native == std::endian::big;
  EXPECT_TRUE(Layout(0xFF0000, 0xFF00, 0xFF, 32, Big).IsHostBgra());
  EXPECT_TRUE(Layout(0xFF0000, 0xFF00, 0xFF, 32, Big, 0xFF000000).IsHostBgra());
  EXPECT_FALSE(Layout(0xFF0000, 0xFF00, 0xFF, 32, !Big).IsHostBgra()) << "the other byte order";
  EXPECT_FALSE(Layout(0xFF, 0xFF00, 0xFF0000, 32, Big).IsHostBgra()) << "blue high";
  EXPECT_FALSE(Layout(0xFF0000, 0xFF00, 0xFF, 24, Big).IsHostBgra()) << "packed";
  EXPECT_FALSE(Layout(0x3FF, 0xFFC00, 0x3FF00000, 32, Big).IsHostBgra()) << "10 bits a channel";
  EXPECT_EQ(Layout(0xF800, 0x7E0, 0x1F, 16, false).RowBytes(3), 8u) << "6 bytes padded to 32 bits";
  EXPECT_EQ(Layout(0xFF0000, 0xFF00, 0xFF, 24, false).RowBytes(5), 16u) << "15 bytes padded";
  // Four bytes already end on a 32-bit boundary, so nothing is added.
  EXPECT_EQ(Layout(0x7, 0x38, 0xC0, 8, false).RowBytes(4), 4u);
  EXPECT_FALSE(Layout(0, 0, 0, 8, false).Usable()) << "PseudoColor has no masks";
  EXPECT_FALSE(Layout(0xFF0000, 0xFF00, 0xFF, 16, false).Usable()) << "masks wider than the pixel";
}

// The masks default to 0 for visuals that have none, such as the PseudoColor entries below.
X11VisualCandidate V(unsigned long Id, X11VisualCandidate::Kind Class, int32_t Depth, uint32_t R = 0, uint32_t G = 0,
                     uint32_t B = 0) {
  X11VisualCandidate C;
  C.Id = Id, C.Class = Class, C.Depth = Depth, C.Red = R, C.Green = G, C.Blue = B;
  return C;
}

// The lists are those Xvfb gives its screens, and two it cannot be made to.
TEST(X11Pixels, TheWindowVisualIsTheDefaultTrueColorOneElseATrueColorOneElseNone) {
  constexpr auto T = X11VisualCandidate::TrueColour;
  constexpr auto D = X11VisualCandidate::DirectColour;
  constexpr auto O = X11VisualCandidate::Other;
  struct Case {
    const char* Name;
    std::vector<X11VisualCandidate> Visuals;
    unsigned long Default;
    // An index into Visuals, not a visual's Id; -1 when no visual will do. Default, in contrast,
    // is an Id.
    int32_t Want;
  };
  // The order of the entries matters. At depth 8, index 2 has the 3-3-2 masks but not the
  // TrueColor class, so index 3 is wanted. With the DirectColor default, indices 1 and 2 are
  // TrueColor but of depths 32 and 16, and index 3 matches the default's 24. With PseudoColor and
  // deeper visuals, depth 32 at index 1 is passed over for depth 24 at index 2.
  const Case Cases[] = {
      {"depth 24", {V(0x21, T, 24, 0xFF0000, 0xFF00, 0xFF), V(0x22, D, 24, 0xFF0000, 0xFF00, 0xFF),
                    V(0x40, T, 32, 0xFF0000, 0xFF00, 0xFF)}, 0x21, 0},
      {"depth 16", {V(0x21, T, 16, 0xF800, 0x7E0, 0x1F), V(0x22, D, 16, 0xF800, 0x7E0, 0x1F),
                    V(0x40, T, 32, 0xFF0000, 0xFF00, 0xFF)}, 0x21, 0},
      {"depth 8: the 3-3-2 TrueColor visual",
       {V(0x21, O, 8), V(0x22, O, 8), V(0x23, O, 8, 0x7, 0x38, 0xC0), V(0x24, T, 8, 0x7, 0x38, 0xC0),
        V(0x25, D, 8, 0x7, 0x38, 0xC0), V(0x26, O, 8)}, 0x21, 3},
      {"a DirectColor default: TrueColor of its depth",
       {V(0x21, D, 24, 0xFF0000, 0xFF00, 0xFF), V(0x40, T, 32, 0xFF0000, 0xFF00, 0xFF), V(0x22, T, 16, 0xF800, 0x7E0, 0x1F),
        V(0x23, T, 24, 0xFF0000, 0xFF00, 0xFF)}, 0x21, 3},
      {"PseudoColor with a deeper TrueColor: the one below 32",
       {V(0x21, O, 8), V(0x40, T, 32, 0xFF0000, 0xFF00, 0xFF), V(0x41, T, 24, 0xFF0000, 0xFF00, 0xFF),
        V(0x42, T, 16, 0xF800, 0x7E0, 0x1F)}, 0x21, 2},
      {"PseudoColor and a depth-32 TrueColor only", {V(0x21, O, 8), V(0x40, T, 32, 0xFF0000, 0xFF00, 0xFF)}, 0x21, 1},
      {"no TrueColor visual", {V(0x21, O, 8), V(0x22, D, 8, 0x7, 0x38, 0xC0), V(0x23, O, 8)}, 0x21, -1},
  };
  for (const Case& C : Cases) EXPECT_EQ(platform::ChooseWindowVisual(C.Visuals, C.Default), C.Want) << C.Name;
}

}  // namespace
