/*
 * Keeps intrusive, newest-first lists of notifiers and runs them oldest first, stamping each
 * linked item from one counter that all chains share.
 */
#include "app/kxEventUtils.h"

namespace {
// The stamp of the latest link; main thread only.
int32_t NotifyStamp = 0;
}  // namespace

void TCallbackNotifyItem::Notify(TEventPhase Phase, int32_t EventId, TObject* Data) {
  if (CallBack.Assigned()) CallBack(Phase, EventId, Data);
}

void LinkNotifyItem(TNotifyItem* Item, TNotifyItem*& Head) {
  SYS_ASSERT(Item != nullptr, "", "kxEventUtils", 63);
  if (!Item) return;
  Item->FNext = Head;
  Head = Item;
  Item->FStamp = ++NotifyStamp;
}

bool UnlinkNotifyItem(TNotifyItem* Item, TNotifyItem*& Head) {
  // P points at the link that leads to the current item, so removing the head needs no separate
  // case.
  for (TNotifyItem** P = &Head; *P; P = &(*P)->FNext)
    if (*P == Item) {
      *P = Item->FNext;
      Item->FNext = nullptr;
      return true;
    }
  return false;
}

bool NotifyChain(TNotifyItem* Item, TEventPhase Phase, int32_t EventId, TObject* Data) {
  if (!Item) return false;
  // The recursion holds the items down to the oldest before the first callback runs, so one
  // unlinked meanwhile is still called and one newly linked is not part of this pass.
  TRef<TNotifyItem> Hold = TRef<TNotifyItem>::Share(Item);
  NotifyChain(Item->GetNext(), Phase, EventId, Data);
  Item->Notify(Phase, EventId, Data);
  return true;
}

bool NotifyChainUnlessSilent(TNotifyItem* Item, TEventPhase Phase, int32_t EventId, TObject* Data) {
  if (!Item || (Data && Data->InheritsFrom(TSilentData::ClassInfo()))) return false;
  NotifyChain(Item, Phase, EventId, Data);
  return true;
}

void kxEventUtils_Init() { NotifyStamp = 0; }
void kxEventUtils_Final() { NotifyStamp = 0; }
