// The style store and the styles text.

#include "Src/Composite/Controls/kxControlStyles.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "app/kxForms.h"
#include "core/Rounding.h"
#include "core/kxLists.h"
#include "drawing/kxControlStylesUtils.h"
#include "drawing/kxTextServices.h"
#include "drawing/kxVectorIcons.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/kxPixelFormat.h"
#include "platform/StageLog.h"
#include "services/jdSystemFolders.h"
#include "services/kxFileUtils.h"
#include "services/kxIni.h"
#include "services/kxStream.h"

// Turns the styles text into one store per theme and answers colours, states, box views and
// recoloured images from it. A request runs from an item name to a section, from a state name to a
// source object in the parsed tree, and from there to a state whose index is cached in that
// object; the state then makes views through its generator. Items and states keep bare pointers to
// the store and its tree, so they must not be used once the store is gone. Both theme stores are
// loaded on demand and kept until ReleaseStylesStores.
THookSlot<TSectionOverrideFunc> SectionOverrideFunc;

namespace {

const char16_t* const ThemeSectionNames[2] = {u"lightcolors", u"darkcolors"};
const char16_t* const StyleFilePaths[2] = {u"styles.txt", u"%KXROOT%\\Src\\Composite\\Controls\\styles.txt"};

struct TStageTypName {
  const char* Name;
  TStageTyp Kind;
};
constexpr TStageTypName StageTypes[] = {{"box", st_Box}, {"9patch", st_NinePatch}};

TStylesStore* Stores[2] = {};
// Tells a theme not yet asked for from one whose load failed; Stores is nil in both cases.
bool StoreTried[2] = {};

bool StartsWithIdx(const TByteString& Name) {
  static constexpr char Prefix[] = "%idx";
  if (Name.Length() < 4) return false;
  for (int32_t I = 0; I < 4; ++I) {
    uint8_t C = Name.ByteAt(I);
    if (C >= 'A' && C <= 'Z') C = uint8_t(C | 0x20);
    if (C != uint8_t(Prefix[I])) return false;
  }
  return true;
}

// Removes every key beginning with "%idx" anywhere in the tree: those keys
// are the store's run-time cache and mean nothing in a text.
void RemoveCacheKeys(TIniList* Root) {
  // An explicit stack replaces recursion, so the nesting depth of the text does not use up the
  // call stack. Lists are descended into and stay in the tree, whatever their name.
  std::vector<TIniList*> Pending{Root};
  while (!Pending.empty()) {
    TIniList* L = Pending.back();
    Pending.pop_back();
    for (int32_t I = L->Count - 1; I >= 0; --I) {
      TIniItem* Item = L->GetItem(I);
      if (!Item) continue;
      if (Item->InheritsFrom(TIniList::ClassInfo())) {
        Pending.push_back(static_cast<TIniList*>(Item));
      } else if (StartsWithIdx(Item->Name)) {
        Free(RemoveIniItem(L, I));
      }
    }
  }
}

// The cache key of a scale: "%idx" at scale 1, else "%idx" + round(Scale x 100).
UnicodeString CacheKey(float Scale) {
  // Scales that round to the same hundredth share a key: 1.251 and 1.254 both give "%idx125", so
  // the state made first serves both. Scale 0 gives "%idx0", the key of the colours-only state.
  if (Scale == 1.0f) return u"%idx";
  return u"%idx" + TByteString::FromInteger(RoundHalfEven(double(Scale) * 100.0)).ToUnicode();
}

// A value that matches no entry of the table counts as a box.
TStageTyp StageTypOf(const TByteString& Value) {
  for (const TStageTypName& T : StageTypes) {
    const TByteString Name = TByteString::FromString(T.Name);
    if (Value.CompareText(Name, 0, Name.Length()) == 0) return T.Kind;
  }
  return st_Box;
}

uint8_t ClampChannel(int64_t V) { return uint8_t(std::clamp<int64_t>(V, 0, 255)); }

// A new direct bitmap copy of the image's level 0 (32-bit when it has alpha).
TDirectBitmap* CopyImagePixels(TImage* Image) {
  TDirectBitmap* Src = GetImageDirectBitmap(Image);
  if (!Src || Src->GetWidth() < 1 || Src->GetHeight() < 1) return nullptr;
  TDirectBitmap* B = New<TDirectBitmap>(Src->GetWidth(), Src->GetHeight(), Src->GetPixelFormat());
  B->CopyFrom(Src);
  return B;
}

}  // namespace

// ---- ramp ----

TColor StyleRampColor(TStylesStore* Store, float X) {
  if (!Store) return 0;
  TColor R = 0;
  // The four bytes are interpolated separately. With Lo 255, Hi 0 and X 0.5 the product is -127.5,
  // which rounds to -128 and gives 127; with X 2 the sum is -255 and clamps to 0.
  for (int32_t Shift = 0; Shift < 32; Shift += 8) {
    const int32_t Lo = int32_t((Store->MinColor >> Shift) & 255), Hi = int32_t((Store->MaxColor >> Shift) & 255);
    const float Product = float(Hi - Lo) * X;
    R |= TColor(ClampChannel(int64_t(Lo) + RoundHalfEven(Product))) << Shift;
  }
  return R;
}

// ---- items ----

void TStyleItem::Create(TStylesStore* AStore, const TByteString& AName, TIniList* ASection) {
  TRefObject::Create();
  Store = AStore;
  Name = AName;
  Section = ASection;
}

void TStyleItem::Dispose() {
  if (Objects)
    for (int32_t I = 0; I < Objects->GetCount(); ++I) Free(Objects->GetItem(I));
  Free(Objects);
  Objects = nullptr;
  TRefObject::Dispose();
}

// Uses the section found when the item was made, so no section lookup happens here, unlike in
// GetStateByName.
TStyleState* TStyleItem::GetState(const UnicodeString& StateName, float Scale) {
  return Store->ResolveState(Section, StateName, Scale);
}

TList* TStyleItem::GetObjects(TStyleItem* Item) {
  if (!Item) return nullptr;
  if (!Item->Objects) Item->Objects = New<TList>();
  return Item->Objects;
}

// ---- states ----

void TStyleState::Create(TStylesStore* AStore, float AScale, TIniList* ASource) {
  TRefObject::Create();
  Store = AStore;
  Scale = AScale;
  Source = ASource;
}

void TStyleState::Dispose() {
  Free(Generator);
  Generator = nullptr;
  TRefObject::Dispose();
}

// Default serves both a missing key and a value that cannot be resolved to a colour.
TColor TStyleState::ReadColor(const UnicodeString& Key, TColor Default) {
  TIniItem* K = TIniList::FindKey(Source, Key);
  return K ? Store->ParseColorBytes(K->Value, Default) : Default;
}

// Must run before MakeGenerator, which copies BackColor and FrameColor into the generator.
void TStyleState::LoadColors() {
  const TColor Color = ReadColor(u"color", Store->TextColor);
  BackColor = ReadColor(u"fone", Store->BackColor);
  Font = Store->DefaultFont;
  Font.Colors.Color = ExtractRGB(Color);
  Font.Colors.Background = ExtractRGB(BackColor);
  Font.Colors.TransparentBack = true;
  // The text colour is the fallback here, so a state that sets "color" but no "framecolor" gets a
  // frame in its text colour.
  FrameColor = ReadColor(u"framecolor", Color);
  TIniItem* Typ = TIniList::FindKey(Source, u"typ");
  Kind = Typ ? StageTypOf(Typ->Value) : st_Box;
}

void TStyleState::MakeGenerator() {
  // Written as a negated comparison so that a NaN scale is refused as well.
  if (!(Scale > 0)) {
    SYS_ASSERT(false, "TStyleState.Scale=0", "kxControlStyles", 663);
    return;
  }
  if (Kind != st_Box) {
    SYS_ASSERT(false, "", "kxControlStyles", 673);
    return;
  }
  if (Generator) return;
  Generator = New<TBoxGenerator>(Scale);
  Generator->FillColour = BackColor;
  Generator->BorderColour = FrameColor;
  Generator->BorderWidth = SaneDesignUnits(TIniItem::ReadFloat(TIniList::FindKey(Source, u"frame"), 0.0), 0.0f);
  Generator->Radius = SaneDesignUnits(TIniItem::ReadFloat(TIniList::FindKey(Source, u"round"), 0.0), 0.0f);
}

TStageView* TStyleState::GetView(int32_t W, int32_t H) {
  // Repeats the conditions MakeGenerator asserts, so a colours-only state or one of another kind
  // answers nil here without an assertion.
  if (!Generator && Scale > 0 && Kind == st_Box) MakeGenerator();
  return Generator ? Generator->GetView(W, H) : nullptr;
}

bool TStyleState::UpdateView(TStyleState* State, TStageView*& View, int32_t W, int32_t H) {
  if (!State) {
    const bool WasSet = View != nullptr;
    ReleaseView(View);
    return WasSet;
  }
  // The new view is fetched while the old one is still held, so the pointer comparison below is
  // between two live objects.
  TStageView* New = State->GetView(W, H);
  // GetView handed over a second reference to the view already held; it is given back and View
  // keeps the one it had.
  if (New && New == View) {
    ::Release(New);
    return false;
  }
  ReleaseView(View);
  View = New;
  return true;
}

void ReleaseView(TStageView*& View) {
  Free(View);
  View = nullptr;
}

// ---- the store ----

void TStylesStore::Create(TStream* Stream, const UnicodeString& SectionName) {
  TRefObject::Create();
  States = New<TList>();
  Ini = New<TIniFile>();
  if (Stream) (void)LoadIniFromStream(Ini, Stream);
  // Has to come before the first state is resolved: an index read from the text belongs to another
  // run's States list.
  RemoveCacheKeys(Ini);
  // Adding the missing sections keeps ThemeSection and DefaultSection set even for a nil Stream,
  // and the lookups rely on that.
  ThemeSection = TIniFile::FindOrAddSection(Ini, SectionName);
  DefaultSection = TIniFile::FindOrAddSection(Ini, u"default");
  // The last resort of ResolveState, and the reason it can promise a state for an unknown name.
  DefObject = TIniList::FindObject(DefaultSection, u"def");
  if (!DefObject) DefObject = New<TIniObject>(DefaultSection, u"def", u"");
  if (TFontUtils* U = FontUtils)
    U->GetDefaultFont(DefaultFont);
  else
    InitFontParams(DefaultFont, u"", 0.0f, TFontStyleSet{}, MakeRGB(0, 0, 0), MakeRGB(255, 255, 255), true);
  // Both ramp ends must be known before the colours below are parsed, since "fone" or "color" may
  // be a ramp position such as 0.5.
  MinColor = ReadColor(u"min", FColorAWhite);
  MaxColor = ReadColor(u"max", FColorABlack);
  TIniItem* Fone = TIniList::FindKey(DefObject, u"fone");
  TIniItem* Color = TIniList::FindKey(DefObject, u"color");
  BackColor = Fone ? ParseColorBytes(Fone->Value, MinColor) : MinColor;
  TextColor = Color ? ParseColorBytes(Color->Value, MaxColor) : MaxColor;
  // The theme is judged by the mean of the three low channels of MinColor, not by the section's
  // name: 0x202020 gives 32 and is dark, 0xFFFFFF gives 255 and is light.
  Dark = (int32_t(MinColor & 255) + int32_t((MinColor >> 8) & 255) + int32_t((MinColor >> 16) & 255)) / 3 < 128;
  // Precomputed for AdaptImage, which would otherwise interpolate for each channel of each pixel.
  for (int32_t I = 0; I < 256; ++I) Ramp[I] = StyleRampColor(this, float(I) * (1.0f / 255.0f));
}

void TStylesStore::Dispose() {
  // The renderer holds a callback bound to this store, and states and items point into the tree,
  // so the tree is freed after them.
  Free(IconRenderer);
  IconRenderer = nullptr;
  if (States)
    for (int32_t I = 0; I < States->GetCount(); ++I) Free(States->GetItem(I));
  Free(States);
  States = nullptr;
  while (FirstItem) {
    // Read before the item is freed, as the link is part of the item.
    TStyleItem* Next = FirstItem->Next;
    Free(FirstItem);
    FirstItem = Next;
  }
  ItemMap.Items.clear();
  Free(Ini);
  Ini = nullptr;
  TRefObject::Dispose();
}

TStyleItem* TStylesStore::GetItem(const UnicodeString& Name) {
  const TByteString Key = TByteString::FromUnicode(Name);
  if (const int32_t I = ObjMapIndexOf(ItemMap, Key, true); I > 0)
    return static_cast<TStyleItem*>(ItemMap.Items[size_t(I)].Object);
  // The section is chosen once, here. A later change of SectionOverrideFunc does not reach an item
  // that exists already.
  TStyleItem* Item = New<TStyleItem>(this, Key, FindStyleSection(Name));
  ObjMapAdd(ItemMap, Key, Item);
  Item->Next = FirstItem;
  FirstItem = Item;
  return Item;
}

// The override comes first, so in a light store "btn" can lead to "light_btn" although a section
// "btn" exists. When the override answers nil the ordinary search goes on.
TIniList* TStylesStore::FindStyleSection(const UnicodeString& Name) {
  if (TSectionOverrideFunc F = SectionOverrideFunc)
    if (TIniList* L = F(this, Name)) return L;
  // FindSection answers the file itself for an empty name: that is no section.
  if (!Name.empty())
    if (TIniList* L = TIniFile::FindSection(Ini, Name)) return L;
  return DefaultSection;
}

TIniList* TStylesStore::FollowStatePath(const TByteString& Value) {
  const UnicodeString Path = Value.ToUnicode();
  // For "btn.over" the node is looked up as "btn." and the object "over" is then sought in it; a
  // plain "over" is sought in the section "default". "btn." leaves an empty name and gives nil.
  const size_t Dot = Path.rfind(u'.');
  TIniList* Parent = DefaultSection;
  UnicodeString Name = Path;
  if (Dot != UnicodeString::npos) {
    // The part before the last "." names the node; a path ending in the
    // separator answers that node itself.
    TIniItem* Node = FindIniPath(Ini, Path.substr(0, Dot + 1), u'.', false);
    if (!Node || !Node->InheritsFrom(TIniList::ClassInfo())) return nullptr;
    Parent = static_cast<TIniList*>(Node);
    Name = Path.substr(Dot + 1);
  }
  return Name.empty() ? nullptr : TIniList::FindObject(Parent, Name);
}

TIniList* TStylesStore::FindStateSource(TIniList* List, const UnicodeString& StateName) {
  if (!List || StateName.empty()) return nullptr;
  // A key takes precedence over an object of the same name, and when its path leads nowhere the
  // answer is nil without trying that object. The path is followed once: its target must itself be
  // an object.
  if (TIniItem* Key = TIniList::FindKey(List, StateName)) return FollowStatePath(Key->Value);
  return TIniList::FindObject(List, StateName);
}

TStyleState* TStylesStore::CachedState(TIniList* Source, const UnicodeString& Key) {
  TIniItem* K = TIniList::FindKey(Source, Key);
  if (!K || K->Value.IsEmpty()) return nullptr;
  auto* S = static_cast<TStyleState*>(States->GetItem(TIniItem::ReadInteger(K, -1)));
  // The comparison with Source rejects an index that names a state made for another object.
  return S && S->Source == Source ? S : nullptr;
}

int32_t TStylesStore::AddState(TStyleState* State, TIniList* Source, const UnicodeString& Key) {
  // The code here only appends to States, so an index written into the tree stays valid until the
  // store is disposed. The list takes over the new state's reference.
  const int32_t Index = States->Add(State);
  TIniItem::WriteInteger(TIniList::FindOrAddKey(Source, Key), Index);
  return Index;
}

TStyleState* TStylesStore::ResolveState(TIniList* Section, const UnicodeString& StateName, float Scale) {
  // Tries the given section, then "default", then DefObject. The cache key is written into the
  // object found, not into the section asked, which is what lets sections share a state.
  TIniList* Source = FindStateSource(Section, StateName);
  if (!Source) Source = FindStateSource(DefaultSection, StateName);
  if (!Source) Source = DefObject;
  const UnicodeString Key = CacheKey(Scale);
  if (TStyleState* S = CachedState(Source, Key)) return S;
  if (Scale > 0) {
    // A state made earlier for colours only is adopted at this scale.
    if (TStyleState* S = CachedState(Source, u"%idx0"); S && S->Scale == 0) {
      S->Scale = Scale;
      S->MakeGenerator();
      TIniItem::WriteInteger(TIniList::FindOrAddKey(Source, Key), States->IndexOf(S));
      return S;
    }
  }
  TStyleState* S = New<TStyleState>(this, Scale, Source);
  S->LoadColors();
  if (Scale > 0) S->MakeGenerator();
  const int32_t Index = AddState(S, Source, Key);
  // Lets a later scale 0 request reuse this state, because the colours and font do not depend on
  // the scale.
  if (Scale > 0 && !CachedState(Source, u"%idx0"))
    TIniItem::WriteInteger(TIniList::FindOrAddKey(Source, u"%idx0"), Index);
  return S;
}

TStyleState* TStylesStore::GetStateByName(const UnicodeString& ItemName, const UnicodeString& StateName,
                                          float Scale) {
  return ResolveState(FindStyleSection(ItemName), StateName, Scale);
}

// Asks at scale 0, so a state made just for a colour gets no generator.
TColor TStylesStore::GetItemColor(const UnicodeString& ItemName, const UnicodeString& StateName,
                                  const UnicodeString& Key, TColor Default) {
  return GetStateByName(ItemName, StateName, 0)->ReadColor(Key, Default);
}

TColor TStylesStore::ParseColor(const UnicodeString& Text, TColor Default) {
  return ParseColorDepth(TByteString::FromUnicode(Text), Default, 0);
}

TColor TStylesStore::ParseColorBytes(const TByteString& Text, TColor Default) {
  return ParseColorDepth(Text, Default, 0);
}

TColor TStylesStore::ParseColorDepth(const TByteString& Text, TColor Default, int32_t Depth) {
  const int32_t Len = Text.Length();
  if (Len == 0) return Default;
  const uint8_t First = Text.ByteAt(0);
  if (First == '#') return StringToColor(Text, Default);
  if (First == '-' || (First >= '0' && First <= '9')) {
    // "-"? digits ("." digits)?; whatever follows is ignored.
    const std::span<const uint8_t> B = Text.Bytes();
    // The number's extent is found by hand so that an exponent is not read: "1e5" is position 1. A
    // lone "-" holds no number and counts as position 0, which is MinColor.
    size_t End = First == '-' ? 1 : 0;
    while (End < B.size() && B[End] >= '0' && B[End] <= '9') ++End;
    if (End < B.size() && B[End] == '.') {
      ++End;
      while (End < B.size() && B[End] >= '0' && B[End] <= '9') ++End;
    }
    const char* P = reinterpret_cast<const char*>(B.data());
    float X = 0;
    // Unlike strtod, from_chars ignores the locale, so "." is the decimal separator on any system.
    const auto [Ptr, Ec] = std::from_chars(P, P + End, X);
    if (Ec == std::errc::result_out_of_range)
      X = First == '-' ? -3.0e38f : 3.0e38f;  // a huge position still clamps per channel
    else if (Ec != std::errc())
      X = 0;
    (void)Ptr;
    return StyleRampColor(this, X);
  }
  // Checked after the "#" and number forms, so a chain of 16 names may still end in a colour. A
  // loop such as a = b, b = a stops here with Default.
  if (Depth >= MaxColorNameDepth) return Default;
  TIniItem* Key = TIniList::FindKeyBytes(ThemeSection, Text, 0, Len);
  return Key ? ParseColorDepth(Key->Value, Default, Depth + 1) : Default;
}

TColor TStylesStore::ReadColor(const UnicodeString& KeyName, TColor Default) {
  if (KeyName.empty()) return Default;
  // The key is tried before the number form, so a theme key may have a name that looks like a
  // number; ParseColor would take that name as a position.
  if (TIniItem* Key = TIniList::FindKey(ThemeSection, KeyName)) return ParseColorBytes(Key->Value, Default);
  // A missing key whose name merely starts like a number ("3DShadow") is a
  // name, not a ramp position: its default. A whole number is a position.
  if (KeyName[0] == u'-' || (KeyName[0] >= u'0' && KeyName[0] <= u'9')) {
    size_t End = KeyName[0] == u'-' ? 1 : 0;
    while (End < KeyName.size() && KeyName[End] >= u'0' && KeyName[End] <= u'9') ++End;
    if (End < KeyName.size() && KeyName[End] == u'.') ++End;
    while (End < KeyName.size() && KeyName[End] >= u'0' && KeyName[End] <= u'9') ++End;
    if (End != KeyName.size()) return Default;
  }
  return ParseColor(KeyName, Default);
}

// The callback given to the icon renderer; through it colour names in an icon follow this store's
// theme.
TColor TStylesStore::ResolveIconColour(const UnicodeString& Text, TColor Default) {
  return ReadColor(Text, Default);
}

TImage* TStylesStore::GetIcon(const UnicodeString& Name, int32_t Width, int32_t Height, TColor Color,
                              int32_t Angle) {
  if (Name.empty()) return nullptr;
  TIniList* Icons = TIniFile::FindSection(Ini, u"icons");
  TIniList* Icon = Icons ? TIniList::FindObject(Icons, Name) : nullptr;
  if (!Icon) return nullptr;
  // One renderer serves all icons of the store: LoadVectorIcon must refill it before each render.
  if (!IconRenderer) {
    IconRenderer = New<TVectorIcon>();
    IconRenderer->ResolveColour = TResolveColourFunc::Bind<&TStylesStore::ResolveIconColour>(this);
  }
  if (!LoadVectorIcon(IconRenderer, Icon)) return nullptr;
  return RenderVectorIcon(IconRenderer, Width, Height, Color, Angle);
}

// Takes the caller's reference and returns one. When no copy can be made the same Image comes back
// with its reference untouched, so the caller uses the result in place of its argument either way.
TImage* TStylesStore::AdaptImage(TImage* Image) {
  if (!Dark || !Image) return Image;
  TDirectBitmap* B = CopyImagePixels(Image);
  if (!B) return Image;
  // The index is reversed so that light artwork turns dark: 255 reads Ramp[0], the MinColor
  // channel, while 0 reads Ramp[255] at the MaxColor end. Alpha is left alone.
  const auto Map = [this](uint8_t& C, int32_t Shift) { C = uint8_t(Ramp[255 - C] >> Shift); };
  for (TFColorLine& Row : B->Pixels24)
    for (TFColor& P : Row) Map(P.B, 0), Map(P.G, 8), Map(P.R, 16);
  for (TFColorALine& Row : B->Pixels32)
    for (TFColorA& P : Row) Map(P.B, 0), Map(P.G, 8), Map(P.R, 16);
  TImage* Result = ImageOwningBitmap(B);
  if (!Result) return Image;
  // Released only once the replacement exists, because the failure paths above still return Image.
  ReleaseImage(Image);
  return Result;
}

// Each pixel's luma L = (2 x green + blue + red) div 4 and spread S, the
// largest distance of a channel from L; the spreads are normalised so the
// image's largest becomes 256, and each channel becomes L + S x (the tint's
// channel - L) div 256.
TImage* TintImage(TImage* Image, TColor Color) {
  // Image stays with the caller, unlike in AdaptImage, and a nil result means there was nothing to
  // copy.
  TDirectBitmap* Src = GetImageDirectBitmap(Image);
  if (!Src || Src->GetWidth() < 1 || Src->GetHeight() < 1) return nullptr;
  TDirectBitmap* B = New<TDirectBitmap>(Src->GetWidth(), Src->GetHeight(), pfA8R8G8B8);
  B->CopyFrom(Src);
  const auto Luma = [](const TFColorA& P) { return (2 * int32_t(P.G) + P.B + P.R) / 4; };
  const auto Spread = [](const TFColorA& P, int32_t L) {
    return std::max({std::abs(L - int32_t(P.B)), std::abs(int32_t(P.G) - L), std::abs(int32_t(P.R) - L)});
  };
  // The maximum needs a full pass over the unchanged pixels before the second pass starts to
  // overwrite them.
  int32_t MaxS = 0;
  for (const TFColorALine& Row : B->Pixels32)
    for (const TFColorA& P : Row) MaxS = std::max(MaxS, Spread(P, Luma(P)));
  // With a largest spread of 64 this is 1024, so spread 64 becomes 256 and spread 32 becomes 128.
  // The division truncates, so a largest spread of 100 ends at 255. A purely grey image gives 0,
  // which also avoids dividing by zero.
  const int32_t Norm = MaxS > 0 ? 65536 / MaxS : 0;
  const int32_t TB = int32_t(Color & 255), TG = int32_t((Color >> 8) & 255), TR = int32_t((Color >> 16) & 255);
  for (TFColorALine& Row : B->Pixels32)
    for (TFColorA& P : Row) {
      // Luma and spread are taken before the channels are written, since both depend on all three.
      const int32_t L = Luma(P);
      const int32_t S = Spread(P, L) * Norm / 256;
      // For L 100 and a tint channel of 200, S 256 gives 200, S 128 gives 150 and S 0 leaves the
      // grey value 100.
      P.B = ClampChannel(L + S * (TB - L) / 256);
      P.G = ClampChannel(L + S * (TG - L) / 256);
      P.R = ClampChannel(L + S * (TR - L) / 256);
    }
  return ImageOwningBitmap(B);
}

// ---- the cached stores ----

TStylesStore* LoadStylesStore(int32_t Theme) {
  if (Theme < 0 || Theme > 1) return nullptr;
  platform::StageSpan Stage("styles");
  TStream* Stream = nullptr;
  // The first candidate that yields a stream wins; a file that exists but gives none falls through
  // to the next.
  for (const char16_t* Candidate : StyleFilePaths) {
    const UnicodeString Path = ExpandPath(Candidate);
    if (IsFile(Path) && ReadFile) Stream = ReadFile(Path);
    if (Stream) break;
  }
  if (!Stream && !DefaultStylesText.empty()) Stream = New<TStringStream>(std::string(DefaultStylesText));
  if (!Stream) return nullptr;
  TStylesStore* Store = New<TStylesStore>(Stream, ThemeSectionNames[Theme]);
  // Create has parsed the stream into the tree by now, so the store does not need it any more.
  Free(Stream);
  return Store;
}

TStylesStore* GetStylesStore(int32_t Theme) {
  if (Theme < 0 || Theme > 1) return nullptr;
  if (!Stores[Theme] && !StoreTried[Theme]) {
    // Set before loading, so a failed load asserts once and later calls quietly answer nil.
    StoreTried[Theme] = true;
    Stores[Theme] = LoadStylesStore(Theme);
    SYS_ASSERT(Stores[Theme], "\"styles.txt\" not found!", "kxControlStyles", 309);
  }
  return Stores[Theme];
}

// The theme is read at each call, so after a switch the other store is answered while the first
// stays loaded.
TStylesStore* GetCurrentStylesStore() { return GetStylesStore(DarkTheme ? 1 : 0); }

// Clearing StoreTried lets the next request read the styles again, also for a theme that failed
// before. Items and states obtained earlier must be dropped first, as they do not keep their store
// alive.
void ReleaseStylesStores() {
  for (int32_t T = 0; T < 2; ++T) {
    Free(Stores[T]);
    Stores[T] = nullptr;
    StoreTried[T] = false;
  }
}

TIniList* LightSectionOverride(TStylesStore* Store, const UnicodeString& Name) {
  if (!Store || Store->Dark) return nullptr;
  if (Name != u"btn" && Name != u"spdbtn") return nullptr;
  // When the section is absent, nil sends FindStyleSection on to the plain "btn" or "spdbtn"
  // section.
  return TIniFile::FindSection(Store->Ini, u"light_" + Name);
}

// Has to run before the first item is requested, because an item keeps the section it was made
// with.
void kxControlStyles_Init() { SectionOverrideFunc = LightSectionOverride; }

void kxControlStyles_Final() { ReleaseStylesStores(); }
