/*
 * Checks a new table's options, fields and indexes and lays them out as a TTableDefinition, then
 * writes the data file, the index file and, only when BLOB fields exist, the BLOB file. Every
 * check raises through Fail, so the first violation ends validation and later checks assume the
 * earlier ones held. CreateTable validates before it touches disk, so a rejected definition
 * creates no file. Each file is recorded in created once its creation call returns, and a later
 * failure closes and removes exactly those files before the error is rethrown.
 */
#include "engine/files/TableCreator.h"

#include <algorithm>
#include <string_view>

#include "engine/base/EngineError.h"
#include "engine/files/BlobFile.h"
#include "engine/files/DataFile.h"
#include "engine/files/IndexFile.h"
#include "engine/files/TableFileOwner.h"
#include "engine/lang/Language.h"
#include "engine/lang/TextForms.h"

namespace strata {

namespace {

// Decimal places a BCD field can hold (its precision is 32 digits).
constexpr int kMaxBcdDecimals = 32;
constexpr uint8_t kHighestCharCase = CharCaseUpper;

// The names every creation error carries.
struct TErrorSite {
  // The site holds references, so the directory and table strings must outlive it; both callers
  // build it from their own reference parameters.
  const std::string& Directory;
  const std::string& Table;
};

// Field and index names default to empty for table-wide failures; the call never returns, so code
// after a failing check runs only when the check passed.
[[noreturn]] void Fail(TEngineErrorCode code, const TErrorSite& site, std::string_view field = {},
                       std::string_view index = {}) {
  RaiseEngineError(code, {.DatabaseName = site.Directory,
                          .TableName = site.Table,
                          .FieldName = field,
                          .IndexName = index});
}

// Strips only spaces: "  Id " gives "Id", and an empty or all-space text gives an empty string.
std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string();
  const size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// Names compare case-insensitively after trimming.
std::string NameKey(std::string_view name) {
  std::string key = Trimmed(name);
  for (char& c : key) {
    // Only ASCII letters are folded, so "cust_no " keys as "CUST_NO" while bytes 128..254 stay as
    // they are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

// A field or index name: 1..30 characters, starting with a letter, "_" or a
// byte 128..254.
bool ValidName(const std::string& trimmed) {
  // Expects an already trimmed name; only its length and first character are tested.
  if (trimmed.empty() || trimmed.size() > static_cast<size_t>(kMaxNameLength)) return false;
  const auto first = static_cast<unsigned char>(trimmed[0]);
  return (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_' ||
         (first >= 128 && first <= 254);
}

// Type codes a new table may use.
bool CreatableType(uint8_t type) {
  // Accepts the contiguous codes from TypeString to TypeVarBytes plus TypeLargeInt, so it relies
  // on the order of the type codes.
  return (type >= TypeString && type <= TypeVarBytes) || type == TypeLargeInt;
}

bool ValueTextFits(const std::string& text, uint8_t type) {
  if (text.size() > static_cast<size_t>(TFieldDescriptor::kValueTextCapacity)) return false;
  // An empty text means no constraint, and sized types skip parsing; other texts must parse as a
  // value of the field's type.
  if (text.empty() || TypeTakesSize(type)) return true;
  return ValidateValueText(text, type);
}

TFieldDescriptor CheckField(const TFieldDef& def, const TErrorSite& site) {
  const std::string name = Trimmed(def.Name);
  // This error carries the name as given; every later error for the field carries the trimmed
  // name.
  if (!ValidName(name)) Fail(STRATA_INVALIDFIELDNAME, site, def.Name);
  if (!CreatableType(def.Type) || !SubTypeFits(def.Type, def.SubType)) {
    Fail(STRATA_INVALIDFLDTYPE, site, name);
  }
  const bool sized = TypeTakesSize(def.Type);
  // Sized types need 1..kMaxFieldSize and all others must give 0, so a string of Size 0 or an
  // integer of Size 4 both fail.
  if (sized ? def.Size < 1 || def.Size > kMaxFieldSize : def.Size != 0) {
    Fail(STRATA_INVALIDFLDTYPE, site, name);
  }
  // Only BCD fields may have decimals, 0..32; an integer field with Decimals 2 fails.
  const int max_decimals = def.Type == TypeBcd ? kMaxBcdDecimals : 0;
  if (def.Decimals < 0 || def.Decimals > max_decimals) Fail(STRATA_INVALIDFLDTYPE, site, name);
  // Only string types may ask for a case conversion, up to CharCaseUpper; every other type must
  // keep CharCaseAsGiven.
  const uint8_t max_case =
      IsStringType(def.Type) ? kHighestCharCase : static_cast<uint8_t>(CharCaseAsGiven);
  if (def.CharCase > max_case) Fail(STRATA_INVALIDFLDTYPE, site, name);
  if (!ValueTextFits(def.MinValue, def.Type) || !ValueTextFits(def.MaxValue, def.Type) ||
      !ValueTextFits(def.DefaultValue, def.Type)) {
    Fail(STRATA_INVALIDVCHKSTRUCT, site, name);
  }
  // FieldNo and the offsets are left for LayOutFields to assign.
  TFieldDescriptor field;
  field.Name = name;
  field.DataType = def.Type;
  field.SubType = def.SubType;
  field.Size = static_cast<uint8_t>(def.Size);
  field.Decimals = static_cast<uint8_t>(def.Decimals);
  field.Required = def.Required;
  field.CharCase = def.CharCase;
  field.MinValue = def.MinValue;
  field.MaxValue = def.MaxValue;
  field.DefaultValue = def.DefaultValue;
  return field;
}

// The descriptor of an index over named fields; the caller has checked the name.
TIndexDescriptor CheckIndexFields(const TIndexDef& def, bool primary,
                                  const std::vector<TFieldDescriptor>& fields,
                                  const TErrorSite& site) {
  // The primary index is stored without a name whatever def.Name holds, so its errors also carry
  // an empty index name.
  const std::string index_name = primary ? std::string() : Trimmed(def.Name);
  // Tested before the loop, so the index i written below stays under kMaxIndexFields.
  if (def.Fields.size() > static_cast<size_t>(kMaxIndexFields)) {
    Fail(STRATA_INDEXLIMIT, site, {}, index_name);
  }
  if (def.Compression > CompressFull) Fail(STRATA_INVALIDIDXDESC, site, {}, index_name);
  if (!def.DescendingFields.empty() && def.DescendingFields.size() != def.Fields.size()) {
    Fail(STRATA_INVALIDIDXDESC, site, {}, index_name);
  }
  TIndexDescriptor index;
  index.Name = index_name;
  // A primary index is unique even when def.Unique is false.
  index.Unique = primary || def.Unique;
  index.CaseInsensitive = def.CaseInsensitive;
  index.Descending = def.Descending;
  index.Compression = def.Compression;
  index.FieldCount = static_cast<uint8_t>(def.Fields.size());
  int key_sum = 0;
  for (size_t i = 0; i < def.Fields.size(); ++i) {
    // Fields are found by NameKey, so an index naming "cust_no " matches a field named "CUST_NO".
    const std::string key = NameKey(def.Fields[i]);
    auto it = std::find_if(fields.begin(), fields.end(),
                           [&](const TFieldDescriptor& f) { return NameKey(f.Name) == key; });
    if (it == fields.end() || !IsIndexableType(it->DataType)) {
      Fail(STRATA_SEARCHCOLREQD, site, def.Fields[i], index_name);
    }
    index.FieldNumbers[i] = it->FieldNo;
    const bool descending = def.DescendingFields.empty() ? def.Descending : def.DescendingFields[i];
    index.DescendingFields[i] = descending ? 1 : 0;
    // Each key part costs its width plus one byte: parts of width 4 and 10 give key_sum 16.
    key_sum += KeyWidth(it->DataType, it->Size) + 1;
  }
  if (key_sum > kMaxKeyLength) Fail(STRATA_INVALIDKEY, site, {}, index_name);
  // The limit at the line above covers the key parts only; non-unique indexes then get the row-id
  // suffix added to the stored length.
  index.KeyLength = static_cast<uint16_t>(key_sum + (index.Unique ? 0 : kRowIdSuffixSize));
  return index;
}

// The file object's errors name the table being created.
class TCreatorOwner : public TTableFileOwner {
 public:
  TCreatorOwner(std::string directory, std::string table)
      : directory_(std::move(directory)), table_(std::move(table)) {}
  // Only the names are overridden; every other owner query keeps its default answer.
  std::string OwnerDatabaseName() const override { return directory_; }
  std::string OwnerTableName() const override { return table_; }

 private:
  std::string directory_;
  std::string table_;
};

}  // namespace

std::string TableFilePath(const std::string& directory, const std::string& table_name,
                          const char* extension) {
  std::string path = directory;
  // A slash is added only between a non-empty directory and the name: "db", "Cust", ".DAT" gives
  // "db/Cust.DAT", and an empty directory gives "Cust.DAT".
  if (!path.empty() && path.back() != '/') path += '/';
  return path + table_name + extension;
}

TTableDefinition ValidateTableDefinition(const std::string& directory,
                                         const std::string& table_name,
                                         const std::vector<TFieldDef>& fields,
                                         const std::vector<std::string>& primary_key_fields,
                                         const std::vector<TIndexDef>& indexes,
                                         const TTableOptions& options) {
  const TErrorSite site{directory, table_name};
  // A blank table name fails before any other check; elsewhere the name is used untrimmed.
  if (Trimmed(table_name).empty()) Fail(STRATA_OSENOENT, site);

  // Table options.
  TTableDefinition table;
  // A requested 0 means the default block size; the result must lie within the header's block-size
  // range.
  table.BlobBlockSize = options.BlobBlockSize == 0 ? kDefaultBlobBlockSize : options.BlobBlockSize;
  if (table.BlobBlockSize < kMinBlobBlockSize || table.BlobBlockSize > kMaxBlobBlockSize) {
    Fail(STRATA_BLOBLIMIT, site);
  }
  // The password is checked only for encrypted tables and must be 1..kPasswordCapacity characters
  // after trimming.
  if (options.Encrypted) {
    const std::string password = Trimmed(options.Password);
    if (password.empty() || password.size() > static_cast<size_t>(kPasswordCapacity)) {
      Fail(STRATA_INVALIDPASSWORD, site);
    }
  }
  // The ANSI language id needs no language driver, so only other ids are checked for availability.
  if (options.LanguageId != kAnsiLanguageId &&
      !IsLanguageAvailable(options.LanguageId, options.SortId)) {
    Fail(STRATA_CANNOTLOADLDDRV, site);
  }

  // Fields.
  if (fields.empty() || fields.size() > static_cast<size_t>(kMaxFieldCount)) {
    Fail(STRATA_FLDLIMIT, site);
  }
  std::vector<std::string> keys;
  for (const TFieldDef& def : fields) {
    TFieldDescriptor field = CheckField(def, site);
    const std::string key = NameKey(field.Name);
    // Duplicates compare by NameKey, so "Name" and "NAME " clash; the error names the later
    // definition as given.
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
      Fail(STRATA_INVALIDFIELDNAME, site, def.Name);
    }
    keys.push_back(key);
    if (field.IsBlobField()) {
      // Tested before the increment, so the field that would exceed kMaxBlobFieldCount fails.
      if (table.BlobFieldCount == kMaxBlobFieldCount) Fail(STRATA_BLOBLIMIT, site);
      ++table.BlobFieldCount;
    }
    table.Fields.push_back(std::move(field));
  }
  // CheckIndexFields copies FieldNo from these descriptors, so every index check comes after this
  // layout.
  table.RecordSize = TDataFile::LayOutFields(table.Fields);
  if (table.RecordSize > kMaxRecordSize) Fail(STRATA_RECTOOBIG, site);

  // The primary index: from the key field list or one index marked primary.
  const TIndexDef* primary = nullptr;
  // from_list lives until the function returns, because primary may point at it.
  TIndexDef from_list;
  if (!primary_key_fields.empty()) {
    from_list.Fields = primary_key_fields;
    primary = &from_list;
  }
  for (const TIndexDef& def : indexes) {
    if (!def.Primary) continue;
    // A key field list together with an index marked Primary, or two indexes marked Primary,
    // raises PRIMARYKEYREDEFINE.
    if (primary != nullptr) Fail(STRATA_PRIMARYKEYREDEFINE, site);
    primary = &def;
  }
  // A primary definition with no fields leaves PrimaryIndex at FieldCount 0, meaning no primary
  // key, and raises nothing.
  if (primary != nullptr && !primary->Fields.empty()) {
    table.PrimaryIndex = CheckIndexFields(*primary, true, table.Fields, site);
  }

  // Secondary indexes, in slot order.
  std::vector<std::string> index_keys;
  for (const TIndexDef& def : indexes) {
    if (def.Primary) continue;
    const std::string name = Trimmed(def.Name);
    if (name.empty()) Fail(STRATA_INDEXNAMEREQUIRED, site);
    if (!ValidName(name)) Fail(STRATA_INVALIDINDEXNAME, site, {}, def.Name);
    const std::string key = NameKey(name);
    if (std::find(index_keys.begin(), index_keys.end(), key) != index_keys.end()) {
      Fail(STRATA_INDEXEXISTS, site, {}, name);
    }
    // Tested before the name is added, so the index past kMaxSecondaryIndexes fails.
    if (index_keys.size() == static_cast<size_t>(kMaxSecondaryIndexes)) {
      Fail(STRATA_INDEXLIMIT, site, {}, name);
    }
    // A secondary index with no fields is reported as an index limit failure.
    if (def.Fields.empty()) Fail(STRATA_INDEXLIMIT, site, {}, name);
    index_keys.push_back(key);
    table.SecondaryIndexes.push_back(CheckIndexFields(def, false, table.Fields, site));
  }
  return table;
}

void CreateTable(const std::string& directory, const std::string& table_name,
                 const std::vector<TFieldDef>& fields,
                 const std::vector<std::string>& primary_key_fields,
                 const std::vector<TIndexDef>& indexes, const TTableOptions& options) {
  const TTableDefinition table =
      ValidateTableDefinition(directory, table_name, fields, primary_key_fields, indexes, options);
  const TErrorSite site{directory, table_name};
  TCreatorOwner owner(directory, table_name);

  TDataFile data(&owner);
  data.InMemory = options.InMemory;
  data.FileName = TableFilePath(directory, table_name, kDataFileExtension);
  // Only the data file's name is tested for an existing table.
  if (data.Exists()) Fail(STRATA_TABLEEXISTS, site);
  TIndexFile index;
  index.Owner = &owner;
  index.InMemory = options.InMemory;
  index.Encrypted = options.Encrypted;
  index.FileName = TableFilePath(directory, table_name, kIndexFileExtension);
  TBlobFile blob(&owner);
  blob.InMemory = options.InMemory;
  blob.Encrypted = options.Encrypted;
  blob.BlockSize = table.BlobBlockSize;
  blob.FileName = TableFilePath(directory, table_name, kBlobFileExtension);

  std::vector<TFileHandler*> created;
  try {
    data.CreateHeader(options.LanguageId, options.SortId, table.Fields, table.BlobBlockSize,
                      options.Description, Trimmed(options.Password), options.Encrypted,
                      options.UserMajorVersion, options.UserMinorVersion);
    // Each file is listed only after its creation call returns, so the cleanup below touches only
    // files this call made.
    created.push_back(&data);
    data.WriteFieldDescriptors();
    data.WriteHeader(true);

    // The primary index (no fields: no primary key), then the secondary
    // indexes in slot order.
    index.SetTableContext(table.Fields, options.LanguageId, options.SortId);
    index.CreateNew();
    created.push_back(&index);
    // A table without a primary key still gets an empty descriptor in the primary slot, ahead of
    // the secondary indexes.
    index.SetPrimaryIndex(table.PrimaryIndex.FieldCount > 0 ? table.PrimaryIndex
                                                            : TIndexDescriptor());
    for (const TIndexDescriptor& secondary : table.SecondaryIndexes) {
      index.AddSecondaryIndex(secondary);
    }
    index.WriteIndexHeader(true);

    if (table.BlobFieldCount > 0) {
      blob.CreateNew();
      created.push_back(&blob);
      blob.WriteHeader(true);
    }
    // Files are flushed and closed in creation order: data, index, then BLOB.
    for (TFileHandler* file : created) {
      file->FlushToDisk();
      file->Close();
    }
  } catch (...) {
    // Leave no half-made table behind: the files were all new.
    for (TFileHandler* file : created) {
      // Each file gets its own try, so a failed close or removal neither stops the cleanup of the
      // rest nor replaces the error being rethrown.
      try {
        file->Close();
        file->RemoveFile();
      } catch (...) {
        // The original error is the one to report.
      }
    }
    throw;
  }
}

}  // namespace strata
