#pragma once
// The general pasteboard on X11: the CLIPBOARD selection, owned through a
// hidden window of ours.
//
// Putting takes the selection and keeps the entry (UTF-8 text or PNG bytes);
// other clients' requests are answered from it: TARGETS, TIMESTAMP (the
// server time the selection was taken at, one INTEGER), MULTIPLE (a property
// of (target, property) ATOM_PAIRs, each answered into its property, the
// property of a target we cannot give replaced by None), for a text
// UTF8_STRING, STRING (Latin-1, '?' for each character it cannot hold) and
// TEXT (STRING when Latin-1 holds the text, else UTF-8 typed UTF8_STRING),
// image/png for an image, anything else refused (property None). Data above
// the server's request size goes by INCR (in a MULTIPLE answer too, one
// transfer after the other). At the end, a clipboard manager
// (the owner of CLIPBOARD_MANAGER) is asked to keep the entry (SAVE_TARGETS),
// with a bounded wait.
//
// Reading asks the owner (when it is not us) and waits at most Timeout ms of
// the monotonic clock for each answer, taking only the events of the hidden
// window (and, while sending by INCR, the requestor's property changes): no
// other event is dispatched meanwhile, so no handler re-enters the
// pasteboard. TARGETS is asked first; a text is then read as the first of
// UTF8_STRING, STRING and TEXT the owner offers. A late, missing or malformed answer, or an INCR transfer that
// stops, gives nothing.
//
// The change count moves when we take the selection and when XFixes reports
// another owner (or none); our own ownership's notice is not counted twice.
// With XFixes the pasteboard ReportsChanges: another owner's notice, once the
// pump hands it over, calls PasteboardChangedFunc, so nobody has to poll.
// Main thread only, on the application's connection.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/App.h"
#include "platform/Pasteboard.h"

struct _XDisplay;
union _XEvent;

namespace platform {

class X11Pasteboard final : public Pasteboard, public WindowEventSink {
 public:
  // Makes the hidden window on D and registers it with Owner's window table
  // (nil: the caller drains events through the operations alone).
  explicit X11Pasteboard(_XDisplay* D, App* Owner);
  // The names of the atoms the pasteboard interns when it is made, for a
  // caller that interns them ahead in a round trip of its own.
  static std::span<const char* const> AtomNames();
  ~X11Pasteboard() override;

  int32_t ChangeCount() override;
  bool StringForType(PasteboardType Type, std::u16string& Text) override;
  bool SetString(const std::u16string& Text, PasteboardType Type) override;
  bool DataForType(PasteboardType Type, std::vector<uint8_t>& Data) override;
  bool SetData(std::span<const uint8_t> Data, PasteboardType Type) override;
  bool ReportsChanges() override { return FFixesEventBase >= 0; }

  // The hidden window's events, from the application's pump.
  void HandleEvent(const Event& E) override;

  // The most bytes a TARGETS answer may have.
  static constexpr uint64_t MaxTargetsBytes = 4096;
  // The longest wait for one answer (ms).
  static constexpr int32_t Timeout = 500;
  // The longest a requestor may take to ask for each chunk of an INCR
  // transfer we send (ms): a busy requestor pauses between chunks and
  // between the transfers of a MULTIPLE answer, and cut short, the transfer
  // is lost to it; only a requestor that died holds our window this long.
  static constexpr int32_t ChunkTimeout = 2000;
  // The longest a clipboard manager may take to save our entry at exit (ms).
  static constexpr int32_t HandOverTimeout = 2000;

  // When we own the CLIPBOARD and a clipboard manager runs (CLIPBOARD_MANAGER
  // has an owner), asks it to keep our entry (SAVE_TARGETS) and serves its
  // requests until it answers or HandOverTimeout has passed; true when it
  // saved the entry. The destructor calls it, so copied text outlives the
  // program.
  bool HandOverToManager();
  // The hidden window (tests).
  unsigned long WindowId() const { return FWindow; }

  // What a bounded wait takes from the event queue.
  struct Match;

 private:
  enum Entry : uint8_t { EntryNone, EntryText, EntryPng };

  // A transfer by INCR still to send once the request is answered.
  struct IncrTransfer {
    unsigned long Property, Type;
    bool OwnBytes;                // Converted holds them, else the entry
    std::vector<uint8_t> Converted;
  };

  void Handle(_XEvent& E);
  void Serve(_XEvent& Request);
  // Writes Target into Property of Requestor (or announces an INCR transfer
  // of it, added to Incr); false when Target is not one we give.
  bool Answer(unsigned long Requestor, unsigned long Target, unsigned long Property, std::vector<IncrTransfer>& Incr);
  // The pairs of a MULTIPLE request, each answered; false when the request's
  // property holds no pairs.
  bool AnswerMultiple(unsigned long Requestor, unsigned long Property, std::vector<IncrTransfer>& Incr);
  // The targets the entry is offered as (TARGETS aside).
  std::vector<unsigned long> OfferedTargets() const;
  // The entry's bytes as Target (the entry itself, or Converted filled) and
  // the type to give them; null when Target is not offered.
  const std::vector<uint8_t>* BytesAs(unsigned long Target, std::vector<uint8_t>& Converted,
                                      unsigned long& Type) const;
  bool SendIncr(unsigned long Requestor, unsigned long Property, unsigned long Type,
                const std::vector<uint8_t>& Bytes);
  void DrainOwnEvents();
  bool Take(Entry Kind, std::vector<uint8_t> Bytes);
  // Asks the owner for Target; true when it answered in our property.
  bool Ask(unsigned long Target);
  // The owner's TARGETS; false when none came or the answer is malformed.
  bool AskTargets(std::vector<uint32_t>& Targets);
  // The owner's data as Target (directly or by INCR); Type := its type.
  bool Convert(unsigned long Target, std::vector<uint8_t>& Bytes, unsigned long& Type);
  // The chunks of an INCR transfer; Type := the chunks' type.
  bool ReadIncr(std::vector<uint8_t>& Bytes, unsigned long& Type);
  // The first event M matches, waiting at most Ms milliseconds.
  bool WaitFor(const Match& M, _XEvent& Out, int32_t Ms = Timeout);
  unsigned long ServerTime();

  _XDisplay* FDisplay = nullptr;
  App* FApp = nullptr;
  unsigned long FWindow = 0;
  int FFixesEventBase = -1;
  int32_t FChangeCount = 0;
  bool FChangeToReport = false;  // another owner came since the last report
  bool FOwned = false;
  unsigned long FOwnedSince = 0;
  Entry FEntry = EntryNone;
  std::vector<uint8_t> FBytes;  // the entry: UTF-8 text or PNG bytes
  size_t FChunk = 0;            // largest property we write at once
  // Atoms.
  unsigned long FClipboard = 0, FTargets = 0, FUtf8 = 0, FText = 0, FPng = 0, FIncr = 0, FTimeProperty = 0;
  unsigned long FTimestamp = 0, FMultiple = 0, FAtomPair = 0;
  unsigned long FManager = 0, FSaveTargets = 0;
  static constexpr int32_t PropertyCount = 4;
  unsigned long FProperties[PropertyCount] = {};
  int32_t FNextProperty = 0;
  unsigned long FProperty = 0;  // the one the current request uses
};

}  // namespace platform
