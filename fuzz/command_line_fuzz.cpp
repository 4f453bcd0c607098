// Outside bytes as an argument vector, cut at every zero byte: through
// ParseCommandArgs (each argument decoded leniently as UTF-8), through
// BuildCommandLine and SplitCommandLine, and as raw bytes through
// ParseCommandLineFrom, the module's own entry (its model is read again from
// the process afterwards). Checks beyond "no crash":
// - every argument is listed once, without any of its double quotes;
// - the switches and their values are those of a model built here: "-x"
//   opens switch x (lower case), "-" the unnamed one, other arguments are
//   values of the switch opened last, empty ones are skipped;
// - AsInteger reads a value exactly when it starts with an optional "-" and
//   digits of a 32-bit number, and reads that number;
// - arguments without quotes and controls come back from the joined text.

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/jdStringUtils.h"
#include "core/kxStrings.h"
#include "fuzz/FuzzSupport.h"
#include "services/jdCommandLine.h"

namespace {

using kxfuzz::Check;

UnicodeString WithoutQuotes(const UnicodeString& S) {
  UnicodeString R;
  for (char16_t C : S)
    if (C != u'"') R += C;
  return R;
}

// "-"? digits at the start of T within 32 bits; Whole when nothing follows.
bool LeadingInt(const UnicodeString& T, int64_t& V, bool& Whole) {
  size_t I = !T.empty() && T[0] == u'-' ? 1 : 0;
  const size_t First = I;
  V = 0;
  for (; I < T.size() && T[I] >= u'0' && T[I] <= u'9'; ++I) {
    V = V * 10 + (T[I] - u'0');
    if (V > int64_t(1) << 31) return false;
  }
  if (First == 1) V = -V;
  Whole = I == T.size();
  return I > First && V >= std::numeric_limits<int32_t>::min() && V <= std::numeric_limits<int32_t>::max();
}

void CheckInteger(TCommandItem* Item) {
  const int32_t A = Item->AsInteger(0);
  const bool Read = A == Item->AsInteger(1);
  int64_t V;
  bool Whole;
  const bool Number = LeadingInt(Item->Value, V, Whole);
  if (Read) Check(Number && A == V);
  if (Number && Whole) Check(Read);
}

void CheckModel(const std::vector<UnicodeString>& Args, TStringList* List, TCommandsStorage* Storage) {
  Check(List->GetCount() == int32_t(Args.size()));
  std::map<UnicodeString, std::vector<UnicodeString>> Model;
  UnicodeString Current;
  for (size_t I = 0; I < Args.size(); ++I) {
    const UnicodeString Arg = List->Get(int32_t(I));
    Check(Arg == WithoutQuotes(Args[I]));
    if (Arg.empty()) continue;
    if (Arg[0] == u'-') {
      Current = LocaleLowerCaseCopy(Arg, 2, int32_t(Arg.size()) - 1);
      Model[Current];
    } else {
      Model[Current].push_back(Arg);
    }
  }
  Check(Storage->Count() == int32_t(Model.size()));
  for (const auto& [Name, Values] : Model) {
    TCommand* C = Storage->FindCommand(Name);
    Check(C && C->Count() == int32_t(Values.size()));
    for (int32_t I = 0; I < C->Count(); ++I) {
      TCommandItem* Item = C->GetItem(I);
      Check(Item && Item->Value == Values[size_t(I)]);
      CheckInteger(Item);
    }
  }
  for (int32_t I = 0; I < Storage->Count(); ++I) Check(Storage->GetCommand(I) != nullptr);
  Check(Storage->GetCommand(Storage->Count()) == nullptr);
}

// Arguments that the joined text carries unchanged.
void CheckJoined(const std::vector<UnicodeString>& Args) {
  for (const UnicodeString& A : Args) {
    if (A.empty()) return;
    for (char16_t C : A)
      if (C == u'"' || C < 32) return;
  }
  TStringList* Back = New<TStringList>();
  SplitCommandLine(BuildCommandLine(Args), Back);
  Check(Back->GetCount() == int32_t(Args.size()));
  for (size_t I = 0; I < Args.size(); ++I) Check(Back->Get(int32_t(I)) == Args[I]);
  Free(Back);
}

int FuzzInput(const uint8_t* Data, size_t Size) {
  kxfuzz::StartServicesModules();
  if (Size > 4096) return 0;
  std::vector<std::string> Raw(1);
  for (size_t I = 0; I < Size && Raw.size() <= 64; ++I) {
    if (Data[I] == 0) Raw.emplace_back();
    else Raw.back() += char(Data[I]);
  }
  std::vector<UnicodeString> Args;
  for (const std::string& R : Raw) Args.push_back(AnsiToUnicode(R));

  TStringList* List = New<TStringList>();
  TCommandsStorage* Storage = New<TCommandsStorage>(251);
  ParseCommandArgs(Args, List, Storage);
  CheckModel(Args, List, Storage);
  Free(Storage);
  Free(List);
  CheckJoined(Args);

  ParseCommandLineFrom(Raw);
  Check(CommandArgs && Commands && CommandArgs->GetCount() == int32_t(Raw.size()));
  ParseCommandLine();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
