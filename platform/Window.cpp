#include "platform/Window.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/Cursor.h"
#include "platform/MemoryPages.h"
#include "platform/gpu/IntegerOver.h"
#include "platform/View.h"
#include "platform/headless/HeadlessWindows.h"

namespace platform {

THookSlot<Windowing*> WindowingHook;

Windowing& CurrentWindowing() {
  if (Windowing* W = WindowingHook) return *W;
  static HeadlessWindowing Fallback;
  return Fallback;
}

std::shared_ptr<Window> Window::Create(const CGRect& Content, uint32_t StyleMask) {
  return CurrentWindowing().NewWindow(Content, StyleMask);
}

Window::~Window() { Detach(); }

void Window::Attach(uint64_t Number, std::shared_ptr<View> Content) {
  FNumber = Number;
  FContent = std::move(Content);
  FContent->JoinWindow(this, nullptr);
  if (AppHook.Get()) App::Shared().SetWindowSink(Number, this);
}

void Window::Detach() {
  if (FNumber && AppHook.Get()) App::Shared().SetWindowSink(FNumber, nullptr);
  FNumber = 0;
}

bool Window::CanBecomeKeyWindow() {
  // A pop-up never takes the keyboard from its owner, whatever the subclass says.
  if (FLevel == WindowLevel::PopUpMenu) return false;
  const bool Inherited = FStyle != WindowStyleBorderless;
  return FBehaviour ? FBehaviour->CanBecomeKeyWindow(Inherited) : Inherited;
}

CGRect Window::ContentRectForFrameRect(const CGRect& Frame) {
  return CurrentWindowing().ContentRectForFrameRect(Frame, FStyle);
}

void Window::SetStyleMask(uint32_t StyleMask) {
  FStyle = StyleMask;
  FCloseTarget = nullptr;
}

bool Window::MakeFirstResponder(View* V) {
  if (V && !(V->Responder() && V->Responder()->AcceptsFirstResponder())) return false;
  FFirstResponder = V;
  return true;
}

void Window::PerformCloseClick() {
  if (FCloseTarget)
    FCloseTarget->HandleCloseClick();
  else
    OrderOut();
}

namespace {

bool IsKeyEvent(EventType T) { return T == EventType::KeyDown || T == EventType::KeyUp || T == EventType::FlagsChanged; }

View* FirstAccepting(View& V) {
  if (V.Responder() && V.Responder()->AcceptsFirstResponder()) return &V;
  for (const auto& S : V.Subviews())
    if (View* F = FirstAccepting(*S)) return F;
  return nullptr;
}

// The deepest view holding P (in V's superview's coordinates), the last added first.
View* HitTest(View& V, CGPoint P) {
  const CGRect F = V.Frame();
  if (P.x < F.origin.x || P.y < F.origin.y || P.x >= F.origin.x + F.size.width || P.y >= F.origin.y + F.size.height)
    return nullptr;
  const CGPoint Inner{P.x - F.origin.x, P.y - F.origin.y};
  const auto& Subs = V.Subviews();
  for (auto It = Subs.rbegin(); It != Subs.rend(); ++It)
    if (View* H = HitTest(**It, Inner)) return H;
  return &V;
}

}  // namespace

View* Window::TargetOf(const Event& E) {
  if (!FContent) return nullptr;
  if (IsKeyEvent(E.Type())) return FFirstResponder ? FFirstResponder : FirstAccepting(*FContent);
  View* Hit = HitTest(*FContent, {E.Input().X, E.Input().Y});
  // A view without a responder passes the event on to its superview, as
  // Cocoa's responder chain does (an image shown over the content).
  while (Hit && !Hit->Responder() && Hit->Superview()) Hit = Hit->Superview();
  if (Hit) return Hit;
  // A press outside every view (a grab, a drag past the edge) goes to the
  // topmost view, as a drag stays with the view it began in.
  return FContent->Subviews().empty() ? FContent.get() : FContent->Subviews().back().get();
}

void Window::HandleEvent(const Event& E) {
  if (E.Type() == EventType::Native) return;
  if (View* V = TargetOf(E)) V->Dispatch(E);
}

void Window::NoteKey(bool Key) {
  if (FKey == Key) return;
  FKey = Key;
  if (FDelegate) {
    if (Key)
      FDelegate->WindowDidBecomeKey();
    else
      FDelegate->WindowDidResignKey();
  }
}

void Window::NoteResized() {
  if (FDelegate) FDelegate->WindowDidResize();
}

// ---- View ----

std::shared_ptr<View> View::Create(const CGRect& Frame) { return CurrentWindowing().NewView(Frame); }

void View::SetFrame(const CGRect& Frame) {
  const double DW = Frame.size.width - FFrame.size.width, DH = Frame.size.height - FFrame.size.height;
  FFrame = Frame;
  if (DW != 0 || DH != 0)
    for (const auto& S : FSubviews) S->SuperviewResized(DW, DH);
  if (FResponder) FResponder->UpdateTrackingAreas();
}

void View::SuperviewResized(double DW, double DH) {
  CGRect F = FFrame;
  if (FAutoresizing & ViewWidthSizable) F.size.width += DW;
  if (FAutoresizing & ViewHeightSizable) F.size.height += DH;
  if (F.size.width != FFrame.size.width || F.size.height != FFrame.size.height) SetFrame(F);
}

CGRect View::ConvertRectToBacking(const CGRect& Rect) const {
  return {{Rect.origin.x * FScale, Rect.origin.y * FScale}, {Rect.size.width * FScale, Rect.size.height * FScale}};
}

void View::AddSubview(std::shared_ptr<View> V) {
  View* Added = V.get();
  FSubviews.push_back(std::move(V));
  Added->JoinWindow(FWindow, this);
}

void View::RemoveFromSuperview() {
  View* Parent = FSuperview;
  if (!Parent) return;
  auto& Subs = Parent->FSubviews;
  auto It = std::find_if(Subs.begin(), Subs.end(), [this](const std::shared_ptr<View>& V) { return V.get() == this; });
  // The superview may hold the last reference: keep the view until the end.
  const std::shared_ptr<View> Hold = It == Subs.end() ? nullptr : *It;
  if (It != Subs.end()) Subs.erase(It);
  if (FWindow && FWindow->FirstResponder() == this) FWindow->MakeFirstResponder(nullptr);
  JoinWindow(nullptr, nullptr);
  // The superview shows what lay under an image view.
  if (DrawsIntoSuperview()) Parent->ShowImage();
}

void View::JoinWindow(Window* Owner, View* Parent) {
  FWindow = Owner;
  FSuperview = Parent;
  if (Parent) FScale = Parent->FScale;
  for (const auto& S : FSubviews) S->JoinWindow(Owner, this);
}

namespace {

// A block of Bytes that reads as zeros, its pages mapped in at once (every
// byte is about to be written) rather than a fault per page.
std::shared_ptr<PixelBlock> NewImageBlock(size_t Bytes) {
  auto Block = std::make_shared<PixelBlock>(Bytes);
  PopulateForWrite(Block->data(), Bytes);
  return Block;
}

}  // namespace

std::shared_ptr<PixelBlock> View::ImageStore(uint32_t Width, uint32_t Height) {
  const size_t Bytes = size_t(Width) * 4 * Height;
  if (FImage->size() == Bytes) return FImage;
  if (auto Next = FNextImage.lock(); Next && Next->size() == Bytes) return Next;
  auto Block = NewImageBlock(Bytes);
  FNextImage = Block;
  return Block;
}

void View::SetImage(const uint8_t* Pixels, uint32_t Width, uint32_t Height, size_t BytesPerRow) {
  const size_t Row = size_t(Width) * 4, Bytes = Row * Height;
  if (BytesPerRow == Row && Bytes > 0) {
    // Drawn in place, into the block made for the next image (which becomes
    // the image) or into the image itself.
    if (auto Next = FNextImage.lock(); Next && Pixels == Next->data() && Next->size() == Bytes) {
      FImage = std::move(Next);
      FNextImage.reset();
    }
    if (Pixels == FImage->data() && FImage->size() == Bytes) {
      FImageWidth = Width, FImageHeight = Height;
      ShowImage();
      return;
    }
  }
  // Another size gets a new block (the old one may be a drawable's).
  if (FImage->size() != Bytes) FImage = NewImageBlock(Bytes);
  FImageWidth = Width;
  FImageHeight = Height;
  PixelBlock& Image = *FImage;
  if (BytesPerRow == Row) {
    Image.assign(Pixels, Pixels + Bytes);
  } else {
    Image.resize(Bytes);
    for (uint32_t Y = 0; Y < Height; ++Y)
      std::copy(Pixels + Y * BytesPerRow, Pixels + Y * BytesPerRow + Row, Image.data() + size_t(Y) * Row);
  }
  ShowImage();
}

void View::ReshowSuperview() {
  if (FSuperview) FSuperview->ShowImage();
}

namespace {

// Blends Source's image over Dst (W x H pixels, rows packed) where its frame
// lies in a view of backing scale Scale.
void BlendImageView(PixelBlock& Dst, uint32_t W, uint32_t H, double Scale, const View& Source) {
  const CGRect F = Source.Frame();
  // The frame in pixels, measured from the bottom-left corner.
  const double Left = std::nearbyint(F.origin.x * Scale), Bottom = std::nearbyint(F.origin.y * Scale);
  const double Right = std::nearbyint((F.origin.x + F.size.width) * Scale);
  const double Top = std::nearbyint((F.origin.y + F.size.height) * Scale);
  // The image's top-left corner in Dst's rows (top row first).
  const double ImageX = Left, ImageY = double(H) - Bottom - Source.ImageHeight();
  const double X0 = std::max({Left, 0.0, ImageX}), X1 = std::min({Right, double(W), ImageX + Source.ImageWidth()});
  const double Y0 = std::max({double(H) - Top, 0.0, ImageY});
  const double Y1 = std::min({double(H) - Bottom, double(H), ImageY + Source.ImageHeight()});
  if (X0 >= X1 || Y0 >= Y1) return;
  const uint8_t* Src = Source.Image().data();
  const size_t SrcRow = size_t(Source.ImageWidth()) * 4;
  for (int64_t Y = int64_t(Y0); Y < int64_t(Y1); ++Y) {
    const uint8_t* S = Src + size_t(Y - int64_t(ImageY)) * SrcRow + size_t(int64_t(X0) - int64_t(ImageX)) * 4;
    uint8_t* D = Dst.data() + (size_t(Y) * W + size_t(X0)) * 4;
    for (int64_t X = int64_t(X0); X < int64_t(X1); ++X, S += 4, D += 4) {
      uint32_t SW, DW;
      std::memcpy(&SW, S, 4);
      if ((SW >> 24) == 0) continue;  // a clear pixel leaves what lies under it
      std::memcpy(&DW, D, 4);
      DW = gpu::OverWord(SW, DW);
      std::memcpy(D, &DW, 4);
    }
  }
}

}  // namespace

const PixelBlock& View::ShownImage() {
  const auto Shows = [](const std::shared_ptr<View>& S) {
    return S->DrawsIntoSuperview() && S->ImageWidth() > 0 && S->ImageHeight() > 0;
  };
  // A view without an image of its own shows nothing, its image views
  // neither: there is nothing to blend them over until a frame comes.
  if (FImage->empty() || std::none_of(FSubviews.begin(), FSubviews.end(), Shows)) {
    FShown.reset();
    return *FImage;
  }
  // A block of another size is a new one: a backend may still put from the old.
  if (!FShown || FShown->size() != FImage->size()) FShown = std::make_shared<PixelBlock>(FImage->size());
  std::copy(FImage->begin(), FImage->end(), FShown->begin());
  for (const auto& S : FSubviews)
    if (Shows(S)) BlendImageView(*FShown, FImageWidth, FImageHeight, FScale, *S);
  return *FShown;
}

// ---- ImageView ----

std::shared_ptr<ImageView> ImageView::Create(const CGRect& Frame) {
  std::shared_ptr<ImageView> V(new ImageView);
  V->FFrame = Frame;
  return V;
}

void ImageView::SetFrame(const CGRect& Frame) {
  View::SetFrame(Frame);
  ReshowSuperview();
}

void ImageView::JoinWindow(Window* Owner, View* Parent) {
  View::JoinWindow(Owner, Parent);
  ReshowSuperview();
}

void View::Dispatch(const Event& E) {
  ViewResponder* R = FResponder;
  if (!R) return;
  uint32_t Tracked = 0;
  for (const TrackingArea& A : FTracking) Tracked |= A.Options;
  switch (E.Type()) {
    case EventType::MouseMoved:
      if (Tracked & TrackingMouseMoved) R->MouseMoved(E);
      break;
    case EventType::MouseEntered:
      if (Tracked & TrackingMouseEnteredAndExited) R->MouseEntered(E);
      break;
    case EventType::MouseExited:
      if (Tracked & TrackingMouseEnteredAndExited) R->MouseExited(E);
      break;
    case EventType::LeftMouseDown: R->MouseDown(E); break;
    case EventType::LeftMouseUp: R->MouseUp(E); break;
    case EventType::LeftMouseDragged: R->MouseDragged(E); break;
    case EventType::RightMouseDown: R->RightMouseDown(E); break;
    case EventType::RightMouseUp: R->RightMouseUp(E); break;
    case EventType::RightMouseDragged: R->RightMouseDragged(E); break;
    case EventType::OtherMouseDown: R->OtherMouseDown(E); break;
    case EventType::OtherMouseUp: R->OtherMouseUp(E); break;
    case EventType::OtherMouseDragged: R->OtherMouseDragged(E); break;
    case EventType::ScrollWheel: R->ScrollWheel(E); break;
    case EventType::KeyDown: R->KeyDown(E); break;
    case EventType::KeyUp: R->KeyUp(E); break;
    case EventType::FlagsChanged: R->FlagsChanged(E); break;
    default: break;
  }
}

// ---- Cursor ----

std::shared_ptr<Cursor> Cursor::Arrow() { return CurrentWindowing().NewCursor(CursorShape::Arrow); }
std::shared_ptr<Cursor> Cursor::IBeam() { return CurrentWindowing().NewCursor(CursorShape::IBeam); }
std::shared_ptr<Cursor> Cursor::PointingHand() { return CurrentWindowing().NewCursor(CursorShape::PointingHand); }
std::shared_ptr<Cursor> Cursor::Crosshair() { return CurrentWindowing().NewCursor(CursorShape::Crosshair); }
std::shared_ptr<Cursor> Cursor::ResizeLeftRight() { return CurrentWindowing().NewCursor(CursorShape::ResizeLeftRight); }
std::shared_ptr<Cursor> Cursor::ResizeUpDown() { return CurrentWindowing().NewCursor(CursorShape::ResizeUpDown); }
std::shared_ptr<Cursor> Cursor::ResizeNorthEastSouthWest() {
  return CurrentWindowing().NewCursor(CursorShape::ResizeNorthEastSouthWest);
}
std::shared_ptr<Cursor> Cursor::ResizeNorthWestSouthEast() {
  return CurrentWindowing().NewCursor(CursorShape::ResizeNorthWestSouthEast);
}
std::shared_ptr<Cursor> Cursor::FromImage(const uint8_t* Pixels, uint32_t Width, uint32_t Height, size_t BytesPerRow,
                                          int32_t HotX, int32_t HotY) {
  return CurrentWindowing().NewImageCursor(Pixels, Width, Height, BytesPerRow, HotX, HotY);
}

}  // namespace platform
