/*
 * Keeps the run's added zones and items in a vector and searches it in insertion order, with the
 * first match winning. Outside report-only runs both lookups return 0 or false without searching.
 */
#include "app/ItemList.h"

namespace morvasync {

void TItemList::AddItemList(int32_t zone, int32_t item, std::string first, std::string second) {
  Nodes_.push_back({zone, item, std::move(first), std::move(second)});
}

int32_t TItemList::FindItemList(bool report_only, int32_t zone, int32_t item,
                                const std::string& first, const std::string& second) const {
  if (!report_only) return 0;
  for (const TItemListNode& node : Nodes_) {
    // An item lookup must match zone, item and both texts exactly. A zone lookup (item 0 or less)
    // ignores Second, matches a zone entry by name and returns the zone number.
    if (item > 0) {
      if (node.Zone == zone && node.Item == item && node.First == first && node.Second == second) {
        return item;
      }
    } else if (node.Zone == zone && node.Item == 0 && node.First == first) {
      return zone;
    }
  }
  return 0;
}

bool TItemList::FindNameInItemList(bool report_only, int32_t zone, int32_t item, std::string& first,
                                   std::string& second) const {
  if (!report_only) return false;
  for (const TItemListNode& node : Nodes_) {
    if (node.Zone == zone && node.Item == item) {
      first = node.First;
      second = node.Second;
      return true;
    }
  }
  return false;
}

}  // namespace morvasync
