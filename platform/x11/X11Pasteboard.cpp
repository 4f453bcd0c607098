#include "platform/x11/X11Pasteboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "platform/Utf8.h"
#include "platform/x11/X11App.h"
#include "platform/x11/X11Selection.h"

namespace platform {

struct X11Pasteboard::Match {
  Window Win;
  int Type;
  Atom What;       // SelectionNotify: the target; PropertyNotify: the property
  int State = 0;   // PropertyNotify: PropertyNewValue or PropertyDelete
};

namespace {

using Clock = std::chrono::steady_clock;

Bool IsMatch(Display*, XEvent* E, XPointer Arg) {
  const auto& M = *reinterpret_cast<const X11Pasteboard::Match*>(Arg);
  if (E->xany.window != M.Win || E->type != M.Type) return False;
  if (M.Type == SelectionNotify) return E->xselection.target == M.What;
  if (M.Type == PropertyNotify) return E->xproperty.atom == M.What && E->xproperty.state == M.State;
  return True;
}

struct XFreeDeleter {
  void operator()(unsigned char* P) const {
    if (P) XFree(P);
  }
};

// A property read with its bytes kept until the reader is done.
struct OwnedProperty {
  XPropertyData Data;
  std::unique_ptr<unsigned char, XFreeDeleter> Bytes;
};

// Reads (and with Delete deletes) Prop of W, asking for no more than Room
// bytes: a longer property gives false (and is deleted with Delete), so
// nothing above the caps is ever allocated.
bool ReadProperty(Display* D, Window W, Atom Prop, uint64_t Room, OwnedProperty& Out, bool Delete = true) {
  Atom Type = None;
  int Format = 0;
  unsigned long Count = 0, After = 0;
  unsigned char* Raw = nullptr;
  const long Longs = long(Room / 4 + 1);
  if (XGetWindowProperty(D, W, Prop, 0, Longs, Delete ? True : False, AnyPropertyType, &Type, &Format, &Count,
                         &After, &Raw) != Success)
    return false;
  Out.Bytes.reset(Raw);
  if (After > 0) {
    // The server keeps a property it did not hand over whole.
    if (Delete) XDeleteProperty(D, W, Prop);
    return false;
  }
  Out.Data.Type = uint32_t(Type);
  Out.Data.Format = Format;
  Out.Data.Count = Count;
  Out.Data.Data = Raw;
  const size_t Item = XPropertyItemBytes(Format);
  Out.Data.Size = Raw && Item ? size_t(Count) * Item : 0;
  if (Type != None && !Item) return false;
  return true;
}

}  // namespace

namespace {

// In the order of the constructor's fields below.
constexpr const char* PasteboardAtomNames[] = {
    "CLIPBOARD",      "TARGETS",        "UTF8_STRING",    "TEXT",           "CLIPBOARD_MANAGER",
    "SAVE_TARGETS",   "image/png",      "INCR",           "KX_SELECTION_0", "KX_SELECTION_1",
    "KX_SELECTION_2", "KX_SELECTION_3", "KX_SELECTION_TIME", "TIMESTAMP",      "MULTIPLE",
    "ATOM_PAIR"};

}  // namespace

std::span<const char* const> X11Pasteboard::AtomNames() { return PasteboardAtomNames; }

X11Pasteboard::X11Pasteboard(Display* D, App* Owner) : FDisplay(D), FApp(Owner) {
  XSetWindowAttributes A{};
  A.event_mask = PropertyChangeMask;
  FWindow = XCreateWindow(D, DefaultRootWindow(D), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask, &A);
  // All in one round trip (see InternAtoms), none when they were interned ahead.
  static_assert(PropertyCount == 4, "one KX_SELECTION_ name for each transfer property");
  unsigned long* const Fields[] = {&FClipboard,     &FTargets,       &FUtf8,          &FText,          &FManager,
                                   &FSaveTargets,   &FPng,           &FIncr,          &FProperties[0], &FProperties[1],
                                   &FProperties[2], &FProperties[3], &FTimeProperty,  &FTimestamp,
                                   &FMultiple,      &FAtomPair};
  static_assert(std::size(Fields) == std::size(PasteboardAtomNames));
  std::pair<unsigned long*, const char*> Wanted[std::size(Fields)];
  for (size_t I = 0; I < std::size(Fields); ++I) Wanted[I] = {Fields[I], PasteboardAtomNames[I]};
  InternAtoms(D, Wanted);
  // Requests as large as the server takes without BIG-REQUESTS, less room
  // for the request's own header; larger data goes by INCR.
  FChunk = std::max<size_t>(size_t(XMaxRequestSize(D)) * 4, 4096) - 1024;
  int ErrorBase = 0;
  if (XFixesQueryExtension(D, &FFixesEventBase, &ErrorBase)) {
    XFixesSelectSelectionInput(D, FWindow, FClipboard,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
  } else {
    FFixesEventBase = -1;
  }
  if (FApp) FApp->SetWindowSink(FWindow, this);
  XFlush(D);
}

X11Pasteboard::~X11Pasteboard() {
  if (FApp) FApp->SetWindowSink(FWindow, nullptr);
  HandOverToManager();
  if (FOwned) XSetSelectionOwner(FDisplay, FClipboard, None, FOwnedSince);
  XDestroyWindow(FDisplay, FWindow);
  XFlush(FDisplay);
}

void X11Pasteboard::HandleEvent(const Event& E) {
  XEvent X;
  std::memcpy(&X, E.NativeRecord(), sizeof X);
  Handle(X);
  // Reported from the pump only, never from inside an operation that drains
  // our events, so no listener re-enters the pasteboard.
  if (std::exchange(FChangeToReport, false) && PasteboardChangedFunc.Assigned()) PasteboardChangedFunc();
}

void X11Pasteboard::Handle(XEvent& E) {
  if (E.type == SelectionRequest) {
    Serve(E);
  } else if (E.type == SelectionClear) {
    if (E.xselectionclear.selection == FClipboard && E.xselectionclear.window == FWindow) {
      FOwned = false;
      FEntry = EntryNone;
      FBytes.clear();
      FBytes.shrink_to_fit();
    }
  } else if (FFixesEventBase >= 0 && E.type == FFixesEventBase + XFixesSelectionNotify) {
    const auto& N = reinterpret_cast<const XFixesSelectionNotifyEvent&>(E);
    // Our own taking was counted when we took it.
    if (N.selection == FClipboard && N.owner != FWindow) {
      ++FChangeCount;
      FChangeToReport = true;
    }
  }
}

void X11Pasteboard::DrainOwnEvents() {
  struct Own {
    Window Win;
    int FixesType;
  } O{FWindow, FFixesEventBase >= 0 ? FFixesEventBase + XFixesSelectionNotify : -1};
  auto Pred = [](Display*, XEvent* E, XPointer Arg) -> Bool {
    const auto& Me = *reinterpret_cast<const Own*>(Arg);
    if (E->xany.window != Me.Win) return False;
    return E->type == SelectionRequest || E->type == SelectionClear || E->type == Me.FixesType;
  };
  XEvent E;
  while (XCheckIfEvent(FDisplay, &E, Pred, reinterpret_cast<XPointer>(&O))) Handle(E);
}

bool X11Pasteboard::WaitFor(const Match& M, XEvent& Out, int32_t Ms) {
  const Clock::time_point Deadline = Clock::now() + std::chrono::milliseconds(Ms);
  auto* Arg = reinterpret_cast<XPointer>(const_cast<Match*>(&M));
  for (;;) {
    // Takes the matching event from Xlib's queue or the socket, flushing
    // our requests first; every other event stays queued for the pump.
    if (XCheckIfEvent(FDisplay, &Out, IsMatch, Arg)) return true;
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
    if (Left <= 0) return false;
    pollfd Fd{ConnectionNumber(FDisplay), POLLIN, 0};
    poll(&Fd, 1, int(std::min<long long>(Left, Ms)));
  }
}

unsigned long X11Pasteboard::ServerTime() {
  // A zero-length append changes nothing but reports the server's time.
  XChangeProperty(FDisplay, FWindow, FTimeProperty, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent E;
  if (WaitFor(Match{FWindow, PropertyNotify, FTimeProperty, PropertyNewValue}, E)) return E.xproperty.time;
  return CurrentTime;
}

int32_t X11Pasteboard::ChangeCount() {
  DrainOwnEvents();
  return FChangeCount;
}

bool X11Pasteboard::Take(Entry Kind, std::vector<uint8_t> Bytes) {
  DrainOwnEvents();
  const unsigned long Time = ServerTime();
  XSetSelectionOwner(FDisplay, FClipboard, FWindow, Time);
  if (XGetSelectionOwner(FDisplay, FClipboard) != FWindow) return false;
  FOwned = true;
  FOwnedSince = Time;
  FEntry = Kind;
  FBytes = std::move(Bytes);
  ++FChangeCount;
  return true;
}

bool X11Pasteboard::SetString(const std::u16string& Text, PasteboardType Type) {
  if (Type != PasteboardTypeString) return false;
  const std::string Utf8 = Utf8FromText(Text);
  return Take(EntryText, std::vector<uint8_t>(Utf8.begin(), Utf8.end()));
}

bool X11Pasteboard::SetData(std::span<const uint8_t> Data, PasteboardType Type) {
  if (Type != PasteboardTypePng) return false;
  return Take(EntryPng, std::vector<uint8_t>(Data.begin(), Data.end()));
}

bool X11Pasteboard::StringForType(PasteboardType Type, std::u16string& Text) {
  Text.clear();
  if (Type != PasteboardTypeString) return false;
  DrainOwnEvents();
  if (FOwned) {
    if (FEntry != EntryText) return false;
    Text = TextFromUtf8({reinterpret_cast<const char*>(FBytes.data()), FBytes.size()});
    return true;
  }
  std::vector<uint32_t> Targets;
  if (!AskTargets(Targets)) return false;
  auto Offers = [&](unsigned long A) { return std::find(Targets.begin(), Targets.end(), uint32_t(A)) != Targets.end(); };
  unsigned long Target = None;
  for (const unsigned long T : {FUtf8, (unsigned long)XA_STRING, FText})
    if (Target == None && Offers(T)) Target = T;
  if (Target == None) return false;
  std::vector<uint8_t> Bytes;
  unsigned long Got = None;
  if (!Convert(Target, Bytes, Got)) return false;
  const std::string_view View(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
  if (Got == FUtf8) Text = TextFromUtf8(View);
  else if (Got == XA_STRING) Text = TextFromLatin1(View);
  else return false;  // a type we cannot read (COMPOUND_TEXT, ...)
  return true;
}

bool X11Pasteboard::DataForType(PasteboardType Type, std::vector<uint8_t>& Data) {
  Data.clear();
  if (Type != PasteboardTypePng) return false;
  DrainOwnEvents();
  if (FOwned) {
    if (FEntry != EntryPng) return false;
    Data = FBytes;
    return true;
  }
  std::vector<uint32_t> Targets;
  if (!AskTargets(Targets) || std::find(Targets.begin(), Targets.end(), uint32_t(FPng)) == Targets.end())
    return false;
  unsigned long Got = None;
  if (!Convert(FPng, Data, Got) || Got != FPng) {
    Data.clear();
    return false;
  }
  return true;
}

bool X11Pasteboard::Ask(unsigned long Target) {
  // Each request gets the next of a few properties: an owner still sending
  // an INCR transfer we gave up on writes where no later answer is read.
  FProperty = FProperties[FNextProperty];
  FNextProperty = (FNextProperty + 1) % PropertyCount;
  XDeleteProperty(FDisplay, FWindow, FProperty);
  XConvertSelection(FDisplay, FClipboard, Target, FProperty, FWindow, CurrentTime);
  XEvent E;
  // A late answer to an earlier request we gave up on names that request's
  // property: it is skipped, and the wait goes on for ours.
  const Clock::time_point Deadline = Clock::now() + std::chrono::milliseconds(Timeout);
  do {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
    if (Left <= 0 || !WaitFor(Match{FWindow, SelectionNotify, Target}, E, int32_t(Left))) return false;
  } while (E.xselection.property != None && E.xselection.property != FProperty);
  if (E.xselection.property == None) return false;  // refused
  // The owner's writes to our property queued change notices ahead of its
  // answer; they are not the INCR chunks still to come.
  XEvent Stale;
  Match Written{FWindow, PropertyNotify, FProperty, PropertyNewValue};
  while (XCheckIfEvent(FDisplay, &Stale, IsMatch, reinterpret_cast<XPointer>(&Written))) {
  }
  return true;
}

bool X11Pasteboard::AskTargets(std::vector<uint32_t>& Targets) {
  Targets.clear();
  if (!Ask(FTargets)) return false;
  OwnedProperty P;
  if (!ReadProperty(FDisplay, FWindow, FProperty, MaxTargetsBytes, P)) return false;
  Targets = DecodeTargets(P.Data);
  return !Targets.empty();
}

bool X11Pasteboard::Convert(unsigned long Target, std::vector<uint8_t>& Bytes, unsigned long& Type) {
  Bytes.clear();
  Type = None;
  if (!Ask(Target)) return false;
  OwnedProperty P;
  if (!ReadProperty(FDisplay, FWindow, FProperty, MaxSelectionBytes, P)) return false;
  if (P.Data.Type == FIncr) {
    uint64_t Announced = 0;
    // Reading the announcement deleted it, which starts the transfer.
    if (!DecodeIncrSize(P.Data, uint32_t(FIncr), Announced)) return false;
    Bytes.reserve(size_t(Announced));
    if (ReadIncr(Bytes, Type)) return true;
    Bytes.clear();
    return false;
  }
  if (!AppendSelectionChunk(P.Data, Bytes)) {
    Bytes.clear();
    return false;
  }
  Type = P.Data.Type;
  return true;
}

bool X11Pasteboard::ReadIncr(std::vector<uint8_t>& Bytes, unsigned long& ChunkType) {
  ChunkType = None;
  const Match Written{FWindow, PropertyNotify, FProperty, PropertyNewValue};
  for (;;) {
    XEvent E;
    if (!WaitFor(Written, E)) {
      XDeleteProperty(FDisplay, FWindow, FProperty);
      return false;
    }
    OwnedProperty P;
    if (!ReadProperty(FDisplay, FWindow, FProperty, MaxSelectionBytes - Bytes.size(), P)) return false;
    if (P.Data.Type == None) continue;  // deleted again before we read it
    if (ChunkType == None) ChunkType = P.Data.Type;
    if (P.Data.Type != ChunkType) return false;
    if (P.Data.Count == 0) break;  // the closing empty chunk
    if (!AppendSelectionChunk(P.Data, Bytes)) return false;
  }
  return true;
}

std::vector<unsigned long> X11Pasteboard::OfferedTargets() const {
  // Older clients ask for STRING (Latin-1) or TEXT (the owner's choice).
  if (FEntry == EntryText) return {FUtf8, XA_STRING, FText};
  if (FEntry == EntryPng) return {FPng};
  return {};
}

const std::vector<uint8_t>* X11Pasteboard::BytesAs(unsigned long Target, std::vector<uint8_t>& Converted,
                                                   unsigned long& Type) const {
  const std::vector<unsigned long> Offered = OfferedTargets();
  if (std::find(Offered.begin(), Offered.end(), Target) == Offered.end()) return nullptr;
  Type = Target;
  if (Target == FUtf8 || Target == FPng) return &FBytes;
  const std::u16string Text = TextFromUtf8({reinterpret_cast<const char*>(FBytes.data()), FBytes.size()});
  if (Target == FText) {
    // TEXT leaves the encoding to us: Latin-1 when it holds the whole text,
    // else the UTF-8 bytes, typed so.
    if (!std::all_of(Text.begin(), Text.end(), [](char16_t U) { return U < 0x100; })) {
      Type = FUtf8;
      return &FBytes;
    }
    Type = XA_STRING;
  }
  const std::string Latin1 = Latin1FromText(Text);
  Converted.assign(Latin1.begin(), Latin1.end());
  return &Converted;
}

bool X11Pasteboard::Answer(unsigned long Requestor, unsigned long Target, unsigned long Property,
                           std::vector<IncrTransfer>& Incr) {
  if (!IsAtom(Target) || !IsAtom(Property)) return false;
  if (Target == FTargets) {
    std::vector<long> Targets = {long(FTargets), long(FTimestamp), long(FMultiple)};
    for (const unsigned long T : OfferedTargets()) Targets.push_back(long(T));
    XChangeProperty(FDisplay, Requestor, Property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(Targets.data()), int(Targets.size()));
    return true;
  }
  if (Target == FTimestamp) {
    // The time the selection became ours, which requestors compare between owners.
    const long Time = long(FOwnedSince);
    XChangeProperty(FDisplay, Requestor, Property, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&Time), 1);
    return true;
  }
  std::vector<uint8_t> Converted;
  unsigned long Type = None;
  const std::vector<uint8_t>* Data = BytesAs(Target, Converted, Type);
  if (!Data) return false;
  if (Data->size() <= FChunk) {
    XChangeProperty(FDisplay, Requestor, Property, Type, 8, PropModeReplace, Data->data(), int(Data->size()));
    return true;
  }
  const long Size = long(std::min<size_t>(Data->size(), 0xFFFFFFFFu));
  XChangeProperty(FDisplay, Requestor, Property, FIncr, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&Size), 1);
  const bool Own = Data == &Converted;
  Incr.push_back({Property, Type, Own, Own ? std::move(Converted) : std::vector<uint8_t>()});
  return true;
}

bool X11Pasteboard::AnswerMultiple(unsigned long Requestor, unsigned long Property, std::vector<IncrTransfer>& Incr) {
  if (!IsAtom(Property)) return false;
  // The requestor's property stays: it reads the pairs back and deletes it.
  OwnedProperty P;
  if (!ReadProperty(FDisplay, Requestor, Property, MaxTargetsBytes, P, false)) return false;
  std::vector<std::pair<uint32_t, uint32_t>> Pairs = DecodeAtomPairs(P.Data, uint32_t(FAtomPair));
  if (Pairs.empty()) return false;
  bool Refused = false;
  for (auto& [Target, Into] : Pairs) {
    // A MULTIPLE inside MULTIPLE, or a pair naming the request's own
    // property, would overwrite the pairs being answered.
    if (Target != FMultiple && Into != Property && Answer(Requestor, Target, Into, Incr)) continue;
    Into = None;
    Refused = true;
  }
  if (Refused) {
    std::vector<long> Items;
    for (const auto& [Target, Into] : Pairs) Items.insert(Items.end(), {long(Target), long(Into)});
    XChangeProperty(FDisplay, Requestor, Property, P.Data.Type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(Items.data()), int(Items.size()));
  }
  return true;
}

void X11Pasteboard::Serve(XEvent& Request) {
  const XSelectionRequestEvent& R = Request.xselectionrequest;
  XSelectionEvent N{};
  N.type = SelectionNotify;
  N.display = FDisplay;
  N.requestor = R.requestor;
  N.selection = R.selection;
  N.target = R.target;
  N.time = R.time;
  N.property = None;
  const bool Ours = R.selection == FClipboard && R.owner == FWindow && FOwned && FEntry != EntryNone;
  std::vector<IncrTransfer> Incr;
  if (Ours && R.target == FMultiple) {
    // The pairs are in the request's property; a request naming none is malformed.
    if (AnswerMultiple(R.requestor, R.property, Incr)) N.property = R.property;
  } else if (Ours) {
    // Obsolete requestors name no property: the target's name serves.
    const Atom Prop = R.property != None ? R.property : R.target;
    if (Answer(R.requestor, R.target, Prop, Incr)) N.property = Prop;
  }
  // The requestor's deletions ask for each next chunk.
  if (!Incr.empty()) XSelectInput(FDisplay, R.requestor, PropertyChangeMask);
  XSendEvent(FDisplay, R.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&N));
  XFlush(FDisplay);
  if (Incr.empty()) return;
  // Nothing else runs while we send, so the entry cannot change under way.
  // One transfer after the other: a deletion of a later one's property
  // waits in the queue until its turn.
  for (const IncrTransfer& T : Incr)
    if (!SendIncr(R.requestor, T.Property, T.Type, T.OwnBytes ? T.Converted : FBytes)) break;
  XSelectInput(FDisplay, R.requestor, NoEventMask);
  XFlush(FDisplay);
}

bool X11Pasteboard::HandOverToManager() {
  DrainOwnEvents();
  if (!FOwned || FEntry == EntryNone || XGetSelectionOwner(FDisplay, FManager) == None) return false;
  // The targets the manager is to keep, in a property of our window; the
  // manager asks for each of them and answers SAVE_TARGETS when it is done.
  std::vector<long> Save;
  for (const unsigned long T : OfferedTargets()) Save.push_back(long(T));
  const Atom Prop = FProperties[FNextProperty];
  FNextProperty = (FNextProperty + 1) % PropertyCount;
  XChangeProperty(FDisplay, FWindow, Prop, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(Save.data()), int(Save.size()));
  XConvertSelection(FDisplay, FManager, FSaveTargets, Prop, FWindow, FOwnedSince);
  XFlush(FDisplay);
  struct Own {
    Window Win;
    Atom Manager;
  } O{FWindow, FManager};
  auto Pred = [](Display*, XEvent* E, XPointer Arg) -> Bool {
    const auto& Me = *reinterpret_cast<const Own*>(Arg);
    if (E->xany.window != Me.Win) return False;
    return E->type == SelectionRequest || E->type == SelectionClear ||
           (E->type == SelectionNotify && E->xselection.selection == Me.Manager);
  };
  // Meanwhile the manager's requests are served; nothing else runs.
  const Clock::time_point Deadline = Clock::now() + std::chrono::milliseconds(HandOverTimeout);
  for (;;) {
    XEvent E;
    if (XCheckIfEvent(FDisplay, &E, Pred, reinterpret_cast<XPointer>(&O))) {
      if (E.type != SelectionNotify) {
        Handle(E);
        continue;
      }
      XDeleteProperty(FDisplay, FWindow, Prop);
      return E.xselection.property != None;
    }
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
    if (Left <= 0) break;
    pollfd Fd{ConnectionNumber(FDisplay), POLLIN, 0};
    poll(&Fd, 1, int(Left));
  }
  XDeleteProperty(FDisplay, FWindow, Prop);
  return false;
}

bool X11Pasteboard::SendIncr(unsigned long Requestor, unsigned long Property, unsigned long Type,
                             const std::vector<uint8_t>& Bytes) {
  const Match Deleted{Requestor, PropertyNotify, Property, PropertyDelete};
  size_t At = 0;
  for (;;) {
    XEvent E;
    if (!WaitFor(Deleted, E, ChunkTimeout)) return false;  // the requestor stopped asking
    const size_t Len = std::min(FChunk, Bytes.size() - At);
    XChangeProperty(FDisplay, Requestor, Property, Type, 8, PropModeReplace, Bytes.data() + At, int(Len));
    XFlush(FDisplay);
    At += Len;
    if (Len == 0) return true;
  }
}

}  // namespace platform
