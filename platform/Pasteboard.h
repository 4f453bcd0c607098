#pragma once
// The general pasteboard: the system clipboard as the framework's clipboard
// sees it. Each put replaces the whole content with one entry (a text or PNG
// image bytes) and adds one to the change count, which is how readers notice
// that another writer, or another program, changed it.
//
// Every operation is synchronous and reports failure in its result: a backend
// that asks another program for the data (the X11 CLIPBOARD selection) waits
// a bounded time and answers false when none came. Main thread only.
//
// The backend is installed through GeneralPasteboardFunc; its default is the
// in-process pasteboard (PasteboardInProcess.h), so no caller chooses by
// backend. Tests install their own with THookGuard.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/HookSlot.h"

namespace platform {

enum PasteboardType : uint8_t {
  PasteboardTypeString,  // UTF-16 text
  PasteboardTypePng,     // PNG bytes of an RGBA image
};

class Pasteboard {
 public:
  // The pasteboard GeneralPasteboardFunc gives.
  static Pasteboard* General();

  // Counts the puts (of any writer) since the pasteboard was made.
  virtual int32_t ChangeCount() = 0;
  // The content's text when it holds one of Type; false (Text empty) otherwise.
  virtual bool StringForType(PasteboardType Type, std::u16string& Text) = 0;
  // Replaces the content with Text as Type; false when refused.
  virtual bool SetString(const std::u16string& Text, PasteboardType Type) = 0;
  // The content's bytes when it holds data of Type; false (Data empty) otherwise.
  virtual bool DataForType(PasteboardType Type, std::vector<uint8_t>& Data) = 0;
  // Replaces the content with Data as Type; false when refused.
  virtual bool SetData(std::span<const uint8_t> Data, PasteboardType Type) = 0;
  // True when the backend learns of other writers' changes as they happen and
  // calls PasteboardChangedFunc for each (from the application's pump, on the
  // main thread), so a reader need not poll ChangeCount; the base cannot.
  virtual bool ReportsChanges() { return false; }

 protected:
  ~Pasteboard() = default;
};

using GeneralPasteboardProc = Pasteboard* (*)();
// The in-process pasteboard of PasteboardInProcess.h.
Pasteboard* InProcessGeneralPasteboard();
extern THookSlot<GeneralPasteboardProc> GeneralPasteboardFunc;

// Called by a pasteboard that ReportsChanges when another writer changed its
// content; nil: nobody listens.
using PasteboardChangedProc = void (*)();
extern THookSlot<PasteboardChangedProc> PasteboardChangedFunc;

}  // namespace platform
