/*
 * Finds or makes the texture entry of an image for one texture manager. GetImageTexStore looks for
 * the image's entry list among its bitmap store's attachments and adds one on a miss; GetImageTex
 * then searches that list by manager, drops entries whose manager is gone and adds a new one when
 * none matches. An entry's StoreIndex must stay equal to its slot, since removal goes by index,
 * and Renumber corrects it after a swap.
 */
#include "drawing/kxDev3DImageUtils.h"

#include <utility>

#include "imaging/SysBitmap.h"

namespace {

constexpr const char* ModuleName = "kxDev3DImageUtils";

void Renumber(TObject* Moved, int32_t At) {
  if (Moved && Moved->InheritsFrom(TImageTex::ClassInfo())) static_cast<TImageTex*>(Moved)->StoreIndex = At;
}

}  // namespace

void TImageTexStore::Dispose() {
  // Detached first, so no entry tries to leave the list while it goes.
  const int32_t N = GetCount();
  for (int32_t I = 0; I < N; ++I)
    if (TObject* O = GetItem(I); O && O->InheritsFrom(TImageTex::ClassInfo())) static_cast<TImageTex*>(O)->Store = nullptr;
  ClearDetached();
  TList::Dispose();
}

void TImageTex::Dispose() {
  // The exchange clears Store before the removal, so an entry that was already detached skips this
  // and is not removed twice.
  if (TImageTexStore* S = std::exchange(Store, nullptr)) SwapRemove(S, this, StoreIndex, ModuleName, 85, Renumber);
  StoreIndex = -1;
  TMultiTexture6::Dispose();
}

TImageTexStore* GetImageTexStore(TImage* Image) {
  if (!Image || !Image->Store) return nullptr;
  TBitmapStore* B = Image->Store;
  TList* L = B->LockAttachments(true);
  TImageTexStore* Result = nullptr;
  int32_t I;
  if (L->FindClass(TImageTexStore::ClassInfo(), I)) {
    Result = static_cast<TImageTexStore*>(L->GetItem(I));
  } else {
    Result = New<TImageTexStore>();
    L->Add(Result);
  }
  B->UnlockAttachments();
  return Result;
}

TImageTex* GetImageTex(TImageTexStore* Store, TTextureManager6* Manager, TImage* Image) {
  if (!Store || !Manager) return nullptr;
  TBitmapStore* Owner = Image ? Image->Store : nullptr;
  if (Owner) Owner->LockAttachments(false);
  TImageTex* Result = nullptr;
  for (int32_t I = 0; I < Store->GetCount();) {
    TObject* O = Store->GetItem(I);
    if (!O || !O->InheritsFrom(TImageTex::ClassInfo())) {
      ++I;
      continue;
    }
    auto* E = static_cast<TImageTex*>(O);
    // An entry without a ManagerLock leaves M null and is dropped like one whose manager is gone.
    TTextureManager6* M = nullptr;
    if (E->ManagerLock) {
      E->ManagerLock->Enter();
      M = E->Manager;
      E->ManagerLock->Leave();
    }
    if (!M) {
      // Its manager is gone: detached and freed; the entry moved into its
      // slot is looked at next.
      E->Store = nullptr;
      // Store is already null, so Free(E) does not reach SwapRemove a second time through Dispose.
      SwapRemove(Store, E, I, ModuleName, 85, Renumber);
      Free(E);
      continue;
    }
    if (M == Manager) {
      Result = E;
      break;
    }
    ++I;
  }
  if (!Result) {
    Result = New<TImageTex>(Manager);
    Result->Store = Store;
    Result->StoreIndex = Store->Add(Result);
    if (TSysBitmap* B = GetImageSysBitmap(Image, true, true, true); B && B->GetWidth() > 0 && B->GetHeight() > 0) {
      const TPixelFormat* F = B->GetPixelFormat();
      Result->SetSource(B, false, {0, 0, B->GetWidth(), B->GetHeight()}, 1, 1, F && F->Premultiplied, false);
    }
  }
  if (Owner) Owner->UnlockAttachments();
  return Result;
}
