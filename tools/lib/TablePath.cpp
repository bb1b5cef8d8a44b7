/*
 * Maps a table path given on the command line to a folder and a bare table name, and finds the
 * real letter case of the table's files on disk. ResolveTablePath splits and cleans the argument.
 * FilePath joins the parts with an extension, and DiskFileName turns that into the name as it
 * exists on disk.
 */
#include "tools/lib/TablePath.h"

#include "engine/base/PathText.h"
#include "engine/files/TableCreator.h"
#include "platform/OsFile.h"

namespace strata::tool {

std::string TTablePath::FilePath(const char* extension) const {
  return TableFilePath(Directory, TableName, extension);
}

std::string TTablePath::DiskFileName(const char* extension) const {
  const std::string asked = FilePath(extension);
  std::string resolved = OsResolveFileName(asked);
  // An unchanged result from OsResolveFileName, together with a missing file, means no case
  // variant exists. For example, with "Well.DAT" on disk and no index file, asking for ".IDX"
  // gives "Well.IDX".
  if (resolved == asked && !OsFileExists(asked)) {
    // A missing file is named in the letter case of the table's data file.
    const std::string data = OsResolveFileName(FilePath(kDataFileExtension));
    const size_t dot = data.rfind('.');
    // Only the data file's stem is borrowed; the extension is appended exactly as the caller
    // passed it.
    if (dot != std::string::npos) resolved = data.substr(0, dot) + extension;
  }
  const size_t slash = resolved.rfind(kPathDelimiter);
  return slash == std::string::npos ? resolved : resolved.substr(slash + 1);
}

bool ResolveTablePath(std::string_view argument, TTablePath& path) {
  const std::string text = TrimBlanks(argument);
  const size_t slash = text.rfind(kPathDelimiter);
  std::string directory;
  std::string name;
  if (slash == std::string::npos) {
    directory = ".";
    name = text;
  } else {
    // A path such as "/well" keeps the root folder as its directory instead of becoming empty.
    directory = slash == 0 ? std::string(1, kPathDelimiter) : text.substr(0, slash);
    name = text.substr(slash + 1);
  }
  // The extension check ignores case, so "db/WELL.dat" gives folder "db" and name "WELL".
  if (EndsWithIgnoringCase(name, kDataFileExtension)) {
    name.resize(name.size() - std::string_view(kDataFileExtension).size());
  }
  // Trimming again after the extension is cut handles names such as "well .DAT".
  name = TrimBlanks(name);
  // "db/" leaves an empty name, and "." or ".." name a folder, so all three are refused.
  if (name.empty() || name == "." || name == "..") return false;
  path.Directory = directory;
  path.TableName = name;
  return true;
}

}  // namespace strata::tool
