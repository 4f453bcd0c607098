#include "services/kxIni.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/kxByteStringUtils.h"
#include "tests/TestSupport.h"
#include "tests/services/IniCollisions.h"

namespace {

std::string Str(const TByteString& S) { return S.ToAnsi(); }
TByteString Bytes(std::string_view S) { return TByteString::FromString(S); }

// The tree as text: one line per entry, "depth kind name=value".
void DumpInto(std::string& Out, TIniList* L, int Depth) {
  for (int32_t I = 0; I < L->Count; ++I) {
    TIniItem* C = L->GetItem(I);
    EXPECT_EQ(C->Owner, L);
    EXPECT_EQ(C->Index, I);
    Out += std::to_string(Depth) + " " + C->ClassName() + " " + Str(C->Name) + "=" + Str(C->Value) + "\n";
    if (C->InheritsFrom(TIniList::ClassInfo())) DumpInto(Out, static_cast<TIniList*>(C), Depth + 1);
  }
}
std::string Dump(TIniList* L) {
  std::string Out;
  DumpInto(Out, L, 0);
  return Out;
}

TRef<TIniFile> Parse(std::string_view Text) {
  TRef<TIniFile> F = MakeRef<TIniFile>();
  TRef<TStringStream> S = MakeRef<TStringStream>(std::string(Text));
  EXPECT_TRUE(LoadIniFromStream(F.Get(), S.Get()));
  return F;
}

std::string Written(TIniItem* Writer, bool WithBOM = false) {
  TRef<TStringStream> S = MakeRef<TStringStream>();
  EXPECT_TRUE(SaveIniToStream(Writer, S.Get(), WithBOM));
  return std::string(S->DataString());
}

std::vector<std::string> Names(TIniList* L) {
  std::vector<std::string> R;
  for (int32_t I = 0; I < L->Count; ++I) R.push_back(Str(L->GetItem(I)->Name));
  return R;
}

// An in-memory file system behind the ReadFile and WriteFile hooks.
std::map<UnicodeString, TRef<TMemoryStream>>* MemFiles;

TStream* MemReadFile(const UnicodeString& Name) {
  auto It = MemFiles->find(Name);
  if (It == MemFiles->end()) return nullptr;
  TMemoryStream* S = New<TMemoryStream>();
  S->SetBuffer(It->second->Memory());
  return S;
}

TStream* MemWriteFile(const UnicodeString& Name, bool Truncate) {
  if (Name == u"/readonly") return nullptr;
  TRef<TMemoryStream>& F = (*MemFiles)[Name];
  if (!F) F = MakeRef<TMemoryStream>();
  if (Truncate) F->SetSize(0);
  F->SetPosition(0);
  return TRef<TMemoryStream>(F).Detach();
}

class kxIniFiles : public ::testing::Test {
 protected:
  void SetUp() override { MemFiles = &Files; }
  // The in-memory files stand behind the file hooks while the fixture lives.
  kxtest::HookGuard<TReadFileFunc> ReadHook{ReadFile, MemReadFile};
  kxtest::HookGuard<TWriteFileFunc> WriteHook{WriteFile, MemWriteFile};
  void TearDown() override {
    Files.clear();
    MemFiles = nullptr;
  }
  std::string FileText(const UnicodeString& Name) {
    auto M = Files.at(Name)->Memory();
    return std::string(reinterpret_cast<const char*>(M.data()), M.size());
  }
  void PutFile(const UnicodeString& Name, std::string_view Text) {
    TRef<TMemoryStream> S = MakeRef<TMemoryStream>();
    S->SetBuffer({reinterpret_cast<const uint8_t*>(Text.data()), Text.size()});
    Files[Name] = S;
  }
  std::map<UnicodeString, TRef<TMemoryStream>> Files;
};

// A stream whose writes fail, by raising or by taking nothing; it counts how
// often it is freed.
class TFailingStream : public TMemoryStream {
  KX_CLASS(TFailingStream, TMemoryStream)
 public:
  int32_t Write(std::span<const uint8_t>, int32_t, int32_t) override {
    if (Raise) throw EStreamWriteError();
    return 0;
  }
  void Dispose() override {
    ++Disposed;
    TMemoryStream::Dispose();
  }
  bool Raise = true;
  static inline int Disposed = 0;
};

const char* const Example =
    "[icons]\r\n"
    "object Arrow:vi\r\n"
    "  size=5,9\r\n"
    "  object layer1:vl\r\n"
    "    path=m 0,0 l 5,4.5 l -5,4.5 l 0,-9\r\n"
    "  end\r\n"
    "end\r\n";

}  // namespace

// ---- written form and round trips ----

TEST(kxIni, TheExampleIsWrittenByteForByte) {
  // Built through the interfaces...
  TRef<TIniFile> F = MakeRef<TIniFile>();
  TIniSection* Icons = New<TIniSection>(false);
  Icons->SetNameText(u"icons");
  ASSERT_EQ(F->Append(Icons), 0);
  TIniObject* Arrow = New<TIniObject>(Icons, u"Arrow", u"vi");
  TIniItem::WriteString(TIniList::FindOrAddKey(Arrow, u"size"), u"5,9");
  TIniObject* Layer = New<TIniObject>(Arrow, u"layer1", u"vl");
  TIniItem::WriteString(TIniList::FindOrAddKey(Layer, u"path"), u"m 0,0 l 5,4.5 l -5,4.5 l 0,-9");
  EXPECT_EQ(Written(F.Get()), Example);
  EXPECT_EQ(Written(F.Get(), true), std::string("\xEF\xBB\xBF") + Example);

  // ...and read from text.
  TRef<TIniFile> G = Parse(Example);
  EXPECT_EQ(Written(G.Get()), Example);
  EXPECT_EQ(Dump(G.Get()), Dump(F.Get()));
}

TEST(kxIni, HandWrittenTextIsNormalisedAndReloadsToTheSameTree) {
  const std::string Hand =
      "; leading comment\n"
      "top = 1\r\n"
      "\n"
      "[Main]  trailing\r"
      "  key =  value with  blanks  \n\r"
      "key=second\r\n"
      "OBJECT  Box :  panel\n"
      "\tinner=1\n"
      "   object :anon\n"
      "   deep=x\n"
      "   END\n"
      "END\n"
      "stray words\n"
      "[other]\n"
      "a=\n"
      "[MAIN]\n"
      "late=2\n"
      "end\n"
      "[]\n"
      "x=1\n"
      "[]\n"
      "y=2";
  TRef<TIniFile> F = Parse(Hand);
  const std::string Normal =
      "; leading comment\r\n"
      "top=1\r\n"
      "\r\n"
      "[Main]\r\n"
      "key=value with  blanks\r\n"
      "key=second\r\n"
      "object Box:panel\r\n"
      "  inner=1\r\n"
      "  object :anon\r\n"
      "    deep=x\r\n"
      "  end\r\n"
      "end\r\n"
      "stray words\r\n"
      "late=2\r\n"
      "end\r\n"
      "[other]\r\n"
      "a=\r\n"
      "[]\r\n"
      "x=1\r\n"
      "[]\r\n"
      "y=2\r\n";
  EXPECT_EQ(Written(F.Get()), Normal);
  TRef<TIniFile> G = Parse(Written(F.Get(), true));
  EXPECT_EQ(Dump(G.Get()), Dump(F.Get()));
  EXPECT_EQ(Written(G.Get()), Normal);
  EXPECT_EQ(TObjectList::GetCount(F->Sections), 4);
}

TEST(kxIni, EscapesAndRawValues) {
  struct {
    std::string In;
    std::string Out;
  } Decode[] = {
      {"a\\nb", "a\r\nb"}, {"a\\\\b", "a\\b"}, {"end\\", ""}, {"a\\tb", ""}, {"", ""}, {"\\\\\\n", "\\\r\n"},
  };
  for (const auto& C : Decode) {
    SCOPED_TRACE(C.In);
    TByteString R = Bytes("junk");
    DecodeIniValue(R, Bytes(C.In), 0, int32_t(C.In.size()));
    EXPECT_EQ(Str(R), C.Out);
  }
  TByteString R;
  DecodeIniValue(R, Bytes("xa\\nby"), 1, 4);
  EXPECT_EQ(Str(R), "a\r\nb");
  UnicodeString U;
  DecodeIniValueText(U, Bytes("\xC3\xA9\\n"));
  EXPECT_EQ(U, u"\u00E9\r\n");

  // DecodeIniEscapes never writes past its target.
  uint8_t Small[2];
  EXPECT_EQ(DecodeIniEscapes(Bytes("a\\n").Bytes(), Small, 0, 3), -1);
  EXPECT_EQ(DecodeIniEscapes(Bytes("ab").Bytes(), Small, 0, 2), 2);

  struct {
    UnicodeString In;
    std::string Out;
  } Encode[] = {
      {u"a\tb", "ab"},          {u"a\\b", "a\\\\b"},      {u"1\r\n2\n\r3\r4\n5", "1\\n2\\n3\\n4\\n5"},
      {u"\r\r", "\\n\\n"},      {u"\u00E9\U0001F600", "\xC3\xA9\xED\xA0\xBD\xED\xB8\x80"},
      {u"\x01\x1F", ""},
  };
  for (const auto& C : Encode) {
    EncodeIniValue(R, C.In);
    EXPECT_EQ(Str(R), C.Out);
  }
  EncodeIniValue(R, u"c:\\x\ny");
  TByteString Plain;
  DecodeIniValue(Plain, R, 0, R.Length());
  EXPECT_EQ(Str(Plain), "c:\\x\r\ny");

  // A raw TAB inside a value survives a save and a load.
  TRef<TIniFile> F = MakeRef<TIniFile>();
  TIniFile::WriteString(F.Get(), u"s", u"k", u"a\tb");
  TRef<TIniFile> G = Parse(Written(F.Get()));
  EXPECT_EQ(TIniFile::ReadString(G.Get(), u"s", u"k", u"?"), u"a\tb");

  // A whole tree as one escaped line, and back.
  TRef<TIniFile> E = Parse("[s]\nv=c:\\dir\nobject o:c\n  k=1\nend\n");
  TByteString Line;
  EXPECT_TRUE(SaveIniToEscapedBytes(E.Get(), Line));
  EXPECT_EQ(Str(Line), "[s]\\nv=c:\\\\dir\\nobject o:c\\n  k=1\\nend\\n");
  TRef<TIniFile> Back = MakeRef<TIniFile>();
  EXPECT_TRUE(LoadIniFromEscapedText(Back.Get(), Line));
  EXPECT_EQ(Dump(Back.Get()), Dump(E.Get()));
  EXPECT_FALSE(LoadIniFromEscapedText(Back.Get(), Bytes("k=1\\x")));
  EXPECT_EQ(Back->Count, 0);
}

// ---- the tree ----

TEST(kxIni, DuplicatesSectionsAndEmptyNames) {
  TRef<TIniFile> F = Parse("[s]\nk=1\nk=2\n[S]\nk=3\n[]\na=1\n[]\nb=2\n");
  TIniList* S = TIniFile::FindSection(F.Get(), u"s");
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(Names(S), (std::vector<std::string>{"k", "k", "k"}));
  EXPECT_EQ(Str(TIniList::FindKey(S, u"K")->Value), "3");  // the last duplicate wins
  EXPECT_EQ(TObjectList::GetCount(F->Sections), 3);
  EXPECT_EQ(TIniFile::FindSection(F.Get(), u""), F.Get());
  TIniSection* Second = TSectionList::GetSection(F->Sections, 2);
  EXPECT_EQ(Str(Second->Name), "");
  EXPECT_EQ(Names(Second), std::vector<std::string>{"b"});
  EXPECT_EQ(TSectionList::GetSection(F->Sections, 3), nullptr);
}

TEST(kxIni, InsertPosKeepsKeysTogether) {
  TRef<TIniFile> F = Parse("[s]\na=1\nb=2\nc=3\n\n; tail\n");
  TIniList* S = TIniFile::FindSection(F.Get(), u"s");
  EXPECT_EQ(S->InsertPos, 3);
  TIniList::FindOrAddKey(S, u"d");
  EXPECT_EQ(Names(S), (std::vector<std::string>{"a", "b", "c", "d", "", ""}));

  // Renaming a middle key keeps its place; the next key still goes after the last key.
  TIniList::FindKey(S, u"b")->SetNameText(u"renamed");
  EXPECT_EQ(Names(S), (std::vector<std::string>{"a", "renamed", "c", "d", "", ""}));
  EXPECT_EQ(TIniList::FindKey(S, u"b"), nullptr);
  EXPECT_NE(TIniList::FindKey(S, u"RENAMED"), nullptr);
  TIniList::FindOrAddKey(S, u"e");
  EXPECT_EQ(Names(S), (std::vector<std::string>{"a", "renamed", "c", "d", "e", "", ""}));

  // A renaming in other letters only replaces the bytes.
  TIniItem* A = TIniList::FindKey(S, u"a");
  A->SetNameText(u"A");
  EXPECT_EQ(A->Index, 0);
  EXPECT_EQ(TIniList::FindKey(S, u"a"), A);

  // A section made by FindOrAddSection starts with its empty entry; keys go before it.
  TIniFile::WriteInteger(F.Get(), u"new", u"x", 1);
  TIniFile::WriteInteger(F.Get(), u"new", u"y", 2);
  EXPECT_EQ(Names(TIniFile::FindSection(F.Get(), u"new")), (std::vector<std::string>{"x", "y", ""}));
  EXPECT_EQ(Written(TIniFile::FindSection(F.Get(), u"new")), "[new]\r\nx=1\r\ny=2\r\n\r\n");
}

TEST(kxIni, HashTableGrowsPastSixteenNames) {
  TRef<TIniFile> F = MakeRef<TIniFile>();
  for (int I = 0; I < 16; ++I) TIniList::FindOrAddKey(F.Get(), UnicodeString{u'k', char16_t(u'a' + I)});
  EXPECT_EQ(F->BuildIniHash(), 16);
  TIniList::FindOrAddKey(F.Get(), u"kq");  // the 17th
  EXPECT_TRUE(F->Buckets.empty());
  EXPECT_EQ(F->NamedCount, 17);
  for (int I = 0; I < 17; ++I) {
    const UnicodeString N = UnicodeString{u'K', char16_t(u'A' + I)};
    TIniItem* K = TIniList::FindKey(F.Get(), N);
    ASSERT_NE(K, nullptr);
    EXPECT_EQ(K->Index, I);
  }
  EXPECT_EQ(F->Buckets.size(), 32u);
  // Inserting in the middle keeps the chains ordered and complete.
  TIniItem* Extra = New<TIniItem>();
  Extra->Name = Bytes("kA");
  ASSERT_TRUE(InsertIniItem(F.Get(), 3, Extra));
  EXPECT_EQ(TIniList::FindKey(F.Get(), u"ka"), Extra);  // the later of two equal names
  EXPECT_EQ(RemoveIniItem(F.Get(), 3), Extra);
  Free(Extra);
  EXPECT_EQ(TIniList::FindKey(F.Get(), u"ka")->Index, 0);
}

TEST(kxIni, InsertingAndMoving) {
  TRef<TIniFile> F = Parse("a=1\nb=2\nc=3\nobject o\n  x=1\nend\n");
  TIniItem* A = F->GetItem(0);
  EXPECT_TRUE(InsertIniItem(F.Get(), 0, A));
  EXPECT_TRUE(InsertIniItem(F.Get(), 1, A));
  EXPECT_EQ(Names(F.Get()), (std::vector<std::string>{"a", "b", "c", "o"}));
  EXPECT_TRUE(InsertIniItem(F.Get(), 3, A));  // moves behind c
  EXPECT_EQ(Names(F.Get()), (std::vector<std::string>{"b", "c", "a", "o"}));
  EXPECT_TRUE(InsertIniItem(F.Get(), 0, A));
  EXPECT_EQ(Names(F.Get()), (std::vector<std::string>{"a", "b", "c", "o"}));

  TIniObject* O = TIniList::FindObject(F.Get(), u"o");
  ASSERT_NE(O, nullptr);
  EXPECT_FALSE(InsertIniItem(O, 0, O));  // into itself
  EXPECT_FALSE(InsertIniItem(O, 0, F.Get()));  // into its own child
  EXPECT_FALSE(InsertIniItem(F.Get(), 0, nullptr));
  TIniItem* Loose = New<TIniItem>();
  EXPECT_FALSE(InsertIniItem(F.Get(), -1, Loose));
  EXPECT_FALSE(InsertIniItem(F.Get(), 5, Loose));
  Free(Loose);

  // Moving a key into the object takes the list's reference along.
  EXPECT_TRUE(InsertIniItem(O, 0, A));
  EXPECT_EQ(Names(F.Get()), (std::vector<std::string>{"b", "c", "o"}));
  EXPECT_EQ(Names(O), (std::vector<std::string>{"a", "x"}));
  EXPECT_EQ(A->RefCount(), 1);
  EXPECT_EQ(IsInOwnerChain(A, F.Get()), F.Get());
  EXPECT_EQ(IsInOwnerChain(O, O), O);
  EXPECT_EQ(IsInOwnerChain(F.Get(), O), nullptr);
  EXPECT_TRUE(A->Detach());
  EXPECT_FALSE(A->Detach());
  Free(A);
}

TEST(kxIni, SectionsGoOnlyIntoFiles) {
  // Checked before anything moves: the refused section keeps its place.
  TRef<TIniFile> F = Parse("object o\nend\n[s]\nk=1\n");
  TIniList* S = TIniFile::FindSection(F.Get(), u"s");
  TIniObject* O = TIniList::FindObject(F.Get(), u"o");
  const std::string Before = Dump(F.Get());
  EXPECT_THROW((void)InsertIniItem(O, 0, S), EInvalidCast);  // throws: nothing taken over
  EXPECT_EQ(Dump(F.Get()), Before);
  EXPECT_EQ(TObjectList::GetCount(F->Sections), 1);

  TIniSection* Loose = New<TIniSection>(true);
  EXPECT_THROW((void)O->Append(Loose), EInvalidCast);  // throws: nothing taken over
  EXPECT_EQ(O->Count, 0);
  EXPECT_EQ(Loose->Owner, nullptr);
  Free(Loose);
}

TEST(kxIni, ObjectsInDocumentOrder) {
  TRef<TIniFile> F =
      Parse("object a:Btn\nend\nk=1\nobject b:btn\nend\nobject a:Lbl\nend\nobject c:lbl\nend\n");
  EXPECT_EQ(TObjectList::GetCount(F->Objects), 4);
  EXPECT_EQ(Str(TIniList::FindObjectByClass(F.Get(), u"BTN")->Name), "a");
  EXPECT_EQ(Str(TIniList::FindObjectByClass(F.Get(), u"lbl")->Name), "a");
  EXPECT_EQ(Str(TIniList::FindObjectByNameAndClass(F.Get(), u"A", u"btn")->Value), "Btn");
  EXPECT_EQ(Str(TIniList::FindObject(F.Get(), u"a")->Value), "Lbl");
  EXPECT_EQ(TIniList::FindObjectByNameAndClass(F.Get(), u"b", u"lbl"), nullptr);
  std::string Order;
  for (TIniObject* O = TIniList::FirstObject(F.Get()); O; O = TIniList::NextObject(F.Get(), O))
    Order += Str(O->Name);
  EXPECT_EQ(Order, "abac");

  // A new object with an owner goes after the owner's last object.
  TIniObject* D = New<TIniObject>(F.Get(), u"d", u"");
  EXPECT_EQ(D->Index, F->Count - 1);
  // Removing keeps the object list numbered.
  TIniItem* B = RemoveIniItem(F.Get(), TIniList::FindObject(F.Get(), u"b")->Index);
  Free(B);
  Order.clear();
  for (int32_t I = 0; I < TObjectList::GetCount(F->Objects); ++I) {
    TIniObject* O = TObjectList::GetObject(F->Objects, I);
    EXPECT_EQ(O->ListIndex, I);
    Order += Str(O->Name);
  }
  EXPECT_EQ(Order, "aacd");
  EXPECT_EQ(TObjectList::GetObject(F->Objects, 4), nullptr);

  // NextObject with an object of another list reports it and walks the object's own list.
  TRef<TIniFile> G = Parse("object x\nend\nobject y\nend\n");
  kxtest::StdOutCapture Out;
  kxtest::ExpectAssertions Expect;
  EXPECT_EQ(Str(TIniList::NextObject(F.Get(), TIniList::FirstObject(G.Get()))->Name), "y");
  EXPECT_EQ(Expect.Count(), 1);
  EXPECT_NE(Out.Text().find(" at kxIni line:"), std::string::npos);
}

TEST(kxIni, SectionHeaderInsideAnObjectEndsTheBlock) {
  TRef<TIniFile> F = Parse("[s]\nobject o\n  a=1\n  object p\n    b=2\n[x]\n  c=3\n[t]\nd=4\n");
  EXPECT_EQ(Dump(F.Get()),
            "0 TIniSection s=\n"
            "1 TIniObject o=\n"
            "2 TIniItem a=1\n"
            "2 TIniObject p=\n"
            "3 TIniItem b=2\n"
            "2 TIniItem c=3\n"
            "1 TIniItem d=4\n");  // "[t]" closed the object and was dropped
  // Blocks still open at the end of the text are closed.
  TRef<TIniFile> G = Parse("object o\nobject p\nk=1");
  EXPECT_EQ(Written(G.Get()), "object o\r\n  object p\r\n    k=1\r\n  end\r\nend\r\n");
}

TEST(kxIni, DeepNestingIsKeptAsText) {
  std::string Deep;
  for (int I = 0; I < MaxIniObjectDepth + 3; ++I) Deep += "object o" + std::to_string(I) + "\n";
  Deep += "k=1\n";
  for (int I = 0; I < MaxIniObjectDepth + 3; ++I) Deep += "end\n";
  Deep += "after=2\n";
  TRef<TIniFile> F = Parse(Deep);
  TIniList* L = F.Get();
  int Depth = 0;
  while (TIniObject* O = TIniList::FirstObject(L)) {
    L = O;
    ++Depth;
  }
  EXPECT_EQ(Depth, MaxIniObjectDepth);
  EXPECT_EQ(Str(L->GetItem(0)->Value), "object o256");
  EXPECT_EQ(Str(TIniList::FindKey(L, u"k")->Value), "1");
  EXPECT_NE(TIniList::FindKey(F.Get(), u"after"), nullptr);
  TRef<TIniFile> G = Parse(Written(F.Get()));
  EXPECT_EQ(Dump(G.Get()), Dump(F.Get()));
}

// Text nested to the cap and past it reads back as the same tree after a save:
// object lines past the cap are kept as text, and every "end" closes a block.
TEST(kxIni, NestingAtTheDepthCapSurvivesARoundTrip) {
  struct {
    int Levels;
    bool Ends;
  } Cases[] = {{255, true}, {256, true}, {257, true}, {255, false}, {256, false}, {257, false}, {300, false}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(std::to_string(Case.Levels) + (Case.Ends ? " with ends" : " without ends"));
    std::string Text;
    for (int I = 0; I < Case.Levels; ++I) Text += "object\n";
    if (Case.Ends)
      for (int I = 0; I < Case.Levels; ++I) Text += "end\n";
    TRef<TIniFile> F = Parse(Text);
    TIniList* L = F.Get();
    int Depth = 0;
    while (TIniObject* O = TIniList::FirstObject(L)) {
      L = O;
      ++Depth;
    }
    EXPECT_EQ(Depth, std::min(Case.Levels, int(MaxIniObjectDepth)));
    // The lines past the cap, and nothing else, are text in the innermost block.
    std::vector<std::string> Inner;
    for (int32_t I = 0; I < L->Count; ++I) Inner.push_back(Str(L->GetItem(I)->Value));
    EXPECT_EQ(Inner, std::vector<std::string>(size_t(std::max(0, Case.Levels - MaxIniObjectDepth)), "object"));

    // Compared whole, without printing some thousand lines on a failure.
    const std::string Once = Written(F.Get());
    TRef<TIniFile> G = Parse(Once);
    EXPECT_TRUE(Dump(G.Get()) == Dump(F.Get()));
    EXPECT_TRUE(Written(G.Get()) == Once);
  }
}

// A tree deeper than text can make, built through the interfaces, is released
// without a call per level.
TEST(kxIni, AVeryDeepTreeIsReleased) {
  const int32_t Live = LiveInstanceCount();
  {
    TRef<TIniFile> F = MakeRef<TIniFile>();
    UnicodeString Path = u"s";
    for (int I = 0; I < 100000; ++I) Path += u":o";
    Path += u":k";
    TIniItem* K = FindOrAddIniPath(F.Get(), Path);
    ASSERT_NE(K, nullptr);
    int Depth = 0;
    for (TIniItem* I = K->Owner; I != F.Get(); I = I->Owner) ++Depth;
    EXPECT_EQ(Depth, 100001);  // the section and the objects
  }
  EXPECT_EQ(LiveInstanceCount(), Live);
}

namespace {
struct TSeen {
  TIniList* Owner;
  int32_t Count;
};
std::vector<TSeen> Seen;
TIniList* Watched = nullptr;

class TProbe : public TIniItem {
  KX_CLASS(TProbe, TIniItem)
 public:
  void Dispose() override {
    Seen.push_back({Owner, Watched->Count});
    TIniItem::Dispose();
  }
};

// A writer of fixed text.
class TTextStub : public TTextWriter {
  KX_CLASS(TTextStub, TTextWriter)
 public:
  void Create(std::string_view AText) {
    TTextWriter::Create();
    Text = AText;
  }
  void WriteTo(TTextSaver* Saver) override { Saver->WriteAscii(Text); }
  std::string Text;
};
}  // namespace

TEST(kxIni, ClearDetachesEveryChildBeforeReleasingAny) {
  Seen.clear();
  TRef<TIniFile> F = MakeRef<TIniFile>();
  Watched = F.Get();
  ASSERT_EQ(F->Append(New<TProbe>()), 0);
  ASSERT_EQ(F->Append(New<TProbe>()), 1);
  F->Clear();
  ASSERT_EQ(Seen.size(), 2u);
  for (const TSeen& S : Seen) {
    EXPECT_EQ(S.Owner, nullptr);
    EXPECT_EQ(S.Count, 0);
  }
  EXPECT_EQ(F->InsertPos, 0);
  EXPECT_EQ(F->NamedCount, 0);
}

TEST(kxIni, CloneAndLoadFrom) {
  TRef<TIniFile> F = Parse("top=0\n[s]\nk=1\nobject o:c\n  x=1\nend\n\n");
  TRef<TIniItem> C = TRef<TIniItem>::Adopt(F->Clone());
  ASSERT_TRUE(C->InheritsFrom(TIniFile::ClassInfo()));
  EXPECT_EQ(Dump(static_cast<TIniFile*>(C.Get())), Dump(F.Get()));
  EXPECT_EQ(TObjectList::GetCount(static_cast<TIniFile*>(C.Get())->Sections), 1);
  TIniList* S = TIniFile::FindSection(F.Get(), u"s");
  TRef<TIniItem> SC = TRef<TIniItem>::Adopt(S->Clone());
  EXPECT_EQ(SC->ClassType(), TIniSection::ClassInfo());
  EXPECT_EQ(SC->Owner, nullptr);
  EXPECT_EQ(static_cast<TIniList*>(SC.Get())->InsertPos, S->InsertPos);

  // A list loads another list's children as clones.
  TRef<TIniObject> O = MakeRef<TIniObject>();
  O->LoadFrom(S);
  EXPECT_EQ(Written(O.Get()), "object\r\n  k=1\r\n  object o:c\r\n    x=1\r\n  end\r\n\r\nend\r\n");
  EXPECT_EQ(O->InsertPos, 1);

  // Any other writer: leading text lines are skipped, a key line starts the
  // content, a section or object header is dropped, a first "end" ends it.
  struct {
    const char* Text;
    const char* Written;
  } Cases[] = {
      {"; c\r\n\r\nk=v\r\nobject p\r\nend\r\n", "object\r\n  k=v\r\n  object p\r\n  end\r\nend\r\n"},
      {"; c\r\n[hdr]\r\na=1\r\n[next]\r\nb=2\r\n", "object\r\n  a=1\r\nend\r\n"},
      {"object hdr\r\n  a=1\r\nend\r\nb=2\r\n", "object\r\n  a=1\r\nend\r\n"},
      {"end\r\na=1\r\n", "object\r\nend\r\n"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    TRef<TTextStub> W = MakeRef<TTextStub>(Case.Text);
    O->LoadFrom(W.Get());
    EXPECT_EQ(Written(O.Get()), Case.Written);
  }
  O->LoadFrom(nullptr);
  EXPECT_EQ(O->Count, 0);

  // A file parses any writer's whole written form, sections included.
  TRef<TTextStub> W = MakeRef<TTextStub>("a=1\r\n[s]\r\nb=2\r\n");
  TRef<TIniFile> G = MakeRef<TIniFile>();
  G->LoadFrom(W.Get());
  EXPECT_EQ(TIniFile::ReadInteger(G.Get(), u"s", u"b", 0), 2);
  G->LoadFrom(F.Get());
  EXPECT_EQ(Dump(G.Get()), Dump(F.Get()));
}

// ---- untrusted text ----

// Thousands of section names that share one hash: the parser still finds the
// repeated headers (in other letters) and makes few name comparisons, not one
// per earlier section.
TEST(kxIni, CollidingSectionNamesLoadWithFewComparisons) {
  constexpr int Bits = 12;
  const std::vector<std::string> Colliding = kxtest::CollidingIniNames(Bits);
  ASSERT_EQ(Colliding.size(), size_t(1) << Bits);
  const uint32_t Hash = Bytes(Colliding[0]).HashIgnoreCase(0, int32_t(Colliding[0].size()));
  for (size_t I = 1; I < Colliding.size(); I += 97)
    ASSERT_EQ(Bytes(Colliding[I]).HashIgnoreCase(0, int32_t(Colliding[I].size())), Hash);
  auto Upper = [](std::string S) {
    for (char& C : S) C = char(std::toupper(static_cast<unsigned char>(C)));
    return S;
  };
  std::string Text;
  for (size_t I = 0; I < Colliding.size(); ++I) Text += "[" + Colliding[I] + "]\nk=" + std::to_string(I) + "\n";
  for (size_t I = 0; I < Colliding.size(); ++I) Text += "[" + Upper(Colliding[I]) + "]\nj=" + std::to_string(I) + "\n";

  const int64_t Before = IniSectionNameComparisons();
  TRef<TIniFile> F = Parse(Text);
  const int64_t Made = IniSectionNameComparisons() - Before;
  // The names meet in no slot of the index: a new name is compared with
  // nothing, a repeated one (in other letters) with about one section.
  EXPECT_LE(Made, int64_t(Colliding.size()) + 64);

  ASSERT_EQ(TObjectList::GetCount(F->Sections), int32_t(Colliding.size()));
  for (size_t I = 0; I < Colliding.size(); I += 61) {
    SCOPED_TRACE(Colliding[I]);
    TIniSection* S = TSectionList::GetSection(F->Sections, int32_t(I));
    EXPECT_EQ(Str(S->Name), Colliding[I]);
    EXPECT_EQ(Names(S), (std::vector<std::string>{"k", "j"}));
    EXPECT_EQ(TIniFile::FindSection(F.Get(), kxtest::U16(Upper(Colliding[I]))), S);
    EXPECT_EQ(TIniFile::ReadInteger(F.Get(), kxtest::U16(Colliding[I]), u"j", -1), int32_t(I));
  }
}

// Repeated headers find the last section of their name ignoring case, as a
// walk over every section finds it: seeded texts of headers drawn from names
// that fold alike in different bytes (case, non-ASCII letters, overlong and
// invalid bytes, surrogate forms), checked against that walk.
TEST(kxIni, RepeatedHeadersFindTheSectionAWalkFinds) {
  const std::string Pieces[] = {"a", "B", "b", "Straße", "STRASSE", "\xC3\x89", "\xC3\xA9", "\xFF", "\xC1\x81", "A",
                                "\xF0\x9F\x98\x80", "\xED\xA0\xBD\xED\xB8\x80", "long_section_name_"};
  std::mt19937 Rng(2118);
  for (int Round = 0; Round < 20; ++Round) {
    // Six names, each beside a copy with the case of random ASCII letters
    // turned over.
    std::vector<std::string> Pool;
    for (int I = 0; I < 6; ++I) {
      std::string N;
      const int Count = std::uniform_int_distribution<int>(1, 5)(Rng);
      for (int P = 0; P < Count; ++P)
        N += Pieces[std::uniform_int_distribution<size_t>(0, std::size(Pieces) - 1)(Rng)];
      std::string Turned = N;
      for (char& C : Turned)
        if (std::isalpha(static_cast<unsigned char>(C)) && Rng() % 2) C = char(C ^ 0x20);
      Pool.push_back(N);
      Pool.push_back(Turned);
    }
    // The reference: sections in order of first appearance, each with the
    // keys of every header that found it.
    std::vector<std::pair<std::string, std::vector<std::string>>> Expected;
    std::string Text, Second;  // the headers from line 120 on are parsed on their own
    for (int Line = 0; Line < 200; ++Line) {
      if (Line == 120) Second.swap(Text);
      const std::string& Name = Pool[std::uniform_int_distribution<size_t>(0, Pool.size() - 1)(Rng)];
      const std::string Key = "k" + std::to_string(Line);
      Text += "[" + Name + "]\n" + Key + "=1\n";
      const auto Same = [&](const auto& E) {
        const auto NB = std::span(reinterpret_cast<const uint8_t*>(Name.data()), Name.size());
        const auto EB = std::span(reinterpret_cast<const uint8_t*>(E.first.data()), E.first.size());
        return CompareUTF8IgnoreCase(NB, EB, 0, int32_t(NB.size()), 0, int32_t(EB.size())) == 0;
      };
      auto It = std::find_if(Expected.rbegin(), Expected.rend(), Same);
      if (It == Expected.rend()) {
        Expected.push_back({Name, {Key}});
      } else {
        It->second.push_back(Key);
      }
    }
    Second.swap(Text);
    // Parsed from the bytes as they are (a stream's loader would first make
    // invalid UTF-8 text of another encoding), in two parses: the second
    // finds the sections the first made.
    TRef<TIniFile> F = MakeRef<TIniFile>();
    for (const std::string* Part : {&Text, &Second}) {
      TIniParserParams P;
      P.Text = Bytes(*Part);
      P.End = P.Text.Length();
      ParseIniList(F.Get(), P, F.Get());
    }
    ASSERT_EQ(TObjectList::GetCount(F->Sections), int32_t(Expected.size())) << "round " << Round;
    for (size_t I = 0; I < Expected.size(); ++I) {
      TIniSection* S = TSectionList::GetSection(F->Sections, int32_t(I));
      EXPECT_EQ(Str(S->Name), Expected[I].first) << "round " << Round;
      EXPECT_EQ(Names(S), Expected[I].second) << "round " << Round << ", section " << Expected[I].first;
    }
  }
  // A file that already holds two sections of one name (made through the
  // tree's operations): a header finds the later one.
  TRef<TIniFile> F = MakeRef<TIniFile>();
  for (const char* Name : {"Dup", "dUP"}) {
    TIniSection* S = New<TIniSection>(false);
    S->Name = Bytes(Name);
    ASSERT_GE(F->Append(S), 0);
  }
  TIniParserParams P;
  P.Text = Bytes("[DUP]\nk=1\n");
  P.End = P.Text.Length();
  ParseIniList(F.Get(), P, F.Get());
  EXPECT_EQ(Names(TSectionList::GetSection(F->Sections, 0)), std::vector<std::string>{});
  EXPECT_EQ(Names(TSectionList::GetSection(F->Sections, 1)), std::vector<std::string>{"k"});
}

// Nothing whose tree fits in the budget's floor is refused for its shape:
// many short keys and many blank lines load through every loader, and what
// they write loads again to the same count.
TEST(kxIni, TextsWithinTheFloorLoadWhateverTheirShape) {
  const auto Repeat = [](const std::string& Line, int N) {
    std::string T;
    T.reserve(Line.size() * size_t(N));
    for (int I = 0; I < N; ++I) T += Line;
    return T;
  };
  std::string Keys;
  while (Keys.size() < (256u << 10)) Keys += "key_" + std::to_string(10000 + Keys.size() % 89989) + "=value text\n";
  struct {
    const char* Name;
    std::string Text;
    int32_t Count;
  } Cases[] = {
      {"50,000 a=b lines", Repeat("a=b\r\n", 50000), 50000},
      {"100,000 key=value lines", Repeat("key=value\n", 100000), 100000},
      {"50,000 blank lines", Repeat("\n", 50000), 50000},
      {"distinct key lines", Keys, -1},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TByteString T = Bytes(Case.Text);
    TRef<TIniFile> F = Parse("[old]\nk=1\n");
    TRef<TStringStream> S = MakeRef<TStringStream>(Case.Text);
    ASSERT_TRUE(LoadIniFromStream(F.Get(), S.Get()));
    if (Case.Count >= 0) {
      EXPECT_EQ(F->Count, Case.Count);
    }
    const int32_t Count = F->Count;
    TRef<TIniObject> O = MakeRef<TIniObject>();
    EXPECT_TRUE(LoadIniFromBytes(O.Get(), T, 0, T.Length()));
    EXPECT_EQ(O->Count, Count);
    S->SetPosition(0);
    EXPECT_TRUE(LoadIniFromStreamPart(O.Get(), S.Get(), T.Length()));
    EXPECT_EQ(O->Count, Count);
    EXPECT_TRUE(LoadIniFromEscapedText(F.Get(), T));  // no backslash: the text itself
    EXPECT_EQ(F->Count, Count);
    TRef<TIniFile> G = Parse(Written(F.Get()));
    EXPECT_EQ(G->Count, Count);
  }
}

// Beyond the floor, a text whose tree would take many times its own size is
// refused by every loader: false and an empty list, never an exhausted heap.
// So is a text whose tree outgrows its own written form (blanks the writer
// drops), so that every tree that loads also loads again from what it writes.
TEST(kxIni, TextsWhoseTreeOutgrowsTheMemoryBudgetAreRefused) {
  std::string Padded;
  for (int I = 0; I < 700000; ++I) Padded += "k" + std::string(16, ' ') + "=v\n";
  struct {
    const char* Name;
    std::string Text;
  } Cases[] = {
      {"blank lines", std::string(1u << 20, '\n')},
      {"padded key lines", Padded},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TByteString T = Bytes(Case.Text);
    TRef<TIniFile> F = Parse("[old]\nk=1\n");
    TRef<TStringStream> S = MakeRef<TStringStream>(Case.Text);
    EXPECT_FALSE(LoadIniFromStream(F.Get(), S.Get()));
    EXPECT_EQ(F->Count, 0);
    EXPECT_EQ(TObjectList::GetCount(F->Sections), 0);
    TRef<TIniObject> O = MakeRef<TIniObject>();
    EXPECT_FALSE(LoadIniFromBytes(O.Get(), T, 0, T.Length()));
    EXPECT_EQ(O->Count, 0);
    S->SetPosition(0);
    EXPECT_FALSE(LoadIniFromStreamPart(O.Get(), S.Get(), T.Length()));
    EXPECT_EQ(O->Count, 0);
    EXPECT_FALSE(LoadIniFromEscapedText(F.Get(), T));
    EXPECT_EQ(F->Count, 0);
  }
}

// ---- files ----

TEST_F(kxIniFiles, MissingFilesGiveFalseAndAnEmptyTree) {
  TRef<TIniFile> F = Parse("k=1\n");
  EXPECT_FALSE(LoadIniFromFile(F.Get(), u"/nope.ini"));
  EXPECT_EQ(F->Count, 0);
  EXPECT_EQ(LoadIniFile(u"/nope.ini"), nullptr);
  TByteString T = Bytes("x");
  EXPECT_FALSE(LoadTextFromFile(u"/nope.ini", T));
  EXPECT_TRUE(T.IsEmpty());

  PutFile(u"/a.ini", "\xEF\xBB\xBF[s]\r\nk=v\r\n");
  TIniFile* G = LoadIniFile(u"/a.ini");
  ASSERT_NE(G, nullptr);
  EXPECT_EQ(TIniFile::ReadString(G, u"S", u"K", u""), u"v");
  Free(G);
}

TEST_F(kxIniFiles, SavingOverALongerFileLeavesNoTail) {
  PutFile(u"/a.ini", std::string(1000, 'z'));
  TRef<TIniFile> F = Parse("k=1\n");
  EXPECT_TRUE(SaveIniToFile(F.Get(), u"/a.ini"));
  EXPECT_EQ(FileText(u"/a.ini"), "\xEF\xBB\xBFk=1\r\n");
  EXPECT_FALSE(SaveIniToFile(F.Get(), u"/readonly"));

  // Saved and loaded again through the hooks: the same tree.
  TRef<TIniFile> G = Parse("[a]\nx=1\nobject o:c\n  y=2\nend\n");
  EXPECT_TRUE(SaveIniToFile(G.Get(), u"/b.ini"));
  TIniFile* H = LoadIniFile(u"/b.ini");
  ASSERT_NE(H, nullptr);
  EXPECT_EQ(Dump(H), Dump(G.Get()));
  Free(H);
}

TEST_F(kxIniFiles, FailingStreamsAnswerFalseAndRaiseNothing) {
  TRef<TIniFile> F = Parse("k=1\n");
  for (bool Raise : {true, false}) {
    TRef<TFailingStream> S = MakeRef<TFailingStream>();
    S->Raise = Raise;
    EXPECT_FALSE(SaveIniToStream(F.Get(), S.Get(), true));
    EXPECT_FALSE(SaveIniChildrenToStream(S.Get(), F.Get()));
    EXPECT_EQ(S->RefCount(), 1);
  }
  EXPECT_FALSE(SaveIniToStream(F.Get(), nullptr, false));
  EXPECT_FALSE(SaveIniChildrenToStream(nullptr, F.Get()));

  // SaveIniToFile frees the stream the hook gave it, also when writing fails.
  TFailingStream::Disposed = 0;
  WriteFile = [](const UnicodeString&, bool) -> TStream* { return New<TFailingStream>(); };
  EXPECT_FALSE(SaveIniToFile(F.Get(), u"/x.ini"));
  EXPECT_EQ(TFailingStream::Disposed, 1);

  // Saver variants.
  TRef<TBytesTextSaver> B = MakeRef<TBytesTextSaver>();
  EXPECT_TRUE(SaveIniToSaver(B.Get(), F.Get()));
  EXPECT_EQ(Str(B->TakeBytes()), "k=1\r\n");
  EXPECT_FALSE(SaveIniToSaver(nullptr, F.Get()));
  TRef<TStringStream> Out = MakeRef<TStringStream>();
  TIniList* S = TIniFile::FindOrAddSection(F.Get(), u"s");
  TIniFile::WriteInteger(F.Get(), u"s", u"n", 5);
  EXPECT_TRUE(SaveIniChildrenToStream(Out.Get(), S));
  EXPECT_EQ(Out->DataString(), "n=5\r\n\r\n");
}

TEST(kxIni, LoadersOfParts) {
  TRef<TIniObject> O = MakeRef<TIniObject>();
  const TByteString T = Bytes("xxa=1\r\nb=2\r\n[s]\r\nc=3");
  EXPECT_TRUE(LoadIniFromBytes(O.Get(), T, 2, 100));
  EXPECT_EQ(Names(O.Get()), (std::vector<std::string>{"a", "b"}));  // a section line ends it
  EXPECT_TRUE(LoadIniFromBytes(O.Get(), T, -3, 5));
  EXPECT_EQ(Names(O.Get()), (std::vector<std::string>{"xxa"}));
  EXPECT_FALSE(LoadIniFromBytes(O.Get(), T, 100, 5));
  EXPECT_EQ(O->Count, 0);
  EXPECT_FALSE(LoadIniFromBytes(O.Get(), T, 0, 0));

  TRef<TStringStream> S = MakeRef<TStringStream>(std::string("\xEF\xBB\xBFk=1\nend\nz=2"));
  EXPECT_TRUE(LoadIniFromStreamPart(O.Get(), S.Get(), 1000));
  EXPECT_EQ(Names(O.Get()), (std::vector<std::string>{"\xEF\xBB\xBFk"}));  // raw, and a stray end ends it
  S->SetPosition(3);
  EXPECT_TRUE(LoadIniFromStreamPart(O.Get(), S.Get(), 3));
  EXPECT_EQ(Str(O->GetItem(0)->Value), "1");
  EXPECT_FALSE(LoadIniFromStreamPart(O.Get(), nullptr, 3));
}

// ---- values ----

TEST(kxIni, TypedValues) {
  TRef<TIniItem> I = MakeRef<TIniItem>();
  struct {
    const char* Value;
    bool Bool;
    int32_t Int;
  } Reads[] = {
      {"1", true, 1},     {"0", false, 0},  {"true", true, -7}, {"01", true, 1},      {"", true, -7},
      {" 42", true, 42},  {"42 ", true, -7}, {"-12", true, -12}, {"99999999999", true, -7}, {"+5", true, 5},
  };
  for (const auto& C : Reads) {
    SCOPED_TRACE(C.Value);
    I->Value = Bytes(C.Value);
    const bool Exact = std::string(C.Value) == "1" || std::string(C.Value) == "0";
    EXPECT_EQ(TIniItem::ReadBool(I.Get(), true), Exact ? C.Bool : true);
    EXPECT_EQ(TIniItem::ReadBool(I.Get(), false), Exact ? C.Bool : false);
    EXPECT_EQ(TIniItem::ReadInteger(I.Get(), -7), C.Int);
  }
  I->Value = Bytes("9999999999");
  EXPECT_EQ(TIniItem::ReadInt64(I.Get(), 0), 9999999999LL);
  TIniItem::WriteInt64(I.Get(), -9000000000LL);
  EXPECT_EQ(Str(I->Value), "-9000000000");

  struct {
    double X;
    const char* Text;
  } Floats[] = {{0.5, "0.5"}, {2.0, "2"}, {-1.25, "-1.25"}, {0.0, "0"}};
  for (const auto& C : Floats) {
    TIniItem::WriteFloat(I.Get(), C.X);
    EXPECT_EQ(Str(I->Value), C.Text);
    EXPECT_EQ(TIniItem::ReadFloat(I.Get(), 99.0), C.X);
  }
  I->Value = Bytes("x");
  EXPECT_EQ(TIniItem::ReadFloat(I.Get(), 99.0), 99.0);

  TIniItem::WriteBool(I.Get(), true);
  EXPECT_EQ(Str(I->Value), "1");
  TIniItem::WriteInteger(I.Get(), -3);
  EXPECT_EQ(Str(I->Value), "-3");
  TIniItem::WriteString(I.Get(), u"Gr\u00FC\u00DFe");
  EXPECT_EQ(TIniItem::ReadString(I.Get()), u"Gr\u00FC\u00DFe");
  EXPECT_TRUE(TIniItem::ValueEquals(I.Get(), u"GR\u00DC\u00DFE", false));
  EXPECT_FALSE(TIniItem::ValueEquals(I.Get(), u"GR\u00DC\u00DFE", true));
  const UnicodeString Options[] = {u"a", u"gr\u00FC\u00DFe", u"Gr\u00FC\u00DFe"};
  EXPECT_EQ(TIniItem::ValueIndex(I.Get(), Options, true, -1), 1);
  EXPECT_EQ(TIniItem::ValueIndex(I.Get(), Options, false, -1), 2);
  TByteString Raw;
  TIniItem::GetRawValue(I.Get(), Raw);
  EXPECT_TRUE(TByteString::SameData(Raw, I->Value));

  // nil answers the default and writes nothing.
  TIniItem::GetRawValue(nullptr, Raw);
  EXPECT_TRUE(Raw.IsEmpty());
  EXPECT_EQ(TIniItem::ReadString(nullptr), u"");
  EXPECT_EQ(TIniItem::ReadInteger(nullptr, 4), 4);
  EXPECT_EQ(TIniItem::ReadInt64(nullptr, 4), 4);
  EXPECT_EQ(TIniItem::ReadFloat(nullptr, 0.25), 0.25);
  EXPECT_TRUE(TIniItem::ReadBool(nullptr, true));
  EXPECT_FALSE(TIniItem::ValueEquals(nullptr, u"", true));
  EXPECT_EQ(TIniItem::ValueIndex(nullptr, Options, true, 9), 9);
  TIniItem::WriteString(nullptr, u"x");
  TIniItem::WriteInteger(nullptr, 1);
  TIniItem::WriteFloat(nullptr, 1);
  TIniItem::WriteBool(nullptr, true);
}

TEST(kxIni, ValuesBySectionAndKey) {
  TRef<TIniFile> F = Parse("before=b\n[s]\nn=7\nf=0.25\nflag=1\nempty=\n");
  EXPECT_EQ(TIniFile::ReadInteger(F.Get(), u"S", u"N", 0), 7);
  EXPECT_EQ(TIniFile::ReadFloat(F.Get(), u"s", u"f", 0), 0.25);
  EXPECT_TRUE(TIniFile::ReadBool(F.Get(), u"s", u"flag", false));
  EXPECT_EQ(TIniFile::ReadString(F.Get(), u"", u"before", u"?"), u"b");
  EXPECT_EQ(TIniFile::ReadString(F.Get(), u"s", u"empty", u"?"), u"");
  EXPECT_EQ(TIniFile::ReadString(F.Get(), u"s", u"none", u"?"), u"?");

  // Reading a missing section creates nothing; writing appends section and key.
  const int32_t Before = F->Count;
  EXPECT_EQ(TIniFile::ReadInteger(F.Get(), u"missing", u"k", -1), -1);
  EXPECT_EQ(F->Count, Before);
  TIniFile::WriteInteger(F.Get(), u"missing", u"k", 12);
  EXPECT_EQ(F->Count, Before + 1);
  EXPECT_EQ(Str(F->GetItem(F->Count - 1)->Name), "missing");
  EXPECT_EQ(TIniFile::ReadInteger(F.Get(), u"missing", u"k", -1), 12);
  TIniFile::WriteString(F.Get(), u"s", u"", u"ignored");
  TIniFile::WriteString(F.Get(), u"t", u"", u"ignored");
  EXPECT_EQ(TIniFile::FindSection(F.Get(), u"t"), nullptr);
  TIniFile::WriteFloat(F.Get(), u"", u"x", 1.5);
  TIniFile::WriteBool(F.Get(), u"s", u"flag", false);
  TIniFile::WriteString(F.Get(), u"s", u"n", u"eight");
  EXPECT_EQ(Written(F.Get()),
            "before=b\r\nx=1.5\r\n[s]\r\nn=eight\r\nf=0.25\r\nflag=0\r\nempty=\r\n[missing]\r\nk=12\r\n\r\n");

  // Lists: the value split at the separator; a missing key gives no fields.
  TIniFile::WriteString(F.Get(), u"s", u"list", u"1;two;;4");
  TCommaList L;
  TIniFile::ReadList(F.Get(), L, u"s", u"list", ';');
  EXPECT_EQ(L.Count(), 4);
  EXPECT_EQ(L.GetUnicode(1), u"two");
  EXPECT_EQ(L.GetIntDef(3, 0), 4);
  TIniFile::ReadList(F.Get(), L, u"s", u"nothing", ';');
  EXPECT_EQ(L.Count(), 0);
  TIniItem::ReadList(nullptr, L, ';');
  EXPECT_EQ(L.Count(), 0);
  TIniItem* ListKey = TIniList::FindKey(TIniFile::FindSection(F.Get(), u"s"), u"list");
  ASSERT_TRUE(ListKey->Detach());
  Free(ListKey);

  UnicodeString T;
  TIniList* S = TIniFile::FindSection(F.Get(), u"s");
  TIniList::ReadStringKey(S, T, u"N", u"d");
  EXPECT_EQ(T, u"eight");
  TIniList::ReadStringKey(S, T, u"zz", u"d");
  EXPECT_EQ(T, u"d");
  TIniList::WriteStringKey(S, u"zz", u"new");
  EXPECT_TRUE(TIniList::ReadBoolKey(S, u"nothing", true));
  TIniList::ReadStringKey(nullptr, T, u"zz", u"nil");
  EXPECT_EQ(T, u"nil");
  EXPECT_EQ(TIniFile::ReadInteger(nullptr, u"s", u"n", 3), 3);
  TIniFile::WriteInteger(nullptr, u"s", u"n", 3);
}

// ---- lookups ----

TEST(kxIni, LookupsByName) {
  TRef<TIniFile> F = Parse(
      "[s]\nKey=1\n; comment\nobject Thing:c\nend\nthing=key\n\xC3\x84rger=umlaut\n"
      "\xF0\x9F\x98\x80=emoji\n");
  TIniList* S = TIniFile::FindSection(F.Get(), u"s");
  EXPECT_EQ(Str(TIniList::FindKey(S, u"KEY")->Value), "1");
  EXPECT_EQ(TIniList::FindKey(S, u""), nullptr);
  EXPECT_EQ(TIniList::FindKey(nullptr, u"key"), nullptr);
  EXPECT_EQ(Str(TIniList::FindKey(S, u"\u00E4RGER")->Value), "umlaut");
  EXPECT_EQ(Str(TIniList::FindKey(S, u"\U0001F600")->Value), "emoji");
  EXPECT_EQ(Str(TIniList::FindKeyBytes(S, Bytes("xxkEyxx"), 2, 3)->Value), "1");
  EXPECT_EQ(TIniList::FindKeyBytes(S, Bytes("key"), 0, 0), nullptr);
  EXPECT_EQ(TIniList::FindKeyBytes(S, Bytes("key"), 5, 3), nullptr);
  // A key lookup never answers an object or a section; a child lookup does.
  EXPECT_EQ(Str(TIniList::FindKey(S, u"Thing")->Value), "key");
  EXPECT_EQ(TIniList::FindChild(S, u"thing", TIniObject::ClassInfo())->ClassType(), TIniObject::ClassInfo());
  EXPECT_EQ(TIniList::FindChild(S, u"thing", nullptr)->ClassType(), TIniItem::ClassInfo());
  EXPECT_EQ(TIniList::FindKey(F.Get(), u"s"), nullptr);
  EXPECT_EQ(TIniList::FindChild(F.Get(), u"S", TIniList::ClassInfo()), S);
  EXPECT_EQ(TIniList::FindChildRange(F.Get(), u"[s]", 2, 1, TIniSection::ClassInfo()), S);
  EXPECT_EQ(TIniList::FindChildRange(F.Get(), u"[s]", 2, 0, nullptr), nullptr);
  EXPECT_EQ(TIniList::FindChildBytes(F.Get(), Bytes("S"), 0, 1, TIniSection::ClassInfo()), S);

  // FindOrAddKey passes over an object of the same name and adds a key.
  TRef<TIniFile> G = Parse("object only\nend\n");
  TIniItem* K = TIniList::FindOrAddKey(G.Get(), u"ONLY");
  ASSERT_NE(K, nullptr);
  EXPECT_TRUE(K->IsKey());
  EXPECT_EQ(K->Index, 0);  // at InsertPos, before the object
  EXPECT_EQ(TIniList::FindOrAddKey(G.Get(), u"only"), K);
  EXPECT_EQ(TIniList::FindOrAddKey(G.Get(), u""), nullptr);
  EXPECT_EQ(TIniList::FindOrAddKey(nullptr, u"x"), nullptr);
  EXPECT_EQ(TIniList::FindOrAddKeyBytes(G.Get(), Bytes("..only"), 2, 4), K);
  TIniItem* B = TIniList::FindOrAddKeyBytes(G.Get(), Bytes("..\xC3\xA9t\xC3\xA9"), 2, 100);
  EXPECT_EQ(B->GetNameText(), u"\u00E9t\u00E9");
}

TEST(kxIni, IndexedNames) {
  TRef<TIniFile> F = Parse("[s]\na=1\n\n");
  TIniList* S = TIniFile::FindSection(F.Get(), u"s");
  TIniItem* K = TIniList::FindOrAddIndexedKey(S, u"%idx", 150);
  ASSERT_NE(K, nullptr);
  EXPECT_EQ(Str(K->Name), "%idx150");
  EXPECT_EQ(K->Index, 1);  // after the last key, before the blank line
  EXPECT_EQ(TIniList::FindIndexedKey(S, u"%IDX", 150), K);
  EXPECT_EQ(TIniList::FindIndexedKey(S, u"%idx", 15), nullptr);
  EXPECT_EQ(TIniList::FindIndexedKey(S, u"%idx1", 50), K);  // the same name, cut elsewhere
  EXPECT_EQ(TIniList::FindKey(S, u"%IDX150"), K);
  EXPECT_EQ(TIniList::FindOrAddIndexedKey(S, u"%Idx", 150), K);
  TIniItem* Neg = TIniList::FindOrAddIndexedKey(S, u"n", -2147483647 - 1);
  EXPECT_EQ(Str(Neg->Name), "n-2147483648");
  EXPECT_EQ(TIniList::FindIndexedChild(S, u"N", -2147483647 - 1, nullptr), Neg);
  EXPECT_EQ(TIniList::FindIndexedKey(S, u"", 1), nullptr);

  TIniSection* P = TIniFile::FindOrAddIndexedSection(F.Get(), u"page", 3);
  EXPECT_EQ(Str(P->Name), "page3");
  EXPECT_EQ(P->Count, 1);  // its blank entry
  EXPECT_EQ(TIniFile::FindIndexedSection(F.Get(), u"PAGE", 3), P);
  EXPECT_EQ(TIniFile::FindOrAddIndexedSection(F.Get(), u"page", 3), P);
  EXPECT_EQ(TIniFile::FindIndexedSection(F.Get(), u"page", 4), nullptr);
  EXPECT_EQ(TIniFile::FindOrAddIndexedSection(nullptr, u"page", 4), nullptr);
}

TEST(kxIni, Paths) {
  TRef<TIniFile> F = Parse(
      "[lightcolors]\nmin=#101010\n[icons]\nobject Arrow:vi\n  size=5,9\n  object layer1:vl\n    path=m 0,0\n"
      "  end\nend\nobject :anon\n  k=v\nend\n");
  EXPECT_EQ(Str(FindIniPath(F.Get(), u"lightcolors.min", u'.', false)->Value), "#101010");
  EXPECT_EQ(Str(FindIniPath(F.Get(), u"icons.Arrow.layer1.path", u'.', false)->Value), "m 0,0");
  EXPECT_EQ(FindIniPath(F.Get(), u"icons.Arrow.", u'.', false), TIniList::FindObject(
                                                                     TIniFile::FindSection(F.Get(), u"icons"), u"arrow"));
  EXPECT_EQ(Str(FindIniPath(F.Get(), u"icons.Arrow", u'.', false)->Value), "vi");
  EXPECT_EQ(Str(FindIniPath(F.Get(), u"icons..size", u'.', false)->Value), "5,9");  // the first object
  EXPECT_EQ(FindIniPath(F.Get(), u"icons..k", u'.', false), nullptr);
  EXPECT_EQ(FindIniPath(F.Get(), u"", u'.', false), F.Get());
  EXPECT_EQ(FindIniPath(F.Get(), u"missing.min", u'.', false), nullptr);
  EXPECT_EQ(FindIniPath(F.Get(), u".min", u'.', false), nullptr);
  EXPECT_EQ(FindIniPath(nullptr, u"a.b", u'.', true), nullptr);

  // With Create: sections, objects and the key are made on the way.
  const int32_t Before = F->Count;
  TIniItem* K = FindIniPath(F.Get(), u"new.obj.sub.key", u'.', true);
  ASSERT_NE(K, nullptr);
  EXPECT_EQ(F->Count, Before + 1);
  TIniItem::WriteString(K, u"v");
  EXPECT_EQ(FindIniPath(F.Get(), u"NEW.OBJ.SUB.KEY", u'.', false), K);
  TIniItem* Top = FindOrAddIniPath(F.Get(), u":top");
  ASSERT_NE(Top, nullptr);
  EXPECT_EQ(Top->Owner, F.Get());
  EXPECT_EQ(Written(TIniFile::FindSection(F.Get(), u"new")),
            "[new]\r\nobject obj\r\n  object sub\r\n    key=v\r\n  end\r\nend\r\n\r\n");
}
