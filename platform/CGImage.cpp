/*
 * Counted descriptors in which an image leans on a data provider and, if given, a colour space. An
 * object starts with one reference, owned by its creator; CGImageCreate adds one of its own to
 * both parts, and CGImageRelease gives them back when the image's last reference goes. The pixel
 * bytes stay where the caller put them, so they must live until the provider's callback runs.
 */
#include "platform/CGImage.h"

#include <atomic>

namespace platform {

struct CGDataProvider {
  std::atomic<int32_t> Refs{1};
  void* Info;
  const void* Data;
  size_t Size;
  CGDataProviderReleaseDataCallback Release;
};

struct CGColorSpace {
  std::atomic<int32_t> Refs{1};
};

struct CGImage {
  std::atomic<int32_t> Refs{1};
  size_t Width, Height, BitsPerComponent, BitsPerPixel, BytesPerRow;
  CGColorSpaceRef Space;
  CGImageAlphaInfo Alpha;
  CGDataProviderRef Provider;
  bool ShouldInterpolate;
};

CGDataProviderRef CGDataProviderCreateWithData(void* Info, const void* Data, size_t Size,
                                               CGDataProviderReleaseDataCallback Release) {
  auto* P = new CGDataProvider;
  P->Info = Info;
  P->Data = Data;
  P->Size = Size;
  P->Release = Release;
  return P;
}

void CGDataProviderRelease(CGDataProviderRef Provider) {
  // Only the call that brings the count to zero goes on; the callback comes before the delete
  // because it is passed the provider's fields.
  if (!Provider || --Provider->Refs > 0) return;
  if (Provider->Release) Provider->Release(Provider->Info, Provider->Data, Provider->Size);
  delete Provider;
}

CGColorSpaceRef CGColorSpaceCreateGenericRGB() { return new CGColorSpace; }

void CGColorSpaceRelease(CGColorSpaceRef Space) {
  if (Space && --Space->Refs == 0) delete Space;
}

CGImageRef CGImageCreate(size_t Width, size_t Height, size_t BitsPerComponent, size_t BitsPerPixel,
                         size_t BytesPerRow, CGColorSpaceRef Space, uint32_t BitmapInfo,
                         CGDataProviderRef Provider, const double*, bool ShouldInterpolate,
                         CGColorRenderingIntent) {
  if (!Provider || Width == 0 || Height == 0 || BitsPerPixel == 0) return nullptr;
  // A row is rounded up to whole bytes: 10 pixels of 1 bit need (10 + 7) / 8 = 2. The last row
  // needs its full pitch too.
  if ((Width * BitsPerPixel + 7) / 8 > BytesPerRow || Height * BytesPerRow > Provider->Size) return nullptr;
  auto* I = new CGImage;
  I->Width = Width;
  I->Height = Height;
  I->BitsPerComponent = BitsPerComponent;
  I->BitsPerPixel = BitsPerPixel;
  I->BytesPerRow = BytesPerRow;
  I->Space = Space;
  if (Space) ++Space->Refs;
  // The low five bits hold the alpha placement; the rest of the word is not kept.
  I->Alpha = CGImageAlphaInfo(BitmapInfo & 31);
  I->Provider = Provider;
  // The caller keeps its own reference and may release it once the image exists.
  ++Provider->Refs;
  I->ShouldInterpolate = ShouldInterpolate;
  return I;
}

void CGImageRelease(CGImageRef Image) {
  if (!Image || --Image->Refs > 0) return;
  CGDataProviderRelease(Image->Provider);
  CGColorSpaceRelease(Image->Space);
  delete Image;
}

size_t CGImageGetWidth(CGImageRef Image) { return Image ? Image->Width : 0; }
size_t CGImageGetHeight(CGImageRef Image) { return Image ? Image->Height : 0; }
size_t CGImageGetBitsPerPixel(CGImageRef Image) { return Image ? Image->BitsPerPixel : 0; }
size_t CGImageGetBytesPerRow(CGImageRef Image) { return Image ? Image->BytesPerRow : 0; }
CGImageAlphaInfo CGImageGetAlphaInfo(CGImageRef Image) { return Image ? Image->Alpha : kCGImageAlphaNone; }
const void* CGImageGetData(CGImageRef Image) { return Image ? Image->Provider->Data : nullptr; }

}  // namespace platform
