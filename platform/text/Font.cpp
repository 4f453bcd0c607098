// Fonts over fontconfig, FreeType and HarfBuzz.
//
// A request (family, style text, size) becomes a fontconfig pattern built
// with FcPatternAdd* (never by parsing text as a pattern, so a name holding
// ':', '-' or '=' stays a name), then FcConfigSubstitute, FcDefaultSubstitute
// and FcFontMatch. The matched file is read once into a HarfBuzz blob that
// both the HarfBuzz face (shaping, character map, glyph extents) and a
// FreeType face per font (metrics, coverage) read from. A HarfBuzz font's
// scale is the pixel size in 1/64 pixel, so advances and extents come in the
// same 26.6 units FreeType uses; neither is hinted, so widths do not depend
// on the size's pixel grid.
//
// HarfBuzz reads only sfnt files (TrueType, OpenType with TrueType or CFF
// outlines). A face FreeType reads and HarfBuzz does not (Type 1 as .pfa,
// .pfb or .t1, a bare CFF, WOFF) is shaped through FreeType instead: the
// HarfBuzz font is made over the font's FreeType face (hb-ft), which gives
// its character map, advances and extents, and the kerning of the metrics
// file beside a Type 1 face (.afm), which FreeType reads in. Either way the
// metrics are FreeType's face fields (ascender, descender, underline), which
// every scalable format fills, so no sfnt table is read for them.
//
// A face is usable when FreeType opens and sizes it (scalable outlines) and
// it has a Unicode or a symbol character map. A match that is not usable is
// passed over for the next usable face of fontconfig's sorted list for the
// same request. With no usable face at all (no font installed, or none of
// them readable) fonts are invalid, texts measure and draw as nothing, and
// standard error says so once.
//
// Caches: fonts per descriptor (family, style text, size text) and pixel
// size, faces per (file, index),
// and per font the extents of every glyph asked for and the coverage of every
// (glyph, sub-pixel phase) drawn. The font and face tables are cleared when
// they reach their bound; fonts in use stay alive through their shared data.
//
// The cascade: a font's request is sorted by FcFontSort once, when the font
// first lacks a character; a missing character takes the first sorted face
// whose character set holds it and whose glyphs really cover it. Sorting
// once and filtering by character set gives the order a sort with the
// character in the pattern would (a character set outranks every other
// element, and the faces that hold the character tie on it). Per font the
// face of each missing character is kept (bounded), and fallback fonts are
// shared between fonts per (file, index, size), failed loads included, so a
// character is looked up once and a face loaded once.

#include "platform/StageLog.h"
#include "platform/StdOut.h"
#include "platform/Utf8.h"
#include "platform/text/Font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb-ft.h>
#include <hb.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>

namespace platform {

namespace {

constexpr size_t MaxCachedFonts = 256;
constexpr size_t MaxCachedFaces = 64;
constexpr size_t MaxCachedGlyphImages = 8192;
constexpr size_t MaxCachedGlyphBytes = size_t(16) << 20;  // large sizes make large coverage
constexpr size_t MaxCascadeChars = 4096;   // missing characters remembered per font
constexpr size_t MaxCascadeFaces = 32;     // fallback faces one font takes characters from
// The largest glyph drawn: sides of 8 ems (plus 64 pixels, for small sizes)
// and 16 MiB of coverage; real faces stay far inside both.
constexpr double MaxGlyphEms = 8;
constexpr size_t MaxGlyphImageBytes = size_t(16) << 20;

// A NUL would end the C string fontconfig takes: it becomes U+FFFD too.
std::string Utf16ToUtf8(std::u16string_view S) {
  std::string R = Utf8FromText(S);
  for (size_t At = R.find('\0'); At != std::string::npos; At = R.find('\0', At + 3))
    R.replace(At, 1, "\xEF\xBF\xBD");
  return R;
}

std::u16string Utf8ToUtf16(const char* S) {
  std::u16string R;
  if (!S) return R;
  const auto* P = reinterpret_cast<const unsigned char*>(S);
  while (*P) {
    uint32_t C = *P++;
    int More = 0;
    if (C >= 0xF0) {
      C &= 0x07;
      More = 3;
    } else if (C >= 0xE0) {
      C &= 0x0F;
      More = 2;
    } else if (C >= 0xC0) {
      C &= 0x1F;
      More = 1;
    } else if (C >= 0x80) {
      C = 0xFFFD;
    }
    for (; More > 0 && (*P & 0xC0) == 0x80; --More) C = (C << 6) | (*P++ & 0x3F);
    if (More > 0 || C > 0x10FFFF) C = 0xFFFD;
    if (C >= 0x10000) {
      R += char16_t(0xD800 + ((C - 0x10000) >> 10));
      R += char16_t(0xDC00 + ((C - 0x10000) & 0x3FF));
    } else {
      R += char16_t(C);
    }
  }
  return R;
}

bool SameWordCaseless(std::u16string_view Word, std::string_view Ascii) {
  if (Word.size() != Ascii.size()) return false;
  for (size_t I = 0; I < Word.size(); ++I) {
    char16_t C = Word[I];
    if (C >= u'A' && C <= u'Z') C = char16_t(C - u'A' + u'a');
    if (C != char16_t(Ascii[I])) return false;
  }
  return true;
}

void ParseStyleWords(std::u16string_view Style, bool& Bold, bool& Italic) {
  Bold = Italic = false;
  size_t I = 0;
  while (I < Style.size()) {
    while (I < Style.size() && Style[I] == u' ') ++I;
    size_t J = I;
    while (J < Style.size() && Style[J] != u' ') ++J;
    const std::u16string_view Word = Style.substr(I, J - I);
    if (SameWordCaseless(Word, "bold")) Bold = true;
    if (SameWordCaseless(Word, "italic")) Italic = true;
    I = J;
  }
}

double SanePixelSize(double Size) {
  if (!std::isfinite(Size) || Size <= 0) return DefaultPixelSize;
  return std::clamp(Size, MinPixelSize, MaxPixelSize);
}

FT_Library Library() {
  static FT_Library Lib = nullptr;
  static bool Tried = false;
  if (!Tried) {
    Tried = true;
    if (FT_Init_FreeType(&Lib) != 0) Lib = nullptr;
  }
  return Lib;
}

// The family fontconfig resolves to the system's user-interface font.
constexpr const char* SystemFamily = "sans-serif";

// What a match gave: the file, the face index and the face's own names.
struct MatchResult {
  std::string File;
  int Index = 0;
  std::u16string Family;
  bool Bold = false, Italic = false;
};

// A match request as MatchFont takes it, with its answer once made.
struct MatchRequest {
  std::string Family;
  bool HasFamily = false, Bold = false, Italic = false;
  double PixelSize = 0;
  bool Found = false;
  MatchResult Result;
  bool Same(const std::string& F, bool H, bool B, bool I, double Px) const {
    return Family == F && HasFamily == H && Bold == B && Italic == I && PixelSize == Px;
  }
};

// fontconfig's configuration, read once: by PreloadFontConfiguration's
// thread or by the first font. The thread also matches the system font at
// the sizes it was given, the requests a program's first window makes;
// their answers wait in Early for the font that asks, which takes its
// entry. Only the thread touches SystemSizes and Early until the join.
struct ConfigLoad {
  bool Tried = false;    // Config has its answer
  bool Started = false;  // the preload thread runs or has not been joined yet
  pthread_t Thread{};
  FcConfig* Loaded = nullptr;
  FcConfig* Config = nullptr;
  std::vector<double> SystemSizes;
  std::vector<MatchRequest> Early;
  uint64_t MainMatches = 0;  // matches made by fonts, not by the thread
};

// Never destroyed: a program that ends before its first font (a module that
// fails to start calls exit) leaves the preload thread running, and the
// thread reads the sizes and writes its answers here to the last.
ConfigLoad& Load() {
  static auto* L = new ConfigLoad;
  return *L;
}

bool MatchWith(FcConfig* C, const std::string& Family, bool HasFamily, bool Bold, bool Italic, double PixelSize,
               MatchResult& Out);

// The thread's matches: the system font (what SystemFontName asks) and
// the font of its family name (what Create then asks), at each size.
void MatchSystemFonts(ConfigLoad& L) {
  for (const double Px : L.SystemSizes) {
    MatchRequest System;
    System.Family = SystemFamily;
    System.HasFamily = true;
    System.PixelSize = Px;
    System.Found = MatchWith(L.Loaded, System.Family, true, false, false, Px, System.Result);
    L.Early.push_back(System);
    if (!System.Found) continue;
    MatchRequest Named;
    Named.Family = Utf16ToUtf8(System.Result.Family);
    Named.HasFamily = !System.Result.Family.empty();
    Named.PixelSize = Px;
    Named.Found = MatchWith(L.Loaded, Named.Family, Named.HasFamily, false, false, Px, Named.Result);
    L.Early.push_back(std::move(Named));
  }
}

void* LoadConfigThread(void* Arg) {
  StageSpan Stage("fonts");
  ConfigLoad& L = *static_cast<ConfigLoad*>(Arg);
  L.Loaded = FcInitLoadConfigAndFonts();
  if (L.Loaded) MatchSystemFonts(L);
  return nullptr;
}

FcConfig* Config() {
  ConfigLoad& L = Load();
  if (!L.Tried) {
    L.Tried = true;
    if (L.Started) {
      // The join publishes the thread's result to this one.
      pthread_join(L.Thread, nullptr);
      L.Started = false;
      L.Config = L.Loaded;
    } else {
      StageSpan Stage("fonts");
      L.Config = FcInitLoadConfigAndFonts();
    }
  }
  return L.Config;
}

// A font file's bytes with the HarfBuzz face over them; nil Face for a file
// HarfBuzz cannot read, whose fonts shape through their FreeType faces.
struct FaceFile {
  std::string Path;  // "" for bytes from memory
  hb_blob_t* Blob = nullptr;
  hb_face_t* Face = nullptr;
  uint32_t GlyphCount = 0;  // HarfBuzz's count; 0 with no Face
  ~FaceFile() {
    hb_face_destroy(Face);
    hb_blob_destroy(Blob);
  }
};

// The HarfBuzz face of Index in the file's bytes, when HarfBuzz can read it.
void ReadHarfBuzzFace(FaceFile& F, int Index) {
  hb_face_t* Face = hb_face_create(F.Blob, unsigned(Index));
  F.GlyphCount = hb_face_get_glyph_count(Face);
  if (F.GlyphCount > 0) {
    F.Face = Face;
  } else {
    hb_face_destroy(Face);
  }
}

std::map<std::pair<std::string, int>, std::shared_ptr<FaceFile>>& FaceCache() {
  static auto* Cache = new std::map<std::pair<std::string, int>, std::shared_ptr<FaceFile>>;
  return *Cache;
}

std::shared_ptr<FaceFile> OpenFaceFile(const std::string& Path, int Index) {
  auto& Cache = FaceCache();
  const auto Key = std::make_pair(Path, Index);
  if (auto It = Cache.find(Key); It != Cache.end()) return It->second;
  hb_blob_t* Blob = hb_blob_create_from_file_or_fail(Path.c_str());
  if (!Blob) return nullptr;
  if (hb_blob_get_length(Blob) == 0 || hb_blob_get_length(Blob) > MaxFontFileBytes) {
    hb_blob_destroy(Blob);
    return nullptr;
  }
  auto F = std::make_shared<FaceFile>();
  F->Path = Path;
  F->Blob = Blob;
  ReadHarfBuzzFace(*F, Index);
  if (Cache.size() >= MaxCachedFaces) Cache.clear();
  Cache.emplace(Key, F);
  return F;
}

struct GlyphExtent {
  bool Known = false;
  bool Ink = false;
  float XMin = 0, XMax = 0, YMin = 0, YMax = 0, Advance = 0;
};

// The request's pattern, substituted as a match needs it.
FcPattern* RequestPattern(FcConfig* C, const std::string& Family, bool HasFamily, bool Bold, bool Italic,
                          double PixelSize) {
  FcPattern* P = FcPatternCreate();
  if (HasFamily) FcPatternAddString(P, FC_FAMILY, reinterpret_cast<const FcChar8*>(Family.c_str()));
  FcPatternAddInteger(P, FC_WEIGHT, Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(P, FC_SLANT, Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddDouble(P, FC_PIXEL_SIZE, PixelSize);
  FcConfigSubstitute(C, P, FcMatchPattern);
  FcDefaultSubstitute(P);
  return P;
}

// A matched or sorted face's file, index and names; false without a file.
bool ReadMatch(FcPattern* M, MatchResult& Out) {
  FcChar8* File = nullptr;
  FcChar8* Fam = nullptr;
  int Index = 0, Weight = FC_WEIGHT_REGULAR, Slant = FC_SLANT_ROMAN;
  if (FcPatternGetString(M, FC_FILE, 0, &File) != FcResultMatch || !File) return false;
  Out.File = reinterpret_cast<const char*>(File);
  Out.Index = FcPatternGetInteger(M, FC_INDEX, 0, &Index) == FcResultMatch ? Index : 0;
  if (FcPatternGetString(M, FC_FAMILY, 0, &Fam) == FcResultMatch)
    Out.Family = Utf8ToUtf16(reinterpret_cast<const char*>(Fam));
  FcPatternGetInteger(M, FC_WEIGHT, 0, &Weight);
  FcPatternGetInteger(M, FC_SLANT, 0, &Slant);
  Out.Bold = Weight >= FC_WEIGHT_BOLD;
  Out.Italic = Slant != FC_SLANT_ROMAN;
  return true;
}

bool MatchWith(FcConfig* C, const std::string& Family, bool HasFamily, bool Bold, bool Italic, double PixelSize,
               MatchResult& Out) {
  FcPattern* P = RequestPattern(C, Family, HasFamily, Bold, Italic, PixelSize);
  FcResult Result = FcResultNoMatch;
  FcPattern* M = FcFontMatch(C, P, &Result);
  FcPatternDestroy(P);
  if (!M) return false;
  const bool Ok = ReadMatch(M, Out);
  FcPatternDestroy(M);
  return Ok;
}

// The match of a request: the preload thread's answer when it made one (the
// same configuration gives the same answer), else fontconfig's now.
bool MatchFont(const std::string& Family, bool HasFamily, bool Bold, bool Italic, double PixelSize,
               MatchResult& Out) {
  FcConfig* C = Config();
  if (!C) return false;
  ConfigLoad& L = Load();
  for (auto It = L.Early.begin(); It != L.Early.end(); ++It) {
    if (!It->Same(Family, HasFamily, Bold, Italic, PixelSize)) continue;
    const bool Found = It->Found;
    if (Found) Out = std::move(It->Result);
    L.Early.erase(It);
    return Found;
  }
  ++L.MainMatches;
  return MatchWith(C, Family, HasFamily, Bold, Italic, PixelSize, Out);
}

// Every face in fontconfig's order for the request. Not trimmed of faces
// that add no character to those before them: a face that cannot be used
// leaves its characters to the next face that has them.
FcFontSet* SortFonts(const std::string& Family, bool HasFamily, bool Bold, bool Italic, double PixelSize) {
  FcConfig* C = Config();
  if (!C) return nullptr;
  FcPattern* P = RequestPattern(C, Family, HasFamily, Bold, Italic, PixelSize);
  FcResult Result = FcResultNoMatch;
  FcFontSet* S = FcFontSort(C, P, FcFalse, nullptr, &Result);
  FcPatternDestroy(P);
  return S;
}

}  // namespace

void PreloadFontConfiguration(std::span<const double> SystemFontSizes) {
  ConfigLoad& L = Load();
  if (L.Tried || L.Started) return;
  for (const double Size : SystemFontSizes) {
    const double Px = SanePixelSize(Size);
    if (std::find(L.SystemSizes.begin(), L.SystemSizes.end(), Px) == L.SystemSizes.end()) L.SystemSizes.push_back(Px);
  }
  // The thread starts with every signal blocked (it inherits the mask), so
  // a signal meant for the program's own handling never lands on it.
  sigset_t All, Old;
  sigfillset(&All);
  pthread_sigmask(SIG_SETMASK, &All, &Old);
  L.Started = pthread_create(&L.Thread, nullptr, LoadConfigThread, &L) == 0;
  pthread_sigmask(SIG_SETMASK, &Old, nullptr);
}

uint64_t FontMatchesMade() { return Load().MainMatches; }

struct FontData {
  std::u16string RequestedFamily, StyleText, SizeText;
  MatchResult Match;
  std::u16string FaceStyle;
  double PixelSize = 0;
  double Ascent = 0, Descent = 0, UnderlinePosition = 0, UnderlineThickness = 0;
  std::shared_ptr<FaceFile> File;
  FT_Face Face = nullptr;
  hb_font_t* HbFont = nullptr;
  // The extents of glyph Id in page Id / ExtentPageGlyphs, each page made
  // when one of its glyphs is first asked for: a face has thousands of
  // glyphs and a text uses few, so the table is never filled whole.
  static constexpr uint32_t ExtentPageGlyphs = 256;
  uint32_t GlyphCount = 0;
  std::vector<std::unique_ptr<GlyphExtent[]>> ExtentPages;
  std::unordered_map<uint32_t, GlyphImage> Images;
  size_t ImageBytes = 0;
  // The character map for the first code points, filled as asked:
  // UnknownGlyph until looked up, MissingGlyph for no glyph.
  static constexpr uint32_t CachedCodePoints = 0x800;
  static constexpr uint32_t UnknownGlyph = 0xFFFFFFFFu, MissingGlyph = 0xFFFFFFFEu;
  std::vector<uint32_t> NominalGlyphs = std::vector<uint32_t>(CachedCodePoints, UnknownGlyph);
  // The cascade: the request as matched (the sort repeats it), the sorted
  // faces (made when first needed), the fallback fonts taken from them and
  // per missing code point its fallback's index (-1: no face has it).
  // Only fonts made from a request have one: a fallback font has none, so
  // fallback fonts never hold each other.
  bool HasCascade = false;
  std::string SortFamily;
  bool HasFamily = false, Bold = false, Italic = false;
  bool SortTried = false;
  FcFontSet* Sorted = nullptr;
  std::vector<std::shared_ptr<FontData>> Fallbacks;
  std::unordered_map<uint32_t, int32_t> FallbackOf;

  ~FontData() {
    if (Sorted) FcFontSetDestroy(Sorted);
    hb_font_destroy(HbFont);
    if (Face) FT_Done_Face(Face);
  }
  const GlyphExtent& Extent(uint32_t Id);
  // The glyph of code point C, false when the face has none.
  bool NominalGlyph(uint32_t C, uint32_t& Glyph);
  // Whether HarfBuzz draws C from this face's glyphs: its own glyph, the
  // space glyph for a space separator, the hyphen for U+2011, or the glyphs
  // of its canonical decomposition.
  bool Covers(uint32_t C, int Depth = 0);
};

bool FontData::Covers(uint32_t C, int Depth) {
  uint32_t G = 0;
  if (NominalGlyph(C, G)) return true;
  hb_unicode_funcs_t* U = hb_unicode_funcs_get_default();
  if (hb_unicode_general_category(U, C) == HB_UNICODE_GENERAL_CATEGORY_SPACE_SEPARATOR) return NominalGlyph(' ', G);
  if (C == 0x2011) return NominalGlyph(0x2010, G);
  hb_codepoint_t A = 0, B = 0;
  if (Depth < 8 && hb_unicode_decompose(U, C, &A, &B) && A != C)
    return Covers(A, Depth + 1) && (B == 0 || Covers(B, Depth + 1));
  return false;
}

bool FontData::NominalGlyph(uint32_t C, uint32_t& Glyph) {
  if (C < CachedCodePoints && NominalGlyphs[C] != UnknownGlyph) {
    Glyph = NominalGlyphs[C] == MissingGlyph ? 0 : NominalGlyphs[C];
    return NominalGlyphs[C] != MissingGlyph;
  }
  hb_codepoint_t G = 0;
  const bool Found = hb_font_get_nominal_glyph(HbFont, C, &G);
  Glyph = Found ? G : 0;
  if (C < CachedCodePoints) NominalGlyphs[C] = Found ? G : MissingGlyph;
  return Found;
}

const GlyphExtent& FontData::Extent(uint32_t Id) {
  static const GlyphExtent None{true, false};
  if (Id >= GlyphCount) return None;
  std::unique_ptr<GlyphExtent[]>& Page = ExtentPages[Id / ExtentPageGlyphs];
  if (!Page) Page = std::make_unique<GlyphExtent[]>(ExtentPageGlyphs);
  GlyphExtent& E = Page[Id % ExtentPageGlyphs];
  if (!E.Known) {
    E.Known = true;
    E.Advance = float(hb_font_get_glyph_h_advance(HbFont, Id)) / 64.0f;
    hb_glyph_extents_t X{};
    if (hb_font_get_glyph_extents(HbFont, Id, &X) && (X.width != 0 || X.height != 0)) {
      E.Ink = true;
      const float A = float(X.x_bearing) / 64.0f, B = float(X.x_bearing + X.width) / 64.0f;
      const float T = float(X.y_bearing) / 64.0f, U = float(X.y_bearing + X.height) / 64.0f;
      E.XMin = std::min(A, B);
      E.XMax = std::max(A, B);
      E.YMin = std::min(T, U);
      E.YMax = std::max(T, U);
    }
  }
  return E;
}

namespace {

// The metrics file FreeType reads beside a Type 1 face, for its kerning
// pairs: the same name with ".afm" for the file's extension.
std::string MetricsFileOf(const std::string& Path) {
  const size_t Slash = Path.rfind('/');
  const size_t Dot = Path.rfind('.');
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return {};
  std::string Ext = Path.substr(Dot + 1);
  for (char& C : Ext) C = char(C >= 'A' && C <= 'Z' ? C - 'A' + 'a' : C);
  if (Ext != "pfa" && Ext != "pfb" && Ext != "t1") return {};
  return Path.substr(0, Dot) + ".afm";
}

// Glyphs as every other path draws and measures them: outlines, unhinted.
constexpr int32_t GlyphLoadFlags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

// A font at PixelSize over File's face Match.Index; nil when the face is
// not usable: FreeType cannot read it, it has no scalable outlines or can
// not be set to the size, or it has neither a Unicode nor a symbol
// character map.
std::shared_ptr<FontData> LoadFontFrom(std::shared_ptr<FaceFile> File, const MatchResult& Match, double PixelSize) {
  FT_Library Lib = Library();
  if (!Lib || !File) return nullptr;
  auto D = std::make_shared<FontData>();
  D->Match = Match;
  D->File = File;
  D->PixelSize = PixelSize;
  unsigned Length = 0;
  const char* Bytes = hb_blob_get_data(File->Blob, &Length);
  if (FT_New_Memory_Face(Lib, reinterpret_cast<const FT_Byte*>(Bytes), FT_Long(Length), Match.Index, &D->Face) != 0) {
    D->Face = nullptr;
    return nullptr;
  }
  FT_Face F = D->Face;
  if (!FT_IS_SCALABLE(F) || F->num_glyphs <= 0 ||
      FT_Set_Char_Size(F, 0, FT_F26Dot6(std::lround(PixelSize * 64)), 72, 72) != 0)
    return nullptr;
  // FreeType picks a Unicode map on opening when the face has one; a
  // symbol face's map is taken as HarfBuzz takes it (U+F000 up).
  if (FT_Select_Charmap(F, FT_ENCODING_UNICODE) != 0 && FT_Select_Charmap(F, FT_ENCODING_MS_SYMBOL) != 0)
    return nullptr;
  const FT_Fixed Scale = F->size->metrics.y_scale;
  D->Ascent = double(FT_MulFix(F->ascender, Scale)) / 64.0;
  D->Descent = -double(FT_MulFix(F->descender, Scale)) / 64.0;
  D->UnderlinePosition = double(FT_MulFix(F->underline_position, Scale)) / 64.0;
  D->UnderlineThickness = double(FT_MulFix(F->underline_thickness, Scale)) / 64.0;
  D->FaceStyle = Utf8ToUtf16(F->style_name);
  // Read after the metrics above, which stay the face's own: FreeType takes
  // a metrics file's ascender and descender over the face's, and files
  // that give both as 0 are common.
  if (!File->Face) {
    if (const std::string Afm = MetricsFileOf(File->Path); !Afm.empty()) FT_Attach_File(F, Afm.c_str());
  }
  const int HbScale = int(std::lround(PixelSize * 64));
  if (File->Face) {
    D->HbFont = hb_font_create(File->Face);
    D->GlyphCount = File->GlyphCount;
  } else {
    // Shaped through FreeType: hb-ft answers from the face at its size, in
    // the same 26.6 units, loading glyphs as the coverage does.
    D->HbFont = hb_ft_font_create_referenced(F);
    hb_ft_font_set_load_flags(D->HbFont, GlyphLoadFlags);
    D->GlyphCount = uint32_t(F->num_glyphs);
  }
  hb_font_set_scale(D->HbFont, HbScale, HbScale);
  D->ExtentPages.resize((size_t(D->GlyphCount) + FontData::ExtentPageGlyphs - 1) / FontData::ExtentPageGlyphs);
  return D;
}

std::shared_ptr<FontData> LoadFont(const MatchResult& Match, double PixelSize) {
  return LoadFontFrom(OpenFaceFile(Match.File, Match.Index), Match, PixelSize);
}

// The first usable face of Sorted other than Skip's, at PixelSize.
std::shared_ptr<FontData> FirstUsable(const FcFontSet* Sorted, const MatchResult& Skip, double PixelSize) {
  for (int I = 0; Sorted && I < Sorted->nfont; ++I) {
    MatchResult M;
    if (!ReadMatch(Sorted->fonts[I], M) || (M.File == Skip.File && M.Index == Skip.Index)) continue;
    if (std::shared_ptr<FontData> D = LoadFont(M, PixelSize)) return D;
  }
  return nullptr;
}

// Said once a process: the program runs on, its texts empty.
void SayNoUsableFont() {
  static bool Said = false;
  if (Said) return;
  Said = true;
  WriteStdErrLine(
      "No usable font found (fontconfig offers no scalable face that can be read): texts are not shown; "
      "install a TrueType, OpenType or Type 1 font.");
}

struct FontKey {
  std::u16string Family, Style, SizeText;
  double Size;
  bool operator==(const FontKey&) const = default;
};
struct FontKeyHash {
  size_t operator()(const FontKey& K) const {
    const std::hash<std::u16string> H;
    return H(K.Family) ^ (H(K.Style) * 0x9E3779B97F4A7C15ull) ^ (H(K.SizeText) * 31) ^ std::hash<double>()(K.Size);
  }
};

std::unordered_map<FontKey, std::shared_ptr<FontData>, FontKeyHash>& FontCache() {
  static auto* Cache = new std::unordered_map<FontKey, std::shared_ptr<FontData>, FontKeyHash>;
  return *Cache;
}

std::unordered_map<double, std::u16string>& SystemNameCache() {
  static auto* Cache = new std::unordered_map<double, std::u16string>;
  return *Cache;
}

// Fallback fonts per (file, index, pixel size); nil for a face that did not
// load, so a broken or bitmap-only face is tried once.
using FallbackKey = std::tuple<std::string, int, double>;
std::map<FallbackKey, std::shared_ptr<FontData>>& FallbackFontCache() {
  static auto* Cache = new std::map<FallbackKey, std::shared_ptr<FontData>>;
  return *Cache;
}

std::shared_ptr<FontData> FallbackFont(const MatchResult& M, double PixelSize) {
  auto& Cache = FallbackFontCache();
  FallbackKey Key{M.File, M.Index, PixelSize};
  if (auto It = Cache.find(Key); It != Cache.end()) return It->second;
  std::shared_ptr<FontData> D = LoadFont(M, PixelSize);
  if (Cache.size() >= MaxCachedFonts) Cache.clear();
  Cache.emplace(std::move(Key), D);
  return D;
}

// The fallback of D for code point C, which D does not cover; nil when no
// installed face covers it.
std::shared_ptr<FontData> CascadeFace(FontData& D, uint32_t C) {
  if (!D.HasCascade) return nullptr;
  if (auto It = D.FallbackOf.find(C); It != D.FallbackOf.end())
    return It->second < 0 ? nullptr : D.Fallbacks[size_t(It->second)];
  if (!D.SortTried) {
    D.SortTried = true;
    D.Sorted = SortFonts(D.SortFamily, D.HasFamily, D.Bold, D.Italic, D.PixelSize);
  }
  int32_t Found = -1;
  for (int I = 0; D.Sorted && I < D.Sorted->nfont && Found < 0; ++I) {
    FcPattern* P = D.Sorted->fonts[I];
    FcCharSet* Chars = nullptr;
    if (FcPatternGetCharSet(P, FC_CHARSET, 0, &Chars) != FcResultMatch || !Chars || !FcCharSetHasChar(Chars, C))
      continue;
    MatchResult M;
    if (!ReadMatch(P, M) || (M.File == D.Match.File && M.Index == D.Match.Index)) continue;
    for (size_t J = 0; J < D.Fallbacks.size() && Found < 0; ++J)
      if (D.Fallbacks[J]->Match.File == M.File && D.Fallbacks[J]->Match.Index == M.Index && D.Fallbacks[J]->Covers(C))
        Found = int32_t(J);
    if (Found >= 0 || D.Fallbacks.size() >= MaxCascadeFaces) continue;
    std::shared_ptr<FontData> F = FallbackFont(M, D.PixelSize);
    if (!F || !F->Covers(C)) continue;
    D.Fallbacks.push_back(std::move(F));
    Found = int32_t(D.Fallbacks.size() - 1);
  }
  if (D.FallbackOf.size() >= MaxCascadeChars) D.FallbackOf.clear();
  D.FallbackOf.emplace(C, Found);
  return Found < 0 ? nullptr : D.Fallbacks[size_t(Found)];
}

bool IsHighSurrogate(uint32_t C) { return C >= 0xD800 && C <= 0xDBFF; }
bool IsLowSurrogate(uint32_t C) { return C >= 0xDC00 && C <= 0xDFFF; }

// The code point at I and its length in units; a lone surrogate is U+FFFD,
// as HarfBuzz reads it.
uint32_t CodePointAt(std::u16string_view Text, size_t I, size_t& Length) {
  const uint32_t C = Text[I];
  Length = 1;
  if (IsHighSurrogate(C) && I + 1 < Text.size() && IsLowSurrogate(Text[I + 1])) {
    Length = 2;
    return 0x10000 + ((C - 0xD800) << 10) + (uint32_t(Text[I + 1]) - 0xDC00);
  }
  return IsHighSurrogate(C) || IsLowSurrogate(C) ? 0xFFFD : C;
}

// Characters HarfBuzz hides when the face lacks them: they never start a
// look-up and stay in the face of the character before them.
bool IsIgnorable(uint32_t C, hb_unicode_general_category_t Category) {
  return Category == HB_UNICODE_GENERAL_CATEGORY_FORMAT || (C >= 0xFE00 && C <= 0xFE0F) ||
         (C >= 0xE0100 && C <= 0xE01EF) || (C >= 0x180B && C <= 0x180F) || C == 0x034F;
}

// Characters that belong to the cluster before them: marks and the emoji
// skin-tone modifiers.
bool JoinsCluster(uint32_t C, hb_unicode_general_category_t Category) {
  return Category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
         Category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
         Category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK || (C >= 0x1F3FB && C <= 0x1F3FF);
}

}  // namespace

Font Font::Create(std::u16string_view Family, std::u16string_view StyleText, std::u16string_view SizeText,
                  double Size) {
  const double Px = SanePixelSize(Size);
  auto& Cache = FontCache();
  FontKey Key{std::u16string(Family), std::u16string(StyleText), std::u16string(SizeText), Px};
  Font R;
  if (auto It = Cache.find(Key); It != Cache.end()) {
    R.FData = It->second;
    return R;
  }
  bool Bold, Italic;
  ParseStyleWords(StyleText, Bold, Italic);
  MatchResult M;
  std::shared_ptr<FontData> D;
  const std::string Family8 = Utf16ToUtf8(Family);
  if (MatchFont(Family8, !Family.empty(), Bold, Italic, Px, M)) D = LoadFont(M, Px);
  // A match that is not usable (a bitmap-only face, a broken file): the next
  // usable face of the sorted list, which the cascade then reads too.
  FcFontSet* Sorted = nullptr;
  if (!D) {
    Sorted = SortFonts(Family8, !Family.empty(), Bold, Italic, Px);
    D = FirstUsable(Sorted, M, Px);
  }
  if (!D) {
    if (Sorted) FcFontSetDestroy(Sorted);
    SayNoUsableFont();
    return R;
  }
  D->SortTried = Sorted != nullptr;
  D->Sorted = Sorted;
  D->RequestedFamily = Key.Family;
  D->StyleText = Key.Style;
  D->SizeText = Key.SizeText;
  D->HasCascade = true;
  D->SortFamily = Family8;
  D->HasFamily = !Family.empty();
  D->Bold = Bold;
  D->Italic = Italic;
  if (Cache.size() >= MaxCachedFonts) Cache.clear();
  Cache.emplace(std::move(Key), D);
  R.FData = std::move(D);
  return R;
}

Font Font::FromFileBytes(std::span<const uint8_t> Bytes, int32_t Index, double Size) {
  Font R;
  if (Bytes.empty() || Bytes.size() > MaxFontFileBytes || Index < 0) return R;
  // HarfBuzz keeps a copy: the font stays usable after the caller's bytes go.
  hb_blob_t* Blob = hb_blob_create(reinterpret_cast<const char*>(Bytes.data()), unsigned(Bytes.size()),
                                   HB_MEMORY_MODE_DUPLICATE, nullptr, nullptr);
  auto File = std::make_shared<FaceFile>();
  File->Blob = Blob;
  ReadHarfBuzzFace(*File, Index);
  MatchResult M;
  M.Index = Index;
  std::shared_ptr<FontData> D = LoadFontFrom(File, M, SanePixelSize(Size));
  if (!D) return R;
  M.Family = Utf8ToUtf16(D->Face->family_name);
  M.Bold = (D->Face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
  M.Italic = (D->Face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  D->Match = M;
  R.FData = std::move(D);
  return R;
}

std::u16string Font::SystemFontName(double Size) {
  const double Px = SanePixelSize(Size);
  auto& Cache = SystemNameCache();
  if (auto It = Cache.find(Px); It != Cache.end()) return It->second;
  MatchResult M;
  std::u16string Name = MatchFont(SystemFamily, true, false, false, Px, M) ? M.Family : std::u16string();
  if (Cache.size() >= MaxCachedFonts) Cache.clear();
  Cache.emplace(Px, Name);
  return Name;
}

void Font::ClearCache() {
  FontCache().clear();
  FallbackFontCache().clear();
  FaceCache().clear();
  SystemNameCache().clear();
}

std::u16string Font::RequestedFamily() const { return FData ? FData->RequestedFamily : std::u16string(); }
std::u16string Font::StyleText() const { return FData ? FData->StyleText : std::u16string(); }
std::u16string Font::SizeText() const { return FData ? FData->SizeText : std::u16string(); }
std::u16string Font::FamilyName() const { return FData ? FData->Match.Family : std::u16string(); }
std::u16string Font::FaceStyleName() const { return FData ? FData->FaceStyle : std::u16string(); }
bool Font::IsBold() const { return FData && FData->Match.Bold; }
bool Font::IsItalic() const { return FData && FData->Match.Italic; }
double Font::PixelSize() const { return FData ? FData->PixelSize : 0; }
double Font::Ascent() const { return FData ? FData->Ascent : 0; }
double Font::Descent() const { return FData ? FData->Descent : 0; }
double Font::UnderlinePosition() const { return FData ? FData->UnderlinePosition : 0; }
double Font::UnderlineThickness() const { return FData ? FData->UnderlineThickness : 0; }

bool Font::HasGlyphs(std::u16string_view Text, std::vector<uint32_t>& Glyphs) const {
  Glyphs.assign(Text.size(), 0);
  if (!FData) return Text.empty();
  bool All = true;
  for (size_t I = 0; I < Text.size(); ++I) {
    uint32_t C = Text[I];
    const bool High = C >= 0xD800 && C <= 0xDBFF;
    if (High && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] <= 0xDFFF) {
      C = 0x10000 + ((C - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
      uint32_t G = 0;
      if (!FData->NominalGlyph(C, G)) All = false;
      Glyphs[I] = G;
      ++I;  // the second unit keeps glyph 0
      continue;
    }
    uint32_t G = 0;
    if ((C >= 0xD800 && C <= 0xDFFF) || !FData->NominalGlyph(C, G)) All = false;
    Glyphs[I] = G;
  }
  return All;
}

FontRect Font::GlyphBounds(std::span<const uint32_t> Glyphs) const {
  if (!FData) return {};
  bool Any = false;
  float XMin = 0, XMax = 0, YMin = 0, YMax = 0;
  for (uint32_t G : Glyphs) {
    if (G == 0) continue;
    const GlyphExtent& E = FData->Extent(G);
    if (!E.Ink) continue;
    if (!Any) {
      XMin = E.XMin, XMax = E.XMax, YMin = E.YMin, YMax = E.YMax;
      Any = true;
    } else {
      XMin = std::min(XMin, E.XMin), XMax = std::max(XMax, E.XMax);
      YMin = std::min(YMin, E.YMin), YMax = std::max(YMax, E.YMax);
    }
  }
  if (!Any) return {};
  return {XMin, YMin, double(XMax) - XMin, double(YMax) - YMin};
}

FontRect Font::OpticalBounds(std::span<const uint32_t> Glyphs) const {
  if (!FData) return {};
  bool Any = false;
  float Advance = 0;
  for (uint32_t G : Glyphs) {
    if (G == 0) continue;
    Advance = Any ? std::max(Advance, FData->Extent(G).Advance) : FData->Extent(G).Advance;
    Any = true;
  }
  if (!Any) return {};
  return {0, -FData->Descent, Advance, FData->Ascent + FData->Descent};
}

void Font::Shape(std::u16string_view Text, std::vector<ShapedGlyph>& Glyphs) const {
  Glyphs.clear();
  ShapeRun(Text, 0, Text.size(), Glyphs);
}

void Font::ShapeRun(std::u16string_view Text, size_t Start, size_t End, std::vector<ShapedGlyph>& Glyphs) const {
  if (!FData || Start >= End || End > Text.size()) return;
  // One buffer serves every request: fonts are main-thread only.
  static hb_buffer_t* Buffer = hb_buffer_create();
  hb_buffer_clear_contents(Buffer);
  hb_buffer_add_utf16(Buffer, reinterpret_cast<const uint16_t*>(Text.data()), int(End), unsigned(Start),
                      int(End - Start));
  hb_buffer_guess_segment_properties(Buffer);
  hb_shape(FData->HbFont, Buffer, nullptr, 0);
  unsigned N = 0;
  const hb_glyph_info_t* Info = hb_buffer_get_glyph_infos(Buffer, &N);
  const hb_glyph_position_t* Pos = hb_buffer_get_glyph_positions(Buffer, nullptr);
  const size_t First = Glyphs.size();
  Glyphs.resize(First + N);
  for (unsigned I = 0; I < N; ++I)
    Glyphs[First + I] = {Info[I].codepoint, Info[I].cluster, Pos[I].x_advance, Pos[I].x_offset, Pos[I].y_offset};
}

Font Font::FaceFor(char32_t C) const {
  Font R;
  if (!FData) return R;
  if (FData->Covers(uint32_t(C)))
    R.FData = FData;
  else
    R.FData = CascadeFace(*FData, uint32_t(C));
  return R;
}

void Font::SplitByCoverage(std::u16string_view Text, std::vector<FontRun>& Runs) const {
  Runs.clear();
  if (Text.empty()) return;
  if (!FData) {
    Runs.push_back({0, Text.size(), *this});
    return;
  }
  hb_unicode_funcs_t* Unicode = hb_unicode_funcs_get_default();
  FontData* Previous = nullptr;
  uint32_t Glyph = 0;
  for (size_t I = 0, Length = 1; I < Text.size(); I += Length) {
    const uint32_t C = CodePointAt(Text, I, Length);
    const hb_unicode_general_category_t Category = hb_unicode_general_category(Unicode, C);
    std::shared_ptr<FontData> Face;
    if (Previous && IsIgnorable(C, Category))
      Face = Runs.back().Face.FData;
    else if (Previous && JoinsCluster(C, Category) && Previous->Covers(C))
      Face = Runs.back().Face.FData;
    else if (Previous && Previous != FData.get() && !FData->NominalGlyph(C, Glyph) && Previous->NominalGlyph(C, Glyph))
      Face = Runs.back().Face.FData;  // an ideographic space after ideographs: no reason to switch back
    else if (IsIgnorable(C, Category) || FData->Covers(C))
      Face = FData;
    else if (!(Face = CascadeFace(*FData, C)))
      Face = FData;  // no face has it: this font's .notdef
    if (Face.get() == Previous) {
      Runs.back().End = I + Length;
      continue;
    }
    Previous = Face.get();
    Font F;
    F.FData = std::move(Face);
    Runs.push_back({I, I + Length, std::move(F)});
  }
}

namespace {

// The buffer prefix measurement shapes in: fonts are main-thread only.
hb_buffer_t* PrefixBuffer() {
  static hb_buffer_t* Buffer = hb_buffer_create();
  return Buffer;
}

// Whether a glyph of the cluster at Start (the run's first) carries the
// unsafe-to-concat flag.
bool StartUnsafeToConcat(hb_buffer_t* Buffer, size_t Start) {
  unsigned N = 0;
  const hb_glyph_info_t* Info = hb_buffer_get_glyph_infos(Buffer, &N);
  for (unsigned I = 0; I < N; ++I)
    if (Info[I].cluster == Start && (hb_glyph_info_get_glyph_flags(&Info[I]) & HB_GLYPH_FLAG_UNSAFE_TO_CONCAT))
      return true;
  return false;
}

int64_t SumAdvances(hb_buffer_t* Buffer) {
  unsigned N = 0;
  const hb_glyph_position_t* Pos = hb_buffer_get_glyph_positions(Buffer, &N);
  int64_t Sum = 0;
  for (unsigned I = 0; I < N; ++I) Sum += Pos[I].x_advance;
  return Sum;
}

}  // namespace

void PrefixAdvances::Assign(const Font& AFont, std::u16string_view Text) {
  FFont = AFont;
  FText.assign(Text);
  FRuns.clear();
  FRuns.emplace_back();
  Run& Whole = FRuns.back();
  Whole.Face = AFont;
  Whole.End = FText.size();
  if (Measure(Whole) || !AFont.FData) return;
  // A character the font lacks: the text is measured by runs of one face.
  static auto* Pieces = new std::vector<FontRun>;  // reused: main thread only
  AFont.SplitByCoverage(FText, *Pieces);
  if (Pieces->size() == 1 && Pieces->front().Face.SameFace(AFont)) {
    Pieces->clear();  // holds no font past the call
    return;
  }
  FRuns.clear();
  FRuns.resize(Pieces->size());
  int64_t Before = 0;
  for (size_t I = 0; I < Pieces->size(); ++I) {
    Run& R = FRuns[I];
    R.Face = (*Pieces)[I].Face;
    R.Start = (*Pieces)[I].Start;
    R.End = (*Pieces)[I].End;
    R.Before = Before;
    Measure(R);
    Before += R.Advance.back();
  }
  Pieces->clear();
}

bool PrefixAdvances::Measure(Run& R) {
  const size_t N = R.End - R.Start;
  R.FirstStrong = -1;
  if (!R.Face.FData || N == 0) {
    R.Advance.assign(N + 1, 0);
    R.Cut.assign(N + 1, 1);
    return true;
  }
  R.Advance.assign(N + 1, Unknown);
  R.Cut.assign(N + 1, 0);
  R.Advance[0] = 0;
  R.Cut[0] = 1;
  hb_buffer_t* Buffer = PrefixBuffer();
  hb_buffer_clear_contents(Buffer);
  // The run as TextLine shapes it: the text before it as context, nothing after.
  hb_buffer_add_utf16(Buffer, reinterpret_cast<const uint16_t*>(FText.data()), int(R.End), unsigned(R.Start),
                      int(N));
  // The character a guess of the segment's script stops at: a prefix that
  // ends before it guesses its direction and script from nothing.
  unsigned Count = 0;
  const hb_glyph_info_t* Chars = hb_buffer_get_glyph_infos(Buffer, &Count);
  hb_unicode_funcs_t* Unicode = hb_buffer_get_unicode_funcs(Buffer);
  for (unsigned I = 0; I < Count; ++I) {
    const hb_script_t S = hb_unicode_script(Unicode, Chars[I].codepoint);
    if (S != HB_SCRIPT_COMMON && S != HB_SCRIPT_INHERITED && S != HB_SCRIPT_UNKNOWN) {
      R.FirstStrong = int64_t(Chars[I].cluster - R.Start);
      break;
    }
  }
  hb_buffer_guess_segment_properties(Buffer);
  hb_buffer_set_flags(Buffer, HB_BUFFER_FLAG_PRODUCE_UNSAFE_TO_CONCAT);
  hb_segment_properties_t Props;
  hb_buffer_get_segment_properties(Buffer, &Props);
  R.Direction = uint32_t(Props.direction);
  R.Script = uint32_t(Props.script);
  R.Language = Props.language;
  hb_shape(R.Face.FData->HbFont, Buffer, nullptr, 0);
  const hb_glyph_info_t* Info = hb_buffer_get_glyph_infos(Buffer, &Count);
  const hb_glyph_position_t* Pos = hb_buffer_get_glyph_positions(Buffer, nullptr);
  // Per unit of the run: the advance of the cluster starting there and the
  // glyph flags of that cluster; Starts marks the units a cluster starts at.
  std::vector<int64_t> ClusterAdvance(N, 0);
  std::vector<uint8_t> Starts(N, 0), Flags(N, 0);
  bool Complete = true;
  for (unsigned I = 0; I < Count; ++I) {
    const size_t C = std::min<size_t>(Info[I].cluster - R.Start, N - 1);
    ClusterAdvance[C] += Pos[I].x_advance;
    Starts[C] = 1;
    Flags[C] |= uint8_t(hb_glyph_info_get_glyph_flags(&Info[I]) & HB_GLYPH_FLAG_DEFINED);
    if (Info[I].codepoint == 0) Complete = false;
  }
  int64_t Sum = 0;
  for (size_t K = 0; K < N; ++K) {
    if (K > 0 && Starts[K] && int64_t(K) > R.FirstStrong) {
      if (!(Flags[K] & HB_GLYPH_FLAG_UNSAFE_TO_BREAK)) R.Advance[K] = Sum;
      if (!(Flags[K] & HB_GLYPH_FLAG_UNSAFE_TO_CONCAT)) R.Cut[K] = 1;
    }
    Sum += ClusterAdvance[K];
  }
  R.Advance[N] = Sum;
  return Complete;
}

int64_t PrefixAdvances::At(size_t K) {
  if (FRuns.empty()) return 0;
  K = std::min(K, FText.size());
  // The run K ends in: the last whose start is before K (the first for K = 0).
  size_t I = FRuns.size() - 1;
  while (I > 0 && FRuns[I].Start >= K) --I;
  Run& R = FRuns[I];
  // A prefix that cuts a surrogate pair ends in a lone half, which the
  // cascade sets as U+FFFD: when that face is not the pair's, the prefix's
  // last run is not the text's run cut short, and is shaped as it is.
  if (K > 0 && K < FText.size() && IsHighSurrogate(FText[K - 1]) && IsLowSurrogate(FText[K])) {
    Font Lone = FFont.FaceFor(0xFFFD);
    if (!Lone.IsValid()) Lone = FFont;
    if (!Lone.SameFace(R.Face)) {
      static auto* Glyphs = new std::vector<ShapedGlyph>;  // reused: main thread only
      // The lone half joins the run before it when that run is in its face.
      size_t Start = K - 1;
      int64_t Before = R.Before + At(R, K - 1 - R.Start);
      if (R.Start == K - 1 && I > 0 && FRuns[I - 1].Face.SameFace(Lone)) {
        Start = FRuns[I - 1].Start;
        Before = FRuns[I - 1].Before;
      }
      Glyphs->clear();
      Lone.ShapeRun(FText, Start, K, *Glyphs);
      for (const ShapedGlyph& G : *Glyphs) Before += G.XAdvance;
      return Before;
    }
  }
  return R.Before + At(R, K - R.Start);
}

int64_t PrefixAdvances::At(Run& R, size_t K) {
  if (R.Advance[K] != Unknown) return R.Advance[K];
  hb_buffer_t* Buffer = PrefixBuffer();
  hb_buffer_clear_contents(Buffer);
  const auto* Units = reinterpret_cast<const uint16_t*>(FText.data());
  const size_t End = R.Start + K;  // the prefix's end in the text
  size_t S = 0;
  if (R.FirstStrong >= 0 && int64_t(K) <= R.FirstStrong) {
    hb_buffer_add_utf16(Buffer, Units, int(End), unsigned(R.Start), int(K));
    hb_buffer_guess_segment_properties(Buffer);
    hb_shape(R.Face.FData->HbFont, Buffer, nullptr, 0);
  } else {
    // From the nearest cut before K whose left side no change on its right
    // can reach; the run shaped from there must itself leave the cut clear,
    // else the next cut further back is tried (the run's start always is).
    S = K;
    do {
      --S;
      while (!R.Cut[S]) --S;
      hb_buffer_clear_contents(Buffer);
      // The text before the cut is context; nothing after the prefix is.
      hb_buffer_add_utf16(Buffer, Units, int(End), unsigned(R.Start + S), int(K - S));
      hb_segment_properties_t Props{};
      Props.direction = hb_direction_t(R.Direction);
      Props.script = hb_script_t(R.Script);
      Props.language = static_cast<hb_language_t>(R.Language);
      hb_buffer_set_segment_properties(Buffer, &Props);
      hb_buffer_set_flags(Buffer, HB_BUFFER_FLAG_PRODUCE_UNSAFE_TO_CONCAT);
      hb_shape(R.Face.FData->HbFont, Buffer, nullptr, 0);
    } while (S > 0 && StartUnsafeToConcat(Buffer, R.Start + S));
  }
  R.Advance[K] = R.Advance[S] + SumAdvances(Buffer);
  return R.Advance[K];
}

const GlyphImage* Font::RenderGlyph(uint32_t Id, int32_t SubpixelPhase) const {
  if (!FData || SubpixelPhase < 0 || SubpixelPhase >= SubpixelSteps) return nullptr;
  const uint32_t Key = Id * uint32_t(SubpixelSteps) + uint32_t(SubpixelPhase);
  auto& Images = FData->Images;
  if (auto It = Images.find(Key); It != Images.end()) return &It->second;
  FT_Face F = FData->Face;
  FT_Vector Delta{FT_Pos(SubpixelPhase * 64 / SubpixelSteps), 0};
  FT_Set_Transform(F, nullptr, &Delta);
  FT_Error Err = FT_Load_Glyph(F, Id, GlyphLoadFlags);
  FT_Set_Transform(F, nullptr, nullptr);
  if (Err != 0) return nullptr;
  if (F->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    // A damaged or hostile face (a tiny units-per-em, absurd coordinates)
    // can make glyphs thousands of pixels wide: such a glyph is not drawn
    // rather than rasterised at a cost of seconds and gigabytes.
    FT_BBox Box;
    FT_Outline_Get_CBox(&F->glyph->outline, &Box);
    const double W = (double(Box.xMax) - double(Box.xMin)) / 64.0 + 2;
    const double H = (double(Box.yMax) - double(Box.yMin)) / 64.0 + 2;
    const double MaxSide = MaxGlyphEms * FData->PixelSize + 64;
    if (W > MaxSide || H > MaxSide || W * H > double(MaxGlyphImageBytes)) return nullptr;
  }
  if (F->glyph->format != FT_GLYPH_FORMAT_BITMAP) Err = FT_Render_Glyph(F->glyph, FT_RENDER_MODE_NORMAL);
  if (Err != 0 || F->glyph->format != FT_GLYPH_FORMAT_BITMAP) return nullptr;
  const FT_Bitmap& B = F->glyph->bitmap;
  if (B.pixel_mode != FT_PIXEL_MODE_GRAY && B.width != 0) return nullptr;
  const size_t Bytes = size_t(B.width) * size_t(B.rows);
  if (Images.size() >= MaxCachedGlyphImages || FData->ImageBytes + Bytes > MaxCachedGlyphBytes) {
    Images.clear();
    FData->ImageBytes = 0;
  }
  FData->ImageBytes += Bytes;
  GlyphImage& G = Images[Key];
  G.Left = F->glyph->bitmap_left;
  G.Top = F->glyph->bitmap_top;
  G.Width = int32_t(B.width);
  G.Height = int32_t(B.rows);
  G.Coverage.resize(size_t(G.Width) * size_t(G.Height));
  for (int32_t Y = 0; Y < G.Height; ++Y) {
    // A negative pitch stores the rows bottom-up from the buffer's start.
    const int32_t MemRow = B.pitch >= 0 ? Y : G.Height - 1 - Y;
    const uint8_t* Src = B.buffer + ptrdiff_t(MemRow) * std::abs(B.pitch);
    std::memcpy(G.Coverage.data() + size_t(Y) * size_t(G.Width), Src, size_t(G.Width));
  }
  return &G;
}

}  // namespace platform
