/*
 * Implements a list of text items with attached objects, stored in slots of an inner list that may
 * stay empty until an item is needed. GetItem fills an empty slot, while comparison, search and
 * text output read the raw slot and leave it empty. The sorted and case flags steer both order and
 * lookup: Put, Insert and the bulk copies sort again afterwards, and a single Add into a sorted
 * list finds its place by binary search. A counted wrapper owns one such list and forwards to it.
 */
#include "core/kxStrings.h"

#include <string>

#include "core/jdStringUtils.h"
#include "core/kxByteStringLists.h"
#include "core/kxUTF8.h"

namespace {

// Holds one reference of a source interface while it is read.
struct TIntfHold {
  IStrings* Intf;
  explicit TIntfHold(IStrings* I) : Intf(I) {
    if (Intf) Intf->AddRef();
  }
  ~TIntfHold() {
    if (Intf) Intf->Release();
  }
  // A copy would release the single counted reference a second time.
  TIntfHold(const TIntfHold&) = delete;
  TIntfHold& operator=(const TIntfHold&) = delete;
};

}  // namespace

void TStringItem::Assign(TStringItem* Source) {
  if (!Source) return;
  SetText(Source->Text);
  SetObject(Source->Object);
}

// ---- TStringList ----

void TStringList::Create() {
  TSorter::Create();
  FItems = New<TList>();
}

// The other methods use FItems unchecked, so they may run only between Create and Dispose.
void TStringList::Dispose() {
  if (FItems) {
    FItems->Clear();
    Free(FItems);
    FItems = nullptr;
  }
  TSorter::Dispose();
}

int32_t TStringList::GetCount() { return FItems->GetCount(); }

int32_t TStringList::CompareStrings(const UnicodeString& S1, const UnicodeString& S2) {
  if (FCaseInsensitive) return LocaleCompareStr(S1, S2, true);
  const int C = S1.compare(S2);
  return C < 0 ? -1 : (C > 0 ? 1 : 0);
}

// The case-sensitive branch does not go through CompareStrings, so a subclass that overrides one
// must consider the other.
bool TStringList::SameStrings(const UnicodeString& S1, const UnicodeString& S2) {
  if (!FCaseInsensitive) return S1 == S2;
  return CompareStrings(S1, S2) == 0;
}

int32_t TStringList::Compare(int32_t Index1, int32_t Index2) {
  if (Index1 == Index2) return 0;
  auto* A = static_cast<TStringItem*>(FItems->GetItem(Index1));
  auto* B = static_cast<TStringItem*>(FItems->GetItem(Index2));
  if (A && B) return CompareStrings(A->Text, B->Text);
  if (!A && !B) return 0;
  return A ? 1 : -1;
}

int32_t TStringList::CompareWith(const void* Key, int32_t Index) {
  const UnicodeString& S = *static_cast<const UnicodeString*>(Key);
  auto* Item = static_cast<TStringItem*>(FItems->GetItem(Index));
  // An empty key stands for an empty slot: it equals one and comes before an item, even an item
  // whose text is "". This agrees with Compare, which puts empty slots first, as the binary search
  // needs.
  if (S.empty()) return Item ? -1 : 0;
  if (!Item) return 1;
  return CompareStrings(S, Item->Text);
}

void TStringList::Exchange(int32_t Index1, int32_t Index2) { FItems->Exchange(Index1, Index2); }

void TStringList::Sort() { TSorter::Sort(); }

void TStringList::SortRange(int32_t First, int32_t Last) {
  if (First < 0) First = 0;
  if (Last > GetCount() - 1) Last = GetCount() - 1;
  TSorter::SortRange(First, Last);
}

TStringItem* TStringList::CreateItem(int32_t) { return New<TStringItem>(); }

TStringItem* TStringList::GetItem(int32_t Index) {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  auto* Item = static_cast<TStringItem*>(FItems->GetItem(Index));
  if (!Item) {
    Item = CreateItem(Index);
    FItems->SetItem(Index, Item);
  }
  return Item;
}

// Reading the text of an empty slot in range leaves a new item behind in it, through GetItem.
UnicodeString TStringList::Get(int32_t Index) {
  TStringItem* Item = GetItem(Index);
  return Item ? Item->Text : UnicodeString();
}

void TStringList::Put(int32_t Index, const UnicodeString& S) {
  TStringItem* Item = GetItem(Index);
  if (!Item) return;  // out of range: nothing to set
  Item->SetText(S);
  // The sort may move the item, so Index can name a different text afterwards.
  if (FSorted) Sort();
}

TObject* TStringList::GetObject(int32_t Index) {
  auto* Item = static_cast<TStringItem*>(FItems->GetItem(Index));
  return Item ? Item->Object : nullptr;
}

void TStringList::SetObject(int32_t Index, TObject* Obj) {
  if (TStringItem* Item = GetItem(Index)) Item->SetObject(Obj);
}

void TStringList::SetCount(int32_t N) {
  if (N < 0 || N >= TList::MaxListSize) return;
  // Runs from the end down: a count of 5 cut to 3 frees slots 4 and 3, and growing skips the loop.
  // Each slot is emptied first, so the list holds no pointer to a freed item.
  for (int32_t i = GetCount() - 1; i >= N && i >= 0; --i) {
    TObject* Item = FItems->GetItem(i);
    FItems->SetItem(i, nullptr);
    Free(Item);
  }
  FItems->SetCount(N);
}

void TStringList::Clear() { FItems->Clear(); }

void TStringList::ClearObjects(bool FreeObjects) {
  if (FreeObjects) {
    for (int32_t i = 0; i < GetCount(); ++i) {
      auto* Item = static_cast<TStringItem*>(FItems->GetItem(i));
      if (!Item || !Item->Object) continue;
      TObject* Obj = Item->Object;
      // Detached first, so the item does not point at an object that is going away. An object
      // attached to two items is released or freed once for each.
      Item->SetObject(nullptr);
      if (Obj->InheritsFrom(TRefObject::ClassInfo()))
        static_cast<TRefObject*>(Obj)->Release();
      else
        Free(Obj);
    }
  }
  Clear();
}

void TStringList::Assign(TStringList* Source) {
  if (!Source || Source == this) return;
  const int32_t N = Source->GetCount();
  SetCount(N);
  for (int32_t i = 0; i < N; ++i) {
    auto* From = static_cast<TStringItem*>(Source->FItems->GetItem(i));
    // GetItem makes the missing items, so an empty slot of Source becomes an item with text ""
    // here, not an empty slot.
    TStringItem* To = GetItem(i);
    if (From) {
      To->Assign(From);
    } else {
      To->SetText(UnicodeString());
      To->SetObject(nullptr);
    }
  }
  if (FSorted) Sort();
}

void TStringList::AssignStrings(IStrings* Source) {
  if (!Source) return;
  TIntfHold Hold(Source);
  const int32_t N = Source->GetCount();
  SetCount(N);
  // Sets the text on the item and not with Put, which would sort a sorted list after each text and
  // move slots the loop has yet to reach.
  for (int32_t i = 0; i < N; ++i) GetItem(i)->SetText(Source->Get(i));
  if (FSorted) Sort();
}

TStringItem* TStringList::NewItemAtEnd() {
  TStringItem* Item = CreateItem(GetCount());
  // A list that cannot grow any more gives the new item back.
  if (FItems->Add(Item) < 0) {
    Free(Item);
    return nullptr;
  }
  return Item;
}

void TStringList::AddStrings(TStringList* Source) {
  if (!Source) return;
  // The count first: a list appended to itself copies its items once.
  const int32_t N = Source->GetCount();
  for (int32_t i = 0; i < N; ++i) {
    TStringItem* Item = NewItemAtEnd();
    if (!Item) break;
    // New items go to the end, so the slots being read stay put even when Source is this list; the
    // order is restored by one sort after the loop.
    if (auto* From = static_cast<TStringItem*>(Source->FItems->GetItem(i))) Item->Assign(From);
  }
  if (FSorted) Sort();
}

void TStringList::AddStringsIntf(IStrings* Source) {
  if (!Source) return;
  TIntfHold Hold(Source);
  const int32_t N = Source->GetCount();
  for (int32_t i = 0; i < N; ++i) {
    TStringItem* Item = NewItemAtEnd();
    if (!Item) break;
    Item->SetText(Source->Get(i));
  }
  if (FSorted) Sort();
}

int32_t TStringList::Add(const UnicodeString& S) { return AddObject(S, nullptr); }

int32_t TStringList::AddObject(const UnicodeString& S, TObject* Obj) {
  int32_t Index = GetCount();
  // Find replaces the end position with the sorted one: adding "b" to "a", "c" gives 1.
  if (FSorted) Find(S, Index);
  TStringItem* Item = CreateItem(Index);
  Item->SetText(S);
  Item->SetObject(Obj);
  if (!FItems->Insert(Index, Item)) {
    Free(Item);
    return -1;
  }
  return Index;
}

bool TStringList::Insert(int32_t Index, const UnicodeString& S) {
  if (Index < 0 || Index > GetCount()) return false;
  TStringItem* Item = CreateItem(Index);
  Item->SetText(S);
  if (!FItems->Insert(Index, Item)) {
    Free(Item);
    return false;
  }
  if (FSorted) Sort();
  return true;
}

// The returned object is dropped, not freed; whoever owns it must still hold it.
void TStringList::Delete(int32_t Index) { static_cast<void>(ExtractObject(Index)); }

TObject* TStringList::ExtractObject(int32_t Index) {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  auto* Item = static_cast<TStringItem*>(FItems->Extract(Index));
  if (!Item) return nullptr;
  // Read before the item is freed, since the item holds the pointer.
  TObject* Obj = Item->Object;
  Free(Item);
  return Obj;
}

int32_t TStringList::IndexOf(const UnicodeString& S) {
  // The two modes treat "" differently: in a list whose one item has the text "", the unsorted
  // scan returns 0 and the sorted search returns -1.
  if (FSorted) {
    int32_t Index;
    return Find(S, Index) ? Index : -1;
  }
  for (int32_t i = 0, N = GetCount(); i < N; ++i) {
    auto* Item = static_cast<TStringItem*>(FItems->GetItem(i));
    if (SameStrings(Item ? Item->Text : UnicodeString(), S)) return i;
  }
  return -1;
}

bool TStringList::Find(const UnicodeString& S, int32_t& Index) { return TSorter::Find(&S, Index); }

bool TStringList::FindRange(const UnicodeString& S, int32_t First, int32_t Last, int32_t& Index) {
  if (First < 0) First = 0;
  if (Last > GetCount() - 1) Last = GetCount() - 1;
  return TSorter::FindRange(&S, First, Last, Index);
}

void TStringList::SetSorted(bool Value) {
  if (Value == FSorted) return;
  FSorted = Value;
  if (Value) Sort();
}

void TStringList::SetCaseInsensitive(bool Value) {
  if (Value == FCaseInsensitive) return;
  FCaseInsensitive = Value;
  if (FSorted) Sort();
}

TByteString TStringList::GetTextUTF8() {
  const int32_t N = GetCount();
  std::string Text;
  for (int32_t i = 0; i < N; ++i) {
    // The separator goes before each slot but the first, so "a", an empty slot and "b" give "a",
    // CR LF, CR LF, "b".
    if (i > 0) Text += "\r\n";
    auto* Item = static_cast<TStringItem*>(FItems->GetItem(i));
    if (Item) Text += UnicodeToUTF8(Item->Text);
  }
  return TByteString::FromString(Text);
}

void TStringList::SetTextUTF8(const TByteString& Text) {
  Clear();
  int32_t Pos = 0, Len = 0;
  if (!FindLineEnd(Text, 0, Len)) return;
  do {
    // In a sorted list Add places each line by its text, so the line order of Text is not kept.
    Add(Text.ToUnicode(Pos, Len));
  } while (NextLine(Text, Pos, Len));
}

// ---- TStrings ----

void TStrings::Create() {
  TRefObject::Create();
  FList = New<TStringList>();
}

void TStrings::Dispose() {
  Free(FList);
  FList = nullptr;
  TRefObject::Dispose();
}
