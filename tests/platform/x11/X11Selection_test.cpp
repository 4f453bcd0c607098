#include "platform/x11/X11Selection.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "tests/platform/x11/LongPropertyKit.h"

namespace {

using platform::XAtomAtom;
using platform::XAtomCardinal;
using platform::XPropertyData;

using kxtest::TLongProperty;

// A MULTIPLE request's property comes from the requestor: only an even list
// of format 32 with every claimed item present gives pairs.
TEST(X11Selection, AtomPairsAreReadOnlyFromAWellFormedProperty) {
  constexpr uint32_t AtomPair = 333;
  using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;
  struct TCase {
    const char* Name;
    TLongProperty P;
    Pairs Want;
  };
  const TCase Cases[] = {
      {"two pairs", {AtomPair, 32, 4, {301, 401, 302, 402}}, {{301, 401}, {302, 402}}},
      {"typed ATOM, as some requestors write it", {XAtomAtom, 32, 2, {301, 401}}, {{301, 401}}},
      {"None kept for the caller to refuse", {AtomPair, 32, 2, {0, 401}}, {{0, 401}}},
      {"only the low 32 bits of an item count", {AtomPair, 32, 2, {long(0x100000005LL), 401}}, {{5, 401}}},
      {"an odd count", {AtomPair, 32, 3, {301, 401, 302}}, {}},
      {"no items", {AtomPair, 32, 0, {}}, {}},
      {"claims more items than present", {AtomPair, 32, 4, {301, 401}}, {}},
      {"claims an absurd count", {AtomPair, 32, ~uint64_t(0) - 1, {301, 401}}, {}},
      {"type CARDINAL", {XAtomCardinal, 32, 2, {301, 401}}, {}},
      {"format 16", {AtomPair, 16, 2, {301, 401}}, {}},
      {"absent (type None)", {0, 0, 0, {}}, {}},
  };
  for (const TCase& C : Cases) EXPECT_EQ(platform::DecodeAtomPairs(C.P.Data(), AtomPair), C.Want) << C.Name;
  // Two claimed items but no bytes at all.
  EXPECT_EQ(platform::DecodeAtomPairs({AtomPair, 32, 2, nullptr, 0}, AtomPair), Pairs{});
  // No ATOM_PAIR atom known: ATOM lists still read, nothing else.
  EXPECT_EQ(platform::DecodeAtomPairs(TLongProperty(0, 32, 2, {301, 401}).Data(), 0), Pairs{});
}

}  // namespace
