/*
 * Checks the file dialog filter strings and the helpers for extension lists. A filter is a
 * caption, a bar and a run of masks; the captions can be replaced through the translator hook, the
 * masks come out the same. The extension lists are plain text with words between blanks, and the
 * helpers find a word, number it or put a prefix before it.
 */
#include "services/QorvMainConstants.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/kxLocal.h"
#include "tests/TestSupport.h"

namespace {

using kxtest::U16;

// The last case casts 200, a value none of the named kinds above it stands for here, and expects
// the same answer as dff_All: an unknown kind falls back to a usable filter instead of an empty
// string.
TEST(DialogFilters, EachKind) {
  const struct {
    TDialogFilesFilter Filter;
    const char* Want;
  } Cases[] = {
      {dff_All, "All Files|*.*"},
      {dff_Images,
       "Graphic Files|*.bmp;*.png;*.gif;*.jpeg;*.jpg;*.jpe;*.jfif;*.kxgfx;*.tif;*.tiff;*.webp;*.heic"},
      {dff_Audio, "Audio Files|*.mp3;*.wma;*.ogg;*.wav;*.m4a;*.flac"},
      {dff_Video,
       "Video Files|*.avi;*.mpg;*.mpeg;*.mpe;*.mp2;*.mov;*.mp4;*.m4v;*.mkv;*.divx;*.xvid;*.3gp;*.wmv;*.flv;"
       "*.rm;*.ram;*.rmvb;*.mts;*.m2ts;*.m2v;*.m2t;*.f4v;*.webm;*.ts"},
      {dff_AllImagesVideo,
       "All Supported|*.bmp;*.png;*.gif;*.jpeg;*.jpg;*.jpe;*.jfif;*.kxgfx;*.tif;*.tiff;*.webp;*.heic;"
       "*.avi;*.mpg;*.mpeg;*.mpe;*.mp2;*.mov;*.mp4;*.m4v;*.mkv;*.divx;*.xvid;*.3gp;*.wmv;*.flv;"
       "*.rm;*.ram;*.rmvb;*.mts;*.m2ts;*.m2v;*.m2t;*.f4v;*.webm;*.ts"},
      {dff_Effect, "Effect Files|*.qorvf"},
      {dff_Zip, "Zip archives|*.zip"},
      {dff_NewEffect, "Effect Files|*.qorveff"},
      {dff_AllEffect, "All Supported|*.zip;*.qorvf;*.qorveff"},
      {dff_OpenDoc, "Applications|*.*"},
      {dff_Qorv, "Xandelo Projects|*.qorv"},
      {dff_Scr, "ScreenSavers|*.scr"},
      {dff_ColorProfile, "Color Profiles|*.icc;*.icm"},
      {dff_QorvShow, "Qorvane Show|*.qorvane;*.qorvshow;*.exe"},
      {TDialogFilesFilter(200), "All Files|*.*"},
  };
  for (const auto& C : Cases) EXPECT_EQ(GetDialogFilter(C.Filter), U16(C.Want)) << int(C.Filter);
}

// Several filters are joined with the same bar that parts caption from masks, so a reader must
// take the pieces in pairs. An empty list still gives one filter.
TEST(DialogFilters, JoinedAndEmpty) {
  const TDialogFilesFilter Two[] = {dff_Zip, dff_Scr};
  EXPECT_EQ(GetDialogFilters(Two), u"Zip archives|*.zip|ScreenSavers|*.scr");
  EXPECT_EQ(GetDialogFilters({}), u"All Files|*.*");
}

// Captions go through the "Messages" section of the translator.
struct TGermanCaptions {
  // Only one key is translated; handing Default back for the rest keeps the built-in caption,
  // which the dff_Scr check relies on.
  UnicodeString Answer(const UnicodeString& Section, const UnicodeString& Key, const UnicodeString& Default) {
    if (Section == u"Messages" && Key == u"SaveDialogZip") return u"Zip-Archive";
    return Default;
  }
};

TEST(DialogFilters, TranslatedCaption) {
  // T is declared before the guard, so it is destroyed after it and the bound pointer stays valid
  // for the guard's whole life.
  TGermanCaptions T;
  kxtest::HookGuard Translator(TranslatorHook, TTranslatorHook::Bind<&TGermanCaptions::Answer>(&T));
  EXPECT_EQ(GetDialogFilter(dff_Zip), u"Zip-Archive|*.zip");
  EXPECT_EQ(GetDialogFilter(dff_Scr), u"ScreenSavers|*.scr");
}

TEST(ExtensionLists, Masks) {
  EXPECT_EQ(ExtListToMask(u""), u"");
  EXPECT_EQ(ExtListToMask(u"   "), u"");
  // No special case is needed to read this result: the prefix "*." before the word "*" gives
  // "*.*".
  EXPECT_EQ(ExtListToMask(u"*"), u"*.*");
  EXPECT_EQ(ExtListToMask(u" a\tb  c "), u"*.a;*.b;*.c");
}

TEST(ExtensionLists, ExtensionPosition) {
  const struct {
    const char* Path;
    int32_t Want;
  } Cases[] = {
      {"/v/clip.MOV", 5},  {"/v/clip.mov", 5}, {"clip.ts", 23},  {"/v/clip.", -1},
      {"/v.d/clip", -1},   {"clip", -1},       {"/v/clip.mp", -1}, {"/v/clip.mp4x", -1},
      {"/v/clip.mp4", 6},  {"/v/a.b.AVI", 0},  {"", -1},
  };
  // The result is the word's index in the list, counted from 0: avi is 0, mov 5, mp4 6 and ts 23,
  // so reordering VideoExtensions changes these numbers. Case is ignored, only the last dot of the
  // file name counts, and a dot in a folder name does not.
  for (const auto& C : Cases) EXPECT_EQ(ExtensionInList(U16(C.Path), VideoExtensions), C.Want) << C.Path;
  // A list word longer than the extension does not match its prefix.
  EXPECT_EQ(ExtensionInList(u"a.mp", u"mp4 mp"), 1);
  EXPECT_EQ(ExtensionInList(u"a.x", u""), -1);
}

TEST(ExtensionLists, WordsAndPrefixes) {
  EXPECT_EQ(SplitWordsWithPrefix(u"a bb  ccc d e f", u"*."),
            (std::vector<UnicodeString>{u"*.a", u"*.bb", u"*.ccc", u"*.d", u"*.e", u"*.f"}));
  EXPECT_TRUE(SplitWordsWithPrefix(u" \t ", u"x").empty());

  // P and L carry the walk from call to call and must both start at 0. P counts from 1: in "
  // ab\tc  def" the word "ab" follows two blanks, which gives {3, 2}.
  int32_t P = 0, L = 0;
  std::vector<std::pair<int32_t, int32_t>> Seen;
  while (NextWord(u"  ab\tc  def", P, L)) Seen.emplace_back(P, L);
  EXPECT_EQ(Seen, (std::vector<std::pair<int32_t, int32_t>>{{3, 2}, {6, 1}, {9, 3}}));
  // Asking again after the end, with P and L as the loop left them, must still answer false.
  EXPECT_FALSE(NextWord(u"  ab\tc  def", P, L));
}

TEST(ExtensionLists, InitialLists) {
  EXPECT_EQ(ZipExtensions, u"zip");
  EXPECT_EQ(ProjectExtensions, u"qorv");
  EXPECT_EQ(ScreenSaverExtensions, u"scr");
  EXPECT_EQ(QorvaneExtensions, u"qorvane");
  EXPECT_EQ(ApplicationExtensions, u"*");
}

}  // namespace
