/*
 * Checks how icons are named, found in the icon package, sized and recoloured. LoadIcon and
 * LoadIconImage ask the service installed with SetIconUtils, so tests swap in TRecordingIconUtils
 * to see the requests, or exchange the ReadFile hook to decide where the package is found. The
 * fixture resets the service around each test because it remembers a package search, even a failed
 * one. Images are counted references, and the tests release those they receive. The last test
 * checks the contents of the package itself.
 */
#include "services/kxIconUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/jdScreen.h"
#include "core/kxUTF8.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/kxPixelFormat.h"
#include "services/jdFileStream.h"
#include "services/jdSystemFolders.h"
#include "services/kxFileUtils.h"
#include "services/kxResUtils.h"
#include "services/kxStream.h"
#include "tests/TestSupport.h"

namespace {

// The order matters: the package must list its groups in this order, followed by "app".
const std::vector<UnicodeString> IconNames = {u"dlg_error", u"dlg_warning", u"dlg_question",
                                              u"dlg_information", u"file", u"folder"};
// In the order of the entries within each group, smallest first.
const int32_t EntrySizes[] = {16, 24, 32, 48, 64};

// Read by ScaledWindow at each call and kept from one test to the next, so a test that depends on
// it sets it first.
double WindowScale = 1.0;
bool ScaledWindow(double& X, double& Y) {
  X = Y = WindowScale;
  return true;
}

TDirectBitmap* Argb(TImage* I) { return I ? GetImageDirectBitmap(I) : nullptr; }
// Gives (0, 0) for a null image or one without a bitmap, so a size check fails plainly instead of
// crashing.
TSize SizeOf(TImage* I) {
  TBitmap* B = I ? I->GetBitmap() : nullptr;
  return B ? TSize{B->GetWidth(), B->GetHeight()} : TSize{0, 0};
}

// The committed package as the service finds it from the test's folder.
TRef<TKxResSource> OpenPackage() {
  TRef<TKxResSource> P = MakeRef<TKxResSource>();
  // EXPECT and not ASSERT, because ASSERT returns without a value and needs a void function.
  EXPECT_TRUE(P->Open(ReadFile(ExpandPath(IconsPackagePath)), true));
  return P;
}

// A service that records what it was asked and answers its one image.
class TRecordingIconUtils : public TIconUtils {
  KX_CLASS(TRecordingIconUtils, TIconUtils)
 public:
  void Dispose() override {
    // Gives back the service's own reference to Image before the base is disposed of.
    ReleaseImage(Image);
    TIconUtils::Dispose();
  }
  TImage* GetIcon(const UnicodeString& Name, int32_t Width, int32_t Height) override {
    Asked.push_back({Name, {Width, Height}});
    // The caller gets its own reference and releases it. Without this, the first ReleaseImage in a
    // test would use up the one that belongs to the service.
    if (Image) Image->AddRef();
    return Image;
  }
  TImage* Image = nullptr;
  std::vector<std::pair<UnicodeString, TSize>> Asked;
};

// Each test starts with a fresh default service and puts one back.
class IconUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override { SetIconUtils(nullptr); }
  void TearDown() override { SetIconUtils(nullptr); }
  // Keeps ScaledWindow in place of the real window scale for the life of the fixture.
  kxtest::HookGuard<TFirstWindowScaleFunc> Scale{FirstWindowScaleFunc, ScaledWindow};
};

TEST_F(IconUtilsTest, TheDefaultSizeFollowsTheScreen) {
  auto* R = New<TRecordingIconUtils>();
  SetIconUtils(R);
  // A width of zero or less becomes 32 times the scale, so 1.5 gives 48. A missing height takes
  // the width: 20 x 0 at scale 2.0 asks for 20 x 20, not 20 x 64. Sizes that are given are not
  // scaled.
  const struct {
    double Scale;
    int32_t Width, Height, AskedW, AskedH;
  } Cases[] = {{1.0, 0, 0, 32, 32}, {1.5, 0, 0, 48, 48}, {2.0, -1, 0, 64, 64},
               {2.0, 20, 0, 20, 20}, {1.0, 0, 10, 32, 10}, {1.0, 7, 9, 7, 9}};
  for (const auto& C : Cases) {
    WindowScale = C.Scale;
    // Cleared so that the count below shows exactly one request per LoadIcon.
    R->Asked.clear();
    EXPECT_EQ(LoadIcon(u"x", true, C.Width, C.Height), nullptr);
    ASSERT_EQ(R->Asked.size(), 1u);
    EXPECT_EQ(R->Asked[0].second.CX, C.AskedW) << C.Scale;
    EXPECT_EQ(R->Asked[0].second.CY, C.AskedH) << C.Scale;
  }
  R->Asked.clear();
  EXPECT_EQ(LoadIcon(u"", true, 16, 16), nullptr);  // no name: nothing asked
  EXPECT_TRUE(R->Asked.empty());
}

TEST_F(IconUtilsTest, ResizeKeepsAnImageOfTheAskedSizeAndMakesOtherSizes) {
  auto* R = New<TRecordingIconUtils>();
  // One colour throughout, so resampling to another size must leave the middle pixel's green at
  // 20.
  TDirectBitmap* B = New<TDirectBitmap>(32, 32, pfA8R8G8B8);
  for (TFColorALine& Row : B->Pixels32)
    for (TFColorA& P : Row) P = {10, 20, 30, 255};
  R->Image = ImageFromBitmapFunc(B, true, u"");
  SetIconUtils(R);
  TImage* Same = LoadIcon(u"x", true, 32, 32);
  // The same object, not a copy: an image that already fits is passed on as it is.
  EXPECT_EQ(Same, R->Image);
  ReleaseImage(Same);
  // Larger, smaller and with one side changed, so a check of the width alone would not be enough.
  for (TSize S : {TSize{40, 40}, TSize{16, 16}, TSize{32, 20}}) {
    TImage* Other = LoadIcon(u"x", true, S.CX, S.CY);
    ASSERT_NE(Other, nullptr);
    EXPECT_NE(Other, R->Image);
    EXPECT_EQ(SizeOf(Other).CX, S.CX);
    EXPECT_EQ(SizeOf(Other).CY, S.CY);
    TDirectBitmap* D = Argb(Other);
    ASSERT_NE(D, nullptr);
    // Pixels32 is indexed by row first, then by column.
    EXPECT_EQ(D->Pixels32[size_t(S.CY / 2)][size_t(S.CX / 2)].G, 20);
    ReleaseImage(Other);
  }
  // Without Resize the service's image comes back whatever its size.
  TImage* Kept = LoadIcon(u"x", false, 40, 40);
  EXPECT_EQ(Kept, R->Image);
  ReleaseImage(Kept);
}

TEST_F(IconUtilsTest, IconImagesFromThePackage) {
  WindowScale = 1.0;
  // Own size: the 32-pixel entry at 96 DPI.
  TIconImage Own = LoadIconImage(u"dlg_question", 0, 0);
  ASSERT_NE(Own.Image, nullptr);
  EXPECT_EQ(SizeOf(Own.Image).CX, 32);
  EXPECT_EQ(Own.Size.CX, 32);
  EXPECT_EQ(Own.Size.CY, 32);
  EXPECT_EQ(IconImageScale(Own), 1.0f);
  // 40 x 40: the entry the group picks for 40 (not resized) shown at 40.
  TRef<TKxResSource> P = OpenPackage();
  // The package is opened a second time, apart from the service, so the entry expected for 40 is
  // the group's own choice and is not written into the test.
  TRef<TResIconGroup> G = MakeRef<TResIconGroup>(P.Get(), false);
  ASSERT_TRUE(G->Load(u"dlg_question"));
  TImage* Chosen = G->ChooseIconImage(40, 40);
  ASSERT_NE(Chosen, nullptr);
  TIconImage At40 = LoadIconImage(u"dlg_question", 40, 40);
  ASSERT_NE(At40.Image, nullptr);
  EXPECT_EQ(SizeOf(At40.Image).CX, SizeOf(Chosen).CX);
  // No entry is 40 pixels wide, so this fails if the image was resized instead of being kept with
  // a display size.
  EXPECT_NE(SizeOf(At40.Image).CX, 40);
  EXPECT_EQ(At40.Size.CX, 40);
  EXPECT_EQ(At40.Size.CY, 40);
  // The scale is shown width over image width: a 32-pixel entry would give 1.25.
  EXPECT_EQ(IconImageScale(At40), 40.0f / float(SizeOf(Chosen).CX));
  // No image: size (0, 0), scale 1.
  TIconImage None = LoadIconImage(u"no_such_icon", 40, 40);
  EXPECT_EQ(None.Image, nullptr);
  EXPECT_EQ(None.Size.CX, 0);
  EXPECT_EQ(IconImageScale(None), 1.0f);
  // A negative width makes the scale fall back to 1, while the height of 8 is kept.
  EXPECT_EQ(IconImageScale(MakeIconImage(Own.Image, -5, 8)), 1.0f);
  EXPECT_EQ(MakeIconImage(Own.Image, -5, 8).Size.CY, 8);
  ReleaseImage(Own.Image);
  ReleaseImage(At40.Image);
  ReleaseImage(Chosen);
}

TEST_F(IconUtilsTest, OnlyTheFolderIsRecoloured) {
  TRef<TKxResSource> P = OpenPackage();
  TRef<TResIconGroup> G = MakeRef<TResIconGroup>(P.Get(), false);
  ASSERT_TRUE(G->Load(u"folder"));
  // Taken straight from the group, past the service, as the colours before any change.
  TImage* Raw = G->ChooseIconImage(24, 24);
  TImage* Folder = GetIconUtils()->GetIcon(u"folder", 24, 24);
  // The group is found whatever the case of the name, but the recolouring wants exactly "folder",
  // so this image must equal the raw one.
  TImage* Capital = GetIconUtils()->GetIcon(u"Folder", 24, 24);  // the same group, as named
  TDirectBitmap *R = Argb(Raw), *F = Argb(Folder), *C = Argb(Capital);
  ASSERT_TRUE(R && F && C);
  ASSERT_EQ(F->GetWidth(), 24);
  int32_t Opaque = 0, Clear = 0;
  for (int32_t Y = 0; Y < 24; ++Y)
    for (int32_t X = 0; X < 24; ++X) {
      const TFColorA In = R->Pixels32[size_t(Y)][size_t(X)], Out = F->Pixels32[size_t(Y)][size_t(X)];
      const int32_t K = In.A != 0 ? 200 : 256;  // (v * 256) shr 8 = v
      // Red and blue change places, and pixels with any opacity are darkened by 200/256: a value
      // of 100 gives 20000 >> 8 = 78. Fully clear pixels are swapped as well but not darkened.
      EXPECT_EQ(Out.B, (In.R * K) >> 8);
      EXPECT_EQ(Out.G, (In.G * K) >> 8);
      EXPECT_EQ(Out.R, (In.B * K) >> 8);
      EXPECT_EQ(Out.A, In.A);
      EXPECT_EQ(C->Pixels32[size_t(Y)][size_t(X)], In);
      (In.A != 0 ? Opaque : Clear)++;
    }
  // Both kinds of pixel must occur, or one of the two factors would go untested.
  EXPECT_GT(Opaque, 0);
  EXPECT_GT(Clear, 0);
  ReleaseImage(Raw);
  ReleaseImage(Folder);
  ReleaseImage(Capital);
}

// ReadFile that records the names asked and opens only those it is told to.
std::vector<UnicodeString> FilesAsked;
UnicodeString FileToOpen;
TStream* RecordingReadFile(const UnicodeString& Name) {
  FilesAsked.push_back(Name);
  // Whatever path FileToOpen names, the real package is opened, so a path that does not exist can
  // play the place where it is found.
  return Name == FileToOpen ? OpenFileForReading(ExpandPath(IconsPackagePath)) : nullptr;
}

TEST_F(IconUtilsTest, ThePackageIsLookedForAtBothPathsOnce) {
  kxtest::EnvGuard Env;
  // The second path is built from this variable, so it must be set before Second is expanded.
  Env.Set("KXROOT", "/nonexistent/kxroot");
  const UnicodeString First = ExpandPath(IconsPackagePath), Second = ExpandPath(MainRootFolder + IconsPackagePath);
  // The ".." stays in the path, because it stands in the middle and not at the front.
  EXPECT_EQ(Second, u"/nonexistent/kxroot/QorvX/Main/../Common/Resources/icons.kxres");
  kxtest::HookGuard<TReadFileFunc> Files(ReadFile, RecordingReadFile);
  // Missing at both: every request answers nil, nothing is looked for again,
  // and standard error says so once.
  FilesAsked.clear();
  FileToOpen.clear();
  ::testing::internal::CaptureStderr();
  // Twelve requests by two routes, yet the checks below allow one message and one search of the
  // two paths.
  for (const UnicodeString& Name : IconNames) {
    EXPECT_EQ(LoadIcon(Name, true, 32, 32), nullptr);
    EXPECT_EQ(GetIconUtils()->GetIcon(Name, 16, 16), nullptr);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Icon package not found at " + UnicodeToUTF8(First) + " or " + UnicodeToUTF8(Second) +
                ": icons are left out.\n");
  EXPECT_EQ(FilesAsked, (std::vector<UnicodeString>{First, Second}));
  // Found at the second path: it is used, and nothing is said.
  SetIconUtils(nullptr);
  FilesAsked.clear();
  FileToOpen = Second;
  ::testing::internal::CaptureStderr();
  TImage* I = LoadIcon(u"file", false, 16, 16);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(SizeOf(I).CX, 16);
  ReleaseImage(I);
  EXPECT_EQ(FilesAsked, (std::vector<UnicodeString>{First, Second}));
  // Found at the first: the second is not asked.
  SetIconUtils(nullptr);
  FilesAsked.clear();
  FileToOpen = First;
  I = LoadIcon(u"file", false, 16, 16);
  EXPECT_NE(I, nullptr);
  ReleaseImage(I);
  EXPECT_EQ(FilesAsked, (std::vector<UnicodeString>{First}));
}

// Without KXROOT the second place names no real folder: it is not looked in,
// and the message names only the real path (no "%KXROOT%" left in it).
TEST_F(IconUtilsTest, AnUnsetRootIsNeitherSearchedNorNamed) {
  kxtest::EnvGuard Env;
  Env.Set("KXROOT", nullptr);
  // Expanded with the real AppFolder, which does not need KXROOT.
  const UnicodeString First = ExpandPath(IconsPackagePath);
  kxtest::HookGuard<TReadFileFunc> Files(ReadFile, RecordingReadFile);
  SetIconUtils(nullptr);
  FilesAsked.clear();
  FileToOpen.clear();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(GetIconUtils()->GetIcon(u"file", 16, 16), nullptr);
  const std::string Said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Said, "Icon package not found at " + UnicodeToUTF8(First) + ": icons are left out.\n");
  EXPECT_EQ(Said.find('%'), std::string::npos);
  EXPECT_EQ(FilesAsked, (std::vector<UnicodeString>{First}));
  SetIconUtils(nullptr);
}

TEST_F(IconUtilsTest, StandardIconNames) {
  // Indexed by the value of TDlgIconType; value 0 has an empty name.
  const char16_t* const Expected[] = {u"", u"dlg_error", u"dlg_warning", u"dlg_question",
                                      u"dlg_information", u"file", u"folder"};
  TIconUtils* U = GetIconUtils();
  TRef<TIconUtils> Base = MakeRef<TIconUtils>();
  for (int K = 0; K <= 6; ++K) {
    // Old text shows that the name is overwritten even where the result is empty.
    UnicodeString Name = u"old";
    U->StdIconName(Name, TDlgIconType(K));
    EXPECT_EQ(Name, Expected[K]);
    Base->StdIconName(Name, TDlgIconType(K));
    EXPECT_EQ(Name, u"");
  }
  // 7 is the first value after the known kinds. Such values raise one assertion and leave the name
  // empty.
  for (int K : {7, 255}) {
    kxtest::ExpectAssertions Expect;
    kxtest::StdOutCapture Out;
    UnicodeString Name = u"old";
    U->StdIconName(Name, TDlgIconType(K));
    EXPECT_EQ(Name, u"");
    EXPECT_EQ(Expect.Count(), 1);
    EXPECT_NE(Out.Text().find("Unknown TDlgIconType"), std::string::npos);
  }
}

TEST_F(IconUtilsTest, FileAndPathIconNames) {
  const std::string Folder = kxtest::MakeTestFolder("icons");
  const std::string File = Folder + "/a.txt";
  kxtest::WriteFileText(File);
  const UnicodeString UFolder = kxtest::U16(Folder), UFile = kxtest::U16(File);
  EXPECT_EQ(FileIconNameOf(UFolder), u"folder");
  EXPECT_EQ(FileIconNameOf(UFile), u"file");
  // A path that does not exist counts as a file, not as a folder.
  EXPECT_EQ(FileIconNameOf(UFolder + u"/missing"), u"file");
  EXPECT_EQ(FileIconNameOf(u""), u"file");
  EXPECT_EQ(DefaultIconNameOf(), u"file");
  UnicodeString Name, Second = u"kept";
  // An empty path is a folder here, although FileIconNameOf answers "file" for it.
  EXPECT_TRUE(PathIconNameOf(u"", Name));
  EXPECT_EQ(Name, u"folder");
  EXPECT_TRUE(PathIconNamesOf(UFile, Name, Second));
  EXPECT_EQ(Name, u"file");
  // The call succeeds without touching the second name, so a caller must set it beforehand.
  EXPECT_EQ(Second, u"kept");
  // No second name: the file name, and False.
  EXPECT_FALSE(GenericPathName(UFile, Name));
  EXPECT_EQ(Name, u"a.txt");
  // The base service names nothing.
  TRef<TIconUtils> Base = MakeRef<TIconUtils>();
  Base->FileIconName(Name, UFolder);
  EXPECT_EQ(Name, u"");
  EXPECT_FALSE(Base->GetPathIconName(UFolder, Name));
  // Icons of paths at exactly the asked size; no size, no icon.
  for (const UnicodeString& P : {UFile, UFolder, UnicodeString()}) {
    // The empty path goes through LoadPathIcon, the route that gives it a folder icon. No packaged
    // entry is 20 pixels wide, so an image of that size has been resized.
    TImage* I = P.empty() ? LoadPathIcon(P, 20, 20) : LoadFileIcon(P, 20, 20);
    EXPECT_EQ(SizeOf(I).CX, 20);
    EXPECT_EQ(SizeOf(I).CY, 20);
    ReleaseImage(I);
  }
  // Zero is refused here and does not stand for the default size as it does in LoadIcon.
  EXPECT_EQ(LoadFileIcon(UFile, 0, 20), nullptr);
  EXPECT_EQ(LoadPathIcon(UFile, 20, -1), nullptr);
}

TEST_F(IconUtilsTest, TheSingletonIsMadeOnceAndNeverAfterTheFinal) {
  TIconUtils* U = GetIconUtils();
  ASSERT_NE(U, nullptr);
  EXPECT_TRUE(U->InheritsFrom(TDefIconUtils::ClassInfo()));
  EXPECT_EQ(GetIconUtils(), U);
  kxIconUtils_Final();
  // After the final step the service is not made again on request, and LoadIcon answers null
  // instead of failing.
  EXPECT_EQ(GetIconUtils(), nullptr);
  EXPECT_EQ(LoadIcon(u"file", true, 16, 16), nullptr);
  // Needed for the tests that follow: without it GetIconUtils would go on answering null.
  kxIconUtils_Init();
  EXPECT_NE(GetIconUtils(), nullptr);
}

TEST(IconsPackage, HoldsTheKindsAndTheApplicationsGroupInEverySize) {
  // The copy beside the build's programs is the committed package.
  std::vector<uint8_t> Copy, Committed;
  ASSERT_TRUE(ReadFileBytes(ExpandPath(IconsPackagePath), Copy));
  ASSERT_TRUE(ReadFileBytes(kxtest::U16(KX_ICONS_PACKAGE), Committed));
  // Compared byte for byte, so a copy left behind after the committed package changed makes this
  // fail.
  EXPECT_EQ(Copy, Committed);
  TRef<TKxResSource> P = OpenPackage();
  TRef<TResList> Groups = TRef<TResList>::Adopt(P->List(ResTypeIconGroup));
  ASSERT_TRUE(Groups);
  // The standard kinds' groups, then the application's own.
  std::vector<UnicodeString> Names = IconNames;
  Names.push_back(u"app");
  // Names can be longer than Count, so just the first Count elements are compared.
  EXPECT_EQ(std::vector<UnicodeString>(Groups->Names.begin(), Groups->Names.begin() + Groups->Count), Names);
  for (const UnicodeString& Name : Names) {
    TRef<TResIconGroup> G = MakeRef<TResIconGroup>(P.Get(), false);
    ASSERT_TRUE(G->Load(Name));
    ASSERT_EQ(G->Count, 5);
    for (int32_t I = 0; I < G->Count; ++I) {
      const TIconDirEntry* E = G->Entries[size_t(I)];
      EXPECT_EQ(E->GetSize().CX, EntrySizes[I]);
      EXPECT_EQ(E->GetSize().CY, EntrySizes[I]);
      EXPECT_EQ(E->BitCount, 32);
      // The directory entry merely states a size; loading the image shows that the stored picture
      // really has it.
      TImage* Image = G->LoadImage(I);
      EXPECT_EQ(SizeOf(Image).CX, EntrySizes[I]);
      ReleaseImage(Image);
    }
  }
}

}  // namespace
