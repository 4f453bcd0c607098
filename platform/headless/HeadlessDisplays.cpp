/*
 * Answers display queries from a list in memory. Lookups by Id go through Find, which walks
 * Entries: the list given to SetDisplays, or the default display before that call. An unknown Id
 * yields an empty rectangle, zero or an empty string. Activities are only recorded, and ending one
 * just marks its entry.
 */
#include "platform/headless/HeadlessDisplays.h"

#include <algorithm>
#include <utility>

namespace platform {

void HeadlessDisplays::SetDisplays(std::vector<HeadlessDisplay> List, CGDirectDisplayID Main) {
  FList = std::move(List);
  FMain = Main;
  FSet = true;
}

// The span views the members themselves, so SetDisplays invalidates it. An empty list that was set
// stays empty.
std::span<const HeadlessDisplay> HeadlessDisplays::Entries() const {
  if (FSet) return FList;
  return {&FDefault, 1};
}

// With duplicate Ids the first entry wins.
const HeadlessDisplay* HeadlessDisplays::Find(CGDirectDisplayID Id) {
  for (const HeadlessDisplay& D : Entries())
    if (D.Id == Id) return &D;
  return nullptr;
}

CGDirectDisplayID HeadlessDisplays::MainDisplayID() { return FSet ? FMain : FDefault.Id; }

std::vector<CGDirectDisplayID> HeadlessDisplays::ActiveDisplayList(uint32_t MaxCount) {
  std::vector<CGDirectDisplayID> Ids;
  for (const HeadlessDisplay& D : Entries()) {
    // Tested before the push, so a MaxCount of 0 gives an empty list.
    if (Ids.size() >= MaxCount) break;
    Ids.push_back(D.Id);
  }
  return Ids;
}

CGRect HeadlessDisplays::DisplayBounds(CGDirectDisplayID Id) {
  const HeadlessDisplay* D = Find(Id);
  return D ? D->Bounds : CGRect{};
}

CGRect HeadlessDisplays::DisplayWorkArea(CGDirectDisplayID Id) {
  const HeadlessDisplay* D = Find(Id);
  if (!D) return CGRect{};
  const CGRect& B = D->Bounds;
  const CGRect& W = D->WorkArea;
  // Bounds (0, 0, 1920, 1080) and WorkArea (0, 30, 1920, 1080) give (0, 30, 1920, 1050).
  const double L = std::max(B.origin.x, W.origin.x), T = std::max(B.origin.y, W.origin.y);
  const double R = std::min(B.origin.x + B.size.width, W.origin.x + W.size.width);
  const double Bt = std::min(B.origin.y + B.size.height, W.origin.y + W.size.height);
  if (W.size.width <= 0 || W.size.height <= 0 || R <= L || Bt <= T) return B;
  return CGRectMake(L, T, R - L, Bt - T);
}

size_t HeadlessDisplays::DisplayPixelsWide(CGDirectDisplayID Id) {
  const HeadlessDisplay* D = Find(Id);
  // Converting a negative double to size_t is undefined, hence the test; fractions are cut off.
  return D && D->Bounds.size.width > 0 ? size_t(D->Bounds.size.width) : 0;
}

size_t HeadlessDisplays::DisplayPixelsHigh(CGDirectDisplayID Id) {
  const HeadlessDisplay* D = Find(Id);
  return D && D->Bounds.size.height > 0 ? size_t(D->Bounds.size.height) : 0;
}

double HeadlessDisplays::DisplayRefreshRate(CGDirectDisplayID Id) {
  const HeadlessDisplay* D = Find(Id);
  return D ? D->RefreshRate : 0;
}

std::string HeadlessDisplays::DisplayPixelEncoding(CGDirectDisplayID Id) {
  const HeadlessDisplay* D = Find(Id);
  return D ? D->PixelEncoding : std::string();
}

bool HeadlessDisplays::ScreenColorAt(const CGRect& Rect, uint32_t& Rgb) {
  for (const HeadlessDisplay& D : Entries()) {
    const CGRect& B = D.Bounds;
    // Right and bottom edges are excluded: x = 1920 belongs to a neighbour starting there.
    if (Rect.origin.x >= B.origin.x && Rect.origin.x < B.origin.x + B.size.width && Rect.origin.y >= B.origin.y &&
        Rect.origin.y < B.origin.y + B.size.height) {
      Rgb = D.Color;
      return true;
    }
  }
  return false;
}

uint64_t HeadlessDisplays::BeginActivity(uint64_t Options, const std::u16string& Reason) {
  // Ended entries stay in the list, so tokens run 1, 2, 3 without repeats.
  Activities.push_back({Activities.size() + 1, Options, Reason, false});
  return Activities.back().Token;
}

void HeadlessDisplays::EndActivity(uint64_t Token) {
  for (Activity& A : Activities)
    if (A.Token == Token) A.Ended = true;
}

}  // namespace platform
