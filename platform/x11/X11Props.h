#pragma once
// Decoders of data other X clients put on the server: the window manager's
// _NET_FRAME_EXTENTS and _NET_WM_STATE properties and the Xft.dpi line of the
// resource database. Any client may write any type, format, count or text, so
// each decoder checks sizes against the bytes present and answers its default
// for anything malformed: no extents, an empty state list, scale 1.
//
// Pure functions over bytes; no display connection is needed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The protocol's predefined atoms the decoders check types against.
inline constexpr uint32_t XAtomAtom = 4;
inline constexpr uint32_t XAtomCardinal = 6;

// A property as XGetWindowProperty returns it: format 8 gives one byte per
// item, 16 one C short, 32 one C long (in client memory, whatever the format).
struct XPropertyData {
  uint32_t Type = 0;    // the actual type; 0 (None) when the property is absent
  int32_t Format = 0;   // 8, 16 or 32; anything else is malformed
  uint64_t Count = 0;   // items
  const uint8_t* Data = nullptr;
  size_t Size = 0;      // bytes at Data
};

// Whether A can name an atom: not None, and within the 29 bits atoms have.
inline constexpr bool IsAtom(uint64_t A) { return A != 0 && A <= 0x1FFFFFFFu; }
// Format 32 with Count items all within the bytes present.
bool HasItems32(const XPropertyData& P);
// Item I of a property whose items were checked to be present; only the low
// 32 bits of a format-32 item carry data (Xlib widens them to a C long).
uint32_t Item32(const XPropertyData& P, uint64_t I);

// Bytes per item of Format in client memory; 0 for a format X does not have.
size_t XPropertyItemBytes(int32_t Format);

// Window-manager frame widths in pixels around the client area.
struct XFrameExtents {
  int32_t Left = 0, Right = 0, Top = 0, Bottom = 0;
  bool operator==(const XFrameExtents&) const = default;
};

// The largest frame width believed; wider claims are malformed.
inline constexpr uint32_t MaxFrameExtent = 32767;

// _NET_FRAME_EXTENTS: CARDINAL, format 32, at least four items (left, right,
// top, bottom; more are ignored), each at most MaxFrameExtent. Otherwise all 0.
XFrameExtents DecodeFrameExtents(const XPropertyData& P);

// An ATOM list such as _NET_WM_STATE, in property order; items that cannot be
// atoms (0, or above the 29 bits atoms have) are left out. Empty when the
// property is not an ATOM list of format 32 or claims more items than present.
std::vector<uint32_t> DecodeAtomList(const XPropertyData& P);

// The _NET_WM_STATE list a client keeps on its window before mapping it,
// read back and changed: the atoms of P as DecodeAtomList gives them, with
// First and Second (0, or anything that cannot be an atom: none) appended
// where missing when On, or every copy of them removed when not. Other atoms
// keep their order.
std::vector<uint32_t> ChangeAtomList(const XPropertyData& P, bool On, uint32_t First, uint32_t Second);

// A rectangle in root-window pixels.
struct XPixelRect {
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
  bool operator==(const XPixelRect&) const = default;
};

// The largest coordinate and side believed in a work area (the X protocol's
// own limits); larger claims are malformed.
inline constexpr uint32_t MaxWorkAreaCoordinate = 32767;
inline constexpr uint32_t MaxWorkAreaSide = 65535;

// The first item of a CARDINAL list of format 32 (such as
// _NET_CURRENT_DESKTOP); Default when there is none or the property is
// malformed.
uint32_t DecodeCardinal(const XPropertyData& P, uint32_t Default);

// _NET_WORKAREA: CARDINAL, format 32, four items (x, y, width, height) per
// desktop. Out gets Desktop's entry, or desktop 0's when the list is shorter;
// false (Out untouched) when that entry is missing or malformed: a coordinate
// above MaxWorkAreaCoordinate, a side of 0 or above MaxWorkAreaSide.
bool DecodeWorkArea(const XPropertyData& P, uint32_t Desktop, XPixelRect& Out);

// The work area of a monitor: Monitor clipped to Area, or the whole monitor
// when Area does not meet it (another monitor's area, or none). Sums in 64 bits.
XPixelRect ClipWorkArea(const XPixelRect& Monitor, const XPixelRect& Area);

// The backing scale for an Xft.dpi value text: max(1, dpi div 96), at most 8.
// The text is a decimal number with an optional fraction, spaces and tabs
// around it; anything else (sign, exponent, other characters, empty) gives 1.
int32_t BackingScaleFromDpiText(std::string_view Text);

// The value text of the last "Xft.dpi" line of a resource database text
// (RESOURCE_MANAGER); empty when there is none. Lines beginning with "!" are
// comments.
std::string_view FindXftDpi(std::string_view Database);

// BackingScaleFromDpiText of FindXftDpi(Database): 1 without an Xft.dpi line.
int32_t BackingScaleFromResources(std::string_view Database);

}  // namespace platform

namespace platform {

// The startup-notification message that tells the launcher a program with
// the startup id Id has shown its window: "remove: ID=<Id>", the value
// quoted when it holds a space, a quote or a backslash (those two escaped
// with a backslash), as the freedesktop.org startup-notification messages
// write values.
std::string StartupRemoveMessage(std::string_view Id);

// _NET_WM_ICON items (CARDINAL, format 32) for one image of Width x Height
// BGRA pixels (premultiplied, rows BytesPerRow apart): width, height, then
// one 0xAARRGGBB item per pixel, not premultiplied, rows top to bottom.
// Empty for an empty image or one above 1024 pixels a side.
std::vector<unsigned long> IconPropertyItems(const uint8_t* Pixels, uint32_t Width, uint32_t Height,
                                             size_t BytesPerRow);

}  // namespace platform
