// TItemList: the item definitions and zones a run added, in the order it
// added them. A report-only run cancels its additions, so later steps find
// them here instead of in the Target: a hit stands in for the number the
// addition would have received (the Source item number for an item, the
// Source zone number for a zone). Names and source codes are kept whole,
// whatever their length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvasync {

class TItemList {
 public:
  // item is 0 for a zone; second is empty for a zone.
  void AddItemList(int32_t zone, int32_t item, std::string first, std::string second);

  // 0 unless report_only. With item above 0: item, when an entry has this
  // zone and item and exactly these texts. With item 0 or less: zone, when
  // an entry is a zone (item 0) of this zone number named first.
  int32_t FindItemList(bool report_only, int32_t zone, int32_t item, const std::string& first,
                       const std::string& second) const;

  // False unless report_only; else the texts of the first entry with this
  // zone and item.
  bool FindNameInItemList(bool report_only, int32_t zone, int32_t item, std::string& first,
                          std::string& second) const;

  void DeleteItemList() { Nodes_.clear(); }
  size_t Size() const { return Nodes_.size(); }

 private:
  struct TItemListNode {
    int32_t Zone = 0;
    int32_t Item = 0;
    std::string First;
    std::string Second;
  };
  std::vector<TItemListNode> Nodes_;
};

}  // namespace morvasync
