// Other clients' selection data through the X11 clipboard's decoders. The
// input is a run of properties as a selection owner could write them, each
// a header and its bytes: byte 0 the format, byte 1 the type (0 ATOM, 1 INCR,
// 2 UTF8_STRING, 3 STRING, else the byte itself), bytes 2-3 the claimed item
// count (little-endian; 0xFFFF: the next four bytes hold it), bytes 4-5 the
// bytes that follow. The first property is read as a TARGETS answer and as
// an INCR announcement, the rest as INCR chunks until one is refused or empty;
// the data gathered is then read as a text and as a PNG.
// Checks beyond "no crash, no sanitizer report":
// - a TARGETS list is empty unless the property is ATOM of format 32 with
//   every claimed item present;
// - an INCR size is at most MaxSelectionBytes, and only from an INCR of
//   format 32;
// - a refused chunk leaves the data as it was; the data never exceeds the
//   cap; texts have no more units than bytes, and a decoded text survives
//   the round trip through UTF-8 unchanged.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/Png.h"
#include "platform/Utf8.h"
#include "platform/x11/X11Selection.h"

namespace {

using kxfuzz::Check;

constexpr uint32_t IncrAtom = 300, Utf8Atom = 301;

// One property from Data at At; false when the input has no header left.
bool NextProperty(const uint8_t* Data, size_t Size, size_t& At, platform::XPropertyData& P,
                  std::vector<long>& Storage) {
  if (At + 6 > Size) return false;
  P.Format = Data[At];
  const uint8_t T = Data[At + 1];
  P.Type = T == 0 ? platform::XAtomAtom : T == 1 ? IncrAtom : T == 2 ? Utf8Atom : T == 3 ? 31u : T;
  P.Count = kxfuzz::LittleEndianAt(Data, Size, At + 2, 2);
  size_t Len = kxfuzz::LittleEndianAt(Data, Size, At + 4, 2);
  At += 6;
  if (P.Count == 0xFFFF) {
    P.Count = kxfuzz::LittleEndianAt(Data, Size, At, 4);
    At += 4;
  }
  Len = std::min(Len, Size > At ? Size - At : 0);
  // The bytes in storage of their own, aligned as Xlib's buffers are.
  Storage.assign((Len + sizeof(long) - 1) / sizeof(long), 0);
  if (Len) std::memcpy(Storage.data(), Data + At, Len);
  P.Data = Len ? reinterpret_cast<const uint8_t*>(Storage.data()) : nullptr;
  P.Size = Len;
  At += Len;
  return true;
}

int FuzzInput(const uint8_t* Data, size_t Size) {
  if (Size > 1 << 16) return 0;
  size_t At = 0;
  platform::XPropertyData P;
  std::vector<long> Storage;
  if (!NextProperty(Data, Size, At, P, Storage)) return 0;

  const std::vector<uint32_t> Targets = platform::DecodeTargets(P);
  if (!Targets.empty())
    Check(P.Type == platform::XAtomAtom && P.Format == 32 && P.Count <= P.Size / sizeof(long) &&
          Targets.size() <= P.Count);
  uint64_t Announced = 1;
  if (platform::DecodeIncrSize(P, IncrAtom, Announced)) {
    Check(P.Type == IncrAtom && P.Format == 32 && Announced <= platform::MaxSelectionBytes);
  } else {
    Check(Announced == 0);
  }

  std::vector<uint8_t> Gathered;
  while (NextProperty(Data, Size, At, P, Storage)) {
    const size_t Before = Gathered.size();
    if (!platform::AppendSelectionChunk(P, Gathered)) {
      Check(Gathered.size() == Before);
      break;
    }
    Check(P.Format == 8 && Gathered.size() == Before + P.Count && Gathered.size() <= platform::MaxSelectionBytes);
    if (P.Count == 0) break;
  }

  const std::string_view Bytes(reinterpret_cast<const char*>(Gathered.data()), Gathered.size());
  const std::u16string Text = platform::TextFromUtf8(Bytes);
  Check(Text.size() <= Bytes.size());
  Check(platform::TextFromUtf8(platform::Utf8FromText(Text)) == Text);
  Check(platform::TextFromLatin1(Bytes).size() == Bytes.size());

  platform::PngImage Png;
  if (platform::DecodePng(Gathered, kxfuzz::FuzzPixelCap, 65535, Png))
    Check(Png.Width > 0 && Png.Height > 0 && Png.Rgba.size() == size_t(Png.Width) * size_t(Png.Height) * 4);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
