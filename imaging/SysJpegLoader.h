#pragma once
// The JPEG image loader: a bitmap store whose mip levels 0 to 3 the JPEG
// library decodes on demand at 1/1, 1/2, 1/4 and 1/8 of the full size, the
// colour-profile loader for the ICC profile a JPEG carries, and their
// registration for ".jpg", ".jpeg", ".jpe" and ".jfif" at start.

#include <cstdint>

#include "imaging/SysImage.h"
#include "imaging/kxColorProfile.h"
#include "imaging/kxJpegPas.h"

class TJpegBitmapStore : public TSysBitmapStore {
  KX_CLASS(TJpegBitmapStore, TSysBitmapStore)
 public:
  // Takes ownership of Loader (nil asserts and leaves a store of size 0 x 0
  // that makes no levels) and relays its decode progress to OnProgress.
  void Create(const UnicodeString& Name, TJpegLoader* Loader, TLoadFilter Filter);
  // Frees the loader, then the inherited clean-up.
  void Dispose() override;
  // Levels 0..3 at 1 / 2^Level (greyscale through the 8-bit decode and its
  // palette into 24 bits); other levels give no bitmap.
  TMipLevelResult CreateLevel(int32_t Level) override;

  TJpegLoader* Loader = nullptr;  // owned

 private:
  void LoaderProgress(TObject* Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow, const TRect& R,
                      const std::string& Msg);
  void Progress(float Fraction);
};

// The loader function of the image registry: a store for data beginning
// $FF $D8 whose header the library accepts, else nil with the stream's
// position unchanged. With TakeOwnership the stream is released once the
// store exists. Never raises.
[[nodiscard]] TBitmapStore* JpegImageLoader(TStream* Stream, const UnicodeString& FileName, bool TakeOwnership,
                                            TLoadFilter Filter);
// The colour-profile loader: the profile of the JPEG at the stream's position, or nil.
[[nodiscard]] TColorProfile* LoadJpegColorProfile(TStream* Stream, const UnicodeString& FileName);
// pfR8G8B8 for jf_24Bit, pfY8 for jf_8Bit; otherwise an assertion and nil.
TPixelFormat* JpegLoaderPixelFormat(TJpegLoader* Loader);

void SysJpegLoader_Init();
void SysJpegLoader_Final();
