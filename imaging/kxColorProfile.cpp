/*
 * Holds the shared colour profiles, loads further ones through registered loaders, and converts
 * colours between profiles. The init routine must run first, as it makes the loader list, the lock
 * and the built-in profiles. Transforms come from the GetColorTransform hook, and nil stands for
 * no conversion needed or possible. Single colours go through a small lookup table kept in each
 * profile, built on first use by running a grid of sRGB colours through such a transform. Profiles
 * are told apart by pointer, so sharing one object matters.
 */
#include "imaging/kxColorProfile.h"

#include <algorithm>

#include "core/kxCaseFolding.h"
#include "imaging/kxIccProfiles.h"
#include "imaging/kxPixelFormat.h"
#include "services/SysThreadSupport.h"
#include "services/jdSystemFolders.h"

THookSlot<TGetColorTransformFunc> GetColorTransform;
TColorProfile* SRGBProfile = nullptr;
TColorProfile* YUVsRGBProfile = nullptr;
TColorProfile* AdobeRGBProfile = nullptr;
TColorProfile* FunkyRGBProfile = nullptr;
TColorProfile* DisplayColorProfile = nullptr;
TEmptyColorTransform* EmptyColorTransform = nullptr;

namespace {

// Gives up one reference of Obj when there is one.
inline void ReleaseIfAny(TRefObject* Obj) {
  if (Obj) Obj->Release();
}

struct TLoaderItem {
  TColorProfileLoadFunc Load;
  std::vector<UnicodeString> Exts;
};
// The loader list: capacity 8, then doubled.
struct TProfileLoadersList {
  // Items.size() is the capacity; entries from Count on are blank and must not be called.
  std::vector<TLoaderItem> Items;
  int32_t Count = 0;
};
TProfileLoadersList* Loaders = nullptr;
TRTLCriticalSection LutLock;

constexpr std::string_view SRGBText = "sRGB IEC61966-2.1";

// A loader without extensions takes every file, and a name without an extension goes to every
// loader. The position counts from 1: for "a.icc" it is 2 and Ext is ".icc", so the registered
// extensions need their dot.
bool Accepts(const TLoaderItem& L, const UnicodeString& FileName) {
  const int32_t Pos = GetExtensionPos(FileName);  // the extension with its "."
  if (L.Exts.empty() || Pos > int32_t(FileName.size())) return true;
  const UnicodeString Ext = FileName.substr(size_t(Pos - 1));
  for (const UnicodeString& E : L.Exts)
    if (SameTextFolded(E, Ext)) return true;
  return false;
}

// One channel step: fraction 0 is p, $FFFF is n, otherwise the blend.
inline uint8_t Step(uint8_t P, uint8_t N, uint32_t Frac) {
  if (Frac == 0) return P;
  // Without this case a full step from 255 down to 0 would end at 1, because (-65535 * 255 +
  // 32767) / 65536 truncates to -254.
  if (Frac == 0xFFFF) return N;
  return uint8_t(P + (int32_t(Frac) * (int32_t(N) - int32_t(P)) + 32767) / 65536);
}
inline TFColor StepColor(TFColor P, TFColor N, uint32_t Frac) {
  TFColor R;
  R.B = Step(P.B, N.B, Frac);
  R.G = Step(P.G, N.G, Frac);
  R.R = Step(P.R, N.R, Frac);
  return R;
}

TFColor LutAt(TSysBitmap* Lut, int32_t R, int32_t Row) {
  TFColor C;
  std::memcpy(&C, Lut->ScanLine(Row) + 3 * R, 3);
  return C;
}

// Index and fraction of a channel value: p = c * 7967, index p shr 16, fraction
// (p and $FFFF) + index kept to 16 bits; 255 lands on index 30, fraction $FFFF.
inline void GridPos(uint8_t C, int32_t& Index, uint32_t& Frac) {
  const uint32_t P = uint32_t(C) * 7967u;
  Index = int32_t(P >> 16);
  Frac = ((P & 0xFFFFu) + uint32_t(Index)) & 0xFFFFu;
}

// Fills 32 planes of 32 rows, blue by plane, green by row and red by column, with grid values from
// 0 to 255, then transforms them in place. Row 33 is plane 1, row 1, so blue and green are both 8.
// The flag is tested again under the lock, since another thread may have built the table
// meanwhile.
void BuildLut(TColorProfile* Profile) {
  EnterCriticalSection(LutLock);
  if (!Profile->LutBuilt.load(std::memory_order_acquire)) {
    TColorTransform* T = CreateColorTransform(SRGBProfile, Profile);
    if (T) {
      TSysBitmap* Lut = NewSysBitmap(32, 1024, pfR8G8B8);
      if (Lut) {
        for (int32_t Row = 0; Row < 1024; ++Row) {
          uint8_t* P = Lut->ScanLine(Row);
          for (int32_t R = 0; R < 32; ++R) {
            P[3 * R] = uint8_t(LutGridValue(Row / 32));
            P[3 * R + 1] = uint8_t(LutGridValue(Row % 32));
            P[3 * R + 2] = uint8_t(LutGridValue(R));
          }
        }
        T->TransformBitmap(Lut);
        Profile->Lut = Lut;
      }
    }
    // Set after Lut, so a reader that sees true also sees the table. It is set on failure too: the
    // profile then stays without a table and is not tried again.
    Profile->LutBuilt.store(true, std::memory_order_release);
    LeaveCriticalSection(LutLock);
    ReleaseIfAny(T);
    return;
  }
  LeaveCriticalSection(LutLock);
}

}  // namespace

// ---- classes ----

void TColorProfile::Create(const UnicodeString& AName, const TByteDynArray& AData) {
  TRefObject::Create();
  Name = AName;
  Data = AData;
}

void TColorProfile::Dispose() {
  Free(std::exchange(Lut, nullptr));
  Data.Clear();
  TRefObject::Dispose();
}

void TColorTransform::Create(TColorProfile* Src, TColorProfile* Dst) {
  TRefObject::Create();
  SrcProfile = Src;
  DstProfile = Dst;
  ::AddRef(Src);
  ::AddRef(Dst);
}

void TColorTransform::Dispose() {
  ReleaseIfAny(std::exchange(SrcProfile, nullptr));
  ReleaseIfAny(std::exchange(DstProfile, nullptr));
  TRefObject::Dispose();
}

void TEmptyColorTransform::Create() { TColorTransform::Create(nullptr, nullptr); }
void TEmptyColorTransform::TransformBitmap(TSysBitmap*) {}

// ---- operations ----

int32_t LutGridValue(int32_t I) { return 8 * I + (8 * I) / 32; }

int32_t CountMatchingBytes(std::span<const uint8_t> Data, std::string_view Text, int32_t Pos, int32_t Count) {
  int32_t N = 0;
  while (N < Count && N < int32_t(Text.size()) && Pos >= 0 && size_t(Pos) + size_t(N) < Data.size() &&
         Data[size_t(Pos) + size_t(N)] == uint8_t(Text[size_t(N)]))
    ++N;
  return N;
}

// The 32767 rounds to nearest on the way up: 100 toward 200 at weight 32768 adds (3276800 + 32767)
// / 65536 = 50.
void LerpColorToward(TFColor& Color, TFColor Target, uint16_t Weight) {
  auto L = [Weight](uint8_t C, uint8_t T) {
    return uint8_t(C + (int32_t(Weight) * (int32_t(T) - int32_t(C)) + 32767) / 65536);
  };
  Color.B = L(Color.B, Target.B);
  Color.G = L(Color.G, Target.G);
  Color.R = L(Color.R, Target.R);
}

// Data that carries the sRGB text within its first 512 bytes yields the shared SRGBProfile, so
// NeedsColorTransform can recognise it by pointer; Name is then ignored. Either way the caller
// gets a reference of its own to release.
TColorProfile* ColorProfileFromData(const TByteDynArray& Data, const UnicodeString& Name) {
  if (Data.Length() == 0) return nullptr;
  if (SRGBProfile) {
    const std::span<const uint8_t> B = Data.Span();
    const int32_t Limit = std::min<int32_t>(Data.Length(), 512);
    for (int32_t Pos = 0; Pos + int32_t(SRGBText.size()) <= Limit; ++Pos)
      if (CountMatchingBytes(B, SRGBText, Pos, int32_t(SRGBText.size())) == int32_t(SRGBText.size())) {
        SRGBProfile->AddRef();
        return SRGBProfile;
      }
  }
  return New<TColorProfile>(Name, Data);
}

// Makes a new profile without looking for the sRGB text, so the two built-in profiles made from
// the same bytes remain separate objects.
TColorProfile* ColorProfileFromString(const TByteString& Data, const UnicodeString& Name) {
  TByteDynArray Copy = TByteDynArray::Make(Data.Length());
  if (Data.Length() > 0) std::memcpy(Copy.MutableData(), Data.Bytes().data(), size_t(Data.Length()));
  return New<TColorProfile>(Name, Copy);
}

void RegisterColorProfileLoader(TColorProfileLoadFunc LoadFunc, const std::vector<UnicodeString>& Exts) {
  if (!Loaders) return;
  std::vector<TLoaderItem>& Items = Loaders->Items;
  if (Loaders->Count >= int32_t(Items.size())) Items.resize(Items.empty() ? 8 : Items.size() * 2);
  Items[size_t(Loaders->Count++)] = {LoadFunc, Exts};
}

TColorProfile* LoadColorProfile(TStream* Stream, const UnicodeString& FileName) {
  if (!Loaders || Loaders->Count == 0) return nullptr;
  const int64_t Start = Stream ? Stream->GetPosition() : 0;
  // A stream opened here (through the file hook) is freed at the end; a file
  // that cannot be opened ends the search.
  TStream* Opened = nullptr;
  TColorProfile* Result = nullptr;
  // Loaders are tried in the order they were registered, and the first profile wins.
  for (int32_t I = 0; I < Loaders->Count && !Result; ++I) {
    const TLoaderItem& L = Loaders->Items[size_t(I)];
    if (!Accepts(L, FileName)) continue;
    if (!Stream) {
      try {
        Opened = ReadFile ? ReadFile(FileName) : nullptr;
      } catch (const std::exception&) {
        PassIcuError();
        Opened = nullptr;
      }
      if (!Opened) break;
      Stream = Opened;
    }
    Result = L.Load(Stream, FileName);
    if (Result) {
      if (Result->Name.empty()) Result->Name = FileName;
    } else {
      // The next loader has to start where this one did; for a stream opened here that is 0.
      Stream->SetPosition(Start);
    }
  }
  Free(Opened);
  return Result;
}

TColorProfile* LoadColorProfileFromFile(const UnicodeString& FileName) { return LoadColorProfile(nullptr, FileName); }

TColorProfile* GetDisplayColorProfile() { return DisplayColorProfile ? DisplayColorProfile : SRGBProfile; }

void SetDisplayColorProfile(TColorProfile* Profile, bool TakeReference) {
  // The new reference is taken before the old one is released, so setting the current profile
  // again cannot free it.
  if (!TakeReference) AddRef(Profile);
  ReleaseIfAny(std::exchange(DisplayColorProfile, Profile));
}

TColorTransform* GetEmptyColorTransform() {
  if (EmptyColorTransform) {
    EmptyColorTransform->AddRef();
    return EmptyColorTransform;
  }
  return New<TEmptyColorTransform>();
}

bool NeedsColorTransform(TColorProfile* Src, TColorProfile* Dst) {
  if (!Src) Src = SRGBProfile;
  if (!Src) return false;
  if (!Dst) Dst = GetDisplayColorProfile();
  return Dst && Src != Dst;
}

TColorTransform* CreateColorTransform(TColorProfile* Src, TColorProfile* Dst) {
  if (!GetColorTransform || !NeedsColorTransform(Src, Dst)) return nullptr;
  if (!Src) Src = SRGBProfile;
  if (!Dst) Dst = GetDisplayColorProfile();
  TColorTransform* T = GetColorTransform(Src, Dst);
  // An empty transform changes nothing, so it is turned into nil and callers can skip the work.
  if (T && T->InheritsFrom(TEmptyColorTransform::ClassInfo())) {
    ReleaseIfAny(T);
    return nullptr;
  }
  return T;
}

// Blends up to eight neighbouring table entries. For a channel of 128, GridPos gives index 15 and
// fraction 36751; with untransformed grid values 123 and 132 the step adds 5, which is 128 again.
// Index 30 is the highest, so index + 1 stays within the 32 entries. Without a table, as for
// SRGBProfile itself, the colour comes back unchanged.
TFColor ConvertColor(TColorProfile* Profile, TFColor Color) {
  if (!Profile) return DisplayColorProfile ? ConvertColor(DisplayColorProfile, Color) : Color;
  if (!Profile->LutBuilt.load(std::memory_order_acquire)) BuildLut(Profile);
  TSysBitmap* Lut = Profile->Lut;
  if (!Lut) return Color;
  int32_t Ri, Gi, Bi;
  uint32_t Rf, Gf, Bf;
  GridPos(Color.R, Ri, Rf);
  GridPos(Color.G, Gi, Gf);
  GridPos(Color.B, Bi, Bf);
  // Along red within a row, along green between rows, along blue between planes.
  auto AlongRed = [&](int32_t Row) {
    return Rf == 0 ? LutAt(Lut, Ri, Row) : StepColor(LutAt(Lut, Ri, Row), LutAt(Lut, Ri + 1, Row), Rf);
  };
  auto AlongGreen = [&](int32_t Plane) {
    const int32_t Row = 32 * Plane + Gi;
    return Gf == 0 ? AlongRed(Row) : StepColor(AlongRed(Row), AlongRed(Row + 1), Gf);
  };
  return Bf == 0 ? AlongGreen(Bi) : StepColor(AlongGreen(Bi), AlongGreen(Bi + 1), Bf);
}

void kxColorProfile_Init() {
  Loaders = new TProfileLoadersList;
  InitCriticalSection(LutLock);
  SRGBProfile = ColorProfileFromString(SRGBIccProfileData, u"sRGB");
  YUVsRGBProfile = ColorProfileFromString(SRGBIccProfileData, u"YUVsRGB");
  AdobeRGBProfile = ColorProfileFromString(AdobeRGBIccProfileData, u"AdobeRGB");
  FunkyRGBProfile = ColorProfileFromString(FunkyRGBIccProfileData, u"FunkyRGB");
  EmptyColorTransform = New<TEmptyColorTransform>();
}

void kxColorProfile_Final() {
  // Drops the display profile's reference first; from here on nil would mean SRGBProfile, which
  // goes next.
  SetDisplayColorProfile(nullptr, false);
  Free(std::exchange(SRGBProfile, nullptr));
  Free(std::exchange(YUVsRGBProfile, nullptr));
  Free(std::exchange(AdobeRGBProfile, nullptr));
  Free(std::exchange(FunkyRGBProfile, nullptr));
  Free(std::exchange(EmptyColorTransform, nullptr));
  delete std::exchange(Loaders, nullptr);
}
