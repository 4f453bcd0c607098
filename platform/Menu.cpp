#include "platform/Menu.h"

#include <algorithm>

namespace platform {

THookSlot<MenuPopUpProc> MenuPopUpFunc;

namespace {
std::shared_ptr<Menu> TheMainMenu;
}

std::shared_ptr<MenuItem> MenuItem::New(const std::u16string& Title, const std::u16string& Key) {
  auto Item = std::make_shared<MenuItem>();
  Item->FTitle = Title;
  Item->FKey = Key;
  return Item;
}

std::shared_ptr<MenuItem> MenuItem::Separator() {
  auto Item = std::make_shared<MenuItem>();
  Item->FSeparator = true;
  Item->FEnabled = false;
  return Item;
}

void MenuItem::SetSubmenu(std::shared_ptr<Menu> Submenu) { FSubmenu = std::move(Submenu); }

void MenuItem::PerformAction() {
  if (FEnabled && FHasAction && FTarget) FTarget->MenuItemClicked(*this);
}

std::shared_ptr<Menu> Menu::New(const std::u16string& Title) {
  auto M = std::make_shared<Menu>();
  M->FTitle = Title;
  return M;
}

Menu::~Menu() { RemoveAllItems(); }

std::shared_ptr<MenuItem> Menu::ItemAt(int32_t Index) const {
  if (Index < 0 || Index >= NumberOfItems()) return nullptr;
  return FItems[size_t(Index)];
}

int32_t Menu::IndexOfItem(const MenuItem* Item) const {
  for (size_t I = 0; I < FItems.size(); ++I)
    if (FItems[I].get() == Item) return int32_t(I);
  return -1;
}

void Menu::InsertItem(std::shared_ptr<MenuItem> Item, int32_t Index) {
  if (!Item) return;
  if (Item->FParent) Item->FParent->RemoveItem(Item.get());
  Index = std::clamp(Index, 0, NumberOfItems());
  Item->FParent = this;
  FItems.insert(FItems.begin() + Index, std::move(Item));
}

void Menu::AddItem(std::shared_ptr<MenuItem> Item) { InsertItem(std::move(Item), NumberOfItems()); }

void Menu::RemoveItemAt(int32_t Index) {
  if (Index < 0 || Index >= NumberOfItems()) return;
  FItems[size_t(Index)]->FParent = nullptr;
  FItems.erase(FItems.begin() + Index);
}

void Menu::RemoveItem(MenuItem* Item) { RemoveItemAt(IndexOfItem(Item)); }

void Menu::RemoveAllItems() {
  for (auto& Item : FItems) Item->FParent = nullptr;
  FItems.clear();
}

double Menu::Height() const {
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

}  // namespace platform
