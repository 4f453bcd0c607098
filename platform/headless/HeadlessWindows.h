#pragma once
// Windows, views and cursors without a display: in memory and synchronous.
// A frame set is the frame at once, with the delegate told before SetFrame
// returns; a titled window's frame is its content plus a title bar of
// TitleBarHeight points. Cursor calls are recorded. Tests set the backing
// scale of new views and can take the GPU device away (NoDevice).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Cursor.h"
#include "platform/View.h"
#include "platform/Window.h"

namespace platform {

class HeadlessWindow;

class HeadlessWindowing final : public Windowing {
 public:
  std::shared_ptr<Window> NewWindow(const CGRect& Content, uint32_t StyleMask) override;
  std::shared_ptr<View> NewView(const CGRect& Frame) override;
  CGRect ContentRectForFrameRect(const CGRect& Frame, uint32_t StyleMask) override;
  CGRect FrameRectForContentRect(const CGRect& Content, uint32_t StyleMask) override;
  std::shared_ptr<gpu::Device> SystemDefaultDevice() override;
  std::shared_ptr<Cursor> NewCursor(CursorShape Shape) override;
  std::shared_ptr<Cursor> NewImageCursor(const uint8_t* Pixels, uint32_t Width, uint32_t Height, size_t BytesPerRow,
                                         int32_t HotX, int32_t HotY) override;
  void SetCursor(Cursor& C) override;
  void HideCursor() override;
  void ShowCursor() override;

  // Backing scale of the windows made from now on.
  double BackingScale = 1;
  // No GPU device: SystemDefaultDevice answers nil.
  bool NoDevice = false;
  static constexpr double TitleBarHeight = 28;

  // What the window state requests did, one entry each ("fullscreen on",
  // "miniaturize", "deminiaturize", "zoom on", "appearance dark"), and the
  // changes of parent, taskbar flag and level ("parent 3", "parent 0",
  // "taskbar off", "level popup", "level normal").
  std::vector<std::string> StateLog;
  // What the cursor calls did, one entry each ("set Arrow", "hide", "show").
  std::vector<std::string> CursorLog;
  const Cursor* CurrentCursor = nullptr;
  bool CursorHidden = false;

 private:
  friend class HeadlessWindow;
  uint64_t FNextNumber = 1;
  HeadlessWindow* FKeyWindow = nullptr;
  std::shared_ptr<gpu::Device> FDevice;
};

class HeadlessWindow final : public Window {
 public:
  HeadlessWindow(HeadlessWindowing& Owner, const CGRect& Content, uint32_t StyleMask);
  ~HeadlessWindow() override;

  void SetTitle(const std::u16string& Title) override { FTitle = Title; }
  void MakeKeyAndOrderFront() override;
  void OrderFront() override { FVisible = true; }
  void OrderOut() override;
  void MakeKeyWindow() override;
  CGRect Frame() override { return FFrame; }
  void SetFrame(const CGRect& Frame, bool Display) override;
  // Each applies at once and is recorded in the owner's StateLog.
  void ToggleFullScreen() override;
  void Miniaturize() override;
  void Deminiaturize() override;
  void Zoom() override;
  void SetAppearance(platform::Appearance A) override;
  void SetParentWindow(const Window* Parent) override;
  void SetShowsInTaskbar(bool Value) override;
  void SetLevel(WindowLevel Level) override;

 private:
  HeadlessWindowing& FOwner;
  CGRect FFrame;
};

}  // namespace platform
