// TRecordColumnSource: column values of one record image, by field number,
// in the evaluator's in-memory forms.
//
// Every read goes through TRecordImage, which checks the field's area against
// the image: a corrupt descriptor raises STRATA_FILECORRUPT instead of
// reading out of bounds. A field number outside the field list raises the
// same error.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/expr/ExpressionEvaluator.h"
#include "engine/files/FieldDescriptor.h"
#include "engine/files/RecordImage.h"

namespace strata {

// Reads a BLOB's whole content (the cursor's BLOB operations).
using TBlobReader =
    std::function<std::string(const TFieldDescriptor& field, const TBlobReference& reference)>;

class TRecordColumnSource : public TColumnSource {
 public:
  TRecordColumnSource(const std::vector<TFieldDescriptor>& fields, std::string table_name,
                      TBlobReader blob_reader = nullptr)
      : fields_(fields), table_name_(std::move(table_name)), blob_reader_(std::move(blob_reader)) {}

  // The record the next fetches read (size bytes at data).
  void SetRecord(const uint8_t* data, int size) {
    data_ = data;
    size_ = size;
  }

  void FetchColumn(const TExpToken& column, TExpToken& result) override;

 private:
  const std::vector<TFieldDescriptor>& fields_;
  std::string table_name_;
  TBlobReader blob_reader_;
  const uint8_t* data_ = nullptr;
  int size_ = 0;
};

// Binds a column node to the field of that name (names compare ignoring
// case): field number, type, subtype, value size and scale.
bool ResolveColumn(const std::vector<TFieldDescriptor>& fields, TExpToken& column);

}  // namespace strata
