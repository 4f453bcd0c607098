#include "platform/CFUUID.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>

#include "platform/PosixFiles.h"

namespace platform {

namespace {

// Fills Size bytes at To from the kernel's random source through getrandom;
// false when the call fails otherwise than by an interrupt.
bool GetRandomBytes(uint8_t* To, size_t Size) {
  size_t Got = 0;
  while (Got < Size) {
    const ssize_t N = getrandom(To + Got, Size - Got, 0);
    if (N < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    Got += size_t(N);
  }
  return true;
}

// Fills Size bytes at To from /dev/urandom, where getrandom is refused by a
// sandbox (EPERM) or the kernel has none (ENOSYS, before Linux 3.17). Only a
// character device counts: a regular file put in its place would hand out
// the same bytes every time. False when it cannot be opened or read whole.
bool ReadURandom(uint8_t* To, size_t Size) {
  const int Fd = OpenFileDescriptor("/dev/urandom", {});
  if (Fd < 0) return false;
  struct stat St {};
  bool Ok = fstat(Fd, &St) == 0 && S_ISCHR(St.st_mode);
  for (size_t Got = 0; Ok && Got < Size;) {
    const int64_t N = ReadDescriptor(Fd, To + Got, Size - Got);
    Ok = N > 0;
    if (Ok) Got += size_t(N);
  }
  CloseDescriptor(Fd);
  return Ok;
}

}  // namespace

CFUUIDRef CFUUIDCreate(CFAllocatorRef) {
  CFUUIDBytes B;
  const bool Filled = GetRandomBytes(B.Bytes, sizeof B.Bytes) ||
                      ((errno == EPERM || errno == ENOSYS) && ReadURandom(B.Bytes, sizeof B.Bytes));
  if (!Filled) return nullptr;
  B.Bytes[6] = uint8_t((B.Bytes[6] & 0x0F) | 0x40);  // version 4
  B.Bytes[8] = uint8_t((B.Bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  auto* U = new CFUUID;
  U->Value = B;
  return U;
}

CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef Uuid) { return Uuid ? Uuid->Value : CFUUIDBytes{}; }

}  // namespace platform
