#pragma once
// JPEG files for the tests, made with the system library's compressor.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kxtest {

enum class JpegKind {
  Baseline,     // YCbCr, 4:2:0
  Progressive,  // YCbCr, several scans
  Restarts,     // YCbCr with a restart marker every MCU row
  Grey,         // one component
  Rgb,          // stored as R, G, B (Adobe marker, no transform)
  Cmyk,         // stored as inverted C, M, Y, K (Adobe marker), as Photoshop writes it
  Ycck,         // the same inks stored as YCCK
  TwoChannel,   // two components of no known colour space (the green and red bytes)
};

struct JpegParams {
  int Width = 16;
  int Height = 16;
  JpegKind Kind = JpegKind::Baseline;
  int Quality = 95;
  // The colour of pixel (X, Y) as B, G, R (greyscale files take the green byte).
  std::function<void(int X, int Y, uint8_t Bgr[3])> Pixel;
  // Whole APP segments written after the header markers: {marker, payload}.
  std::vector<std::pair<int, std::string>> Markers;
};

// The encoded file.
std::vector<uint8_t> MakeJpeg(const JpegParams& Pic);
// A flat picture of one colour.
std::vector<uint8_t> MakeFlatJpeg(int Width, int Height, JpegKind Kind, uint8_t B, uint8_t G, uint8_t R);

// The offset of the first marker segment FF Marker, or -1.
long FindMarker(const std::vector<uint8_t>& File, uint8_t Marker);

}  // namespace kxtest
