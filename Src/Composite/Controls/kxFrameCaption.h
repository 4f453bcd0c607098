#pragma once
// The text label of the system: one line of text in its own font, aligned
// within the caption's width, cut with an ellipsis when it does not fit, with
// child controls (an image or other controls) before or after the text on a
// common baseline.
//
// Layout: LayoutMode 0 draws nothing (no text, or no room beside the
// children); 1 draws the whole text; 2 draws the longest prefix that fits in
// front of "…" (U+2026), the ellipsis on the right of left-to-right text and
// on the left of right-to-left text. The direction is that of the text's
// first strong character; the text is never reordered. The cut never splits
// a surrogate pair. The ellipsis element lives until the font is reset; the
// truncated element is replaced only when its character count changes.
//
// Font: each part (name, size, style, colour) named in InheritMask follows
// the parent's font; SetFont(P, 0) makes every part the caption's own, and
// the caption then no longer passes its parent's font changes on to its
// children.
//
// By default a caption is transparent to the mouse; otherwise it is hit only
// on its drawn text and a left press clicks it.
//
// Main thread only.

#include <cstdint>

#include "Src/Composite/Controls/kxFrameControls.h"

class TFrameImage;
class TImage;
class TTextElement;

enum TCaptionTextAlign : uint8_t { cta_TextDefault, cta_Center, cta_Left, cta_Right };
// Where the child controls go.
enum TCaptionControlsAlign : uint8_t { cca_BeforeText, cca_Left, cca_Right, cca_AfterText };

// Maps the text given to SetText to the text shown (the hot-key stripper of
// buttons and check boxes).
using TCaptionTextFilter = void (*)(UnicodeString& Result, const UnicodeString& Text);

inline constexpr TFontParamSet AllFontParams{fp_Name, fp_Size, fp_Style, fp_Color};

class TFrameCaption : public TFrameControl {
  KX_CLASS(TFrameCaption, TFrameControl)
 public:
  // Mouse-transparent, ellipsis on, the parent's font inherited whole.
  void Create(TDrawFrame* AFrame);
  void Dispose() override;

  // Filters T; a result equal to the current text changes nothing (no
  // notification). Else the text, its direction and the layout are rebuilt
  // and code 1 is sent.
  void SetText(const UnicodeString& T);
  const UnicodeString& GetText() const { return Text; }
  // Font := Params but for the parts named in Mask, which stay inherited.
  void SetFont(const TFontParams& Params, TFontParamSet Mask);
  // Inherit everything again.
  void ResetFont();
  // SetFont with every part but those in Own inherited.
  void SetFontExcept(const TFontParams& Params, TFontParamSet Own);
  void SetFontColor(TColor Color);
  void SetFontBackColor(TColor Color);
  void SetTextAlign(TCaptionTextAlign A);
  void SetControlsAlign(TCaptionControlsAlign A);
  void SetGap(int32_t G);
  void SetEllipsis(bool V);
  void SetMouseTransparent(bool V) { MouseTransparent = V; }
  void SetTextFilter(TCaptionTextFilter F) { TextFilter = F; }
  // The text element's metrics, else the frame's for Font, else empty.
  void GetFontSize(TFontSize& Size);
  // A child image control showing Image, sized to it.
  TFrameImage* AddImage(TImage* Image, bool OwnsImage);
  // Places text and children for the current size (nothing without a frame).
  void LayoutText();

  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;
  void DeviceChanged() override;
  void GetPaintBounds(TRect& Rect) override;
  void Paint(TDrawSurface* Surface) override;
  void MouseEvent(TMouseData* Mouse) override;
  void Resized() override;
  void ChildAdded(TFrameControl* Child) override;
  void ChildRemoved(TFrameControl* Child) override;
  void GetFont(TFontParams& AFont) override;
  void ParentFontChanged(bool& Propagate) override;
  bool HitTest(int32_t X, int32_t Y) override;
  int32_t GetPreferredWidth() override;
  int32_t GetHeightForWidth(int32_t AWidth) override;

  bool Disposing = false;
  TFontParams Font;
  TFontParamSet InheritMask;
  UnicodeString Text;
  bool RightToLeft = false;
  TTextElement* TextElement = nullptr;       // owned
  TTextElement* TruncatedElement = nullptr;  // owned
  TTextElement* EllipsisElement = nullptr;   // owned
  int32_t TextX = 0, TextY = 0;
  int32_t LayoutMode = 0;
  TCaptionTextAlign TextAlign = cta_TextDefault;
  TCaptionControlsAlign ControlsAlign = cca_BeforeText;
  int32_t Gap = 0;
  bool Ellipsis = false;
  bool MouseTransparent = false;
  TCaptionTextFilter TextFilter = nullptr;

 protected:
  // Releases the elements (the ellipsis too when ResetAll), makes the text's
  // element and lays it out; ResetAll updates the children's fonts,
  // NotifyChanged sends code 1.
  void RebuildText(bool NotifyChanged, bool ResetAll);
  // The inherited parts of Font copied again from the parent's font.
  void CopyInheritedFont();
};

// Where a block of width W starts between Start and Right.
int32_t CaptionTextX(TCaptionTextAlign Align, bool RightToLeft, int32_t Start, int32_t Right, int32_t W);
// A named caption on Frame (normally the parent's CreateChildFrame).
TFrameCaption* CreateFrameCaption(TDrawFrame* Frame, const UnicodeString& Name);
