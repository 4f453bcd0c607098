#pragma once
// Image textures: every image keeps, in its store's attachment list, one
// TImageTexStore holding a TImageTex per texture manager, so an image uploaded
// once is drawn from its tiles until it or the manager goes.
//
// Ownership: the attachment list owns the store; the store owns its entries
// (each released once, by the store's disposal or by GetImageTex when the
// entry's manager is gone); an entry knows its StoreIndex, and removals swap
// the last entry into the freed slot and renumber it.

#include <cstdint>

#include "core/kxLists.h"
#include "drawing/Dev3DExt2.h"
#include "imaging/kxImage.h"

class TImageTex;

// The image textures of one image.
class TImageTexStore : public TList {
  KX_CLASS(TImageTexStore, TList)
 public:
  // Detaches every entry, then frees it.
  void Dispose() override;
};

// The tiles of one image for one texture manager.
class TImageTex : public TMultiTexture6 {
  KX_CLASS(TImageTex, TMultiTexture6)
 public:
  // Leaves its store (when still listed), then the multi-texture clean-up.
  void Dispose() override;

  TImageTexStore* Store = nullptr;  // nil once detached
  int32_t StoreIndex = -1;
};

// The image's texture store, made and attached on first use; nil for a nil
// image or one without a bitmap store.
TImageTexStore* GetImageTexStore(TImage* Image);
// The store's entry for Manager, else a new one whose source is the image's
// premultiplied level-0 bitmap (not owned, one tile column and row). Entries
// of managers that are gone are freed on the way. Owned by the store.
TImageTex* GetImageTex(TImageTexStore* Store, TTextureManager6* Manager, TImage* Image);
