#pragma once
// The clipboard on the general pasteboard (platform::Pasteboard): text as the
// string entry, images as PNG bytes of 8-bit RGBA rows, top row first, alpha
// not premultiplied. The module's init makes the one Clipboard.
//
// Image data on the pasteboard may come from other programs: GetImage checks
// the size against MaxBitmapPixels before allocating anything and answers a
// 0 x 0 image for anything it cannot read, never an exception.

#include <cstdint>

#include "app/kxClipbrd.h"

namespace platform {
class Pasteboard;
}

class TClipboard : public TClipbrd {
  KX_CLASS(TClipboard, TClipbrd)
 public:
  // Takes the general pasteboard, then the clipboard's construction (which
  // reads the pasteboard's change count).
  void Create();

  void GetText(UnicodeString& Text) override;
  void PutText(const UnicodeString& Text) override;
  void PutImage(TImage* Image) override;
  int32_t GetChangeCount() override;
  // Whether the text holds Format as a substring (an empty Format never);
  // no pasteboard type is looked up.
  bool HasFormat(const UnicodeString& Format) override;
  // Pixel format "A8B8G8R8", rows top first, named "CocoaClipboardImage".
  [[nodiscard]] TImage* GetImage() override;

  using TClipbrd::GetText;
  using TClipbrd::HasFormat;

 private:
  platform::Pasteboard* FPasteboard = nullptr;
};

void macClipbrd_Init();
void macClipbrd_Final();
