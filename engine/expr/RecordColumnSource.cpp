/*
 * Binds column names to field descriptors and reads a column's value out of a record image in the
 * evaluator's in-memory form. ResolveColumn runs during typing and stores a 1-based field number.
 * FetchColumn later uses that number to index fields_. FetchColumn maps each field type to a typed
 * Put, reads BLOB content through the reader, and hands other types over as raw bytes.
 */
#include "engine/expr/RecordColumnSource.h"

#include "engine/base/EngineError.h"
#include "engine/base/PathText.h"

namespace strata {

// The first field whose name matches, ignoring case, wins. FieldNo is 1-based, so the third field
// gets 3 and 0 stays free for an unresolved column.
bool ResolveColumn(const std::vector<TFieldDescriptor>& fields, TExpToken& column) {
  for (size_t i = 0; i < fields.size(); ++i) {
    const TFieldDescriptor& field = fields[i];
    if (!SameTextIgnoringCase(field.Name, column.ColumnName)) continue;
    column.FieldNo = static_cast<uint16_t>(i + 1);
    column.DataType = field.DataType;
    column.SubType = field.SubType;
    // Strings get one byte more than the field size (size 20 gives 21); other types get their
    // physical size.
    column.ValueSize = field.DataType == TypeString
                           ? field.Size + 1u
                           : static_cast<uint32_t>(PhysicalSize(field.DataType, field.Size));
    column.Scale = field.DataType == TypeBcd ? field.Decimals : 0;
    return true;
  }
  return false;
}

void TRecordColumnSource::FetchColumn(const TExpToken& column, TExpToken& result) {
  // An unresolved column (FieldNo 0), a number above the field count, or no record set all raise
  // STRATA_FILECORRUPT.
  if (column.FieldNo == 0 || column.FieldNo > fields_.size() || !data_) {
    RaiseEngineError(STRATA_FILECORRUPT, {.TableName = table_name_});
  }
  const TFieldDescriptor& field = fields_[column.FieldNo - 1];
  // The image is only read: the const_cast serves the view's shared type.
  const TRecordImage image(const_cast<uint8_t*>(data_), size_);
  if (image.IsNull(field)) {
    result.SetNull();
    return;
  }
  switch (field.DataType) {
    case TypeString:
      result.PutString(image.GetString(field));
      return;
    case TypeDate:
    case TypeTime:
    case TypeInteger:
      result.Put(image.GetInteger(field));
      return;
    case TypeBoolean:
      // Booleans reach the evaluator as a 16-bit 1 or 0.
      result.Put<uint16_t>(image.GetBoolean(field) ? 1 : 0);
      return;
    case TypeSmallInt:
      result.Put(image.GetSmallInt(field));
      return;
    case TypeWord:
      result.Put(image.GetWord(field));
      return;
    case TypeLargeInt:
      result.Put(image.GetLargeInt(field));
      return;
    case TypeFloat:
    case TypeTimestamp:
      result.Put(image.GetDouble(field));
      return;
    case TypeBcd: {
      const TBcdImage bcd = image.GetBcd(field);
      result.PutBytes(bcd.data(), static_cast<uint32_t>(bcd.size()));
      return;
    }
    case TypeBlob: {
      if (!blob_reader_) {
        RaiseEngineError(STRATA_NOTABLOB, {.TableName = table_name_, .FieldName = field.Name});
      }
      const std::string content = blob_reader_(field, image.GetBlobReference(field));
      result.PutBytes(content.data(), static_cast<uint32_t>(content.size()));
      // Empty BLOB content counts as NULL, after the bytes have been put.
      if (content.empty()) result.SetNull();
      return;
    }
    default: {
      // Any type not listed above is passed on as its raw bytes.
      const std::string raw = image.GetRaw(field);
      result.PutBytes(raw.data(), static_cast<uint32_t>(raw.size()));
      return;
    }
  }
}

}  // namespace strata
