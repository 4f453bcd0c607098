// Outside bytes through the image registry's dispatch by file name: the first
// byte picks a name (or makes one from the next bytes), its low bit whether
// LoadImage takes the stream over; the rest is the file. LoadImage,
// LoadImageFromString and LoadColorProfile each get it. BMP headers claiming
// more than 2^22 pixels are skipped so every run stays fast; decoding itself
// is left to the readers' own targets. Checks beyond "no crash":
// - a store comes only from a loader for the name's extension (any loader
//   when the name has none), and never for PNG bytes named ".bmp";
// - a declined stream is left where it was; the stream's references are the
//   caller's again (or given up, when taken over) once the store is gone;
// - a colour profile holds bytes, and a declined stream is left in place.

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "imaging/SysImage.h"
#include "imaging/SysJpegLoader.h"
#include "imaging/kxColorProfile.h"
#include "imaging/kxImage.h"
#include "services/jdSystemFolders.h"

namespace {

using kxfuzz::Check;

const char16_t* const Names[] = {
    u"",           u"a.bmp",   u"b.BMP",  u"c.dib", u"d.jpg",      u"e.JPEG", u"f.jpe", u"g.jfif", u"h.png",
    u"i.gif",      u"noext",   u"j.d/k", u".bmp",   u"l.bmp.jpg", u"m.",     u"n.Dib",
    u"/nonexistent-kxfuzz/o.jpg",  // no such file: the profile search ends there
};
constexpr size_t NameCount = sizeof(Names) / sizeof(Names[0]);
constexpr int64_t Lead = 5;

std::string AsciiLower(const UnicodeString& S) {
  std::string R;
  for (char16_t C : S) R += C >= u'A' && C <= u'Z' ? char(C + 32) : C < 128 ? char(C) : '?';
  return R;
}

void CheckStore(TBitmapStore* Store, const UnicodeString& Name, bool Png) {
  const std::string Ext = AsciiLower(ExtractFileExt(Name));
  Check(!(Png && ExtractFileExt(Name) == u".bmp"));
  if (Store->InheritsFrom(TJpegBitmapStore::ClassInfo()))
    Check(Ext.empty() || Ext == ".jpg" || Ext == ".jpeg" || Ext == ".jpe" || Ext == ".jfif");
  else
    Check(Store->InheritsFrom(TWrapperBitmapStore::ClassInfo()) && (Ext.empty() || Ext == ".bmp" || Ext == ".dib"));
}

void CheckLoadImage(const uint8_t* Data, size_t Size, const UnicodeString& Name, bool Take) {
  static const uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  const bool Png = Size >= 8 && std::memcmp(Data, PngSignature, 8) == 0;
  TMemoryStream* S = kxfuzz::StreamOver(Data, Size, Lead);
  S->AddRef();  // ours: the stream outlives what LoadImage does with the caller's reference
  TBitmapStore* Store = LoadImage(S, Name, Take, TLoadFilter());
  if (Store) {
    CheckStore(Store, Name, Png);
    Store->Release();
  } else {
    Check(S->GetPosition() == Lead);
  }
  Check(S->RefCount() == (Take ? 1 : 2));
  if (!Take) Free(S);
  Free(S);
}

int FuzzInput(const uint8_t* Data, size_t Size) {
  kxfuzz::StartImagingModules();
  if (Size == 0 || Size > (1 << 20)) return 0;
  const uint8_t Pick = Data[0];
  const uint8_t* Image = Data + 1;
  size_t ImageSize = Size - 1;
  UnicodeString Name;
  if (Pick / 2 < NameCount) {
    Name = Names[Pick / 2];
  } else {
    // "x." and up to six bytes, each one code unit.
    Name = u"x.";
    for (size_t I = 0; I < 6 && ImageSize > 0; ++I, ++Image, --ImageSize) Name += char16_t(*Image);
  }
  const bool Bmp = ImageSize >= 2 && Image[0] == 'B' && Image[1] == 'M';
  if (Bmp && !kxfuzz::SmallBmpFile(Image, ImageSize)) return 0;

  CheckLoadImage(Image, ImageSize, Name, (Pick & 1) != 0);

  const std::string Bytes(reinterpret_cast<const char*>(Image), ImageSize);
  if (TImage* Img = LoadImageFromString(Bytes, Name)) {
    Check(Img->Store != nullptr);
    Free(Img);
  }

  const bool Missing = Name == Names[NameCount - 1];
  TMemoryStream* S = Missing ? nullptr : kxfuzz::StreamOver(Image, ImageSize, Lead);
  if (TColorProfile* Profile = LoadColorProfile(S, Name)) {
    Check(!Missing && Profile->Data.Length() > 0);
    Profile->Release();
  } else if (S) {
    Check(S->GetPosition() == Lead);
  }
  Free(S);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
