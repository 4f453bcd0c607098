// Outside bytes as configuration text: any input through LoadIniFromStream
// (as given and behind a UTF-8 mark), LoadIniFromBytes and
// LoadIniFromEscapedText, and a FindIniPath whose path is taken from the
// input. Checks beyond "no crash": the tree's invariants hold (owners,
// indexes, named counts, InsertPos, object and section lists); every key is
// found by its own name, as bytes and as UTF-16, at or after its own place;
// and after a save and a reload (written form and escaped form) the sections
// and keys are the same, with the same values and depths, in the same order.
//
// Behind the mark the bytes are parsed as they are. Only when that text
// differs from the plain load's (invalid UTF-8, a mark of the input's own)
// does the marked tree get its own load and written-form round trip: nested
// objects indent their children, so a saved tree can be a hundred times the
// input, and every extra parse of it costs.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/Modules.h"
#include "core/SysObj.h"
#include "core/kxByteStringUtils.h"
#include "core/kxUTF8.h"
#include "fuzz/FuzzSupport.h"
#include "services/kxIni.h"

namespace {

void Check(bool Ok) {
  if (!Ok) __builtin_trap();
}

// The configuration modules never assert on any input; other modules' range
// assertions stay quiet.
void TrapOwnAssert(std::string_view, const char* FileName, int32_t, const void*) {
  const std::string_view F(FileName ? FileName : "");
  Check(F.rfind("kxIni", 0) != 0);
}

void Start() {
  static bool Started = false;
  if (Started) return;
  Started = true;
  InitModules({&CoreModules, &ServicesModules});
  AssertErrorProc = TrapOwnAssert;
}

// Every sequence decodes to a code point of Unicode's range (names outside it
// have no UTF-16 form that hashes alike).
bool IsUnicodeText(const TByteString& S) {
  for (int32_t P = 0; P < S.Length();) {
    const int32_t C = DecodeUTF8Char(S.Bytes(), P);
    if (C < 0 || C > 0x10FFFF) return false;
  }
  return true;
}

void CheckList(TIniList* L, int Depth) {
  Check(Depth <= MaxIniObjectDepth + 2);
  int32_t Named = 0;
  int32_t Objects = 0;
  for (int32_t I = 0; I < L->Count; ++I) {
    TIniItem* C = L->GetItem(I);
    Check(C && C->Owner == L && C->Index == I);
    if (!C->Name.IsEmpty()) ++Named;
    if (C->InheritsFrom(TIniObject::ClassInfo())) {
      Check(TObjectList::GetObject(L->Objects, Objects) == C);
      Check(static_cast<TIniList*>(C)->ListIndex == Objects++);
    }
    if (C->IsKey()) {
      // The key is found by its own name at or after its own place.
      TIniItem* F = TIniList::FindKeyBytes(L, C->Name, 0, C->Name.Length());
      Check(F && F->Index >= I && F->Name.CompareText(C->Name, 0, C->Name.Length()) == 0);
      UnicodeString U;
      if (IsUnicodeText(C->Name) && TryUTF8BufToUnicode(C->Name.Bytes(), 0, C->Name.Length(), U)) {
        TIniItem* G = TIniList::FindKey(L, U);
        Check(G && G->Index >= I);
      }
    }
    if (C->InheritsFrom(TIniList::ClassInfo())) CheckList(static_cast<TIniList*>(C), Depth + 1);
  }
  Check(Named == L->NamedCount);
  Check(Objects == TObjectList::GetCount(L->Objects));
  Check(L->InsertPos >= 0 && L->InsertPos <= L->Count);
}

void CheckFile(TIniFile* F) {
  CheckList(F, 0);
  int32_t Sections = 0;
  for (int32_t I = 0; I < F->Count; ++I)
    if (F->GetItem(I)->InheritsFrom(TIniSection::ClassInfo()))
      Check(TSectionList::GetSection(F->Sections, Sections++) == F->GetItem(I));
  Check(Sections == TObjectList::GetCount(F->Sections));
}

// Sections and keys in document order with their depth.
void Outline(std::string& Out, TIniList* L, int Depth) {
  for (int32_t I = 0; I < L->Count; ++I) {
    TIniItem* C = L->GetItem(I);
    const bool Section = C->InheritsFrom(TIniSection::ClassInfo());
    if (Section || C->IsKey()) {
      Out += std::to_string(Depth) + (Section ? "[" : " ") + C->Name.ToAnsi() + "=" + C->Value.ToAnsi() + '\n';
    }
    if (C->InheritsFrom(TIniList::ClassInfo())) Outline(Out, static_cast<TIniList*>(C), Depth + 1);
  }
}
std::string Outline(TIniList* L) {
  std::string Out;
  Outline(Out, L, 0);
  return Out;
}

TRef<TIniFile> Load(std::span<const uint8_t> Bytes) {
  TRef<TIniFile> F = MakeRef<TIniFile>();
  TRef<TMemoryStream> S = MakeRef<TMemoryStream>();
  S->SetBuffer(Bytes);
  Check(LoadIniFromStream(F.Get(), S.Get()));
  return F;
}

// The text LoadIniFromStream parses is the input's own bytes.
bool StreamTextIsInput(std::span<const uint8_t> Input) {
  TRef<TMemoryStream> S = MakeRef<TMemoryStream>();
  S->SetBuffer(Input);
  TByteString Text;
  Check(LoadTextFromStream(S.Get(), false, Text));
  const std::span<const uint8_t> B = Text.Bytes();
  return B.size() == Input.size() && (B.empty() || std::memcmp(B.data(), Input.data(), B.size()) == 0);
}

void RoundTrip(TIniFile* F, bool Escaped) {
  CheckFile(F);
  const std::string Before = Outline(F);

  TRef<TMemoryStream> S = MakeRef<TMemoryStream>();
  Check(SaveIniToStream(F, S.Get(), true));
  TRef<TIniFile> G = Load(S->Memory());
  CheckFile(G.Get());
  Check(Outline(G.Get()) == Before);
  if (!Escaped) return;

  TByteString Line;
  Check(SaveIniToEscapedBytes(F, Line));
  TRef<TIniFile> H = MakeRef<TIniFile>();
  Check(LoadIniFromEscapedText(H.Get(), Line));
  Check(Outline(H.Get()) == Before);
}

// Inputs above 2 KiB are skipped: a run's cost grows with the text and its
// nesting (saved trees indent), and the fuzzer does far more runs on short
// texts; 2 KiB still nests past the depth cap.
constexpr size_t MaxInputBytes = 2048;

int FuzzInput(const uint8_t* Data, size_t Size) {
  if (Size > MaxInputBytes) return 0;
  Start();
  const std::span<const uint8_t> Input(Data, Size);

  TRef<TIniFile> F = Load(Input);
  RoundTrip(F.Get(), true);

  TRef<TIniFile> M = F;
  if (!StreamTextIsInput(Input)) {
    std::string Marked("\xEF\xBB\xBF");
    Marked.append(reinterpret_cast<const char*>(Data), Size);
    M = Load({reinterpret_cast<const uint8_t*>(Marked.data()), Marked.size()});
    RoundTrip(M.Get(), false);  // escaping goes byte by byte: F's trip covers it
  }

  const TByteString Text = TByteString::FromBuffer(Data, int32_t(Size));
  TRef<TIniObject> O = MakeRef<TIniObject>();
  // Any bytes load; only an empty text is refused, leaving an empty list.
  Check(LoadIniFromBytes(O.Get(), Text, 0, Text.Length()) || (Text.Length() == 0 && O->Count == 0));
  CheckList(O.Get(), 0);
  TRef<TIniFile> E = MakeRef<TIniFile>();
  if (LoadIniFromEscapedText(E.Get(), Text)) CheckFile(E.Get());

  // A path from the last bytes of the input, each byte one code unit (bytes
  // above 0x7F reach into Latin-1), looked up as it is and then made.
  const size_t PathLen = Size < 24 ? Size : 24;
  UnicodeString Path;
  for (size_t I = Size - PathLen; I < Size; ++I) Path += char16_t(Data[I]);
  FindIniPath(M.Get(), Path, u'.', false);
  TIniItem* Made = FindIniPath(M.Get(), Path, u'.', true);
  Check(Path.empty() || Made != nullptr);
  CheckFile(M.Get());
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
