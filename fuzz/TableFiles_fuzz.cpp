// Opens a table made of arbitrary data, index and BLOB file contents, walks
// it in every index order reading every BLOB value through the engine, and
// runs the verifier over it. A corrupt table may only raise engine errors.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/DataCursor.h"
#include "engine/DataDirectory.h"
#include "engine/DataSession.h"
#include "engine/DataTable.h"
#include "engine/base/EngineError.h"
#include "engine/files/IndexFile.h"
#include "engine/files/TableCreator.h"
#include "fuzz/support/FuzzFolder.h"
#include "tools/lib/TablePath.h"
#include "tools/lib/TableVerifier.h"
#include "tools/lib/ToolTable.h"

namespace {

using namespace strata;

const char* const kTable = "FUZZ";
// Records read per walk: enough for any seed, bounded for speed.
constexpr int kMaxSteps = 2000;

void ReadBlobs(TDataCursor& cursor, std::vector<uint8_t>& record) {
  for (int field = 1; field <= cursor.FieldCount(); ++field) {
    if (!IsBlobType(cursor.Fields()[field - 1].DataType)) continue;
    int64_t size = 0;
    if (cursor.OpenBlob(field, record.data(), 0, size) != 0) continue;
    std::vector<uint8_t> value(static_cast<size_t>(std::min<int64_t>(size, 1 << 20)));
    int64_t copied = 0;
    cursor.GetBlob(field, record.data(), 0, static_cast<int64_t>(value.size()), value.data(),
                   copied);
    cursor.FreeBlob(field, record.data());
  }
}

void WalkEveryIndex(const std::string& folder) {
  TDataSession session;
  TDataDirectory& directory = session.OpenDataDirectory("", folder);
  try {
    TDataCursor cursor(directory);
    cursor.SetTableName(kTable);
    cursor.OpenCursor();
    std::vector<std::string> orders{""};
    const TIndexFile& index = cursor.GetTable().GetIndexFile();
    for (int slot = 1; slot <= kMaxSecondaryIndexes; ++slot) {
      const std::string& name = index.Descriptor(slot).Name;
      if (!name.empty()) orders.push_back(name);
    }
    std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
    for (const std::string& order : orders) {
      try {
        cursor.SetIndexName(order);
        cursor.SetToBegin();
        for (int step = 0; step < kMaxSteps && cursor.GetNextRecord(record.data()) == 0; ++step) {
          ReadBlobs(cursor, record);
        }
        cursor.GetRecordCount();
      } catch (const EStrataEngineError&) {
      }
    }
  } catch (const EStrataEngineError&) {
  }
  session.CloseDataDirectory(&directory);
}

void Verify(const std::string& folder) {
  try {
    tool::TToolTable table(tool::TTablePath{folder, kTable});
    table.Open("");
    tool::TTableVerifier(table).Run();
  } catch (const EStrataEngineError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (RegisterDataTableFactory(), true);
  (void)registered;
  const std::string& folder = strata_fuzz::ScratchFolder();
  strata_fuzz::ClearScratchFolder();
  const auto parts = strata_fuzz::SplitInput(data, size, 3);
  strata_fuzz::WriteWholeFile(TableFilePath(folder, kTable, kDataFileExtension), parts[0]);
  strata_fuzz::WriteWholeFile(TableFilePath(folder, kTable, kIndexFileExtension), parts[1]);
  strata_fuzz::WriteWholeFile(TableFilePath(folder, kTable, kBlobFileExtension), parts[2]);
  Verify(folder);  // first: the engine recreates a missing or unusable index file
  WalkEveryIndex(folder);
  return 0;
}
