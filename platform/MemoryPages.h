#pragma once
// Fresh memory that is about to be written whole: on a virtual machine each
// first touch of a page costs a fault that is far dearer than the write
// itself, so a large buffer (a frame, a shared image segment, a render
// target) is mapped in with one call before its first write instead of one
// fault per page.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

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
// (the pages between the rows may never be touched). True when the span was
// taken (all of its pages are mapped in once the rows are written).
bool PopulateRowsForWrite(void* First, size_t Rows, size_t RowBytes, size_t Stride);

// A block of Bytes fresh from the system: it reads as zeros, and its pages
// become resident only as they are touched (or populated), so a large buffer
// of which only a part is ever used costs only that part, and needs no
// clearing. Nil when the system refuses. FreeZeroedPages(Block, Bytes) gives
// it back, and also a frame block (AllocFrameBlock's).
[[nodiscard]] void* AllocZeroedPages(size_t Bytes);
void FreeZeroedPages(void* Block, size_t Bytes);

// A block of Bytes that reads as zeros and is about to be written whole (a
// frame, a render target). Up to FrameBlocksShareUpTo it is carved from a
// huge page shared with other such blocks, resident at once and mapped in
// with one fault where the kernel offers huge pages (elsewhere its pages
// fault in as they are touched); a larger one is AllocZeroedPages'. Nil when
// the system refuses. FreeZeroedPages(Block, Bytes) gives it back. Safe from
// any thread.
[[nodiscard]] void* AllocFrameBlock(size_t Bytes);
constexpr size_t FrameBlocksShareUpTo = size_t(1) << 20;

// Blocks from this size on get pages of their own (AllocZeroedPages): a
// mapping costs a few microseconds, which clearing such a block outweighs
// (ZeroedAllocator, texture levels).
constexpr size_t ZeroedPagesFrom = 64 * 1024;

// An allocator whose storage reads as zeros from the start (large blocks
// are fresh pages from the system, small ones calloc's) and which leaves
// elements as the storage holds them instead of value-initialising them: a
// vector of these that grows into new storage reads as zeros without a
// store, and the pages of a large one stay unmapped until written (or
// populated). Growing within capacity after a shrink keeps the old bytes.
// With Frame set, large blocks are frame blocks (AllocFrameBlock): storage
// about to be written whole.
template <class T, bool Frame = false>
struct ZeroedAllocator {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = ZeroedAllocator<U, Frame>;
  };
  ZeroedAllocator() = default;
  template <class U>
  ZeroedAllocator(const ZeroedAllocator<U, Frame>&) noexcept {}
  T* allocate(size_t N) {
    if (N > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    const size_t Bytes = N * sizeof(T);
    void* P = Bytes < ZeroedPagesFrom ? std::calloc(N ? N : 1, sizeof(T))
              : Frame               ? AllocFrameBlock(Bytes)
                                    : AllocZeroedPages(Bytes);
    if (!P) throw std::bad_alloc();
    return static_cast<T*>(P);
  }
  void deallocate(T* P, size_t N) noexcept {
    if (N * sizeof(T) >= ZeroedPagesFrom)
      FreeZeroedPages(P, N * sizeof(T));
    else
      std::free(P);
  }
  template <class U>
  void construct(U* P) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(P)) U;
  }
  template <class U, class... A>
  void construct(U* P, A&&... Args) {
    ::new (static_cast<void*>(P)) U(std::forward<A>(Args)...);
  }
  friend bool operator==(const ZeroedAllocator&, const ZeroedAllocator&) noexcept { return true; }
};

// Pixels about to be drawn whole (a frame): a new block of them costs no
// clearing pass, and one of up to a megabyte shares huge pages.
using PixelBlock = std::vector<uint8_t, ZeroedAllocator<uint8_t, true>>;

// Pixels equal a plain byte vector holding the same bytes.
inline bool operator==(const PixelBlock& A, const std::vector<uint8_t>& B) {
  return std::equal(A.begin(), A.end(), B.begin(), B.end());
}

}  // namespace platform
