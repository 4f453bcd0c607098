#pragma once
// Fresh memory that is about to be written whole: on a virtual machine each
// first touch of a page costs a fault that is far dearer than the write
// itself, so a large buffer (a frame, a shared image segment, a render
// target) is mapped in with one call before its first write instead of one
// fault per page.

#include <cstddef>

namespace platform {

// Smallest range PopulateForWrite maps in: below it the call costs about what
// the faults it saves do.
constexpr size_t MinPopulateBytes = 64 * 1024;

// For a caller about to write every byte of [Begin, Begin + Bytes): maps in
// the pages wholly inside the range that are not mapped yet, writable, in one
// call; pages already mapped keep their bytes, and the pages the range only
// partly covers are left to fault as before (their other bytes may belong to
// someone else). Does nothing for a range under MinPopulateBytes or where the
// kernel cannot do it (before Linux 5.14; after the first refusal it is not
// asked again). Never changes a byte the caller could see.
void PopulateForWrite(void* Begin, size_t Bytes);

}  // namespace platform
