// TDataSet: the generic dataset the table component is built on: the
// dataset states, the record buffers, the field objects, navigation with
// its BOF and EOF flags, editing, and the events around all of these.
//
// A concrete dataset supplies the record source through the Internal…
// hooks; the generic part keeps one active record buffer (the current
// record, or the record being edited or inserted), a copy of it taken when
// editing began, and a key buffer for key searches.
//
// Invariants:
// - dsInactive exactly while closed; dsEdit and dsInsert only while open;
// - the active buffer holds the current record in browse state unless the
//   dataset is empty (BOF and EOF both set), and the record source stands
//   on that record;
// - active_bookmark_ is the bookmark of the record in the active buffer.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/Component.h"
#include "components/Field.h"

namespace strata {

// dsFilter: a record filter is being asked about a candidate record; the
// fields read that record.
enum TDataSetState : uint8_t { dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsFilter };
enum TDataAction : uint8_t { daFail, daAbort, daRetry };
using TBookmark = std::vector<uint8_t>;

class TDataSet : public TComponent {
 public:
  using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
  using TDataSetErrorEvent =
      std::function<void(TDataSet&, const std::exception& error, TDataAction& action)>;

  explicit TDataSet(const void* owner = nullptr);
  // A concrete dataset closes itself in its own destructor.
  ~TDataSet() override;

  bool GetActive() const { return state_ != dsInactive; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState GetState() const { return state_; }
  bool GetModified() const { return modified_; }

  // --- navigation ---
  void First();
  void Last();
  void Next();
  void Prior();
  bool GetEOF() const { return eof_; }
  bool GetBOF() const { return bof_; }
  bool IsEmpty() const { return bof_ && eof_; }
  int32_t RecordCount();
  // Reads the current record again from the table.
  void Refresh();

  // --- bookmarks ---
  TBookmark GetBookmark() const;
  void GotoBookmark(const TBookmark& bookmark);
  bool BookmarkValid(const TBookmark& bookmark);
  int CompareBookmarks(const TBookmark& a, const TBookmark& b);

  // --- editing ---
  void Edit();
  void Append();
  void Insert();
  void Post();
  void Cancel();
  void Delete();
  // Posts a modified record, cancels an unmodified one.
  void CheckBrowseMode();

  // --- fields ---
  TField& FieldByName(std::string_view name) const;
  TField* FindField(std::string_view name) const;
  const std::vector<std::unique_ptr<TField>>& Fields() const { return fields_; }
  int FieldCount() const { return static_cast<int>(fields_.size()); }

  bool AutoCalcFields = true;
  // A new record starts as a copy of the current one.
  bool CopyOnAppend = false;

  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnDeleteError, OnEditError, OnPostError;

  // --- for the field objects ---
  // The field's stored value from the buffer of the present state into
  // value; false when the field is null (or there is no record).
  bool GetFieldData(const TField& field, uint8_t* value) const;
  // Checks that the field may be written now, runs its events and stores the
  // value (nullptr: null) in the buffer of the present state.
  void SetFieldData(TField& field, const uint8_t* value);
  virtual std::string GetBlobData(const TField& field) = 0;
  virtual void SetBlobData(TField& field, std::string_view bytes) = 0;

  // The buffer of the present state: the key buffer while setting a key,
  // else the active buffer (nullptr when there is no record).
  uint8_t* StateBuffer();
  const uint8_t* StateBuffer() const;
  uint8_t* ActiveBuffer() { return active_.data(); }
  const std::vector<uint8_t>& OldBuffer() const { return old_; }

 protected:
  enum TGetResult : uint8_t { grOK, grBOF, grEOF };
  enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };

  // Opens the record source and makes the field objects (CreateFields).
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual int RecordSize() const = 0;
  // Puts the record source before its first or after its last record.
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  // Reads the current, next or prior record into buffer.
  virtual TGetResult GetRecord(uint8_t* buffer, TGetMode mode) = 0;
  virtual TBookmark CurrentBookmark() = 0;
  // Puts the record source on the bookmarked record; false when it is gone.
  virtual bool InternalGotoBookmark(const TBookmark& bookmark) = 0;
  virtual int InternalCompareBookmarks(const TBookmark& a, const TBookmark& b) = 0;
  virtual int32_t InternalRecordCount() = 0;
  virtual void InternalRefresh() = 0;
  // Starts an edit: reads the current record into buffer under its lock.
  virtual void InternalEdit(uint8_t* buffer) = 0;
  virtual void InternalInitRecord(uint8_t* buffer) = 0;
  // Writes the active buffer: edit state modifies, insert state adds.
  virtual void InternalPost(bool inserting) = 0;
  // Ends an edit or insert without writing.
  virtual void InternalCancel(bool inserting) = 0;
  virtual void InternalDelete() = 0;
  virtual bool InternalCanModify() const = 0;
  // Whether the field is a field of the current index (key searches).
  virtual bool IsKeyField(const TField& field) const = 0;
  virtual bool ReadFieldValue(const TField& field, const uint8_t* buffer, uint8_t* value) const = 0;
  virtual void StoreFieldValue(const TField& field, uint8_t* buffer, const uint8_t* value) = 0;

  // Replaces the field objects by those of the definitions.
  void CreateFields(const std::vector<TDataFieldDef>& defs);
  // Reads the record the source stands on into the active buffer (after a
  // key search or a change of order); an empty source empties the dataset.
  void Resync();
  // Puts the record source back on the record of the active buffer (after a
  // search that found nothing).
  void ReturnToActive();
  // Key-setting state for a key search; the key buffer is cleared.
  void SetKeyState();
  // The record being edited or inserted has changes (a BLOB written).
  void SetModified() { modified_ = true; }
  void RestoreBrowseState();
  uint8_t* KeyBuffer() { return key_.data(); }
  void RunScroll(const std::function<void()>& move);
  // Runs body in the dsFilter state, the fields reading record, and returns
  // to the state before (also when body raises).
  void WithFilterRecord(const uint8_t* record, const std::function<void()>& body);
  // Runs body; an error offered to the event may be retried or aborted.
  void WithErrorEvent(const TDataSetErrorEvent& event, const std::function<void()>& body);

 private:
  void DoOpen();
  void DoClose();
  void ClearActive();
  void ReadActive(TGetMode mode);
  void Step(TGetMode mode);
  void CalcFields();
  void CheckActive() const;
  void Notify(const TDataSetNotifyEvent& event);

  TDataSetState state_ = dsInactive;
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  std::vector<uint8_t> active_;
  std::vector<uint8_t> old_;
  std::vector<uint8_t> key_;
  const uint8_t* filter_record_ = nullptr;  // the record of the dsFilter state
  TBookmark active_bookmark_;
  TBookmark old_bookmark_;
  std::vector<std::unique_ptr<TField>> fields_;
};

}  // namespace strata
