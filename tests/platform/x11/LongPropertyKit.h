#pragma once
// A format-32 X property as Xlib hands it over, for the tests of the
// property readers.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/x11/X11Props.h"

namespace kxtest {

// One C long per item. Count is what the property claims; Items are the
// longs actually present.
struct TLongProperty {
  TLongProperty(uint32_t T, int32_t F, uint64_t C, std::initializer_list<long> I)
      : Type(T), Format(F), Count(C), Items(I) {}

  uint32_t Type;
  int32_t Format;
  uint64_t Count;
  std::vector<long> Items;

  platform::XPropertyData Data() const {
    return {Type, Format, Count, reinterpret_cast<const uint8_t*>(Items.data()), Items.size() * sizeof(long)};
  }
};

}  // namespace kxtest
