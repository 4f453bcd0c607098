#pragma once
// Recording stand-ins for the frame tree's collaborators, kept for the tests
// of every later frame, surface and control module:
//   TRecordingDevice  - a TFrameDevice that lists InvalidateRect and
//                       SetTicking calls, with a fixed screen origin and no
//                       text services;
//   TRecordingSurface - a TDrawSurfaceEx that lists its drawing calls;
//   TLogHandler       - a TFrameHandler that logs its callbacks to a shared
//                       list and answers hit tests and paint bounds as set.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "drawing/kxDrawFrames.h"
#include "drawing/kxDrawSurface.h"
#include "imaging/kxImage.h"

// Rectangles compared and printed by gtest.
inline bool operator==(const TRect& A, const TRect& B) { return SameRect(A, B); }
inline std::ostream& operator<<(std::ostream& S, const TRect& R) {
  return S << "(" << R.Left << "," << R.Top << "," << R.Right << "," << R.Bottom << ")";
}

namespace kxtest {

// A store that only has a size: enough for code that places images without
// reading their pixels.
class TSizeOnlyStore : public TBitmapStore {
  KX_CLASS(TSizeOnlyStore, TBitmapStore)
 public:
  TMipLevelResult GetMipLevel(int32_t, TPixelFormat*, TClass) override { return {}; }
};

// An image of W x H pixels that has no pixels to read.
[[nodiscard]] inline TImage* MakeSizedImage(int32_t W, int32_t H) {
  TBitmapStore* Store = New<TSizeOnlyStore>();
  Store->Params.Size = {W, H};
  TImage* Image = New<TImage>(Store);
  Store->Release();
  return Image;
}

class TRecordingDevice : public TFrameDevice {
  KX_CLASS(TRecordingDevice, TFrameDevice)
 public:
  void Create() { TFrameDevice::Create(1.0f, 1.0f); }

  void SetTicking(bool Active) override { TickingCalls.push_back(Active); }
  TPoint GetScreenOrigin(TDrawFrame*) override { return ScreenOrigin; }
  void InvalidateRect(const TRect& Rect) override { Invalidated.push_back(Rect); }
  TTextElement* CreateTextElement(const UnicodeString&, int32_t, int32_t, const TFontParams&, int32_t) override {
    return nullptr;
  }
  // Answers the asked font size (truncated) in every metric.
  void GetFontSize(TFontSize& Size, const TFontParams& Font) override {
    for (int32_t& M : Size.Metrics) M = int32_t(Font.Size);
  }

  // The non-empty rectangles invalidated since the last call (empty ones only
  // ask for a pass), and the list cleared.
  std::vector<TRect> TakeAreas() {
    std::vector<TRect> R;
    for (const TRect& I : Invalidated)
      if (!IsRectEmpty(I)) R.push_back(I);
    Invalidated.clear();
    return R;
  }

  std::vector<TRect> Invalidated;
  std::vector<bool> TickingCalls;
  TPoint ScreenOrigin{100, 200};
};

struct TSurfaceCall {
  enum TKind { FillRect, DrawImage, DrawImageTransformed, DrawTextElement } Kind;
  TRect Rect;      // FillRect's rectangle, or the clip of the others
  TColor Colour;   // FillRect
  TPoint At;       // DrawImage's position, DrawTextElement's Pos
  TPoint Origin;   // the surface's origin at the call
  TRect ClipRect;  // the surface's clip at the call
};

class TRecordingSurface : public TDrawSurfaceEx {
  KX_CLASS(TRecordingSurface, TDrawSurfaceEx)
 public:
  // Visible when the rectangle, moved to the device, overlaps the clip.
  bool IsRectVisible(const TRect& Rect) override {
    return RectsOverlap(OffsetRect(Rect, Origin), ClipRect);
  }
  void FillRect(const TRect& Rect, TColor Colour) override {
    Calls.push_back({TSurfaceCall::FillRect, Rect, Colour, {}, Origin, ClipRect});
  }
  void DrawTextElement(TTextElement*, TPoint Pos, const TRect& Clip) override {
    Calls.push_back({TSurfaceCall::DrawTextElement, Clip, 0, Pos, Origin, ClipRect});
  }
  void DrawImage(TImage*, const TRect& Clip, int32_t X, int32_t Y) override {
    Calls.push_back({TSurfaceCall::DrawImage, Clip, 0, {X, Y}, Origin, ClipRect});
  }
  void DrawImageTransformed(TImage*, const TRect& Clip, const TDrawTransform&) override {
    Calls.push_back({TSurfaceCall::DrawImageTransformed, Clip, 0, {}, Origin, ClipRect});
  }

  std::vector<TSurfaceCall> Calls;
};

// Callbacks are logged as "<Name>.<Callback>[(args)]":
//   Bounds, Paint(ox,oy) (the surface origin), Showing(0|1), BeforeMove(x,y),
//   Moved, DeviceChanged, Mouse(action,button,x,y), Leave, Tick.
class TLogHandler : public TFrameHandler {
  KX_CLASS(TLogHandler, TFrameHandler)
 public:
  void Create(std::string AName, std::vector<std::string>* ALog) {
    TFrameHandler::Create();
    Name = std::move(AName);
    Log = ALog;
  }

  void DeviceChanged() override { Add("DeviceChanged"); }
  void BeforeMove(int32_t X, int32_t Y) override { Add("BeforeMove(" + Pair(X, Y) + ")"); }
  void Moved() override { Add("Moved"); }
  void ShowingChanged(bool Showing) override { Add(Showing ? "Showing(1)" : "Showing(0)"); }
  void GetPaintBounds(TRect& Rect) override {
    Add("Bounds");
    Rect = Bounds;
  }
  void Paint(TDrawSurface* Surface) override {
    auto* S = static_cast<TDrawSurfaceEx*>(Surface);
    Add("Paint(" + Pair(S->Origin.X, S->Origin.Y) + ")");
    if (OnPaint) OnPaint(Surface);
  }
  int32_t MouseHitTest(TMouseData* Mouse) override {
    if (HitTest) return HitTest(Mouse);
    return PtInRect(Bounds, Mouse->Position) ? HitResult : 0;
  }
  void MouseEvent(TMouseData* Mouse) override {
    Add("Mouse(" + std::to_string(int(Mouse->Action)) + "," + std::to_string(Mouse->Button) + "," +
        Pair(Mouse->Position.X, Mouse->Position.Y) + ")");
    if (OnMouse) OnMouse(Mouse);
  }
  void MouseLeave() override { Add("Leave"); }
  void TimerTick() override {
    Add("Tick");
    if (OnTick) OnTick();
  }

  // The storage release a second time: a queued handler must ignore it.
  void ReleaseStorageAgain() { FreeInstance(); }

  std::string Name;
  std::vector<std::string>* Log = nullptr;
  TRect Bounds{0, 0, 10, 10};  // paint bounds, and the hit area
  int32_t HitResult = 1;       // answered inside Bounds
  std::function<int32_t(TMouseData*)> HitTest;
  std::function<void(TMouseData*)> OnMouse;
  std::function<void()> OnTick;
  std::function<void(TDrawSurface*)> OnPaint;

 private:
  static std::string Pair(int32_t A, int32_t B) { return std::to_string(A) + "," + std::to_string(B); }
  void Add(const std::string& S) {
    if (Log) Log->push_back(Name + "." + S);
  }
};

// A handler bound to a new child of Parent (appended).
inline TLogHandler* AddHandler(TDrawFrame* Parent, const std::string& Name, std::vector<std::string>* Log,
                               TRect Bounds = {0, 0, 10, 10}) {
  TLogHandler* H = New<TLogHandler>(Name, Log);
  H->Bounds = Bounds;
  H->SetFrame(Parent->CreateChild(Parent->ChildCount));
  return H;
}

}  // namespace kxtest
