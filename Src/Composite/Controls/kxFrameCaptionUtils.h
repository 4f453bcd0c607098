#pragma once
// Two behaviours added to captions without new caption classes for the user.
//
// THyperlinkHelper turns a caption into a link: the link colour while the
// pointer is over the drawn text (with exactly an underline) or always
// (AlwaysColored, underline still only on hover), the disabled colour and no
// underline while the caption is disabled, and a caption that takes the
// mouse. The helper lives in the caption's tags and dies with it; the click
// is the caption's own code 13. Every look starts from SavedFont and is set
// as the caption's own font, so a link no longer follows its parent's font.
//
// Path captions: SetPathCaption shows a path as a folder part (the caption's
// own text, which gets the ellipsis when space runs short) followed by the
// file-name part, a child caption named "fn" that always stays whole.
//
// Main thread only.

#include <cstdint>

#include "Src/Composite/Controls/kxFrameCaption.h"

class THyperlinkHelper : public TEventHandler {
  KX_CLASS(THyperlinkHelper, TEventHandler)
 public:
  // Attaches to ACaption (its tags, its codes 0, 6, 11, 12), makes it take the
  // mouse and applies the look.
  void Create(TFrameCaption* ACaption);
  // Leaves the caption's tags (without another release), then the handler's
  // disposal ends the subscriptions.
  void Dispose() override;

  void SetAlwaysColored(bool V);
  // Stops hover tracking; the look stays as it is. With PassThrough the
  // suspended caption is transparent to the mouse.
  void SetSuspended(bool V);
  void SetPassThrough(bool V);
  // The base of every look.
  void SetFont(const TFontParams& Params);
  // ForLink: the link colour; else the text colour of SavedFont.
  void SetColor(bool ForLink, TColor Color);
  void SetHovered(bool V);
  // The caption's font from SavedFont: greyed when disabled, else the link
  // colour when hovered or always coloured, underlined when hovered.
  void ApplyLook();

  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;

  TFrameCaption* Caption = nullptr;  // nil once the caption is being disposed
  bool AlwaysColored = false;
  bool Suspended = false;
  bool PassThrough = false;
  bool Hovered = false;
  TFontParams SavedFont;
  TFColor LinkColor{};
};

// The file-name part of a path caption: a child caption named "fn" that keeps
// its parent's height.
class TCaption2 : public TFrameCaption {
  KX_CLASS(TCaption2, TFrameCaption)
 public:
  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;
};

// The caption's link helper, made when absent; nil for nil.
THyperlinkHelper* GetHyperlinkHelper(TFrameCaption* Caption);
// The caption's file-name part, made when absent and Create is set; else nil.
TFrameCaption* GetFileNameCaption(TFrameCaption* Caption, bool Create);
// Shows Path as folder part and file-name part ("/a/b" + "/c.txt"); a path
// without a folder is shown whole in the caption.
void SetPathCaption(TFrameCaption* Caption, const UnicodeString& Path);
// The caption's text followed by its file-name part's.
UnicodeString GetPathCaptionText(TFrameCaption* Caption);
