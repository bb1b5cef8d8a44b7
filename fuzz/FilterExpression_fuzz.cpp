// Parses arbitrary text as a filter expression, types it against a small
// table with a field of every type, evaluates the typed tree over a few fixed
// record images (one of them garbage, as a damaged data file could hold), and
// prepares and decides it as a cursor filter would, with and without the
// filter options. A bad text may only raise the engine's errors; deep nesting
// must be refused, never exhaust the stack.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/base/FieldTypes.h"
#include "engine/expr/ExpressionEvaluator.h"
#include "engine/expr/ExpressionTyping.h"
#include "engine/expr/PreparedFilter.h"
#include "engine/expr/RecordColumnSource.h"
#include "engine/files/DataFile.h"
#include "engine/files/RecordImage.h"
#include "engine/lang/Language.h"
#include "engine/lang/TextForms.h"

namespace {

using namespace strata;

const char* const kTable = "FUZZ";
// A language with a host collation, used when the host has it.
constexpr uint16_t kGermanLanguageId = 0x0407;

// One field of every type the evaluator knows, named after their types.
std::vector<TFieldDescriptor> MakeFields() {
  std::vector<TFieldDescriptor> fields = {
      {.Name = "S", .DataType = TypeString, .Size = 12},
      {.Name = "S2", .DataType = TypeString, .Size = 3},
      {.Name = "D", .DataType = TypeDate},
      {.Name = "MEMO", .DataType = TypeBlob, .SubType = SubMemo},
      {.Name = "BIN", .DataType = TypeBlob, .SubType = SubBinary},
      {.Name = "B", .DataType = TypeBoolean},
      {.Name = "SI", .DataType = TypeSmallInt},
      {.Name = "I", .DataType = TypeInteger},
      {.Name = "AI", .DataType = TypeInteger, .SubType = SubAutoInc},
      {.Name = "F", .DataType = TypeFloat},
      {.Name = "M", .DataType = TypeFloat, .SubType = SubMoney},
      {.Name = "BCD", .DataType = TypeBcd, .Decimals = 2},
      {.Name = "BY", .DataType = TypeBytes, .Size = 4},
      {.Name = "T", .DataType = TypeTime},
      {.Name = "TS", .DataType = TypeTimestamp},
      {.Name = "W", .DataType = TypeWord},
      {.Name = "L", .DataType = TypeLargeInt}};
  TDataFile::LayOutFields(fields);
  return fields;
}

int RecordSize(const std::vector<TFieldDescriptor>& fields) {
  int size = kRecordOffFields;
  for (const TFieldDescriptor& f : fields) size = std::max(size, f.Offset + 1 + f.PhysicalSize);
  return size;
}

const TFieldDescriptor& Named(const std::vector<TFieldDescriptor>& fields, std::string_view name) {
  for (const TFieldDescriptor& f : fields) {
    if (f.Name == name) return f;
  }
  __builtin_trap();
}

// A packed decimal of digits (two per byte, most significant first).
TBcdImage Bcd(uint8_t precision, uint8_t places, bool negative, std::vector<uint8_t> digits) {
  TBcdImage bcd{};
  bcd[kBcdPrecisionOffset] = precision;
  bcd[kBcdSignPlacesOffset] = static_cast<uint8_t>((negative ? kBcdSignBit : 0) | places);
  for (size_t i = 0; i < digits.size(); ++i) bcd[kBcdDigitsOffset + i] = digits[i];
  return bcd;
}

// The record images every expression is evaluated over: all NULL, everyday
// values, extreme values, and garbage.
std::vector<std::vector<uint8_t>> MakeRecords(const std::vector<TFieldDescriptor>& fields) {
  const size_t size = static_cast<size_t>(RecordSize(fields));
  std::vector<std::vector<uint8_t>> records(4, std::vector<uint8_t>(size, 0));
  auto field = [&fields](const char* name) -> const TFieldDescriptor& {
    return Named(fields, name);
  };
  {
    TRecordImage r(records[1].data(), static_cast<int>(size));
    r.SetString(field("S"), "Smith");
    r.SetString(field("S2"), "ab");
    r.SetDate(field("D"), ParseEngineDate("2004-01-01"));
    r.SetBlobReference(field("MEMO"), {.FirstBlock = 1, .OwnerId = 1});
    r.SetBlobReference(field("BIN"), {.FirstBlock = 2, .OwnerId = 1});
    r.SetBoolean(field("B"), 1);
    r.SetSmallInt(field("SI"), 5);
    r.SetInteger(field("I"), 2);
    r.SetInteger(field("AI"), 7);
    r.SetDouble(field("F"), 2.5);
    r.SetDouble(field("M"), 10.25);
    r.SetBcd(field("BCD"), Bcd(4, 2, false, {0x12, 0x34}));
    r.SetRaw(field("BY"), std::string_view("ab\0d", 4));
    r.SetTime(field("T"), ParseEngineTime("10:00:00"));
    r.SetDouble(field("TS"), 693594.0 * 86400000.0 + 1000.0);
    r.SetWord(field("W"), 65535);
    r.SetLargeInt(field("L"), 1ll << 40);
  }
  {
    TRecordImage r(records[2].data(), static_cast<int>(size));
    r.SetString(field("S"), "%_*'\"");
    r.SetString(field("S2"), "");
    r.SetDate(field("D"), -1);
    r.SetBlobReference(field("MEMO"), {.FirstBlock = 3, .OwnerId = 2});
    r.SetBlobReference(field("BIN"), {.FirstBlock = 0, .OwnerId = 2});
    r.SetBoolean(field("B"), 0);
    r.SetSmallInt(field("SI"), INT16_MIN);
    r.SetInteger(field("I"), INT32_MIN);
    r.SetInteger(field("AI"), INT32_MAX);
    r.SetDouble(field("F"), -1e308);
    r.SetDouble(field("M"), -0.0);
    r.SetBcd(field("BCD"), Bcd(32, 4, true, std::vector<uint8_t>(16, 0x99)));
    r.SetRaw(field("BY"), "\xff\xff\xff\xff");
    r.SetTime(field("T"), 86399999);
    r.SetDouble(field("TS"), 1e300);
    r.SetWord(field("W"), 0);
    r.SetLargeInt(field("L"), INT64_MIN);
  }
  // Every byte set: flags present, strings without terminator, BCD digits
  // that are no digits, NaN doubles.
  std::fill(records[3].begin(), records[3].end(), 0xFF);
  return records;
}

// BLOB contents by first block: a memo text, bytes with zeros, a longer text.
std::string ReadBlob(const TFieldDescriptor&, const TBlobReference& reference) {
  switch (reference.FirstBlock) {
    case 1:
      return std::string("Remarks: top picked at 1200 m");
    case 2:
      return std::string("\x00\x01\x02\xff", 4);
    case 3:
      return std::string(300, 'x');
    default:
      return {};
  }
}

struct TFixture {
  std::vector<TFieldDescriptor> Fields = MakeFields();
  std::vector<std::vector<uint8_t>> Records = MakeRecords(Fields);
  bool HasGerman = IsLanguageAvailable(kGermanLanguageId, kDefaultSortId);
};

const TFixture& Fixture() {
  static const TFixture fixture;
  return fixture;
}

TParseErrorContext Errors() {
  TParseErrorContext context;
  context.ErrorCode = STRATA_INVALIDFILTER;
  context.TableName = kTable;
  context.ContextName = kFilterContextName;
  return context;
}

template <typename TAction>
void AllowingEngineErrors(TAction&& action) {
  try {
    action();
  } catch (const EStrataEngineError&) {
  }
}

// Types the text as it stands (any result type) and evaluates it over every
// record.
void TypeAndEvaluate(std::string_view text, uint16_t language_id) {
  const TFixture& fixture = Fixture();
  TExpTokenPtr tree = ParseFilterText(text, kTable);
  TTypeCheckOptions typing;
  typing.Errors = Errors();
  typing.Resolver = [&fixture](TExpToken& column) { return ResolveColumn(fixture.Fields, column); };
  TypeCheckExpression(*tree, typing);
  TRecordColumnSource columns(fixture.Fields, kTable, ReadBlob);
  TEvaluationContext context;
  context.LanguageId = language_id;
  context.Columns = &columns;
  for (const std::vector<uint8_t>& record : fixture.Records) {
    columns.SetRecord(record.data(), static_cast<int>(record.size()));
    AllowingEngineErrors([&] { EvaluateExpression(*tree, context); });
  }
}

// Prepares the text as a cursor filter and decides every record.
void FilterRecords(std::string_view text, uint16_t language_id, const TFilterOptions& options) {
  const TFixture& fixture = Fixture();
  TFilterTable table;
  table.TableName = kTable;
  table.Fields = fixture.Fields;
  table.LanguageId = language_id;
  table.BlobReader = ReadBlob;
  TPreparedFilter filter(text, std::move(table), options);
  for (const std::vector<uint8_t>& record : fixture.Records) {
    AllowingEngineErrors([&] { filter.Passes(record.data(), static_cast<int>(record.size())); });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  AllowingEngineErrors([&] { TypeAndEvaluate(text, kAnsiLanguageId); });
  AllowingEngineErrors([&] { FilterRecords(text, kAnsiLanguageId, {}); });
  const uint16_t language = Fixture().HasGerman ? kGermanLanguageId : kAnsiLanguageId;
  AllowingEngineErrors(
      [&] { FilterRecords(text, language, {.CaseInsensitive = true, .NoPartialCompare = true}); });
  return 0;
}
