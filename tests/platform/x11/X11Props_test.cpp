/*
 * Feeds well-formed and malformed window properties and resource text to the decoders and compares
 * what comes out. A property case gives a type, a format, a claimed item count and the longs
 * really present; the last two are stated apart so that a property can claim more than it holds.
 * TLongProperty turns these into the data a decoder takes. A rejected property must give a neutral
 * result: default extents, an empty list, the caller's default, or false with the output left as
 * it was. Text that is no usable DPI gives a scale of 1. The tests share no state and can run in
 * any order.
 */
#include "platform/x11/X11Props.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "tests/platform/x11/LongPropertyKit.h"

namespace {

using platform::XAtomAtom;
using platform::XAtomCardinal;
using platform::XFrameExtents;
using platform::XPropertyData;

using kxtest::TLongProperty;

TEST(X11Props, FrameExtentsAreReadOnlyFromAWellFormedProperty) {
  // The limit is taken from the decoder's header, so the cases at and just past it follow a change
  // of the constant. It is a long because Xlib hands over format 32 items as longs.
  const long Max = long(platform::MaxFrameExtent);
  struct TCase {
    const char* Name;
    TLongProperty P;
    XFrameExtents Want;
  };
  // One bad item rejects the whole property: {1, 2, Max + 1, 4} gives default extents, not the
  // three good sides. The count 1 << 62 is chosen because multiplied by an item size of 4 or 8
  // bytes it wraps to 0 in 64 bits, so a length check made by multiplying would accept it.
  const TCase Cases[] = {
      {"left right top bottom", {XAtomCardinal, 32, 4, {1, 2, 30, 4}}, {1, 2, 30, 4}},
      {"items after the fourth are ignored", {XAtomCardinal, 32, 5, {5, 6, 7, 8, 9}}, {5, 6, 7, 8}},
      {"largest believed width", {XAtomCardinal, 32, 4, {Max, 0, Max, 0}}, {int32_t(Max), 0, int32_t(Max), 0}},
      {"wider than believed", {XAtomCardinal, 32, 4, {1, 2, Max + 1, 4}}, {}},
      {"negative (sign-extended by Xlib)", {XAtomCardinal, 32, 4, {1, -1, 3, 4}}, {}},
      {"three items", {XAtomCardinal, 32, 3, {1, 2, 3}}, {}},
      {"no items", {XAtomCardinal, 32, 0, {}}, {}},
      {"claims more items than present", {XAtomCardinal, 32, 4, {1, 2, 3}}, {}},
      {"claims an absurd count", {XAtomCardinal, 32, uint64_t(1) << 62, {1, 2, 3, 4}}, {}},
      {"type ATOM", {XAtomAtom, 32, 4, {1, 2, 3, 4}}, {}},
      {"absent (type None)", {0, 0, 0, {}}, {}},
      {"format 16", {XAtomCardinal, 16, 4, {1, 2, 3, 4}}, {}},
      {"format 8", {XAtomCardinal, 8, 4, {1, 2, 3, 4}}, {}},
      {"format 31", {XAtomCardinal, 31, 4, {1, 2, 3, 4}}, {}},
  };
  for (const TCase& C : Cases) {
    const XFrameExtents E = platform::DecodeFrameExtents(C.P.Data());
    EXPECT_EQ(E, C.Want) << C.Name << ": got " << E.Left << " " << E.Right << " " << E.Top << " " << E.Bottom;
  }
  // Four claimed items but no bytes at all.
  EXPECT_EQ(platform::DecodeFrameExtents({XAtomCardinal, 32, 4, nullptr, 0}), XFrameExtents{});
}

// Unlike frame extents, a bad item here costs only itself; a wrong type, format or count still
// empties the whole list.
TEST(X11Props, AtomListsKeepTheAtomsPresent) {
  struct TCase {
    const char* Name;
    TLongProperty P;
    std::vector<uint32_t> Want;
  };
  // X atoms have their top three bits clear, so 0x20000000 is the first value too wide to be one.
  // 0x100000005 is cut to its low 32 bits before that test and stays as 5.
  const TCase Cases[] = {
      {"two states", {XAtomAtom, 32, 2, {301, 302}}, {301, 302}},
      {"order kept, duplicates kept", {XAtomAtom, 32, 3, {9, 7, 9}}, {9, 7, 9}},
      {"None and over-wide items dropped", {XAtomAtom, 32, 4, {0, 5, 0x20000000, 6}}, {5, 6}},
      {"only the low 32 bits of an item count", {XAtomAtom, 32, 1, {long(0x100000005LL)}}, {5}},
      {"empty list", {XAtomAtom, 32, 0, {}}, {}},
      {"claims more items than present", {XAtomAtom, 32, 3, {5, 6}}, {}},
      {"claims an absurd count", {XAtomAtom, 32, ~uint64_t(0), {5, 6}}, {}},
      {"type CARDINAL", {XAtomCardinal, 32, 2, {5, 6}}, {}},
      {"format 16", {XAtomAtom, 16, 2, {5, 6}}, {}},
  };
  for (const TCase& C : Cases) EXPECT_EQ(platform::DecodeAtomList(C.P.Data()), C.Want) << C.Name;
}

// The state list read back before mapping and changed: a state asked off
// must be gone even when another client wrote it twice; one asked on is
// there once; the rest keeps its order.
TEST(X11Props, AStateListChangeAddsOnceAndRemovesEveryCopy) {
  struct TCase {
    const char* Name;
    TLongProperty P;
    bool On;
    // Second is 0 when only one state changes, and a 0 is not added: "add to none" gives {301},
    // not {301, 0}.
    uint32_t First, Second;
    std::vector<uint32_t> Want;
  };
  // A state already there keeps its place and only the missing one is appended: {7, 302} with 301
  // and 302 asked on becomes {7, 302, 301}. An unreadable list is replaced, not extended, so the 7
  // of the malformed case is gone from the result.
  const TCase Cases[] = {
      {"add to none", {0, 0, 0, {}}, true, 301, 0, {301}},
      {"add two, one there", {XAtomAtom, 32, 2, {7, 302}}, true, 301, 302, {7, 302, 301}},
      {"remove one of two", {XAtomAtom, 32, 2, {301, 7}}, false, 301, 0, {7}},
      {"remove a state written twice", {XAtomAtom, 32, 3, {301, 7, 301}}, false, 301, 0, {7}},
      {"remove both of a pair", {XAtomAtom, 32, 4, {302, 7, 301, 302}}, false, 301, 302, {7}},
      {"remove what is not there", {XAtomAtom, 32, 1, {7}}, false, 301, 0, {7}},
      {"a malformed list counts as empty", {XAtomAtom, 32, 3, {7}}, true, 301, 0, {301}},
      {"a list of another type counts as empty", {XAtomCardinal, 32, 1, {7}}, true, 301, 0, {301}},
      {"None items are dropped", {XAtomAtom, 32, 2, {0, 7}}, true, 0, 0, {7}},
      {"what cannot be an atom is not added", {XAtomAtom, 32, 1, {7}}, true, 0x20000000, 0, {7}},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(platform::ChangeAtomList(C.P.Data(), C.On, C.First, C.Second), C.Want) << C.Name;
}

TEST(X11Props, DpiTextGivesTheBackingScale) {
  struct TCase {
    std::string Text;
    int32_t Scale;
  };
  // The scale is the DPI over 96, rounded down and held between 1 and 8: 144 gives 1, 288 gives 3,
  // 100000 gives 8. The long row of nines must reach the upper limit and not wrap. Blanks around
  // the number are accepted, but trailing characters reject all of it: "192dpi" gives 1, not 2.
  // The last text is built with a length so that its NUL is part of it.
  const TCase Cases[] = {
      {"96", 1},      {"192", 2},       {"144", 1},      {"191.99", 1},  {"192.0", 2},  {" 288\t", 3},
      {"192\r", 2},   {"768", 8},       {"100000", 8},   {"99999999999999999999999999", 8},
      {"0", 1},       {"95", 1},        {"", 1},         {"  ", 1},      {"-192", 1},   {"+192", 1},
      {"192dpi", 1},  {"1e3", 1},       {".", 1},        {".5", 1},      {"192.", 2},   {"19 2", 1},
      {"192..0", 1},  {"\xff\xfe", 1},  {std::string("192\0", 4), 1},
  };
  for (const TCase& C : Cases) EXPECT_EQ(platform::BackingScaleFromDpiText(C.Text), C.Scale) << '"' << C.Text << '"';
}

// Each database goes through both functions: FindXftDpi gives the value's text without surrounding
// blanks, even if it is no number ("lots"), and BackingScaleFromResources gives the scale that
// follows from it.
TEST(X11Props, XftDpiIsFoundInTheResourceDatabase) {
  struct TCase {
    std::string Database;
    std::string Dpi;
    int32_t Scale;
  };
  // Names must match in full, so a longer name on either side of Xft.dpi finds nothing. The
  // database with a NUL is given its length of 18, as a plain literal would end at the NUL and
  // lose the Xft.dpi line.
  const TCase Cases[] = {
      {"Xft.dpi:\t192\n", "192", 2},
      {"Xft.antialias:\t1\n  Xft.dpi :  288  \nXcursor.size:\t24\n", "288", 3},
      {"Xft.dpi: 192", "192", 2},                          // no final line feed
      {"Xft.dpi: 192\r\nXft.hinting: 1\r\n", "192", 2},     // CR LF lines
      {"Xft.dpi: 192\nXft.dpi: 96\n", "96", 1},            // the last line wins
      {"!Xft.dpi: 192\n", "", 1},                          // a comment
      {"Xft.dpiX: 192\nXXft.dpi: 192\n*dpi: 192\n", "", 1},  // other names
      {"Xft.dpi 192\n", "", 1},                            // no colon
      {"Xft.dpi:\n", "", 1},
      {"Xft.dpi: lots\n", "lots", 1},
      {std::string("a:\0b\nXft.dpi: 384\n", 18), "384", 4},  // a NUL in another line
      {"", "", 1},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(platform::FindXftDpi(C.Database), C.Dpi) << C.Database;
    EXPECT_EQ(platform::BackingScaleFromResources(C.Database), C.Scale) << C.Database;
  }
}

TEST(X11Props, TheWorkAreaIsTheCurrentDesktopsEntryWhenWellFormed) {
  using platform::XPixelRect;
  // Position and size have separate limits, each tried at its largest value and one above.
  const long MaxC = long(platform::MaxWorkAreaCoordinate), MaxS = long(platform::MaxWorkAreaSide);
  struct TCase {
    const char* Name;
    TLongProperty P;
    uint32_t Desktop;
    bool Known;
    XPixelRect Want;
  };
  // Each desktop has four items: x, y, width, height. Desktop 1 of eight items therefore starts at
  // item 4 and gives {5, 6, 70, 80}. A list that claims eight items and holds four is refused
  // outright, with no fallback to the complete first entry.
  const TCase Cases[] = {
      {"one desktop", {XAtomCardinal, 32, 4, {0, 30, 1440, 870}}, 0, true, {0, 30, 1440, 870}},
      {"second desktop", {XAtomCardinal, 32, 8, {0, 0, 10, 10, 5, 6, 70, 80}}, 1, true, {5, 6, 70, 80}},
      {"desktop beyond the list: the first", {XAtomCardinal, 32, 8, {1, 2, 3, 4, 5, 6, 7, 8}}, 9, true, {1, 2, 3, 4}},
      {"largest believed", {XAtomCardinal, 32, 4, {MaxC, MaxC, MaxS, MaxS}}, 0, true,
       {int32_t(MaxC), int32_t(MaxC), int32_t(MaxS), int32_t(MaxS)}},
      {"coordinate too large", {XAtomCardinal, 32, 4, {MaxC + 1, 0, 10, 10}}, 0, false, {}},
      {"negative (sign-extended)", {XAtomCardinal, 32, 4, {0, -1, 10, 10}}, 0, false, {}},
      {"side too large", {XAtomCardinal, 32, 4, {0, 0, MaxS + 1, 10}}, 0, false, {}},
      {"zero width", {XAtomCardinal, 32, 4, {0, 0, 0, 10}}, 0, false, {}},
      {"three items", {XAtomCardinal, 32, 3, {0, 0, 10}}, 0, false, {}},
      {"claims more than present", {XAtomCardinal, 32, 8, {0, 0, 10, 10}}, 1, false, {}},
      {"absurd count", {XAtomCardinal, 32, uint64_t(1) << 62, {0, 0, 10, 10}}, 0, false, {}},
      {"type ATOM", {XAtomAtom, 32, 4, {0, 0, 10, 10}}, 0, false, {}},
      {"format 16", {XAtomCardinal, 16, 4, {0, 0, 10, 10}}, 0, false, {}},
      {"absent", {0, 0, 0, {}}, 0, false, {}},
  };
  for (const TCase& C : Cases) {
    // No accepted area has negative values, so these marks reveal a decoder that writes part of a
    // result before it refuses the property.
    XPixelRect R{-1, -1, -1, -1};
    EXPECT_EQ(platform::DecodeWorkArea(C.P.Data(), C.Desktop, R), C.Known) << C.Name;
    if (C.Known) EXPECT_EQ(R, C.Want) << C.Name;
    else EXPECT_EQ(R, (XPixelRect{-1, -1, -1, -1})) << C.Name << ": left untouched";
  }
  // The current desktop: the first cardinal, else the default.
  EXPECT_EQ(platform::DecodeCardinal(TLongProperty(XAtomCardinal, 32, 1, {3}).Data(), 0), 3u);
  // The default of 7 differs from the stored 3, so a fallback cannot be mistaken for a value read.
  EXPECT_EQ(platform::DecodeCardinal(TLongProperty(XAtomCardinal, 32, 0, {}).Data(), 7), 7u);
  EXPECT_EQ(platform::DecodeCardinal(TLongProperty(XAtomAtom, 32, 1, {3}).Data(), 7), 7u);
  // The first item is present, but the count claims two, so the property is refused as a whole.
  EXPECT_EQ(platform::DecodeCardinal(TLongProperty(XAtomCardinal, 32, 2, {3}).Data(), 7), 7u);
}

TEST(X11Props, AWorkAreaIsClippedToItsMonitorOrGivesTheWholeMonitor) {
  using platform::XPixelRect;
  // This monitor covers x from 1920 to 3200 and y from 0 to 1024, the ends not included.
  const XPixelRect Mon{1920, 0, 1280, 1024};
  struct TCase {
    const char* Name;
    XPixelRect Area, Want;
  };
  // The result is the overlap, or the monitor if that is empty: an area ending at x = 1920 shares
  // no pixel with it. In the last case 2000 + 2147483647 does not fit 32 bits, so edges need a
  // wider type; the overlap is 3200 - 2000 = 1200 by 1024 - 100 = 924.
  const TCase Cases[] = {
      {"inside", {1920, 30, 1280, 994}, {1920, 30, 1280, 994}},
      {"spanning every monitor", {0, 24, 3200, 1000}, {1920, 24, 1280, 1000}},
      {"on another monitor", {0, 0, 1920, 1080}, Mon},
      {"touching only the edge", {0, 0, 1920, 1024}, Mon},
      {"empty", {1920, 0, 0, 0}, Mon},
      {"far corner beyond 32 bits when summed", {2000, 100, 2147483647, 2147483647}, {2000, 100, 1200, 924}},
  };
  for (const TCase& C : Cases) EXPECT_EQ(platform::ClipWorkArea(Mon, C.Area), C.Want) << C.Name;
  // Here the monitor's own far edges, 2147485000, are beyond 32 bits too. The height left is
  // 2147485000 - 2147483100 = 1900.
  const XPixelRect Far{2147483000, 2147483000, 2000, 2000};
  EXPECT_EQ(platform::ClipWorkArea(Far, {2147483000, 2147483100, 2000, 2000}),
            (XPixelRect{2147483000, 2147483100, 2000, 1900}));
}

}  // namespace
