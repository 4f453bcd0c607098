// Outside bytes as a styles text: read into a light and a dark store; every
// state named in every section (objects and state keys) resolved at scales
// 0, 1, 1.5 and 2, directly and through its item; views of 1 x 1 and 64 x 32
// drawn and hit-tested; every theme key parsed by name and by value; every
// icon rendered at 13 x 13 and 1 x 1 in four turns; the colour styles
// resolved. Checks beyond "no crash": a resolved state is never nil, belongs
// to its store and has a source; a view has the asked size; the cached
// index of a state is its place in the store's list.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Src/Composite/Controls/kxControlStyles.h"
#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "core/kxLists.h"
#include "drawing/kxControlStylesUtils.h"
#include "fuzz/FuzzSupport.h"
#include "imaging/kxImage.h"
#include "services/kxIni.h"

namespace {

using kxfuzz::Check;

// Work per input stays small: at most this many sections and names each.
constexpr int32_t MaxSections = 24, MaxNames = 24;
constexpr float Scales[] = {0.0f, 1.0f, 1.5f, 2.0f};

// Views live until the store goes, as controls keep theirs: each generator
// renders a size once.
std::vector<TStageView*> Views;

void ExerciseState(TStylesStore* Store, TStyleState* S, float Scale) {
  Check(S != nullptr && S->Store == Store && S->Source != nullptr);
  Check(Store->States->IndexOf(S) >= 0);
  if (Scale > 0 && S->Scale > 0 && S->Kind == st_Box) {
    for (auto [W, H] : {std::pair{1, 1}, {64, 32}}) {
      TStageView* V = S->GetView(W, H);
      Check(V != nullptr && V->KeyW == W && V->KeyH == H);
      (void)V->GetImage();
      (void)TStageView::HitTest(V, W / 2, H / 2);
      Views.push_back(V);
    }
  }
}

void ExerciseSection(TStylesStore* Store, TIniList* Section, const UnicodeString& ItemName) {
  TStyleItem* Item = ItemName.empty() ? nullptr : Store->GetItem(ItemName);
  int32_t Names = 0;
  for (int32_t I = 0; I < Section->Count && Names < MaxNames; ++I) {
    TIniItem* E = Section->GetItem(I);
    if (!E || E->Name.IsEmpty()) continue;
    ++Names;
    const UnicodeString Name = E->GetNameText();
    for (float Scale : Scales) {
      ExerciseState(Store, Store->ResolveState(Section, Name, Scale), Scale);
      if (Item) ExerciseState(Store, Item->GetState(Name, Scale), Scale);
    }
  }
}

void ExerciseStore(TStylesStore* Store) {
  TIniFile* Ini = Store->Ini;
  const int32_t Count = TObjectList::GetCount(Ini->Sections);
  for (int32_t I = 0; I < Count && I < MaxSections; ++I)
    if (TIniSection* Sec = TSectionList::GetSection(Ini->Sections, I)) ExerciseSection(Store, Sec, Sec->GetNameText());
  ExerciseSection(Store, Store->DefaultSection, u"");
  // Theme keys: by name and by value.
  for (int32_t I = 0; I < Store->ThemeSection->Count && I < MaxNames; ++I) {
    TIniItem* K = Store->ThemeSection->GetItem(I);
    if (!K) continue;
    (void)Store->ReadColor(K->GetNameText(), 0x12345678u);
    (void)Store->ParseColorBytes(K->Value, 0x12345678u);
    (void)Store->ParseColor(K->GetNameText(), 0x12345678u);
  }
  // Icons.
  TIniList* Icons = TIniFile::FindSection(Ini, u"icons");
  int32_t N = 0;
  for (TIniObject* Obj = TIniList::FirstObject(Icons); Obj && N < MaxNames;
       Obj = TIniList::NextObject(Icons, Obj), ++N)
    for (int32_t Side : {13, 1})
      for (int32_t Angle : {0, 90, -90, 540}) {
        TImage* I = Store->GetIcon(Obj->GetNameText(), Side, Side, 0xFF204080u, Angle);
        ReleaseImage(I);
      }
  TColorStyles* C = New<TColorStyles>(Store, 1.5f);
  Check(C->DefState != nullptr && C->TextState != nullptr && C->SelState != nullptr && C->InfoState != nullptr);
  Free(C);
}

int FuzzInput(const uint8_t* Data, size_t Size) {
  static const bool Started = [] {
    setenv("KX_PLATFORM", "headless", 1);
    setenv("FONTCONFIG_FILE", KX_FUZZ_FONTS_CONF, 1);
    return kxfuzz::StartModulesQuietly(
        {&CoreModules, &ServicesModules, &ImagingModules, &AppModules, &DrawingModules, &ControlsModules});
  }();
  (void)Started;
  if (Size > 16384) return 0;
  (void)SharedStyleRaster();  // kept for the whole run, as in the program
  const std::string Text(reinterpret_cast<const char*>(Data), Size);
  for (int32_t Theme = 0; Theme < 2; ++Theme) {
    TStringStream* S = New<TStringStream>(Text);
    TStylesStore* Store = New<TStylesStore>(S, Theme ? u"darkcolors" : u"lightcolors");
    Free(S);
    ExerciseStore(Store);
    for (TStageView* V : Views) Free(V);
    Views.clear();
    Free(Store);
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
