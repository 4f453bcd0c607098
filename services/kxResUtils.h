#pragma once
// Resource packages: named resources of any bytes, above all icon groups and
// their icon images, in one ".kxres" file.
//
// The package format (all integers little-endian):
//   0        6 bytes  the magic "KXRES0"
//   6        records  in the order they were added: a 32-bit length L, then
//                     L bytes of resource data
//   D        text     the directory: configuration text, UTF-8 with EF BB BF,
//                     one section per resource type ("icogrp", "icon" or the
//                     type's own name), each key a stored resource name whose
//                     value is the decimal offset of the record's length field
//   size - 4 4 bytes  signed 32-bit directory length (size - 4 - D)
// Offsets are read as 32-bit values, so a record must start below 2 GiB; the
// writer refuses one that would not.
//
// The reader trusts nothing in the file: the directory must lie between the
// magic and the trailer and fit the text cap, and every record offset and
// length is checked in 64 bits against the file size before anything is read
// or allocated. What the reader allocates itself stays within the file's
// bytes: the directory text is parsed straight from the package stream (the
// parser's one copy, no second one), a record is read once into the buffer
// that is handed out, and a list's array is made once for its names.
//
// Icon groups have the Windows group-icon directory layout (a 6-byte header
// and 14-byte entries); their icons are PNG files or icon DIBs (colour rows
// and a 1-bit mask), named in the "icon" section by the decimal ID.
//
// Images are the imaging library's business, and imaging builds on services:
// an icon's bytes become an image through the ResIconImageFunc hook, which
// the imaging library installs at start-up. Without it no icon image loads.

#include <cstdint>
#include <vector>

#include "core/HookSlot.h"
#include "core/SysObj.h"
#include "core/jdTypes.h"
#include "services/kxIni.h"
#include "services/kxStream.h"

class TImage;

enum TResBaseType : int32_t { rbt_IconGroup, rbt_Icon, rbt_Custom };

struct TResType {
  TResBaseType BaseType = rbt_IconGroup;
  UnicodeString Name;  // the type's name, for rbt_Custom
};

// The two built-in types (no name).
inline const TResType ResTypeIconGroup{rbt_IconGroup, {}};
inline const TResType ResTypeIcon{rbt_Icon, {}};

// The names of one resource type, in directory order.
class TResList : public TRefObject {
  KX_CLASS(TResList, TRefObject)
 public:
  std::vector<UnicodeString> Names;  // 16 at first, doubled when full
  int32_t Count = 0;
  TResType ResType;

  // Appends Name; its index.
  int32_t Add(const UnicodeString& Name);
};

// A memory stream over a resource's bytes (GetStream's result).
class TMemStream : public TMemoryStream {
  KX_CLASS(TMemStream, TMemoryStream)
};

// An abstract source of named resources.
class TResSource : public TRefObject {
  KX_CLASS(TResSource, TRefObject)
 public:
  // The Index-th name of List(ResType); empty when Index is outside the list.
  virtual void GetName(UnicodeString& Name, const TResType& ResType, int32_t Index);
  // The names of ResType, a new list the caller releases; nil when the source
  // has none to give.
  [[nodiscard]] virtual TResList* List(const TResType& ResType) = 0;
  // The bytes of one resource; empty when it is missing or damaged.
  virtual void ReadData(std::vector<uint8_t>& Data, const TResType& ResType, const UnicodeString& Name) = 0;
  // ReadData's bytes as a new stream at position 0 (the caller releases it);
  // nil when there are none.
  [[nodiscard]] virtual TMemStream* GetStream(const TResType& ResType, const UnicodeString& Name);
};

// The package reader: the stream and the parsed directory stay while open;
// records are read on demand by seeking.
class TKxResSource : public TResSource {
  KX_CLASS(TKxResSource, TResSource)
 public:
  TStream* Stream = nullptr;
  TIniFile* Directory = nullptr;

  // Closes.
  void Dispose() override;
  // Opens the package held by AStream (positioned at 0). Without OwnStream the
  // source takes a reference of its own; either way it holds the stream until
  // closed. False (and closed) for a nil stream, a file below 14 bytes, a wrong
  // magic, a directory outside the file or text that does not load. A stream
  // exception is passed on after the source was closed.
  [[nodiscard]] bool Open(TStream* AStream, bool OwnStream);
  // Releases the directory and the stream.
  void Close();
  // The keys of the type's section, one leading "_" removed; the section is
  // added to the directory in memory when missing. nil when not open.
  [[nodiscard]] TResList* List(const TResType& ResType) override;
  // Names and types match without regard to case. No data (and nothing
  // raised) for a missing name or a record that does not fit the file.
  void ReadData(std::vector<uint8_t>& Data, const TResType& ResType, const UnicodeString& Name) override;
  // ReadData's bytes read straight into the new stream (no second copy).
  TMemStream* GetStream(const TResType& ResType, const UnicodeString& Name) override;

 private:
  // The length of the record of (ResType, Name), with the stream placed at
  // its bytes; -1 when there is none or it does not lie inside the file.
  // Stream exceptions pass on.
  int64_t SeekRecord(const TResType& ResType, const UnicodeString& Name);
};

// The package writer: records are written as they are added, the directory
// and the trailer when the writer is released.
class TKxResWriter : public TRefObject {
  KX_CLASS(TKxResWriter, TRefObject)
 public:
  TStream* Stream = nullptr;
  TIniFile* Directory = nullptr;

  // Takes AStream (an extra reference without OwnStream), empties it and
  // writes the magic. A nil stream asserts and leaves a writer that adds
  // nothing and writes nothing.
  void Create(TStream* AStream, bool OwnStream);
  // Finishes the file (directory with byte-order mark, then its 32-bit
  // length) and releases directory and stream. A stream error here is
  // dropped: releasing never raises.
  void Dispose() override;
  // Copies the resource Name of ResType from Source into the package, stored
  // under Alias when that is not empty. An icon group brings every icon it
  // references (type icon, named by the decimal ID); the first icon that
  // cannot be copied makes the answer false. False, with nothing written,
  // when Source has no such resource, the directory text cannot hold the
  // key or the type's name (an "=" or a line break in it), or the stream's
  // position is beyond 2^31 - 1 (the reader could not address the record).
  // So a resource it accepted is always found again. Stream exceptions are
  // passed on.
  bool AddResource(TResSource* Source, const TResType& ResType, const UnicodeString& Name,
                   const UnicodeString& Alias);
};

// One entry of an icon group.
class TIconDirEntry : public TRefObject {
  KX_CLASS(TIconDirEntry, TRefObject)
 public:
  uint8_t Width = 0;   // 0 means 256
  uint8_t Height = 0;  // 0 means 256
  uint8_t ColorCount = 0;
  uint8_t Reserved = 0;
  uint16_t Planes = 0;  // a stored 0 is read as 1
  uint16_t BitCount = 0;
  uint32_t BytesInRes = 0;
  uint16_t ID = 0;  // the icon resource's name, in decimal

  // Width and Height with 0 counted as 256.
  TSize GetSize() const;
};

using TIconDirEntryArray = std::vector<TIconDirEntry*>;

// An icon group read from a source; picks and loads the image for a size.
class TResIconGroup : public TRefObject {
  KX_CLASS(TResIconGroup, TRefObject)
 public:
  TResSource* Source = nullptr;
  bool OwnSource = false;
  TIconDirEntryArray Entries;
  int32_t Count = 0;

  // An empty group on ASource, which is released with the group when
  // AOwnSource. A nil source asserts and leaves a group that loads nothing.
  void Create(TResSource* ASource, bool AOwnSource);
  // Frees the entries and, when owned, the source.
  void Dispose() override;
  // Reads the group named Name: a header of type 1 with at least one entry,
  // then exactly its entries and nothing more. False (no entries) otherwise.
  [[nodiscard]] bool Load(const UnicodeString& Name);
  // The image of the entry that best fits Width by Height (not resized): an
  // entry of exactly that size (the most bits per pixel among them), else the
  // group's size rule. nil for an empty group or an image that cannot load.
  [[nodiscard]] TImage* ChooseIconImage(int32_t AWidth, int32_t AHeight);
  // The image of entry Index, made by ResIconImageFunc from the icon's bytes.
  // nil when missing, damaged, out of range or without that hook.
  [[nodiscard]] TImage* LoadImage(int32_t Index);

 private:
  void ClearEntries();
};

// The fallback opener for files that are not ".kxres" packages.
using TOpenResFunc = TResSource* (*)(const UnicodeString& FileName);
// Nil unless a client sets it.
extern THookSlot<TOpenResFunc> OpenResFunc;

// The image of one icon resource, read from Stream (its bytes, at position 0;
// the stream stays the caller's): a PNG file through the image loader for
// ".png", else an icon DIB. nil when it is neither; it may raise on damaged
// data. Installed by the imaging library's start-up (SysBitmapLoader); nil
// before, and LoadImage then loads nothing.
using TResIconImageFunc = TImage* (*)(TStream* Stream);
extern THookSlot<TResIconImageFunc> ResIconImageFunc;

// A ".kxres" file (extension compared ignoring case) opened through the
// ReadFile hook; otherwise, or when that fails, OpenResFunc when set. nil
// when nothing opens it; the caller releases the source.
[[nodiscard]] TResSource* OpenResourceFile(const UnicodeString& FileName);
// "icogrp", "icon", or Name for rbt_Custom.
UnicodeString ResTypeName(TResBaseType BaseType, const UnicodeString& Name);
inline UnicodeString ResTypeName(const TResType& ResType) { return ResTypeName(ResType.BaseType, ResType.Name); }
// The stored key: Alias when not empty, else Name, with "_" in front when it
// starts with a digit or "_". An empty result asserts.
UnicodeString ResKeyName(const UnicodeString& Name, const UnicodeString& Alias);
// "file,index": the file name before the last comma (expanded as a path when
// not empty) and the decimal number after it (0 when it is not one); without
// a comma the whole text is the file name and Index is 0.
void SplitIconLocation(const UnicodeString& Location, UnicodeString& FileName, int32_t& Index);
// The image for Width by Height from the icon group a location names: a
// negative index names the group by the decimal text of -Index, any other is
// the index in the package's list of groups. nil when anything is missing.
[[nodiscard]] TImage* LoadIconFromLocation(const UnicodeString& Location, int32_t AWidth, int32_t AHeight);
