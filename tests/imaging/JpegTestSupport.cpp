/*
 * Encodes test pictures in memory with libjpeg. A parameter set picks the input layout and the
 * stored colour space, a callback supplies each pixel as B, G, R, and the rows are converted one
 * at a time on their way to the compressor. The flat-colour helper is a thin layer over the same
 * path, and a byte search finds markers in the result.
 */
#include "tests/imaging/JpegTestSupport.h"

#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <cstdlib>
#include <algorithm>

namespace kxtest {

namespace {

// The compressor is given only valid settings; an error is a broken test.
[[noreturn]] void EncodeError(j_common_ptr Cinfo) {
  char Text[JMSG_LENGTH_MAX];
  (*Cinfo->err->format_message)(Cinfo, Text);
  std::fprintf(stderr, "test JPEG encoder: %s\n", Text);
  // libjpeg requires that error_exit does not return to it.
  std::abort();
}

// Inverted CMYK (Adobe convention) of a B, G, R colour with black taken out.
void BgrToInvertedCmyk(const uint8_t Bgr[3], JSAMPLE* Out) {
  const int R = Bgr[2], G = Bgr[1], B = Bgr[0];
  const int Max = std::max(R, std::max(G, B));
  // Black has no largest channel to divide by; a stored K of 0 alone makes it black.
  if (Max == 0) {
    Out[0] = Out[1] = Out[2] = 255;
    Out[3] = 0;
    return;
  }
  // Stored values: ink level 255 - v; colour = stored * storedK / 255.
  Out[0] = JSAMPLE((R * 255 + Max / 2) / Max);
  // Adding Max / 2 rounds to nearest. For R, G, B = 200, 100, 50, Max is 200 and the stored values
  // are 255, 128, 64, 200; reading back green gives 128 * 200 / 255 = 100.
  Out[1] = JSAMPLE((G * 255 + Max / 2) / Max);
  Out[2] = JSAMPLE((B * 255 + Max / 2) / Max);
  Out[3] = JSAMPLE(Max);
}

}  // namespace

std::vector<uint8_t> MakeJpeg(const JpegParams& Pic) {
  jpeg_compress_struct C{};
  jpeg_error_mgr Err{};
  C.err = jpeg_std_error(&Err);
  Err.error_exit = EncodeError;
  jpeg_create_compress(&C);
  // With a null buffer libjpeg allocates the memory itself and the caller must free it.
  unsigned char* Out = nullptr;
  unsigned long OutSize = 0;
  jpeg_mem_dest(&C, &Out, &OutSize);
  C.image_width = JDIMENSION(Pic.Width);
  C.image_height = JDIMENSION(Pic.Height);
  int Comps = 3;
  switch (Pic.Kind) {
    case JpegKind::Grey:
      C.in_color_space = JCS_GRAYSCALE;
      Comps = 1;
      break;
    case JpegKind::Cmyk:
    case JpegKind::Ycck:
      C.in_color_space = JCS_CMYK;
      Comps = 4;
      break;
    case JpegKind::TwoChannel:
      C.in_color_space = JCS_UNKNOWN;
      Comps = 2;
      break;
    default:
      C.in_color_space = JCS_RGB;
  }
  C.input_components = Comps;
  // The defaults depend on in_color_space, so that is set first; they also reset the coding
  // settings, so every override below has to follow.
  jpeg_set_defaults(&C);
  jpeg_set_quality(&C, Pic.Quality, TRUE);
  if (Pic.Kind == JpegKind::Rgb) jpeg_set_colorspace(&C, JCS_RGB);
  if (Pic.Kind == JpegKind::Cmyk) jpeg_set_colorspace(&C, JCS_CMYK);
  if (Pic.Kind == JpegKind::Ycck) jpeg_set_colorspace(&C, JCS_YCCK);
  if (Pic.Kind == JpegKind::Progressive) jpeg_simple_progression(&C);
  if (Pic.Kind == JpegKind::Restarts) C.restart_in_rows = 1;
  jpeg_start_compress(&C, TRUE);
  // Extra markers are only accepted between jpeg_start_compress and the first scanline.
  for (const auto& [Marker, Payload] : Pic.Markers)
    jpeg_write_marker(&C, Marker, reinterpret_cast<const JOCTET*>(Payload.data()), unsigned(Payload.size()));
  std::vector<JSAMPLE> Row(size_t(Pic.Width) * size_t(Comps));
  while (C.next_scanline < C.image_height) {
    const int Y = int(C.next_scanline);
    for (int X = 0; X < Pic.Width; ++X) {
      // Without a callback the picture is black.
      uint8_t Bgr[3] = {0, 0, 0};
      if (Pic.Pixel) Pic.Pixel(X, Y, Bgr);
      JSAMPLE* P = &Row[size_t(X) * size_t(Comps)];
      if (Comps == 1) {
        P[0] = Bgr[1];
      } else if (Comps == 2) {
        P[0] = Bgr[1];
        P[1] = Bgr[2];
      } else if (Comps == 3) {
        P[0] = Bgr[2];
        P[1] = Bgr[1];
        P[2] = Bgr[0];
      } else {
        BgrToInvertedCmyk(Bgr, P);
      }
    }
    JSAMPROW R = Row.data();
    // This call advances next_scanline, which ends the loop.
    jpeg_write_scanlines(&C, &R, 1);
  }
  jpeg_finish_compress(&C);
  // Out and OutSize are final only once jpeg_finish_compress has flushed the data.
  std::vector<uint8_t> File(Out, Out + OutSize);
  jpeg_destroy_compress(&C);
  std::free(Out);
  return File;
}

std::vector<uint8_t> MakeFlatJpeg(int Width, int Height, JpegKind Kind, uint8_t B, uint8_t G, uint8_t R) {
  JpegParams S;
  S.Width = Width;
  S.Height = Height;
  S.Kind = Kind;
  S.Pixel = [=](int, int, uint8_t Bgr[3]) {
    Bgr[0] = B;
    Bgr[1] = G;
    Bgr[2] = R;
  };
  return MakeJpeg(S);
}

long FindMarker(const std::vector<uint8_t>& File, uint8_t Marker) {
  for (size_t I = 0; I + 1 < File.size(); ++I)
    if (File[I] == 0xFF && File[I + 1] == Marker) return long(I);
  return -1;
}

}  // namespace kxtest
