/*
 * Checks how colour profiles are recognised, loaded, used to convert colours and chosen for the
 * display. Profiles are reference counted, and some results are shared global objects, so each one
 * obtained here is freed even when it is not new. The transform hook, the loader list and the
 * display profile are global state that these tests change.
 */
#include "imaging/kxColorProfile.h"

#include <gtest/gtest.h>

#include <cstring>

#include "imaging/kxIccProfiles.h"
#include "tests/imaging/ImagingTestSupport.h"

namespace {

class ColorProfiles : public kxtest::ImagingTest {};

// The guard keeps memcpy from being called with the null pointer an empty span may have.
TByteDynArray ArrayOf(std::span<const uint8_t> B) {
  TByteDynArray A = TByteDynArray::Make(int32_t(B.size()));
  if (!B.empty()) std::memcpy(A.MutableData(), B.data(), B.size());
  return A;
}

TEST_F(ColorProfiles, FromDataFindsTheSRGBText) {
  TColorProfile* P = ColorProfileFromData(ArrayOf(SRGBIccProfileData.Bytes()), u"embedded");
  EXPECT_EQ(P, SRGBProfile);
  // No new profile was made: the shared one was returned with one more reference, which the Free
  // below gives back.
  EXPECT_EQ(SRGBProfile->RefCount(), 2);
  Free(P);
  EXPECT_EQ(ColorProfileFromData(TByteDynArray(), u"none"), nullptr);

  const std::string_view Text = "sRGB IEC61966-2.1";
  // End is the index of the text's last character. The text is 17 long, so it starts at 495 or
  // 496. Ending at 511 it lies wholly in the first 512 bytes and is found; one byte later the data
  // becomes a profile of its own.
  for (int32_t End : {511, 512}) {
    std::vector<uint8_t> B(600, 'x');
    std::memcpy(&B[size_t(End) + 1 - Text.size()], Text.data(), Text.size());
    TColorProfile* Q = ColorProfileFromData(ArrayOf(B), u"mine");
    if (End == 511) {
      EXPECT_EQ(Q, SRGBProfile);
    } else {
      EXPECT_NE(Q, SRGBProfile);
      EXPECT_EQ(Q->Name, u"mine");
      EXPECT_EQ(Q->Data.Length(), 600);
    }
    Free(Q);
  }
  EXPECT_EQ(SRGBProfile->Name, u"sRGB");
  EXPECT_EQ(YUVsRGBProfile->Data.Length(), 3144);
  EXPECT_EQ(AdobeRGBProfile->Data.Length(), 560);
  EXPECT_EQ(FunkyRGBProfile->Data.Length(), 1008);
}

// Has the form of the GetColorTransform hook and supplies a transform whose effect is easy to
// predict: black becomes white and the reverse.
TColorTransform* MakeInvert(TColorProfile* Src, TColorProfile* Dst) { return New<kxtest::TInvertTransform>(Src, Dst); }

TEST_F(ColorProfiles, ConvertColorThroughTheTable) {
  TColorProfile* P = ColorProfileFromString(AdobeRGBIccProfileData, u"Adobe copy");
  const TFColor Black{0, 0, 0}, White{255, 255, 255}, Mid{128, 128, 128}, Odd{7, 200, 91};
  EXPECT_EQ(ConvertColor(P, Odd), Odd);  // no hook: the identity, and no table
  EXPECT_EQ(P->Lut, nullptr);
  EXPECT_FALSE(NeedsColorTransform(nullptr, nullptr));
  EXPECT_TRUE(NeedsColorTransform(nullptr, P));

  // A second profile, since ConvertColor keeps its table on the profile it is given.
  TColorProfile* Q = ColorProfileFromString(AdobeRGBIccProfileData, u"Adobe second copy");
  {
    kxtest::HookGuard Transform(GetColorTransform, MakeInvert);
    EXPECT_EQ(ConvertColor(Q, Black), White);
    EXPECT_EQ(ConvertColor(Q, White), Black);
    // 128: index 15 (123 -> 132 inverted), fraction 36751 toward index 16 (132 -> 123).
    EXPECT_EQ(ConvertColor(Q, Mid), (TFColor{128, 128, 128}));
  }
  // The table belongs to the profile and stays there after the hook is gone.
  EXPECT_NE(Q->Lut, nullptr);
  Free(P), Free(Q);
}

int LoaderCalls = 0;
// Ignores the stream and returns a profile with an empty name, which lets the test see the name
// being filled in.
TColorProfile* JpegLoader(TStream*, const UnicodeString&) {
  ++LoaderCalls;
  return ColorProfileFromString(TByteString::FromString("abc"), u"");
}

TEST_F(ColorProfiles, LoadersByExtension) {
  RegisterColorProfileLoader(JpegLoader, {u".jpg"});
  TStringStream* S = New<TStringStream>(std::string("data"));
  LoaderCalls = 0;
  // The extension matches regardless of case.
  TColorProfile* P = LoadColorProfile(S, u"photo.JPG");
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(LoaderCalls, 1);
  EXPECT_EQ(P->Name, u"photo.JPG");  // an empty name becomes the file name
  Free(P);
  // No loader is registered for this extension, so none is called and the count stays at 1.
  EXPECT_EQ(LoadColorProfile(S, u"photo.png"), nullptr);
  EXPECT_EQ(LoaderCalls, 1);
  // The dot belongs to the directory and must not be taken for the start of an extension.
  P = LoadColorProfile(S, u"dir.d/photo");  // no extension: offered to every loader
  EXPECT_EQ(LoaderCalls, 2);
  Free(P);
  Free(S);
}

TEST_F(ColorProfiles, DisplayProfileAndEmptyTransform) {
  EXPECT_EQ(GetDisplayColorProfile(), SRGBProfile);
  TColorProfile* P = ColorProfileFromString(FunkyRGBIccProfileData, u"funky");
  // With true the profile is handed over, so this test does not free P itself.
  SetDisplayColorProfile(P, true);
  EXPECT_EQ(GetDisplayColorProfile(), P);
  // The same two nulls gave false in the conversion test: the answer depends on the current
  // display profile.
  EXPECT_TRUE(NeedsColorTransform(nullptr, nullptr));
  SetDisplayColorProfile(nullptr, false);  // releases P
  TColorTransform* T = GetEmptyColorTransform();
  EXPECT_EQ(T, EmptyColorTransform);
  Free(T);
}

}  // namespace
