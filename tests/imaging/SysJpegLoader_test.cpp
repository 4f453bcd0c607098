/*
 * Drives the JPEG loader from a byte stream to finished mip levels, colour profile and image. Test
 * pictures are encoded on the fly, mostly as flat colours, so decoded pixels can be checked
 * against known values despite lossy compression. StreamOf wraps the bytes and StoreOf passes them
 * to JpegImageLoader, which releases the stream when it accepts the data and leaves it with the
 * caller when it declines. Further tests cover progress order, rejected data, construction with
 * bad arguments and the choice between the JPEG and BMP loaders.
 */
#include "imaging/SysJpegLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imaging/SysBitmapLoader.h"
#include "imaging/kxIccProfiles.h"
#include "imaging/kxImage.h"
#include "tests/imaging/BmpBuilder.h"
#include "tests/imaging/ImagingTestSupport.h"
#include "tests/imaging/JpegTestSupport.h"

namespace {

using kxtest::JpegKind;
using kxtest::MakeFlatJpeg;

// The caller holds the one reference to the stream and must release it or hand it on.
TMemoryStream* StreamOf(const std::vector<uint8_t>& Bytes) {
  auto* S = New<TMemoryStream>();
  S->SetBuffer(Bytes);
  return S;
}

// The store JpegImageLoader makes of Bytes (the stream is handed over).
TJpegBitmapStore* StoreOf(const std::vector<uint8_t>& Bytes) {
  TMemoryStream* S = StreamOf(Bytes);
  TBitmapStore* Store = JpegImageLoader(S, u"test.jpg", true, TLoadFilter());
  // A loader that declines leaves the stream with its caller, so it would leak without this.
  if (!Store) Free(S);
  return static_cast<TJpegBitmapStore*>(Store);
}

struct ProgressLog {
  std::vector<float> Values;
  // Always agrees to go on, so the log shows a complete run.
  bool Note(float F) {
    Values.push_back(F);
    return true;
  }
};

class JpegStoreTest : public kxtest::ImagingTest {};

TEST_F(JpegStoreTest, LevelsOfEveryKindAreScaledAndInBgrOrder) {
  // Each level halves the picture and rounds up: 101 gives 51, 26 and 13, and 37 gives 19, 10 and
  // 5.
  const int Sizes[4][2] = {{101, 37}, {51, 19}, {26, 10}, {13, 5}};
  for (JpegKind Kind : {JpegKind::Baseline, JpegKind::Progressive, JpegKind::Restarts, JpegKind::Grey,
                        JpegKind::Rgb, JpegKind::Cmyk, JpegKind::Ycck}) {
    SCOPED_TRACE(int(Kind));
    TJpegBitmapStore* Store = StoreOf(MakeFlatJpeg(101, 37, Kind, 50, 100, 200));
    ASSERT_NE(Store, nullptr);
    EXPECT_EQ(Store->Params.Size.CX, 101);
    EXPECT_EQ(Store->Params.Size.CY, 37);
    // Grey and four-channel files are also reported as 24-bit, the format their levels are
    // delivered in.
    EXPECT_EQ(Store->Params.PixelFormat, pfR8G8B8);
    const bool Grey = Kind == JpegKind::Grey;
    for (int Level = 0; Level < 4; ++Level) {
      SCOPED_TRACE(Level);
      TMipLevelResult Res = Store->CreateLevel(Level);
      ASSERT_NE(Res.Bitmap, nullptr);
      EXPECT_TRUE(Res.Owned);
      EXPECT_EQ(Res.Index, Level);
      auto* B = static_cast<TDibBitmap*>(Res.Bitmap);
      EXPECT_EQ(B->GetWidth(), Sizes[Level][0]);
      EXPECT_EQ(B->GetHeight(), Sizes[Level][1]);
      ASSERT_EQ(B->GetPixelFormat(), pfR8G8B8);
      // Wrong pixels are counted and checked once per level, so a broken level gives one failure
      // instead of thousands.
      int Bad = 0;
      for (int Y = 0; Y < B->GetHeight(); ++Y)
        for (int X = 0; X < B->GetWidth(); ++X) {
          const TFColor P = B->Pixels24(Y)[X];
          if (Grey) {
            // A grey file keeps a single channel, so the three colours must be equal and near 100.
            // The margin of 3 allows for the loss in compression.
            Bad += P.B != P.G || P.G != P.R || std::abs(P.G - 100) > 3;
          } else {
            Bad += std::abs(P.B - 50) > 3 || std::abs(P.G - 100) > 3 || std::abs(P.R - 200) > 3;
          }
        }
      EXPECT_EQ(Bad, 0);
      Free(Res.Bitmap);
    }
    // The valid levels are 0 to 3; one step outside on either side must give no bitmap and must
    // not call the progress handler.
    for (int Level : {-1, 4}) {
      ProgressLog Log;
      Store->OnProgress = TOnBitmapProgress::Bind<&ProgressLog::Note>(&Log);
      EXPECT_EQ(Store->CreateLevel(Level).Bitmap, nullptr);
      EXPECT_TRUE(Log.Values.empty());
      // Log ends with this pass of the loop, so the store must not keep a handler that points to
      // it.
      Store->OnProgress = TOnBitmapProgress();
    }
    Free(Store);
  }
}

// A colour space the library cannot convert: black levels of each level's size.
TEST_F(JpegStoreTest, UnknownColourSpaceGivesBlackLevels) {
  TJpegBitmapStore* Store = StoreOf(MakeFlatJpeg(101, 37, JpegKind::TwoChannel, 50, 100, 200));
  ASSERT_NE(Store, nullptr);
  EXPECT_TRUE(Store->Loader->Data->UnsupportedColorSpace);
  const int Sizes[4][2] = {{101, 37}, {51, 19}, {26, 10}, {13, 5}};
  for (int Level = 0; Level < 4; ++Level) {
    TMipLevelResult Res = Store->CreateLevel(Level);
    ASSERT_NE(Res.Bitmap, nullptr);
    auto* B = static_cast<TDibBitmap*>(Res.Bitmap);
    EXPECT_EQ(B->GetWidth(), Sizes[Level][0]);
    EXPECT_EQ(B->GetHeight(), Sizes[Level][1]);
    EXPECT_EQ(B->Pixels24(B->GetHeight() - 1)[B->GetWidth() - 1], (TFColor{0, 0, 0}));
    Free(Res.Bitmap);
  }
  // The loader itself throws on such data; it is CreateLevel that turns the same case into a black
  // bitmap.
  EXPECT_THROW((void)Store->Loader->Decode(js_FullSize), EJpegError);  // throws: no bitmap
  Free(Store);
}

// A greyscale decode reports 0 to 1, then its conversion to 24 bits 0.5 to 1.
TEST_F(JpegStoreTest, GreyscaleProgressInTwoPhases) {
  TJpegBitmapStore* Store = StoreOf(MakeFlatJpeg(40, 24, JpegKind::Grey, 0, 77, 0));
  ASSERT_NE(Store, nullptr);
  ProgressLog Log;
  Store->OnProgress = TOnBitmapProgress::Bind<&ProgressLog::Note>(&Log);
  // This bitmap is not freed here, unlike those from CreateLevel, which arrive with Owned set.
  TBitmap* B = Store->GetLevelBitmap(0, nullptr, nullptr);
  ASSERT_NE(B, nullptr);
  const std::vector<float>& V = Log.Values;
  ASSERT_GE(V.size(), 4u);
  EXPECT_EQ(V.front(), 0.0f);
  EXPECT_EQ(V.back(), 1.0f);
  // The first exact 0.5 is taken as the start of the conversion, so the search relies on the
  // decode not reporting that value itself.
  size_t Half = 0;
  while (Half < V.size() && V[Half] != 0.5f) ++Half;
  ASSERT_LT(Half, V.size());
  ASSERT_GE(Half, 1u);
  EXPECT_EQ(V[Half - 1], 1.0f);  // the decode ended
  EXPECT_EQ(V.size() - Half, 24u + 1u);  // one per row, then the end
  // Progress may never fall, except for the one step from 1.0 back to 0.5 between the phases.
  for (size_t I = 1; I < V.size(); ++I)
    if (I != Half) {
      EXPECT_GE(V[I], V[I - 1]) << I;
    }
  Free(Store);
}

TEST_F(JpegStoreTest, DeclinedDataLeavesTheStreamAlone) {
  const std::vector<uint8_t> Good = MakeFlatJpeg(20, 20, JpegKind::Baseline, 1, 2, 3);
  std::vector<uint8_t> NotJpeg = Good;
  // Changes the second byte of the FF D8 signature, so the data is turned down before any decoding
  // and without an assertion.
  NotJpeg[1] = 0xD9;
  std::vector<uint8_t> BadHeader = {0xFF, 0xD8, 0x00, 0x11, 0x22};
  std::vector<uint8_t> NoFrame = {0xFF, 0xD8, 0xFF, 0xD9};
  std::vector<uint8_t> CorruptHuffman = Good;
  const long Dht = kxtest::FindMarker(CorruptHuffman, 0xC4);
  ASSERT_GT(Dht, 0);
  // Marker, length and table id take 5 bytes, and the 16 code counts follow. Setting each to 255
  // claims 4080 codes, far more than the 256 a table can hold.
  for (int I = 0; I < 16; ++I) CorruptHuffman[size_t(Dht) + 5 + size_t(I)] = 0xFF;
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
    // 0 where the signature already fails, 1 where the JPEG library starts on the data and raises
    // an error.
    int Assertions;
  } Cases[] = {{"not FF D8", NotJpeg, 0},
               {"one byte", {0xFF}, 0},
               {"rejected header", BadHeader, 1},
               {"no frame", NoFrame, 1},
               {"corrupt Huffman table", CorruptHuffman, 1}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Three foreign bytes come first, so the loader has to read from the current position and
    // return to 3, not to 0, when it declines.
    std::vector<uint8_t> Bytes = {'a', 'b', 'c'};
    Bytes.insert(Bytes.end(), C.Bytes.begin(), C.Bytes.end());
    TMemoryStream* S = StreamOf(Bytes);
    S->SetPosition(3);
    kxtest::ExpectAssertions Expect;
    kxtest::StdOutCapture Out;
    EXPECT_EQ(JpegImageLoader(S, u"x.jpg", true, TLoadFilter()), nullptr);
    EXPECT_EQ(S->GetPosition(), 3);
    EXPECT_EQ(S->RefCount(), 1);  // a declining loader does not release the stream
    EXPECT_EQ(Expect.Count(), C.Assertions);
    if (C.Assertions) {
      ASSERT_EQ(Out.Lines().size(), 1u);
      EXPECT_TRUE(Out.Lines()[0].starts_with("Assertion: JPEG error #")) << Out.Lines()[0];
      EXPECT_NE(Out.Lines()[0].find(" at kxJpegPas line:165 addr "), std::string::npos);
    }
    Free(S);
  }
}

TEST_F(JpegStoreTest, StreamPositionOwnershipAndProfile) {
  // An ICC profile in two chunks, and a JPEG that begins at position 10.
  const std::string Profile = std::string(600, 'p') + "sRGB IEC61966-2.1";
  kxtest::JpegParams Pic;
  Pic.Width = 24;
  Pic.Height = 8;
  Pic.Pixel = [](int, int, uint8_t Bgr[3]) { Bgr[0] = Bgr[1] = Bgr[2] = 128; };
  // The length of 12 takes in the terminating zero, which belongs to the tag. The chunk number,
  // counted from 1, and the number of chunks follow it.
  const std::string Head("ICC_PROFILE", 12);
  // FPXR data uses the same E2 marker as ICC chunks, so it must be skipped and not joined into the
  // profile.
  Pic.Markers = {{0xE2, "FPXR" + std::string(30, '\0')},
                  {0xE2, Head + '\1' + '\2' + Profile.substr(0, 300)},
                  {0xE2, Head + '\2' + '\2' + Profile.substr(300)}};
  const std::vector<uint8_t> File = kxtest::MakeJpeg(Pic);
  std::vector<uint8_t> Bytes(10 + File.size(), 'x');
  std::copy(File.begin(), File.end(), Bytes.begin() + 10);
  TMemoryStream* S = StreamOf(Bytes);
  S->SetPosition(10);
  // The loader releases one reference on success; this second one keeps the stream alive for the
  // checks below.
  S->AddRef();
  TBitmapStore* Store = JpegImageLoader(S, u"photo.jpg", true, TLoadFilter());
  ASSERT_NE(Store, nullptr);
  EXPECT_EQ(S->RefCount(), 1);  // the loader released the reference handed over
  EXPECT_EQ(S->GetPosition(), int64_t(Bytes.size()));  // where the copy left it
  ASSERT_NE(Store->ColorProfile, nullptr);
  // The text lies beyond the first 512 bytes: a profile of its own, both chunks joined.
  EXPECT_NE(Store->ColorProfile, SRGBProfile);
  EXPECT_EQ(Store->ColorProfile->Name, u"photo.jpg");
  EXPECT_EQ(Store->ColorProfile->Data.Length(), int32_t(Profile.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Store->ColorProfile->Data.Data()), Profile.size()), Profile);
  TBitmap* B = Store->GetLevelBitmap(1, nullptr, nullptr);
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->GetWidth(), 12);
  EXPECT_EQ(B->GetHeight(), 4);
  Free(Store);
  Free(S);

  // The registered profile loader finds the shared sRGB profile by its text.
  Pic.Markers = {{0xE2, Head + '\1' + '\1' + std::string("sRGB IEC61966-2.1") + std::string(40, 'z')}};
  const std::vector<uint8_t> Srgb = kxtest::MakeJpeg(Pic);
  TMemoryStream* S2 = StreamOf(Srgb);
  TColorProfile* P = LoadColorProfile(S2, u"a.JPEG");
  EXPECT_EQ(P, SRGBProfile);
  Free(P);
  Free(S2);
}

TEST_F(JpegStoreTest, ConstructionChecks) {
  TJpegLoader* L = New<TJpegLoader>();
  L->PixelFormat = jf_8Bit;
  EXPECT_EQ(JpegLoaderPixelFormat(L), pfY8);
  // A value outside the enumeration gives null and an assertion, and so does a null loader, hence
  // the count of 2.
  L->PixelFormat = TJPEGPixelFormat(7);
  {
    kxtest::ExpectAssertions Expect;
    kxtest::StdOutCapture Out;
    EXPECT_EQ(JpegLoaderPixelFormat(L), nullptr);
    EXPECT_EQ(JpegLoaderPixelFormat(nullptr), nullptr);
    EXPECT_TRUE(kxtest::HasAssertion(Out, "", "SysJpegLoader", 195));
    EXPECT_EQ(Expect.Count(), 2);
  }
  Free(L);
  kxtest::ExpectAssertions Expect;
  kxtest::StdOutCapture Out;
  // A store without a loader asserts when it is built but remains usable, and its levels come back
  // empty.
  auto* Store = New<TJpegBitmapStore>(u"none", nullptr, TLoadFilter());
  EXPECT_TRUE(kxtest::HasAssertion(Out, "", "SysJpegLoader", 208));
  EXPECT_EQ(Store->CreateLevel(0).Bitmap, nullptr);
  Free(Store);
}

// Registered at start before the BMP loader; the name's extension chooses.
TEST_F(JpegStoreTest, RegisteredBeforeTheBmpLoader) {
  // The order matters for names without an extension, where the loaders are tried in turn until
  // one accepts the data.
  const std::span<const TImageLoader> Loaders = ImageLoaders();
  ASSERT_GE(Loaders.size(), 2u);
  EXPECT_EQ(Loaders[0].LoadFunc, &JpegImageLoader);
  EXPECT_EQ(Loaders[0].Exts, (std::vector<UnicodeString>{u".jpg", u".jpeg", u".jpe", u".jfif"}));
  EXPECT_EQ(Loaders[1].LoadFunc, &LoadBmpImage);

  const std::vector<uint8_t> Jpeg = MakeFlatJpeg(8, 6, JpegKind::Baseline, 50, 100, 200);
  kxtest::TBmpSpec Pic;
  // Two pixels of 3 bytes fill 6 bytes, and two zeros pad each row to the multiple of 4 that BMP
  // requires.
  Pic.Pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  const std::string Bmp = kxtest::BmpFile(Pic);
  const std::string JpegText(Jpeg.begin(), Jpeg.end());
  enum Taker { Nobody, JpegLoader, BmpLoader };
  struct Case {
    const std::string* Bytes;
    UnicodeString Name;
    Taker Want;
  } Cases[] = {
      {&JpegText, u"photo.JPG", JpegLoader},  {&JpegText, u"photo.jfif", JpegLoader},
      {&JpegText, u"photo", JpegLoader},      {&Bmp, u"photo", BmpLoader},  // JPEG declines first
      {&JpegText, u"photo.bmp", Nobody},      {&Bmp, u"photo.jpg", Nobody},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Name.begin(), C.Name.end()));
    // A known extension limits the choice to its own loader, so JPEG data named photo.bmp finds no
    // taker although the JPEG loader could read it.
    TImage* Image = LoadImageFromString(*C.Bytes, C.Name);
    if (C.Want == Nobody) {
      EXPECT_EQ(Image, nullptr);
      continue;
    }
    ASSERT_NE(Image, nullptr);
    EXPECT_EQ(Image->Store->InheritsFrom(TJpegBitmapStore::ClassInfo()), C.Want == JpegLoader);
    // The widths differ, 8 for the JPEG and 2 for the BMP, so this also shows that the right data
    // was decoded.
    EXPECT_EQ(Image->Params.Size.CX, C.Want == JpegLoader ? 8 : 2);
    Free(Image);
  }
}

}  // namespace
