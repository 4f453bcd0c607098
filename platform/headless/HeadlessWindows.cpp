/*
 * Keeps windows, views and cursors as plain in-memory state, so tests can drive window code and
 * read back the outcome. HeadlessWindowing makes the objects and holds what windows share: the
 * next window number, the key window and the logs. Each window refers back to it, so it must
 * outlive them. Key changes pass through its one key-window pointer, which keeps at most one
 * window key at a time.
 */
#include "platform/headless/HeadlessWindows.h"

#include <string>

#include "platform/gpu/Device.h"

namespace platform {

namespace {

class HeadlessView final : public View {
 public:
  explicit HeadlessView(const CGRect& Frame, double Scale) {
    FFrame = Frame;
    FScale = Scale;
  }
};

class HeadlessCursor final : public Cursor {
 public:
  explicit HeadlessCursor(CursorShape Shape, int32_t HotX = 0, int32_t HotY = 0) : Cursor(Shape, HotX, HotY) {}
};

const char* ShapeName(CursorShape S) {
  switch (S) {
    case CursorShape::Arrow: return "Arrow";
    case CursorShape::IBeam: return "IBeam";
    case CursorShape::PointingHand: return "PointingHand";
    case CursorShape::Crosshair: return "Crosshair";
    case CursorShape::ResizeLeftRight: return "ResizeLeftRight";
    case CursorShape::ResizeUpDown: return "ResizeUpDown";
    case CursorShape::ResizeNorthEastSouthWest: return "ResizeNorthEastSouthWest";
    case CursorShape::ResizeNorthWestSouthEast: return "ResizeNorthWestSouthEast";
    case CursorShape::Image: return "Image";
  }
  return "?";
}

}  // namespace

std::shared_ptr<Window> HeadlessWindowing::NewWindow(const CGRect& Content, uint32_t StyleMask) {
  return std::make_shared<HeadlessWindow>(*this, Content, StyleMask);
}

std::shared_ptr<View> HeadlessWindowing::NewView(const CGRect& Frame) {
  return std::make_shared<HeadlessView>(Frame, BackingScale);
}

CGRect HeadlessWindowing::ContentRectForFrameRect(const CGRect& Frame, uint32_t StyleMask) {
  CGRect C = Frame;
  // Only the height changes, the origin stays: a titled frame 328 high has content 300 high.
  if (StyleMask & WindowStyleTitled) C.size.height -= TitleBarHeight;
  return C;
}

CGRect HeadlessWindowing::FrameRectForContentRect(const CGRect& Content, uint32_t StyleMask) {
  CGRect F = Content;
  if (StyleMask & WindowStyleTitled) F.size.height += TitleBarHeight;
  return F;
}

std::shared_ptr<gpu::Device> HeadlessWindowing::SystemDefaultDevice() {
  // Tested before the kept device, so setting the flag hides a device already made and clearing it
  // brings the same one back.
  if (NoDevice) return nullptr;
  if (!FDevice) FDevice = gpu::Device::CreateSystemDefaultDevice();
  return FDevice;
}

std::shared_ptr<Cursor> HeadlessWindowing::NewCursor(CursorShape Shape) {
  return std::make_shared<HeadlessCursor>(Shape);
}

// The pixels are ignored; only the hot spot is kept.
std::shared_ptr<Cursor> HeadlessWindowing::NewImageCursor(const uint8_t*, uint32_t, uint32_t, size_t, int32_t HotX,
                                                          int32_t HotY) {
  return std::make_shared<HeadlessCursor>(CursorShape::Image, HotX, HotY);
}

void HeadlessWindowing::SetCursor(Cursor& C) {
  // A bare pointer that owns nothing: it is good only as long as the caller keeps the cursor
  // alive.
  CurrentCursor = &C;
  CursorLog.push_back(std::string("set ") + ShapeName(C.Shape()));
}

void HeadlessWindowing::HideCursor() {
  CursorLog.push_back("hide");
  CursorHidden = true;
}

void HeadlessWindowing::ShowCursor() {
  CursorLog.push_back("show");
  CursorHidden = false;
}

HeadlessWindow::HeadlessWindow(HeadlessWindowing& Owner, const CGRect& Content, uint32_t StyleMask) : FOwner(Owner) {
  FStyle = StyleMask;
  FFrame = Owner.FrameRectForContentRect(Content, StyleMask);
  // Numbers start at 1, which leaves 0 free to mean no parent in SetParentWindow. The backing
  // scale is read here once, so a later change does not reach this view.
  Attach(Owner.FNextNumber++, std::make_shared<HeadlessView>(CGRect{{0, 0}, Content.size}, Owner.BackingScale));
}

HeadlessWindow::~HeadlessWindow() {
  // Without this the owner would keep a dangling key window. NoteKey is not called here, unlike in
  // OrderOut.
  if (FOwner.FKeyWindow == this) FOwner.FKeyWindow = nullptr;
}

void HeadlessWindow::MakeKeyAndOrderFront() {
  // Must come first: MakeKeyWindow does nothing for a window that is not visible.
  FVisible = true;
  MakeKeyWindow();
}

void HeadlessWindow::OrderOut() {
  FVisible = false;
  if (FOwner.FKeyWindow == this) {
    // Cleared before the notice, so a window made key in response to it is not overwritten here.
    FOwner.FKeyWindow = nullptr;
    NoteKey(false);
  }
}

void HeadlessWindow::MakeKeyWindow() {
  // A window that is already key returns here, so it gets no second notice.
  if (!FVisible || !CanBecomeKeyWindow() || FOwner.FKeyWindow == this) return;
  // The old window hears of its loss before the new one hears of its gain.
  if (HeadlessWindow* Old = FOwner.FKeyWindow) Old->NoteKey(false);
  FOwner.FKeyWindow = this;
  NoteKey(true);
}

void HeadlessWindow::SetFrame(const CGRect& Frame, bool) {
  const CGRect Old = FFrame;
  FFrame = Frame;
  const CGRect C = ContentRectForFrameRect(Frame);
  // The content view is resized before the notices, so whoever handles them sees the new size.
  // Moving and growing at once gives NoteMoved, then NoteResized; setting an equal frame gives
  // neither.
  FContent->SetFrame({{0, 0}, C.size});
  if (Old.origin.x != Frame.origin.x || Old.origin.y != Frame.origin.y) NoteMoved();
  if (Old.size.width != Frame.size.width || Old.size.height != Frame.size.height) NoteResized();
}

void HeadlessWindow::ToggleFullScreen() {
  Window::ToggleFullScreen();
  // The flag is read after the base call, so the entry names the state the window ended in.
  FOwner.StateLog.push_back(FFullScreen ? "fullscreen on" : "fullscreen off");
}

void HeadlessWindow::Miniaturize() {
  Window::Miniaturize();
  FOwner.StateLog.push_back("miniaturize");
}

void HeadlessWindow::Deminiaturize() {
  Window::Deminiaturize();
  FOwner.StateLog.push_back("deminiaturize");
}

void HeadlessWindow::Zoom() {
  Window::Zoom();
  FOwner.StateLog.push_back(FZoomed ? "zoom on" : "zoom off");
}

void HeadlessWindow::SetAppearance(platform::Appearance A) {
  Window::SetAppearance(A);
  FOwner.StateLog.push_back(A == platform::Appearance::Dark ? "appearance dark" : "appearance light");
}

void HeadlessWindow::SetParentWindow(const Window* Parent) {
  // No parent counts as number 0, so clearing the parent of a window that has none logs nothing.
  if ((Parent ? Parent->WindowNumber() : 0) == ParentWindowNumber()) return;
  Window::SetParentWindow(Parent);
  FOwner.StateLog.push_back("parent " + std::to_string(ParentWindowNumber()));
}

void HeadlessWindow::SetShowsInTaskbar(bool Value) {
  if (Value == ShowsInTaskbar()) return;
  Window::SetShowsInTaskbar(Value);
  FOwner.StateLog.push_back(Value ? "taskbar on" : "taskbar off");
}

void HeadlessWindow::SetLevel(WindowLevel Level) {
  // The parameter hides the method of the same name, hence this->. Setting the current level again
  // adds no entry.
  if (Level == this->Level()) return;
  Window::SetLevel(Level);
  FOwner.StateLog.push_back(Level == WindowLevel::PopUpMenu ? "level popup" : "level normal");
}

}  // namespace platform
