#pragma once
// Open and save panels, shaped as the AppKit panels the framework's file
// dialogs are written against: options, a directory, a name, allowed file
// types, a modal run, and the chosen paths or URL.
//
// How a panel is run is the backend's (PanelRunFunc, set at start): on X11 a
// dialog program (zenity, else kdialog; DialogPrograms.h), headless a script.
// Paths are the bytes the system uses (names keep their raw bytes). A save
// panel's URL is "file://" and the path percent-encoded byte by byte, as a
// file URL's absolute string is. Main thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/HookSlot.h"

namespace platform {

inline constexpr int32_t PanelCancelResponse = 0;
inline constexpr int32_t PanelOKResponse = 1;

// What a panel asks.
struct PanelRequest {
  bool Save = false;
  bool CanChooseFiles = true;
  bool CanChooseDirectories = false;
  bool AllowsMultipleSelection = false;
  std::string Directory;                      // path bytes; "" for none
  std::u16string NameField;                   // the proposed name (save panels)
  std::vector<std::u16string> AllowedTypes;   // extensions; empty allows every type
};

// Runs Request; the response and, for OK, the chosen paths (absolute).
using PanelRunProc = int32_t (*)(const PanelRequest& Request, std::vector<std::string>& Paths);
extern THookSlot<PanelRunProc> PanelRunFunc;

class SavePanel {
 public:
  SavePanel() { FRequest.Save = true; }
  virtual ~SavePanel() = default;

  void SetDirectory(const std::string& Path) { FRequest.Directory = Path; }
  void SetNameFieldStringValue(const std::u16string& Name) { FRequest.NameField = Name; }
  // Empty allows every type.
  void SetAllowedFileTypes(const std::vector<std::u16string>& Types) { FRequest.AllowedTypes = Types; }
  const PanelRequest& Request() const { return FRequest; }
  // Runs the panel through PanelRunFunc (Cancel without one).
  int32_t RunModal();
  // "file://" and the first chosen path, percent-encoded; "" before an OK.
  std::string URL() const;

 protected:
  PanelRequest FRequest;
  std::vector<std::string> FPaths;
};

class OpenPanel final : public SavePanel {
 public:
  OpenPanel() { FRequest.Save = false; }
  void SetCanChooseFiles(bool Value) { FRequest.CanChooseFiles = Value; }
  void SetCanChooseDirectories(bool Value) { FRequest.CanChooseDirectories = Value; }
  void SetAllowsMultipleSelection(bool Value) { FRequest.AllowsMultipleSelection = Value; }
  // The chosen paths, in the order given.
  const std::vector<std::string>& Paths() const { return FPaths; }
};

// Every byte but A-Z a-z 0-9 - . _ ~ / as %XX (upper-case hex).
std::string PercentEncodePath(std::string_view Path);

// Headless: each run takes the next scripted answer (Cancel when none is
// left) and records its request.
void ScriptPanelAnswer(int32_t Response, std::vector<std::string> Paths);
const std::vector<PanelRequest>& HeadlessPanelRequests();
void ResetHeadlessPanels();
int32_t HeadlessRunPanel(const PanelRequest& Request, std::vector<std::string>& Paths);

}  // namespace platform
