// Outside bytes as one configuration value: through an entry's typed readers
// (ReadBool, ReadInteger, ReadInt64, ReadFloat, ReadList), the escape decoder
// (DecodeIniValue, also on what EncodeIniValue makes of the value) and
// LoadIniFromStreamPart. The first bytes also choose the list separator, the
// decoded range and the part's length. Checks beyond "no crash":
// - ReadBool gives its default unless the value is exactly "0" or "1";
// - ReadInteger reads a number exactly when ReadInt64 reads one inside the
//   32-bit range, the same number; ReadFloat reads it too while a double holds
//   it exactly; written back with WriteInt64 it reads the same;
// - the list's fields joined by the separator give the value again;
// - doubled backslashes decode to the value; a range decodes as the bytes cut
//   out do; an encoded text always decodes, with CR LF as its only controls;
// - a stream part reads as the same bytes given to LoadIniFromBytes, and the
//   stream ends up after the bytes read.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>

#include "core/kxByteString.h"
#include "core/kxByteStringLists.h"
#include "fuzz/FuzzSupport.h"
#include "services/kxIni.h"

namespace {

using kxfuzz::Check;

bool SameBytes(const TByteString& A, std::span<const uint8_t> B) {
  const std::span<const uint8_t> S = A.Bytes();
  return S.size() == B.size() && (B.empty() || std::memcmp(S.data(), B.data(), B.size()) == 0);
}

std::span<const uint8_t> BytesOf(const std::string& S) { return {reinterpret_cast<const uint8_t*>(S.data()), S.size()}; }

void CheckNumbers(TIniItem* Item, const std::string& V) {
  Check(TIniItem::ReadBool(Item, true) == (V != "0"));
  Check(TIniItem::ReadBool(Item, false) == (V == "1"));

  // The text -9223372036854775808 is not read, so that default marks "none".
  constexpr int64_t None = std::numeric_limits<int64_t>::min();
  const int64_t I64 = TIniItem::ReadInt64(Item, None);
  const int32_t I32 = TIniItem::ReadInteger(Item, 0);
  const bool Read32 = I32 == TIniItem::ReadInteger(Item, 1);
  const bool In32 = I64 != None && I64 >= std::numeric_limits<int32_t>::min() &&
                    I64 <= std::numeric_limits<int32_t>::max();
  Check(Read32 == In32 && (!Read32 || I32 == I64));
  if (I64 == None) return;
  if (I64 >= -(int64_t(1) << 53) && I64 <= int64_t(1) << 53)
    Check(TIniItem::ReadFloat(Item, std::nan("")) == double(I64));
  TRef<TIniItem> Back = MakeRef<TIniItem>();
  TIniItem::WriteInt64(Back.Get(), I64);
  Check(TIniItem::ReadInt64(Back.Get(), None) == I64);
}

void CheckList(TIniItem* Item, const std::string& V, uint8_t Sep) {
  TCommaList L;
  TIniItem::ReadList(Item, L, Sep);
  if (V.empty()) {
    Check(L.Count() == 0);
    return;
  }
  int32_t Seps = 0;
  for (char C : V) Seps += uint8_t(C) == Sep;
  Check(L.Count() == Seps + 1);
  std::string Joined;
  for (int32_t I = 0; I < L.Count(); ++I) {
    if (I > 0) Joined += char(Sep);
    const TByteString Field = L.GetByteString(I);
    Joined.append(reinterpret_cast<const char*>(Field.Bytes().data()), Field.Bytes().size());
  }
  Check(Joined == V);
}

void CheckEscapes(const TByteString& Value, const std::string& V, int32_t Start, int32_t Count) {
  std::string Doubled;
  for (char C : V) Doubled += C == '\\' ? std::string("\\\\") : std::string(1, C);
  TByteString Plain;
  DecodeIniValue(Plain, TByteString::FromBuffer(BytesOf(Doubled), 0, int32_t(Doubled.size())), 0,
                 int32_t(Doubled.size()));
  Check(SameBytes(Plain, BytesOf(V)));

  TByteString Range, Cut;
  DecodeIniValue(Range, Value, Start, Count);
  const int32_t From = Start < 0 ? 0 : Start;
  const int32_t N = Value.AvailableCount(From, Count);
  const TByteString Piece = TByteString::FromBuffer(Value.Bytes(), From, N);
  DecodeIniValue(Cut, Piece, 0, N);
  Check(SameBytes(Range, Cut.Bytes()));

  TByteString Encoded, Decoded;
  EncodeIniValue(Encoded, Value.ToUnicode());
  DecodeIniValue(Decoded, Encoded, 0, Encoded.Length());
  Check(Decoded.Length() >= (Encoded.Length() + 1) / 2);
  const std::span<const uint8_t> D = Decoded.Bytes();
  for (size_t I = 0; I < D.size(); ++I) {
    if (D[I] == 13) Check(I + 1 < D.size() && D[I + 1] == 10);
    else if (D[I] == 10) Check(I > 0 && D[I - 1] == 13);
    else Check(D[I] >= 0x20);
  }
}

bool SameTree(TIniList* A, TIniList* B) {
  if (A->Count != B->Count) return false;
  for (int32_t I = 0; I < A->Count; ++I) {
    TIniItem* X = A->GetItem(I);
    TIniItem* Y = B->GetItem(I);
    if (X->ClassType() != Y->ClassType() || !SameBytes(X->Name, Y->Name.Bytes()) ||
        !SameBytes(X->Value, Y->Value.Bytes()))
      return false;
    if (X->InheritsFrom(TIniList::ClassInfo()) &&
        !SameTree(static_cast<TIniList*>(X), static_cast<TIniList*>(Y)))
      return false;
  }
  return true;
}

void CheckStreamPart(const uint8_t* Data, size_t Size, int64_t Count) {
  constexpr int64_t Lead = 3;
  TRef<TMemoryStream> S = TRef<TMemoryStream>::Adopt(kxfuzz::StreamOver(Data, Size, Lead));
  TRef<TIniObject> Part = MakeRef<TIniObject>();
  const bool Ok = LoadIniFromStreamPart(Part.Get(), S.Get(), Count);
  const int64_t N = Count < 0 ? 0 : (Count > int64_t(Size) ? int64_t(Size) : Count);
  if (Ok) Check(S->GetPosition() == Lead + N);
  TRef<TIniObject> Whole = MakeRef<TIniObject>();
  const TByteString Text = TByteString::FromBuffer({Data, Size}, 0, int32_t(N));
  (void)LoadIniFromBytes(Whole.Get(), Text, 0, Text.Length());  // any result: the tree is what is checked
  Check(SameTree(Part.Get(), Whole.Get()));
}

int FuzzInput(const uint8_t* Data, size_t Size) {
  kxfuzz::StartServicesModules();
  if (Size > 4096) return 0;
  const std::string V(reinterpret_cast<const char*>(Data), Size);
  const TByteString Value = TByteString::FromBuffer({Data, Size}, 0, int32_t(Size));
  TRef<TIniItem> Item = MakeRef<TIniItem>();
  Item->Value = Value;

  CheckNumbers(Item.Get(), V);
  CheckList(Item.Get(), V, Size > 0 ? Data[0] : ',');
  const int32_t Start = Size > 1 ? int32_t(Data[1] % (Size + 2)) - 1 : 0;
  const int32_t Count = Size > 2 ? int32_t(Data[2]) - 16 : int32_t(Size);
  CheckEscapes(Value, V, Start, Count);
  CheckStreamPart(Data, Size, int64_t(Size) + (Size > 3 ? int8_t(Data[3]) : 0));
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
