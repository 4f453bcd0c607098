/*
 * Copies the three compiled-in ICC profile byte tables into global byte strings; code that reads
 * the strings must run after kxIccProfiles_Init and before kxIccProfiles_Final, which clears them.
 */
#include "imaging/kxIccProfiles.h"

#include <cstdint>

#include "imaging/kxIccProfilesData.inc"

TByteString SRGBIccProfileData;
TByteString AdobeRGBIccProfileData;
TByteString FunkyRGBIccProfileData;

void kxIccProfiles_Init() {
  SRGBIccProfileData = TByteString::FromBuffer(SRGBIccBytes, int32_t(sizeof SRGBIccBytes));
  AdobeRGBIccProfileData = TByteString::FromBuffer(AdobeRGBIccBytes, int32_t(sizeof AdobeRGBIccBytes));
  FunkyRGBIccProfileData = TByteString::FromBuffer(FunkyRGBIccBytes, int32_t(sizeof FunkyRGBIccBytes));
}

void kxIccProfiles_Final() {
  SRGBIccProfileData.Clear();
  AdobeRGBIccProfileData.Clear();
  FunkyRGBIccProfileData.Clear();
}
