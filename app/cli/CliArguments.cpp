/*
 * Turns the arguments after the program name into a TCliArguments. TArgumentReader steps through
 * them and splits "--name=value", so an option's value comes either inline or from the next
 * argument. ParseArguments reads the command word and hands the reader to ParseSync or
 * ParseFolderCommand, which consume the rest. Any wrong use raises EUsageError with a message
 * naming the argument, and a "--help" anywhere yields the default Help command.
 */
#include "app/cli/CliArguments.h"

#include <charconv>
#include <map>

#include "app/demo/DemoProjects.h"

namespace morvasync::cli {
namespace {

// The "Data To Update" options, one per check box of the window.
const std::map<std::string, bool TSyncOptions::*> kDataOptions = {
    {"--wells", &TSyncOptions::Well},
    {"--well-zone", &TSyncOptions::WellZone},
    {"--locations", &TSyncOptions::Loc},
    {"--new-tops", &TSyncOptions::AddTops},
    {"--existing-tops", &TSyncOptions::UpdateTops},
    {"--new-zones", &TSyncOptions::Zones},
    {"--new-zone-items", &TSyncOptions::NewZoneItems},
    {"--existing-zone-items", &TSyncOptions::ZoneItems}};

// Parses a whole decimal int32_t. from_chars rejects a leading "+", leading spaces and
// out-of-range values, and the end check rejects trailing text. So "12" gives 12, while "12a",
// "+3" and "" raise EUsageError.
int32_t ParseNumber(const std::string& text, const std::string& option) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [last, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || last != end || text.empty()) {
    throw EUsageError("not a number for " + option + ": \"" + text + "\"");
  }
  return value;
}

// Splits on commas and parses each piece: "3,7,12" gives {3, 7, 12}, and an empty text gives an
// empty list. A trailing comma just ends the loop ("3," gives {3}), but ",3" and "3,,4" pass an
// empty piece and raise.
std::vector<int32_t> ParseNumberList(const std::string& text, const std::string& option) {
  std::vector<int32_t> numbers;
  size_t start = 0;
  while (start < text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    numbers.push_back(ParseNumber(text.substr(start, comma - start), option));
    start = comma + 1;
  }
  return numbers;
}

// Walks the arguments; options take their value as the next argument or
// after "=".
class TArgumentReader {
 public:
  explicit TArgumentReader(const std::vector<std::string>& arguments) : arguments_(arguments) {}

  bool Next() {
    if (position_ >= arguments_.size()) return false;
    const std::string& argument = arguments_[position_++];
    inline_value_.reset();
    const size_t equals = argument.find('=');
    // Only an argument starting with "--" is split, at its first "=". So "--report=a=b.txt" gives
    // option "--report" with value "a=b.txt", while "-x=1" or a folder named "a=b" stays whole.
    if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
      current_ = argument.substr(0, equals);
      inline_value_ = argument.substr(equals + 1);
    } else {
      current_ = argument;
    }
    return true;
  }
  const std::string& Current() const { return current_; }
  // A lone "-" is not an option, so it can be taken as a folder argument.
  bool IsOption() const { return current_.size() > 1 && current_[0] == '-'; }
  // When no value was given inline, Value consumes the next argument. It must therefore be called
  // at most once per option, before the following Next.
  std::string Value() {
    if (inline_value_) return *inline_value_;
    if (position_ >= arguments_.size()) throw EUsageError(current_ + " needs a value");
    return arguments_[position_++];
  }
  void NoValue() const {
    if (inline_value_) throw EUsageError(current_ + " takes no value");
  }

 private:
  const std::vector<std::string>& arguments_;
  size_t position_ = 0;
  std::string current_;
  std::optional<std::string> inline_value_;
};

// An empty argument reads the string's terminating null at index 0 and so gets "unexpected
// argument ".
[[noreturn]] void Unknown(const std::string& argument) {
  throw EUsageError(std::string(argument[0] == '-' ? "unknown option " : "unexpected argument ") +
                    argument);
}

// Options may come in any order and may repeat; a repeated value option keeps its last value.
void ParseSync(TArgumentReader& reader, TSyncArguments& sync) {
  while (reader.Next()) {
    const std::string option = reader.Current();
    if (const auto data = kDataOptions.find(option); data != kDataOptions.end()) {
      reader.NoValue();
      sync.Options.*(data->second) = true;
    } else if (option == "--all") {
      reader.NoValue();
      // Ticks all eight entries of kDataOptions; the data options are only ever turned on, never
      // off.
      for (const auto& [name, member] : kDataOptions) sync.Options.*member = true;
    } else if (option == "--source") {
      sync.Source = reader.Value();
    } else if (option == "--target") {
      sync.Target = reader.Value();
    } else if (option == "--update") {
      reader.NoValue();
      sync.Update = true;
    } else if (option == "--yes") {
      reader.NoValue();
      sync.Yes = true;
    } else if (option == "--selected-tops") {
      // "--selected-tops=" stores an empty list, which selects no tops; leaving the option out
      // leaves the restriction off.
      sync.SelectedTops = ParseNumberList(reader.Value(), option);
    } else if (option == "--report") {
      sync.Report = reader.Value();
    } else if (option == "--backup") {
      sync.Backup = reader.Value();
    } else if (option == "--no-backup") {
      reader.NoValue();
      sync.NoBackup = true;
    } else if (option == "--json") {
      sync.Json = reader.Value();
    } else {
      Unknown(option);
    }
  }
  if (sync.NoBackup && !sync.Backup.empty()) {
    throw EUsageError("--backup and --no-backup exclude each other");
  }
}

// The one folder argument of demo and restore, with the options given.
void ParseFolderCommand(TArgumentReader& reader, TCliArguments& parsed, const char* what) {
  while (reader.Next()) {
    const std::string argument = reader.Current();
    // Options are matched by command, so "--target" given to demo, or "--well-count" given to
    // restore, falls through to Unknown.
    if (parsed.Command == TCliCommand::Restore && argument == "--target") {
      parsed.Target = reader.Value();
    } else if (parsed.Command == TCliCommand::Demo && argument == "--well-count") {
      parsed.Wells = ParseNumber(reader.Value(), argument);
      if (parsed.Wells < 1) throw EUsageError("--well-count needs at least 1");
    } else if (!reader.IsOption() && parsed.Folder.empty()) {
      parsed.Folder = argument;
    } else {
      Unknown(argument);
    }
  }
  if (parsed.Folder.empty()) throw EUsageError(std::string("missing ") + what);
}

}  // namespace

TCliArguments ParseArguments(const std::vector<std::string>& arguments) {
  TCliArguments parsed;
  // The demo's default well count, which stays when --well-count is not given.
  parsed.Wells = demo::TDemoShape{}.Wells;
  TArgumentReader reader(arguments);
  if (!reader.Next()) throw EUsageError("no command given");
  const std::string command = reader.Current();
  // Both help checks leave Command at its Help default. The loop below matches only the exact
  // "--help", so "-h" counts only as the command word.
  if (command == "--help" || command == "-h" || command == "help") return parsed;
  // "--help" anywhere asks for the usage text.
  for (const std::string& argument : arguments) {
    if (argument == "--help") return parsed;
  }
  if (command == "sync") {
    parsed.Command = TCliCommand::Sync;
    ParseSync(reader, parsed.Sync);
  } else if (command == "demo") {
    parsed.Command = TCliCommand::Demo;
    ParseFolderCommand(reader, parsed, "folder for the demo projects");
  } else if (command == "restore") {
    parsed.Command = TCliCommand::Restore;
    ParseFolderCommand(reader, parsed, "backup folder");
    if (parsed.Target.empty()) throw EUsageError("restore needs --target DIR");
  } else {
    throw EUsageError("unknown command " + command);
  }
  return parsed;
}

std::string UsageText() {
  return R"(Usage:
  morvasync-cli sync --source DIR --target DIR [options]
  morvasync-cli demo DIR [--well-count N]
  morvasync-cli restore BACKUP --target DIR
  morvasync-cli --help

sync brings the Target project up to date from the Source project, as the
window's Report/Update button does. Without --update it only writes the report.
  --update               change the Target (otherwise report only)
  --yes                  answer Yes/OK to every question (needed for --update
                         when standard input is not a terminal)
  --wells --well-zone --locations --new-tops --existing-tops --new-zones
  --new-zone-items --existing-zone-items
                         the "Data To Update" choices; --all ticks all eight
  --selected-tops FID,FID,...
                         update only these tops (Source item numbers; an empty
                         list selects none)
  --report FILE          the report (default: MORVASYNC.TXT in the settings folder)
  --backup DIR           where an update first copies the Target tables it may
                         change (default: backups in the settings folder)
  --no-backup            update without that copy
  --json FILE            every reported difference as one JSON object a line

demo writes a Source and a Target demo project into DIR/Source and DIR/Target.
restore puts the tables of a backup folder back into the Target project DIR,
refusing while another program has one of them open, and verifies them.

Messages of the run appear on standard error as lines starting "morvasync: ".
Exit status: 0 complete, 1 an error ended the run, 2 wrong usage or a refused
start, 3 aborted (Ctrl-C or SIGTERM).
)";
}

}  // namespace morvasync::cli
