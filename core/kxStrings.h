#pragma once
// TStringList: a list of texts with attached objects, optionally sorted and
// optionally case-insensitive (by the user's localized comparison, not by the
// case folding the keyed stores use), with items made on demand and UTF-8 text
// with CR LF line ends in and out; IStrings hands string lists between modules.
//
// A slot may be empty (nil: its item was never made). Empty slots are not ""
// items: they sort before every item, and a search for "" matches them only.
// The list owns its items (one reference each) but not their objects.
// The case-sensitive order is by UTF-16 code unit.

#include <cstdint>

#include "core/KxTypes.h"
#include "core/SysObj.h"
#include "core/kxByteString.h"
#include "core/kxLists.h"
#include "core/kxSort.h"

// One entry: a text and an object that is not owned.
class TStringItem : public TRefObject {
  KX_CLASS(TStringItem, TRefObject)
 public:
  virtual void SetText(const UnicodeString& S) { Text = S; }
  virtual void SetObject(TObject* Obj) { Object = Obj; }
  // Copies Text and Object from Source.
  virtual void Assign(TStringItem* Source);

  UnicodeString Text;
  TObject* Object = nullptr;
};

// The string-list interface the modules hand around.
class IStrings : public IInterface {
 public:
  virtual int32_t GetCount() = 0;
  virtual void SetCount(int32_t N) = 0;
  virtual void Clear() = 0;
  virtual int32_t Add(const UnicodeString& S) = 0;
  virtual bool Insert(int32_t Index, const UnicodeString& S) = 0;
  virtual void Delete(int32_t Index) = 0;
  virtual void CopyStrings(IStrings* Source) = 0;
  virtual UnicodeString Get(int32_t Index) = 0;
  virtual void Put(int32_t Index, const UnicodeString& S) = 0;

 protected:
  ~IStrings() = default;
};

class TStringList : public TSorter, public IStrings {
  KX_CLASS(TStringList, TSorter)
 public:
  // An empty list, case-sensitive, unsorted.
  void Create();
  void Dispose() override;

  int32_t QueryInterface(const TGUID& IID, void*& Obj) override { return TRefObject::QueryInterface(IID, Obj); }
  int32_t AddRef() override { return TRefObject::AddRef(); }
  int32_t Release() override { return TRefObject::Release(); }

  // The sorter: slots compare as described above.
  int32_t GetCount() override;
  int32_t Compare(int32_t Index1, int32_t Index2) override;
  // Key is the address of a UnicodeString.
  int32_t CompareWith(const void* Key, int32_t Index) override;
  void Exchange(int32_t Index1, int32_t Index2) override;
  void Sort() override;
  // First and Last are clamped to the list.
  void SortRange(int32_t First, int32_t Last) override;

  // A new item for slot Index (a hint for subclasses).
  [[nodiscard]] virtual TStringItem* CreateItem(int32_t Index);
  // Equal by CompareStrings.
  virtual bool SameStrings(const UnicodeString& S1, const UnicodeString& S2);
  // Localized and case-insensitive when CaseInsensitive, else by code unit; -1, 0 or 1.
  virtual int32_t CompareStrings(const UnicodeString& S1, const UnicodeString& S2);
  // Items beyond N are freed (objects untouched); new slots are empty.
  void SetCount(int32_t N) override;
  // The item; an empty slot in range gets its item first; nil out of range.
  virtual TStringItem* GetItem(int32_t Index);
  // The text; empty out of range.
  UnicodeString Get(int32_t Index) override;
  // Sets the text (Index in range); a sorted list is sorted again.
  void Put(int32_t Index, const UnicodeString& S) override;
  // Every item is released; objects untouched.
  void Clear() override;
  // With FreeObjects, each object is first detached and released (a
  // TRefObject) or freed; then Clear.
  virtual void ClearObjects(bool FreeObjects);
  // Count and copies of Source's items (text and object).
  virtual void Assign(TStringList* Source);
  // The texts of Source, keeping the objects of kept items.
  virtual void AssignStrings(IStrings* Source);
  // Copies of Source's items appended.
  virtual void AddStrings(TStringList* Source);
  // The texts of Source appended as new items.
  virtual void AddStringsIntf(IStrings* Source);
  int32_t Add(const UnicodeString& S) override;
  // Sorted: at the position Find reports (before an equal text); else at the end.
  virtual int32_t AddObject(const UnicodeString& S, TObject* Obj);
  // Index 0 .. Count; a sorted list is sorted again. False out of range.
  bool Insert(int32_t Index, const UnicodeString& S) override;
  void Delete(int32_t Index) override;
  // Removes the slot, frees its item and returns its object; nil for an empty
  // slot or an index out of range.
  [[nodiscard]] virtual TObject* ExtractObject(int32_t Index);
  // Sorted: the Find position when found, else -1. Unsorted: the first slot
  // with the same text (an empty slot counting as ""), or -1.
  virtual int32_t IndexOf(const UnicodeString& S);
  // The binary search with S as the key. (The sorter's untyped forms are
  // private here, and literals have forms of their own, so a text literal is
  // never taken for a key pointer.)
  virtual bool Find(const UnicodeString& S, int32_t& Index);
  bool Find(const char16_t* S, int32_t& Index) { return Find(UnicodeString(S), Index); }
  // First below 0 counts as 0, Last beyond the end as Count - 1.
  virtual bool FindRange(const UnicodeString& S, int32_t First, int32_t Last, int32_t& Index);
  bool FindRange(const char16_t* S, int32_t First, int32_t Last, int32_t& Index) {
    return FindRange(UnicodeString(S), First, Last, Index);
  }

  // IStrings.CopyStrings replaces the texts.
  void CopyStrings(IStrings* Source) override { AssignStrings(Source); }

  TObject* GetObject(int32_t Index);
  // Index in range.
  void SetObject(int32_t Index, TObject* Obj);
  bool GetSorted() const { return FSorted; }
  void SetSorted(bool Value);
  bool GetCaseInsensitive() const { return FCaseInsensitive; }
  void SetCaseInsensitive(bool Value);
  // The texts as UTF-8, separated by CR LF, no line end after the last.
  TByteString GetTextUTF8();
  // Clear, then one Add per line (CR, LF, CR LF and LF CR end a line; a text
  // ending in a line end gives a last empty line).
  void SetTextUTF8(const TByteString& Text);

 private:
  using TSorter::Find;
  using TSorter::FindRange;
  // A new item appended in a new last slot; nil when the list cannot grow.
  TStringItem* NewItemAtEnd();

  TList* FItems = nullptr;
  bool FCaseInsensitive = false;
  bool FSorted = false;
};

// A counted wrapper that owns one TStringList and offers IStrings over it;
// its CopyStrings appends.
class TStrings : public TRefObject, public IStrings {
  KX_CLASS(TStrings, TRefObject)
 public:
  void Create();
  void Dispose() override;

  int32_t QueryInterface(const TGUID& IID, void*& Obj) override { return TRefObject::QueryInterface(IID, Obj); }
  int32_t AddRef() override { return TRefObject::AddRef(); }
  int32_t Release() override { return TRefObject::Release(); }

  int32_t GetCount() override { return FList->GetCount(); }
  void SetCount(int32_t N) override { FList->SetCount(N); }
  void Clear() override { FList->Clear(); }
  int32_t Add(const UnicodeString& S) override { return FList->Add(S); }
  bool Insert(int32_t Index, const UnicodeString& S) override { return FList->Insert(Index, S); }
  void Delete(int32_t Index) override { FList->Delete(Index); }
  void CopyStrings(IStrings* Source) override { FList->AddStringsIntf(Source); }
  UnicodeString Get(int32_t Index) override { return FList->Get(Index); }
  void Put(int32_t Index, const UnicodeString& S) override { FList->Put(Index, S); }

  TStringList* GetList() const { return FList; }

 private:
  TStringList* FList = nullptr;
};
