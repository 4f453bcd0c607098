/*
 * Stands in for a pop-up menu on screen: a call records what the menu would show, then plays one
 * scripted path of clicks and returns at once. The script and the record are shared by the whole
 * process, so what one test leaves behind reaches the next unless it resets them.
 */
#include "platform/headless/HeadlessMenus.h"

#include <deque>

namespace platform {

namespace {
std::deque<std::vector<int32_t>> Script;
std::vector<HeadlessPopUp> Record;
}  // namespace

void ScriptMenuChoice(std::vector<int32_t> Path) { Script.push_back(std::move(Path)); }

const std::vector<HeadlessPopUp>& HeadlessPopUps() { return Record; }

void ResetHeadlessMenus() {
  Script.clear();
  Record.clear();
}

bool HeadlessMenuPopUp(Menu& M, View* InView, const CGPoint& Location) {
  HeadlessPopUp P;
  for (int32_t I = 0; I < M.NumberOfItems(); ++I) {
    auto Item = M.ItemAt(I);
    P.Titles.push_back(Item->IsSeparator() ? u"-" : Item->Title());
    P.Keys.push_back(Item->KeyEquivalent());
    P.KeyMasks.push_back(Item->KeyEquivalentModifierMask());
    P.Shortcuts.push_back(KeyEquivalentText(*Item));
    P.Enabled.push_back(Item->Enabled());
    P.States.push_back(Item->State());
  }
  P.Location = Location;
  P.InView = InView;
  P.Height = M.Height();
  // Recorded before MenuWillOpen, so changes that delegate makes to the items are not in the
  // record.
  Record.push_back(std::move(P));

  std::vector<int32_t> Path;
  if (!Script.empty()) {
    // Taken before delegates and actions run; a pop-up opened from one of them gets the next
    // answer.
    Path = std::move(Script.front());
    Script.pop_front();
  }
  if (M.Delegate()) M.Delegate()->MenuWillOpen(M);
  Menu* Current = &M;
  // Shared ownership keeps an opened sub-menu alive while its delegate runs.
  std::shared_ptr<Menu> Holder;
  // Path {2, 0} opens the sub-menu of item 2 and clicks its item 0. A break clicks nothing but
  // still reaches MenuDidClose.
  for (size_t Step = 0; Step < Path.size(); ++Step) {
    auto Item = Current->ItemAt(Path[Step]);
    if (!Item || Item->IsSeparator() || !Item->Enabled()) break;
    if (Step + 1 < Path.size()) {
      Holder = Item->Submenu();
      if (!Holder) break;
      Current = Holder.get();
      if (Current->Delegate()) Current->Delegate()->MenuWillOpen(*Current);
      continue;
    }
    Item->PerformAction();
  }
  if (M.Delegate()) M.Delegate()->MenuDidClose(M);
  return true;
}

}  // namespace platform
