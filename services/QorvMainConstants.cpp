/*
 * Builds the filter texts of file dialogs and looks up file extensions, all from word lists held
 * in globals. NextWord is the one scanner: masks, prefixed words and extension lookups each loop
 * over it with a 1-based position and length that start at 0. A filter request takes its caption
 * from a table and its masks from a switch, both chosen by the same enum value. Most lists are
 * empty until QorvMainConstants_Init fills them, so it has to run before filters or lookups are
 * used.
 */
#include "services/QorvMainConstants.h"

#include "core/kxCaseFolding.h"
#include "services/jdSystemFolders.h"
#include "services/kxLocal.h"

UnicodeString AudioExtensions;
UnicodeString ImageExtensions;
UnicodeString EffectExtensions;
UnicodeString ZipExtensions;
UnicodeString NewEffectExtensions;
UnicodeString ApplicationExtensions;
UnicodeString ShowExtensions;
UnicodeString ProjectExtensions;
UnicodeString ScreenSaverExtensions;
UnicodeString QorvaneExtensions;
UnicodeString ColorProfileExtensions;
// A constant array rather than a string object: it needs no Init and Final leaves it alone. Each
// use as a list builds a temporary UnicodeString.
const char16_t VideoExtensions[] =
    u"avi mpg mpeg mpe mp2 mov mp4 m4v mkv divx xvid 3gp wmv flv rm ram rmvb mts m2ts m2v m2t f4v webm ts";

namespace {

// The table is indexed by the enum value itself, so entries must stay in the order of
// TDialogFilesFilter, and a new kind needs an entry at the same place plus a case in FilterMasks.
struct TFilterEntry {
  const char16_t* Key;
  const char16_t* Caption;
};

// Caption keys and English defaults, by TDialogFilesFilter value.
constexpr TFilterEntry FilterEntries[] = {
    {u"OpenDialogAllFiles", u"All Files"},
    {u"OpenDialogImages", u"Graphic Files"},
    {u"OpenDialogAudio", u"Audio Files"},
    {u"OpenDialogVideo", u"Video Files"},
    {u"OpenDialogAllFormats", u"All Supported"},
    {u"OpenDialogEffects", u"Effect Files"},
    {u"SaveDialogZip", u"Zip archives"},
    {u"OpenDialogEffects", u"Effect Files"},
    {u"OpenDialogAllFormats", u"All Supported"},
    {u"OpenDialogApplicationFiles", u"Applications"},
    {u"SaveDialogQorv", u"Xandelo Projects"},
    {u"SaveDialogScr", u"ScreenSavers"},
    {u"OpenDialogColorProfiles", u"Color Profiles"},
    {u"SaveDialogQorvshow", u"Qorvane Show"},
};

UnicodeString FilterMasks(TDialogFilesFilter Filter) {
  switch (Filter) {
    case dff_Images: return ExtListToMask(ImageExtensions);
    case dff_Audio: return ExtListToMask(AudioExtensions);
    case dff_Video: return ExtListToMask(VideoExtensions);
    case dff_AllImagesVideo: return ExtListToMask(ImageExtensions) + u";" + ExtListToMask(VideoExtensions);
    case dff_Effect: return ExtListToMask(EffectExtensions);
    case dff_Zip: return u"*.zip";
    case dff_NewEffect: return ExtListToMask(NewEffectExtensions);
    case dff_AllEffect:
      return u"*.zip;" + ExtListToMask(EffectExtensions) + u";" + ExtListToMask(NewEffectExtensions);
    case dff_OpenDoc: return ExtListToMask(ApplicationExtensions);
    case dff_Qorv: return u"*.qorv";
    case dff_Scr: return u"*.scr";
    case dff_ColorProfile: return ExtListToMask(ColorProfileExtensions);
    case dff_QorvShow: return ExtListToMask(ShowExtensions);
    default: return u"*.*";
  }
}

}  // namespace

UnicodeString GetDialogFilter(TDialogFilesFilter Filter) {
  size_t I = size_t(Filter);
  // Keeps the table index in range; the value cast back below is then dff_All too, so caption and
  // masks still agree.
  if (I >= std::size(FilterEntries)) I = dff_All;
  const TFilterEntry& E = FilterEntries[I];
  return TranslateText(u"Messages", E.Key, E.Caption) + u"|" + FilterMasks(TDialogFilesFilter(I));
}

UnicodeString GetDialogFilters(std::span<const TDialogFilesFilter> Filters) {
  if (Filters.empty()) return GetDialogFilter(dff_All);
  UnicodeString R;
  for (size_t I = 0; I < Filters.size(); ++I) {
    // The same "|" parts caption from mask and filter from filter, so the pairs keep alternating:
    // dff_Zip and dff_Scr give "Zip archives|*.zip|ScreenSavers|*.scr" with the English captions.
    if (I > 0) R += u'|';
    R += GetDialogFilter(Filters[I]);
  }
  return R;
}

bool NextWord(const UnicodeString& List, int32_t& Position, int32_t& Length) {
  const int32_t Len = int32_t(List.size());
  // Resumes just past the previous word. In "mp3 wma" the start 0, 0 is raised to 1 and gives
  // position 1, length 3; the next call begins at 4, skips the blank and gives 5, 3.
  int32_t I = Position + Length;
  if (I < 1) I = 1;
  while (I <= Len && List[size_t(I - 1)] <= 32) ++I;
  if (I > Len) {
    // Parks the position past the end with no length, so a further call returns false again.
    Position = Len + 1;
    Length = 0;
    return false;
  }
  int32_t E = I;
  while (E <= Len && List[size_t(E - 1)] > 32) ++E;
  Position = I;
  Length = E - I;
  return true;
}

UnicodeString ExtListToMask(const UnicodeString& List) {
  UnicodeString R;
  int32_t P = 0, L = 0;
  while (NextWord(List, P, L)) {
    // The separator goes before every word but the first, so "icc icm" becomes "*.icc;*.icm" and
    // an empty list gives an empty mask.
    if (!R.empty()) R += u';';
    R += u"*.";
    R.append(List, size_t(P - 1), size_t(L));
  }
  return R;
}

std::vector<UnicodeString> SplitWordsWithPrefix(const UnicodeString& List, const UnicodeString& Prefix) {
  std::vector<UnicodeString> R;
  R.reserve(4);
  int32_t P = 0, L = 0;
  while (NextWord(List, P, L)) R.push_back(Prefix + List.substr(size_t(P - 1), size_t(L)));
  return R;
}

int32_t ExtensionInList(const UnicodeString& Path, const UnicodeString& List) {
  const int32_t Len = int32_t(Path.size());
  const int32_t Dot = GetExtensionPos(Path);
  if (Dot >= Len) return -1;  // no dot after the last "/", or the path ends with it
  // Dot is 1-based, so the extension starts one after it: for "a.PNG" Dot is 2, ExtStart 3 and
  // ExtLen 3, which matches "png" at index 1 of the image list.
  const int32_t ExtStart = Dot + 1, ExtLen = Len - Dot;
  int32_t P = 0, L = 0, Index = 0;
  while (NextWord(List, P, L)) {
    // Equal length is required first, so "jpe" cannot match the listed "jpeg".
    if (L == ExtLen && CompareTextFolded(Path, List, ExtStart, P, ExtLen, L) == 0) return Index;
    ++Index;
  }
  return -1;
}

void QorvMainConstants_Init() {
  AudioExtensions = u"mp3 wma ogg wav m4a flac";
  ImageExtensions = u"bmp png gif jpeg jpg jpe jfif kxgfx tif tiff webp heic";
  EffectExtensions = u"qorvf";
  ZipExtensions = u"zip";
  NewEffectExtensions = u"qorveff";
  ApplicationExtensions = u"*";
  ShowExtensions = u"qorvane qorvshow exe";
  ProjectExtensions = u"qorv";
  ScreenSaverExtensions = u"scr";
  QorvaneExtensions = u"qorvane";
  ColorProfileExtensions = u"icc icm";
}

void QorvMainConstants_Final() {
  for (UnicodeString* S : {&AudioExtensions, &ImageExtensions, &EffectExtensions, &ZipExtensions,
                           &NewEffectExtensions, &ApplicationExtensions, &ShowExtensions, &ProjectExtensions,
                           &ScreenSaverExtensions, &QorvaneExtensions, &ColorProfileExtensions}) {
    // Clearing alone may keep the buffer, so shrink_to_fit asks for the memory back. The lists
    // stay usable as empty ones, in which no extension is found.
    S->clear();
    S->shrink_to_fit();
  }
}
