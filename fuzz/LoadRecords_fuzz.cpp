// Loads arbitrary JSON lines into a table with every kind of field through
// `strata-tool load`: a bad line may only be refused, and the table must
// verify clean afterwards.
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/PathText.h"
#include "engine/files/TableCreator.h"
#include "fuzz/support/FuzzFolder.h"
#include "tools/lib/ToolCommandLine.h"

namespace {

using namespace strata;

const char* const kTable = "LOADED";

// Creates the table with nine fields (integer, string, float, date, boolean, timestamp, BCD with
// four decimals, bytes and memo BLOB), with ID as primary key and a case-insensitive secondary
// index ByName over NAME.
void CreateLoadTable(const std::string& folder) {
  CreateTable(folder, kTable,
              {{.Name = "ID", .Type = TypeInteger},
               {.Name = "NAME", .Type = TypeString, .Size = 12},
               {.Name = "ELEV", .Type = TypeFloat},
               {.Name = "SPUD", .Type = TypeDate},
               {.Name = "DONE", .Type = TypeBoolean},
               {.Name = "WHEN", .Type = TypeTimestamp},
               {.Name = "COST", .Type = TypeBcd, .Decimals = 4},
               {.Name = "RAW", .Type = TypeBytes, .Size = 6},
               {.Name = "NOTE", .Type = TypeBlob, .SubType = SubMemo}},
              {"ID"}, {{.Name = "ByName", .Fields = {"NAME"}, .CaseInsensitive = true}}, {});
}

// The files of the freshly created table, made once: every input starts
// from a copy of them.
struct TTableFiles {
  // Each pair holds a file's full path and its whole contents.
  std::vector<std::pair<std::string, std::string>> NamesAndBytes;
};

const TTableFiles& EmptyTable() {
  // Built on the first call only: clears the scratch folder, creates the table there and captures
  // the data, index and BLOB files, skipping any extension with no file on disk.
  static const TTableFiles files = [] {
    const std::string& folder = strata_fuzz::ScratchFolder();
    strata_fuzz::ClearScratchFolder();
    CreateLoadTable(folder);
    TTableFiles made;
    for (const char* extension : {kDataFileExtension, kIndexFileExtension, kBlobFileExtension}) {
      const std::string path = TableFilePath(folder, kTable, extension);
      if (!std::filesystem::exists(path)) continue;
      made.NamesAndBytes.emplace_back(path, strata_fuzz::ReadWholeFile(path));
    }
    return made;
  }();
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = strata_fuzz::ScratchFolder();
  const TTableFiles& empty = EmptyTable();
  // Clearing and rewriting the captured files makes each input start from the empty table, not
  // from rows loaded by an earlier input.
  strata_fuzz::ClearScratchFolder();
  for (const auto& [path, bytes] : empty.NamesAndBytes) strata_fuzz::WriteWholeFile(path, bytes);
  const std::string lines = folder + "rows.jsonl";
  // The input bytes go unchanged into the lines file, which the load command reads next.
  strata_fuzz::WriteWholeFile(lines, std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out;
  std::ostringstream err;
  const std::string table = folder + kTable;
  // The load's result code and output are ignored, since refusing bad lines is allowed.
  strata::tool::RunStrataTool({"load", table, lines}, out, err);
  std::ostringstream verify_out;
  // Verify must succeed after any input; a nonzero result traps so the fuzzer reports it.
  if (strata::tool::RunStrataTool({"verify", table}, verify_out, err) != 0) __builtin_trap();
  return 0;
}
