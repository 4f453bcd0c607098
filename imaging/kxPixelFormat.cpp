/*
 * Looks up the standard formats by name through a hook and keeps the resulting pointers in
 * globals, which start out null. InitStandardPixelFormats has to run after PixelFormatByNameFunc
 * is set and before other code uses the globals.
 */
#include "imaging/kxPixelFormat.h"

TPixelFormat* pfY8 = nullptr;
TPixelFormat* pfA8 = nullptr;
TPixelFormat* pfR8G8B8 = nullptr;
TPixelFormat* pfA8R8G8B8 = nullptr;
TPixelFormat* pfX8B8G8R8 = nullptr;
TPixelFormat* pfB8G8R8 = nullptr;
TPixelFormat* pfA8B8G8R8 = nullptr;
TPixelFormat* pfB5G6R5 = nullptr;
TPixelFormat* pfB5G5R5X1 = nullptr;
TPixelFormat* pfA8R8G8B8Premul = nullptr;
TPixelFormat* pfA8B8G8R8Premul = nullptr;
TPixelFormat* pfA16R16G16B16 = nullptr;

THookSlot<TPixelFormatByNameFunc> PixelFormatByNameFunc;
THookSlot<TGetPixelConverterFunc> GetPixelConverterFunc;

void InitStandardPixelFormats() {
  struct TEntry {
    // The address of the global, so that the loop can assign through a constant table.
    TPixelFormat** Global;
    const char16_t* Name;
  };
  static constexpr TEntry Standard[] = {
      {&pfY8, u"Y8"},
      {&pfA8, u"A8"},
      {&pfR8G8B8, u"R8G8B8"},
      {&pfA8R8G8B8, u"A8R8G8B8"},
      {&pfX8B8G8R8, u"X8B8G8R8"},
      {&pfB8G8R8, u"B8G8R8"},
      {&pfA8B8G8R8, u"A8B8G8R8"},
      {&pfB5G6R5, u"B5G6R5"},
      {&pfB5G5R5X1, u"B5G5R5X1"},
      {&pfA8R8G8B8Premul, u"A8r8g8b8"},
      {&pfA8B8G8R8Premul, u"A8b8g8r8"},
      {&pfA16R16G16B16, u"A16R16G16B16"},
  };
  // With the hook still empty, every global becomes null, even one set by an earlier call.
  for (const TEntry& E : Standard) *E.Global = PixelFormatByNameFunc ? PixelFormatByNameFunc(E.Name) : nullptr;
}

bool SamePixelFormatName(const TPixelFormat* Format, const UnicodeString& Name) {
  if (!Format) return Name.empty();
  // Case counts: "A8r8g8b8", the premultiplied format, does not match "A8R8G8B8".
  return Format->Name.ToUnicode() == Name;
}

UnicodeString PixelFormatName(const TPixelFormat* Format) {
  return Format ? Format->Name.ToUnicode() : UnicodeString();
}
