#pragma once
// A window property read from fuzz input, shared by the X11 property targets:
// byte 0 the format, bytes 1-4 the type (little-endian), byte 5 the claimed
// item count (255: the next eight bytes hold it), the rest the property's
// bytes as Xlib would hand them over, copied into storage aligned as Xlib's
// buffers are.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/x11/X11Props.h"

namespace kxfuzz {

// The property encoded in Data[0, Size); Storage keeps its bytes.
inline platform::XPropertyData PropertyFromInput(const uint8_t* Data, size_t Size, std::vector<long>& Storage) {
  platform::XPropertyData P;
  size_t At = 5;
  P.Format = Size > 0 ? Data[0] : 0;
  P.Type = LittleEndianAt(Data, Size, 1, 4);
  if (At < Size && Data[At] != 255) {
    P.Count = Data[At];
    At += 1;
  } else {
    P.Count = uint64_t(LittleEndianAt(Data, Size, At + 1, 4)) | uint64_t(LittleEndianAt(Data, Size, At + 5, 4)) << 32;
    At += 9;
  }
  Storage.assign(Size > At ? (Size - At + sizeof(long) - 1) / sizeof(long) : 0, 0);
  if (Size > At) std::memcpy(Storage.data(), Data + At, Size - At);
  P.Data = reinterpret_cast<const uint8_t*>(Storage.data());
  P.Size = Size > At ? Size - At : 0;
  return P;
}

}  // namespace kxfuzz
