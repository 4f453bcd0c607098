/*
 * Connects a native view and its input context to a text composition. initWithFrame ties the parts
 * together; afterwards the context calls the client methods, which translate ranges and pass text
 * on to FComposition, while a discard requested by the composition goes back to the context. The
 * geometry methods tell the context where the text is on the screen, so a frame change also
 * invalidates its character coordinates.
 */
#include "app/macos/macInputClientEditView.h"

#include <cmath>

#include "platform/Window.h"

namespace {

// A range from the input context in the composition's terms: NotFound stays
// "none"; a location is held below InputRangeNotFound, a length at or above 0.
TInputRange FromPlatform(platform::TextRange R) {
  // Tested before the clamping, which would turn "none" into a real position.
  if (R.Location == platform::NotFound) return {InputRangeNotFound, 0};
  const int64_t Loc = R.Location < 0 ? 0 : (R.Location >= InputRangeNotFound ? InputRangeNotFound - 1 : R.Location);
  const int64_t Len = R.Length < 0 ? 0 : (R.Length > INT32_MAX ? INT32_MAX : R.Length);
  return {int32_t(Loc), int32_t(Len)};
}

platform::TextRange ToPlatform(TInputRange R) {
  if (R.Location == InputRangeNotFound) return {platform::NotFound, 0};
  return {R.Location, R.Length};
}

}  // namespace

std::shared_ptr<TInputClientEditView> TInputClientEditView::initWithFrame(const platform::CGRect& Frame) {
  // The private constructor is out of reach of std::make_shared, hence the plain new.
  std::shared_ptr<TInputClientEditView> V(new TInputClientEditView());
  V->FNative = platform::View::Create(Frame);
  V->FNative->SetResponder(V.get());
  V->FContext = platform::InputContext::Create(V.get());
  V->FComposition.OnDiscard = TMethod<void()>::Bind<&TInputClientEditView::DiscardContext>(V.get());
  // Needs both FNative and FContext, so it comes after their creation.
  V->recalculateDimensions();
  return V;
}

TInputClientEditView::~TInputClientEditView() {
  // The native view is shared and can outlive this object; a responder set by someone else since
  // is left in place.
  if (FNative && FNative->Responder() == this) FNative->SetResponder(nullptr);
}

void TInputClientEditView::DiscardContext() { FContext->DiscardMarkedText(); }

void TInputClientEditView::setFrame(const platform::CGRect& Frame) {
  FNative->SetFrame(Frame);
  recalculateDimensions();
}

void TInputClientEditView::recalculateDimensions() {
  // The text is set in a font of half the view's height; a line is about
  // that font's line height.
  const double FontSize = std::ceil(FNative->Bounds().size.height * 0.5);
  // A height of 25 gives a font size of ceil(12.5) = 13 and a line height of floor(15.6) = 15.
  FLineHeight = std::floor(FontSize * 1.2);
  FContext->InvalidateCharacterCoordinates();
}

void TInputClientEditView::KeyDown(const platform::Event& E) {
  if (OnKey) OnKey(E, true);
}

void TInputClientEditView::KeyUp(const platform::Event& E) {
  if (OnKey) OnKey(E, false);
}

void TInputClientEditView::FlagsChanged(const platform::Event& E) {
  platform::View* Next = FNative->Superview();
  if (Next && Next->Responder()) Next->Responder()->FlagsChanged(E);
}

void TInputClientEditView::InsertText(const std::u16string& Text, platform::TextRange Replacement) {
  FComposition.InsertText(Text, FromPlatform(Replacement));
}

void TInputClientEditView::SetMarkedText(const std::u16string& Text, platform::TextRange Selected,
                                         platform::TextRange Replacement) {
  FComposition.SetMarkedText(Text, FromPlatform(Selected), FromPlatform(Replacement));
}

platform::TextRange TInputClientEditView::SelectedRange() { return ToPlatform(FComposition.SelectedRange()); }

platform::TextRange TInputClientEditView::MarkedRange() { return ToPlatform(FComposition.MarkedRange()); }

platform::CGRect TInputClientEditView::FirstRect(platform::TextRange Range, platform::TextRange& Actual) {
  Actual = Range;
  double X = 0, Y = 0;
  platform::Window* W = FNative->GetWindow();
  // Sums the origins from this view up to, but not including, the content view, whose place on the
  // screen comes from the window's content rectangle below. Without a window the sum runs through
  // the topmost view.
  for (platform::View* V = FNative.get(); V && (!W || V != &W->ContentView()); V = V->Superview()) {
    X += V->Frame().origin.x;
    Y += V->Frame().origin.y;
  }
  if (W) {
    const platform::CGRect Content = W->ContentRectForFrameRect(W->Frame());
    X += Content.origin.x;
    Y += Content.origin.y;
  }
  return platform::CGRectMake(X, Y, 0, FNative->Bounds().size.height);
}
