#include "services/kxIni.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "core/kxByteStringUtils.h"
#include "services/kxText.h"

namespace {

TClass AnyEntry(TClass Class) { return Class ? Class : TIniItem::ClassInfo(); }

bool IsPlain(const TIniItem* Item) { return Item->ClassType() == TIniItem::ClassInfo(); }

// The decimal digits of N ("-" first when negative).
struct TDigits {
  uint8_t Bytes[12];
  int32_t Length;
  explicit TDigits(int32_t N) : Bytes{}, Length(IntToDecimalBytes(N, Bytes, 0, 12)) {}
  std::span<const uint8_t> Span() const { return {Bytes, size_t(Length)}; }
};

// Walks the chain of Hash in List's table, from the highest index down, to the
// first entry Match accepts.
template <class F>
TIniItem* WalkChain(TIniList* List, uint32_t Hash, F Match) {
  if (!List || List->NamedCount == 0) return nullptr;
  const int32_t Slots = List->BuildIniHash();
  if (Slots == 0) return nullptr;
  for (TIniItem* I = List->Buckets[TIniList::SlotOf(Hash, uint32_t(Slots - 1))]; I; I = I->Next)
    if (I->NameHash == Hash && Match(I)) return I;
  return nullptr;
}

inline uint32_t LowerAscii(uint32_t C) { return C - 'A' < 26u ? C + 32 : C; }

// Name equals S[Index .. Index + Count - 1] ignoring case. Names and keys are
// mostly ASCII: two ASCII texts compare byte against unit directly, anything
// else goes through the Unicode comparison.
bool NameIsUnicode(const TIniItem* I, const UnicodeString& S, int32_t Index, int32_t Count) {
  if (I->Name.Length() == Count) {
    const uint8_t* B = I->Name.Data.Data();
    const char16_t* U = S.data() + (Index - 1);
    int32_t K = 0;
    for (; K < Count; ++K) {
      const uint32_t X = B[K], Y = U[K];
      if (X == Y && X < 0x80) continue;  // the usual case: same ASCII character
      if ((X | Y) >= 0x80) break;
      if (LowerAscii(X) != LowerAscii(Y)) return false;
    }
    if (K == Count) return true;
  }
  return I->Name.CompareUnicodeText(S, Index, Count) == 0;
}

// Name = Prefix (ignoring case) followed by exactly Digits.
bool NameIsIndexed(const TIniItem* I, const UnicodeString& Prefix, const TDigits& Digits) {
  const int32_t L = I->Name.Length();
  const int32_t Head = L - Digits.Length;
  if (Head < 0) return false;
  if (std::memcmp(I->Name.Data.Data() + Head, Digits.Bytes, size_t(Digits.Length)) != 0) return false;
  return I->Name.CompareRangeUnicodeText(0, Head, Prefix, 1, int32_t(Prefix.size())) == 0;
}

uint32_t IndexedHash(const UnicodeString& Prefix, const TDigits& Digits) {
  return HashBytes(HashUnicodeIgnoreCase(Prefix, 1, int32_t(Prefix.size())), Digits.Span(), 0, Digits.Length);
}

TByteString IndexedName(const UnicodeString& Prefix, int32_t N) {
  const TDigits Digits(N);
  TByteStringBuilder B;
  B.InsertUnicode(-1, Prefix, 1, int32_t(Prefix.size()));
  B.InsertBytes(-1, Digits.Span(), 0, Digits.Length);
  TByteString R;
  B.Finish(R);
  return R;
}

// Inserts a new plain entry named Name at List's InsertPos; the list keeps it.
TIniItem* InsertNewKey(TIniList* List, const TByteString& AName) {
  TRef<TIniItem> Key = MakeRef<TIniItem>();
  Key->Name = AName;
  if (!InsertIniItem(List, List->InsertPos, Key.Get())) return nullptr;
  return Key.Detach();
}

// Appends Item to List, which takes it over; a failed append frees it.
void AppendNew(TIniList* List, TIniItem* Item) {
  TRef<TIniItem> Guard = TRef<TIniItem>::Adopt(Item);
  if (List->Append(Item) >= 0) (void)Guard.Detach();  // the list holds the reference now
}

// The last line's bytes without indent, terminator and trailing blanks.
TByteString WholeLine(const TIniParserParams& P) {
  int32_t Stop = P.Pos;
  if (P.LineTerm == lt_0D0A || P.LineTerm == lt_0A0D) Stop -= 2;
  else if (P.LineTerm != lt_Eof) Stop -= 1;
  const int32_t From = P.LineStart + P.Indent;
  const uint8_t* T = P.Text.Data.Data();
  while (Stop > From && T[Stop - 1] <= 32 && T[Stop - 1] != 10 && T[Stop - 1] != 13) --Stop;
  return P.Text.Copy(From, Stop - From);
}

}  // namespace

// ---- TIniItem ----

void TIniItem::Dispose() {
  (void)Detach();  // only unlinks it: a disposed entry has no reference left to hand over
  TTextWriter::Dispose();
}

void TIniItem::WriteTo(TTextSaver* Saver) { WriteIndented(Saver, 0); }

void TIniItem::WriteIndented(TTextSaver* Saver, int32_t Indent) {
  if (!Name.IsEmpty() || !Value.IsEmpty()) {
    Saver->WriteSpaces(Indent);
    if (!Name.IsEmpty()) {
      Saver->WriteByteString(Name);
      Saver->WriteAscii("=");
    }
    Saver->WriteByteString(Value);
  }
  Saver->NewLine();
}

bool TIniItem::IsAncestorOf(TIniItem*) { return false; }

void TIniItem::OwnerChanged(bool) {}

TIniItem* TIniItem::Clone() {
  TIniItem* C = New<TIniItem>();
  C->Name = Name;
  C->Value = Value;
  return C;
}

bool TIniItem::IsKey() { return !Name.IsEmpty(); }

bool TIniItem::Detach() {
  if (!Owner) return false;
  TIniItem* Removed = RemoveIniItem(Owner, Index);
  SYS_ASSERT(Removed == this, "TIniItem.Index mismatch", "kxIni", 0);
  return true;
}

void TIniItem::SetName(const TByteString& AName) {
  if (Name.IsEmpty() && AName.IsEmpty()) return;
  if (!Name.IsEmpty() && Name.CompareText(AName, 0, AName.Length()) == 0) {
    Name = AName;  // the same name in other letters: the hash stays
    return;
  }
  TIniList* OldOwner = Owner;
  const int32_t OldIndex = Index;
  const bool Owned = Detach();
  Name = AName;
  // Back into the place it just left, which cannot be refused.
  const bool Back = !Owned || InsertIniItem(OldOwner, OldIndex, this);
  SYS_ASSERT(Back, "TIniItem.SetName: entry not put back", "kxIni", 0);
}

void TIniItem::SetNameText(const UnicodeString& AName) { SetName(TByteString::FromUnicode(AName)); }

void TIniItem::GetRawValue(const TIniItem* Item, TByteString& AValue) {
  AValue = Item ? Item->Value : EmptyByteString;
}

UnicodeString TIniItem::ReadString(const TIniItem* Item) { return Item ? Item->Value.ToUnicode() : UnicodeString(); }

void TIniItem::WriteString(TIniItem* Item, const UnicodeString& Text) {
  if (Item) Item->Value = TByteString::FromUnicode(Text);
}

void TIniItem::ReadList(const TIniItem* Item, TCommaList& List, uint8_t Separator) {
  if (Item) List.Init(Item->Value, Separator);
  else List.Init(EmptyByteString, ',');
}

bool TIniItem::ValueEquals(const TIniItem* Item, const UnicodeString& Text, bool CaseSensitive) {
  if (!Item) return false;
  const int32_t N = int32_t(Text.size());
  return (CaseSensitive ? Item->Value.CompareUnicode(Text, 1, N) : Item->Value.CompareUnicodeText(Text, 1, N)) == 0;
}

int32_t TIniItem::ValueIndex(const TIniItem* Item, std::span<const UnicodeString> Values, bool IgnoreCase,
                             int32_t Default) {
  if (!Item) return Default;
  for (size_t I = 0; I < Values.size(); ++I)
    if (ValueEquals(Item, Values[I], !IgnoreCase)) return int32_t(I);
  return Default;
}

int32_t TIniItem::ReadInteger(const TIniItem* Item, int32_t Default) {
  return Item ? Item->Value.ToIntDef(Default, 0, Item->Value.Length()) : Default;
}

int64_t TIniItem::ReadInt64(const TIniItem* Item, int64_t Default) {
  return Item ? Item->Value.ToInt64Def(Default, 0, Item->Value.Length()) : Default;
}

void TIniItem::WriteInteger(TIniItem* Item, int32_t N) {
  if (Item) Item->Value = TByteString::FromInteger(N);
}

void TIniItem::WriteInt64(TIniItem* Item, int64_t N) {
  if (!Item) return;
  TByteStringBuilder B;
  B.InsertInt64(0, N);
  B.Finish(Item->Value);
}

double TIniItem::ReadFloat(const TIniItem* Item, double Default) {
  return Item ? Item->Value.ToFloatDef(0, Item->Value.Length(), Default) : Default;
}

void TIniItem::WriteFloat(TIniItem* Item, double X) {
  if (Item) Item->Value = TByteString::FromFloat(16, X);
}

bool TIniItem::ReadBool(const TIniItem* Item, bool Default) {
  return Item ? Item->Value.ToBoolDef(Default, 0, Item->Value.Length()) : Default;
}

void TIniItem::WriteBool(TIniItem* Item, bool B) {
  if (Item) Item->Value = TByteString::FromString(B ? "1" : "0");
}

// ---- TIniList ----

void TIniList::Dispose() {
  Clear();
  TIniItem::Dispose();
}

void TIniList::WriteIndented(TTextSaver* Saver, int32_t Indent) { WriteChildren(Saver, Indent); }

bool TIniList::IsAncestorOf(TIniItem* Item) {
  if (Count == 0) return Item == this;  // nothing lies below: no walk up a deep chain
  for (TIniItem* I = Item; I; I = I->Owner)
    if (I == this) return true;
  return false;
}

TIniItem* TIniList::Clone() {
  TRef<TIniList> C = TRef<TIniList>::Adopt(NewEmpty());
  C->Name = Name;
  C->Value = Value;
  C->AppendClones(this);
  C->InsertPos = std::min(InsertPos, C->Count);
  return C.Detach();
}

TIniList* TIniList::NewEmpty() { return New<TIniList>(); }

namespace {
// The entries that the outermost Clear running on this thread still has to
// release. A list released meanwhile (its last reference going inside that
// Clear) adds its own children here instead of releasing them itself, so a
// tree of any depth is released in one loop, not in one nested call per level.
thread_local TIniItemArray* PendingRelease = nullptr;
}  // namespace

void TIniList::Clear() {
  Free(Objects);
  Objects = nullptr;
  const int32_t N = Count;
  TIniItemArray Former = std::move(Items);
  Items = {};
  Buckets = {};
  InsertPos = 0;
  NamedCount = 0;
  Count = 0;
  Former.resize(size_t(N));  // only drops the empty slots: no allocation
  for (TIniItem* C : Former) {
    C->Owner = nullptr;
    C->Index = 0;
    C->Next = nullptr;
  }
  if (PendingRelease) {
    try {
      PendingRelease->insert(PendingRelease->end(), Former.begin(), Former.end());
      return;
    } catch (const std::bad_alloc&) {
      // Out of memory: released right here, one call deeper.
    }
    for (TIniItem* C : Former) Free(C);
    return;
  }
  struct TGuard {
    ~TGuard() { PendingRelease = nullptr; }
  } Guard;
  PendingRelease = &Former;
  for (size_t I = 0; I < Former.size(); ++I) Free(Former[I]);  // Former grows meanwhile
}

bool TIniList::BeginLoad(TTextWriter* Source, TIniParserParams& P) {
  Clear();
  if (!Source) return false;
  if (Source->InheritsFrom(TIniList::ClassInfo())) {
    AppendClones(static_cast<TIniList*>(Source));
    return false;
  }
  WriterToIniParams(P, Source);
  return true;
}

void TIniList::LoadFrom(TTextWriter* Source) {
  TIniParserParams P;
  if (!BeginLoad(Source, P)) return;
  while (P.Pos < P.End) {
    const TIniLineType T = ParseIniLine(P);
    if (T == ilt_Text) continue;
    if (T == ilt_Ident) P.Pos = P.LineStart;  // the key belongs to the content
    if (T != ilt_ObjectEnd) ParseIniList(this, P, nullptr);
    return;
  }
}

int32_t TIniList::Append(TIniItem* Item) { return InsertIniItem(this, Count, Item) ? Item->Index : -1; }

void TIniList::WriteChildren(TTextSaver* Saver, int32_t Indent) {
  for (int32_t I = 0; I < Count; ++I) Items[size_t(I)]->WriteIndented(Saver, Indent);
}

void TIniList::AppendClones(TIniList* Source) {
  if (!Source) return;
  const int32_t N = Source->Count;  // a list cloning itself stops at its old end
  for (int32_t I = 0; I < N && I < Source->Count; ++I) AppendNew(this, Source->Items[size_t(I)]->Clone());
}

int32_t TIniList::BuildIniHash() {
  if (!Buckets.empty()) return int32_t(Buckets.size());
  if (NamedCount == 0) return 0;
  int32_t Slots = 16;
  while (Slots < NamedCount) Slots *= 2;
  Buckets.assign(size_t(Slots), nullptr);
  const uint32_t Mask = uint32_t(Slots - 1);
  for (int32_t I = 0; I < Count; ++I) {
    TIniItem* C = Items[size_t(I)];
    if (C->Name.IsEmpty()) continue;
    C->NameHash = C->Name.HashIgnoreCase(0, C->Name.Length());
    TIniItem*& Head = Buckets[SlotOf(C->NameHash, Mask)];
    C->Next = Head;
    Head = C;
  }
  return Slots;
}

// ---- lookups ----

TIniItem* TIniList::FindChild(TIniList* List, const UnicodeString& AName, TClass Class) {
  return FindChildRange(List, AName, 1, int32_t(AName.size()), Class);
}

TIniItem* TIniList::FindChildRange(TIniList* List, const UnicodeString& Str, int32_t I, int32_t N, TClass Class) {
  if (I < 1) I = 1;
  N = int32_t(std::min<int64_t>(N, int64_t(Str.size()) - I + 1));
  if (N <= 0) return nullptr;
  Class = AnyEntry(Class);
  return WalkChain(List, HashUnicodeIgnoreCase(Str, I, N),
                   [&](TIniItem* C) { return C->InheritsFrom(Class) && NameIsUnicode(C, Str, I, N); });
}

TIniItem* TIniList::FindChildBytes(TIniList* List, const TByteString& Bytes, int32_t I, int32_t N, TClass Class) {
  if (I < 0) I = 0;
  N = Bytes.AvailableCount(I, N);
  if (N <= 0) return nullptr;
  Class = AnyEntry(Class);
  return WalkChain(List, Bytes.HashIgnoreCase(I, N), [&](TIniItem* C) {
    return C->InheritsFrom(Class) && C->Name.CompareText(Bytes, I, N) == 0;
  });
}

TIniItem* TIniList::FindKey(TIniList* List, const UnicodeString& AName) {
  const int32_t N = int32_t(AName.size());
  if (N == 0) return nullptr;
  return WalkChain(List, HashUnicodeIgnoreCase(AName, 1, N),
                   [&](TIniItem* C) { return C->IsKey() && NameIsUnicode(C, AName, 1, N); });
}

TIniItem* TIniList::FindKeyBytes(TIniList* List, const TByteString& Bytes, int32_t I, int32_t N) {
  if (I < 0) I = 0;
  N = Bytes.AvailableCount(I, N);
  if (N <= 0) return nullptr;
  return WalkChain(List, Bytes.HashIgnoreCase(I, N),
                   [&](TIniItem* C) { return C->IsKey() && C->Name.CompareText(Bytes, I, N) == 0; });
}

TIniItem* TIniList::FindOrAddKey(TIniList* List, const UnicodeString& AName) {
  const int32_t N = int32_t(AName.size());
  if (!List || N == 0) return nullptr;
  TIniItem* Found = WalkChain(List, HashUnicodeIgnoreCase(AName, 1, N),
                              [&](TIniItem* C) { return IsPlain(C) && NameIsUnicode(C, AName, 1, N); });
  return Found ? Found : InsertNewKey(List, TByteString::FromUnicode(AName));
}

TIniItem* TIniList::FindOrAddKeyBytes(TIniList* List, const TByteString& Bytes, int32_t I, int32_t N) {
  if (TIniItem* Found = FindKeyBytes(List, Bytes, I, N)) return Found;
  if (I < 0) I = 0;
  N = Bytes.AvailableCount(I, N);
  if (N <= 0) return nullptr;
  return FindOrAddKey(List, Bytes.ToUnicode(I, N));
}

TIniItem* TIniList::FindIndexedChild(TIniList* List, const UnicodeString& AName, int32_t N, TClass Class) {
  if (AName.empty()) return nullptr;
  const TDigits Digits(N);
  Class = AnyEntry(Class);
  return WalkChain(List, IndexedHash(AName, Digits),
                   [&](TIniItem* C) { return C->InheritsFrom(Class) && NameIsIndexed(C, AName, Digits); });
}

TIniItem* TIniList::FindIndexedKey(TIniList* List, const UnicodeString& AName, int32_t N) {
  if (AName.empty()) return nullptr;
  const TDigits Digits(N);
  return WalkChain(List, IndexedHash(AName, Digits),
                   [&](TIniItem* C) { return C->IsKey() && NameIsIndexed(C, AName, Digits); });
}

TIniItem* TIniList::FindOrAddIndexedKey(TIniList* List, const UnicodeString& AName, int32_t N) {
  if (!List || AName.empty()) return nullptr;
  const TDigits Digits(N);
  TIniItem* Found = WalkChain(List, IndexedHash(AName, Digits),
                              [&](TIniItem* C) { return IsPlain(C) && NameIsIndexed(C, AName, Digits); });
  return Found ? Found : InsertNewKey(List, IndexedName(AName, N));
}

TIniObject* TIniList::FindObject(TIniList* List, const UnicodeString& AName) {
  return static_cast<TIniObject*>(FindChild(List, AName, TIniObject::ClassInfo()));
}

TIniObject* TIniList::FindObjectByClass(TIniList* List, const UnicodeString& AClassName) {
  if (!List) return nullptr;
  const int32_t N = TObjectList::GetCount(List->Objects);
  for (int32_t I = 0; I < N; ++I) {
    TIniObject* O = TObjectList::GetObject(List->Objects, I);
    if (O && O->Value.CompareUnicodeText(AClassName, 1, int32_t(AClassName.size())) == 0) return O;
  }
  return nullptr;
}

TIniObject* TIniList::FindObjectByNameAndClass(TIniList* List, const UnicodeString& AName,
                                               const UnicodeString& AClassName) {
  const int32_t N = int32_t(AName.size());
  if (N == 0) return nullptr;
  const TClass Class = TIniObject::ClassInfo();
  return static_cast<TIniObject*>(WalkChain(List, HashUnicodeIgnoreCase(AName, 1, N), [&](TIniItem* C) {
    return C->InheritsFrom(Class) && NameIsUnicode(C, AName, 1, N) &&
           C->Value.CompareUnicodeText(AClassName, 1, int32_t(AClassName.size())) == 0;
  }));
}

TIniObject* TIniList::FirstObject(TIniList* List) {
  return List ? TObjectList::GetObject(List->Objects, 0) : nullptr;
}

TIniObject* TIniList::NextObject(TIniList* List, TIniObject* Object) {
  if (!Object) return nullptr;
  SYS_ASSERT(Object->Owner == List, "", "kxIni", 0);
  if (!Object->Owner) return nullptr;
  return TObjectList::GetObject(Object->Owner->Objects, Object->ListIndex + 1);
}

void TIniList::ReadStringKey(TIniList* List, UnicodeString& Text, const UnicodeString& AName,
                             const UnicodeString& Default) {
  const TIniItem* Key = FindKey(List, AName);
  Text = Key ? ReadString(Key) : Default;
}

bool TIniList::ReadBoolKey(TIniList* List, const UnicodeString& AName, bool Default) {
  return ReadBool(FindKey(List, AName), Default);
}

void TIniList::WriteStringKey(TIniList* List, const UnicodeString& AName, const UnicodeString& Text) {
  WriteString(FindOrAddKey(List, AName), Text);
}

// ---- TObjectList ----

void TObjectList::AddInOrder(TIniList* Obj) {
  if (Count == int32_t(Items.size())) Items.resize(Items.empty() ? 8 : Items.size() * 2, nullptr);
  int32_t P = Count;
  while (P > 0 && Items[size_t(P - 1)]->Index > Obj->Index) --P;
  for (int32_t I = Count; I > P; --I) {
    Items[size_t(I)] = Items[size_t(I - 1)];
    Items[size_t(I)]->ListIndex = I;
  }
  Items[size_t(P)] = Obj;
  Obj->ListIndex = P;
  ++Count;
}

void TObjectList::Delete(int32_t I) {
  if (uint32_t(I) >= uint32_t(Count)) return;
  --Count;
  for (int32_t J = I; J < Count; ++J) {
    Items[size_t(J)] = Items[size_t(J + 1)];
    Items[size_t(J)]->ListIndex = J;
  }
  Items[size_t(Count)] = nullptr;
}

TIniObject* TObjectList::GetObject(const TObjectList* List, int32_t I) {
  if (!List || uint32_t(I) >= uint32_t(List->Count)) return nullptr;
  return static_cast<TIniObject*>(List->Items[size_t(I)]);
}

TIniSection* TSectionList::GetSection(const TSectionList* List, int32_t I) {
  if (!List || uint32_t(I) >= uint32_t(List->Count)) return nullptr;
  return static_cast<TIniSection*>(List->Items[size_t(I)]);
}

// Keeps Owner's list of child objects or sections in step with its children.
static void TrackInOwner(TIniList* Self, TObjectList*& List, bool Added, const char* Mismatch) {
  if (Added) {
    if (!List) List = New<TObjectList>();
    List->AddInOrder(Self);
    return;
  }
  const bool Match = TObjectList::GetCount(List) > Self->ListIndex && List->Items[size_t(Self->ListIndex)] == Self;
  if (List) List->Delete(Self->ListIndex);
  SYS_ASSERT(Match, Mismatch, "kxIni", 0);
}

// ---- TIniSection ----

void TIniSection::Create(bool AddBlank) {
  TIniList::Create();
  if (AddBlank) AppendNew(this, New<TIniItem>());
}

void TIniSection::WriteIndented(TTextSaver* Saver, int32_t Indent) {
  Saver->WriteAscii("[");
  Saver->WriteByteString(Name);
  Saver->WriteAscii("]");
  Saver->NewLine();
  WriteChildren(Saver, Indent);
}

void TIniSection::OwnerChanged(bool Added) {
  // InsertIniItem lets a section into nothing but a file.
  if (!Owner || !Owner->InheritsFrom(TIniFile::ClassInfo())) throw EInvalidCast();
  TIniFile* File = static_cast<TIniFile*>(Owner);
  if (!File->Sections) File->Sections = New<TSectionList>();
  TObjectList* Sections = File->Sections;
  TrackInOwner(this, Sections, Added, "!TIniSection.SectionIndex mismatch");
}

TIniList* TIniSection::NewEmpty() { return New<TIniSection>(false); }

// ---- TIniObject ----

void TIniObject::Create(TIniList* AOwner, const UnicodeString& AName, const UnicodeString& AClassName) {
  TIniList::Create();
  Name = TByteString::FromUnicode(AName);
  Value = TByteString::FromUnicode(AClassName);
  if (!AOwner) return;
  const int32_t N = TObjectList::GetCount(AOwner->Objects);
  const int32_t At = N > 0 ? AOwner->Objects->Items[size_t(N - 1)]->Index + 1 : AOwner->InsertPos;
  const bool Inserted = InsertIniItem(AOwner, At, this);  // the owner keeps New's reference
  SYS_ASSERT(Inserted, "TIniObject.Create: not inserted", "kxIni", 0);
}

void TIniObject::WriteIndented(TTextSaver* Saver, int32_t Indent) {
  Saver->WriteSpaces(Indent);
  Saver->WriteAscii("object");
  if (!Name.IsEmpty() || !Value.IsEmpty()) {
    Saver->WriteAscii(" ");
    Saver->WriteByteString(Name);
    if (!Value.IsEmpty()) {
      Saver->WriteAscii(":");
      Saver->WriteByteString(Value);
    }
  }
  Saver->NewLine();
  WriteChildren(Saver, Indent + 2);
  Saver->WriteSpaces(Indent);
  Saver->WriteAscii("end");
  Saver->NewLine();
}

void TIniObject::OwnerChanged(bool Added) {
  if (!Owner) {
    SYS_ASSERT(false, "", "kxIni", 0);
    return;
  }
  TrackInOwner(this, Owner->Objects, Added, "TIniObject.ObjectIndex mismatch");
}

TIniList* TIniObject::NewEmpty() { return New<TIniObject>(); }

// ---- TIniFile ----

void TIniFile::Create() {
  TIniSection::Create(false);
  Sections = New<TSectionList>();
}

void TIniFile::Dispose() {
  TIniSection::Dispose();
  Free(Sections);
  Sections = nullptr;
}

void TIniFile::WriteIndented(TTextSaver* Saver, int32_t Indent) { WriteChildren(Saver, Indent); }

TIniList* TIniFile::NewEmpty() { return New<TIniFile>(); }

void TIniFile::Clear() {
  if (Sections) {
    Sections->Items = {};
    Sections->Count = 0;
  }
  TIniSection::Clear();
}

void TIniFile::LoadFrom(TTextWriter* Source) {
  TIniParserParams P;
  if (BeginLoad(Source, P)) ParseIniList(this, P, this);
}

TIniList* TIniFile::FindSection(TIniFile* File, const UnicodeString& AName) {
  if (!File || AName.empty()) return File;
  return static_cast<TIniList*>(FindChild(File, AName, TIniSection::ClassInfo()));
}

TIniList* TIniFile::FindOrAddSection(TIniFile* File, const UnicodeString& AName) {
  if (!File || AName.empty()) return File;
  if (TIniList* Found = FindSection(File, AName)) return Found;
  TIniSection* S = New<TIniSection>(true);
  S->Name = TByteString::FromUnicode(AName);
  AppendNew(File, S);
  return S;
}

TIniSection* TIniFile::FindIndexedSection(TIniFile* File, const UnicodeString& AName, int32_t N) {
  return static_cast<TIniSection*>(FindIndexedChild(File, AName, N, TIniSection::ClassInfo()));
}

TIniSection* TIniFile::FindOrAddIndexedSection(TIniFile* File, const UnicodeString& AName, int32_t N) {
  if (!File || AName.empty()) return nullptr;
  if (TIniSection* Found = FindIndexedSection(File, AName, N)) return Found;
  TIniSection* S = New<TIniSection>(true);
  S->Name = IndexedName(AName, N);
  AppendNew(File, S);
  return S;
}

UnicodeString TIniFile::ReadString(TIniFile* File, const UnicodeString& Section, const UnicodeString& Key,
                                   const UnicodeString& Default) {
  const TIniItem* Item = FindKey(FindSection(File, Section), Key);
  return Item ? TIniItem::ReadString(Item) : Default;
}

int32_t TIniFile::ReadInteger(TIniFile* File, const UnicodeString& Section, const UnicodeString& Key,
                              int32_t Default) {
  return TIniItem::ReadInteger(FindKey(FindSection(File, Section), Key), Default);
}

double TIniFile::ReadFloat(TIniFile* File, const UnicodeString& Section, const UnicodeString& Key, double Default) {
  return TIniItem::ReadFloat(FindKey(FindSection(File, Section), Key), Default);
}

bool TIniFile::ReadBool(TIniFile* File, const UnicodeString& Section, const UnicodeString& Key, bool Default) {
  return TIniItem::ReadBool(FindKey(FindSection(File, Section), Key), Default);
}

void TIniFile::ReadList(TIniFile* File, TCommaList& List, const UnicodeString& Section, const UnicodeString& Key,
                        uint8_t Separator) {
  TIniItem::ReadList(FindKey(FindSection(File, Section), Key), List, Separator);
}

namespace {
TIniItem* KeyToWrite(TIniFile* File, const UnicodeString& Section, const UnicodeString& Key) {
  if (!File || Key.empty()) return nullptr;
  return TIniList::FindOrAddKey(TIniFile::FindOrAddSection(File, Section), Key);
}
}  // namespace

void TIniFile::WriteString(TIniFile* File, const UnicodeString& Section, const UnicodeString& Key,
                           const UnicodeString& Text) {
  TIniItem::WriteString(KeyToWrite(File, Section, Key), Text);
}

void TIniFile::WriteInteger(TIniFile* File, const UnicodeString& Section, const UnicodeString& Key, int32_t N) {
  TIniItem::WriteInteger(KeyToWrite(File, Section, Key), N);
}

void TIniFile::WriteFloat(TIniFile* File, const UnicodeString& Section, const UnicodeString& Key, double X) {
  TIniItem::WriteFloat(KeyToWrite(File, Section, Key), X);
}

void TIniFile::WriteBool(TIniFile* File, const UnicodeString& Section, const UnicodeString& Key, bool B) {
  TIniItem::WriteBool(KeyToWrite(File, Section, Key), B);
}

// ---- insertion and removal ----

bool InsertIniItem(TIniList* List, int32_t Index, TIniItem* Item) {
  if (!List || !Item || uint32_t(Index) > uint32_t(List->Count) || Item->IsAncestorOf(List)) return false;
  // Checked before anything moves, so a refused section leaves both lists whole.
  if (Item->InheritsFrom(TIniSection::ClassInfo()) && !List->InheritsFrom(TIniFile::ClassInfo()))
    throw EInvalidCast();

  if (TIniList* Old = Item->Owner) {
    if (Old == List && Item->Index <= Index) {
      if (Index == Item->Index || Index == Item->Index + 1) return true;
      --Index;
    }
    TIniItem* Removed = RemoveIniItem(Old, Item->Index);
    SYS_ASSERT(Removed == Item, "TIniItem.Index mismatch", "kxIni", 0);
    if (Removed != Item) return false;
  }

  TIniItemArray& Items = List->Items;
  if (List->Count == int32_t(Items.size())) Items.resize(Items.empty() ? 16 : Items.size() * 2, nullptr);
  if (List->Count >= int32_t(Items.size())) {
    SYS_ASSERT(false, "", "kxIni", 0);
    return false;
  }
  for (int32_t I = List->Count; I > Index; --I) {
    Items[size_t(I)] = Items[size_t(I - 1)];
    Items[size_t(I)]->Index = I;
  }
  ++List->Count;
  Items[size_t(Index)] = Item;
  Item->Owner = List;
  Item->Index = Index;
  Item->Next = nullptr;

  if (!Item->Name.IsEmpty()) {
    if (!List->Buckets.empty() && int32_t(List->Buckets.size()) > List->NamedCount) {
      const uint32_t Mask = uint32_t(List->Buckets.size() - 1);
      Item->NameHash = Item->Name.HashIgnoreCase(0, Item->Name.Length());
      TIniItem** Link = &List->Buckets[TIniList::SlotOf(Item->NameHash, Mask)];
      while (*Link && (*Link)->Index > Index) Link = &(*Link)->Next;
      Item->Next = *Link;
      *Link = Item;
    } else {
      List->Buckets = {};
    }
    ++List->NamedCount;
  }

  Item->OwnerChanged(true);

  if (Index < List->InsertPos) ++List->InsertPos;
  else if (Item->IsKey()) List->InsertPos = Index + 1;
  SYS_ASSERT(List->InsertPos <= List->Count, "", "kxIni", 0);
  return true;
}

TIniItem* RemoveIniItem(TIniList* List, int32_t Index) {
  if (!List || uint32_t(Index) >= uint32_t(List->Count)) return nullptr;
  TIniItem* Item = List->Items[size_t(Index)];
  Item->OwnerChanged(false);

  if (!Item->Name.IsEmpty()) {
    if (!List->Buckets.empty()) {
      const uint32_t Mask = uint32_t(List->Buckets.size() - 1);
      TIniItem** Link = &List->Buckets[TIniList::SlotOf(Item->NameHash, Mask)];
      while (*Link && *Link != Item) Link = &(*Link)->Next;
      SYS_ASSERT(*Link == Item, "", "kxIni", 0);
      if (*Link == Item) *Link = Item->Next;
    }
    --List->NamedCount;
  }

  --List->Count;
  for (int32_t I = Index; I < List->Count; ++I) {
    List->Items[size_t(I)] = List->Items[size_t(I + 1)];
    List->Items[size_t(I)]->Index = I;
  }
  List->Items[size_t(List->Count)] = nullptr;
  Item->Owner = nullptr;
  Item->Index = 0;
  Item->Next = nullptr;
  if (Index < List->InsertPos) --List->InsertPos;
  return Item;
}

TIniList* IsInOwnerChain(TIniItem* Item, TIniList* List) {
  if (!List) return nullptr;
  for (TIniItem* I = Item; I; I = I->Owner)
    if (I == List) return List;
  return nullptr;
}

// ---- parsing ----
//
// The parser appends every entry at the end of its list (no shifting), copies
// each name and value out of the text once, and finds repeated section
// headers through an index of its own rather than the list's hash table:
// names can be chosen to share one value of the list's hash (the hash step
// has no secret), and a chain of n such sections would cost n comparisons per
// header line. The index is a hash table over a 64-bit hash of the folded
// name keyed with 128 random bits drawn once per process
// (KeyedHashUTF8IgnoreCase), so a text cannot choose names that meet in it:
// a header line costs one short chain and, for a name seen before, about one
// name comparison, whatever the names. Its entries are small nodes of their
// own, as the tree's entries are, beside one array of chain heads: with all
// of them in slots of one block, freed as it grew, the allocator handed the
// heap's top back to the system at every large load, and the next load
// faulted its pages in again (measured: over twice the page faults).
//
// The loaders give the parser a memory budget (MaxIniTreeBytesPerTextByte);
// ParseIniList itself, which callers use on text of their own, has none.

namespace {

thread_local int64_t SectionComparisons = 0;

// The key of the section index, drawn from the system's random source on
// first use; should that fail, from addresses that the loader places at
// random, which still no text can foresee.
const TNameHashKey& SectionIndexKey() {
  static std::once_flag Once;
  static TNameHashKey Key;
  std::call_once(Once, [] {
    TGUID A{}, B{};
    if (CreateSystemGUID(A) == 0 && CreateSystemGUID(B) == 0) {
      std::memcpy(&Key.K0, &A, sizeof(Key.K0));
      std::memcpy(&Key.K1, reinterpret_cast<const uint8_t*>(&B) + 8, sizeof(Key.K1));
      return;
    }
    int Local = 0;
    Key.K0 = uint64_t(reinterpret_cast<uintptr_t>(&Key)) * 0x9E3779B97F4A7C15u;
    Key.K1 = uint64_t(reinterpret_cast<uintptr_t>(&Local)) * 0xC2B2AE3D27D4EB4Fu;
  });
  return Key;
}

// The last section of each name (the one a lookup meets first): chains of
// small nodes (hash, section) from a power of two of buckets, at most one
// node per bucket on average, chosen by the hash's low bits.
class TSectionIndex {
 public:
  struct TNode {
    uint64_t Hash;
    TIniList* Section;
    TNode* Next;
  };
  TSectionIndex() = default;
  TSectionIndex(const TSectionIndex&) = delete;
  TSectionIndex& operator=(const TSectionIndex&) = delete;
  ~TSectionIndex() {
    for (TNode* N : FBuckets)
      while (N) delete std::exchange(N, N->Next);
  }

  // The node of the section named as Bytes[Start, End) ignoring case, else nil.
  TNode* Find(uint64_t Hash, std::span<const uint8_t> Bytes, int32_t Start, int32_t End) {
    if (FBuckets.empty()) return nullptr;
    for (TNode* N = FBuckets[size_t(Hash) & (FBuckets.size() - 1)]; N; N = N->Next) {
      if (N->Hash != Hash) continue;
      ++SectionComparisons;
      const TByteString& Name = N->Section->Name;
      if (CompareUTF8IgnoreCase(Bytes, Name.Bytes(), Start, End, 0, Name.Length()) == 0) return N;
    }
    return nullptr;
  }
  // Files Section under Hash (no section of that name is filed yet).
  void Add(uint64_t Hash, TIniList* Section) {
    if (FCount >= FBuckets.size()) Grow();
    TNode*& Head = FBuckets[size_t(Hash) & (FBuckets.size() - 1)];
    Head = new TNode{Hash, Section, Head};
    ++FCount;
  }

 private:
  void Grow() {
    std::vector<TNode*> Old(FBuckets.empty() ? 16 : FBuckets.size() * 2, nullptr);
    Old.swap(FBuckets);
    const size_t Mask = FBuckets.size() - 1;
    for (TNode* N : Old)
      while (N) {
        TNode* Next = N->Next;
        TNode*& Head = FBuckets[size_t(N->Hash) & Mask];
        N->Next = Head;
        Head = N;
        N = Next;
      }
  }

  std::vector<TNode*> FBuckets;
  size_t FCount = 0;
};

// The keyed hash of a name as the index files it; Ascii tells whether the
// name had only ASCII bytes.
uint64_t IndexHash(std::span<const uint8_t> Bytes, int32_t Start, int32_t End, bool& Ascii) {
  return KeyedHashUTF8IgnoreCase(SectionIndexKey(), Bytes, Start, End, Ascii);
}

uint64_t IndexHash(const TByteString& Name) {
  bool Ascii = false;
  return IndexHash(Name.Bytes(), 0, Name.Length(), Ascii);
}

// The heap the budget counts for a list's place in the section index (the
// figure of the ordered index this one replaced, so the budget's answers stay
// as they were).
constexpr int64_t SectionIndexPlace = 80;

// The heap a block of Size bytes takes from a general-purpose allocator: a
// word of its own, rounded up to 16, at least 32.
constexpr int64_t HeapBlock(int64_t Size) { return std::max<int64_t>(32, (Size + 8 + 15) & ~int64_t(15)); }

// The heap one new entry takes: its instance, the blocks of its name and value
// (each with a header of at most 16 bytes), three slots of its owner's array
// (the array doubles, and both copies live while it moves) and, for a list,
// its slot in the owner's object or section list, an object list of its own
// and a place in the section index.
int64_t EntryCost(const TIniItem* Item) {
  int64_t Cost = HeapBlock(Item->ClassType()->Size) + 3 * int64_t(sizeof(TIniItem*));
  if (!Item->Name.IsEmpty()) Cost += HeapBlock(16 + int64_t(Item->Name.Length()));
  if (!Item->Value.IsEmpty()) Cost += HeapBlock(16 + int64_t(Item->Value.Length()));
  if (Item->InheritsFrom(TIniList::ClassInfo()))
    Cost += 3 * int64_t(sizeof(TIniList*)) + HeapBlock(int64_t(sizeof(TObjectList))) +
            SectionIndexPlace;
  return Cost;
}

// The least any entry costs: a plain entry without name and value.
const int64_t MinEntryCost = HeapBlock(int64_t(sizeof(TIniItem))) + 3 * int64_t(sizeof(TIniItem*));

// The bytes an entry adds to the written form, indentation left out.
int64_t WrittenSize(const TIniItem* Item) {
  const int64_t Name = Item->Name.Length(), Value = Item->Value.Length();
  if (Item->InheritsFrom(TIniObject::ClassInfo()))  // "object name:class" and "end"
    return 6 + (Name + Value > 0 ? 1 + Name : 0) + (Value > 0 ? 1 + Value : 0) + 2 + 3 + 2;
  if (Item->InheritsFrom(TIniSection::ClassInfo())) return 1 + Name + 1 + 2;  // "[name]"
  return (Name > 0 ? Name + 1 : 0) + Value + 2;
}

class TIniTreeBuilder {
 public:
  // TextBytes < 0: no budget.
  TIniTreeBuilder(TIniList* AList, TIniParserParams& AParams, TIniList* AFile, int64_t TextBytes)
      : List(AList), Params(AParams), File(AFile), Top(AList), Budgeted(TextBytes >= 0),
        Limit(MaxIniTreeBytesPerTextByte * std::max<int64_t>(TextBytes, 0) + IniTreeBudgetFloor),
        MaxEntries(std::min(Limit / MinEntryCost + 1,
                            std::max(std::max<int64_t>(TextBytes, 0) / int64_t(sizeof(TIniItem*)),
                                     IniTreeBudgetFloor / MinEntryCost + 1))) {}

  // False when the tree outgrew the budget.
  bool Run() {
    if (!ReadLines()) return false;
    // The same budget against the tree's own written form: the answer is then
    // a property of the tree, and a tree that loads loads again from its text.
    return !Budgeted || Cost <= MaxIniTreeBytesPerTextByte * Written + IniTreeBudgetFloor;
  }

 private:
  // False when the heap the tree takes passed the limit; the parse stops there.
  bool ReadLines() {
    while (Params.Pos < Params.End) {
      const TIniLineType T = ParseIniLine(Params);
      TIniList* Current = Open.empty() ? Top : Open.back();
      switch (T) {
        case ilt_Text:
          Append(Current, NewEntry({}, Params.GetValue()));
          break;
        case ilt_Ident:
          Append(Current, NewEntry(Params.GetKey(), Params.GetValue()));
          break;
        case ilt_Section:
          if (!Open.empty()) {  // closes the innermost block; the line is dropped
            Open.pop_back();
            break;
          }
          if (!File) return true;
          if (!EnterSection()) return true;
          break;
        case ilt_Object: {
          // Past the cap the line is kept as text; its "end" still closes the
          // innermost block, so the tree writes as text that reads back alike.
          if (int32_t(Open.size()) >= MaxIniObjectDepth) {
            Append(Current, NewEntry({}, WholeLine(Params)));
            break;
          }
          TIniObject* O = New<TIniObject>();
          O->Value = Params.GetValue();
          O->Name = Params.GetKey();
          if (!Append(Current, O)) return true;
          Open.push_back(O);
          break;
        }
        case ilt_ObjectEnd:
          if (!Open.empty()) {
            Open.pop_back();
            break;
          }
          if (!File) return true;
          Append(Current, NewEntry({}, TByteString::FromString("end")));
          break;
      }
      if (Budgeted && (Cost > Limit || OverBudget)) return false;
    }
    return true;
  }

  static TIniItem* NewEntry(TByteString AName, TByteString AValue) {
    TIniItem* Item = New<TIniItem>();
    Item->Name = std::move(AName);
    Item->Value = std::move(AValue);
    return Item;
  }

  // Appends Item, which To takes over (a failed append frees it), and keeps
  // the account. Under a budget, To's array doubles only up to MaxEntries,
  // and a list that would need more refuses the text: a text of blank lines
  // would otherwise end with an array larger than itself.
  bool Append(TIniList* To, TIniItem* Item) {
    TRef<TIniItem> Guard = TRef<TIniItem>::Adopt(Item);
    if (Budgeted && To->Count == int32_t(To->Items.size())) {
      const int64_t Grown = std::min<int64_t>(std::max<int64_t>(16, 2 * int64_t(To->Items.size())), MaxEntries);
      if (Grown <= To->Count) {
        OverBudget = true;
        return false;
      }
      To->Items.reserve(size_t(Grown));  // exactly: resize alone may double the capacity
      To->Items.resize(size_t(Grown), nullptr);
    }
    if (To->Append(Item) < 0) return false;
    (void)Guard.Detach();  // the list holds the reference now
    if (Budgeted) {
      Cost += EntryCost(Item);
      Written += WrittenSize(Item);
    }
    return true;
  }

  // Makes the section of the header line current: the last child section of
  // List with that name, else a new one at the end of File. False when File
  // refuses it.
  bool EnterSection() {
    const TStringRef K = Params.Key;
    if (K.Length <= 0) return NewSection() != nullptr;  // an empty name is never found
    if (!Indexed) IndexSections();
    bool Ascii = false;
    const uint64_t Hash = IndexHash(Params.Text.Bytes(), K.Start, K.Start + K.Length, Ascii);
    if (TSectionIndex::TNode* Found = Sections.Find(Hash, Params.Text.Bytes(), K.Start, K.Start + K.Length)) {
      Top = Found->Section;
      return true;
    }
    TIniSection* S = NewSection();
    if (!S) return false;
    // Only a child of List is found by later headers. An ASCII name's copy
    // hashes as the line's key did; any other is hashed as stored, as later
    // lookups compare against the stored bytes.
    if (File == List) Sections.Add(Ascii ? Hash : IndexHash(S->Name), S);
    return true;
  }

  // A new section named as the header line at the end of File, made current;
  // nil when File refuses it.
  TIniSection* NewSection() {
    TIniSection* S = New<TIniSection>(false);
    S->Name = Params.GetKey();
    if (!Append(File, S)) return nullptr;
    Top = S;
    return S;
  }

  // The sections that List holds before the parse, the last of each name kept.
  void IndexSections() {
    Indexed = true;
    for (int32_t I = 0; I < List->Count; ++I) {
      TIniItem* C = List->Items[size_t(I)];
      if (C->Name.IsEmpty() || !C->InheritsFrom(TIniSection::ClassInfo())) continue;
      const uint64_t Hash = IndexHash(C->Name);
      if (TSectionIndex::TNode* Found = Sections.Find(Hash, C->Name.Bytes(), 0, C->Name.Length()))
        Found->Section = static_cast<TIniList*>(C);  // a later one of the same name replaces it
      else
        Sections.Add(Hash, static_cast<TIniList*>(C));
    }
  }

  TIniList* List;
  TIniParserParams& Params;
  TIniList* File;
  TIniList* Top;                 // the current list of the outer level
  std::vector<TIniList*> Open;   // the object blocks open below it
  TSectionIndex Sections;
  bool Indexed = false;
  const bool Budgeted;
  const int64_t Limit;  // for the heap the tree takes
  // The most entries one list may hold: no more than the limit can pay for
  // (every entry costs at least MinEntryCost), and beyond what the floor
  // alone pays for, one per pointer's size of text, so that no list's array
  // outgrows the text it was read from.
  const int64_t MaxEntries;
  bool OverBudget = false;  // a list's array reached MaxEntries
  int64_t Cost = 0;     // the heap the new entries take
  int64_t Written = 0;  // their written form
};

}  // namespace

void ParseIniList(TIniList* List, TIniParserParams& Params, TIniList* File) {
  if (!List) return;
  TIniTreeBuilder(List, Params, File, -1).Run();
}

int64_t IniSectionNameComparisons() { return SectionComparisons; }

// ---- loading ----

namespace {
// Parses Count bytes of Text from Start within the budget for that many bytes.
bool ParseText(TIniList* List, const TByteString& Text, int32_t Start, int32_t Count, TIniList* File) {
  TIniParserParams P;
  P.Text = Text;
  P.Pos = Start;
  P.End = Start + Count;
  return TIniTreeBuilder(List, P, File, Count).Run();
}

// Runs a loader; when it fails, or the heap runs out on the way, the list is
// left empty and the answer is false.
template <class F>
bool Guarded(TIniList* List, F Load) {
  try {
    if (Load()) return true;
  } catch (const std::bad_alloc&) {
  }
  List->Clear();
  return false;
}
}  // namespace

bool LoadIniFromStream(TIniList* List, TStream* Stream) {
  if (!List) return false;
  return Guarded(List, [&] {
    List->Clear();
    TByteString Text;
    if (!LoadTextFromStream(Stream, false, Text)) return false;
    return ParseText(List, Text, 0, Text.Length(), List);
  });
}

bool LoadIniFromFile(TIniList* List, const UnicodeString& FileName) {
  if (!List) return false;
  TStream* S = ReadFile ? ReadFile(FileName) : nullptr;
  if (!S) {
    List->Clear();
    return false;
  }
  TRef<TStream> Guard = TRef<TStream>::Adopt(S);
  return LoadIniFromStream(List, S);
}

TIniFile* LoadIniFile(const UnicodeString& FileName) {
  TRef<TIniFile> F = MakeRef<TIniFile>();
  return LoadIniFromFile(F.Get(), FileName) ? F.Detach() : nullptr;
}

bool LoadIniFromBytes(TIniList* List, const TByteString& Text, int32_t Start, int32_t Count) {
  if (!List) return false;
  return Guarded(List, [&] {
    List->Clear();
    if (Start < 0) Start = 0;
    const int32_t N = Text.AvailableCount(Start, Count);
    if (N < 1) return false;
    return ParseText(List, Text, Start, N, nullptr);
  });
}

bool LoadIniFromStreamPart(TIniList* List, TStream* Stream, int64_t Count) {
  if (!List) return false;
  return Guarded(List, [&] {
    List->Clear();
    if (!Stream) return false;
    try {
      const int64_t N = std::max<int64_t>(0, std::min(Count, Stream->GetSize() - Stream->GetPosition()));
      if (N > MaxTextStreamSize) return false;
      TByteDynArray Bytes = TByteDynArray::Make(int32_t(N));
      if (N > 0 && Stream->Read({Bytes.MutableData(), size_t(N)}, 0, int32_t(N)) != N) return false;
      return ParseText(List, TByteString::FromBytes(Bytes), 0, int32_t(N), nullptr);
    } catch (const EStreamError&) {
      return false;
    }
  });
}

bool LoadIniFromEscapedText(TIniList* List, const TByteString& Text) {
  if (!List) return false;
  return Guarded(List, [&] {
    List->Clear();
    TByteDynArray Plain = TByteDynArray::Make(Text.Length());
    const int32_t N =
        DecodeIniEscapes(Text.Bytes(), {Plain.MutableData(), size_t(Plain.Length())}, 0, Text.Length());
    if (N < 0) return false;
    Plain.SetLength(N);
    return ParseText(List, TByteString::FromBytes(Plain), 0, N, List);
  });
}

// ---- saving ----

namespace {
// Writes through a saver on Stream (not owned) and flushes inside the guard:
// any exception answers false, and the saver is released either way.
template <class F>
bool SaveThroughStream(TStream* Stream, F Write) {
  if (!Stream) return false;
  TRef<TStreamTextSaver> Saver = MakeRef<TStreamTextSaver>(Stream, false);
  try {
    Write(Saver.Get());
    Saver->Flush();
    return true;
  } catch (...) {
    PassIcuError();
    return false;
  }
}
}  // namespace

bool SaveIniToStream(TIniItem* Writer, TStream* Stream, bool WithBOM) {
  if (!Writer) return false;
  return SaveThroughStream(Stream, [&](TTextSaver* Saver) {
    if (WithBOM) Saver->WriteBOM();
    Writer->WriteIndented(Saver, 0);
  });
}

bool SaveIniToFile(TIniItem* Writer, const UnicodeString& FileName) {
  TStream* S = WriteFile ? WriteFile(FileName, false) : nullptr;
  if (!S) return false;
  TRef<TStream> Guard = TRef<TStream>::Adopt(S);
  if (!SaveIniToStream(Writer, S, true)) return false;
  try {
    S->SetSize(S->GetPosition());
    return true;
  } catch (...) {
    PassIcuError();
    return false;
  }
}

bool SaveIniToSaver(TTextSaver* Saver, TIniList* List) {
  if (!Saver || !List) return false;
  try {
    List->WriteChildren(Saver, 0);
    return true;
  } catch (...) {
    PassIcuError();
    return false;
  }
}

bool SaveIniChildrenToStream(TStream* Stream, TIniList* List) {
  if (!List) return false;
  return SaveThroughStream(Stream, [&](TTextSaver* Saver) { List->WriteChildren(Saver, 0); });
}

bool SaveIniToEscapedBytes(TIniItem* Writer, TByteString& Bytes) {
  TRef<TValueTextSaver> Saver = MakeRef<TValueTextSaver>();
  if (Writer) Writer->WriteIndented(Saver.Get(), 0);
  Bytes = Saver->TakeBytes();
  return true;
}

void WriterToIniParams(TIniParserParams& Params, TTextWriter* Writer) {
  TRef<TBytesTextSaver> Saver = MakeRef<TBytesTextSaver>();
  if (Writer) Writer->WriteTo(Saver.Get());
  Params.Text = Saver->TakeBytes();
  Params.Pos = 0;
  Params.End = Params.Text.Length();
}

// ---- paths ----

TIniItem* FindIniPath(TIniList* List, const UnicodeString& Path, char16_t Separator, bool Create) {
  if (Path.empty() || !List) return List;
  TIniList* C = List;
  const int32_t Len = int32_t(Path.size());
  int32_t From = 0;  // 0-based start of the current segment
  for (;;) {
    const size_t Sep = Path.find(Separator, size_t(From));
    if (Sep == UnicodeString::npos) break;
    const int32_t SegLen = int32_t(Sep) - From;
    const UnicodeString Seg = Path.substr(size_t(From), size_t(SegLen));
    if (!C->Owner && C->InheritsFrom(TIniFile::ClassInfo())) {
      TIniList* Next = static_cast<TIniList*>(TIniList::FindChild(C, Seg, TIniSection::ClassInfo()));
      if (!Next && Create) Next = TIniFile::FindOrAddSection(static_cast<TIniFile*>(C), Seg);
      C = Next;
    } else {
      TIniList* Next = Seg.empty() ? TIniList::FirstObject(C) : TIniList::FindObject(C, Seg);
      if (!Next && Create) Next = New<TIniObject>(C, Seg, UnicodeString());  // C holds it
      C = Next;
    }
    if (!C) return nullptr;
    From = int32_t(Sep) + 1;
  }
  if (From >= Len) return C;  // the path ended with the separator
  TIniItem* Found = TIniList::FindChildRange(C, Path, From + 1, Len - From, nullptr);
  if (!Found && Create) Found = TIniList::FindOrAddKey(C, Path.substr(size_t(From)));
  return Found;
}

TIniItem* FindOrAddIniPath(TIniList* List, const UnicodeString& Path) { return FindIniPath(List, Path, u':', true); }

// ---- escapes ----

void EncodeIniValue(TByteString& Result, const UnicodeString& S) {
  // Two passes: the length, then the bytes.
  const size_t N = S.size();
  auto Walk = [&](auto Emit) {
    for (size_t I = 0; I < N; ++I) {
      const char16_t C = S[I];
      if (C == u'\\') {
        Emit('\\');
        Emit('\\');
      } else if (C == 13 || C == 10) {
        if (I + 1 < N && (S[I + 1] == 13 || S[I + 1] == 10) && S[I + 1] != C) ++I;
        Emit('\\');
        Emit('n');
      } else if (C < 0x20) {
        // dropped
      } else if (C < 0x80) {
        Emit(uint8_t(C));
      } else if (C < 0x800) {
        Emit(uint8_t(0xC0 | (C >> 6)));
        Emit(uint8_t(0x80 | (C & 0x3F)));
      } else {
        Emit(uint8_t(0xE0 | (C >> 12)));
        Emit(uint8_t(0x80 | ((C >> 6) & 0x3F)));
        Emit(uint8_t(0x80 | (C & 0x3F)));
      }
    }
  };
  int64_t Length = 0;
  Walk([&](uint8_t) { ++Length; });
  if (Length == 0 || Length > 0x7FFFFFFF) {
    Result = EmptyByteString;
    return;
  }
  TByteDynArray Bytes = TByteDynArray::Make(int32_t(Length));
  uint8_t* P = Bytes.MutableData();
  Walk([&](uint8_t B) { *P++ = B; });
  Result = TByteString::FromBytes(Bytes);
}

int32_t DecodeIniEscapes(std::span<const uint8_t> Source, std::span<uint8_t> Target, int32_t Start, int32_t Count) {
  if (Start < 0) Start = 0;
  const int64_t End = std::min<int64_t>(int64_t(Start) + std::max(Count, 0), int64_t(Source.size()));
  int64_t Out = 0;
  for (int64_t I = Start; I < End; ++I) {
    uint8_t B = Source[size_t(I)];
    if (B == '\\') {
      if (I + 1 >= End) return -1;
      const uint8_t E = Source[size_t(++I)];
      if (E == 'n') {
        if (Out + 2 > int64_t(Target.size())) return -1;
        Target[size_t(Out++)] = 13;
        Target[size_t(Out++)] = 10;
        continue;
      }
      if (E != '\\') return -1;
    }
    if (Out >= int64_t(Target.size())) return -1;
    Target[size_t(Out++)] = B;
  }
  return int32_t(Out);
}

void DecodeIniValue(TByteString& Result, const TByteString& Source, int32_t Start, int32_t Count) {
  if (Start < 0) Start = 0;
  const int32_t N = Source.AvailableCount(Start, Count);
  if (N <= 0) {
    Result = EmptyByteString;
    return;
  }
  TByteDynArray Bytes = TByteDynArray::Make(N);
  const int32_t Got = DecodeIniEscapes(Source.Bytes(), {Bytes.MutableData(), size_t(N)}, Start, N);
  if (Got < 0) {
    Result = EmptyByteString;
    return;
  }
  Bytes.SetLength(Got);
  Result = TByteString::FromBytes(Bytes);
}

void DecodeIniValueText(UnicodeString& Result, const TByteString& Source) {
  TByteString Plain;
  DecodeIniValue(Plain, Source, 0, Source.Length());
  Result = Plain.ToUnicode();
}

// ---- TValueTextSaver ----

void TValueTextSaver::WriteBytes(std::span<const uint8_t> Bytes, int32_t Start, int32_t N) {
  if (Start < 0) Start = 0;
  if (size_t(Start) >= Bytes.size()) return;
  const int32_t End = int32_t(std::min<int64_t>(int64_t(Start) + std::max(N, 0), int64_t(Bytes.size())));
  static constexpr uint8_t Twice[2] = {'\\', '\\'};
  int32_t From = Start;
  for (int32_t I = Start; I < End; ++I) {
    if (Bytes[size_t(I)] != '\\') continue;
    TBytesTextSaver::WriteBytes(Bytes, From, I - From);
    TBytesTextSaver::WriteBytes(Twice, 0, 2);
    From = I + 1;
  }
  TBytesTextSaver::WriteBytes(Bytes, From, End - From);
}

void TValueTextSaver::WriteText(const UnicodeString& S, int32_t Index, int32_t N) {
  if (Index < 1) Index = 1;
  if (size_t(Index) > S.size()) return;
  const int32_t Stop = int32_t(std::min<int64_t>(int64_t(Index) + std::max(N, 0), int64_t(S.size()) + 1));
  static constexpr uint8_t Twice[2] = {'\\', '\\'};
  int32_t From = Index;
  for (int32_t I = Index; I < Stop; ++I) {
    if (S[size_t(I - 1)] != u'\\') continue;
    TBytesTextSaver::WriteText(S, From, I - From);
    TBytesTextSaver::WriteBytes(Twice, 0, 2);
    From = I + 1;
  }
  TBytesTextSaver::WriteText(S, From, Stop - From);
}

void TValueTextSaver::NewLine() {
  static constexpr uint8_t Escape[2] = {'\\', 'n'};
  TBytesTextSaver::WriteBytes(Escape, 0, 2);
}
