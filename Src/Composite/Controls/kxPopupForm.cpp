#include "Src/Composite/Controls/kxPopupForm.h"

#include <algorithm>
#include <utility>

#include "Src/Composite/Controls/kxFrameList.h"
#include "Src/Composite/Controls/kxFrameListBox.h"
#include "app/jdScreen.h"
#include "app/kxDrawFormServices.h"
#include "app/kxForms.h"
#include "core/jdExceptions.h"

bool DefaultPopupTheme = false;

namespace {

constexpr uint16_t KeyEscape = 27;

// Gives a popup window's services back: a self-drawn form holds one
// reference to its services and frees the control tree with it, so it goes
// first; then the creator's reference.
void FreePopupServices(TFormServices* S) {
  if (!S) return;
  if (S->InheritsFrom(TDrawFormServices::ClassInfo()))
    if (TServiceForm* F = static_cast<TDrawFormServices*>(S)->Form) Free(F);
  Free(S);
}

}  // namespace

// ---- TPopupForm ----

void TPopupForm::Create(TPopupDarkMode DarkMode) {
  TFormServices* S = nullptr;
  {
    // Both globals come back on every way out of the creation.
    struct TRestore {
      uint8_t Dark;
      bool Prefer;
      ~TRestore() {
        DarkTheme = Dark;
        PreferDeviceDrawer = Prefer;
      }
    } Restore{DarkTheme, PreferDeviceDrawer};
    const bool Dark = DarkMode == pdm_Default ? DefaultPopupTheme : DarkMode == pdm_Dark;
    DarkTheme = Dark ? 1 : 0;
    PreferDeviceDrawer = false;
    // Without a window the object is still created as a bare handler, so
    // its maker can dispose of it when the exception passes.
    try {
      S = AllocForm(ffs_Popup, true);
    } catch (...) {
      TFrameHandler::Create();
      throw;
    }
    if (!S || !S->Root) {
      FreePopupServices(S);
      TFrameHandler::Create();
      throw TCommonException("popup window not made");
    }
    try {
      TFormComponent::Create(S->Root, true, true, true);
    } catch (...) {
      // The failed component is disposed by its maker, which takes it out
      // of the window's tree; the window goes after it.
      FailedServices = S;
      throw;
    }
    S->CloseMode = fcm_Hide;
  }
  SetFocus();
}

void TPopupForm::Dispose() {
  TFormServices* S = std::exchange(FailedServices, nullptr);
  TFormComponent::Dispose();
  FreePopupServices(S);
}

void TPopupForm::HandleEvent(TObject* Sender, int32_t Code, TObject* Data) {
  if ((Code == cnResized || Code == cnAfterMove) && OwnerServices && Sender == OwnerServices->Root)
    ClosePopup(this);
  TFormComponent::HandleEvent(Sender, Code, Data);
}

void TPopupForm::Resized() {
  if (Services) Services->SetClientSize(Width, Height);
  TFormComponent::Resized();
}

void TPopupForm::DefaultKeyEvent(TKeyboardData* Data) {
  if (Data && Data->Action == kDown && Data->Key == KeyEscape) {
    Data->Handled = true;
    ClosePopup(this);
    return;
  }
  TFormComponent::DefaultKeyEvent(Data);
}

void TPopupForm::Closed() {
  if (OnClose) OnClose(this);
}

bool TPopupForm::CloseHandler(TFormServices* Sender) {
  if (Sender) Sender->OnCloseQuery = TFormCloseQueryEvent();
  // The owner's root is still alive here: an owner window closes its owned
  // windows before its tree goes.
  if (OwnerServices && OwnerServices->Root) {
    TEvents* E = OwnerServices->Root->GetEvents();
    E->Unsubscribe(cnAfterMove, this);
    E->Unsubscribe(cnResized, this);
  }
  Closed();
  OwnerServices = nullptr;
  return true;
}

// ---- module functions ----

TFrameListBox* CreateMenuListBox(TDrawFrame* Frame) {
  TFrameListBox* B = CreateFrameListBox(Frame, u"MenuListBox");
  // Whole wheel steps move by the vertical small step (one item).
  B->SetOptions(lbo_WheelBySmallStep);
  B->SetAutoScrollBars(true);
  B->GetClientPanel()->SetColor(0);
  B->SetListFillsContent(true);
  TFrameList* L = B->List;
  L->SetName(u"MenuList");
  L->SetHotTracking(true);
  L->SetWrap(false);
  L->SetBackgroundColor(0);
  return B;
}

TPoint PopupPosition(TPoint Anchor, TSize Size, bool Above, bool AlignRight) {
  int32_t X = AlignRight ? Anchor.X - Size.CX : Anchor.X;
  int32_t Y = Above ? Anchor.Y - Size.CY : Anchor.Y;
  const TRect R{X, Y, X + Size.CX, Y + Size.CY};
  if (jdScreen::TMonitor* M = Screen()->MonitorFromRect(R)) {
    const TRect B = M->GetBounds();
    X = AlignRight ? std::min(X, B.Right - Size.CX) : std::max(X, B.Left);
    Y = Above ? std::max(Y, B.Top) : std::min(Y, B.Bottom - Size.CY);
  }
  return {X, Y};
}

bool PopupAt(TPopupForm* Popup, TFrameControl* Control, bool Above, bool AlignRight) {
  TFormServices* Owner = GetFormServices(Control);
  if (!Popup || !Owner) return false;
  const TPoint Anchor =
      TFrameControl::LocalToScreen(Control, AlignRight ? Control->Width : 0, Above ? 0 : Control->Height);
  const TRect B = TFormServices::GetBoundsRect(Popup->Services);
  const TSize Size{B.Right - B.Left, B.Bottom - B.Top};
  return ShowPopup(Popup, Owner, PopupPosition(Anchor, Size, Above, AlignRight));
}

bool ShowPopup(TPopupForm* Popup, TFormServices* OwnerServices, TPoint Position) {
  if (!Popup || !OwnerServices || Popup->OwnerServices) return false;
  TFormServices* S = Popup->Services;
  if (!S || S->IsVisible()) return false;
  S->MoveTo(Position.X, Position.Y);
  S->OnCloseQuery = TFormCloseQueryEvent::Bind<&TPopupForm::CloseHandler>(Popup);
  S->SetOwner(OwnerServices);
  Popup->OwnerServices = OwnerServices;
  if (TFrameControl* Root = OwnerServices->Root) {
    TEvents* E = Root->GetEvents();
    E->Subscribe(cnAfterMove, Popup);
    E->Subscribe(cnResized, Popup);
  }
  return true;
}

void ClosePopup(TPopupForm* Popup) {
  if (Popup && Popup->Services) Popup->Services->EndModal(1);
}

void FreePopup(TPopupForm* Popup) {
  if (!Popup) return;
  TFormServices* S = Popup->Services;
  if (!S) {
    Free(Popup);
    return;
  }
  S->OnCloseQuery = TFormCloseQueryEvent();
  FreePopupServices(S);
}

// ---- TPopupMenu ----

void TPopupMenu::Create(TObject* AOwnerData) {
  TPopupForm::Create(pdm_Default);
  OwnerData = AOwnerData;
  const TRect D = Screen()->GetDesktopRect();
  MaxHeight = D.Bottom - D.Top - 2;
}

void TPopupMenu::Dispose() { TPopupForm::Dispose(); }

void TPopupMenu::InitControls() {
  ListBox = CreateMenuListBox(CreateChildFrame());
  ListBox->SetPosition(1, 1);
  ListBox->List->SetFocus();
}

void TPopupMenu::HandleEvent(TObject* Sender, int32_t Code, TObject* Data) {
  TPopupForm::HandleEvent(Sender, Code, Data);
  if (Code == cnClick && Sender && Sender->InheritsFrom(TFrameListItem::ClassInfo())) {
    if (ClickedItem) ClickedItem->GetEvents()->Unsubscribe(cnDisposing, this);
    ClickedItem = MenuList()->ActiveItem();
    if (ClickedItem) ClickedItem->GetEvents()->Subscribe(cnDisposing, this);
    ItemClicked = true;
    ClosePopup(this);
  } else if (Code == cnDisposing && Sender && Sender == ClickedItem) {
    ClickedItem = nullptr;
  }
}

void TPopupMenu::Closed() {
  // Only a click of this showing counts: an item kept from an earlier one
  // (a list not rebuilt) must not turn a cancel into a choice.
  const bool Clicked = std::exchange(ItemClicked, false) && ClickedItem;
  if (Clicked) ClickedItem->SetFocus();
  Cancelled = !Clicked;
  TPopupForm::Closed();
}

TFrameList* TPopupMenu::MenuList() { return ListBox ? ListBox->List : nullptr; }

TFrameListItem* TPopupMenu::AddItem(const UnicodeString& Text) {
  TFrameListItem* Item = MenuList()->AddItem(Text);
  if (Item) Item->GetEvents()->Subscribe(cnClick, this);
  return Item;
}

void TPopupMenu::AddSeparator() {
  TFrameList* L = MenuList();
  L->InsertDivider(L->Count(), -1);
}

int32_t TPopupMenu::SelectedIndex() {
  TFrameList* L = MenuList();
  TFrameListItem* Item = L ? L->ActiveItem() : nullptr;
  if (!Item || Item->InheritsFrom(TDivItem::ClassInfo())) return -1;
  return L->ActiveIndex();
}

void TPopupMenu::FitSize(int32_t MinWidth) {
  const TRect B = TFormServices::GetBoundsRect(Services);
  // The minimum less the window's extra width and the 1-pixel border.
  const int32_t A = MinWidth + B.Left + Width - B.Right - 2;
  int32_t W = std::max(ListBox->GetPreferredWidth(), A);
  int32_t H = MenuList()->SizeToWidth(W);
  if (H > MaxHeight) {
    ListBox->SetSize(W, MaxHeight);
    // Room for the vertical bar the box now shows.
    W = 2 * W - ListBox->GetClientPanel()->Width;
    H = MaxHeight;
  }
  ListBox->SetSize(W, H);
  SetSize(W + 2, H + 2);
}
