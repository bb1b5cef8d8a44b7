// TTableVerifier: checks everything a table's files promise and lists each
// inconsistency it finds, without changing anything.
//
// Checked: the data file header and descriptors (each descriptor also for
// its own consistency) and the file size; every
// record slot's status and row id; the deleted-slot chain; the index file
// header and size; every index's B-tree (order by the index's comparison,
// subtree counts, sibling links, parent first keys, page images, free pages,
// no page in two indexes, no page lost)
// and its content: one entry per live record (per slot for "Sys Deleted")
// carrying the key built from the record; LiveRecordCount; the BLOB file
// header and size and every BLOB chain (links, owner ids, previous links,
// used bytes, total length, no block in two chains or in a chain and on the
// free chain, no block lost).
//
// Every walk is bounded by the number of slots, pages or blocks in the file,
// so a corrupt file yields problems, never a hang. A problem that makes the
// later checks meaningless (a data header that fails its checks, an index
// file that cannot be opened) ends the checks that depend on it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/lib/ToolTable.h"

namespace strata::tool {

struct TVerifyProblem {
  std::string File;   // the file's name on disk, e.g. "WELL.IDX"
  std::string Where;  // header, record n, index "X" (slot s) page p, block n ...
  std::string What;   // what differs

  // "FILE: where: what"
  std::string Text() const;
};

// Longest list of single pages or blocks reported as lost before the rest is
// only counted.
inline constexpr int kMaxLostListed = 20;

class TTableVerifier {
 public:
  // The table must be open (TToolTable::Open); the verifier opens its index
  // and BLOB file itself so that their failures become problems.
  explicit TTableVerifier(TToolTable& table) : table_(table) {}

  std::vector<TVerifyProblem> Run();

 private:
  void Add(const char* extension, std::string where, std::string what);
  // Each field descriptor agrees with itself: subtype and type, stored
  // physical size and decimals and those the type and size give.
  void CheckFieldDescriptors();
  bool CheckDataFile();
  void ReadSlots();
  // The image of slot n (read through the record cache); false, with the
  // problem added, when it cannot be read.
  bool LoadSlot(int32_t number, std::vector<uint8_t>& image);
  void CheckDeletedChain();
  bool OpenIndexFile();
  bool CheckIndexFile();
  void CheckIndex(int slot);
  // No page in two indexes; no page outside every tree and free chain.
  void CheckPageUse(const std::vector<int>& slots);
  void CheckBlobFile();
  std::string IndexLabel(int slot) const;

  TToolTable& table_;
  std::vector<TVerifyProblem> problems_;
  // The file names on disk problems are filed under, by extension, looked
  // up once per run: a badly damaged table has a problem for every record.
  std::map<std::string, std::string, std::less<>> disk_names_;
  // Per record slot (index n - 1): status byte and link (bytes 1-4), read
  // once; images are read again through the record cache when needed, so a
  // large table is never held in memory whole.
  std::vector<uint8_t> status_;
  std::vector<int32_t> links_;
  int32_t live_count_ = 0;
  bool slots_read_ = false;
};

}  // namespace strata::tool
