#pragma once
// Cursors, shaped as Cocoa's NSCursor: the standard shapes, cursors made from
// an image with a hot spot, Set to make one current, and Hide and Show for
// the pointer (they do not nest). Made through the installed Windowing
// service. Main thread only.

#include <cstdint>
#include <memory>

#include "platform/Window.h"

namespace platform {

class Cursor {
 public:
  virtual ~Cursor() = default;
  static std::shared_ptr<Cursor> Arrow();
  static std::shared_ptr<Cursor> IBeam();
  static std::shared_ptr<Cursor> PointingHand();
  static std::shared_ptr<Cursor> Crosshair();
  static std::shared_ptr<Cursor> ResizeLeftRight();
  static std::shared_ptr<Cursor> ResizeUpDown();
  static std::shared_ptr<Cursor> ResizeNorthEastSouthWest();
  static std::shared_ptr<Cursor> ResizeNorthWestSouthEast();
  // A cursor from BGRA rows (premultiplied alpha) with its hot spot in image pixels.
  [[nodiscard]] static std::shared_ptr<Cursor> FromImage(const uint8_t* Pixels, uint32_t Width, uint32_t Height,
                                                         size_t BytesPerRow, int32_t HotX, int32_t HotY);
  // Makes this the cursor over the application's windows.
  void Set() { CurrentWindowing().SetCursor(*this); }
  static void Hide() { CurrentWindowing().HideCursor(); }
  static void Show() { CurrentWindowing().ShowCursor(); }

  CursorShape Shape() const { return FShape; }
  int32_t HotX() const { return FHotX; }
  int32_t HotY() const { return FHotY; }

 protected:
  explicit Cursor(CursorShape Shape, int32_t HotX = 0, int32_t HotY = 0) : FShape(Shape), FHotX(HotX), FHotY(HotY) {}

 private:
  CursorShape FShape;
  int32_t FHotX, FHotY;
};

}  // namespace platform
