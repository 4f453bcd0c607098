/*
 * Creates, places, shows and counts top-level windows, and lets a control find the services of the
 * window it sits in. AllocForm obtains a window through the AllocFormFunc hook, which must be
 * assigned first; SetRootControl then hangs a tag on the root control, and GetFormServices finds
 * its way back through that tag. Placement runs through SetBounds with 64-bit sums clamped to 32
 * bits, and KeepCentre carries a centring done while hidden over to later size changes until the
 * window is moved or shown. The text functions store a placement relative to a reference rectangle
 * and restore it.
 */
#include "app/kxFormServices.h"

#include <algorithm>
#include <limits>

#include "Src/Composite/Controls/kxControlStyles.h"
#include "app/jdScreen.h"
#include "app/kxForms.h"
#include "app/kxInputTypes.h"
#include "core/Rounding.h"
#include "core/kxByteStringLists.h"
#include "core/kxLists.h"

THookSlot<TAllocFormFunc> AllocFormFunc;
// A global read while a form is being made; AllocFormWithDrawer changes it for one call and then
// puts it back.
bool PreferDeviceDrawer = true;

namespace {

// Raised in Create and lowered in Dispose; zero at creation selects the close mode.
int32_t LiveServices = 0;

bool IsEmpty(const TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }

// Geometry meets outside values (configuration, other displays): sums run in
// 64 bits and the results are clamped to what a rectangle holds.
int32_t Clamp32(int64_t V) {
  return int32_t(std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int64_t CentreX(const TRect& R) { return (int64_t(R.Left) + R.Right) / 2; }
int64_t CentreY(const TRect& R) { return (int64_t(R.Top) + R.Bottom) / 2; }
// The difference of two 32-bit edges can reach 2^32 - 1, which only the wider type holds.
int64_t Width64(const TRect& R) { return int64_t(R.Right) - R.Left; }
int64_t Height64(const TRect& R) { return int64_t(R.Bottom) - R.Top; }

// A rectangle of size (W, H) at (Left, Top), every edge clamped to 32 bits.
TRect PlacedRect(int64_t Left, int64_t Top, int64_t W, int64_t H) {
  return {Clamp32(Left), Clamp32(Top), Clamp32(Left + W), Clamp32(Top + H)};
}

TRect DesktopRect() { return Screen()->GetDesktopRect(); }

// One axis of FitToMonitor: where the window's near edge goes.
int64_t FitAxis(int64_t WNear, int64_t WFar, int64_t BNear, int64_t BFar, int64_t Size) {
  // A window smaller than the work area is pushed back just far enough: in 0..1920, a size of 800
  // at 1500 would end at 2300, so it moves to 1120.
  if (WFar - WNear > Size) {
    if (BNear < WNear) return WNear;
    if (BFar > WFar) return WFar - Size;
    return BNear;
  }
  // A window as large as the area or larger is centred and overhangs both sides equally: size 2000
  // in 0..1920 starts at -40. An equal size lands on WNear.
  return (WNear + WFar - Size) / 2;
}

}  // namespace

int32_t GetLiveFormServicesCount() { return LiveServices; }

// ---- TRootTag ----

void TRootTag::Create(TFormServices* AServices) {
  TRefObject::Create();
  Services = AServices;
}

void TRootTag::Dispose() {
  // The two pointers are not counted references, so whichever side goes first clears the other's.
  // The comparison keeps an older tag from clearing the field of a newer one.
  if (Services && Services->RootTag == this) Services->RootTag = nullptr;
  Services = nullptr;
  TRefObject::Dispose();
}

// ---- TFormServices ----

void TFormServices::Create(TFrameFormStyle AStyle) {
  TRefObject::Create();
  Enabled = true;
  Style = AStyle;
  // Tested before the count rises, so services made while no others live get fcm_Free and those
  // made beside others get fcm_Hide.
  CloseMode = LiveServices == 0 ? fcm_Free : fcm_Hide;
  ++LiveServices;
  Events = New<TEvents>(this, 16);
}

void TFormServices::Dispose() {
  // Being a destructor on a static counter, this also runs when a step below throws, and it
  // touches no member of the object going away.
  struct TCountDown {
    ~TCountDown() { --LiveServices; }
  } CountDown;
  // Subscribers to id 0 are told while the table and the root tag are still in place.
  if (Events) Events->Notify(0, nullptr);
  if (Events) Free(std::exchange(Events, nullptr));
  // The tag may outlive the services in a root's tags: it no longer names them.
  if (RootTag) std::exchange(RootTag, nullptr)->Services = nullptr;
  TRefObject::Dispose();
}

void TFormServices::SetRootControl(TFrameControl* Control) {
  if (RootTag && Root) Root->GetTags()->Remove(RootTag);
  Root = Control;
  if (Control) {
    // If the removal above disposed of the tag, its Dispose has cleared RootTag and a new one is
    // made here; otherwise the same tag moves to the new root.
    if (!RootTag) RootTag = New<TRootTag>(this);
    Control->GetTags()->Add(RootTag);
  } else if (RootTag) {
    RootTag->Release();  // its disposal clears the field
  }
}

void TFormServices::SetDefaultBounds() {
  const TRect D = DesktopRect();
  // The margins are 15% of the width on the left and right and 10% of the height above and below:
  // a 1920 by 1080 desktop at 0,0 gives 288, 108, 1632, 972.
  const int64_t Dx = RoundHalfEven64(double(Width64(D)) * 0.15);
  const int64_t Dy = RoundHalfEven64(double(Height64(D)) * 0.1);
  SetBounds({Clamp32(D.Left + Dx), Clamp32(D.Top + Dy), Clamp32(D.Right - Dx), Clamp32(D.Bottom - Dy)});
}

TFormServices* TFormServices::MoveTo(int32_t X, int32_t Y) {
  // An explicit position ends the centring, so a later SetSize keeps this corner instead of the
  // old centre.
  KeepCentre = false;
  const TRect B = GetBounds();
  SetBounds(PlacedRect(X, Y, Width64(B), Height64(B)));
  return this;
}

TRect TFormServices::AroundCentre(int64_t W, int64_t H) {
  const TRect B = GetBounds();
  // The same centre as CenterInRect computes it: (near + far - size) div 2.
  return PlacedRect((int64_t(B.Left) + B.Right - W) / 2, (int64_t(B.Top) + B.Bottom - H) / 2, W, H);
}

TFormServices* TFormServices::SetSize(int32_t Width, int32_t Height) {
  // A hidden window that was centred grows or shrinks about its middle: a span of 0..100 set to 60
  // becomes 20..80. Otherwise the top left corner stays.
  if (KeepCentre && !IsVisible()) {
    SetBounds(AroundCentre(Width, Height));
    return this;
  }
  const TRect B = GetBounds();
  SetBounds(PlacedRect(B.Left, B.Top, Width, Height));
  return this;
}

TFormServices* TFormServices::SetClientSize(int32_t Width, int32_t Height) {
  TRect B = GetBounds();
  const int64_t RootW = Root ? Root->Width : 0, RootH = Root ? Root->Height : 0;
  // Only the difference between the wanted and the present root size is added, which keeps the
  // frame around the root: a window 816 wide with a root of 800, asked for 1000, becomes 1016.
  const int64_t W = Width64(B) + (int64_t(Width) - RootW), H = Height64(B) + (int64_t(Height) - RootH);
  if (KeepCentre && !IsVisible()) {
    SetBounds(AroundCentre(W, H));
    return this;
  }
  B.Right = Clamp32(B.Left + W);
  B.Bottom = Clamp32(B.Top + H);
  SetBounds(B);
  return this;
}

TFormServices* TFormServices::CenterInRect(const TRect& R) {
  if (IsEmpty(R)) return CenterOnScreen();
  const TRect B = GetBounds();
  const int64_t W = Width64(B), H = Height64(B);
  SetBounds(PlacedRect((int64_t(R.Left) + R.Right - W) / 2, (int64_t(R.Top) + R.Bottom - H) / 2, W, H));
  // Remembered only while hidden, so that a size set before showing keeps the window centred.
  KeepCentre = !IsVisible();
  return this;
}

void TFormServices::PlaceForShowing() {
  if (!IsVisible()) FitToMonitor(false);
  // Cleared after the fit, because FitToMonitor may centre a hidden window and so set it again.
  KeepCentre = false;
}

void TFormServices::Show() {
  PlaceForShowing();
  SetFlag(fff_Vsible, true);
}

TFormServices* TFormServices::CenterOnScreen() { return CenterInRect(DesktopRect()); }

TFormServices* TFormServices::FitToMonitor(bool Center) {
  const TRect B = GetBoundsRect(this);
  TScreen* S = Screen();
  // Sides of clamped rectangles reach 2^32 - 1, so areas are unsigned 64-bit;
  // an overlap covers the whole window exactly when it is the window.
  uint64_t BestArea = 0;
  TRect W{0, 0, 0, 0};
  bool Found = false;
  for (int32_t I = 0; I < S->GetMonitorCount(); ++I) {
    const TRect Work = S->GetMonitor(I)->GetWorkArea();
    TRect Inter;
    if (!IntersectRects(Inter, B, Work) || IsEmpty(Inter)) continue;
    const uint64_t A = uint64_t(Width64(Inter)) * uint64_t(Height64(Inter));
    // Strictly larger is needed to replace the best display, so on equal overlaps the one listed
    // first wins. A window with an empty rectangle overlaps nothing and ends in CenterOnScreen.
    if (A <= BestArea) continue;
    // This return comes before Center is looked at, so a window wholly on one display is not moved
    // even when centring was asked for.
    if (SameRect(Inter, B)) return this;  // wholly on this display
    BestArea = A;
    W = Work;
    Found = true;
  }
  if (!Found) return CenterOnScreen();
  if (Center) return CenterInRect(W);
  const int64_t Left = FitAxis(W.Left, W.Right, B.Left, B.Right, Width64(B));
  const int64_t Top = FitAxis(W.Top, W.Bottom, B.Top, B.Bottom, Height64(B));
  if (Left == B.Left && Top == B.Top) return this;
  SetBounds(PlacedRect(Left, Top, Width64(B), Height64(B)));
  return this;
}

TRect TFormServices::GetBoundsRect(TFormServices* Services) {
  return Services ? Services->GetBounds() : TRect{0, 0, 0, 0};
}

void TFormServices::SetMaximized(bool V) {
  if (IsMaximized() != V) SetFlag(fff_Maximized, V);
}

void TFormServices::SetFullScreen(bool V) {
  if (IsFullScreen() != V) SetFlag(fff_FullScreen, V);
}

uint8_t TFormServices::RunModal(TFormServices* Owner) {
  PlaceForShowing();
  TFormServices* const Saved = ModalOwner;
  ModalOwner = Owner;
  // While the count is above zero the owner's IsBusy answers true. Restore lowers it and puts back
  // the previous ModalOwner also when ShowModal throws, and nested runs unwind in order.
  if (Owner) ++Owner->ModalCount;
  struct TRestore {
    TFormServices* Self;
    TFormServices* Owner;
    TFormServices* Saved;
    ~TRestore() {
      if (Owner) --Owner->ModalCount;
      Self->ModalOwner = Saved;
    }
  } Restore{this, Owner, Saved};
  return ShowModal(Owner);
}

bool TFormServices::IsBusy() {
  if (ModalCount > 0) return true;
  TMenuServices* M = GetMenuServices();
  return M && M->IsPopupShowing();
}

// ---- TFormComponent ----

void TFormComponent::Create(TFrameControl* ARoot, bool AFillRoot, bool AInitControls, bool Activate) {
  TFrameControl::Create(ARoot ? ARoot->CreateChildFrame() : nullptr);
  // Root has to be set before SetFillRoot, which neither subscribes nor places the component
  // without it.
  Root = ARoot;
  Services = GetFormServices(ARoot);
  SetFillRoot(AFillRoot);
  if (AInitControls) InitControls();
  if (Activate && ARoot) ARoot->SetActiveChild(this);
}

void TFormComponent::SetFillRoot(bool Value) {
  // The table accepts the same pair twice, so without this test a repeated true would add a second
  // subscription that one false could not remove.
  if (Value == FillRoot) return;
  FillRoot = Value;
  if (!Root) return;
  if (Value) {
    Root->GetEvents()->Subscribe(cnResized, this);
    TakePlace();
  } else {
    Root->GetEvents()->Unsubscribe(cnResized, this);
  }
}

void TFormComponent::SetMargins(TPoint TopLeft, TPoint BottomRight) {
  MarginTopLeft = TopLeft;
  MarginBottomRight = BottomRight;
  TakePlace();
}

void TFormComponent::SetMarginsLTRB(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  SetMargins({Left, Top}, {Right, Bottom});
}

void TFormComponent::HandleEvent(TObject* Sender, int32_t Code, TObject* Data) {
  TFrameControl::HandleEvent(Sender, Code, Data);
  // The sender is compared because a resize reported by another object must not change the place
  // within Root.
  if (Code == cnResized && Sender == Root) TakePlace();
}

void TFormComponent::TakePlace() {
  if (!Root) return;
  // The margins are taken off the root's size on each side: a root of 800 by 600 with margins of
  // 10 all round gives 10, 10, 790, 590.
  SetBounds({MarginTopLeft.X, MarginTopLeft.Y, Clamp32(int64_t(Root->Width) - MarginBottomRight.X),
             Clamp32(int64_t(Root->Height) - MarginBottomRight.Y)});
}

// ---- module functions ----

TFormServices* AllocForm(TFrameFormStyle Style, bool SetDefaultBounds) {
  if (!AllocFormFunc) {
    SYS_ASSERT(false, "AllocFormFunc not Assigned", "kxFormServices", 241);
    return nullptr;
  }
  // The mask keeps the low 24 bits of the colour and clears the top byte.
  const TColor Color = StyleRampColor(GetStylesStore(DarkTheme), 0.0f) & 0xFFFFFFu;
  TFormServices* S = AllocFormFunc(Style, Color);
  if (!S)
    SYS_ASSERT(false, "FormServices not Allocated", "kxFormServices", 240);
  else if (SetDefaultBounds)
    S->SetDefaultBounds();
  return S;
}

TFormServices* AllocFormWithDrawer(bool PreferDevice, TFrameFormStyle Style, bool SetDefaultBounds) {
  struct TRestore {
    bool Saved;
    ~TRestore() { PreferDeviceDrawer = Saved; }
  } Restore{PreferDeviceDrawer};
  // AllocForm takes no drawer argument, so the choice travels in the global; Restore puts the
  // former value back on every way out, a throw included.
  PreferDeviceDrawer = PreferDevice;
  return AllocForm(Style, SetDefaultBounds);
}

TFormServices* GetFormServices(TFrameControl* Control) {
  TFrameControl* Top = TFrameControl::GetRoot(Control);
  auto* Tag = static_cast<TRootTag*>(TFrameControl::FindTag(Top, TRootTag::ClassInfo()));
  // The result is nil when no tag is found, and also when the tag has outlived its services,
  // because their Dispose clears the pointer.
  return Tag ? Tag->Services : nullptr;
}

bool ShowPopupMenu(TFormServices* Services, TMenuDesc* Menu, int32_t X, int32_t Y, bool OwnsMenu) {
  TMenuServices* M = Services && Menu ? Services->GetMenuServices() : nullptr;
  if (M) {
    M->Popup(X, Y, Menu, OwnsMenu);
    return true;
  }
  // With OwnsMenu the caller has given its reference away, so it must be released here when no
  // popup takes the menu.
  if (OwnsMenu && Menu) Menu->Release();
  return false;
}

TMenuDesc* MenuFromDescription(const UnicodeString& Caption, const UnicodeString& Description) {
  TMenuDesc* M = New<TMenuDesc>(Caption);
  TCommaList Items;
  Items.InitUnicode(Description, ',');
  for (int32_t I = 0; I < Items.Count(); ++I) {
    TCommaList Fields;
    // Items are split at commas and their fields at bars. The first two fields go to Add and the
    // third is read as a shortcut, which is set on the item just added, hence the count less one.
    Fields.InitUnicode(Items.GetUnicode(I), '|');
    M->Add(Fields.GetUnicode(0), Fields.GetUnicode(1), true);
    TShortCut Key{0, {}, {}};
    if (TextToShortCut(Fields.GetUnicode(2), Key)) M->SetShortCut(Key.Key, Key.Shift, M->GetCount() - 1);
  }
  return M;
}

void SavePlacementText(TByteString& Text, TFormServices* Services, const TRect& Reference) {
  const TRect R = IsEmpty(Reference) ? DesktopRect() : Reference;
  const TRect N = Services ? Services->GetNormalBounds() : TRect{0, 0, 0, 0};
  // The centre's offset from the reference centre comes first, then the size. A window at 100,
  // 100, 900, 700 against 0, 0, 1920, 1080 has centre 500, 400 and gives -460, -140, 800, 600;
  // when maximized, a fifth value of 1 follows.
  int32_t Values[5] = {Clamp32(CentreX(N) - CentreX(R)), Clamp32(CentreY(N) - CentreY(R)), Clamp32(Width64(N)),
                       Clamp32(Height64(N)), 1};
  const int32_t Count = Services && Services->IsMaximized() ? 5 : 4;
  Text = TByteString::JoinIntegers(Values, 0, Count, ',');
}

TRect PlacementBounds(const TByteString& Text, const TRect& R, int32_t DefaultWidth, int32_t DefaultHeight) {
  TCommaList Fields;
  Fields.Init(Text, ',');
  const int64_t Dx = Fields.GetIntDef(0, 0), Dy = Fields.GetIntDef(1, 0);
  int64_t W = Fields.GetIntDef(2, DefaultWidth), H = Fields.GetIntDef(3, DefaultHeight);
  // A stored size of nothing (or less) is no size: the caller's default.
  if (W <= 0) W = DefaultWidth;
  if (H <= 0) H = DefaultHeight;
  // Undoes SavePlacementText: -460, -140, 800, 600 on the same reference gives 960 - 460 - 400 =
  // 100 and 540 - 140 - 300 = 100 for the corner. Missing offsets count as 0, which centres the
  // window on R.
  return PlacedRect(CentreX(R) + Dx - W / 2, CentreY(R) + Dy - H / 2, W, H);
}

void RestorePlacementText(TFormServices* Services, const TByteString& Text, const TRect& Reference,
                          int32_t DefaultWidth, int32_t DefaultHeight) {
  if (!Services) return;
  const TRect R = IsEmpty(Reference) ? DesktopRect() : Reference;
  Services->SetBounds(PlacementBounds(Text, R, DefaultWidth, DefaultHeight));
  // The stored place may lie on a display that is gone, so it is fitted first; the maximized state
  // follows, and a text without the fifth field turns it off.
  Services->FitToMonitor(false);
  TCommaList Fields;
  Fields.Init(Text, ',');
  Services->SetMaximized(Fields.GetBoolDef(4, false));
}
