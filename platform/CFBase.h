#pragma once
// The Core Foundation object model as far as the framework uses it: objects made
// by a Create call and given back by CFRelease.

namespace platform {

class CFType {
 public:
  virtual ~CFType() = default;
};
using CFTypeRef = const CFType*;
using CFAllocatorRef = const void*;
inline constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;

// Gives the object back; nullptr is ignored.
void CFRelease(CFTypeRef Obj);

}  // namespace platform
