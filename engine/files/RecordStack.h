// TRecordStack: a pool of spare TRecord objects of a data file.
//
// Holds at most kCapacity records; a record returned beyond that is freed.
#pragma once

#include <memory>
#include <vector>

#include "engine/files/Record.h"

namespace strata {

class TRecordStack {
 public:
  static constexpr size_t kCapacity = 64;

  // A spare record, reset for the data file, or a new one.
  std::unique_ptr<TRecord> Take(TDataFile* owner, int record_size) {
    if (spare_.empty()) return std::make_unique<TRecord>(owner, record_size);
    std::unique_ptr<TRecord> record = std::move(spare_.back());
    spare_.pop_back();
    record->Reset(owner, record_size);
    return record;
  }

  void Give(std::unique_ptr<TRecord> record) {
    if (spare_.size() < kCapacity) spare_.push_back(std::move(record));
  }

  size_t Count() const { return spare_.size(); }
  void Clear() { spare_.clear(); }

 private:
  std::vector<std::unique_ptr<TRecord>> spare_;
};

}  // namespace strata
