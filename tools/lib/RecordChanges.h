// strata-tool load and apply: records written through a cursor, one JSON line
// at a time.
//
// load appends each line (a JSON object of field values in the forms of
// RecordJson.h) as a record: the engine applies defaults, validates, updates
// every index and stores the BLOBs. Auto-increment fields are assigned by the
// engine, so their values in a line are ignored, and so are "$recno" and
// "$rowid", which lets a dump be loaded as it is.
//
// apply runs a change set, one operation per line:
//   {"op": "insert", "values": {...}}
//   {"op": "update", "index": NAME, "key": [...], "values": {...}}
//   {"op": "delete", "index": NAME, "key": [...]}
// The key holds values of the index's leading fields (index defaults to the
// primary index) and finds the record by an exact key search; on an index
// that is not unique the first record in index order with that key is the
// one changed. An update changes only the fields it names.
//
// load takes the table exclusively when nobody else has it open (other
// programs cannot open it until the load ends, and the records are written
// once, at the end) and shares it otherwise; --exclusive or --shared fixes the
// choice. apply shares the table unless --exclusive is given.
//
// Both stop at the first line that fails (bad JSON, a value that does not fit
// its field, a key that finds nothing, any engine error) and print its line
// number with the message; the lines before it stay written, nothing of the
// failing line is. Blank lines are skipped.
#pragma once

#include <ostream>

#include "tools/lib/TablePath.h"
#include "tools/lib/ToolCommandLine.h"

namespace strata::tool {

int RunLoad(const TToolArguments& arguments, const TTablePath& path, std::ostream& out,
            std::ostream& err);
int RunApply(const TToolArguments& arguments, const TTablePath& path, std::ostream& out,
             std::ostream& err);

}  // namespace strata::tool
