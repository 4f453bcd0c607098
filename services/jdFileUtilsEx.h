#pragma once
// Folder listings through a callback or into a list of TFileInfo objects,
// filtered by file masks; the stat facts of a path; the executable permission;
// file dates; a few folder lookups and date conversions.
//
// Nothing here raises: a folder that cannot be opened lists nothing, a mask
// that cannot be parsed lists nothing, a failed stat gives False. An entry
// whose target cannot be read (a dangling link) is listed with its own name
// and the link's own facts, never with the facts of the entry before it.

#include <cstdint>
#include <string>

#include "core/SysObj.h"
#include "core/jdExceptions.h"
#include "core/jdTypes.h"
#include "core/kxLists.h"
#include "platform/CarbonFiles.h"
#include "services/jdSystemFolders.h"

enum TSystemLocation : uint8_t { sl_UserHome, sl_Temp };

// One folder entry's facts.
class TFileInfo : public TRefObject {
  KX_CLASS(TFileInfo, TRefObject)
 public:
  // Params.Name from Params.ExtPos on: the extension with its "."; "" when none.
  UnicodeString GetExtension() const;

  TFileParams Params;
};

// The listing callback: True counts the entry; setting Cancel ends the walk
// after this entry.
using TOnReadFile = bool (*)(TObject* Sender, int32_t Index, const TFileParams& Params, bool& Cancel);

// Folder exceptions of the interface; nothing here raises them.
KX_EXCEPTION(EFolderError, Exception)
KX_EXCEPTION(EFolderAccessDenied, EFolderError)
KX_EXCEPTION(EFolderNotFound, EFolderError)

// stat (links followed); False with Params untouched when it fails. Otherwise
// Attributes are cleared and everything is filled from Path's facts.
[[nodiscard]] bool ReadFileParams(const UnicodeString& Path, TFileParams& Params);
[[nodiscard]] bool GetFileParams(const UnicodeString& Path, TFileParams& Params);
[[nodiscard]] bool GetFileAttributes(const UnicodeString& Path, TFileAttributes& Attributes);

// Offers each entry of Folder ("." and ".." skipped, hidden ones included)
// whose name matches Mask ("*" and "*.*" match all) to Callback, passing the
// count so far as Index; the number counted (every match without a callback).
// A mask that cannot be parsed gives 0.
int32_t ListFolder(TObject* Sender, const UnicodeString& Folder, const UnicodeString& Mask,
                   TOnReadFile Callback);
// Adds a new TFileInfo to List (which owns it) for each entry but "." and
// ".."; the number of entries read, "." and ".." included (0 when the folder
// cannot be opened).
int32_t ListFolderInfos(const UnicodeString& Folder, TList* List);
// ListFolderInfos, then every item of List whose name does not match Mask is
// released and removed; the list's count. A mask that cannot be parsed lists
// nothing and gives 0.
int32_t ListFolderInfosMasked(const UnicodeString& Folder, const UnicodeString& Mask, TList* List);

bool HasNoExtension(const UnicodeString& Path);
// For a file without an extension: mode 0755; True when chmod succeeds. Any
// other path is left alone and gives True.
[[nodiscard]] bool MakeExecutable(const UnicodeString& Path);
// The access and modification dates from local date records; the creation
// date cannot be set here and is passed over. True when the dates were set.
[[nodiscard]] bool SetFileDates(const UnicodeString& Path, const TDateTime& Creation, const TDateTime& LastAccess,
                                const TDateTime& LastWrite);

// The user's home or temporary folder (made when missing) without a trailing
// slash; "" for other values or when there is none.
UnicodeString GetSystemLocation(TSystemLocation Location);
// The same lookup for any four-character folder type code.
UnicodeString FindUserFolder(uint32_t FolderType);
// [fa_Directory] when the catalog node flag 0x10 is set.
TFileAttributes NodeFlagsToAttributes(uint16_t Flags);
// "D/M/Y  h:m:s", plain decimals.
std::string DateTimeRecToText(const TDateTime& Rec);
// The record as seconds since 2001-01-01 (milliseconds too with WithMs) in the
// catalog's date form.
void DateTimeRecToUTCDateTime(const TDateTime& Rec, platform::UTCDateTime& Out, bool WithMs);
// The record taken as local time.
void LocalDateTimeRecToUTCDateTime(const TDateTime& Rec, platform::UTCDateTime& Out);
