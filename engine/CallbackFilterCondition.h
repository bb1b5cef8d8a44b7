// TCallbackFilterCondition: a filter condition supplied by the application as
// a function that is asked, record by record, whether the record passes.
//
// The function receives the user value given with it, the cursor, the record
// image and the record number. A computation reads every candidate record
// through the cursor and asks the function about it; an error the function
// raises passes to the caller of the cursor operation that computed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/FilterCondition.h"

namespace strata {

class TDataCursor;

using TFilterCallback = std::function<bool(void* user, TDataCursor& cursor, const uint8_t* record,
                                           int32_t record_number)>;

class TCallbackFilterCondition final : public TFilterCondition {
 public:
  TCallbackFilterCondition(TDataCursor& cursor, TFilterCallback callback, void* user)
      : cursor_(cursor), callback_(std::move(callback)), user_(user) {}

  TFilterOptimisation Optimisation() const override { return TFilterOptimisation::None; }
  bool ComputeBitmap(const TRecordsBitmap& candidates, TRecordsBitmap& satisfied) override;
  bool Accepts(std::span<const uint8_t> record_image, int32_t record) override;
  std::unique_ptr<TFilterCondition> CopyFor(TDataCursor& cursor) const override {
    return std::make_unique<TCallbackFilterCondition>(cursor, callback_, user_);
  }

 private:
  TDataCursor& cursor_;
  TFilterCallback callback_;
  void* user_;
  std::vector<uint8_t> record_;
};

}  // namespace strata
