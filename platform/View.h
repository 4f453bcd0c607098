#pragma once
// Native views, shaped as Cocoa's NSView (with MetalKit's device): a frame in
// the superview's points (origin at the bottom-left), subviews, tracking
// areas that ask for pointer motion, a responder that receives the view's
// input messages, the conversion to backing pixels and a retained image: the
// BGRA pixels the view shows, which the backend puts on the screen again
// whenever the window system lost them. An image view (Cocoa's NSImageView)
// has no native side: its superview blends it into what it shows. Main
// thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/CGGeometry.h"
#include "platform/MemoryPages.h"
#include "platform/Event.h"

namespace platform {

namespace gpu {
class Device;
class FrameSink;
}
class Window;

// The view's input messages, as Cocoa's responder selectors. A message
// without an override does nothing.
class ViewResponder {
 public:
  virtual ~ViewResponder() = default;
  virtual void MouseMoved(const Event&) {}
  virtual void MouseDown(const Event&) {}
  virtual void MouseUp(const Event&) {}
  virtual void MouseDragged(const Event&) {}
  virtual void MouseEntered(const Event&) {}
  virtual void MouseExited(const Event&) {}
  virtual void RightMouseDown(const Event&) {}
  virtual void RightMouseUp(const Event&) {}
  virtual void RightMouseDragged(const Event&) {}
  virtual void OtherMouseDown(const Event&) {}
  virtual void OtherMouseUp(const Event&) {}
  virtual void OtherMouseDragged(const Event&) {}
  virtual void ScrollWheel(const Event&) {}
  virtual void KeyDown(const Event&) {}
  virtual void KeyUp(const Event&) {}
  virtual void FlagsChanged(const Event&) {}
  virtual bool AcceptsFirstResponder() { return false; }
  // Called when the view's geometry changed and tracking areas need making again.
  virtual void UpdateTrackingAreas() {}
};

// Tracking area options.
enum TrackingOption : uint32_t {
  TrackingMouseEnteredAndExited = 1,
  TrackingMouseMoved = 2,
  TrackingActiveAlways = 128,
  TrackingInVisibleRect = 512,
};

struct TrackingArea {
  CGRect Rect;
  uint32_t Options = 0;
};

// Autoresizing mask bits.
enum AutoresizingMask : uint32_t { ViewWidthSizable = 2, ViewHeightSizable = 16 };

class View {
 public:
  virtual ~View() = default;
  // A view of Frame through the installed Windowing service.
  [[nodiscard]] static std::shared_ptr<View> Create(const CGRect& Frame);

  CGRect Frame() const { return FFrame; }
  virtual void SetFrame(const CGRect& Frame);
  // (0, 0) and the frame's size.
  CGRect Bounds() const { return {{0, 0}, FFrame.size}; }
  // Rect (points) in backing pixels: every value times the backing scale.
  CGRect ConvertRectToBacking(const CGRect& Rect) const;
  double BackingScale() const { return FScale; }
  void SetAutoresizingMask(uint32_t Mask) { FAutoresizing = Mask; }
  uint32_t AutoresizingMask() const { return FAutoresizing; }

  // Adds V on top of the subviews; it joins this view's window.
  virtual void AddSubview(std::shared_ptr<View> V);
  // Leaves the superview and its window (the backend drops the native side);
  // nothing for a view without a superview.
  virtual void RemoveFromSuperview();
  const std::vector<std::shared_ptr<View>>& Subviews() const { return FSubviews; }
  View* Superview() const { return FSuperview; }
  Window* GetWindow() const { return FWindow; }

  void AddTrackingArea(const TrackingArea& Area) { FTracking.push_back(Area); }
  void RemoveTrackingAreas() { FTracking.clear(); }
  const std::vector<TrackingArea>& TrackingAreas() const { return FTracking; }

  // Not owned.
  void SetResponder(ViewResponder* R) { FResponder = R; }
  ViewResponder* Responder() const { return FResponder; }
  // The MetalKit view's device (held, never used here).
  std::shared_ptr<gpu::Device> Device;

  // Keeps Width x Height BGRA pixels (rows BytesPerRow apart, top row first)
  // as what the view shows and puts them on the screen. Pixels drawn into
  // the block ImageStore gave (rows packed) are taken as they lie, with no
  // copy.
  void SetImage(const uint8_t* Pixels, uint32_t Width, uint32_t Height, size_t BytesPerRow);
  const PixelBlock& Image() const { return *FImage; }
  // The retained image's block: its holders keep it as it is when the view
  // takes an image of another size into a new block.
  std::shared_ptr<const PixelBlock> ImageBlock() const { return FImage; }
  // A block of Width x Height BGRA pixels (rows packed) for a presenter to
  // draw its next frame into and then hand to SetImage, so the frame becomes
  // the retained image without a copy (a frame drawn elsewhere costs a
  // buffer and a copy more). It is the retained image's own block when that
  // has the size, so what is drawn shows in Image() at once; the caller must
  // present each frame it draws there. Its bytes are undefined until drawn.
  std::shared_ptr<PixelBlock> ImageStore(uint32_t Width, uint32_t Height);
  uint32_t ImageWidth() const { return FImageWidth; }
  uint32_t ImageHeight() const { return FImageHeight; }
  // Where a GpuView over this view presents: its frames become the retained
  // image and go on the screen. Nil where the backend has no screen (give
  // such a GpuView a HeadlessFrameSink).
  virtual std::shared_ptr<gpu::FrameSink> FrameSink() { return nullptr; }

  // Whether the superview draws this view's image into its own (an image
  // view) instead of the view having a native side.
  virtual bool DrawsIntoSuperview() const { return false; }
  // What the view shows, ImageWidth() x ImageHeight() BGRA pixels: the
  // retained image with the images of its image views blended over it
  // (premultiplied source over, in subview order). Each image view's image
  // lies with its bottom-left corner on its frame's, clipped to the frame, so
  // it keeps its distance from the bottom-left corner through every resize,
  // as a subview of an unflipped Cocoa view does. The retained image itself
  // when no image view shows anything; otherwise a block of the view's own,
  // made again by each call (the backends call it to put the pixels).
  const PixelBlock& ShownImage();

  // Hands E to the responder by type; pointer motion, entries and exits only
  // when a tracking area asks for them.
  void Dispatch(const Event& E);

 protected:
  View() = default;
  friend class Window;
  // The backend shows the retained image (after SetImage, and when the window
  // system asks again).
  virtual void ShowImage() {}
  // The view joined Owner (and Parent): the backend makes its native side.
  virtual void JoinWindow(Window* Owner, View* Parent);
  // The superview changed size by (DW, DH) points: follow the autoresizing mask.
  void SuperviewResized(double DW, double DH);
  // Shows the superview again (an image view changed); nothing without one.
  void ReshowSuperview();

  CGRect FFrame{};
  double FScale = 1;
  uint32_t FAutoresizing = 0;
  std::vector<std::shared_ptr<View>> FSubviews;
  View* FSuperview = nullptr;
  Window* FWindow = nullptr;
  std::vector<TrackingArea> FTracking;
  ViewResponder* FResponder = nullptr;
  // Never nil; replaced (never resized) when the image's size changes, as
  // a drawable may draw into the block.
  std::shared_ptr<PixelBlock> FImage = std::make_shared<PixelBlock>();
  uint32_t FImageWidth = 0, FImageHeight = 0;

 private:
  // The last block ImageStore made for another size, until SetImage takes it.
  std::weak_ptr<PixelBlock> FNextImage;
  // ShownImage's block while an image view shows something.
  std::shared_ptr<PixelBlock> FShown;
};

// An image over its superview's content with its own alpha (Cocoa's
// NSImageView): its premultiplied BGRA pixels, one a backing pixel, are
// blended into what the superview shows (View::ShownImage), which is shown
// again whenever the image, the frame or the superview changes. It takes no
// input: events over it go to its superview. It needs no backend.
class ImageView final : public View {
 public:
  [[nodiscard]] static std::shared_ptr<ImageView> Create(const CGRect& Frame);
  bool DrawsIntoSuperview() const override { return true; }
  void SetFrame(const CGRect& Frame) override;

 protected:
  void ShowImage() override { ReshowSuperview(); }
  void JoinWindow(Window* Owner, View* Parent) override;

 private:
  ImageView() = default;
};

}  // namespace platform
