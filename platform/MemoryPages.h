#pragma once
// Fresh memory that is about to be written whole: on a virtual machine each
// first touch of a page costs a fault that is far dearer than the write
// itself, so a large buffer (a frame, a shared image segment, a render
// target) is mapped in with one call before its first write instead of one
// fault per page.

#include <cstddef>

namespace platform {

// Smallest range PopulateForWrite maps in: one call costs about a microsecond
// plus one to three a page, a fault about twelve, so from four pages on the
// call is the cheaper.
constexpr size_t MinPopulateBytes = 16 * 1024;

// For a caller about to write every byte of [Begin, Begin + Bytes): maps in
// the pages wholly inside the range that are not mapped yet, writable, in one
// call; pages already mapped keep their bytes, and the pages the range only
// partly covers are left to fault as before (their other bytes may belong to
// someone else). Does nothing for a range under MinPopulateBytes or where the
// kernel cannot do it (before Linux 5.14; after the first refusal it is not
// asked again). Never changes a byte the caller could see.
void PopulateForWrite(void* Begin, size_t Bytes);

// For a caller about to write Rows rows of RowBytes bytes, Stride bytes apart
// from First: when the gap between two rows is under a page, every page from
// the first row's start to the last row's end gets some of the bytes, and
// that span is mapped in as PopulateForWrite does; otherwise nothing is done
// (the pages between the rows may never be touched). Returns the span's
// length from First (all of its pages mapped in once the rows are written),
// or 0 when nothing was done.
size_t PopulateRowsForWrite(void* First, size_t Rows, size_t RowBytes, size_t Stride);

// A block of Bytes fresh from the system: it reads as zeros, and its pages
// become resident only as they are touched (or populated), so a large buffer
// of which only a part is ever used costs only that part, and needs no
// clearing. Nil when the system refuses. FreeZeroedPages(Block, Bytes) gives
// it back.
[[nodiscard]] void* AllocZeroedPages(size_t Bytes);
void FreeZeroedPages(void* Block, size_t Bytes);

// For a program about to make many small blocks (its start-up, which makes
// about a megabyte of them): the C library's heap keeps at least Bytes free
// at its top from then on, and its free top is mapped in with one call now,
// so the blocks carved from it cost no fault per page. With the GNU C
// library only (elsewhere nothing is done). Setting the top's size also
// fixes the size from which blocks get mappings of their own at its start
// value (128 KiB) instead of letting it follow the blocks freed.
void ReserveHeap(size_t Bytes);

}  // namespace platform
