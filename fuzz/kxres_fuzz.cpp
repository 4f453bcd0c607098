// Outside bytes as a resource package: open, list every type (icon groups,
// icons and every section of the directory), read every listed resource, load
// every icon group, choose images for three sizes and load each entry's image.
// Checks beyond "no crash": a record is never larger than the file; and every
// resource TKxResWriter accepts into a new package reads back with the same
// bytes from the reopened copy.
//
// Icon pictures are held to 2^22 pixels here (the framework's cap is 2^28,
// which the tests cover): an icon whose DIB header asks for more is not loaded.

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "imaging/kxImage.h"
#include "services/kxResUtils.h"

namespace {

using kxfuzz::Check;

constexpr int32_t MaxNamesPerType = 64;

// True when the icon's DIB header asks for more pixels than the fuzz cap
// (colour and mask planes make the header height twice the picture's).
bool IconTooLarge(TResSource* Source, uint16_t ID) {
  std::vector<uint8_t> D;
  Source->ReadData(D, ResTypeIcon, IntToStr(ID));
  if (D.size() < 12) return false;
  int32_t W, H;
  std::memcpy(&W, D.data() + 4, 4);
  std::memcpy(&H, D.data() + 8, 4);
  const int64_t AW = W < 0 ? -int64_t(W) : W, AH = H < 0 ? -int64_t(H) : H;
  return AW * AH > 2 * kxfuzz::FuzzPixelCap;
}

void Touch(TImage* Img) {
  if (!Img) return;
  TBitmap* B = Img->GetBitmap();
  if (B) Check(int64_t(B->GetWidth()) * B->GetHeight() <= kxfuzz::FuzzPixelCap);
  Free(Img);
}

void IconGroups(TKxResSource* R, const std::vector<UnicodeString>& Names) {
  TRef<TResIconGroup> G = MakeRef<TResIconGroup>(R, false);
  for (const UnicodeString& Name : Names) {
    if (!G->Load(Name)) {
      Check(G->Count == 0);
      continue;
    }
    Check(G->Count >= 1 && size_t(G->Count) == G->Entries.size());
    bool Small = true;
    for (int32_t I = 0; I < G->Count; ++I)
      if (IconTooLarge(R, G->Entries[size_t(I)]->ID)) Small = false;
    if (!Small) continue;
    for (int32_t S : {16, 32, 256}) Touch(G->ChooseIconImage(S, S));
    for (int32_t I = -1; I <= G->Count; ++I) Touch(G->LoadImage(I));
  }
}

std::vector<UnicodeString> Names(TResSource* R, const TResType& T) {
  std::vector<UnicodeString> N;
  TRef<TResList> L = TRef<TResList>::Adopt(R->List(T));
  for (int32_t I = 0; L && I < L->Count && I < MaxNamesPerType; ++I) N.push_back(L->Names[size_t(I)]);
  return N;
}

int FuzzInput(const uint8_t* Data, size_t Size) {
  kxfuzz::StartImagingModules();
  TRef<TMemoryStream> In = MakeRef<TMemoryStream>();
  In->SetBuffer({Data, Size});
  TRef<TKxResSource> R = MakeRef<TKxResSource>();
  if (!R->Open(In.Get(), false)) {
    Check(!R->Stream && !R->Directory);
    return 0;
  }
  std::vector<TResType> Types{ResTypeIconGroup, ResTypeIcon};
  for (int32_t I = 0; I < R->Directory->Sections->Count && I < MaxNamesPerType; ++I)
    Types.push_back({rbt_Custom, R->Directory->Sections->Items[size_t(I)]->GetNameText()});

  TRef<TMemoryStream> Out = MakeRef<TMemoryStream>();
  TKxResWriter* W = New<TKxResWriter>(Out.Get(), false);
  std::vector<std::pair<size_t, UnicodeString>> Copied;
  for (size_t T = 0; T < Types.size(); ++T) {
    const std::vector<UnicodeString> N = Names(R.Get(), Types[T]);
    for (const UnicodeString& Name : N) {
      std::vector<uint8_t> D;
      R->ReadData(D, Types[T], Name);
      Check(D.size() < Size);
      if (D.empty()) continue;
      TRef<TMemStream> S = TRef<TMemStream>::Adopt(R->GetStream(Types[T], Name));
      Check(S && S->GetSize() == int64_t(D.size()) && S->GetPosition() == 0);
      // Refused names (ones the directory text could not hold) are not checked.
      if (W->AddResource(R.Get(), Types[T], Name, {})) Copied.push_back({T, Name});
    }
    if (T == 0) IconGroups(R.Get(), N);
  }
  Free(W);

  if (Copied.empty()) return 0;
  TRef<TKxResSource> Copy = MakeRef<TKxResSource>();
  Check(Copy->Open(Out.Get(), false));
  for (const auto& [T, Name] : Copied) {
    std::vector<uint8_t> A, B;
    R->ReadData(A, Types[T], Name);
    Copy->ReadData(B, Types[T], Name);
    Check(A == B);
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
