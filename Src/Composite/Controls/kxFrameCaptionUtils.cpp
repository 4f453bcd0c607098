/*
 * Makes a caption behave as a hyperlink, and shows a file path as two captions. The link helper
 * listens to its caption's events and sits in its tags; hover, enabled state and colour changes
 * lead to ApplyLook, which works out the font. For paths, the caption's own text holds the folder
 * and its first child the file name, so an ellipsis cuts the folder while the name keeps its
 * width.
 */
#include "Src/Composite/Controls/kxFrameCaptionUtils.h"

#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "core/kxLists.h"
#include "services/jdSystemFolders.h"

namespace {
constexpr char16_t FileNameCaptionName[] = u"fn";
}

// ---- THyperlinkHelper ----

void THyperlinkHelper::Create(TFrameCaption* ACaption) {
  TEventHandler::Create();
  Caption = ACaption;
  // A mouse-transparent caption fails every HitTest, so the link could never become hovered.
  Caption->SetMouseTransparent(false);
  static constexpr int32_t Codes[] = {cnDisposing, cnMouseEvent, cnMouseLeave, cnEnabledChanged};
  Caption->GetEvents()->SubscribeList(Codes, this);
  Caption->GetTags()->Add(this);
  // Must be taken before ApplyLook, which overwrites the caption's font.
  SavedFont = Caption->Font;
  if (TControlStyles* S = Caption->GetStyles()) LinkColor = S->LinkFont.Colors.Color;
  ApplyLook();
}

void THyperlinkHelper::Dispose() {
  if (Caption) {
    // Caption is already nil here if cnDisposing arrived first, and the tags are then left alone.
    if (TList* Tags = Caption->Events ? Caption->Events->Tags : nullptr) Tags->Remove(this);
    Caption = nullptr;
  }
  TEventHandler::Dispose();
}

void THyperlinkHelper::SetAlwaysColored(bool V) {
  if (V == AlwaysColored) return;
  AlwaysColored = V;
  ApplyLook();
}

void THyperlinkHelper::SetSuspended(bool V) {
  if (V == Suspended) return;
  Suspended = V;
  if (!Caption) return;
  if (V) {
    if (PassThrough) Caption->SetMouseTransparent(true);
    Caption->InvalidateCursor();
  } else {
    Caption->SetMouseTransparent(false);
    ApplyLook();
  }
}

void THyperlinkHelper::SetPassThrough(bool V) {
  if (V == PassThrough) return;
  PassThrough = V;
  if (V && Suspended) {
    // Reset so that SetSuspended(true) passes its equality test and makes the caption transparent.
    Suspended = false;
    SetSuspended(true);
  }
}

void THyperlinkHelper::SetFont(const TFontParams& Params) {
  SavedFont = Params;
  ApplyLook();
}

void THyperlinkHelper::SetColor(bool ForLink, TColor Color) {
  if (ForLink)
    LinkColor = ExtractRGB(Color);
  else
    SavedFont.Colors.Color = ExtractRGB(Color);
  ApplyLook();
}

void THyperlinkHelper::SetHovered(bool V) {
  if (V == Hovered) return;
  Hovered = V;
  ApplyLook();
}

// Starts from SavedFont each time, so link colour and underline vanish once hovering ends. The
// disabled colour wins over hover and AlwaysColored.
void THyperlinkHelper::ApplyLook() {
  if (!Caption) return;
  TFontParams Font = SavedFont;
  if (!Caption->IsEnabled()) {
    if (TControlStyles* S = Caption->GetStyles()) Font.Colors.Color = ExtractRGB(S->Shadow3D);
  } else if (Hovered || AlwaysColored) {
    Font.Colors.Color = LinkColor;
    if (Hovered) Font.Style = {fs_Underline};
  }
  // The empty mask makes every font part the caption's own, so parent font changes no longer alter
  // it.
  Caption->SetFont(Font, {});
}

void THyperlinkHelper::HandleEvent(TObject* Sender, int32_t Code, TObject* Data) {
  TEventHandler::HandleEvent(Sender, Code, Data);
  switch (Code) {
    // Later setters and Dispose test for nil and so skip the caption.
    case cnDisposing: Caption = nullptr; break;
    case cnEnabledChanged: ApplyLook(); break;
    case cnMouseEvent:
      if (!Suspended && Caption && Data && Data->InheritsFrom(TMouseData::ClassInfo())) {
        const TPoint P = static_cast<TMouseData*>(Data)->Position;
        // HitTest covers only the drawn text, so blank space inside the caption does not count as
        // the link.
        SetHovered(Caption->HitTest(P.X, P.Y));
      }
      break;
    case cnMouseLeave:
      if (!Suspended) SetHovered(false);
      break;
    default: break;
  }
}

THyperlinkHelper* GetHyperlinkHelper(TFrameCaption* Caption) {
  if (!Caption) return nullptr;
  // Reusing the tagged helper keeps a second one from subscribing to the same caption.
  if (auto* H = static_cast<THyperlinkHelper*>(Caption->FindTag(THyperlinkHelper::ClassInfo()))) return H;
  return New<THyperlinkHelper>(Caption);
}

// ---- path captions ----

void TCaption2::HandleEvent(TObject* Sender, int32_t Code, TObject* Data) {
  TFrameCaption::HandleEvent(Sender, Code, Data);
  // Follows the parent's height only; the width stays as SetPathCaption set it from the text.
  if (Code == cnResized && Parent && Sender == Parent) SetSize(Width, Parent->Height);
}

TFrameCaption* GetFileNameCaption(TFrameCaption* Caption, bool Create) {
  if (!Caption) return nullptr;
  TFrameControl* First = Caption->FirstChild();
  // Only the first child is looked at, and it must match in both class and name.
  if (First && First->InheritsFrom(TFrameCaption::ClassInfo()) && First->GetName() == FileNameCaptionName)
    return static_cast<TFrameCaption*>(First);
  if (!Create) return nullptr;
  TCaption2* FileName = New<TCaption2>(Caption->CreateChildFrame());
  Caption->GetEvents()->Subscribe(cnResized, FileName);
  FileName->SetName(FileNameCaptionName);
  Caption->SetControlsAlign(cca_AfterText);
  return FileName;
}

void SetPathCaption(TFrameCaption* Caption, const UnicodeString& Path) {
  if (!Caption) return;
  UnicodeString Folder = ExtractFileDir(Path, true);
  if (Folder.empty()) {
    // A name left from an earlier path would still be drawn and be appended by GetPathCaptionText.
    if (TFrameCaption* FileName = GetFileNameCaption(Caption, false)) FileName->Release();
    Caption->SetText(Path);
    return;
  }
  TFrameCaption* FileName = GetFileNameCaption(Caption, true);
  // Moves the separator to the name, so cutting the folder does not hide it: "/docs/" and "a.txt"
  // become "/docs" and "/a.txt", which GetPathCaptionText joins back unchanged.
  if (Folder.back() == u'/') {
    UnicodeString Name(1, u'/');
    Name.append(ExtractFileName(Path));
    FileName->SetText(Name);
    Folder.pop_back();
  } else {
    FileName->SetText(ExtractFileName(Path));
  }
  // The caption's layout reserves the child's Width, so it has to match the new name.
  FileName->SetSize(FileName->GetPreferredWidth(), Caption->Height);
  Caption->SetText(Folder);
  if (Caption->Frame) Caption->Frame->SetClipping(true);
}

UnicodeString GetPathCaptionText(TFrameCaption* Caption) {
  if (!Caption) return {};
  UnicodeString R = Caption->Text;
  // Passes false so that reading the text never creates a child.
  if (TFrameCaption* FileName = GetFileNameCaption(Caption, false)) R += FileName->Text;
  return R;
}
