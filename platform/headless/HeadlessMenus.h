#pragma once
// Pop-up menus without a display: each pop-up takes the next scripted answer
// and records what it showed. An answer is a path of item indexes: every index
// but the last opens that item's sub-menu (its delegate is told, as when the
// pointer enters it), the last clicks its item. An empty path, an index that
// names no enabled item, or no script at all dismisses the menu. Main thread
// only; tests reset the script and the record.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Menu.h"

namespace platform {

struct HeadlessPopUp {
  std::vector<std::u16string> Titles;     // the items' titles ("-" for separators)
  std::vector<std::u16string> Keys;       // the items' key equivalents
  std::vector<uint64_t> KeyMasks;         // and their modifier masks
  std::vector<std::u16string> Shortcuts;  // the shortcut column (KeyEquivalentText)
  std::vector<bool> Enabled;
  std::vector<int32_t> States;
  CGPoint Location{};
  View* InView = nullptr;
  double Height = 0;
};

// Queues the answer of a later pop-up.
void ScriptMenuChoice(std::vector<int32_t> Path);
// The pop-ups shown since the last reset, oldest first.
const std::vector<HeadlessPopUp>& HeadlessPopUps();
// Drops the script and the record.
void ResetHeadlessMenus();
// MenuPopUpFunc of the headless backend.
bool HeadlessMenuPopUp(Menu& M, View* InView, const CGPoint& Location);

}  // namespace platform
