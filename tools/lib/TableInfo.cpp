/*
 * Builds the JSON object that describes a table: header values, then one entry per field, then the
 * primary index (when one is defined) and each secondary index. DescribeTable reads from an open
 * data file and its index file, and converts every stored text from the table's code page to UTF-8
 * through one TCodePageText. Fields are listed in table order, and indexes in slot order.
 * LastUpdatedText turns the header's stored moment into text, or into an empty string when the
 * value is out of range, and the object then holds null.
 */
#include "tools/lib/TableInfo.h"

#include <cmath>
#include <cstdio>

#include "engine/files/IndexDescriptor.h"
#include "engine/files/TableCreator.h"
#include "engine/files/TableHeader.h"
#include "engine/lang/TextForms.h"
#include "tools/lib/CodePageText.h"
#include "tools/lib/FieldTypeNames.h"

namespace strata::tool {

namespace {

using nlohmann::ordered_json;

const char* CharCaseName(uint8_t char_case) {
  // Any value other than the lower or upper constant is reported as "asGiven", so an unknown
  // stored code still yields a name.
  switch (char_case) {
    case CharCaseLower:
      return "lower";
    case CharCaseUpper:
      return "upper";
    default:
      return "asGiven";
  }
}

ordered_json DescribeField(const TFieldDescriptor& field, const TCodePageText& text) {
  ordered_json f;
  f["number"] = field.FieldNo;
  f["name"] = text.ToUtf8(field.Name);
  f["typeCode"] = field.DataType;
  f["type"] = FieldTypeName(field.DataType, field.SubType);
  f["subType"] = field.SubType;
  f["size"] = field.Size;
  f["decimals"] = field.Decimals;
  f["required"] = field.Required;
  f["charCase"] = CharCaseName(field.CharCase);
  // Minimum, maximum and default are stored as code-page text and are converted like the name, so
  // they print as UTF-8 strings.
  f["min"] = text.ToUtf8(field.MinValue);
  f["max"] = text.ToUtf8(field.MaxValue);
  f["default"] = text.ToUtf8(field.DefaultValue);
  f["offset"] = field.Offset;
  return f;
}

ordered_json DescribeIndex(TToolTable& table, int slot, const TCodePageText& text) {
  const TIndexDescriptor& index = table.Index().Descriptor(slot);
  ordered_json fields = ordered_json::array();
  ordered_json descending = ordered_json::array();
  // The count is capped at kMaxIndexFields, so a damaged FieldCount cannot read past the fixed
  // FieldNumbers and DescendingFields arrays.
  const int count = std::min<int>(index.FieldCount, kMaxIndexFields);
  for (int i = 0; i < count; ++i) {
    const uint16_t number = index.FieldNumbers[i];
    TFieldDescriptor field;
    // A field number that matches no field is still listed, as "#" followed by the number (for
    // example "#17"), so the index entry keeps one name per key field.
    if (table.Data().FindFieldByNumber(number, field)) {
      fields.push_back(text.ToUtf8(field.Name));
    } else {
      // Built in two steps: GCC 12 at -O3 misreads "#" + std::to_string(...)
      // as an overlapping copy (-Wrestrict).
      std::string unknown = "#";
      unknown += std::to_string(number);
      fields.push_back(unknown);
    }
    // The descendingFields array is filled in step with fields, so both arrays have the same
    // length and position i describes the same key field.
    descending.push_back(index.DescendingFields[i] != 0);
  }
  ordered_json x;
  x["slot"] = slot;
  x["name"] = text.ToUtf8(index.Name);
  x["primary"] = slot == kPrimaryIndexSlot;
  x["fields"] = fields;
  x["unique"] = index.Unique;
  x["caseInsensitive"] = index.CaseInsensitive;
  x["descending"] = index.Descending;
  x["descendingFields"] = descending;
  x["compression"] = CompressionName(index.Compression);
  x["keyLength"] = index.KeyLength;
  x["rootPage"] = index.RootPage;
  return x;
}

}  // namespace

std::string LastUpdatedText(double last_updated) {
  // NaN and infinities name no moment and give the empty text, which DescribeTable turns into
  // null.
  if (!std::isfinite(last_updated)) return {};
  // Stored: the day count since 1899-12-30 (fraction = time of day) minus
  // 693594, as every header write has put it.
  const double since_1899 = last_updated + kDayNumber18991230;
  const double days = std::floor(since_1899);
  const double day_number = days + kDayNumber18991230;
  // Day numbers below 1 or above kMaxDateValue cannot be decoded into a date, so they also give
  // the empty text.
  if (day_number < 1 || day_number > kMaxDateValue) return {};
  // The fraction of the day becomes milliseconds. For example, a fraction of 0.5 gives 43200000,
  // printed as 12:00:00.000. The cap at kMSecsPerDay - 1 stops a fraction that rounds up to a
  // whole day from printing as 24:00:00.000.
  const int64_t ms =
      std::min<int64_t>(std::llround((since_1899 - days) * kMSecsPerDay), kMSecsPerDay - 1);
  int year = 0, month = 0, day = 0;
  DecodeEngineDate(static_cast<TEngineDate>(day_number), year, month, day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", year, month, day,
                static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
                static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
  return text;
}

ordered_json DescribeTable(TToolTable& table) {
  TDataFile& data = table.Data();
  TIndexFile& index = table.Index();
  const TTableHeader& header = data.Header();
  const TCodePageText text(data.LanguageId(), data.SortId());

  ordered_json info;
  std::string name = table.Path().DiskFileName(kDataFileExtension);
  // The on-disk name carries the extension in whatever case the disk uses. Only its length is cut,
  // so "WELL.dat" becomes "WELL" whatever the extension's case.
  name.resize(name.size() - std::string_view(kDataFileExtension).size());
  info["table"] = text.ToUtf8(name);
  info["FormatVersion"] = header.FormatVersion;
  info["ChangeCount"] = header.ChangeCount;
  info["NextRecordNumber"] = header.NextRecordNumber;
  info["LiveRecordCount"] = index.LiveRecordCount();
  info["RecordSize"] = header.RecordSize;
  info["LastRowId"] = header.LastRowId;
  info["LastBlobOwnerId"] = header.LastBlobOwnerId;
  info["BlobBlockSize"] = data.BlobBlockSize();
  info["LanguageId"] = header.LanguageId;
  info["SortId"] = header.SortId;
  info["Encrypted"] = header.Encrypted;
  info["Description"] = text.ToUtf8(data.GetDescription());
  info["UserMajorVersion"] = header.UserMajorVersion;
  info["UserMinorVersion"] = header.UserMinorVersion;
  const std::string updated = LastUpdatedText(header.LastUpdated);
  // An empty text from LastUpdatedText is stored as JSON null rather than as "".
  info["LastUpdated"] = updated.empty() ? ordered_json(nullptr) : ordered_json(updated);

  ordered_json fields = ordered_json::array();
  for (const TFieldDescriptor& field : table.Fields()) fields.push_back(DescribeField(field, text));
  info["fields"] = fields;

  ordered_json indexes = ordered_json::array();
  // The primary slot is described only when the index file defines a primary key that has at least
  // one field. Otherwise the list starts with the secondary indexes.
  if (!index.NoPrimaryKey() && index.Descriptor(kPrimaryIndexSlot).FieldCount > 0) {
    indexes.push_back(DescribeIndex(table, kPrimaryIndexSlot, text));
  }
  // Secondary slots run from kFirstSecondarySlot up to and including SecondaryCount, as stored in
  // the index header.
  for (int slot = kFirstSecondarySlot; slot <= index.Header().SecondaryCount; ++slot) {
    indexes.push_back(DescribeIndex(table, slot, text));
  }
  info["indexes"] = indexes;
  return info;
}

}  // namespace strata::tool
