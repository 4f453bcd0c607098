#pragma once
// The application's file kinds: the filters open and save dialogs offer, the
// blank-separated extension lists behind them (words without dots), and small
// operations on such lists. A filter text alternates captions and masks
// separated by "|"; captions come from the "Messages" localisation section.

#include <cstdint>
#include <span>
#include <vector>

#include "core/KxTypes.h"

enum TDialogFilesFilter : uint8_t {
  dff_All,
  dff_Images,
  dff_Audio,
  dff_Video,
  dff_AllImagesVideo,
  dff_Effect,
  dff_Zip,
  dff_NewEffect,
  dff_AllEffect,
  dff_OpenDoc,
  dff_Qorv,
  dff_Scr,
  dff_ColorProfile,
  dff_QorvShow
};

extern UnicodeString AudioExtensions;
extern UnicodeString ImageExtensions;
extern UnicodeString EffectExtensions;
extern UnicodeString ZipExtensions;
extern UnicodeString NewEffectExtensions;
extern UnicodeString ApplicationExtensions;
extern UnicodeString ShowExtensions;
extern UnicodeString ProjectExtensions;
extern UnicodeString ScreenSaverExtensions;
extern UnicodeString QorvaneExtensions;
extern UnicodeString ColorProfileExtensions;
// The fixed list of video extensions.
extern const char16_t VideoExtensions[];

// Caption "|" masks of one kind; dff_All (and any unknown value) is "All Files|*.*".
UnicodeString GetDialogFilter(TDialogFilesFilter Filter);
// The filters joined by "|"; the dff_All filter when there are none.
UnicodeString GetDialogFilters(std::span<const TDialogFilesFilter> Filters);
// "*." + word for each word, joined by ";" ("*" gives "*.*").
UnicodeString ExtListToMask(const UnicodeString& List);
// The 0-based word position of the path's extension in List, compared without
// case; -1 when the path has no extension or it is not listed.
int32_t ExtensionInList(const UnicodeString& Path, const UnicodeString& List);
// Prefix + word for each word of the list, in order.
std::vector<UnicodeString> SplitWordsWithPrefix(const UnicodeString& List, const UnicodeString& Prefix);
// Moves from the word at Position (1-based) with Length to the next word
// (start with both 0): characters up to 32 separate words. False when none is left.
bool NextWord(const UnicodeString& List, int32_t& Position, int32_t& Length);

void QorvMainConstants_Init();
void QorvMainConstants_Final();
