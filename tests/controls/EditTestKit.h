#pragma once
// Shared by the editor and edit-box tests: a settable millisecond clock (the
// tick count is the low 32 bits of it, so a test can stand just before the
// wrap), a recording menu service installed through AllocMenuServicesFunc,
// and key and character records.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/kxMenuServices.h"
#include "core/HookSlot.h"
#include "platform/Clock.h"
#include "tests/TestSupport.h"

namespace kxtest {

// The test clock in milliseconds; GetTickCount answers its low 32 bits.
inline uint64_t EditClockMs = 1000000;
inline uint64_t EditClockMicros() { return EditClockMs * 1000; }

// Installs the clock for its lifetime, starting at Ms.
class TEditClockGuard {
 public:
  explicit TEditClockGuard(uint64_t Ms = 1000000) : FGuard(platform::TestClock, EditClockMicros) {
    EditClockMs = Ms;
  }
  void Set(uint64_t Ms) { EditClockMs = Ms; }
  void Pass(uint64_t Ms) { EditClockMs += Ms; }

 private:
  THookGuard<platform::TTestClock> FGuard;
};

// One shown pop-up: the point and a copy of its items.
struct TShownMenu {
  int32_t X, Y;
  std::vector<TMenuItemDesc> Items;
  TMenuDesc* Menu;  // live only while shown
};

// Menu services that record every pop-up; the test decides which item the
// user picks (PickCommand, -1 none) and it is clicked while the menu shows.
class TRecordingMenuServices : public TMenuServices {
  KX_CLASS(TRecordingMenuServices, TMenuServices)
 public:
  TMainMenuItem* CreateMainMenuItem(int32_t, const UnicodeString&) override { return nullptr; }
  void ShowPopup(int32_t X, int32_t Y, TMenuDesc* Menu) override {
    TShownMenu S{X, Y, Menu->Items, Menu};
    Shown.push_back(S);
    if (PickCommand >= 0)
      for (int32_t I = 0; I < Menu->GetCount(); ++I)
        if (Menu->Items[size_t(I)].CommandId == PickCommand && !IsSeparatorItem(Menu->Items[size_t(I)])) {
          Menu->Click(I);
          break;
        }
  }
  std::vector<TShownMenu> Shown;
  int32_t PickCommand = -1;
};

}  // namespace kxtest
