#include "app/macos/macClipbrd.h"

#include <cstring>
#include <new>
#include <vector>

#include "core/jdTypes.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/kxPixelFormat.h"
#include "platform/Pasteboard.h"
#include "platform/Png.h"

void TClipboard::Create() {
  FPasteboard = platform::Pasteboard::General();
  TClipbrd::Create();
}

void TClipboard::GetText(UnicodeString& Text) {
  if (!FPasteboard->StringForType(platform::PasteboardTypeString, Text)) Text.clear();
}

void TClipboard::PutText(const UnicodeString& Text) { FPasteboard->SetString(Text, platform::PasteboardTypeString); }

int32_t TClipboard::GetChangeCount() { return FPasteboard->ChangeCount(); }

bool TClipboard::HasFormat(const UnicodeString& Format) {
  if (Format.empty()) return false;
  return GetText().find(Format) != UnicodeString::npos;
}

void TClipboard::PutImage(TImage* Image) {
  if (!Image || !Image->Store) return;
  // Level 0 as rows of blue, green, red, alpha, reached top row first through
  // the bitmap's row table (whatever order its memory has); each pixel is
  // written once as red, green, blue, alpha.
  TBitmap* Level = Image->Store->GetLevelBitmap(0, pfA8R8G8B8, TSysBitmap::ClassInfo());
  if (!Level || !Level->InheritsFrom(TSysBitmap::ClassInfo())) return;
  auto* Sys = static_cast<TSysBitmap*>(Level);
  const int32_t W = Sys->GetWidth(), H = Sys->GetHeight();
  if (W < 1 || H < 1 || !BitmapSizeAllowed(W, H)) return;
  std::vector<uint8_t> Rgba;
  try {
    Rgba.resize(size_t(W) * size_t(H) * 4);
  } catch (const std::bad_alloc&) {
    return;
  }
  for (int32_t Y = 0; Y < H; ++Y) {
    const TFColorA* Src = Sys->Pixels32(Y);
    if (!Src) return;
    uint8_t* Dst = Rgba.data() + size_t(Y) * size_t(W) * 4;
    for (int32_t X = 0; X < W; ++X, Dst += 4) {
      Dst[0] = Src[X].R;
      Dst[1] = Src[X].G;
      Dst[2] = Src[X].B;
      Dst[3] = Src[X].A;
    }
  }
  std::vector<uint8_t> Png;
  if (platform::EncodePng(Rgba.data(), W, H, size_t(W) * 4, Png))
    FPasteboard->SetData(Png, platform::PasteboardTypePng);
}

namespace {

// An image of 0 x 0 pixels: the answer when there is no picture to give.
TImage* EmptyClipboardImage() {
  auto* Empty = New<TSysBitmap>(TSize{0, 0}, pfA8B8G8R8, TScanLines{}, 0);
  return ImageFromBitmapFunc(Empty, true, u"CocoaClipboardImage");
}

}  // namespace

TImage* TClipboard::GetImage() {
  try {
    std::vector<uint8_t> Data;
    platform::PngImage Png;
    if (!FPasteboard->DataForType(platform::PasteboardTypePng, Data) ||
        !platform::DecodePng(Data, MaxBitmapPixels, MaxBitmapSide, Png))
      return EmptyClipboardImage();
    Data = {};
    // "A8B8G8R8" is stored as red, green, blue, alpha: the decoded rows as they are.
    auto* Bmp = New<TDirectBitmap>(Png.Width, Png.Height, pfA8B8G8R8);
    const size_t RowBytes = size_t(Png.Width) * 4;
    for (int32_t Y = 0; Y < Png.Height; ++Y)
      std::memcpy(Bmp->RowBytes(Y), Png.Rgba.data() + size_t(Y) * RowBytes, RowBytes);
    return ImageFromBitmapFunc(Bmp, true, u"CocoaClipboardImage");
  } catch (const std::exception&) {
    PassIcuError();
    return EmptyClipboardImage();
  }
}

void macClipbrd_Init() {
  Free(std::exchange(Clipboard, nullptr));
  Clipboard = New<TClipboard>();
}

void macClipbrd_Final() {}
