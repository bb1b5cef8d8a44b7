/*
 * Implements the table component: the table name, an index chosen either by name or by a list of
 * field names, and key search. CreateCursor opens the table through the session's database, then
 * selects the index that IndexToOpen resolves. Index changes while open go through ChooseIndex,
 * which restores the previous choice if switching fails. Search writes key values into the key
 * buffer between SetKeyState and RestoreBrowseState, then asks the cursor to find them.
 */
#include "components/StrataTable.h"

#include <sstream>
#include <utility>

#include "components/DatabaseError.h"
#include "engine/DataTable.h"
#include "engine/base/PathText.h"
#include "engine/files/IndexFile.h"

namespace strata {

namespace {

// Blank parts are dropped; for example, "Name; ;City" gives ["Name", "City"].
std::vector<std::string> SplitFieldNames(std::string_view names) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in{std::string(names)};
  while (std::getline(in, part, ';')) {
    part = TrimBlanks(part);
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

}  // namespace

TStrataTable::TStrataTable(const void* owner) : TStrataDBDataSet(owner) {}

TStrataTable::~TStrataTable() {
  try {
    Close();
  } catch (...) {
    // The cursor is freed whatever happened while closing.
  }
}

void TStrataTable::SetTableName(std::string_view value) {
  CheckInactive();
  const std::string name = WithHostDelimiters(value);
  // Splits at the last delimiter, which stays with the directory part; a name without one leaves
  // DatabaseName unchanged.
  const size_t slash = name.rfind(kPathDelimiter);
  if (slash == std::string::npos) {
    table_name_ = name;
    return;
  }
  SetDatabaseName(name.substr(0, slash + 1));
  table_name_ = name.substr(slash + 1);
}

void TStrataTable::SetExclusive(bool value) {
  CheckInactive();
  exclusive_ = value;
}

void TStrataTable::SetReadOnly(bool value) {
  CheckInactive();
  read_only_ = value;
}

std::string TStrataTable::IndexToOpen(TDataCursor& cursor) const {
  // With no field list, the stored name is used, and empty means the primary index.
  if (index_field_names_.empty()) return index_name_;
  const std::vector<std::string> wanted = SplitFieldNames(index_field_names_);
  const TIndexFile& indexes = cursor.GetTable().GetIndexFile();
  for (int slot = kPrimaryIndexSlot; slot <= kLastSecondarySlot; ++slot) {
    if (!indexes.IsSlotInUse(slot)) continue;
    const TIndexDescriptor& index = indexes.Descriptor(slot);
    // An index matches only if it has exactly as many fields as were listed, and each one has the
    // listed name in the same order, ignoring case.
    if (index.FieldCount != wanted.size()) continue;
    bool same = true;
    for (size_t i = 0; i < wanted.size() && same; ++i) {
      // Field numbers are 1-based; a number outside the cursor's field count counts as a mismatch.
      const int number = index.FieldNumbers[i];
      same = number >= 1 && number <= cursor.FieldCount() &&
             SameTextIgnoringCase(cursor.Fields()[static_cast<size_t>(number - 1)].Name, wanted[i]);
    }
    // A primary-index match is returned as empty text, because empty selects the primary index.
    if (same) return slot == kPrimaryIndexSlot ? std::string() : index.Name;
  }
  DatabaseError(FormatText(texts::kNoIndexFieldNames, {index_field_names_}), this);
}

std::unique_ptr<TDataCursor> TStrataTable::CreateCursor() {
  if (TrimBlanks(table_name_).empty()) DatabaseError(texts::kMissingTableName, this);
  TDataDirectory& directory = OpenDirectory();
  auto cursor = std::make_unique<TDataCursor>(directory);
  cursor->SetTableName(table_name_);
  cursor->SetExclusive(exclusive_);
  cursor->SetReadOnly(read_only_);
  TStrataSession* session = &DataSetSession();
  // The session pointer is the callback's user data. With no handler, carry_on stays false and the
  // password prompt is declined.
  cursor->SetPasswordCallback(session, [](void* user, TDataCursor&) {
    auto& owner = *static_cast<TStrataSession*>(user);
    bool carry_on = false;
    if (owner.OnPassword) owner.OnPassword(owner, carry_on);
    return carry_on;
  });
  cursor->OpenCursor();
  // Picks up a read-only open forced by the engine, so GetReadOnly reports it.
  if (cursor->GetReadOnly()) read_only_ = true;
  // Resolved only after opening, because matching needs the table's index file and field
  // descriptors.
  const std::string index = IndexToOpen(*cursor);
  if (!index.empty()) cursor->SetIndexName(index);
  return cursor;
}

void TStrataTable::SetIndexName(std::string_view value) {
  // Setting a name clears the field list, and setting the field list clears the name, so at most
  // one of them is non-empty.
  ChooseIndex(TrimBlanks(value), {});
}

void TStrataTable::SetIndexFieldNames(std::string_view value) {
  ChooseIndex({}, TrimBlanks(value));
}

void TStrataTable::ChooseIndex(std::string name, std::string field_names) {
  // The new values are stored before switching, because IndexToOpen reads them. When inactive they
  // simply wait for the next CreateCursor.
  std::string old_name = std::exchange(index_name_, std::move(name));
  std::string old_field_names = std::exchange(index_field_names_, std::move(field_names));
  if (!GetActive()) return;
  try {
    SwitchIndex();
  } catch (...) {
    // An index that cannot be used leaves the table as it was.
    index_name_ = std::move(old_name);
    index_field_names_ = std::move(old_field_names);
    throw;
  }
}

void TStrataTable::SwitchIndex() {
  // Fails outside browse mode, before the lock is taken.
  CheckBrowseMode();
  TSessionEntry entry(DataSetSession());
  TDataCursor& cursor = Cursor();
  // The range is reset before the index changes, and Resync re-reads the current record under the
  // new order.
  cursor.ResetRange();
  cursor.SetIndexName(IndexToOpen(cursor));
  Resync();
}

bool TStrataTable::FindKey(std::initializer_list<TKeyValue> values) {
  return Search(std::vector<TKeyValue>(values), false);
}

bool TStrataTable::FindKey(const std::vector<TKeyValue>& values) {
  return Search(values, false);
}

void TStrataTable::FindNearest(const std::vector<TKeyValue>& values) {
  Search(values, true);
}

bool TStrataTable::Search(const std::vector<TKeyValue>& values, bool nearest) {
  CheckBrowseMode();
  // Fewer values than index fields searches on the leading fields only; more values than fields is
  // rejected.
  const std::vector<int> numbers = IndexFieldNumbers();
  if (numbers.empty()) DatabaseError(texts::kNoIndexFields, this);
  if (values.size() > numbers.size()) DatabaseError(texts::kFieldIndexOutOfRange, this);
  SetKeyState();
  try {
    for (size_t i = 0; i < values.size(); ++i) {
      TField* field = nullptr;
      // Without a break, the last field with that number wins.
      for (const auto& candidate : Fields()) {
        if (candidate->FieldNo() == numbers[i]) field = candidate.get();
      }
      if (field == nullptr) {
        const std::vector<TFieldDescriptor>& descriptors = Cursor().Fields();
        const auto n = static_cast<size_t>(numbers[i]);
        const std::string name =
            n >= 1 && n <= descriptors.size() ? descriptors[n - 1].Name : std::to_string(n);
        DatabaseError(FormatText(texts::kIndexFieldMissing, {name}), this);
      }
      // An int32 key was already widened to int64 in TKeyValue, so four cases cover every key
      // type.
      std::visit(
          [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, int64_t>) {
              field->SetAsLargeInt(v);
            } else if constexpr (std::is_same_v<T, double>) {
              field->SetAsFloat(v);
            } else if constexpr (std::is_same_v<T, bool>) {
              field->SetAsBoolean(v);
            } else {
              field->SetAsString(v);
            }
          },
          values[i].Value);
    }
  } catch (...) {
    // Browse state is restored on both paths, so a failed assignment does not leave the table in
    // key state.
    RestoreBrowseState();
    throw;
  }
  RestoreBrowseState();
  bool found = false;
  RunScroll([&] {
    TSessionEntry entry(DataSetSession());
    std::vector<uint8_t> record(static_cast<size_t>(Cursor().RecordSize()));
    // The value count limits the comparison to the leading fields that were given.
    found = Cursor().Find(false, KeyBuffer(), record.data(), 0, nearest,
                          static_cast<int>(values.size()));
    // A nearest search always repositions; a failed exact search returns to the previous record.
    if (found || nearest) {
      Resync();
    } else {
      ReturnToActive();
    }
  });
  return found;
}

}  // namespace strata
