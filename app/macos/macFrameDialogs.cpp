/*
 * Runs the open, save and folder dialogs on modal platform panels. Init puts creation functions
 * into the shared hooks, so dialogs allocated through them are these classes. DoExecute then
 * copies the dialog's fields into a panel, runs it, and writes the choice back when the answer is
 * OK; on any other answer the fields stay as they were and the result is false. Directories and
 * paths cross the panel boundary as UTF-8 bytes, and Bytes and Text convert between them and the
 * framework's strings.
 */
#include "app/macos/macFrameDialogs.h"

#include "core/kxStrings.h"
#include "core/kxUTF8.h"
#include "platform/Panels.h"
#include "services/jdSystemFolders.h"

namespace {

// -1 marks a character that is no digit, so PercentDecode can test both digits before it combines
// them.
int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

std::string Bytes(const UnicodeString& S) { return UnicodeToUTF8(S); }
// Names from the system keep their bytes; bytes that are no UTF-8 read as U+FFFD.
UnicodeString Text(const std::string& S) {
  return UTF8ToUnicodeReplacing(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(S.data()), S.size()));
}

// The allowed types of a filter's first pair ("*" kept).
std::vector<std::u16string> FilterTypes(const UnicodeString& Filter) {
  TFilterItem F;
  ParseFilter(Filter, F);
  return std::vector<std::u16string>(F.Extensions.begin(), F.Extensions.begin() + F.Count);
}

}  // namespace

std::string PercentDecode(std::string_view Text) {
  std::string R;
  R.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    // Both digits must lie inside the text: in "a%4A" the test at index 1 is 3 < 4, and 4 * 16 +
    // 10 = 74 gives "J".
    if (Text[I] == '%' && I + 2 < Text.size() && HexValue(Text[I + 1]) >= 0 && HexValue(Text[I + 2]) >= 0) {
      R += char(HexValue(Text[I + 1]) * 16 + HexValue(Text[I + 2]));
      I += 2;
      continue;
    }
    R += Text[I];
  }
  return R;
}

UnicodeString FileNameFromSaveUrl(const std::string& Url, const UnicodeString& DefaultExt) {
  UnicodeString Name = Text(Url);
  if (Name.compare(0, 7, u"file://") == 0) Name.erase(0, 7);
  // This runs on the still escaped name, so an added extension goes through the decoding below
  // too.
  if (ExtractFileExt(Name).empty() && !DefaultExt.empty()) Name = ChangeFileExt(Name, DefaultExt);
  return Text(PercentDecode(Bytes(Name)));
}

bool TMacOpenDialog::DoExecute(intptr_t) {
  platform::OpenPanel P;
  P.SetCanChooseFiles(true);
  P.SetCanChooseDirectories(false);
  // Bit 0 of Options allows several files.
  P.SetAllowsMultipleSelection((Options & 1) != 0);
  P.SetNameFieldStringValue(FileName);
  P.SetDirectory(Bytes(InitialDir));
  std::vector<std::u16string> Types = FilterTypes(Filter);
  if (!Types.empty() && Types[0] == u"*") Types.clear();  // every type
  P.SetAllowedFileTypes(Types);
  if (P.RunModal() != platform::PanelOKResponse) return false;
  for (const std::string& Path : P.Paths()) Files->Add(Text(Path));
  return true;
}

bool TMacSaveDialog::DoExecute(intptr_t) {
  platform::SavePanel P;
  // A directory within FileName takes precedence over InitialDir.
  const UnicodeString Dir = ExtractFileDir(FileName, false);
  P.SetDirectory(Bytes(Dir.empty() ? InitialDir : Dir));
  P.SetNameFieldStringValue(ExtractFileName(FileName));
  P.SetAllowedFileTypes(FilterTypes(Filter));
  if (P.RunModal() != platform::PanelOKResponse) return false;
  FileName = FileNameFromSaveUrl(P.URL(), DefaultExt);
  return true;
}

bool TMacFolderDialog::DoExecute(intptr_t) {
  platform::OpenPanel P;
  P.SetCanChooseFiles(false);
  P.SetCanChooseDirectories(true);
  P.SetAllowsMultipleSelection(false);
  P.SetDirectory(Bytes(Folder));
  // The empty test keeps front() below from reading an empty list.
  if (P.RunModal() != platform::PanelOKResponse || P.Paths().empty()) return false;
  Folder = Text(P.Paths().front());
  return true;
}

namespace {
TAllocOpenDialogFunc PrevOpen;
TAllocSaveDialogFunc PrevSave;
TAllocFolderDialogFunc PrevFolder;

TFrameFormOpenDialog* NewOpen(TObject* Owner) { return New<TMacOpenDialog>(Owner, DialogOwnerValue(Owner)); }
TFrameFormSaveDialog* NewSave(TObject* Owner) { return New<TMacSaveDialog>(Owner, DialogOwnerValue(Owner)); }
TFrameFormFolderDialog* NewFolder(TObject* Owner) { return New<TMacFolderDialog>(Owner, DialogOwnerValue(Owner)); }
}  // namespace

// The old hooks are saved before they are replaced, because Final puts them back.
void macFrameDialogs_Init() {
  PrevOpen = AllocOpenDialogFunc;
  PrevSave = AllocSaveDialogFunc;
  PrevFolder = AllocFolderDialogFunc;
  AllocOpenDialogFunc = NewOpen;
  AllocSaveDialogFunc = NewSave;
  AllocFolderDialogFunc = NewFolder;
}

void macFrameDialogs_Final() {
  AllocOpenDialogFunc = PrevOpen;
  AllocSaveDialogFunc = PrevSave;
  AllocFolderDialogFunc = PrevFolder;
}
