/*
 * Splits a filter text into a description and bare extensions, and holds the common part of the
 * file dialogs. ParseFilter calls NextFilterToken repeatedly, with the position carrying over
 * between calls. Create stores the owner and a window value that Execute passes to DoExecute; for
 * the open dialog it also makes the list Execute clears.
 */
#include "app/kxFrameDialogs.h"

#include "app/kxForms.h"
#include "core/kxStrings.h"

THookSlot<TAllocOpenDialogFunc> AllocOpenDialogFunc;
THookSlot<TAllocSaveDialogFunc> AllocSaveDialogFunc;
THookSlot<TAllocFolderDialogFunc> AllocFolderDialogFunc;

UnicodeString NextFilterToken(const UnicodeString& Text, int32_t& Pos, char16_t Delimiter, bool Trim) {
  const int32_t Len = int32_t(Text.size());
  if (Pos < 1) Pos = 1;
  if (Trim)
    while (Pos <= Len && Text[size_t(Pos - 1)] <= 32) ++Pos;
  int32_t End = Pos;  // 1-based position of the delimiter, or Len + 1
  while (End <= Len && Text[size_t(End - 1)] != Delimiter) ++End;
  int32_t Last = End - 1;
  if (Trim)
    while (Last >= Pos && Text[size_t(Last - 1)] <= 32) --Last;
  UnicodeString Token = Last >= Pos ? Text.substr(size_t(Pos - 1), size_t(Last - Pos + 1)) : UnicodeString();
  // After the last token this is Len + 2, so a caller looping while Pos <= Len stops.
  Pos = End + 1;
  return Token;
}

void ParseFilter(const UnicodeString& Filter, TFilterItem& Item) {
  Item = TFilterItem();
  int32_t Pos = 1;
  Item.Description = NextFilterToken(Filter, Pos, u'|', true);
  const UnicodeString List = NextFilterToken(Filter, Pos, u'|', true);
  int32_t P = 1;
  // For "*.jpg;*.jpeg" P goes 1, 7, 14 and passes the length 12, leaving "jpg" and "jpeg".
  while (P <= int32_t(List.size())) {
    UnicodeString T = NextFilterToken(List, P, u';', true);
    if (!T.empty() && T[0] == u'*') T.erase(0, 1);
    if (!T.empty() && T[0] == u'.') T.erase(0, 1);
    if (T.empty()) break;
    // Slots from Count on are empty strings, so readers must stop at Count, not at the vector's
    // size.
    if (Item.Count >= int32_t(Item.Extensions.size()))
      Item.Extensions.resize(Item.Extensions.empty() ? 8 : size_t(Item.Count) * 2);
    Item.Extensions[size_t(Item.Count++)] = T;
  }
}

intptr_t DialogOwnerValue(TObject* Owner) {
  if (Owner && Owner->InheritsFrom(TKxForm::ClassInfo())) {
    auto* F = static_cast<TKxForm*>(Owner);
    // A form without a controller falls through to 0, like a null owner.
    if (F->Controller) return F->Controller->GetHandle();
  }
  return 0;
}

void TFrameFormOpenDialog::Create(TObject* AOwner, intptr_t AOwnerValue) {
  TRefObject::Create();
  Owner = AOwner;
  OwnerValue = AOwnerValue;
  Files = New<TStringList>();
}

void TFrameFormOpenDialog::Dispose() {
  if (Files) Free(Files);
  Files = nullptr;
  TRefObject::Dispose();
}

bool TFrameFormOpenDialog::Execute() {
  // Files outlives each run; names left from an earlier one would otherwise count as this run's
  // result.
  Files->Clear();
  if (DoExecute(OwnerValue) && Files->GetCount() > 0) {
    FileName = Files->Get(0);
    return true;
  }
  FileName.clear();
  return false;
}

void TFrameFormSaveDialog::Create(TObject* AOwner, intptr_t AOwnerValue) {
  TRefObject::Create();
  Owner = AOwner;
  OwnerValue = AOwnerValue;
}

void TFrameFormFolderDialog::Create(TObject* AOwner, intptr_t AOwnerValue) {
  TRefObject::Create();
  Owner = AOwner;
  OwnerValue = AOwnerValue;
}
