// The image loader registry and the load-progress callback, with fake
// loaders that record which of them were asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/SysImage.h"
#include "imaging/jdLoadCallBack.h"
#include "imaging/kxImage.h"
#include "services/jdThreads2.h"
#include "services/kxStream.h"
#include "tests/imaging/ImagingTestSupport.h"

namespace {

std::vector<std::string> Calls;
bool AcceptJpeg = false;

// A store over a fresh 1 x 1 bitmap.
TBitmapStore* MakeStore(const UnicodeString& Name) {
  TSysBitmap* B = NewSysDirectWrapper(1, 1, pfR8G8B8);
  return New<TWrapperBitmapStore>(Name, B, true, TLoadFilter());
}

TBitmapStore* FakeJpeg(TStream* S, const UnicodeString& FN, bool TakeOwnership, TLoadFilter) {
  Calls.push_back("jpeg");
  if (!AcceptJpeg) return nullptr;
  if (TakeOwnership) S->Release();  // a real loader would keep it; this one is done with it
  return MakeStore(FN);
}
TBitmapStore* FakeBmp(TStream*, const UnicodeString&, bool, TLoadFilter) {
  Calls.push_back("bmp");
  return nullptr;
}
TBitmapStore* FakePng(TStream*, const UnicodeString&, bool, TLoadFilter) {
  Calls.push_back("png");
  return nullptr;
}
TBitmapStore* Throwing(TStream*, const UnicodeString&, bool, TLoadFilter) {
  Calls.push_back("throw");
  throw EStreamReadError();
}

class LoaderRegistry : public kxtest::ImagingTest {
 protected:
  void SetUp() override {
    FKept.assign(ImageLoaders().begin(), ImageLoaders().end());
    Calls.clear();
    AcceptJpeg = false;
  }
  // The loaders registered at start come back in their order.
  void TearDown() override {
    TruncateImageLoadersForTest(0);
    for (const TImageLoader& L : FKept) RegisterImageLoader(L.LoadFunc, L.Exts);
  }
  std::vector<TImageLoader> FKept;
};

TMemoryStream* StreamOf(const std::string& Bytes) {
  auto* S = New<TMemoryStream>();
  S->SetBuffer({reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()});
  return S;
}

const std::string Png("\x89PNG\r\n\x1A\n rest", 13);

TEST_F(LoaderRegistry, ExtensionsAreNormalised) {
  RegisterImageLoader(&FakePng, {u"*.png", u" png", u"png", u".PNG", u"", u"\t*"});
  const TImageLoader& L = ImageLoaders().back();
  EXPECT_EQ(L.LoadFunc, &FakePng);
  const std::vector<UnicodeString> Want = {u".png", u".png", u".png", u".PNG", u"", u""};
  EXPECT_EQ(L.Exts, Want);
}

TEST_F(LoaderRegistry, TheNameChoosesTheLoaders) {
  TruncateImageLoadersForTest(0);  // only the fakes, in a known order
  RegisterImageLoader(&FakeJpeg, {u".jpg", u".jpeg"});
  RegisterImageLoader(&FakeBmp, {u".bmp", u".dib"});
  RegisterImageLoader(&FakePng, {u"png"});
  struct Case {
    std::string Bytes;
    UnicodeString Name;
    std::vector<std::string> Asked;
  };
  const Case Cases[] = {
      {Png, u"photo.bmp", {"png"}},          // a PNG under ".bmp" goes to PNG loaders
      {Png, u"photo.BMP", {"bmp"}},          // that rule is case-sensitive...
      {"BMxx", u"photo.bmp", {"bmp"}},       // ...and needs the signature
      {Png, u"dir/photo.JPG", {"jpeg"}},     // extension matching is not
      {"x", u"photo", {"jpeg", "bmp", "png"}},  // no extension: every loader in order
      {"x", u"", {"jpeg", "bmp", "png"}},
      {"x", u"photo.tga", {}},
      {std::string(Png, 0, 7), u"photo.bmp", {"bmp"}},  // 7 bytes are no signature
  };
  for (const Case& C : Cases) {
    Calls.clear();
    TMemoryStream* S = StreamOf(C.Bytes);
    EXPECT_EQ(LoadImage(S, C.Name, false, TLoadFilter()), nullptr);
    EXPECT_EQ(Calls, C.Asked) << std::string(C.Name.begin(), C.Name.end());
    EXPECT_EQ(S->GetPosition(), 0);  // the signature check moved back
    EXPECT_EQ(S->RefCount(), 1);
    Free(S);
  }
}

TEST_F(LoaderRegistry, OwnershipOfTheStream) {
  TruncateImageLoadersForTest(0);
  RegisterImageLoader(&FakeBmp, {u".bmp"});
  RegisterImageLoader(&FakeJpeg, {u".jpg"});
  // Every loader declining under TakeOwnership gives the caller's reference up.
  TMemoryStream* S = StreamOf("data");
  S->AddRef();  // a reference of our own, to see what happens to the caller's
  EXPECT_EQ(LoadImage(S, u"a.bmp", true, TLoadFilter()), nullptr);
  EXPECT_EQ(S->RefCount(), 1);
  // Without TakeOwnership the reference stays.
  EXPECT_EQ(LoadImage(S, u"a.bmp", false, TLoadFilter()), nullptr);
  EXPECT_EQ(S->RefCount(), 1);
  Free(S);

  // An accepted load: the image holds the store's only reference.
  AcceptJpeg = true;
  TMemoryStream* T = StreamOf("data");
  T->AddRef();
  TImage* Image = LoadImageFromStream(T, u"b.jpg", true);
  ASSERT_NE(Image, nullptr);
  EXPECT_EQ(Image->Store->RefCount(), 1);
  EXPECT_EQ(Image->Params.Name, u"b.jpg");
  EXPECT_EQ(T->RefCount(), 1);
  Free(Image);
  Free(T);

  // A loader that raises: the stream is not leaked and the exception passes on,
  // except through LoadImageFromString, which answers nil.
  RegisterImageLoader(&Throwing, {u".raw"});
  TMemoryStream* U = StreamOf("data");
  U->AddRef();
  EXPECT_THROW((void)LoadImage(U, u"c.raw", true, TLoadFilter()), EStreamReadError);  // throws: no store
  EXPECT_EQ(U->RefCount(), 1);
  Free(U);
  EXPECT_EQ(LoadImageFromString("data", u"c.raw"), nullptr);
}

TEST_F(LoaderRegistry, FromStringAndFromFile) {
  TruncateImageLoadersForTest(0);
  RegisterImageLoader(&FakeJpeg, {u".jpg"});
  AcceptJpeg = true;
  TImage* A = LoadImageFromString("bytes", u"x.jpg");
  ASSERT_NE(A, nullptr);
  Free(A);
  EXPECT_EQ(LoadImageFromString("bytes", u"x.bmp"), nullptr);
  EXPECT_EQ(LoadImageFromFile(u"/nonexistent/x.jpg"), nullptr);
}

TEST_F(LoaderRegistry, PngSignatureAndHelpers) {
  TMemoryStream* S = StreamOf("ab" + Png);
  S->SetPosition(2);
  EXPECT_TRUE(IsPngStream(S));
  EXPECT_EQ(S->GetPosition(), 2);
  S->SetPosition(3);
  EXPECT_FALSE(IsPngStream(S));
  EXPECT_EQ(S->GetPosition(), 3);
  S->SetPosition(S->GetSize() - 3);
  EXPECT_FALSE(IsPngStream(S));  // a short read moves back by what it read
  EXPECT_EQ(S->GetPosition(), S->GetSize() - 3);
  Free(S);

  EXPECT_EQ(AsciiLowerString(u"AbZ\u00C4\u4E2D[@"), "abz??[@");

  TObject* Items[3] = {New<TMemoryStream>(), nullptr, New<TMemoryStream>()};
  EXPECT_EQ(ReleaseImages(std::span<TObject*>(Items), -1), 0);
  EXPECT_EQ(ReleaseImages(std::span<TObject*>(Items), 2), 2);
  EXPECT_EQ(Items[0], nullptr);
  EXPECT_NE(Items[2], nullptr);
  EXPECT_EQ(ReleaseImages(std::span<TObject*>(Items), 10), 3);
  EXPECT_EQ(Items[2], nullptr);
  TMemoryStream* One = New<TMemoryStream>();
  EXPECT_TRUE(ReleaseImage(One));
  EXPECT_EQ(One, nullptr);
  EXPECT_FALSE(ReleaseImage(One));
}

TEST(LoadCallBack, Modes) {
  ASSERT_TRUE(LoadCallBack.Assigned());
  EXPECT_EQ(GetPreloadMode(), pm_Realtime);
  EXPECT_TRUE(LoadCallBack(nullptr));
  SetPreloadMode(pm_Abort);
  EXPECT_FALSE(LoadCallBack(nullptr));
  EXPECT_EQ(LoadCallBack.Get().Data(), TDefCallBack::ClassInfo());
  for (TPreloadMode M : {pm_Normal, pm_High}) {
    SetPreloadMode(M);
    for (int I = 0; I < 20; ++I) EXPECT_TRUE(LoadCallBack(nullptr));
    SleepMs(7);
    EXPECT_TRUE(LoadCallBack(nullptr));  // paces, still goes on
  }
  {
    kxtest::ExpectAssertions Expect;
    kxtest::StdOutCapture Out;
    SetPreloadMode(TPreloadMode(7));
    EXPECT_EQ(Expect.Count(), 1);
  }
  EXPECT_EQ(GetPreloadMode(), pm_High);
  SetPreloadMode(pm_Realtime);
  EXPECT_TRUE(LoadCallBack(nullptr));
}

}  // namespace
