#pragma once
// The framework's three file dialogs, as abstract classes a platform
// implements, with one creation hook each. A dialog runs modally and answers
// whether the user confirmed it; its results are left in its fields.
//
// The filter text is pairs of a description and a pattern list, separated by
// "|": "Pictures|*.jpg;*.jpeg|All|*.*". Only the first pair is used.

#include <cstdint>
#include <vector>

#include "core/HookSlot.h"
#include "core/KxTypes.h"
#include "core/SysObj.h"

class TStringList;

// The first entry of a filter.
struct TFilterItem {
  std::vector<UnicodeString> Extensions;  // its length is the capacity (8, then twice the count)
  int32_t Count = 0;
  UnicodeString Description;
};

// The token of Text from Pos (1-based) up to Delimiter or the end; Pos moves
// past the delimiter. With Trim, characters up to 32 go from both ends.
UnicodeString NextFilterToken(const UnicodeString& Text, int32_t& Pos, char16_t Delimiter, bool Trim);
// The first pair of Filter: each pattern loses one leading "*", then one
// leading "."; the first pattern that leaves nothing ends the list, so "*.*"
// gives "*" and a lone "*" ends it.
void ParseFilter(const UnicodeString& Filter, TFilterItem& Item);

class TFrameFormOpenDialog : public TRefObject {
  KX_CLASS(TFrameFormOpenDialog, TRefObject)
 public:
  void Create(TObject* AOwner, intptr_t AOwnerValue);
  void Dispose() override;
  // Clears Files and runs the dialog; True with FileName the first file when
  // it was confirmed with at least one; else FileName empty and False.
  bool Execute();

  TObject* Owner = nullptr;
  intptr_t OwnerValue = 0;
  TStringList* Files = nullptr;  // owned
  int32_t Options = 0;           // bit 0: several files may be chosen
  UnicodeString FileName, InitialDir, Filter, Title;

 protected:
  virtual bool DoExecute(intptr_t AOwnerValue) = 0;
};

class TFrameFormSaveDialog : public TRefObject {
  KX_CLASS(TFrameFormSaveDialog, TRefObject)
 public:
  void Create(TObject* AOwner, intptr_t AOwnerValue);
  bool Execute() { return DoExecute(OwnerValue); }

  TObject* Owner = nullptr;
  intptr_t OwnerValue = 0;
  UnicodeString FileName, Title, Filter;
  int32_t FilterIndex = 0;
  UnicodeString InitialDir, DefaultExt;

 protected:
  virtual bool DoExecute(intptr_t AOwnerValue) = 0;
};

class TFrameFormFolderDialog : public TRefObject {
  KX_CLASS(TFrameFormFolderDialog, TRefObject)
 public:
  void Create(TObject* AOwner, intptr_t AOwnerValue);
  bool Execute() { return DoExecute(OwnerValue); }

  TObject* Owner = nullptr;
  intptr_t OwnerValue = 0;
  UnicodeString Folder;

 protected:
  virtual bool DoExecute(intptr_t AOwnerValue) = 0;
};

using TAllocOpenDialogFunc = TFrameFormOpenDialog* (*)(TObject* Owner);
using TAllocSaveDialogFunc = TFrameFormSaveDialog* (*)(TObject* Owner);
using TAllocFolderDialogFunc = TFrameFormFolderDialog* (*)(TObject* Owner);
// Nil until a platform module installs its dialogs.
extern THookSlot<TAllocOpenDialogFunc> AllocOpenDialogFunc;
extern THookSlot<TAllocSaveDialogFunc> AllocSaveDialogFunc;
extern THookSlot<TAllocFolderDialogFunc> AllocFolderDialogFunc;
// The value a hook passes on: a form's native handle, else 0.
intptr_t DialogOwnerValue(TObject* Owner);
