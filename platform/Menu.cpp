/*
 * Keeps the menu tree, finds the item a key press stands for, and shows menus through an
 * installable hook. Menus hold their items by shared pointer, and each item points back to its
 * menu, a link that insertion and removal keep in step. A key event is reduced to folded
 * characters and four modifier bits, then searched for depth first, in the application menu before
 * the main menu. Both a matched key and a click on a main menu pop-up entry end in
 * MenuItem::PerformAction, which calls the item's target.
 */
#include "platform/Menu.h"

#include <algorithm>

#include "platform/App.h"

namespace platform {

// Shows a menu on behalf of Menu::PopUp; while no procedure is installed, PopUp returns false.
THookSlot<MenuPopUpProc> MenuPopUpFunc;

namespace {

std::shared_ptr<Menu> TheMainMenu, TheApplicationMenu;

// The only modifiers that count in a match; other bits in the event's flags or the item's mask are
// dropped.
constexpr uint64_t KeyEquivalentMasks = MenuShiftMask | MenuControlMask | MenuOptionMask | MenuCommandMask;

// Letters in one case for comparing key equivalents: ASCII and Latin-1.
char16_t FoldKey(char16_t C) {
  // Upper and lower case lie 32 apart in both ranges, so 0xC9 becomes 0xE9. 0xD7 is the
  // multiplication sign, not a letter, and stays as it is.
  if ((C >= u'A' && C <= u'Z') || (C >= 0xC0 && C <= 0xDE && C != 0xD7)) return char16_t(C + 32);
  return C;
}

std::u16string FoldKey(std::u16string S) {
  for (char16_t& C : S) C = FoldKey(C);
  return S;
}

// Expects Folded already folded and Mods already masked. Modifiers must agree exactly: for an item
// with q and Command, Command+Shift+Q folds to the same letter but fails on the extra Shift bit.
bool ItemMatches(const MenuItem& Item, const std::u16string& Folded, uint64_t Mods) {
  const std::u16string& K = Item.KeyEquivalent();
  if (K.empty() || K[0] == 0 || Item.IsSeparator()) return false;
  return (Item.KeyEquivalentModifierMask() & KeyEquivalentMasks) == Mods && FoldKey(K) == Folded;
}

// True means a matching enabled item was found and its action asked for, even if it had no target
// to call. The first match in item order wins, with a sub-menu searched at its entry's place.
bool PerformIn(Menu& M, const std::u16string& Folded, uint64_t Mods, int32_t Depth) {
  // A rebuild during an update may replace items: walk a copy.
  std::vector<std::shared_ptr<MenuItem>> Items;
  for (int32_t I = 0; I < M.NumberOfItems(); ++I) Items.push_back(M.ItemAt(I));
  for (const auto& Item : Items) {
    if (Item->Hidden()) continue;
    if (const std::shared_ptr<Menu> Sub = Item->Submenu()) {
      // The starting menu has depth 0, so menus down to depth 16 are searched and nothing below
      // them.
      if (Depth >= 16) continue;  // a cycle of sub-menus ends here
      // The update may enable or disable the entry itself too.
      if (Sub->Delegate()) Sub->Delegate()->MenuNeedsUpdate(*Sub);
      if (!Item->Enabled() || Item->Hidden()) continue;
      if (PerformIn(*Sub, Folded, Mods, Depth + 1)) return true;
      // An entry with a sub-menu is not matched by its own key equivalent.
      continue;
    }
    if (!Item->Enabled() || !ItemMatches(*Item, Folded, Mods)) continue;
    // The copied list keeps this item alive even if its action removes it from the menu.
    Item->PerformAction();
    return true;
  }
  return false;
}

// Asks the application to quit: the application menu's Quit.
class QuitTarget final : public MenuTarget {
 public:
  void MenuItemClicked(MenuItem&) override { App::Shared().RequestQuit(); }
};
// Items are given its address, so it has static storage and outlives the menus built at run time.
QuitTarget TheQuitTarget;

// A top-level entry of the main menu's pop-up: the click goes to the entry
// it stands for.
class ForwardTarget final : public MenuTarget {
 public:
  void MenuItemClicked(MenuItem& Item) override {
    // Owner was set in PopUpMainMenu. PerformAction checks the original's own state again, so an
    // entry disabled since the pop-up was built does nothing.
    if (auto* Original = static_cast<MenuItem*>(Item.Owner)) Original->PerformAction();
  }
};

}  // namespace

std::shared_ptr<MenuItem> MenuItem::New(const std::u16string& Title, const std::u16string& Key) {
  auto Item = std::make_shared<MenuItem>();
  Item->FTitle = Title;
  Item->FKey = Key;
  return Item;
}

std::shared_ptr<MenuItem> MenuItem::Separator() {
  auto Item = std::make_shared<MenuItem>();
  Item->FSeparator = true;
  // Disabled, so PerformAction ignores a separator.
  Item->FEnabled = false;
  return Item;
}

void MenuItem::SetSubmenu(std::shared_ptr<Menu> Submenu) { FSubmenu = std::move(Submenu); }

void MenuItem::PerformAction() {
  // An item that is disabled, has no action or has no target ignores the call silently.
  if (FEnabled && FHasAction && FTarget) FTarget->MenuItemClicked(*this);
}

std::shared_ptr<Menu> Menu::New(const std::u16string& Title) {
  auto M = std::make_shared<Menu>();
  M->FTitle = Title;
  return M;
}

// Items may outlive the menu through other shared pointers, so their parent links are cleared
// first.
Menu::~Menu() { RemoveAllItems(); }

std::shared_ptr<MenuItem> Menu::ItemAt(int32_t Index) const {
  if (Index < 0 || Index >= NumberOfItems()) return nullptr;
  return FItems[size_t(Index)];
}

int32_t Menu::IndexOfItem(const MenuItem* Item) const {
  for (size_t I = 0; I < FItems.size(); ++I)
    if (FItems[I].get() == Item) return int32_t(I);
  // A null or foreign item ends up here too, and RemoveItemAt ignores -1, which makes RemoveItem
  // harmless for both.
  return -1;
}

void Menu::InsertItem(std::shared_ptr<MenuItem> Item, int32_t Index) {
  if (!Item) return;
  // An item belongs to one menu at a time. Removal comes before the clamp because the old menu may
  // be this one: moving item 0 of three to index 3 leaves two items, and the index becomes 2, the
  // new end.
  if (Item->FParent) Item->FParent->RemoveItem(Item.get());
  Index = std::clamp(Index, 0, NumberOfItems());
  Item->FParent = this;
  FItems.insert(FItems.begin() + Index, std::move(Item));
}

void Menu::AddItem(std::shared_ptr<MenuItem> Item) { InsertItem(std::move(Item), NumberOfItems()); }

void Menu::RemoveItemAt(int32_t Index) {
  if (Index < 0 || Index >= NumberOfItems()) return;
  // Must precede the erase, which may drop the last reference to the item.
  FItems[size_t(Index)]->FParent = nullptr;
  FItems.erase(FItems.begin() + Index);
}

void Menu::RemoveItem(MenuItem* Item) { RemoveItemAt(IndexOfItem(Item)); }

void Menu::RemoveAllItems() {
  for (auto& Item : FItems) Item->FParent = nullptr;
  FItems.clear();
}

// Delegates of sub-menus are asked to update during the search, but this menu's own delegate is
// not.
bool Menu::PerformKeyEquivalent(const Event& E) {
  if (E.Type() != EventType::KeyDown) return false;
  const std::u16string Chars = KeyEquivalentCharacters(E);
  if (Chars.empty()) return false;
  return PerformIn(*this, FoldKey(Chars), E.ModifierFlags() & KeyEquivalentMasks, 0);
}

double Menu::Height() const {
  // Padding above and below counts even for an empty menu; hidden items add nothing. Two visible
  // rows and a separator give 2 * MenuPadding + 2 * MenuRowHeight + MenuSeparatorHeight.
  double H = 2 * MenuPadding;
  for (auto& Item : FItems)
    if (!Item->Hidden()) H += Item->IsSeparator() ? MenuSeparatorHeight : MenuRowHeight;
  return H;
}

bool Menu::PopUp(View* InView, const CGPoint& Location) {
  MenuPopUpProc Proc = MenuPopUpFunc;
  return Proc && Proc(*this, InView, Location);
}

void SetMainMenu(std::shared_ptr<Menu> M) { TheMainMenu = std::move(M); }
std::shared_ptr<Menu> MainMenu() { return TheMainMenu; }

void SetApplicationMenu(std::shared_ptr<Menu> M) { TheApplicationMenu = std::move(M); }
std::shared_ptr<Menu> ApplicationMenu() { return TheApplicationMenu; }

std::shared_ptr<Menu> NewApplicationMenu(const std::u16string& AppName) {
  auto M = Menu::New(AppName);
  M->SetAutoenablesItems(false);
  auto Quit = MenuItem::New(u"Quit " + AppName, u"q");
  Quit->SetKeyEquivalentModifierMask(MenuCommandMask);
  Quit->SetAction(true);
  Quit->SetTarget(&TheQuitTarget);
  M->AddItem(std::move(Quit));
  return M;
}

std::u16string KeyEquivalentCharacters(const Event& E) {
  // The text without modifiers comes first, since a held modifier can change what a key types.
  if (!E.CharactersIgnoringModifiers().empty()) return E.CharactersIgnoringModifiers();
  if (!E.Characters().empty()) return E.Characters();
  // Function keys type nothing; Cocoa gives them characters of their own.
  static const struct {
    uint16_t Code;
    char16_t Key;
  } Function[] = {{122, MenuF1Key},      {120, MenuF1Key + 1},    {99, MenuF1Key + 2},      {118, MenuF1Key + 3},
                  {96, MenuF1Key + 4},   {97, MenuF1Key + 5},     {98, MenuF1Key + 6},      {100, MenuF1Key + 7},
                  {101, MenuF1Key + 8},  {109, MenuF1Key + 9},    {103, MenuF1Key + 10},    {111, MenuF1Key + 11},
                  {105, MenuF1Key + 12}, {107, MenuF1Key + 13},   {113, MenuF1Key + 14},    {106, MenuF1Key + 15},
                  {64, MenuF1Key + 16},  {79, MenuF1Key + 17},    {80, MenuF1Key + 18},     {90, MenuF1Key + 19},
                  {123, MenuLeftArrowKey}, {124, MenuRightArrowKey}, {125, MenuDownArrowKey}, {126, MenuUpArrowKey},
                  {116, MenuPageUpKey},  {121, MenuPageDownKey},  {114, MenuInsertKey},     {117, MenuDeleteKey}};
  // The table is consulted only for events flagged as function keys. Key code 96 then gives
  // MenuF1Key + 4, which is F5; a code not listed gives an empty string, which matches no item.
  if (!(E.ModifierFlags() & ModifierFunction)) return {};
  for (const auto& F : Function)
    if (F.Code == E.KeyCode()) return std::u16string(1, F.Key);
  return {};
}

std::u16string KeyEquivalentText(const MenuItem& Item) {
  const std::u16string& K = Item.KeyEquivalent();
  // Agrees with ItemMatches: an empty key or a leading 0 means no shortcut. Only the first
  // character is shown.
  if (K.empty() || K[0] == 0) return {};
  // The order of the framework's own text form of a shortcut (Ctrl, Alt,
  // Shift, then its Cmd, which is the Super key here).
  std::u16string R;
  const uint64_t M = Item.KeyEquivalentModifierMask();
  // Command is written as Ctrl and Control as Super, so s with Command and Shift reads
  // Ctrl+Shift+S.
  if (M & MenuCommandMask) R += u"Ctrl+";
  if (M & MenuOptionMask) R += u"Alt+";
  if (M & MenuShiftMask) R += u"Shift+";
  if (M & MenuControlMask) R += u"Super+";
  const char16_t C = K[0];
  static const struct {
    char16_t Key;
    const char16_t* Text;
  } Named[] = {{MenuUpArrowKey, u"Up"},     {MenuDownArrowKey, u"Down"},     {MenuLeftArrowKey, u"Left"},
               {MenuRightArrowKey, u"Right"}, {MenuPageUpKey, u"PgUp"},      {MenuPageDownKey, u"PgDown"},
               {MenuInsertKey, u"Ins"},      {MenuDeleteKey, u"Del"}};
  for (const auto& N : Named)
    if (N.Key == C) return R + N.Text;
  if (C >= MenuF1Key && C < MenuF1Key + 35) {
    // N runs from 1 to 35, so two digits suffice: MenuF1Key + 11 gives 12 and the text F12, while
    // 5 skips the tens digit.
    const int32_t N = C - MenuF1Key + 1;
    R += u'F';
    if (N >= 10) R += char16_t(u'0' + N / 10);
    R += char16_t(u'0' + N % 10);
    return R;
  }
  // Letters as their keys are labelled: ASCII and Latin-1 in upper case
  // (the sharp s and y with diaeresis have no single upper-case letter there).
  if ((C >= u'a' && C <= u'z') || (C >= 0xE0 && C <= 0xFE && C != 0xF7)) return R + char16_t(C - 32);
  return R + C;
}

bool PerformMainMenuKeyEquivalent(const Event& E) {
  // Held: an item's action may replace either menu.
  const std::shared_ptr<Menu> AppMenu = TheApplicationMenu, Main = TheMainMenu;
  // The application menu is asked first, so its shortcut wins over the same one in the main menu.
  if (AppMenu && AppMenu->PerformKeyEquivalent(E)) return true;
  return Main && Main->PerformKeyEquivalent(E);
}

bool PopUpMainMenu(View* InView, const CGPoint& Location) {
  const std::shared_ptr<Menu> AppMenu = TheApplicationMenu, Main = TheMainMenu;
  auto Shown = Menu::New(u"");
  Shown->SetAutoenablesItems(false);
  // The entries point to this local object, and their Owner to items that Entries below keeps
  // alive, so clicks have to arrive before PopUp returns.
  ForwardTarget Forward;
  auto Entry = [&](const std::shared_ptr<MenuItem>& Original, const std::u16string& Title,
                   const std::shared_ptr<Menu>& Sub) {
    auto Item = MenuItem::New(Title, u"");
    // The sub-menu itself is shared, not copied, so its items act directly without going through
    // Forward.
    Item->SetSubmenu(Sub);
    if (Original) {
      // Returns before AddItem, so separators and hidden entries leave no gap in the pop-up.
      if (Original->IsSeparator() || Original->Hidden()) return;
      Item->SetEnabled(Original->Enabled());
      Item->SetState(Original->State());
      // An entry with a sub-menu gets no action of its own.
      Item->SetAction(!Sub && Original->HasAction());
      Item->SetTarget(&Forward);
      Item->Owner = Original.get();
    }
    Shown->AddItem(std::move(Item));
  };
  // There is no original entry to forward to here; the application menu is simply hung under its
  // own title, ahead of the main menu's entries.
  if (AppMenu && AppMenu->NumberOfItems() > 0) Entry(nullptr, AppMenu->Title(), AppMenu);
  // Held: the entries' sub-menus are rebuilt in place while they open.
  std::vector<std::shared_ptr<MenuItem>> Entries;
  for (int32_t I = 0; Main && I < Main->NumberOfItems(); ++I) Entries.push_back(Main->ItemAt(I));
  for (const auto& E : Entries) Entry(E, E->Title(), E->Submenu());
  // With both menus missing or empty the hook is not called.
  if (Shown->NumberOfItems() == 0) return false;
  return Shown->PopUp(InView, Location);
}

}  // namespace platform
