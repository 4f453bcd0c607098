#pragma once
// Core Foundation UUIDs: random (version 4) identifiers from the kernel's source.

#include <cstdint>

#include "platform/CFBase.h"

namespace platform {

struct CFUUIDBytes {
  uint8_t Bytes[16];
};

class CFUUID final : public CFType {
 public:
  CFUUIDBytes Value{};
};
using CFUUIDRef = const CFUUID*;

// A new random UUID, or nullptr when the system has no random bytes to give.
CFUUIDRef CFUUIDCreate(CFAllocatorRef Alloc);
CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef Uuid);

}  // namespace platform
