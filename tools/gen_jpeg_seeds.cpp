// Writes the seed files of the JPEG fuzz target (fuzz/corpus/jpeg/): small
// pictures of every kind the tests make with the library's compressor, one
// with a FlashPix APP2 and a two-chunk ICC profile, and one whose Huffman
// table is corrupt. Built with the tests as gen_jpeg_seeds; run:
//   build/test/tests/gen_jpeg_seeds fuzz/corpus/jpeg

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/imaging/JpegTestSupport.h"

namespace {

using kxtest::JpegKind;
using kxtest::JpegParams;

void Write(const std::string& Dir, const std::string& Name, const std::vector<uint8_t>& Bytes) {
  std::ofstream Out(Dir + "/" + Name, std::ios::binary);
  Out.write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
}

JpegParams Gradient(JpegKind Kind) {
  JpegParams S;
  S.Width = 19;
  S.Height = 11;
  S.Kind = Kind;
  S.Quality = 75;
  S.Pixel = [](int X, int Y, uint8_t Bgr[3]) {
    Bgr[0] = uint8_t(X * 13);
    Bgr[1] = uint8_t(Y * 23);
    Bgr[2] = uint8_t((X + Y) * 7);
  };
  return S;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_jpeg_seeds <folder>\n");
    return 2;
  }
  const std::string Dir = argv[1];
  const std::pair<const char*, JpegKind> Kinds[] = {
      {"baseline", JpegKind::Baseline}, {"progressive", JpegKind::Progressive},
      {"restarts", JpegKind::Restarts}, {"grey", JpegKind::Grey},
      {"rgb", JpegKind::Rgb},           {"cmyk", JpegKind::Cmyk},
      {"ycck", JpegKind::Ycck}};
  for (const auto& [Name, Kind] : Kinds) Write(Dir, Name, kxtest::MakeJpeg(Gradient(Kind)));

  JpegParams Icc = Gradient(JpegKind::Baseline);
  const std::string Head("ICC_PROFILE", 12);
  Icc.Markers = {{0xE2, "FPXR" + std::string(12, '\0')},
                 {0xE2, Head + '\2' + '\2' + "second half"},
                 {0xE2, Head + '\1' + '\2' + "first half, sRGB IEC61966-2.1"}};
  Write(Dir, "icc_chunks", kxtest::MakeJpeg(Icc));

  std::vector<uint8_t> Bad = kxtest::MakeJpeg(Gradient(JpegKind::Baseline));
  const long Dht = kxtest::FindMarker(Bad, 0xC4);
  if (Dht > 0) Bad[size_t(Dht) + 5] = 3;  // three codes of length 1
  Write(Dir, "bad_huffman", Bad);
  return 0;
}
