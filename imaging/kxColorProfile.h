#pragma once
// ICC colour profiles as named byte blocks, the four built-in profiles, the
// output device's profile, profile loaders registered by file extension, and
// the conversion of single colours through a lazily built 32 x 32 x 32 table.
//
// Pixels are converted by a TColorTransform that the GetColorTransform hook
// supplies; nothing in the system installs one, so every colour converts to
// itself while profiles still travel with the images.

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/HookSlot.h"
#include "core/SysObj.h"
#include "core/kxByteString.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxColorTypes.h"
#include "services/kxStream.h"

class TColorProfile : public TRefObject {
  KX_CLASS(TColorProfile, TRefObject)
 public:
  void Create(const UnicodeString& AName, const TByteDynArray& AData);
  // Frees the lookup table.
  void Dispose() override;

  UnicodeString Name;
  TByteDynArray Data;  // the profile's bytes, shared
  // The table has been attempted (set under the table lock, read without it).
  std::atomic<bool> LutBuilt{false};
  // 32 x 1024 pfR8G8B8: pixel (r, 32 * b + g) is grid colour (v(r), v(g), v(b))
  // in this profile; nil without a transform.
  TSysBitmap* Lut = nullptr;
};

class TColorTransform : public TRefObject {
  KX_CLASS(TColorTransform, TRefObject)
 public:
  // Keeps a counted reference to each profile (either may be nil).
  void Create(TColorProfile* Src, TColorProfile* Dst);
  void Dispose() override;
  // Converts the 24-bit bitmap's pixels in place from the source profile to
  // the destination profile.
  virtual void TransformBitmap(TSysBitmap* Bitmap) = 0;

  TColorProfile* SrcProfile = nullptr;
  TColorProfile* DstProfile = nullptr;
};

// A conversion that is not needed: TransformBitmap does nothing.
class TEmptyColorTransform : public TColorTransform {
  KX_CLASS(TEmptyColorTransform, TColorTransform)
 public:
  void Create();
  void TransformBitmap(TSysBitmap* Bitmap) override;
};

using TColorProfileLoadFunc = TColorProfile* (*)(TStream* Src, const UnicodeString& FN);
using TGetColorTransformFunc = TColorTransform* (*)(TColorProfile* Src, TColorProfile* Dst);

// The transform factory; nil (nothing in the system sets it).
extern THookSlot<TGetColorTransformFunc> GetColorTransform;
extern TColorProfile* SRGBProfile;
extern TColorProfile* YUVsRGBProfile;
extern TColorProfile* AdobeRGBProfile;
extern TColorProfile* FunkyRGBProfile;
// The output device's profile; nil means sRGB.
extern TColorProfile* DisplayColorProfile;
extern TEmptyColorTransform* EmptyColorTransform;

// nil for empty data; SRGBProfile (one more reference) when "sRGB IEC61966-2.1"
// lies wholly within the first 512 bytes; else a new profile sharing Data.
[[nodiscard]] TColorProfile* ColorProfileFromData(const TByteDynArray& Data, const UnicodeString& Name);
// A new profile with a copy of the bytes (no sRGB check).
[[nodiscard]] TColorProfile* ColorProfileFromString(const TByteString& Data, const UnicodeString& Name);
// Appends a loader with its extensions as given (no "." added); none = every name.
void RegisterColorProfileLoader(TColorProfileLoadFunc LoadFunc, const std::vector<UnicodeString>& Exts);
// Offers the stream (or the file, opened here) to each loader that accepts
// the name's extension, in registration order; the first profile wins.
[[nodiscard]] TColorProfile* LoadColorProfile(TStream* Stream, const UnicodeString& FileName);
[[nodiscard]] TColorProfile* LoadColorProfileFromFile(const UnicodeString& FileName);
TColorProfile* GetDisplayColorProfile();
// Adds a reference to Profile unless TakeReference; releases the previous one.
void SetDisplayColorProfile(TColorProfile* Profile, bool TakeReference);
// The shared empty transform with one more reference (a new one when none).
[[nodiscard]] TColorTransform* GetEmptyColorTransform();
bool NeedsColorTransform(TColorProfile* Src, TColorProfile* Dst);
// The hook's transform for the completed pair, or nil (also for an empty one).
[[nodiscard]] TColorTransform* CreateColorTransform(TColorProfile* Src, TColorProfile* Dst);
// Color as it looks in Profile (nil: the display profile), through the table.
TFColor ConvertColor(TColorProfile* Profile, TFColor Color);

// 8 * i + (8 * i) div 32.
int32_t LutGridValue(int32_t I);
// The leading bytes of Data from Pos that equal Text's character codes, at most Count.
int32_t CountMatchingBytes(std::span<const uint8_t> Data, std::string_view Text, int32_t Pos, int32_t Count);
// Each channel c moves to c + (Weight * (t - c) + 32767) div 65536.
void LerpColorToward(TFColor& Color, TFColor Target, uint16_t Weight);

void kxColorProfile_Init();
void kxColorProfile_Final();
