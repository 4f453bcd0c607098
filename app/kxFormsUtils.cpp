#include "app/kxFormsUtils.h"

#include <array>

#include "app/jdScreen.h"
#include "core/kxByteStringLists.h"

namespace {

int32_t Sat32(int64_t V) { return V > INT32_MAX ? INT32_MAX : (V < INT32_MIN ? INT32_MIN : int32_t(V)); }

constexpr std::array<int32_t, 4> HelperEvents{FormEventDisposing, FormNotifyEventId(fnePosChanged),
                                              FormNotifyEventId(fneSizeChanged),
                                              FormNotifyEventId(fneStateChanged)};

}  // namespace

void TFormPosHelper::Create(TKxForm* AForm) {
  TEventHandler::Create();
  SYS_ASSERT(AForm != nullptr, "", "kxFormsUtils", 66);
  Form = AForm;
  if (!Form) return;
  Form->Events->SubscribeList(HelperEvents, this);
  // The form's rectangle now is its normal one until it moves: a form
  // maximized before its first move would otherwise restore to an empty
  // rectangle.
  if (!Form->State.Contains(wfMaximized)) NormalBounds = Form->Bounds;
}

void TFormPosHelper::HandleEvent(TObject*, int32_t Code, TObject*) {
  if (Code == FormEventDisposing) Form = nullptr;
  if (!Form) return;
  const TKxFormState S = Form->State;
  // Leaving the maximized state: whatever rectangle the platform restored,
  // the window returns to its normal one.
  if (LastState.Contains(wfMaximized) && !S.Contains(wfMaximized)) {
    // The SetBounds below notifies this helper again; the state is recorded
    // first so that round sees no transition.
    LastState = S;
    Form->SetBounds(NormalBounds);
    if (!Form) return;
  }
  if (Code == FormNotifyEventId(fneStateChanged)) LastState = S;
  if (S.Contains(wfMaximized)) return;
  NormalBounds = Form->Bounds;
}

TRect TFormPosHelper::GetNormalRect() const {
  return (!Form || Form->State.Contains(wfMaximized)) ? NormalBounds : Form->Bounds;
}

TFormPosHelper* GetFormPosHelper(TKxForm* Form) {
  if (!Form) return nullptr;
  for (int32_t I = 0; I < Form->Objects->GetCount(); ++I) {
    TObject* O = Form->Objects->GetItem(I);
    if (O && O->ClassType()->InheritsFrom(TFormPosHelper::ClassInfo())) return static_cast<TFormPosHelper*>(O);
  }
  TFormPosHelper* H = New<TFormPosHelper>(Form);
  Form->Objects->Add(H);
  return H;
}

void GetPlacementText(TFormPosHelper* Helper, TByteString& Text) {
  const TRect N = Helper->GetNormalRect();
  const std::array<int32_t, 5> Items{N.Left, N.Top, RectWidth(N), RectHeight(N),
                                     Helper->LastState.Contains(wfMaximized) ? 1 : 0};
  Text = TByteString::JoinIntegers(Items, 0, int32_t(Items.size()), ',');
}

void SetPlacementText(TFormPosHelper* Helper, const TByteString& Text) {
  const TRect N = Helper->GetNormalRect();
  const int64_t NW = int64_t(N.Right) - N.Left, NH = int64_t(N.Bottom) - N.Top;
  TCommaList L;
  L.Init(Text, ',');
  const int32_t Left = L.GetIntDef(0, N.Left);
  const int32_t Top = L.GetIntDef(1, N.Top);
  int64_t Width = L.GetIntDef(2, RectWidth(N));
  int64_t Height = L.GetIntDef(3, RectHeight(N));
  // An empty or inverted size would make a window nobody can reach.
  if (Width <= 0) Width = NW;
  if (Height <= 0) Height = NH;
  const TRect R{Left, Top, Sat32(Left + Width), Sat32(Top + Height)};
  TKxForm* Form = Helper->Form;
  if (Form) {
    if (L.GetBoolDef(4, false)) {
      Form->SetBounds(Screen()->GetDesktopRect());
      TKxFormState S = Form->State;
      Form->SetWindowState(S.Include(wfMaximized));
    } else {
      TKxFormState S = Form->State;
      Form->SetWindowState(S.Exclude(wfMaximized));
      Form->SetBounds(R);
    }
  }
  Helper->NormalBounds = R;
}
