#include "Src/Composite/Controls/kxFrameMessageBox.h"

#include <algorithm>

#include "core/Rounding.h"

UnicodeString StripAmpersands(const UnicodeString& Text) {
  UnicodeString R;
  R.reserve(Text.size());
  for (char16_t C : Text)
    if (C != u'&') R += C;
  return R;
}

// ---- wrapping ----

std::vector<int32_t> BreakMessageText(const UnicodeString& Text, int32_t WrapWidth, const TTextMeasure& Measure) {
  const int32_t N = int32_t(Text.size());
  // Ends[0] = 0, then every place a line may end: after a blank that a
  // non-blank follows, and the end of the text.
  std::vector<int32_t> Ends{0};
  for (int32_t K = 1; K < N; ++K)
    if (Text[size_t(K - 1)] <= 32 && Text[size_t(K)] > 32) Ends.push_back(K);
  if (N > 0) Ends.push_back(N);
  const int32_t M = int32_t(Ends.size()) - 1;
  if (M == 0) return {0};
  // Sums[J]: the estimated width up to Ends[J], each word measured once.
  std::vector<int64_t> Sums(size_t(M) + 1, 0);
  for (int32_t J = 1; J <= M; ++J)
    Sums[size_t(J)] = Sums[size_t(J - 1)] + Measure(Ends[size_t(J - 1)], Ends[size_t(J)] - Ends[size_t(J - 1)]);

  std::vector<int32_t> Lines;
  int32_t S = 0;
  auto Fits = [&](int32_t J) { return Measure(Ends[size_t(S)], Ends[size_t(J)] - Ends[size_t(S)]) <= WrapWidth; };
  while (S < M) {
    // The last end whose estimate fits, at least the first one.
    const auto First = Sums.begin() + S + 1, Last = Sums.begin() + M + 1;
    int32_t E = int32_t(std::upper_bound(First, Last, Sums[size_t(S)] + WrapWidth) - Sums.begin()) - 1;
    E = std::max(E, S + 1);
    bool Known = false;  // E is known to fit, or E + 1 known not to
    while (E > S + 1 && !Fits(E)) {
      --E;
      Known = true;
    }
    if (!Known)
      while (E < M && Fits(E + 1)) ++E;
    Lines.push_back(Ends[size_t(E)] - Ends[size_t(S)]);
    S = E;
  }
  return Lines;
}

// ---- layout ----

TMessageBoxPlaces LayoutMessageBox(const TMessageBoxParts& Parts) {
  const auto Sc = [&](int32_t V) { return RoundHalfEven(double(V) * Parts.Scale); };
  TMessageBoxPlaces P;
  const int32_t NB = int32_t(Parts.Buttons.size());
  P.MinWidth = Sc(10) + (NB - 1) * Sc(8) + Sc(10);
  for (const TPoint& B : Parts.Buttons) P.MinWidth += B.X;

  int32_t LinesHeight = 0, TextWidth = 0;
  for (const TPoint& L : Parts.Lines) {
    LinesHeight += L.Y;
    TextWidth = std::max(TextWidth, L.X);
  }
  int32_t ContentHeight;
  if (Parts.Icon.X >= 1) {
    ContentHeight = std::max(Parts.Icon.Y, LinesHeight);
    P.IconPos = {Sc(24), Sc(24) + (ContentHeight - Parts.Icon.Y) / 2};
    P.TextX = Sc(24) + Parts.Icon.X + Sc(16);
  } else {
    ContentHeight = LinesHeight;
    P.TextX = Sc(16);
  }
  int32_t Y = Sc(24) + (ContentHeight - LinesHeight) / 2;
  for (const TPoint& L : Parts.Lines) {
    P.Lines.push_back({P.TextX, Y});
    Y += L.Y;
  }
  if (!Parts.CheckBoxes.empty()) {
    ++ContentHeight;
    for (const TPoint& C : Parts.CheckBoxes) {
      P.CheckBoxes.push_back({P.TextX, Sc(24) + Sc(15) + ContentHeight});
      ContentHeight += C.Y;
      TextWidth = std::max(TextWidth, C.X);
    }
  }
  P.PanelHeight = ContentHeight + Sc(24) + Sc(24);
  P.Width = std::max({P.TextX + TextWidth + Sc(16), P.MinWidth, Sc(250)});
  if (P.Width % 2) ++P.Width;
  if (P.PanelHeight % 2) ++P.PanelHeight;

  P.ButtonPanelSize = {P.Width, NB ? 2 * Parts.Buttons[0].Y : 0};
  P.ButtonPanelPos = {0, P.PanelHeight};
  P.Buttons.resize(size_t(NB));
  int32_t X = P.Width - Sc(10);
  for (int32_t I = NB - 1; I >= 0; --I) {
    const TPoint& B = Parts.Buttons[size_t(I)];
    X -= B.X;
    P.Buttons[size_t(I)] = {X, (P.ButtonPanelSize.Y - B.Y) / 2};
    X -= Sc(8);
  }
  P.ClientSize = {P.Width, P.ButtonPanelPos.Y + P.ButtonPanelSize.Y};
  return P;
}
