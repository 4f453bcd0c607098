#include "platform/CFUUID.h"

#include <sys/random.h>

#include <cerrno>

namespace platform {

CFUUIDRef CFUUIDCreate(CFAllocatorRef) {
  CFUUIDBytes B;
  size_t Got = 0;
  while (Got < sizeof B.Bytes) {
    ssize_t N = getrandom(B.Bytes + Got, sizeof B.Bytes - Got, 0);
    if (N < 0) {
      if (errno == EINTR) continue;
      return nullptr;
    }
    Got += size_t(N);
  }
  B.Bytes[6] = uint8_t((B.Bytes[6] & 0x0F) | 0x40);  // version 4
  B.Bytes[8] = uint8_t((B.Bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  auto* U = new CFUUID;
  U->Value = B;
  return U;
}

CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef Uuid) { return Uuid ? Uuid->Value : CFUUIDBytes{}; }

}  // namespace platform
