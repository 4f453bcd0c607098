/*
 * Checks how pixel-format names become channel lists and flags, and how the converter chosen for a
 * pair of formats turns the bytes of one into the other. A name is parsed into Parts,
 * GetPixelConverter picks a converter from the destination and source formats, and ConvertLine8 or
 * ConvertLine32 runs it over a range. Expected bytes are worked out by hand for single pixels and
 * by a slow bit-by-bit model for random formats. The last tests compare the bulk byte routines
 * with plain loops. Formats made with New are private and freed by their test; named ones are
 * shared.
 */
#include "imaging/SysPixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "imaging/FastDIB.h"
#include "imaging/kxBitmap.h"
#include "tests/imaging/ImagingTestSupport.h"

namespace {

using kxtest::HasAssertion;

TByteString BS(const char* S) { return TByteString::FromString(S); }
TCommonPixelFormat* Named(const char* S) { return PixelFormatByName(BS(S)); }

class PixelFormats : public kxtest::ImagingTest {};

// Sub is true where a channel is narrower than a byte. X bits count towards the size but set no
// flag, so X8B8G8R8 is 32 bits wide without alpha.
TEST_F(PixelFormats, FlagsFollowTheName) {
  struct Case {
    TPixelFormat* F;
    bool RGB, Y, Alpha, Premul, Sub;
    int Bits, Bytes;
  } Cases[] = {
      {pfA8R8G8B8, true, false, true, false, false, 32, 4},
      {pfA8R8G8B8Premul, true, false, true, true, false, 32, 4},
      {pfY8, false, true, false, false, false, 8, 1},
      {pfA8, false, false, true, false, false, 8, 1},
      {pfB5G5R5X1, true, false, false, false, true, 16, 2},
      {pfB5G6R5, true, false, false, false, true, 16, 2},
      {pfA16R16G16B16, true, false, true, false, false, 64, 8},
      {pfX8B8G8R8, true, false, false, false, false, 32, 4},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.F->Name.ToAnsi());
    EXPECT_EQ(C.F->HasRGB, C.RGB);
    EXPECT_EQ(C.F->HasY, C.Y);
    EXPECT_EQ(C.F->HasAlpha, C.Alpha);
    EXPECT_EQ(C.F->Premultiplied, C.Premul);
    EXPECT_EQ(C.F->SubByteChannel, C.Sub);
    EXPECT_EQ(C.F->BitsPerPixel, C.Bits);
    EXPECT_EQ(C.F->BytesPerPixel, C.Bytes);
  }
  // Case matters: lower-case colour letters mean premultiplied, so A8r8g8b8 and A8R8G8B8 name
  // different formats.
  EXPECT_TRUE(SamePixelFormatName(pfA8R8G8B8Premul, u"A8r8g8b8"));
  EXPECT_FALSE(SamePixelFormatName(pfA8R8G8B8Premul, u"A8R8G8B8"));
  EXPECT_TRUE(SamePixelFormatName(nullptr, u""));
  EXPECT_EQ(PixelFormatName(pfB5G6R5), u"B5G6R5");
  EXPECT_EQ(PixelFormatName(nullptr), u"");
  EXPECT_EQ(PixelFormatByName(u"A8R8G8B8"), pfA8R8G8B8);
}

TEST_F(PixelFormats, TheParserReadsThePlainGrammar) {
  TConvertFormat P;
  // Items run from the right end of the name: B5 is item 0, g8 item 1 and A8 item 3. Premultiplied
  // is kept per channel, so one name can mix both kinds.
  ASSERT_TRUE(ParsePixelFormatName(P, BS("A8r8g8B5")));
  ASSERT_EQ(P.Count, 4);
  EXPECT_EQ(P.Items[0].Kind, 3);  // least significant first
  EXPECT_EQ(P.Items[0].Bits, 5);
  EXPECT_EQ(P.Items[1].Letter, 'g');
  EXPECT_TRUE(P.Items[1].Premultiplied);
  EXPECT_EQ(P.Items[3].Kind, 4);
  ASSERT_TRUE(ParsePixelFormatName(P, BS("B5G6R5")));  // the grammar itself knows no 16-bit rule
  EXPECT_EQ(P.Items[0].Kind, 1);
  ASSERT_TRUE(ParsePixelFormatName(P, BS("RG8")));
  EXPECT_EQ(P.Count, 1);
  EXPECT_EQ(P.Items[0].Kind, 2);
  ASSERT_TRUE(ParsePixelFormatName(P, BS("R8G")));  // a trailing letter is dropped
  EXPECT_EQ(P.Count, 1);
  for (const char* Bad : {"a8", "R0", "8R", "", "R", "Q8", "R99999999999"}) {
    TConvertFormat Q;
    // A marker value: a failed parse must leave the caller's result as it was, not half filled.
    Q.Count = 42;
    EXPECT_FALSE(ParsePixelFormatName(Q, BS(Bad))) << Bad;
    EXPECT_EQ(Q.Count, 42) << Bad;
  }
}

TEST_F(PixelFormats, BadNamesGiveChannellessFormats) {
  // Each bad name raises one assertion yet still yields an object. BytesPerPixel is 1 even with no
  // bits, so dividing a buffer size by it, as Convert does, can't divide by zero.
  for (const char* Bad : {"a8", "R0", "8R", "R33", "X64X65"}) {
    kxtest::ExpectAssertions Expect;
    kxtest::StdOutCapture Out;
    // A private object: interning would keep it for the rest of the run.
    TCommonPixelFormat* F = New<TCommonPixelFormat>(BS(Bad));
    EXPECT_EQ(Expect.Count(), 1) << Bad;
    EXPECT_NE(Out.Text().find("Assertion:  at SysPixelFormat"), std::string::npos) << Bad;
    EXPECT_EQ(F->Parts.Count, 0);
    EXPECT_EQ(F->BitsPerPixel, 0);
    EXPECT_EQ(F->BytesPerPixel, 1);
    EXPECT_FALSE(F->HasRGB || F->HasAlpha || F->HasY || F->SubByteChannel);
    Free(F);
  }
}

TEST_F(PixelFormats, ConverterKinds) {
  // The destination comes first, then the source. The pair decides the class: a plain copy for
  // equal formats, bit or byte work by channel width, and dedicated classes for some pairs, such
  // as grey into 16 bits.
  TPixelConverter* C = GetPixelConverter(pfA8B8G8R8, pfB8G8R8);
  EXPECT_STREQ(C->ClassName(), "TRGBToRGBA");
  EXPECT_STREQ(GetPixelConverter(pfR8G8B8, pfR8G8B8)->ClassName(), "TDirectConvertor");
  EXPECT_STREQ(GetPixelConverter(pfB5G6R5, pfR8G8B8)->ClassName(), "TBitConvertor");
  EXPECT_STREQ(GetPixelConverter(pfA8R8G8B8, pfA16R16G16B16)->ClassName(), "TByteConvertor");
  EXPECT_STREQ(GetPixelConverter(pfB5G6R5, pfY8)->ClassName(), "TAYtoRGB16Convertor");
  // Asking twice gives the same object, so converters are shared and a caller must not free one.
  EXPECT_EQ(GetPixelConverter(pfB5G6R5, pfR8G8B8), GetPixelConverter(pfB5G6R5, pfR8G8B8));
  EXPECT_EQ(GetPixelConverter(nullptr, pfR8G8B8), nullptr);
  EXPECT_EQ(GetPixelConverterFunc(pfA8B8G8R8, pfB8G8R8), C);
}

// Converts Src (pixels of Src's size) through the standard converter.
std::vector<uint8_t> Convert(TPixelFormat* Dst, TPixelFormat* Src, std::vector<uint8_t> In) {
  const int32_t Count = int32_t(In.size()) / Src->BytesPerPixel;
  std::vector<uint8_t> Out(size_t(Count * Dst->BytesPerPixel));
  GetPixelConverter(Dst, Src)->ConvertLine8(Out, In, 0, 0, Count);
  return Out;
}

// Joins two bytes low byte first, the order in which 16-bit pixels lie in memory: {0x34, 0x12}
// gives 0x1234.
uint16_t Word(const std::vector<uint8_t>& B, size_t I = 0) { return uint16_t(B[I] | B[I + 1] << 8); }

TEST_F(PixelFormats, FixedConvertersValues) {
  // Premultiplying by shr 8, unpremultiplying by 65280 div alpha, unclamped.
  EXPECT_EQ(Convert(pfA8R8G8B8Premul, pfA8R8G8B8, {255, 0, 10, 128}), (std::vector<uint8_t>{127, 0, 5, 128}));
  EXPECT_EQ(Convert(pfA8R8G8B8Premul, pfA8R8G8B8, {9, 8, 7, 0}), (std::vector<uint8_t>{0, 0, 0, 0}));
  // Opaque pixels are copied: the shift alone would turn 9 into 9 * 255 >> 8 = 8.
  EXPECT_EQ(Convert(pfA8R8G8B8Premul, pfA8R8G8B8, {9, 8, 7, 255}), (std::vector<uint8_t>{9, 8, 7, 255}));
  // The factor is 65280 / 128 = 510. 127 * 510 >> 8 is 253, while 200, too large for its alpha,
  // gives 398 and keeps the low byte, 142.
  EXPECT_EQ(Convert(pfA8R8G8B8, pfA8R8G8B8Premul, {127, 0, 200, 128}), (std::vector<uint8_t>{253, 0, 142, 128}));
  // 31 in 5 bits: the fixed converter leaves the low bits zero.
  TPixelFormat* R5G6B5 = Named("R5G6B5");
  EXPECT_EQ(Convert(pfR8G8B8, R5G6B5, {0xFF, 0xFF}), (std::vector<uint8_t>{248, 252, 248}));
  EXPECT_EQ(Convert(pfR8G8B8, Named("X1R5G5B5"), {0x1F, 0xFC}), (std::vector<uint8_t>{248, 0, 248}));
  EXPECT_EQ(Convert(pfB8G8R8, pfY8, {7, 9}), (std::vector<uint8_t>{7, 7, 7, 9, 9, 9}));
  EXPECT_EQ(Convert(pfR8G8B8, pfA8R8G8B8, {1, 2, 3, 4}), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(PixelFormats, BitConverterWidensAndNarrows) {
  TPixelFormat* R5G6B5 = Named("R5G6B5");
  // Red 31 -> 255, 1 -> 15; alpha missing in the source is all ones.
  EXPECT_EQ(Convert(pfA8R8G8B8, R5G6B5, {0x00, 0xF8}), (std::vector<uint8_t>{0, 0, 255, 255}));
  // The word 0x0800 holds red 1: 1 << 3 = 8, and the three new low bits are filled with ones,
  // giving 15. A zero channel stays 0.
  EXPECT_EQ(Convert(pfA8R8G8B8, R5G6B5, {0x00, 0x08}), (std::vector<uint8_t>{0, 0, 15, 255}));
  EXPECT_EQ(Convert(pfA8R8G8B8, R5G6B5, {0x1F, 0x00}), (std::vector<uint8_t>{255, 0, 0, 255}));
  // Into 16-bit channels: widened by the same rule, missing alpha all ones.
  EXPECT_EQ(Convert(pfA16R16G16B16, R5G6B5, {0x00, 0xF8}),
            (std::vector<uint8_t>{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  // 16-bit rule: pure red in both 16-bit formats.
  EXPECT_EQ(Word(Convert(pfB5G6R5, pfA8R8G8B8, {0, 0, 255, 255})), 0xF800);
  // The names list red after blue, which by the plain grammar puts red below blue. These formats
  // store it above: bits 11 to 15 in B5G6R5, bits 10 to 14 here.
  EXPECT_EQ(Word(Convert(pfB5G5R5X1, pfA8R8G8B8, {0, 0, 255, 255})), 0x7C00);
  EXPECT_EQ(Word(Convert(pfB5G6R5, R5G6B5, {0x34, 0x12})), 0x1234);  // the same layout
  EXPECT_EQ(Convert(pfR8G8B8, pfB5G5R5X1, {0x00, 0x7C}), (std::vector<uint8_t>{0, 0, 255}));
  // Grey into the 16-bit formats is packed grey, two bytes a pixel.
  EXPECT_EQ(Word(Convert(pfB5G6R5, pfY8, {128})), (16 << 11) | (32 << 5) | 16);
  EXPECT_EQ(Word(Convert(pfB5G5R5X1, pfA8, {255})), 0x7FFF);
}

TEST_F(PixelFormats, ByteConverterKindsAndWideChannels) {
  EXPECT_EQ(Convert(pfY8, pfR8G8B8, {1, 2, 3}), (std::vector<uint8_t>{255}));  // no grey: default
  // Grey and alpha are one channel kind to the converter, so grey lands in alpha and the colours,
  // absent from the source, become 0.
  EXPECT_EQ(Convert(pfA8R8G8B8, pfY8, {77}), (std::vector<uint8_t>{0, 0, 0, 77}));
  EXPECT_EQ(Convert(pfY8, pfA8R8G8B8, {1, 2, 3, 99}), (std::vector<uint8_t>{99}));
  EXPECT_EQ(Convert(pfA8B8G8R8, pfA8R8G8B8, {1, 2, 3, 4}), (std::vector<uint8_t>{3, 2, 1, 4}));
  // 8 bits widen as v * 257, 16 bits narrow to the high byte.
  EXPECT_EQ(Convert(pfA16R16G16B16, pfA8R8G8B8, {0x12, 0x34, 0x56, 0x78}),
            (std::vector<uint8_t>{0x12, 0x12, 0x34, 0x34, 0x56, 0x56, 0x78, 0x78}));
  EXPECT_EQ(Convert(pfA8R8G8B8, pfA16R16G16B16, {0x01, 0xAB, 0xFF, 0xCD, 0x00, 0x12, 0x80, 0x34}),
            (std::vector<uint8_t>{0xAB, 0xCD, 0x12, 0x34}));
  EXPECT_EQ(Convert(pfA16R16G16B16, pfR8G8B8, {1, 2, 3}),
            (std::vector<uint8_t>{1, 1, 2, 2, 3, 3, 0xFF, 0xFF}));
}

TEST_F(PixelFormats, LineFormsRefuseRunsOutsideTheirBuffers) {
  TPixelConverter* C = GetPixelConverter(pfA8R8G8B8, pfR8G8B8);
  std::vector<TFColorA> Dst(4, TFColorA{1, 1, 1, 1});
  const std::vector<uint8_t> Src(9, 7);
  kxtest::ExpectAssertions Expect;
  // The destination offset counts pixels and the source offset counts bytes, here 3 for each
  // pixel. A run that doesn't fit either buffer is refused whole, not shortened.
  C->ConvertLine32(Dst, Src, 2, 0, 3);  // three pixels from pixel 2 of four
  C->ConvertLine32(Dst, Src, 0, 3, 3);  // three source pixels from byte 3 of nine
  C->ConvertLine32(Dst, Src, -1, 0, 1);
  EXPECT_EQ(Expect.Count(), 3);
  for (const TFColorA& P : Dst) EXPECT_EQ(ColorOf(P), 0x01010101u);
  C->ConvertLine32(Dst, Src, 1, 3, 2);
  EXPECT_EQ(ColorOf(Dst[1]), 0xFF070707u);
  EXPECT_EQ(ColorOf(Dst[3]), 0x01010101u);
}

// Every pair of standard formats, runs of 1 to 9 pixels at odd offsets: the
// destination is written only inside the run and the source read only inside
// its pixels (a source of exactly that size lets the sanitizer see overreads).
TEST_F(PixelFormats, ConvertersTouchOnlyTheirRun) {
  std::mt19937 Gen(77);
  constexpr uint8_t Guard = 0xA5;
  for (TPixelFormat* D : kxtest::StandardFormats())
    for (TPixelFormat* S : kxtest::StandardFormats())
      for (int32_t Count = 1; Count <= 9; ++Count) {
        SCOPED_TRACE(D->Name.ToAnsi() + " <- " + S->Name.ToAnsi() + " x" + std::to_string(Count));
        std::vector<uint8_t> Src(size_t(1 + Count * S->BytesPerPixel));
        for (uint8_t& B : Src) B = uint8_t(Gen());
        const size_t Run = size_t(Count * D->BytesPerPixel);
        std::vector<uint8_t> Dst(Run + 2 * 16, Guard);
        GetPixelConverter(D, S)->ConvertLine8(Dst, Src, 16, 1, Count);
        for (size_t I = 0; I < 16; ++I) {
          ASSERT_EQ(Dst[I], Guard);
          ASSERT_EQ(Dst[16 + Run + I], Guard);
        }
      }
}

// The bit converter against a per-bit reference on random formats with
// channels of 1 to 9 bits.
TEST(BitConverter, MatchesAPerBitReference) {
  std::mt19937 Gen(5);
  const char Letters[] = "XRGBAY";
  for (int Round = 0; Round < 60; ++Round) {
    auto RandomName = [&] {
      std::string N;
      const int Channels = 1 + int(Gen() % 4);
      // Letters may repeat, so one kind can occur twice in a name. At most 4 channels of 9 bits
      // give 36 bits, so a pixel takes up to 5 bytes.
      for (int I = 0; I < Channels; ++I) N += Letters[Gen() % 6] + std::to_string(1 + Gen() % 9);
      return N;
    };
    TCommonPixelFormat* Src = New<TCommonPixelFormat>(TByteString::FromString(RandomName()));
    TCommonPixelFormat* Dst = New<TCommonPixelFormat>(TByteString::FromString(RandomName()));
    auto* C = New<TBitConvertor>(Dst->Parts, Src->Parts, Dst->BytesPerPixel, Src->BytesPerPixel);
    SCOPED_TRACE(Dst->Name.ToAnsi() + " <- " + Src->Name.ToAnsi());
    for (int I = 0; I < 50; ++I) {
      // The 0xEE fill shows that padding is written too: a lone R5 uses five bits of its byte, and
      // the other three must come out 0.
      std::vector<uint8_t> In(size_t(Src->BytesPerPixel)), Out(size_t(Dst->BytesPerPixel), 0xEE);
      for (uint8_t& B : In) B = uint8_t(Gen());
      C->Convert(Out.data(), In.data(), 1);
      auto Bit = [](const std::vector<uint8_t>& B, int P) { return (B[size_t(P / 8)] >> (P % 8)) & 1; };
      // Per kind: the value and width of the source's most significant channel.
      uint64_t Value[5] = {};
      int Width[5] = {};
      int Pos = 0;
      // Pos walks up from bit 0. When a kind repeats, the later item overwrites the earlier one,
      // which leaves the most significant channel.
      for (const TPixValue& P : Src->Parts.Items) {
        uint64_t V = 0;
        for (int B = 0; B < P.Bits; ++B) V |= uint64_t(Bit(In, Pos + B)) << B;
        Value[P.Kind] = V;
        Width[P.Kind] = P.Bits;
        Pos += P.Bits;
      }
      int DstWidth[5] = {};
      // As with the source, the last channel of a kind sets the width for that kind. For R8R3 that
      // is 8, and the R3 channel then takes the low three bits of the 8-bit value.
      for (const TPixValue& P : Dst->Parts.Items) DstWidth[P.Kind] = P.Bits;
      std::vector<uint8_t> Want(Out.size(), 0);
      Pos = 0;
      for (const TPixValue& P : Dst->Parts.Items) {
        uint64_t V = 0;
        const int K = P.Kind, WS = Width[K], WD = DstWidth[K];
        if (K == 0) {
          V = 0;
        } else if (WS == 0) {
          V = K == 4 ? ~uint64_t(0) : 0;
        } else if (WS == WD) {
          V = Value[K];
        } else if (WD < WS) {
          V = Value[K] >> (WS - WD);
        } else {
          // Widening shifts up and fills the gap with ones: 5 in 3 bits becomes 5 << 4 | 15 = 95
          // in 7 bits. Zero is exempt, so black stays black.
          V = Value[K] == 0 ? 0 : (Value[K] << (WD - WS)) | ((uint64_t(1) << (WD - WS)) - 1);
        }
        for (int B = 0; B < P.Bits; ++B)
          if ((V >> B) & 1) Want[size_t((Pos + B) / 8)] |= uint8_t(1 << ((Pos + B) % 8));
        Pos += P.Bits;
      }
      ASSERT_EQ(Out, Want);
    }
    Free(C);
    Free(Src);
    Free(Dst);
  }
}

TEST_F(PixelFormats, PureRedIsTheSameByFillConversionAndDib) {
  for (auto [F, Want] : {std::pair{pfB5G6R5, 0xF800}, std::pair{pfB5G5R5X1, 0x7C00}}) {
    SCOPED_TRACE(F->Name.ToAnsi());
    TDirectBitmap* B = New<TDirectBitmap>(2, 1, F);
    FillBitmapRect(B, {0, 0, 2, 1}, 0xFFFF0000);
    EXPECT_EQ(B->Pixels16[0][1], Want);
    Free(B);
    EXPECT_EQ(Word(Convert(F, pfA8R8G8B8, {0, 0, 255, 255})), Want);
    TDibBitmap* D = NewDibBitmap(2, 1, F);
    // SetPixel takes the row first: this is row 0, pixel 1, the one read back on the next line.
    D->DIB->SetPixel(0, 1, MakeRGB(255, 0, 0));
    EXPECT_EQ(D->Pixels16(0)[1], Want);
    EXPECT_EQ(D->GetPixelFormat(), F);
    Free(D);
  }
}

}  // namespace

namespace {

// The vector loops against one pixel at a time on seeded random rows, in
// place and not, with lengths around their step sizes.
TEST(FastPaths, PremultiplyAndWideningMatchTheSimpleForm) {
  std::mt19937 Gen(11);
  for (int32_t Count : {1, 7, 8, 9, 15, 16, 17, 33, 1000}) {
    std::vector<uint8_t> Src(size_t(Count) * 4);
    for (uint8_t& B : Src) B = uint8_t(Gen());
    // Every fifth pixel gets alpha 255 or 0 in turn (pixel 0 opaque, 5 clear, 10 opaque), so both
    // special values occur among pixels of random alpha.
    for (int32_t I = 0; I < Count; I += 5) Src[size_t(4 * I + 3)] = I % 10 == 0 ? 255 : 0;
    std::vector<uint8_t> Out(Src.size()), InPlace = Src;
    PremultiplyBGRA(Out.data(), Src.data(), Count);
    PremultiplyBGRA(InPlace.data(), InPlace.data(), Count);
    for (int32_t I = 0; I < Count; ++I) {
      const uint32_t A = Src[size_t(4 * I + 3)];
      for (int C = 0; C < 4; ++C) {
        const uint32_t V = Src[size_t(4 * I + C)];
        // Alpha itself is copied, and so is the colour of an opaque pixel; otherwise 200 at alpha
        // 128 gives 100.
        const uint32_t Want = C == 3 || A == 255 ? V : V * A >> 8;
        ASSERT_EQ(Out[size_t(4 * I + C)], Want) << Count << ' ' << I;
        ASSERT_EQ(InPlace[size_t(4 * I + C)], Want);
      }
    }
    std::vector<uint8_t> Rgb(size_t(Count) * 3), Rgba(size_t(Count) * 4);
    for (uint8_t& B : Rgb) B = uint8_t(Gen());
    RGBToRGBA(Rgba.data(), Rgb.data(), Count);
    for (int32_t I = 0; I < Count; ++I)
      ASSERT_EQ((std::vector<uint8_t>(Rgba.begin() + 4 * I, Rgba.begin() + 4 * I + 4)),
                (std::vector<uint8_t>{Rgb[size_t(3 * I)], Rgb[size_t(3 * I + 1)], Rgb[size_t(3 * I + 2)], 255}));
  }
}

// The word fill at every start phase of a 16-byte line and lengths around its
// steps, against the bytes of the word one by one; the guard bytes around it
// stay as they were.
TEST(FastPaths, WordFillMatchesTheSimpleForm) {
  std::mt19937 Gen(5);
  // The alignment makes Offset alone decide the phase within 16 bytes. The longest fill ends
  // before byte 32 + 15 + 255 = 302, which leaves 18 guard bytes behind it.
  alignas(64) uint8_t Buf[320];
  for (int32_t Offset = 0; Offset < 16; ++Offset)
    for (int32_t Bytes : {0, 1, 3, 4, 5, 15, 16, 17, 31, 32, 47, 63, 64, 65, 79, 80, 127, 128, 129, 200, 255}) {
      const uint32_t Word = uint32_t(Gen());
      for (uint8_t& B : Buf) B = uint8_t(Gen());
      uint8_t Want[320];
      std::memcpy(Want, Buf, sizeof(Buf));
      // The pattern starts with the word's low byte at the first byte filled, whatever its
      // address, and may stop mid-word: 5 bytes are the whole word and its low byte again.
      for (int32_t I = 0; I < Bytes; ++I) Want[32 + Offset + I] = uint8_t(Word >> (8 * (I % 4)));
      FillPattern4(Buf + 32 + Offset, Word, Bytes);
      ASSERT_EQ(0, std::memcmp(Buf, Want, sizeof(Buf))) << Offset << ' ' << Bytes;
    }
}

}  // namespace
