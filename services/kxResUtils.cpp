#include "services/kxResUtils.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

#include "core/kxStringUtils.h"
#include "services/jdSystemFolders.h"
#include "services/kxFileUtils.h"
#include "services/kxText.h"

THookSlot<TOpenResFunc> OpenResFunc;
THookSlot<TResIconImageFunc> ResIconImageFunc;

namespace {

constexpr uint8_t ResMagic[6] = {'K', 'X', 'R', 'E', 'S', '0'};
// The magic and the smallest possible rest (8 bytes). A package without any
// resource (magic, byte-order mark, trailer: 13 bytes) stays below it.
constexpr int64_t MinPackageSize = 14;
constexpr int64_t IconDirHeaderSize = 6;
constexpr int64_t IconDirEntrySize = 14;

// Count bytes from the stream's position; false when it gives fewer.
bool ReadFully(TStream* Stream, uint8_t* Dest, int64_t Count) {
  while (Count > 0) {
    const int32_t Chunk = int32_t(std::min<int64_t>(Count, std::numeric_limits<int32_t>::max()));
    const int32_t Got = Stream->Read(std::span<uint8_t>(Dest, size_t(Chunk)), 0, Chunk);
    if (Got <= 0) return false;
    Dest += Got;
    Count -= Got;
  }
  return true;
}

// Count bytes of a source stream from Start, read-only, so the directory is
// parsed from the package stream without a copy of its own. The source must
// outlive the part. The first exception of the source is kept (the text
// loader absorbs it) so that the caller can pass it on.
class TStreamPart : public TStream {
  KX_CLASS(TStreamPart, TStream)
 public:
  void Create(TStream* ASource, int64_t AStart, int64_t ACount) {
    TStream::Create();
    FSource = ASource;
    FStart = AStart;
    FCount = ACount;
  }
  int64_t GetPosition() override { return FPosition; }
  void SetPosition(int64_t Position) override { FPosition = std::clamp<int64_t>(Position, 0, FCount); }
  int64_t GetSize() override { return FCount; }
  void SetSize(int64_t) override { throw EStreamWriteError(); }
  int32_t Read(std::span<uint8_t> Buffer, int32_t Offset, int32_t Count) override {
    const int32_t N = int32_t(std::clamp<int64_t>(FCount - FPosition, 0, Count));
    if (N <= 0) return 0;
    try {
      FSource->SetPosition(FStart + FPosition);
      const int32_t Got = FSource->Read(Buffer, Offset, N);
      if (Got > 0) FPosition += Got;
      return Got;
    } catch (...) {
      if (!Raised) Raised = std::current_exception();
      throw;
    }
  }
  int32_t Write(std::span<const uint8_t>, int32_t, int32_t) override { throw EStreamWriteError(); }

  std::exception_ptr Raised;

 private:
  TStream* FSource = nullptr;
  int64_t FStart = 0, FCount = 0, FPosition = 0;
};

uint16_t Word(const uint8_t* P) { return uint16_t(P[0] | (P[1] << 8)); }
uint32_t LongWord(const uint8_t* P) {
  return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
}

// True when the key, written into the section of a directory, is found again
// with its value after the text is read back. Names holding "=", line breaks
// or leading blanks, or section names the text cannot hold, would otherwise
// be written and then lost without a word.
bool DirectoryKeeps(const UnicodeString& Section, const UnicodeString& Key, const UnicodeString& Value) {
  TRef<TIniFile> F = MakeRef<TIniFile>();
  TIniFile::WriteString(F.Get(), Section, Key, Value);
  TRef<TStringStream> Text = MakeRef<TStringStream>();
  if (!SaveIniToStream(F.Get(), Text.Get(), true)) return false;
  Text->SetPosition(0);
  TRef<TIniFile> Back = MakeRef<TIniFile>();
  return LoadIniFromStream(Back.Get(), Text.Get()) &&
         TIniFile::ReadString(Back.Get(), Section, Key, {}) == Value && !Value.empty();
}

}  // namespace

// ---- names ----

UnicodeString ResTypeName(TResBaseType BaseType, const UnicodeString& Name) {
  switch (BaseType) {
    case rbt_IconGroup:
      return u"icogrp";
    case rbt_Icon:
      return u"icon";
    default:
      return Name;
  }
}

UnicodeString ResKeyName(const UnicodeString& Name, const UnicodeString& Alias) {
  UnicodeString S = Alias.empty() ? Name : Alias;
  SYS_ASSERT(!S.empty(), "", "kxResUtils", 0);
  // Names that start like a number or like an escaped name get one "_" more,
  // which List takes off again.
  if (!S.empty() && ((S[0] >= u'0' && S[0] <= u'9') || S[0] == u'_')) S.insert(S.begin(), u'_');
  return S;
}

// ---- TResList ----

int32_t TResList::Add(const UnicodeString& Name) {
  if (size_t(Count) >= Names.size()) Names.resize(Names.empty() ? 16 : Names.size() * 2);
  Names[size_t(Count)] = Name;
  return Count++;
}

// ---- TResSource ----

void TResSource::GetName(UnicodeString& Name, const TResType& ResType, int32_t Index) {
  Name.clear();
  TRef<TResList> L = TRef<TResList>::Adopt(List(ResType));
  if (L && Index >= 0 && Index < L->Count) Name = L->Names[size_t(Index)];
}

TMemStream* TResSource::GetStream(const TResType& ResType, const UnicodeString& Name) {
  std::vector<uint8_t> Data;
  ReadData(Data, ResType, Name);
  if (Data.empty() || int64_t(Data.size()) > MaxMemoryStreamSize) return nullptr;
  TMemStream* S = New<TMemStream>();
  S->SetBuffer(Data);
  return S;
}

// ---- TKxResSource ----

void TKxResSource::Dispose() {
  Close();
  TResSource::Dispose();
}

void TKxResSource::Close() {
  Free(Directory);
  Directory = nullptr;
  Free(Stream);
  Stream = nullptr;
}

bool TKxResSource::Open(TStream* AStream, bool OwnStream) {
  Close();
  if (!AStream) return false;
  if (!OwnStream) AStream->AddRef();
  Stream = AStream;
  bool Result = false;
  try {
    Stream->SetPosition(0);
    const int64_t Size = Stream->GetSize();
    uint8_t Magic[sizeof(ResMagic)];
    if (Size >= MinPackageSize && ReadFully(Stream, Magic, sizeof(Magic)) &&
        std::memcmp(Magic, ResMagic, sizeof(Magic)) == 0) {
      const int64_t T = Size - 4;
      Stream->SetPosition(T);
      const int64_t N = Stream->ReadLongInt();  // signed: a negative length lands above T
      const int64_t D = T - N;
      // The directory lies between the magic and the trailer and is text of
      // a size the text reader accepts; the parser reads it straight from
      // the package stream.
      if (D >= int64_t(sizeof(ResMagic)) && D <= T && N <= MaxTextStreamSize) {
        TRef<TStreamPart> Text = MakeRef<TStreamPart>(Stream, D, N);
        Directory = New<TIniFile>();
        Result = LoadIniFromStream(Directory, Text.Get());
        if (Text->Raised) std::rethrow_exception(Text->Raised);
      }
    }
  } catch (...) {
    Close();
    throw;
  }
  if (!Result) Close();
  return Result;
}

TResList* TKxResSource::List(const TResType& ResType) {
  if (!Stream || !Directory) return nullptr;
  TIniList* Section = TIniFile::FindOrAddSection(Directory, ResTypeName(ResType));
  TResList* L = New<TResList>();
  L->ResType = ResType;
  // The array is made once, for exactly the keys (16 at least), rather than
  // doubled along the way.
  int32_t Keys = 0;
  for (int32_t I = 0; Section && I < Section->Count; ++I)
    if (TIniItem* Item = Section->GetItem(I); Item && Item->IsKey()) ++Keys;
  L->Names.resize(size_t(std::max(Keys, 16)));
  for (int32_t I = 0; Section && I < Section->Count; ++I) {
    TIniItem* Item = Section->GetItem(I);
    if (!Item || !Item->IsKey()) continue;
    UnicodeString Name = Item->GetNameText();
    if (!Name.empty() && Name[0] == u'_') Name.erase(0, 1);
    L->Add(Name);
  }
  return L;
}

int64_t TKxResSource::SeekRecord(const TResType& ResType, const UnicodeString& Name) {
  if (!Stream || !Directory) return -1;
  // Offsets are 32-bit values; everything after is computed in 64 bits, so
  // no offset or length can wrap past the checks.
  const int64_t O = TIniFile::ReadInteger(Directory, ResTypeName(ResType), ResKeyName(Name, {}), 0);
  if (O <= 0) return -1;
  const int64_t Size = Stream->GetSize();
  if (O + 4 >= Size) return -1;
  Stream->SetPosition(O);
  const int64_t L = Stream->ReadLongInt();
  if (L < 0 || O + 4 + L >= Size) return -1;
  return L;  // present in the file: what is allocated for it is the file's own bytes
}

void TKxResSource::ReadData(std::vector<uint8_t>& Data, const TResType& ResType, const UnicodeString& Name) {
  Data.clear();
  try {
    const int64_t L = SeekRecord(ResType, Name);
    if (L <= 0) return;
    Data.resize(size_t(L));
    if (!ReadFully(Stream, Data.data(), L)) Data.clear();
  } catch (const Exception&) {
    Data.clear();
    PassIcuError();
  }
}

TMemStream* TKxResSource::GetStream(const TResType& ResType, const UnicodeString& Name) {
  try {
    const int64_t L = SeekRecord(ResType, Name);
    if (L <= 0 || L > MaxMemoryStreamSize) return nullptr;
    TRef<TMemStream> S = MakeRef<TMemStream>();
    S->SetSize(L);  // exactly the record's bytes, then read straight into them (from position 0)
    if (S->CopyFrom(Stream, L) != L) return nullptr;
    S->SetPosition(0);
    return S.Detach();
  } catch (const Exception&) {
    PassIcuError();
    return nullptr;
  }
}

// ---- TKxResWriter ----

void TKxResWriter::Create(TStream* AStream, bool OwnStream) {
  TRefObject::Create();
  SYS_ASSERT(AStream, "", "kxResUtils", 0);
  if (!AStream) return;  // an inert writer: no stream, no directory
  if (!OwnStream) AStream->AddRef();
  Stream = AStream;
  Stream->SetPosition(0);
  Stream->SetSize(0);
  Stream->WriteAnsiString(std::string_view(reinterpret_cast<const char*>(ResMagic), sizeof(ResMagic)));
  Directory = New<TIniFile>();
}

void TKxResWriter::Dispose() {
  if (Stream && Directory) {
    try {
      const int64_t S = Stream->GetSize();
      Stream->SetPosition(S);
      // Without a whole directory the trailer is left off, so the file does
      // not open rather than open with part of its names.
      if (SaveIniToStream(Directory, Stream, true)) Stream->WriteLongInt(int32_t(Stream->GetPosition() - S));
    } catch (const Exception&) {
    }
  }
  Free(Directory);
  Directory = nullptr;
  Free(Stream);
  Stream = nullptr;
  TRefObject::Dispose();
}

bool TKxResWriter::AddResource(TResSource* Source, const TResType& ResType, const UnicodeString& Name,
                               const UnicodeString& Alias) {
  if (!Stream || !Directory || !Source) return false;
  std::vector<uint8_t> Data;
  Source->ReadData(Data, ResType, Name);
  if (Data.empty() || Data.size() > size_t(std::numeric_limits<int32_t>::max())) return false;
  // The reader takes offsets as 32-bit values: a record starting beyond them
  // would be written and never found.
  const int64_t P = Stream->GetPosition();
  if (P > std::numeric_limits<int32_t>::max()) return false;
  const UnicodeString Section = ResTypeName(ResType), Key = ResKeyName(Name, Alias), Value = Int64ToStr(P);
  if (!DirectoryKeeps(Section, Key, Value)) return false;
  TIniFile::WriteString(Directory, Section, Key, Value);
  Stream->WriteLongInt(int32_t(Data.size()));
  const int32_t N = int32_t(Data.size());
  if (Stream->WriteBuf(Data, N) != N) throw EStreamWriteError();
  if (ResType.BaseType != rbt_IconGroup) return true;
  TRef<TResIconGroup> Group = MakeRef<TResIconGroup>(Source, false);
  if (!Group->Load(Name)) return true;
  for (int32_t I = 0; I < Group->Count; ++I)
    if (!AddResource(Source, ResTypeIcon, IntToStr(Group->Entries[size_t(I)]->ID), {})) return false;
  return true;
}

// ---- icon groups ----

TSize TIconDirEntry::GetSize() const {
  return {Width == 0 ? 256 : int32_t(Width), Height == 0 ? 256 : int32_t(Height)};
}

void TResIconGroup::Create(TResSource* ASource, bool AOwnSource) {
  TRefObject::Create();
  SYS_ASSERT(ASource, "", "kxResUtils", 0);
  Source = ASource;
  OwnSource = AOwnSource && ASource;
}

void TResIconGroup::Dispose() {
  ClearEntries();
  if (OwnSource) Free(Source);
  Source = nullptr;
  TRefObject::Dispose();
}

void TResIconGroup::ClearEntries() {
  for (TIconDirEntry* E : Entries) Free(E);
  Entries.clear();
  Count = 0;
}

bool TResIconGroup::Load(const UnicodeString& Name) {
  ClearEntries();
  if (!Source || Name.empty()) return false;
  TRef<TMemStream> S = TRef<TMemStream>::Adopt(Source->GetStream(ResTypeIconGroup, Name));
  if (!S) return false;
  const int64_t Size = S->GetSize();
  if (Size < IconDirHeaderSize) return false;
  uint8_t Header[IconDirHeaderSize];
  const bool HeaderRead = ReadFully(S.Get(), Header, sizeof(Header));
  const uint16_t Type = HeaderRead ? Word(Header + 2) : 0;
  const uint16_t N = HeaderRead ? Word(Header + 4) : 0;
  if (Type != 1 || N < 1) return false;
  // Each entry must be present before it is made, so a hostile count costs
  // no more than the bytes that back it.
  for (int32_t I = 0; I < N; ++I) {
    uint8_t B[IconDirEntrySize];
    if (Size - S->GetPosition() < IconDirEntrySize || !ReadFully(S.Get(), B, sizeof(B))) {
      ClearEntries();
      return false;
    }
    TIconDirEntry* E = New<TIconDirEntry>();
    E->Width = B[0];
    E->Height = B[1];
    E->ColorCount = B[2];
    E->Reserved = B[3];
    E->Planes = Word(B + 4) == 0 ? 1 : Word(B + 4);
    E->BitCount = Word(B + 6);
    E->BytesInRes = LongWord(B + 8);
    E->ID = Word(B + 12);
    Entries.push_back(E);
    ++Count;
  }
  // Bytes after the last entry make the group invalid; it then holds no
  // entries either, so nothing is chosen from a group that did not load.
  if (S->GetPosition() == Size && Count >= 1) return true;
  ClearEntries();
  return false;
}

TImage* TResIconGroup::ChooseIconImage(int32_t AWidth, int32_t AHeight) {
  if (Count < 1) return nullptr;
  struct TKey {
    int32_t Index, Width, Height, BitCount;
  };
  auto KeyOf = [&](int32_t I) {
    const TSize Sz = Entries[size_t(I)]->GetSize();
    return TKey{I, Sz.CX, Sz.CY, Entries[size_t(I)]->BitCount};
  };
  // An entry of exactly the asked size wins outright (the most bits per pixel
  // among several); the rule below alone can pass over it when a smaller
  // entry comes first.
  int32_t Exact = -1;
  for (int32_t I = 0; I < Count; ++I) {
    const TKey C = KeyOf(I);
    if (C.Width == AWidth && C.Height == AHeight && (Exact < 0 || Entries[size_t(Exact)]->BitCount < C.BitCount))
      Exact = I;
  }
  if (Exact >= 0) return LoadImage(Exact);
  // Below holds the best entry smaller than asked in some direction, Above
  // the best one at least as large; a later entry takes the place when it is
  // better in any of the three respects.
  TKey Below = KeyOf(0);
  TKey Above = Below;
  Above.Index = -1;
  for (int32_t I = 1; I < Count; ++I) {
    const TKey C = KeyOf(I);
    if (AWidth > C.Width || AHeight > C.Height) {
      if (Below.BitCount < C.BitCount || Below.Width < C.Width || Below.Height < C.Height) Below = C;
    } else {
      if (Above.BitCount < C.BitCount || Above.Width > C.Width || Above.Height > C.Height) Above = C;
    }
  }
  return LoadImage(Above.Index >= 0 ? Above.Index : Below.Index);
}

TImage* TResIconGroup::LoadImage(int32_t Index) {
  if (!Source || Index < 0 || Index >= Count) return nullptr;
  const TResIconImageFunc MakeImage = ResIconImageFunc;
  if (!MakeImage) return nullptr;
  TRef<TMemStream> S = TRef<TMemStream>::Adopt(Source->GetStream(ResTypeIcon, IntToStr(Entries[size_t(Index)]->ID)));
  if (!S) return nullptr;
  // A damaged picture gives nil, whatever the stream raised while reading it;
  // ICU's error is no damage and goes on.
  try {
    return MakeImage(S.Get());
  } catch (const Exception&) {
    PassIcuError();
    return nullptr;
  }
}

// ---- opening and locations ----

TResSource* OpenResourceFile(const UnicodeString& FileName) {
  if (HasExtension(FileName, u".kxres")) {
    TRef<TKxResSource> R = MakeRef<TKxResSource>();
    if (R->Open(ReadFile ? ReadFile(FileName) : nullptr, true)) return R.Detach();
  }
  return OpenResFunc ? OpenResFunc(FileName) : nullptr;
}

void SplitIconLocation(const UnicodeString& Location, UnicodeString& FileName, int32_t& Index) {
  Index = 0;
  const size_t Comma = Location.rfind(u',');
  if (Comma == UnicodeString::npos) {
    FileName = Location;
  } else {
    FileName = Location.substr(0, Comma);
    int32_t V = 0;
    if (TryStrToIntPos(Location.substr(Comma + 1), V) == 0) Index = V;
  }
  if (!FileName.empty()) ExpandPathInPlace(FileName);
}

TImage* LoadIconFromLocation(const UnicodeString& Location, int32_t AWidth, int32_t AHeight) {
  UnicodeString FileName;
  int32_t Index = 0;
  SplitIconLocation(Location, FileName, Index);
  TResSource* Source = OpenResourceFile(FileName);
  if (!Source) return nullptr;
  TRef<TResIconGroup> Group = MakeRef<TResIconGroup>(Source, true);
  UnicodeString Name;
  if (Index < 0)
    Name = Int64ToStr(-int64_t(Index));
  else
    Source->GetName(Name, ResTypeIconGroup, Index);
  if (!Group->Load(Name)) return nullptr;
  return Group->ChooseIconImage(AWidth, AHeight);
}
