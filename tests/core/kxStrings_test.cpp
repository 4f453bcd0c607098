/*
 * Checks a string list: sorting and lookup, empty slots, UTF-8 text in and out, copying between
 * lists, and who releases attached objects. The fixture gives each test a new list in L and frees
 * it afterwards; Fill adds texts and Texts reads them back for comparison. Objects and further
 * lists made inside a test are freed by that test. Many steps build on the list left by the ones
 * before, so their order matters.
 */
#include "core/kxStrings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TByteString BS(std::string_view S) { return TByteString::FromString(S); }

class StringListFixture : public ::testing::Test {
 protected:
  void SetUp() override { L = New<TStringList>(); }
  void TearDown() override { Free(L); }
  // Reading through Get puts an item into an empty slot, so taking this snapshot changes a list
  // that still has such slots; EmptySlots checks its slots without it.
  std::vector<UnicodeString> Texts() {
    std::vector<UnicodeString> R;
    for (int32_t i = 0; i < L->GetCount(); ++i) R.push_back(L->Get(i));
    return R;
  }
  void Fill(std::initializer_list<const char16_t*> Items) {
    for (const char16_t* S : Items) L->Add(S);
  }
  TStringList* L = nullptr;
};

using V = std::vector<UnicodeString>;

TEST_F(StringListFixture, SortedAddGoesBeforeAnEqualText) {
  Fill({u"d", u"b"});
  L->SetSorted(true);
  EXPECT_EQ(Texts(), (V{u"b", u"d"}));
  EXPECT_EQ(L->Add(u"c"), 1);
  EXPECT_EQ(Texts(), (V{u"b", u"c", u"d"}));
  auto* Marker = New<TStringItem>();
  // The new "b" takes index 0 ahead of the old one, giving b, b, c, d. That moves "c" to 2, and
  // the missing "cc" reports 3, the place between "c" and "d" where it would go.
  EXPECT_EQ(L->AddObject(u"b", Marker), 0);
  EXPECT_EQ(L->GetObject(0), Marker);
  EXPECT_EQ(L->IndexOf(u"c"), 2);
  EXPECT_EQ(L->IndexOf(u"a"), -1);
  int32_t Index = -1;
  EXPECT_FALSE(L->Find(u"cc", Index));
  EXPECT_EQ(Index, 3);
  EXPECT_TRUE(L->FindRange(u"d", -4, 99, Index));
  EXPECT_EQ(Index, 3);
  // Put and Insert keep a sorted list sorted.
  L->Put(0, u"z");
  EXPECT_EQ(Texts(), (V{u"b", u"c", u"d", u"z"}));
  EXPECT_TRUE(L->Insert(0, u"y"));
  EXPECT_EQ(Texts(), (V{u"b", u"c", u"d", u"y", u"z"}));
  Free(Marker);
}

TEST_F(StringListFixture, CaseSensitiveAndLocalizedOrders) {
  struct {
    bool CaseInsensitive;
    std::initializer_list<const char16_t*> In;
    V Out;
  } Cases[] = {
      {true, {u"b", u"A", u"c"}, {u"A", u"b", u"c"}},
      {false, {u"b", u"A", u"c"}, {u"A", u"b", u"c"}},
      {false, {u"a", u"B"}, {u"B", u"a"}},
      {true, {u"a", u"B"}, {u"a", u"B"}},
      {false, {u"\u00e9", u"f", u"e"}, {u"e", u"f", u"\u00e9"}},
      {true, {u"\u00e9", u"f", u"E"}, {u"E", u"\u00e9", u"f"}},
  };
  for (auto& K : Cases) {
    L->Clear();
    // Sorting goes off before Fill so that the texts are appended in the order given and
    // SetSorted(true) has to sort them. By code unit "B" (0x42) comes before "a" (0x61) and U+00E9
    // after "f"; with case ignored, U+00E9 falls between "E" and "f".
    L->SetSorted(false);
    L->SetCaseInsensitive(K.CaseInsensitive);
    Fill(K.In);
    L->SetSorted(true);
    EXPECT_EQ(Texts(), K.Out);
  }
  // Switching the comparison re-sorts a sorted list.
  L->Clear();
  L->SetCaseInsensitive(false);
  // The list is still sorted from the last case, so each Add finds its own place: b, then A b,
  // then A a b.
  Fill({u"b", u"A", u"a"});
  EXPECT_EQ(Texts(), (V{u"A", u"a", u"b"}));
  L->SetCaseInsensitive(true);
  EXPECT_TRUE(L->SameStrings(u"ABC", u"abc"));
  // With case ignored, "A" and "a" are equal and fill 0 and 1, so "B" matches the "b" at 2.
  EXPECT_EQ(L->IndexOf(u"B"), 2);
}

TEST_F(StringListFixture, EmptySlots) {
  L->SetCount(3);
  EXPECT_EQ(L->GetCount(), 3);
  EXPECT_EQ(L->IndexOf(u""), 0);  // an empty slot counts as ""
  int32_t Before = LiveInstanceCount();
  EXPECT_EQ(L->Get(1), u"");
  EXPECT_EQ(LiveInstanceCount(), Before + 1);  // the item was made
  EXPECT_EQ(L->GetItem(3), nullptr);
  EXPECT_EQ(L->Get(-1), u"");

  // Sorted: empty slots come first and "" matches them, not items.
  L->Put(2, u"a");
  L->SetSorted(true);
  // Slot 0 is still empty; slot 1 holds the "" item made by Get.
  EXPECT_EQ(L->IndexOf(u""), 0);
  L->Delete(0);
  EXPECT_EQ(L->IndexOf(u""), -1);  // a "" item is not found in a sorted list
  EXPECT_EQ(L->Compare(0, 0), 0);
}

TEST_F(StringListFixture, TextInAndOut) {
  Fill({u"x", u"y"});
  TByteString T = L->GetTextUTF8();
  EXPECT_EQ(T.ToAnsi(), "x\r\ny");
  // LF CR counts as one break, and the closing CR opens a last, empty line, which makes three
  // texts.
  L->SetTextUTF8(BS("x\n\ry\r"));
  EXPECT_EQ(Texts(), (V{u"x", u"y", u""}));
  L->SetTextUTF8(BS(""));
  EXPECT_EQ(L->GetCount(), 0);
  L->SetTextUTF8(BS("\xC3\xA9t\xC3\xA9\r\n\r\n\xF0\x9F\x98\x80"));
  EXPECT_EQ(Texts(), (V{u"\u00e9t\u00e9", u"", u"\U0001F600"}));
  // The CR LF text comes back unchanged, except that a 4-byte character is
  // written in the framework's two 3-byte form.
  EXPECT_EQ(L->GetTextUTF8().ToAnsi(), "\xC3\xA9t\xC3\xA9\r\n\r\n\xED\xA0\xBD\xED\xB8\x80");
  // The fourth slot has no item but still counts as a line, which adds one CR LF with nothing
  // after it.
  L->SetCount(4);
  EXPECT_EQ(L->GetTextUTF8().ToAnsi(), "\xC3\xA9t\xC3\xA9\r\n\r\n\xED\xA0\xBD\xED\xB8\x80\r\n");
}

TEST_F(StringListFixture, CopyStringsReplacesInAListAndAppendsInTStrings) {
  auto* Source = New<TStringList>();
  Source->Add(u"s1");
  Source->Add(u"s2");
  Fill({u"a", u"b", u"c"});
  auto* Obj = New<TStringItem>();
  L->SetObject(0, Obj);
  static_cast<IStrings*>(L)->CopyStrings(Source);
  EXPECT_EQ(Texts(), (V{u"s1", u"s2"}));
  EXPECT_EQ(L->GetObject(0), Obj);  // kept items keep their objects
  EXPECT_EQ(Source->RefCount(), 1);

  auto* S = New<TStrings>();
  for (const char16_t* T : {u"a", u"b", u"c"}) S->Add(T);
  static_cast<IStrings*>(S)->CopyStrings(Source);
  EXPECT_EQ(S->GetCount(), 5);
  EXPECT_EQ(S->Get(4), u"s2");
  S->Put(0, u"z");
  EXPECT_EQ(S->Get(0), u"z");
  EXPECT_TRUE(S->Insert(5, u"end"));
  S->Delete(0);
  EXPECT_EQ(S->Get(0), u"b");
  S->SetCount(1);
  EXPECT_EQ(S->GetCount(), 1);
  S->Clear();
  EXPECT_EQ(S->GetCount(), 0);
  Free(S);
  Free(Source);
  Free(Obj);
}

TEST_F(StringListFixture, AssignAndAddStringsCopyObjects) {
  auto* Source = New<TStringList>();
  auto* Obj = New<TStringItem>();
  Source->AddObject(u"b", Obj);
  Source->Add(u"a");
  Source->SetCount(3);  // an empty slot
  Fill({u"old"});
  L->Assign(Source);
  EXPECT_EQ(Texts(), (V{u"b", u"a", u""}));
  EXPECT_EQ(L->GetObject(0), Obj);
  L->SetSorted(true);
  L->AddStrings(Source);
  EXPECT_EQ(Texts(), (V{u"", u"", u"a", u"a", u"b", u"b"}));
  EXPECT_EQ(L->GetObject(4), Obj);
  L->AddStringsIntf(Source);
  EXPECT_EQ(L->GetCount(), 9);
  Free(Source);
  Free(Obj);
}

TEST_F(StringListFixture, ObjectsAreNotOwnedUnlessAsked) {
  auto* Kept = New<TStringItem>();
  auto* Released = New<TStringItem>();
  // The second reference is the one ClearObjects(true) drops. Without it the object would be gone
  // before its count is read below.
  Released->AddRef();
  Fill({u"a", u"b", u"c"});
  L->SetObject(0, Kept);
  L->SetObject(1, Released);
  EXPECT_EQ(L->ExtractObject(0), Kept);  // the object survives its item
  EXPECT_EQ(Kept->RefCount(), 1);
  EXPECT_EQ(L->ExtractObject(7), nullptr);
  EXPECT_FALSE(L->Insert(5, u"x"));
  EXPECT_FALSE(L->Insert(-1, u"x"));
  L->ClearObjects(true);
  EXPECT_EQ(L->GetCount(), 0);
  EXPECT_EQ(Released->RefCount(), 1);  // released once
  Free(Released);
  Free(Kept);
}

}  // namespace
