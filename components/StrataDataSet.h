// TStrataDataSet: the generic dataset on an engine cursor. It owns the
// cursor while open, makes the field objects from the cursor's field
// descriptions and carries every record operation to the cursor inside a
// session entry.
//
// Invariants: cursor_ is open exactly while the dataset is active;
// blob_changed_ has one flag per engine field and marks the BLOB fields
// written since the record was last read.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/DataSet.h"
#include "components/FieldDefs.h"
#include "components/StrataSession.h"
#include "engine/DataCursor.h"
#include "engine/expr/FilterPreparation.h"

namespace strata {

class TStrataDataSet : public TDataSet {
 public:
  explicit TStrataDataSet(const void* owner = nullptr) : TDataSet(owner) {}

  // The engine cursor; raises "Cannot perform this operation on a closed
  // dataset" while closed.
  TDataCursor& Cursor() const;
  // The session the engine calls of this dataset enter.
  virtual TStrataSession& DataSetSession() const = 0;
  // The definitions of the fields, as made at opening.
  const std::vector<TDataFieldDef>& FieldDefs() const { return field_defs_; }

  std::string GetBlobData(const TField& field) override;
  void SetBlobData(TField& field, std::string_view bytes) override;

  // For BLOB streams.
  bool BlobChanged(const TField& field) const;
  void SetBlobChanged(const TField& field);

  // --- filters (components/StrataDataSetFilters.cpp) ---
  //
  // While Filtered is true only the records that satisfy the Filter
  // expression and that OnFilterRecord accepts are visible: navigation,
  // RecordCount and key searches see no others. On an open dataset each
  // assignment first leaves edit mode and ends on the first record; a
  // Filter text that does not parse or is not a boolean expression raises
  // EStrataEngineError 10051 and changes nothing. While closed the
  // properties are only stored; opening raises that error and the dataset
  // stays closed. OnFilterRecord takes effect at the next opening.
  using TFilterRecordEvent = std::function<void(TDataSet& dataset, bool& accept)>;
  const std::string& GetFilter() const { return filter_text_; }
  void SetFilter(std::string_view text);
  bool GetFiltered() const { return filtered_; }
  void SetFiltered(bool value);
  const TFilterOptions& GetFilterOptions() const { return filter_options_; }
  void SetFilterOptions(const TFilterOptions& options);
  TFilterRecordEvent OnFilterRecord;

 protected:
  // A new cursor, opened, on the table this dataset names.
  virtual std::unique_ptr<TDataCursor> CreateCursor() = 0;
  // Releases what CreateCursor obtained besides the cursor.
  virtual void ReleaseCursorSource() {}

  void InternalOpen() override;
  void InternalClose() override;
  int RecordSize() const override;
  void InternalFirst() override;
  void InternalLast() override;
  TGetResult GetRecord(uint8_t* buffer, TGetMode mode) override;
  TBookmark CurrentBookmark() override;
  bool InternalGotoBookmark(const TBookmark& bookmark) override;
  int InternalCompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  int32_t InternalRecordCount() override;
  void InternalRefresh() override;
  void InternalEdit(uint8_t* buffer) override;
  void InternalInitRecord(uint8_t* buffer) override;
  void InternalPost(bool inserting) override;
  void InternalCancel(bool inserting) override;
  void InternalDelete() override;
  bool InternalCanModify() const override;
  bool IsKeyField(const TField& field) const override;
  bool ReadFieldValue(const TField& field, const uint8_t* buffer, uint8_t* value) const override;
  void StoreFieldValue(const TField& field, uint8_t* buffer, const uint8_t* value) override;

  // The engine field numbers of the current index (none in natural order).
  std::vector<int> IndexFieldNumbers() const;
  // Raises a failure the cursor answered with a code, naming the table.
  [[noreturn]] void RaiseCursorCode(uint16_t code) const;

 private:
  void ClearBlobChanges();

  // Filters.
  // The expression filter of this text and these options (none for empty
  // text), attached to the cursor and activated when Filtered.
  TFilter* MakeExpressionFilter(std::string_view text, const TFilterOptions& options);
  // Adds the filters at opening; DropFilters before the cursor closes.
  void AttachFilters();
  void DropFilters();
  // A new Filter text or FilterOptions on an open dataset.
  void ReplaceExpressionFilter(std::string_view text, const TFilterOptions& options);

  std::unique_ptr<TDataCursor> cursor_;
  std::vector<TDataFieldDef> field_defs_;
  std::vector<bool> blob_changed_;

  std::string filter_text_;
  bool filtered_ = false;
  TFilterOptions filter_options_;
  TFilter* expression_filter_ = nullptr;  // of cursor_, while open
  TFilter* callback_filter_ = nullptr;    // of cursor_, while open
};

}  // namespace strata
