// Loads arbitrary JSON lines into a table with every kind of field through
// `strata-tool load`: a bad line may only be refused, and the table must
// verify clean afterwards.
#include <cstdint>
#include <sstream>
#include <string>

#include "engine/files/TableCreator.h"
#include "fuzz/support/FuzzFolder.h"
#include "tools/lib/ToolCommandLine.h"

namespace {

using namespace strata;

const char* const kTable = "LOADED";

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = strata_fuzz::ScratchFolder();
  strata_fuzz::ClearScratchFolder();
  CreateLoadTable(folder);
  const std::string lines = folder + "rows.jsonl";
  strata_fuzz::WriteWholeFile(lines, std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out;
  std::ostringstream err;
  const std::string table = folder + kTable;
  strata::tool::RunStrataTool({"load", table, lines}, out, err);
  std::ostringstream verify_out;
  if (strata::tool::RunStrataTool({"verify", table}, verify_out, err) != 0) __builtin_trap();
  return 0;
}
