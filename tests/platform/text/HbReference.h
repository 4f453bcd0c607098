#pragma once
// The reference the font tests compare widths with: HarfBuzz on the pinned
// DejaVu Sans file directly (its own blob, face and font, no fontconfig, no
// FreeType), scaled to the pixel size in 1/64 pixel.

#include <hb.h>

#include <cstdint>
#include <string>

namespace kxtest {

inline constexpr const char* DejaVuSansFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* DejaVuSansBoldFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
// The faces the font cascade takes what DejaVu lacks from (tests/data/fonts.conf).
inline constexpr const char* DroidFallbackFile = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
inline constexpr const char* SymbolaFile = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";

// The advance sum of Text shaped at PixelSize, in 1/64 pixel.
inline int64_t HbAdvanceSum(const char* File, double PixelSize, const std::u16string& Text) {
  hb_blob_t* Blob = hb_blob_create_from_file(File);
  hb_face_t* Face = hb_face_create(Blob, 0);
  hb_font_t* Font = hb_font_create(Face);
  const int Scale = int(PixelSize * 64 + 0.5);
  hb_font_set_scale(Font, Scale, Scale);
  hb_buffer_t* Buf = hb_buffer_create();
  hb_buffer_add_utf16(Buf, reinterpret_cast<const uint16_t*>(Text.data()), int(Text.size()), 0, int(Text.size()));
  hb_buffer_guess_segment_properties(Buf);
  hb_shape(Font, Buf, nullptr, 0);
  unsigned N = 0;
  const hb_glyph_position_t* Pos = hb_buffer_get_glyph_positions(Buf, &N);
  int64_t Sum = 0;
  for (unsigned I = 0; I < N; ++I) Sum += Pos[I].x_advance;
  hb_buffer_destroy(Buf);
  hb_font_destroy(Font);
  hb_face_destroy(Face);
  hb_blob_destroy(Blob);
  return Sum;
}

}  // namespace kxtest
