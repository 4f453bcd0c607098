// The imaging side of resource packages: the icon loader the module start-up
// installs behind kxResUtils' image hook, end to end from a package file.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "imaging/SysBitmapLoader.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "services/kxResUtils.h"
#include "services/kxStream.h"
#include "tests/TestSupport.h"
#include "tests/imaging/BmpBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Resources by (type name, name).
class TMapResSource : public TResSource {
  KX_CLASS(TMapResSource, TResSource)
 public:
  std::vector<std::pair<std::pair<UnicodeString, UnicodeString>, Bytes>> Items;

  void Put(const TResType& T, const UnicodeString& Name, Bytes Data) {
    Items.push_back({{ResTypeName(T), Name}, std::move(Data)});
  }
  TResList* List(const TResType& T) override {
    TResList* L = New<TResList>();
    for (auto& It : Items)
      if (It.first.first == ResTypeName(T)) L->Add(It.first.second);
    return L;
  }
  void ReadData(Bytes& Data, const TResType& T, const UnicodeString& Name) override {
    Data.clear();
    for (auto& It : Items)
      if (It.first == std::make_pair(ResTypeName(T), Name)) Data = It.second;
  }
};

// An icon group record: header and one entry per (side, ID), 32 bits each.
Bytes GroupRecord(const std::vector<std::pair<uint8_t, uint16_t>>& Icons) {
  kxtest::TBytes B;
  B.U16(0).U16(1).U16(uint32_t(Icons.size()));
  for (const auto& [Side, ID] : Icons) B.U8(Side).U8(Side).U8(0).U8(0).U16(1).U16(32).U32(40).U16(ID);
  return Bytes(B.Data.begin(), B.Data.end());
}

// A 32-bit icon DIB of W x W pixels, every pixel B, G, R = Blue, 0, 0, opaque.
Bytes IconDib(int32_t W, uint8_t Blue) {
  kxtest::TBmpSpec S;
  S.Width = W;
  S.Height = 2 * W;
  S.BitCount = 32;
  for (int32_t I = 0; I < W * W; ++I) S.Pixels.insert(S.Pixels.end(), {Blue, 0, 0, 255});
  S.Pixels.resize(S.Pixels.size() + size_t((W + 31) / 32 * 4 * W), 0);  // the mask: all shown
  const std::string D = kxtest::InfoPart(S) + std::string(S.Pixels.begin(), S.Pixels.end());
  return Bytes(D.begin(), D.end());
}

// The size and first pixel's blue of an image; the image is released.
std::pair<int32_t, int32_t> SizeAndBlue(TImage* Img) {
  if (!Img) return {0, -1};
  TDirectBitmap* B = GetImageDirectBitmap(Img);  // the store's, not ours
  const int32_t W = B ? B->GetWidth() : 0;
  const int32_t Blue = B ? B->RowBytes(0)[0] : -1;
  Free(Img);
  return {W, Blue};
}

class ResourceIcons : public kxtest::TempFolderTest {};

TEST_F(ResourceIcons, PackageFileToImages) {
  ASSERT_EQ(ResIconImageFunc.Get(), &LoadResIconImage);  // installed at start-up

  TRef<TMapResSource> Src = MakeRef<TMapResSource>();
  Src->Put(ResTypeIconGroup, u"7", GroupRecord({{48, 1}, {32, 2}, {16, 3}}));
  Src->Put(ResTypeIconGroup, u"png", GroupRecord({{16, 4}}));
  Src->Put(ResTypeIconGroup, u"broken", GroupRecord({{16, 5}}));
  Src->Put(ResTypeIcon, u"1", IconDib(48, 48));
  Src->Put(ResTypeIcon, u"2", IconDib(32, 32));
  Src->Put(ResTypeIcon, u"3", IconDib(16, 16));
  Bytes Png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Png.resize(64, 0);
  Src->Put(ResTypeIcon, u"4", Png);
  Bytes Short = IconDib(16, 16);
  Short.resize(40 + 100);
  Src->Put(ResTypeIcon, u"5", Short);

  const std::string Path = Root + "/app.kxres";
  {
    TRef<TMemoryStream> Out = MakeRef<TMemoryStream>();
    TKxResWriter* W = New<TKxResWriter>(Out.Get(), false);
    for (const char16_t* Group : {u"7", u"png", u"broken"})
      EXPECT_TRUE(W->AddResource(Src.Get(), ResTypeIconGroup, Group, {}));
    Free(W);
    ASSERT_TRUE(WriteFileBytes(kxtest::U16(Path), Out->Memory()));
  }

  const struct {
    const char* Where;
    int32_t Size;
    std::pair<int32_t, int32_t> Got;  // width and first blue; {0, -1}: no image
  } Cases[] = {
      {",-7", 16, {16, 16}},  // the group named "7"
      {",0", 32, {32, 32}},   // the first group of the list: the same one
      {",0", 20, {32, 32}},   // the group rule
      {",0", 100, {48, 48}},
      {",1", 16, {0, -1}},    // PNG: no ".png" loader is registered
      {",2", 16, {0, -1}},    // a DIB cut short
      {",-8", 16, {0, -1}},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(SizeAndBlue(LoadIconFromLocation(kxtest::U16(Path + C.Where), C.Size, C.Size)), C.Got)
        << C.Where << " " << C.Size;
}

}  // namespace
