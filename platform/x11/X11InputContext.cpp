/*
 * Offers key events to the X input method and turns what it composes into edits on the text
 * client. A key passes through HandleEvent to XFilterEvent; finished text returns later through
 * the commit sink to Commit, while preedit callbacks edit FPreedit, which ShowPreedit passes on as
 * marked text. One XIM is shared by the contexts, and each holds at most one XIC, bound to one
 * window. Active names the context a commit belongs to, so it must be set before the key is
 * filtered. XICs have to be destroyed before the XIM closes.
 */
#include "platform/x11/X11InputContext.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <clocale>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <set>
#include <vector>

#include "platform/App.h"
#include "platform/Utf8.h"
#include "platform/x11/X11App.h"

namespace platform {

namespace {

// The connection's input method, opened once on the first context.
struct SharedMethod {
  Display* D = nullptr;
  XIM Im = nullptr;
  // Remembers a failed open too, so that later keys don't search for a method again; another
  // Display starts over.
  bool Tried = false;
};
SharedMethod Method;
// Filled by the constructor and emptied by the destructor, so that closing the method can reach
// each XIC still open.
std::set<X11InputContext*> Live;
X11InputContext* Active = nullptr;  // the context that handled the last key

XIM OpenMethod(Display* D) {
  if (Method.Tried && Method.D == D) return Method.Im;
  Method = SharedMethod{D, nullptr, true};
  // The locale comes first: the method reads its tables (the Compose file)
  // for the locale it is opened in.
  std::setlocale(LC_CTYPE, "");
  if (!XSupportsLocale()) std::setlocale(LC_CTYPE, "C.UTF-8");
  XSetLocaleModifiers("");
  Method.Im = XOpenIM(D, nullptr, nullptr, nullptr);
  if (!Method.Im) {
    // No server named by XMODIFIERS answered: the built-in local method.
    XSetLocaleModifiers("@im=none");
    Method.Im = XOpenIM(D, nullptr, nullptr, nullptr);
  }
  return Method.Im;
}

// The style to use: on-the-spot callbacks, else the root style, else none.
unsigned long ChooseStyle(XIM Im) {
  XIMStyles* Styles = nullptr;
  // XGetIMValues returns null on success, else the name of the argument that failed.
  if (XGetIMValues(Im, XNQueryInputStyle, &Styles, nullptr) || !Styles) return 0;
  const unsigned long Wanted[] = {XIMPreeditCallbacks | XIMStatusNothing, XIMPreeditNothing | XIMStatusNothing,
                                  XIMPreeditNone | XIMStatusNone};
  unsigned long Chosen = 0;
  // The outer loop follows our order of preference, so the order in which the method lists its
  // styles doesn't matter.
  for (const unsigned long W : Wanted) {
    for (unsigned short I = 0; I < Styles->count_styles && !Chosen; ++I)
      if (Styles->supported_styles[I] == W) Chosen = W;
    if (Chosen) break;
  }
  XFree(Styles);
  return Chosen;
}

// The preedit text of a draw callback as characters.
std::u32string PreeditChars(const XIMText* T) {
  std::u32string Out;
  if (!T || T->length == 0) return Out;
  if (T->encoding_is_wchar) {
    if (!T->string.wide_char) return Out;
    for (unsigned short I = 0; I < T->length; ++I) Out.push_back(char32_t(T->string.wide_char[I]));
    return Out;
  }
  if (!T->string.multi_byte) return Out;
  std::mbstate_t State{};
  const char* P = T->string.multi_byte;
  size_t Left = std::strlen(P);
  // T->length counts characters while Left counts bytes, so both bounds are needed. mbrtowc
  // decodes by the LC_CTYPE locale that OpenMethod set.
  while (Left > 0 && Out.size() < T->length) {
    wchar_t C = 0;
    const size_t N = std::mbrtowc(&C, P, Left, &State);
    // The terminator, an invalid sequence or a cut-off one ends the text; what was decoded before
    // it is kept.
    if (N == 0 || N == size_t(-1) || N == size_t(-2)) break;
    Out.push_back(char32_t(C));
    P += N;
    Left -= N;
  }
  return Out;
}

// Characters appended to Out as UTF-16; one that is no character gives U+FFFD.
void AppendUtf16(std::u16string& Out, std::u32string_view S) {
  for (char32_t C : S) {
    if (C >= 0x10000 && C <= 0x10FFFF) {
      // U+1F600 leaves 0xF600: its upper bits 0x3D give 0xD83D, its lower ten bits 0x200 give
      // 0xDE00.
      C -= 0x10000;
      Out.push_back(char16_t(0xD800 + (C >> 10)));
      Out.push_back(char16_t(0xDC00 + (C & 0x3FF)));
    } else {
      Out.push_back(C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF) ? u'\uFFFD' : char16_t(C));
    }
  }
}

// Marks the time inside an input method's callback.
struct CallbackScope {
  // The former value is put back rather than false, so a nested scope's end doesn't clear the flag
  // for the outer one.
  explicit CallbackScope(bool& F) : Flag(F), Was(F) { Flag = true; }
  ~CallbackScope() { Flag = Was; }
  bool& Flag;
  bool Was;
};

void CommitThunk(void*, XEvent& E) {
  if (Active) Active->Commit(E);
}

}  // namespace

struct X11InputContext::Callbacks {
  XICCallback Start, Done, Draw, Caret;
};

namespace {

int OnStart(XIC, XPointer Me, XPointer) {
  reinterpret_cast<X11InputContext*>(Me)->PreeditStart();
  return -1;  // no length limit
}
// The other callbacks answer nothing; they share XICProc's shape so that no
// cast between function types is needed.
int OnDone(XIC, XPointer Me, XPointer) {
  reinterpret_cast<X11InputContext*>(Me)->PreeditDone();
  return 0;
}
int OnDraw(XIC, XPointer Me, XPointer Data) {
  // A null text becomes an empty string, which makes the draw a plain deletion of chg_length
  // characters.
  const auto* D = reinterpret_cast<const XIMPreeditDrawCallbackStruct*>(Data);
  if (D)
    reinterpret_cast<X11InputContext*>(Me)->PreeditDraw(D->caret, D->chg_first, D->chg_length, PreeditChars(D->text));
  return 0;
}
int OnCaret(XIC, XPointer Me, XPointer Data) {
  const auto* C = reinterpret_cast<const XIMPreeditCaretCallbackStruct*>(Data);
  if (C && C->direction == XIMAbsolutePosition) reinterpret_cast<X11InputContext*>(Me)->PreeditCaret(C->position);
  return 0;
}

}  // namespace

X11InputContext::X11InputContext(TextInputClient* AClient, X11App* App) : InputContext(AClient), FApp(App) {
  Live.insert(this);
}

X11InputContext::~X11InputContext() {
  DestroyContext();
  Live.erase(this);
}

// Opens nothing itself: false until a key event has made some context open the method.
bool X11InputContext::HasInputMethod() const { return FApp && Method.D == FApp->Display() && Method.Im; }

void X11InputContext::DestroyContext() {
  if (FIC) XDestroyIC(FIC);
  FIC = nullptr;
  FWindow = 0;
  FStyle = 0;
  // The sink leads to Active, so both are cleared together; otherwise a late commit would reach a
  // context that is going away.
  if (Active == this) {
    Active = nullptr;
    if (FApp) FApp->SetCommitSink(nullptr, nullptr);
  }
}

bool X11InputContext::EnsureContext(unsigned long Window) {
  // The XIC is tied to its client window; a key from another window drops it and makes a new one.
  if (FIC && FWindow == Window) return true;
  DestroyContext();
  if (!FApp || !Window) return false;
  XIM Im = OpenMethod(FApp->Display());
  if (!Im) return false;
  const unsigned long Style = ChooseStyle(Im);
  if (!Style) return false;
  if (Style & XIMPreeditCallbacks) {
    if (!FCallbacks) FCallbacks = std::make_unique<Callbacks>();
    // Xlib hands this pointer back as the second argument of OnStart, OnDone, OnDraw and OnCaret.
    const XPointer Me = reinterpret_cast<XPointer>(this);
    FCallbacks->Start = {Me, OnStart};
    FCallbacks->Done = {Me, OnDone};
    FCallbacks->Draw = {Me, OnDraw};
    FCallbacks->Caret = {Me, OnCaret};
    XVaNestedList Preedit =
        XVaCreateNestedList(0, XNPreeditStartCallback, &FCallbacks->Start, XNPreeditDoneCallback, &FCallbacks->Done,
                            XNPreeditDrawCallback, &FCallbacks->Draw, XNPreeditCaretCallback, &FCallbacks->Caret, nullptr);
    FIC = XCreateIC(Im, XNInputStyle, Style, XNClientWindow, Window, XNFocusWindow, Window, XNPreeditAttributes,
                    Preedit, nullptr);
    XFree(Preedit);
  } else {
    FIC = XCreateIC(Im, XNInputStyle, Style, XNClientWindow, Window, XNFocusWindow, Window, nullptr);
  }
  if (!FIC) return false;
  FWindow = Window;
  FStyle = Style;
  XSetICFocus(FIC);
  PlaceSpot();
  return true;
}

bool X11InputContext::HandleEvent(const Event& E) {
  if (E.Type() != EventType::KeyDown && E.Type() != EventType::KeyUp) return false;
  const XEvent* Raw = FApp ? FApp->LastKeyEvent() : nullptr;
  if (!Raw || (Raw->type != KeyPress && Raw->type != KeyRelease)) return false;
  if (!EnsureContext(Raw->xkey.window)) return false;
  // Another context handled the last key: commits are routed here from now on, and the input focus
  // moves to this XIC.
  if (Active != this) {
    Active = this;
    FApp->SetCommitSink(CommitThunk, nullptr);
    XSetICFocus(FIC);
  }
  // XFilterEvent takes a mutable event, so it gets a copy and the application's record stays as it
  // was.
  XEvent Copy = *Raw;
  return XFilterEvent(&Copy, None) == True;
}

void X11InputContext::Commit(XEvent& E) {
  if (!FIC || E.type != KeyPress) return;
  std::vector<char> Buf(64);
  KeySym Sym = NoSymbol;
  Status S = 0;
  int N = Xutf8LookupString(FIC, &E.xkey, Buf.data(), int(Buf.size()), &Sym, &S);
  // On overflow N is the size needed, and the lookup is repeated with a larger buffer: 100 bytes
  // get one of 101.
  if (S == XBufferOverflow && N > 0 && N < (1 << 20)) {
    Buf.resize(size_t(N) + 1);
    N = Xutf8LookupString(FIC, &E.xkey, Buf.data(), int(Buf.size()), &Sym, &S);
  }
  if ((S != XLookupChars && S != XLookupBoth) || N <= 0 || size_t(N) > Buf.size()) return;
  FPreedit.clear();
  FCaret = 0;
  // A DiscardMarkedText call that the client makes during the insertion returns at once and
  // doesn't reset the XIC.
  const CallbackScope Scope(FInCallback);
  FClient->InsertText(TextFromUtf8({Buf.data(), size_t(N)}), {NotFound, 0});
}

void X11InputContext::DiscardMarkedText() {
  // The client ending the composition the method itself just changed (its
  // unmark after preedit done) is no request to drop anything.
  if (FInCallback) return;
  ++FDiscards;
  FPreedit.clear();
  FCaret = 0;
  if (!FIC) return;
  // The reset returns the unfinished text, or null; it is dropped, but the string is ours to free.
  if (char* Left = Xutf8ResetIC(FIC)) XFree(Left);
}

void X11InputContext::InvalidateCharacterCoordinates() { PlaceSpot(); }

void X11InputContext::PlaceSpot() {
  if (!FIC || !FApp) return;
  const TextRange Sel = FClient->SelectedRange();
  if (Sel.Location == NotFound) return;
  TextRange Actual{NotFound, 0};
  // An empty range at the selection's end asks for the caret's rectangle. Its origin goes from
  // screen points to a root pixel, then to the window's own pixels, which the spot is measured in.
  const CGRect R = FClient->FirstRect({Sel.Location + Sel.Length, 0}, Actual);
  int32_t RootX = 0, RootY = 0;
  FApp->Input().RootPixelOf(R.origin.x, R.origin.y, RootX, RootY);
  Display* D = FApp->Display();
  int X = 0, Y = 0;
  ::Window Child = 0;
  if (!XTranslateCoordinates(D, DefaultRootWindow(D), FWindow, RootX, RootY, &X, &Y, &Child)) return;
  FSpotX = X;
  FSpotY = Y;
  XPoint Spot{short(X), short(Y)};
  XVaNestedList Preedit = XVaCreateNestedList(0, XNSpotLocation, &Spot, nullptr);
  // Styles without a spot refuse it; nothing else changes then.
  XSetICValues(FIC, XNPreeditAttributes, Preedit, nullptr);
  XFree(Preedit);
}

void X11InputContext::PreeditStart() {
  FPreedit.clear();
  FCaret = 0;
}

void X11InputContext::PreeditDraw(int32_t Caret, int32_t First, int32_t Length, std::u32string_view Text) {
  // The method's positions are characters; anything outside the text is
  // held inside it.
  const CallbackScope Scope(FInCallback);
  const size_t Size = FPreedit.size();
  // With 5 characters, First 3 and Length 10 give At 3 and Len 2. The caret is limited only after
  // the replacement, against the new size.
  const size_t At = First < 0 ? 0 : std::min(size_t(First), Size);
  const size_t Len = Length < 0 ? 0 : std::min(size_t(Length), Size - At);
  FPreedit.replace(At, Len, Text);
  FCaret = Caret < 0 ? 0 : int32_t(std::min(size_t(Caret), FPreedit.size()));
  ShowPreedit();
}

void X11InputContext::PreeditCaret(int32_t Caret) {
  const CallbackScope Scope(FInCallback);
  FCaret = Caret < 0 ? 0 : int32_t(std::min(size_t(Caret), FPreedit.size()));
  ShowPreedit();
}

void X11InputContext::PreeditDone() {
  const CallbackScope Scope(FInCallback);
  // The copy is emptied first, so it already agrees with the client when UnmarkText runs.
  FPreedit.clear();
  FCaret = 0;
  FClient->UnmarkText();
}

void X11InputContext::ShowPreedit() {
  // The caret's unit offset is the length of the text before it.
  const std::u32string_view Chars(FPreedit);
  std::u16string Text;
  // FCaret must not exceed the text's length, or substr throws; the callbacks limit it before
  // coming here. With U+1F600 before the caret, FCaret 1 becomes unit offset 2.
  AppendUtf16(Text, Chars.substr(0, size_t(FCaret)));
  const int64_t Caret = int64_t(Text.size());
  AppendUtf16(Text, Chars.substr(size_t(FCaret)));
  FClient->SetMarkedText(Text, {Caret, 0}, {NotFound, 0});
}

std::unique_ptr<InputContext> NewX11InputContext(TextInputClient* Client) {
  // When the application is no X11App the cast gives null, and the context then handles no key.
  return std::make_unique<X11InputContext>(Client, dynamic_cast<X11App*>(AppHook.Get()));
}

void CloseX11InputMethod() {
  // DestroyContext leaves Live unchanged, so the loop stays valid. The contexts themselves live
  // on, and the reset below lets a later key open a method again.
  for (X11InputContext* C : Live) C->DestroyContext();
  if (Method.Im) XCloseIM(Method.Im);
  Method = SharedMethod{};
}

}  // namespace platform
