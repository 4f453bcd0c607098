// The BMP and icon DIB readers and the registry's BMP loader, on pictures
// built byte by byte.
#include "imaging/kxBitmapLoader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "imaging/SysBitmapLoader.h"
#include "imaging/SysImage.h"
#include "imaging/kxImage.h"
#include "services/kxStream.h"
#include "tests/imaging/BmpBuilder.h"
#include "tests/imaging/ImagingTestSupport.h"

namespace {

using kxtest::BmpFile;
using kxtest::InfoPart;
using kxtest::RleFile;
using kxtest::TBmpSpec;

class BmpLoader : public kxtest::ImagingTest {};

TMemoryStream* StreamOf(const std::string& Bytes, size_t Lead = 0) {
  auto* S = New<TMemoryStream>();
  std::string All = std::string(Lead, 'x') + Bytes;
  S->SetBuffer({reinterpret_cast<const uint8_t*>(All.data()), All.size()});
  S->SetPosition(int64_t(Lead));
  return S;
}

// Loads Bytes placed after 3 bytes of something else.
TDirectBitmap* Load(const std::string& Bytes, bool FixAlpha = false) {
  TMemoryStream* S = StreamOf(Bytes, 3);
  TDirectBitmap* B = LoadBitmapFromStream(S, FixAlpha);
  if (!B) {
    EXPECT_EQ(S->GetPosition(), 3);  // a rejection puts the stream back
  }
  Free(S);
  return B;
}

std::vector<uint8_t> Row(TDirectBitmap* B, int32_t Y) {
  const uint8_t* P = B->RowBytes(Y);
  return {P, P + size_t(B->GetWidth()) * size_t(B->GetPixelFormat()->BytesPerPixel)};
}

TEST_F(BmpLoader, RowOrderFollowsTheHeightsSign) {
  TBmpSpec S;
  S.Pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};  // two stored rows, padded to 8
  for (int32_t H : {2, -2}) {
    S.Height = H;
    TDirectBitmap* B = Load(BmpFile(S));
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(B->GetPixelFormat(), pfR8G8B8);
    EXPECT_EQ(B->GetHeight(), 2);
    const std::vector<uint8_t> First = {1, 2, 3, 4, 5, 6}, Second = {7, 8, 9, 10, 11, 12};
    EXPECT_EQ(Row(B, 0), H > 0 ? Second : First);
    EXPECT_EQ(Row(B, 1), H > 0 ? First : Second);
    Free(B);
  }
}

TEST_F(BmpLoader, PalettedRows) {
  struct Case {
    uint16_t Bits;
    uint32_t ColorsUsed;
    std::vector<uint8_t> Row;  // one stored row, 4 pixels
    std::vector<int> Expect;   // palette index per pixel, -1 for black
  };
  const Case Cases[] = {
      {8, 2, {0, 1, 2, 255}, {0, 1, -1, -1}},  // colours used 2: indexes 2 and up are black
      {8, 0, {0, 1, 2, 3}, {0, 1, 2, 3}},
      {4, 0, {0x12, 0x3F, 0, 0}, {1, 2, 3, 15}},
      {1, 0, {0xA0, 0, 0, 0}, {1, 0, 1, 0}},
      {1, 7, {0x50, 0, 0, 0}, {0, 1, 0, 1}},  // colours used above 2^bits: all entries
  };
  for (const Case& C : Cases) {
    TBmpSpec S;
    S.Width = 4;
    S.Height = 1;
    S.BitCount = C.Bits;
    S.ColorsUsed = C.ColorsUsed;
    const uint32_t N = C.ColorsUsed >= 1 && C.ColorsUsed <= (1u << C.Bits) ? C.ColorsUsed : 1u << C.Bits;
    for (uint32_t I = 0; I < N; ++I) S.Palette.push_back(0x00010203u * (I + 1) + 0xAA000000u);
    S.Pixels = C.Row;
    TDirectBitmap* B = Load(BmpFile(S));
    ASSERT_NE(B, nullptr) << C.Bits;
    std::vector<uint8_t> Want;
    for (int I : C.Expect) {
      const uint32_t E = I < 0 ? 0 : 0x00010203u * uint32_t(I + 1);
      Want.insert(Want.end(), {uint8_t(E), uint8_t(E >> 8), uint8_t(E >> 16)});
    }
    EXPECT_EQ(Row(B, 0), Want) << C.Bits << " bits";
    Free(B);
  }
}

TEST_F(BmpLoader, SixteenBitLayouts) {
  struct Case {
    uint32_t Compression;
    std::vector<uint32_t> Masks;
    TPixelFormat* Format;  // nil: rejected
  };
  const Case Cases[] = {
      {3, {0xF800, 0x07E0, 0x001F}, pfB5G6R5},
      {3, {0x7C00, 0x03E0, 0x001F}, pfB5G5R5X1},
      {3, {0x0F00, 0x00F0, 0x000F}, nullptr},
      {3, {0x001F, 0x07E0, 0xF800}, nullptr},  // blue on top: neither layout
      {0, {}, pfB5G5R5X1},
      {1, {}, nullptr},
  };
  for (const Case& C : Cases) {
    TBmpSpec S;
    S.Height = 1;
    S.BitCount = 16;
    S.Compression = C.Compression;
    S.Masks = C.Masks;
    S.Pixels = {0x34, 0x12, 0x78, 0x56};
    TDirectBitmap* B = Load(BmpFile(S));
    EXPECT_EQ(B ? B->GetPixelFormat() : nullptr, C.Format);
    if (B) {
      const std::vector<uint8_t> Want = {0x34, 0x12, 0x78, 0x56};  // words as stored
      EXPECT_EQ(Row(B, 0), Want);
    }
    Free(B);
  }
}

// What common tools write for RGB565 and RGB555: the masks inside a header of
// version 2 or later (52, 56, 108 or 124 bytes), nothing between header and
// pixels.
TEST_F(BmpLoader, SixteenBitMasksInTheHeader) {
  struct Case {
    uint32_t HeaderSize;
    uint32_t Compression;
    std::vector<uint32_t> Masks;  // red, green, blue, alpha
    TPixelFormat* Format;         // nil: rejected
  };
  const Case Cases[] = {
      {124, 3, {0xF800, 0x07E0, 0x001F, 0}, pfB5G6R5},
      {108, 3, {0x7C00, 0x03E0, 0x001F, 0}, pfB5G5R5X1},
      {124, 3, {0x7C00, 0x03E0, 0x001F, 0x8000}, pfB5G5R5X1},  // A1R5G5B5: alpha not kept
      {56, 3, {0xF800, 0x07E0, 0x001F, 0}, pfB5G6R5},
      {52, 3, {0x7C00, 0x03E0, 0x001F}, pfB5G5R5X1},
      {108, 0, {0xF800, 0x07E0, 0x001F, 0}, pfB5G5R5X1},  // masks count with bit fields only
      {124, 3, {0x001F, 0x07E0, 0xF800, 0}, nullptr},
      {124, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}, nullptr},
  };
  for (const Case& C : Cases) {
    TBmpSpec S;
    S.Height = 1;
    S.BitCount = 16;
    S.Compression = C.Compression;
    S.HeaderSize = C.HeaderSize;
    S.HeaderMasks = C.Masks;
    S.Pixels = {0x34, 0x12, 0x78, 0x56};
    TDirectBitmap* B = Load(BmpFile(S));
    EXPECT_EQ(B ? B->GetPixelFormat() : nullptr, C.Format) << C.HeaderSize << " " << C.Masks[0];
    if (B) {
      const std::vector<uint8_t> Want = {0x34, 0x12, 0x78, 0x56};  // words as stored
      EXPECT_EQ(Row(B, 0), Want);
    }
    Free(B);
  }
}

// 32-bit bit fields: the masks say which bits hold each channel, after a
// 40-byte header or inside a longer one.
TEST_F(BmpLoader, ThirtyTwoBitMasks) {
  auto Bytes = [](std::initializer_list<uint32_t> Words) {
    std::vector<uint8_t> B;
    for (uint32_t W : Words) B.insert(B.end(), {uint8_t(W), uint8_t(W >> 8), uint8_t(W >> 16), uint8_t(W >> 24)});
    return B;
  };
  const std::vector<uint8_t> Stored = {0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0x00};
  // A2R10G10B10: red all ones, green half, blue 1, alpha 3; then red 4, blue all ones, alpha 1.
  const std::vector<uint8_t> Deep = Bytes({0xFFF00000u | 0x200u << 10 | 1u, 1u << 30 | 4u << 20 | 0x3FFu});
  struct Case {
    const char* What;
    uint32_t HeaderSize;
    std::vector<uint32_t> Masks;  // red, green, blue (alpha)
    std::vector<uint8_t> Pixels;
    std::vector<uint8_t> Want;    // B, G, R, A of the two pixels; empty: rejected
  };
  const Case Cases[] = {
      {"R, G, B, A bytes after the header", 40, {0x000000FF, 0x0000FF00, 0x00FF0000}, Stored,
       {0x33, 0x22, 0x11, 255, 0xCC, 0xBB, 0xAA, 255}},
      {"R, G, B, A bytes in a 124-byte header", 124, {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}, Stored,
       {0x33, 0x22, 0x11, 0x44, 0xCC, 0xBB, 0xAA, 0x00}},
      {"A, B, G, R bytes in a 56-byte header", 56, {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}, Stored,
       {0x22, 0x33, 0x44, 0x11, 0xBB, 0xCC, 0x00, 0xAA}},
      {"B, G, R, A bytes after the header: as stored", 40, {0x00FF0000, 0x0000FF00, 0x000000FF}, Stored, Stored},
      {"B, G, R, A bytes in a 108-byte header: as stored", 108, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
       Stored, Stored},
      {"no alpha mask in a 108-byte header: as stored", 108, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}, Stored,
       Stored},
      {"10 bits a channel", 124, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}, Deep,
       {0, 0x80, 255, 255, 255, 0, 1, 85}},
      {"no red", 124, {0, 0x0000FF00, 0x000000FF, 0}, Stored, {}},
      {"red in two pieces", 124, {0x00F000F0, 0x0000FF00, 0x0F00000F, 0}, Stored, {}},
      {"red and green share bits", 124, {0x00FFFF00, 0x0000FF00, 0x000000FF, 0}, Stored, {}},
      {"alpha over blue", 124, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF0000FF}, Stored, {}},
      {"masks cut off", 40, {}, {}, {}},
  };
  for (const Case& C : Cases) {
    TBmpSpec S;
    S.Width = 2;
    S.Height = 1;
    S.BitCount = 32;
    S.Compression = 3;
    S.HeaderSize = C.HeaderSize;
    (C.HeaderSize > 40 ? S.HeaderMasks : S.Masks) = C.Masks;
    S.Pixels = C.Pixels;
    TDirectBitmap* B = Load(BmpFile(S));
    if (C.Want.empty()) {
      EXPECT_EQ(B, nullptr) << C.What;
    } else if (B) {
      EXPECT_EQ(B->GetPixelFormat(), pfA8R8G8B8) << C.What;
      EXPECT_EQ(Row(B, 0), C.Want) << C.What;
    } else {
      ADD_FAILURE() << C.What << ": rejected";
    }
    Free(B);
  }

  // Through the registry's loader; and an icon DIB with bit fields reads its
  // masks after the 40 header bytes, its pixels after them.
  TBmpSpec S;
  S.Width = 2;
  S.Height = 1;
  S.BitCount = 32;
  S.Compression = 3;
  S.HeaderSize = 124;
  S.HeaderMasks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
  S.Pixels = Stored;
  TImage* Image = LoadImageFromString(BmpFile(S), u"rgba.bmp");
  ASSERT_NE(Image, nullptr);
  auto* Level = static_cast<TSysBitmap*>(Image->GetBitmap());
  ASSERT_NE(Level, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(Level->ScanLine(0), Level->ScanLine(0) + 8),
            (std::vector<uint8_t>{0x33, 0x22, 0x11, 0x44, 0xCC, 0xBB, 0xAA, 0x00}));
  Free(Image);
  TBmpSpec Icon = S;
  Icon.HeaderSize = 40;
  Icon.HeaderMasks.clear();
  Icon.Masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
  Icon.Height = 2;  // one colour row and one mask row
  Icon.Pixels.insert(Icon.Pixels.end(), 4, 0);
  TMemoryStream* T = StreamOf(InfoPart(Icon) + std::string(Icon.Pixels.begin(), Icon.Pixels.end()));
  TDirectBitmap* B = LoadIconBitmap(T);
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(Row(B, 0), (std::vector<uint8_t>{0x33, 0x22, 0x11, 255, 0xCC, 0xBB, 0xAA, 255}));
  Free(B);
  Free(T);
}

TEST_F(BmpLoader, ThirtyTwoBitAlpha) {
  TBmpSpec S;
  S.Height = 1;
  S.BitCount = 32;
  S.Pixels = {1, 2, 3, 0, 4, 5, 6, 0};
  // All alpha 0: FixAlpha (and the registry's loader) make it opaque.
  TDirectBitmap* Raw = Load(BmpFile(S), false);
  ASSERT_NE(Raw, nullptr);
  EXPECT_TRUE(AllAlphaZero(Raw));
  Free(Raw);
  TMemoryStream* Stream = StreamOf(BmpFile(S));
  TBitmapStore* Store = LoadBmpImage(Stream, u"a.bmp", false, TLoadFilter());
  ASSERT_NE(Store, nullptr);
  TImage* Image = New<TImage>(Store);
  Store->Release();
  auto* Level = static_cast<TSysBitmap*>(Image->GetBitmap());
  ASSERT_NE(Level, nullptr);
  EXPECT_EQ(Level->GetPixelFormat(), pfA8R8G8B8);
  EXPECT_EQ(Level->ScanLine(0)[3], 255);
  EXPECT_EQ(Level->ScanLine(0)[7], 255);
  EXPECT_EQ(Image->Params.Name, u"a.bmp");
  Free(Image);
  Free(Stream);
  // One non-zero alpha keeps every alpha value.
  S.Pixels[7] = 9;
  TDirectBitmap* Kept = Load(BmpFile(S), true);
  ASSERT_NE(Kept, nullptr);
  EXPECT_EQ(Row(Kept, 0)[3], 0);
  EXPECT_EQ(Row(Kept, 0)[7], 9);
  Free(Kept);
}

// The palette index of each pixel of row Y (blue byte of the grey ramp).
std::vector<uint8_t> Indexes(TDirectBitmap* B, int32_t Y) {
  std::vector<uint8_t> R;
  for (int32_t X = 0; X < B->GetWidth(); ++X) R.push_back(B->RowBytes(Y)[3 * X]);
  return R;
}

TEST_F(BmpLoader, RunLength8) {
  // Stored row 0: run of 3 x 7, absolute 3 bytes (padded), end of line;
  // stored row 1: delta right 2, run of 2 x 9, end of picture.
  const std::vector<uint8_t> Data = {3, 7, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 2, 0, 2, 9, 0, 1};
  TDirectBitmap* B = Load(RleFile(8, 6, 2, Data));
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(Indexes(B, 1), (std::vector<uint8_t>{7, 7, 7, 1, 2, 3}));
  EXPECT_EQ(Indexes(B, 0), (std::vector<uint8_t>{0, 0, 9, 9, 0, 0}));
  Free(B);
  // End of picture before the last row: the rest stays index 0.
  B = Load(RleFile(8, 2, 2, {2, 5, 0, 1}));
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(Indexes(B, 1), (std::vector<uint8_t>{5, 5}));
  EXPECT_EQ(Indexes(B, 0), (std::vector<uint8_t>{0, 0}));
  Free(B);
  // Rejections: a run past the buffer (2 rows of stride 4 = 8 bytes), a
  // block past it, a delta then a run past it, data that stops, a run with
  // no value byte.
  for (const std::vector<uint8_t>& Bad : std::vector<std::vector<uint8_t>>{
           {9, 1, 0, 1}, {3, 1, 0, 5, 1, 2, 3, 4, 5, 0}, {0, 2, 3, 1, 2, 1}, {2, 1}, {2}}) {
    EXPECT_EQ(Load(RleFile(8, 2, 2, Bad)), nullptr);
  }
}

TEST_F(BmpLoader, RunLength4) {
  // 5 x 2: stored row 0 = run of 5 alternating 1,2 then end of line; stored
  // row 1 = absolute 5 nibbles 3,4,5,6,7 in 3 bytes padded to 4, end of picture.
  const std::vector<uint8_t> Data = {5, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 1};
  TDirectBitmap* B = Load(RleFile(4, 5, 2, Data));
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(Indexes(B, 1), (std::vector<uint8_t>{1, 2, 1, 2, 1}));
  EXPECT_EQ(Indexes(B, 0), (std::vector<uint8_t>{3, 4, 5, 6, 7}));
  Free(B);
  // A 9-pixel row is wider than the 4-bit stride (8 bytes hold 16 nibbles,
  // but one index per pixel needs 9 bytes): every pixel is still written.
  B = Load(RleFile(4, 9, -1, {9, 0xAB, 0, 1}));
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(Indexes(B, 0), (std::vector<uint8_t>{10, 11, 10, 11, 10, 11, 10, 11, 10}));
  Free(B);
  EXPECT_EQ(Load(RleFile(4, 2, 1, {0, 9, 0x12, 0x34, 0x56, 0x78, 0x90, 0})), nullptr);
  // The wrong depth for the compression.
  EXPECT_EQ(Load(RleFile(8, 2, 1, {2, 1, 0, 1}).replace(14 + 16, 1, "\x02")), nullptr);
  TBmpSpec One;
  One.BitCount = 1;
  One.Compression = 1;
  One.Palette = {0, 0xFFFFFF};
  One.Pixels = {2, 1, 0, 1};
  EXPECT_EQ(Load(BmpFile(One)), nullptr);
}

TEST_F(BmpLoader, HostileHeadersAreRejected) {
  TBmpSpec Good;
  Good.Pixels = std::vector<uint8_t>(16, 0x55);
  TDirectBitmap* Base = Load(BmpFile(Good));
  ASSERT_NE(Base, nullptr) << "the base case loads";
  Free(Base);
  struct Case {
    const char* What;
    TBmpSpec S;
  };
  auto With = [&](auto Change) {
    TBmpSpec S = Good;
    Change(S);
    return S;
  };
  const Case Cases[] = {
      {"file size beyond the stream", With([](TBmpSpec& S) { S.FileSizeDelta = 1; })},
      {"height 0", With([](TBmpSpec& S) { S.Height = 0; })},
      {"height -2^31", With([](TBmpSpec& S) { S.Height = std::numeric_limits<int32_t>::min(); })},
      {"width 0", With([](TBmpSpec& S) { S.Width = 0; })},
      {"negative width", With([](TBmpSpec& S) { S.Width = -2; })},
      {"side over 65535", With([](TBmpSpec& S) { S.Width = 65536; S.Height = 1; })},
      {"pixels over the cap", With([](TBmpSpec& S) { S.Width = 40000; S.Height = 40000; })},
      {"rows missing", With([](TBmpSpec& S) { S.Height = 3; })},
      {"rows missing, top-down", With([](TBmpSpec& S) { S.Height = -1000; })},
      {"2 bits", With([](TBmpSpec& S) { S.BitCount = 2; })},
      {"0 bits", With([](TBmpSpec& S) { S.BitCount = 0; })},
      {"compression 6", With([](TBmpSpec& S) { S.Compression = 6; })},
      {"32 bits, compression 2", With([](TBmpSpec& S) { S.BitCount = 32; S.Compression = 2; })},
      {"palette cut short", With([](TBmpSpec& S) { S.BitCount = 8; S.Pixels.clear(); })},
  };
  for (const Case& C : Cases) {
    TDirectBitmap* B = Load(BmpFile(C.S));
    EXPECT_EQ(B, nullptr) << C.What;
    Free(B);
  }
  TBmpSpec Paletted = Good;
  Paletted.BitCount = 8;
  Paletted.Palette.assign(256, 0x123456);
  Base = Load(BmpFile(Paletted));
  ASSERT_NE(Base, nullptr);
  Free(Base);
  std::string Far = BmpFile(Paletted);
  Far[14 + 3] = '\x7F';  // a header size far past the end: no palette there
  EXPECT_EQ(Load(Far), nullptr);
  EXPECT_EQ(Load("BM"), nullptr);
  EXPECT_EQ(Load("XX" + BmpFile(Good).substr(2)), nullptr);
  EXPECT_EQ(Load(BmpFile(Good).substr(0, 40)), nullptr);
  // A longer header version: its extra bytes are skipped by the header size.
  Good.HeaderSize = 108;
  TDirectBitmap* B = Load(BmpFile(Good));
  ASSERT_NE(B, nullptr);
  Free(B);
}

// A 16 x 16 icon DIB with 4 bits: header height 32, 16 palette entries,
// colour rows, then the AND mask with its rows of 4 bytes.
std::string Icon4(int32_t HeaderHeight) {
  TBmpSpec S;
  S.Width = 16;
  S.Height = HeaderHeight;
  S.BitCount = 4;
  for (uint32_t I = 0; I < 16; ++I) S.Palette.push_back(0x00102030u + I);
  for (int R = 0; R < 16; ++R)
    for (int I = 0; I < 8; ++I) S.Pixels.push_back(uint8_t(0x10 * (R % 16) + 1));
  for (int R = 0; R < 16; ++R) {
    // Stored mask row R: the first pixel transparent, and pixel R too.
    uint8_t M[4] = {0x80, 0, 0, 0};
    M[R / 8] |= uint8_t(0x80 >> (R % 8));
    S.Pixels.insert(S.Pixels.end(), M, M + 4);
  }
  return InfoPart(S) + std::string(S.Pixels.begin(), S.Pixels.end());
}

TEST_F(BmpLoader, IconDibs) {
  TMemoryStream* S = StreamOf(Icon4(32), 5);
  TDirectBitmap* B = LoadIconBitmap(S);
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->GetWidth(), 16);
  EXPECT_EQ(B->GetHeight(), 16);
  EXPECT_EQ(B->GetPixelFormat(), pfA8R8G8B8);
  for (int32_t Y = 0; Y < 16; ++Y) {
    const int32_t R = 15 - Y;  // stored row
    const uint8_t* P = B->RowBytes(Y);
    for (int32_t X = 0; X < 16; ++X) {
      const bool Masked = X == 0 || X == R;
      ASSERT_EQ(P[4 * X + 3], Masked ? 0 : 255) << X << "," << Y;
      const uint32_t Index = X % 2 == 0 ? uint32_t(R % 16) : 1;
      ASSERT_EQ(P[4 * X], uint8_t(0x30 + Index)) << X << "," << Y;
    }
  }
  Free(B);
  Free(S);

  // Header heights of +-1 make no colour rows; colour rows cut short.
  for (const std::string& Bad : {Icon4(1), Icon4(-1), Icon4(32).substr(0, 40 + 64 + 100), std::string(30, '\0')}) {
    TMemoryStream* T = StreamOf(Bad, 2);
    EXPECT_EQ(LoadIconBitmap(T), nullptr);
    EXPECT_EQ(T->GetPosition(), 2);
    Free(T);
  }

  // The mask's reads do not decide the load: rows of a mask cut short (or
  // missing) count as all 0, so those pixels stay opaque.
  for (size_t MaskBytes : {size_t(0), size_t(9)}) {
    TMemoryStream* T = StreamOf(Icon4(32).substr(0, 40 + 64 + 128 + MaskBytes));
    B = LoadIconBitmap(T);
    ASSERT_NE(B, nullptr) << MaskBytes;
    for (int32_t Y = 0; Y < 16; ++Y)
      for (int32_t X = 0; X < 16; ++X) {
        // Stored mask rows 0 and 1 are whole in the 9 bytes; row 2 is not.
        const bool Masked = MaskBytes > 0 && 15 - Y < 2 && (X == 0 || X == 15 - Y);
        ASSERT_EQ(B->RowBytes(Y)[4 * X + 3], Masked ? 0 : 255) << MaskBytes << ": " << X << "," << Y;
      }
    Free(B);
    Free(T);
  }

  // 24 bits become A8R8G8B8 with the mask; 32 bits with alpha keep it and ignore the mask.
  TBmpSpec C;
  C.Width = 1;
  C.Height = 2;
  C.BitCount = 24;
  C.Pixels = {1, 2, 3, 0, 0x80, 0, 0, 0};
  TMemoryStream* T = StreamOf(InfoPart(C) + std::string(C.Pixels.begin(), C.Pixels.end()));
  B = LoadIconBitmap(T);
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(Row(B, 0), (std::vector<uint8_t>{1, 2, 3, 0}));
  Free(B);
  Free(T);
  C.BitCount = 32;
  C.Pixels = {1, 2, 3, 77, 0x80, 0, 0, 0};
  T = StreamOf(InfoPart(C) + std::string(C.Pixels.begin(), C.Pixels.end()));
  B = LoadIconBitmap(T);
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(Row(B, 0), (std::vector<uint8_t>{1, 2, 3, 77}));
  Free(B);
  Free(T);
}

TEST_F(BmpLoader, ThroughTheRegistry) {
  TBmpSpec S;
  S.Pixels = std::vector<uint8_t>(16, 0x40);
  const std::string Bmp = BmpFile(S);
  // The extension match ignores case; ".bmp" only matters for PNG data.
  TMemoryStream* Stream = StreamOf(Bmp);
  TImage* Image = LoadImageFromStream(Stream, u"photo.BMP");
  ASSERT_NE(Image, nullptr);
  EXPECT_EQ(Image->Params.Size.CX, 2);
  EXPECT_EQ(Image->Params.PixelFormat, pfR8G8B8);
  Free(Image);
  EXPECT_EQ(Stream->RefCount(), 1);
  // With TakeOwnership the loader gives the caller's reference up.
  Stream->AddRef();
  Stream->SetPosition(0);
  Image = LoadImageFromStream(Stream, u"x.dib", true);
  ASSERT_NE(Image, nullptr);
  EXPECT_EQ(Stream->RefCount(), 1);
  Free(Image);
  Free(Stream);

  const std::string Png("\x89PNG\r\n\x1A\n" + Bmp.substr(8), Bmp.size());
  for (const char16_t* Name : {u"photo.bmp", u"photo.BMP", u"photo"}) {
    Stream = StreamOf(Png, 4);
    EXPECT_EQ(LoadImageFromStream(Stream, Name), nullptr);
    EXPECT_EQ(Stream->GetPosition(), 4);
    Free(Stream);
  }
  // A rejected picture: even with OwnsStream the loader leaves the stream,
  // and its position, to the registry.
  Stream = StreamOf(Bmp.substr(0, Bmp.size() - 1), 6);
  EXPECT_EQ(LoadBmpImage(Stream, u"x.bmp", true, TLoadFilter()), nullptr);
  EXPECT_EQ(Stream->GetPosition(), 6);
  EXPECT_EQ(Stream->RefCount(), 1);
  Free(Stream);
  Image = LoadImageFromString(Bmp, u"");
  ASSERT_NE(Image, nullptr);
  Free(Image);
}

}  // namespace
