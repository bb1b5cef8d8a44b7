/*
 * RunStrataTool matches the first argument against one static table of command specs, then parses
 * the rest against that command's options and positionals. Every usage fault, whether in parsing,
 * in the positional count, in CheckCombinations or in a table name that resolves to nothing, goes
 * through UsageError: the message and the fitting usage text go to err, and the answer is
 * kExitUsage. Only after all these checks pass is the handler run, inside a try block that turns
 * engine, schema and standard exceptions into one prefixed line on err and kExitFailure. A command
 * marked NeedsIndexFile is refused before its handler when the data file exists but the index file
 * does not.
 */
#include "tools/lib/ToolCommandLine.h"

#include <exception>

#include "engine/base/EngineError.h"
#include "engine/files/TableCreator.h"
#include "tools/lib/RecordChanges.h"
#include "tools/lib/RecordCount.h"
#include "tools/lib/RecordDump.h"
#include "tools/lib/TableInfo.h"
#include "tools/lib/TablePath.h"
#include "tools/lib/TableRepair.h"
#include "tools/lib/TableSchema.h"
#include "tools/lib/TableVerifier.h"
#include "tools/lib/ToolTable.h"

namespace strata::tool {

namespace {

using THandler = int (*)(const TToolArguments& arguments, const TTablePath& path, std::ostream& out,
                         std::ostream& err);

// One option of a command. A non-null ValueName makes the option take a value, either inline after
// "=" or as the next argument; PrintCommandUsage prints that name after the option.
struct TOptionSpec {
  const char* Name;
  const char* ValueName;  // nullptr for a flag
  const char* Help;
};

// The entries in Commands fill these fields in declaration order, so reordering them shifts every
// entry; entries that give only seven values leave NeedsIndexFile false. ExtraPositionals fixes
// the number of positionals RunStrataTool accepts: TABLE plus these.
struct TCommandSpec {
  const char* Name;
  const char* Synopsis;  // after "strata-tool NAME TABLE"
  const char* Summary;
  std::vector<const char*> ExtraPositionals;  // after TABLE
  std::vector<TOptionSpec> Options;
  THandler Handler;          // nullptr: not available yet
  const char* MissingLayer;  // why it is not available yet
  // Reads records through the engine, which would make a missing index file
  // anew: the command reports the missing file instead and writes nothing.
  bool NeedsIndexFile = false;
};

// Copied into the Options list of each command that takes a password, so a change here reaches all
// of them.
const TOptionSpec kPasswordOption{"password", "P", "password of an encrypted table"};
const TOptionSpec kExclusiveOption{"exclusive", nullptr, "open the table exclusively"};
// load takes the table exclusively when nobody else has it open, and shares
// it otherwise; either option fixes the choice.
const TOptionSpec kLoadExclusiveOption{
    "exclusive", nullptr,
    "open the table exclusively, written once at the end (default when it is not open elsewhere)"};
const TOptionSpec kLoadSharedOption{
    "shared", nullptr, "share the table, each record written as it goes (default when it is)"};

// OpenIndex must come after Open, because it takes the field list, language and sort order from
// the data file. info is marked NeedsIndexFile, so a missing index file is refused before this
// runs.
int RunInfo(const TToolArguments& arguments, const TTablePath& path, std::ostream& out,
            std::ostream&) {
  TToolTable table(path);
  table.Open(arguments.Value("password"));
  table.OpenIndex();
  out << DescribeTable(table).dump(2) << "\n";
  return kExitOk;
}

// Only the data file is opened here; verify is not marked NeedsIndexFile, so a missing index file
// reaches the verifier. Any problem at all gives exit 1, with each problem on its own line of out.
int RunVerify(const TToolArguments& arguments, const TTablePath& path, std::ostream& out,
              std::ostream&) {
  TToolTable table(path);
  table.Open(arguments.Value("password"));
  const std::vector<TVerifyProblem> problems = TTableVerifier(table).Run();
  for (const TVerifyProblem& problem : problems) out << problem.Text() << "\n";
  if (!problems.empty()) return kExitFailure;
  out << "OK\n";
  return kExitOk;
}

// CheckCombinations has already made sure --schema is present. The confirmation is printed only
// after CreateTable returns, so anything thrown leaves out empty and RunStrataTool reports it.
int RunCreate(const TToolArguments& arguments, const TTablePath& path, std::ostream& out,
              std::ostream&) {
  const TTableSchema schema = ReadTableSchemaFile(arguments.Value("schema"));
  CreateTable(path.Directory, path.TableName, schema.Fields, schema.PrimaryKey, schema.Indexes,
              schema.Options);
  out << "Created table " << path.TableName << " in " << path.Directory << "\n";
  return kExitOk;
}

// A function-local static, built once on first use, so the pointers FindCommand hands out stay
// valid. The order of the entries is the order PrintToolUsage lists them in. Only info, dump and
// count set NeedsIndexFile.
const std::vector<TCommandSpec>& Commands() {
  static const std::vector<TCommandSpec> commands = {
      {"info",
       "[--password P]",
       "Prints the table's header values, fields and indexes as one JSON object.",
       {},
       {kPasswordOption},
       RunInfo,
       nullptr,
       true},
      {"dump",
       "[--index NAME | --natural] [--format jsonl|csv] [--filter EXPR] [--with-recno]",
       "Prints the live records in the order of an index (the primary by default).",
       {},
       {{"index", "NAME", "order of this index"},
        {"natural", nullptr, "natural (record number) order"},
        {"format", "jsonl|csv", "output format, jsonl by default"},
        {"filter", "EXPR", "only records the filter expression accepts"},
        {"with-recno", nullptr, "add \"$recno\" and \"$rowid\""},
        kPasswordOption},
       RunDump,
       nullptr,
       true},
      {"count",
       "[--filter EXPR] [--index NAME] [--password P]",
       "Prints the number of live records, or of those the filter expression accepts.",
       {},
       {{"filter", "EXPR", "count only records the filter expression accepts"},
        {"index", "NAME", "walk this index (the primary by default)"},
        kPasswordOption},
       RunCount,
       nullptr,
       true},
      {"verify",
       "[--password P]",
       "Checks the table's files under the read lock and lists every problem; prints OK when "
       "the table is sound. Changes nothing.",
       {},
       {kPasswordOption},
       RunVerify,
       nullptr},
      {"repair",
       "[--password P]",
       "Rebuilds the index file from the data file (the old one is kept as NAME.IDX.old) and "
       "makes the data and BLOB headers agree with the records; then verifies. Needs the table "
       "to itself. Exit 1 when damage remains that it cannot mend.",
       {},
       {kPasswordOption},
       RunRepair,
       nullptr},
      {"create",
       "--schema FILE.json",
       "Creates a table from a JSON schema; a refused definition creates nothing.",
       {},
       {{"schema", "FILE.json", "the table's schema"}},
       RunCreate,
       nullptr},
      {"load",
       "FILE.jsonl [--exclusive | --shared] [--password P]",
       "Appends each JSON line of FILE as a record; stops at the first failing line.",
       {"FILE.jsonl"},
       {kLoadExclusiveOption, kLoadSharedOption, kPasswordOption},
       RunLoad,
       nullptr},
      {"apply",
       "CHANGES.jsonl [--exclusive] [--password P]",
       "Applies a change set (insert, update, delete per line) in order.",
       {"CHANGES.jsonl"},
       {kExclusiveOption, kPasswordOption},
       RunApply,
       nullptr},
  };
  return commands;
}

// The command name is matched exactly, letter case included; nullptr when no command has that
// name.
const TCommandSpec* FindCommand(const std::string& name) {
  for (const TCommandSpec& command : Commands()) {
    if (name == command.Name) return &command;
  }
  return nullptr;
}

void PrintToolUsage(std::ostream& out) {
  out << "Usage: " << kToolName << " COMMAND TABLE [options]\n"
      << "TABLE is a folder and table name, with or without \".DAT\", in any letter case.\n"
      << "Commands:\n";
  for (const TCommandSpec& command : Commands()) {
    out << "  " << command.Name << "  " << command.Summary << "\n";
  }
  out << "Run \"" << kToolName << " COMMAND --help\" for a command's options.\n"
      << "Exit status: 0 success, 1 failure (engine error or problems found), 2 wrong usage.\n";
}

// The option column is padded to 20 characters. For example, "--password P" is 12 characters long
// and gets 8 spaces; a column of 20 characters or more gets a single space.
void PrintCommandUsage(const TCommandSpec& command, std::ostream& out) {
  out << "Usage: " << kToolName << " " << command.Name << " TABLE " << command.Synopsis << "\n"
      << command.Summary << "\n";
  if (command.Handler == nullptr) out << "(Not available yet: " << command.MissingLayer << ".)\n";
  if (!command.Options.empty()) out << "Options:\n";
  for (const TOptionSpec& option : command.Options) {
    std::string left = std::string("--") + option.Name;
    if (option.ValueName != nullptr) left += std::string(" ") + option.ValueName;
    out << "  " << left << std::string(left.size() < 20 ? 20 - left.size() : 1, ' ') << option.Help
        << "\n";
  }
}

// Without a command, the general usage is printed. The result is always kExitUsage, so callers
// return it directly.
int UsageError(const TCommandSpec* command, const std::string& message, std::ostream& err) {
  err << kToolName << (command != nullptr ? std::string(" ") + command->Name : std::string())
      << ": " << message << "\n";
  if (command != nullptr) {
    PrintCommandUsage(*command, err);
  } else {
    PrintToolUsage(err);
  }
  return kExitUsage;
}

// Checks the option combinations a command's table cannot express.
std::string CheckCombinations(const TToolArguments& arguments) {
  // arguments.Command was set from the spec's own Name, so these comparisons see the exact command
  // names.
  if (arguments.Command == "create" && !arguments.Has("schema")) return "--schema is required";
  if (arguments.Command == "dump") {
    if (arguments.Has("index") && arguments.Has("natural")) {
      return "--index and --natural exclude each other";
    }
    // A --format value is checked only when the option is given.
    if (arguments.Has("format")) {
      const std::string format = arguments.Value("format");
      if (format != "jsonl" && format != "csv") return "--format must be jsonl or csv";
    }
  }
  return {};
}

}  // namespace

// An absent option and a flag both answer an empty string; Has tells them apart.
std::string TToolArguments::Value(const std::string& name) const {
  const auto it = Options.find(name);
  return it == Options.end() ? std::string() : it->second;
}

int RunStrataTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return UsageError(nullptr, "a command is required", err);
  // Help is recognised in this form only as the first argument; here it prints the tool usage to
  // out with exit 0.
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintToolUsage(out);
    return kExitOk;
  }
  const TCommandSpec* command = FindCommand(args[0]);
  if (command == nullptr) return UsageError(nullptr, "unknown command \"" + args[0] + "\"", err);

  TToolArguments arguments;
  arguments.Command = command->Name;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Help stops parsing at once, so arguments after it are not checked; arguments before it have
    // already been checked.
    if (arg == "--help" || arg == "-h") {
      PrintCommandUsage(*command, out);
      return kExitOk;
    }
    // Arguments that do not begin with "--" are positionals, and so are "-" and the empty string.
    // "--" and any longer word that begins with a dash, such as "-x" or "-5", are refused as
    // unknown options.
    if (arg.size() < 2 || arg.compare(0, 2, "--") != 0 || arg == "--") {
      if (!arg.empty() && arg[0] == '-' && arg.size() > 1) {
        return UsageError(command, "unknown option \"" + arg + "\"", err);
      }
      arguments.Positionals.push_back(arg);
      continue;
    }
    std::string name = arg.substr(2);
    std::string value;
    bool inline_value = false;
    // The split is at the first "=": "--index=a=b" gives the value "a=b", and "--index=" gives an
    // empty value that still counts as inline.
    if (const size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      inline_value = true;
    }
    const TOptionSpec* option_def = nullptr;
    for (const TOptionSpec& option : command->Options) {
      if (name == option.Name) option_def = &option;
    }
    if (option_def == nullptr) return UsageError(command, "unknown option \"--" + name + "\"", err);
    // A repeated option is refused, a repeated flag included.
    if (arguments.Has(name)) return UsageError(command, "--" + name + " given twice", err);
    // A flag refuses an inline value. A valued option given without one takes the next argument
    // whatever it looks like: "--filter --x" gives the filter "--x".
    if (option_def->ValueName == nullptr) {
      if (inline_value) return UsageError(command, "--" + name + " takes no value", err);
    } else if (!inline_value) {
      if (i + 1 >= args.size()) return UsageError(command, "--" + name + " needs a value", err);
      value = args[++i];
    }
    arguments.Options[name] = value;
  }
  // For example, load has one extra positional and expects 2: TABLE, then FILE.jsonl.
  const size_t expected = 1 + command->ExtraPositionals.size();
  if (arguments.Positionals.empty()) return UsageError(command, "TABLE is required", err);
  // Reached only when ExtraPositionals is non-empty, because an empty Positionals list was refused
  // above. The message names the last extra positional.
  if (arguments.Positionals.size() < expected) {
    return UsageError(command, std::string(command->ExtraPositionals.back()) + " is required", err);
  }
  if (arguments.Positionals.size() > expected) {
    return UsageError(command, "unexpected argument \"" + arguments.Positionals[expected] + "\"",
                      err);
  }
  if (const std::string problem = CheckCombinations(arguments); !problem.empty()) {
    return UsageError(command, problem, err);
  }
  TTablePath path;
  if (!ResolveTablePath(arguments.Positionals[0], path)) {
    return UsageError(command, "\"" + arguments.Positionals[0] + "\" names no table", err);
  }

  const std::string prefix = std::string(kToolName) + " " + command->Name + ": ";
  // This check comes after path resolution, so usage errors are still reported first for commands
  // that are not available yet.
  if (command->Handler == nullptr) {
    err << prefix << "not available yet: " << command->MissingLayer
        << ", which is still being built\n";
    return kExitFailure;
  }
  // The check applies only when the data file exists; when it does not, the handler is left to
  // run.
  if (command->NeedsIndexFile && TableFileExists(path, kDataFileExtension) &&
      !TableFileExists(path, kIndexFileExtension)) {
    err << prefix << path.DiskFileName(kIndexFileExtension) << ": " << MissingIndexFileText()
        << "\n";
    return kExitFailure;
  }
  // Engine and schema errors are caught before std::exception so their own wording is used.
  // Exceptions not derived from std::exception leave this function uncaught.
  try {
    return command->Handler(arguments, path, out, err);
  } catch (const EStrataEngineError& e) {
    err << prefix << EngineErrorText(e) << "\n";
  } catch (const ESchemaError& e) {
    err << prefix << "schema " << e.what() << "\n";
  } catch (const std::exception& e) {
    err << prefix << e.what() << "\n";
  }
  return kExitFailure;
}

}  // namespace strata::tool
