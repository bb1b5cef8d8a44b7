/*
 * Checks a table's data, index and BLOB files and collects every problem found as a TVerifyProblem
 * instead of stopping at the first. Run fixes the order. Field descriptors and the data header
 * come first. Every record slot's status and chain link are then read into status_ and links_, and
 * the deleted-slot chain is checked. Each index tree is compared with keys rebuilt from the
 * records. Last, every live record's BLOB chains and the free chain are walked. A step whose input
 * is unsound (a bad header, unread slots) skips the checks that depend on it, while the earlier
 * findings are kept.
 */
#include "tools/lib/TableVerifier.h"

#include <algorithm>
#include <map>
#include <set>

#include "engine/base/EngineError.h"
#include "engine/files/BlobHeader.h"
#include "engine/files/IndexKey.h"
#include "engine/files/IndexPage.h"
#include "engine/files/IndexTree.h"
#include "engine/files/RecordImage.h"
#include "engine/files/TableCreator.h"

namespace strata::tool {

namespace {

std::string RecordWhere(int32_t number) {
  return "record " + std::to_string(number);
}
std::string BlockWhere(int32_t number) {
  return "block " + std::to_string(number);
}

}  // namespace

// The report form, e.g. "WELL.DAT: record 7: status byte 9 is neither live (0) nor deleted (1)".
std::string TVerifyProblem::Text() const {
  return File + ": " + Where + ": " + What;
}

// Each extension's disk file name is looked up once and cached in disk_names_, which Run clears
// together with the problem list.
void TTableVerifier::Add(const char* extension, std::string where, std::string what) {
  auto name = disk_names_.find(std::string_view(extension));
  if (name == disk_names_.end()) {
    name = disk_names_.emplace(extension, table_.Path().DiskFileName(extension)).first;
  }
  problems_.push_back({name->second, std::move(where), std::move(what)});
}

// Each check adds to problems_, and the whole list is returned at the end.
std::vector<TVerifyProblem> TTableVerifier::Run() {
  problems_.clear();
  disk_names_.clear();
  const bool data_sound = CheckDataFile();
  // The index file tells whether the table has a primary key, which the
  // deleted-slot chain depends on.
  const bool index_open = OpenIndexFile();
  // The slot count comes from the data header, so slots are read only when that header verified.
  if (data_sound) {
    ReadSlots();
    CheckDeletedChain();
  }
  // Compared only when the index header verified and every slot was read; otherwise live_count_
  // would be a partial count.
  if (index_open && CheckIndexFile() && slots_read_) {
    if (table_.Index().LiveRecordCount() != live_count_) {
      Add(kIndexFileExtension, "header",
          "LiveRecordCount is " + std::to_string(table_.Index().LiveRecordCount()) +
              ", the data file holds " + std::to_string(live_count_) + " live records");
    }
  }
  // A table without BLOB fields is not expected to have a BLOB file, so none is opened.
  if (slots_read_ && table_.Data().BlobFieldCount() > 0) CheckBlobFile();
  return problems_;
}

// --- data file --------------------------------------------------------------

void TTableVerifier::CheckFieldDescriptors() {
  // The descriptors as stored: the header check below derives the physical
  // values again and would hide a stored difference.
  const std::vector<TFieldDescriptor>& fields = table_.Fields();
  // Fields are numbered from 1 in messages, matching the schema's numbering.
  for (size_t i = 0; i < fields.size(); ++i) {
    const TFieldDescriptor& field = fields[i];
    const std::string where = "field " + std::to_string(i + 1) + " \"" + field.Name + "\"";
    const std::string type = "type " + std::to_string(field.DataType);
    if (!SubTypeFits(field.DataType, field.SubType)) {
      Add(kDataFileExtension, where,
          "subtype " + std::to_string(field.SubType) + " does not belong to " + type);
    }
    // The physical size is derived again from type and size and compared with the stored value.
    const int physical = PhysicalSize(field.DataType, field.Size);
    if (field.PhysicalSize != physical) {
      Add(kDataFileExtension, where,
          "PhysicalSize is " + std::to_string(field.PhysicalSize) + ", " + type + " of size " +
              std::to_string(field.Size) + " takes " + std::to_string(physical));
    }
    if (field.PhysicalDecimals != field.Decimals) {
      Add(kDataFileExtension, where,
          "PhysicalDecimals is " + std::to_string(field.PhysicalDecimals) + ", Decimals is " +
              std::to_string(field.Decimals));
    }
  }
}

// Descriptor problems are reported but leave the file sound. Only a header failure returns false,
// and that skips the slot reading.
bool TTableVerifier::CheckDataFile() {
  CheckFieldDescriptors();
  try {
    table_.Data().VerifyHeader();
  } catch (const EStrataEngineError& e) {
    Add(kDataFileExtension, "header", EngineErrorText(e));
    return false;
  }
  return true;
}

// Every slot starts as deleted with link 0. A read failure returns early and leaves slots_read_
// unset, so the chain, key and BLOB checks that need every slot are skipped.
void TTableVerifier::ReadSlots() {
  TDataFile& data = table_.Data();
  const int32_t count = data.RecordSlotCount();
  status_.assign(static_cast<size_t>(count), RecordDeleted);
  links_.assign(static_cast<size_t>(count), 0);
  live_count_ = 0;
  for (int32_t number = 1; number <= count; ++number) {
    TRecord* record = nullptr;
    try {
      if (!data.GetRecord(number, record)) {
        Add(kDataFileExtension, RecordWhere(number), "record cannot be read");
        return;
      }
    } catch (const EStrataEngineError& e) {
      Add(kDataFileExtension, RecordWhere(number), EngineErrorText(e));
      return;
    }
    const uint8_t status = record->Status();
    const int32_t row_id = record->RowId();
    // The link is kept for every slot, but only deleted slots' links are followed by
    // CheckDeletedChain.
    links_[number - 1] = record->ChainLink();
    // Released as soon as the three values are copied, so one record at a time is held.
    data.ReleaseRecord(record);
    status_[number - 1] = status;
    if (status == RecordLive) {
      ++live_count_;
      // A live row id must lie in 1 .. LastRowId; LastRowId 50 with row id 51 is reported.
      if (row_id < 1 || row_id > data.LastRowId()) {
        Add(kDataFileExtension, RecordWhere(number),
            "row id " + std::to_string(row_id) + " outside 1 .. LastRowId " +
                std::to_string(data.LastRowId()));
      }
    } else if (status != RecordDeleted) {
      Add(kDataFileExtension, RecordWhere(number),
          "status byte " + std::to_string(status) + " is neither live (0) nor deleted (1)");
    }
  }
  slots_read_ = true;
}

// Copies the record's bytes so they outlive the release. An exception is reported, while a plain
// false return adds no problem here.
bool TTableVerifier::LoadSlot(int32_t number, std::vector<uint8_t>& image) {
  TDataFile& data = table_.Data();
  TRecord* record = nullptr;
  try {
    if (!data.GetRecord(number, record)) return false;
  } catch (const EStrataEngineError& e) {
    Add(kDataFileExtension, RecordWhere(number), EngineErrorText(e));
    return false;
  }
  image.assign(record->Data(), record->Data() + record->Size());
  data.ReleaseRecord(record);
  return true;
}

// Follows the chain from the header's FirstFreeRecord through links_. The walk stops at a link
// outside the file, a live slot or a repeat. Each stop is reported at the link's source: the
// header or the record that holds the link.
void TTableVerifier::CheckDeletedChain() {
  if (!slots_read_) return;
  TDataFile& data = table_.Data();
  const int32_t count = data.RecordSlotCount();
  std::set<int32_t> chained;
  int32_t number = data.FirstFreeRecord();
  int32_t from = 0;  // 0: the header's FirstFreeRecord
  while (number != 0) {
    const std::string where = from == 0 ? std::string("header") : RecordWhere(from);
    if (number < 1 || number > count) {
      Add(kDataFileExtension, where,
          "deleted-slot chain links to " + std::to_string(number) + ", outside the file");
      break;
    }
    if (status_[number - 1] != RecordDeleted) {
      Add(kDataFileExtension, where,
          "deleted-slot chain links to record " + std::to_string(number) + ", which is live");
      break;
    }
    // The set both detects a cycle and records which slots the chain reached, for the check below.
    if (!chained.insert(number).second) {
      Add(kDataFileExtension, where,
          "deleted-slot chain returns to record " + std::to_string(number) + " (a cycle)");
      break;
    }
    from = number;
    number = links_[number - 1];
  }
  // Without a primary key deleted slots are never reused, and only the last
  // one freed heads the chain; with one, every deleted slot must be on it.
  if (!data.HasPrimaryKey) return;
  // With slots 2 and 5 deleted and the chain header → 5 → 0, record 2 is reported.
  for (int32_t n = 1; n <= count; ++n) {
    if (status_[n - 1] == RecordDeleted && chained.count(n) == 0) {
      Add(kDataFileExtension, RecordWhere(n), "deleted slot is not on the deleted-slot chain");
    }
  }
}

// --- index file -------------------------------------------------------------

std::string TTableVerifier::IndexLabel(int slot) const {
  // The primary index has no name of its own here, and Sys Deleted takes its fixed name.
  if (slot == kPrimaryIndexSlot) return "primary index";
  const std::string name = slot == kSysDeletedSlot ? std::string(kSysDeletedIndexName)
                                                   : table_.Index().Descriptor(slot).Name;
  return "index \"" + name + "\" (slot " + std::to_string(slot) + ")";
}

// A missing index file gets its own text instead of the engine's message.
bool TTableVerifier::OpenIndexFile() {
  try {
    table_.OpenIndex();
  } catch (const EStrataEngineError& e) {
    Add(kIndexFileExtension, "file",
        e.ErrorCode == STRATA_OSENOENT ? MissingIndexFileText() : EngineErrorText(e));
    return false;
  }
  return true;
}

// Returning false skips the LiveRecordCount comparison in Run.
bool TTableVerifier::CheckIndexFile() {
  TIndexFile& index = table_.Index();
  try {
    index.VerifyIndexHeader();
  } catch (const EStrataEngineError& e) {
    Add(kIndexFileExtension, "header", EngineErrorText(e));
    return false;
  }
  // The file must be exactly NextPageNumber pages. A larger file is reported but still checked; a
  // shorter one stops here.
  const int64_t expected = static_cast<int64_t>(index.Header().NextPageNumber) * kIndexPageSize;
  const int64_t size = index.GetFileSize();
  if (size != expected) {
    Add(kIndexFileExtension, "file",
        "size " + std::to_string(size) + " bytes, NextPageNumber " +
            std::to_string(index.Header().NextPageNumber) + " asks for " +
            std::to_string(expected));
    if (size < expected) return false;  // pages beyond the end cannot be read
  }
  std::vector<int> slots;
  // The primary slot is checked only with a primary key that has fields. Secondaries run 1 ..
  // SecondaryCount from kFirstSecondarySlot, and Sys Deleted is always checked.
  if (!index.NoPrimaryKey() && index.Descriptor(kPrimaryIndexSlot).FieldCount > 0) {
    slots.push_back(kPrimaryIndexSlot);
  }
  for (int slot = kFirstSecondarySlot; slot <= index.Header().SecondaryCount; ++slot) {
    slots.push_back(slot);
  }
  slots.push_back(kSysDeletedSlot);
  for (int slot : slots) CheckIndex(slot);
  CheckPageUse(slots);
  return true;
}

// Walks each index from its root through internal pages, then along its free chain, recording the
// slot each page was first met in. Any page below NextPageNumber that was never met is reported as
// lost.
void TTableVerifier::CheckPageUse(const std::vector<int>& slots) {
  TIndexFile& index = table_.Index();
  const int32_t next = index.Header().NextPageNumber;
  std::map<int32_t, int> slot_of;  // every page met, with the index it was met in
  // Enters a page; false when it was met before (reported when in another index).
  const auto enter = [&](int32_t page, int slot) {
    // emplace keeps the first slot; a page met again in the same index is only skipped, not
    // reported.
    const auto [it, fresh] = slot_of.emplace(page, slot);
    if (!fresh && it->second != slot) {
      Add(kIndexFileExtension, "page " + std::to_string(page),
          "page belongs to " + IndexLabel(it->second) + " and to " + IndexLabel(slot));
    }
    return fresh;
  };
  // Each page is entered once, so both walks end; pages out of range and
  // pages that cannot be read were reported by the tree checks.
  for (int slot : slots) {
    std::vector<int32_t> pending;
    if (index.RootPage(slot) != 0) pending.push_back(index.RootPage(slot));
    while (!pending.empty()) {
      const int32_t number = pending.back();
      pending.pop_back();
      // Page 0, out-of-range pages and pages already met are not expanded, which bounds the walk.
      if (number < 1 || number >= next || !enter(number, slot)) continue;
      TPageRef page;
      try {
        page = TPageRef(&index, index.GetPage(slot, number));
      } catch (const EStrataEngineError&) {
        continue;
      }
      // Only internal pages that are not free carry child pointers, at positions 1 .. Count.
      if (!page || page->IsLeaf() || page->Free) continue;
      for (int pos = 1; pos <= page->Count(); ++pos) pending.push_back(page->Pointer(pos));
    }
    // Each slot's free chain is followed until a link leaves the range, repeats, or its page
    // cannot be read.
    int32_t number = index.FirstFreePage(slot);
    while (number >= 1 && number < next && enter(number, slot)) {
      TPageRef page;
      try {
        page = TPageRef(&index, index.GetPage(slot, number));
      } catch (const EStrataEngineError&) {
        break;
      }
      if (!page) break;
      number = page->NextPage;
    }
  }
  // The full-text index keeps parameter pages this walk does not know.
  if (index.RootPage(kSysTextSlot) != 0 || index.Descriptor(kSysTextSlot).ParamPage != 0) return;
  int lost = 0;
  // Only the first kMaxLostListed lost pages are named one by one; the rest are counted in a
  // single line.
  for (int32_t number = 1; number < next; ++number) {
    if (slot_of.count(number) != 0) continue;
    if (++lost <= kMaxLostListed) {
      Add(kIndexFileExtension, "page " + std::to_string(number),
          "page is in no index and on no free chain");
    }
  }
  if (lost > kMaxLostListed) {
    Add(kIndexFileExtension, "file",
        std::to_string(lost - kMaxLostListed) + " more pages are in no index and on no free chain");
  }
}

// First the tree's own structure checks, then the entries are compared with the keys rebuilt from
// the records.
void TTableVerifier::CheckIndex(int slot) {
  TIndexFile& index = table_.Index();
  const std::string label = IndexLabel(slot);
  TIndexTree tree(index, slot);
  bool structure_sound = true;
  for (const std::string& text : tree.CheckIndex()) {
    structure_sound = false;
    // The tree reports "page N: what".
    const size_t colon = text.find(": ");
    // A tree message without "page N: " is filed under the index label alone.
    if (colon == std::string::npos) {
      Add(kIndexFileExtension, label, text);
    } else {
      Add(kIndexFileExtension, label + ", " + text.substr(0, colon), text.substr(colon + 2));
    }
  }
  // Without every slot's status, entries cannot be judged as belonging or missing.
  if (!slots_read_) return;

  std::vector<TIndexEntry> entries;
  try {
    entries = tree.Entries();
  } catch (const EStrataEngineError& e) {
    // A read error is reported only if the structure looked sound; otherwise the tree check above
    // already named the cause.
    if (structure_sound) Add(kIndexFileExtension, label, EngineErrorText(e));
    return;
  }

  // The key each record should have in this index: live records everywhere,
  // every slot (live or deleted) in "Sys Deleted".
  const bool every_slot = slot == kSysDeletedSlot;
  // Keys are grouped per record number, so a record with two entries and a record with none can
  // both be found.
  std::map<int32_t, std::vector<const std::vector<uint8_t>*>> found;
  for (const TIndexEntry& entry : entries) found[entry.RecordNumber].push_back(&entry.Key);
  const int32_t count = static_cast<int32_t>(status_.size());

  for (const auto& [number, keys] : found) {
    const bool belongs =
        number >= 1 && number <= count && (every_slot || status_[number - 1] == RecordLive);
    if (!belongs) {
      Add(kIndexFileExtension, label,
          "entry for record " + std::to_string(number) +
              (every_slot ? ", which is no record slot" : ", which is not a live record"));
      continue;
    }
    if (keys.size() > 1) {
      Add(kIndexFileExtension, label,
          "record " + std::to_string(number) + " has " + std::to_string(keys.size()) + " entries");
    }
    std::vector<uint8_t> image;
    // An unreadable slot ends the comparison for this whole index; LoadSlot has reported it if the
    // engine raised an error.
    if (!LoadSlot(number, image)) return;
    // The expected key is rebuilt from the record image; the record passes if any of its entries
    // equals it.
    const std::vector<uint8_t> expected = index.KeyOf(slot, image.data(), image.size());
    const bool match = std::any_of(keys.begin(), keys.end(), [&](const std::vector<uint8_t>* key) {
      return *key == expected;
    });
    if (!match) {
      Add(kIndexFileExtension, label,
          "the key of record " + std::to_string(number) +
              " differs from the key built from the record");
    }
  }
  // Second pass: in Sys Deleted every slot 1 .. count needs an entry, deleted ones included; other
  // indexes need one for each live record.
  for (int32_t number = 1; number <= count; ++number) {
    if (!every_slot && status_[number - 1] != RecordLive) continue;
    if (found.count(number) == 0) {
      Add(kIndexFileExtension, label, "key of record " + std::to_string(number) + " is missing");
    }
  }
}

// --- BLOB file --------------------------------------------------------------

void TTableVerifier::CheckBlobFile() {
  // The BLOB file is opened only here, after the slots are known.
  TBlobFile& blob = table_.Blob();
  try {
    table_.OpenBlob();
  } catch (const EStrataEngineError& e) {
    Add(kBlobFileExtension, "file",
        e.ErrorCode == STRATA_OSENOENT ? std::string("the BLOB file is missing")
                                       : EngineErrorText(e));
    return;
  }
  try {
    blob.VerifyBlobHeader();
  } catch (const EStrataEngineError& e) {
    Add(kBlobFileExtension, "header", EngineErrorText(e));
    return;
  }
  // The file must end exactly where block NextBlockNumber would start; a shorter file stops the
  // BLOB checks.
  const int32_t next = blob.Header().NextBlockNumber;
  const uint32_t block_size = blob.EffectiveBlockSize();
  const int64_t expected = TBlobHeader::BlockOffset(next, block_size);
  const int64_t size = blob.GetFileSize();
  if (size != expected) {
    Add(kBlobFileExtension, "file",
        "size " + std::to_string(size) + " bytes, NextBlockNumber " + std::to_string(next) +
            " asks for " + std::to_string(expected));
    if (size < expected) return;
  }
  // The part of a block that holds value bytes, against which UsedBytes is measured.
  const uint32_t data_size = blob.DataSize();

  // Which chain (or the free chain) each block was met in.
  std::map<int32_t, std::string> owner_of;
  TDataFile& data = table_.Data();
  const int32_t count = static_cast<int32_t>(status_.size());
  // Only live records' chains count, so blocks held only by deleted records end up reported as
  // lost.
  for (int32_t number = 1; number <= count; ++number) {
    if (status_[number - 1] != RecordLive) continue;
    std::vector<uint8_t> image;
    if (!LoadSlot(number, image)) return;
    TRecordImage record(image.data(), static_cast<int>(image.size()));
    for (const TFieldDescriptor& field : table_.Fields()) {
      if (!field.IsBlobField()) continue;
      const std::string where = RecordWhere(number) + " field " + field.Name;
      TBlobReference reference;
      try {
        reference = record.GetBlobReference(field);
      } catch (const EStrataEngineError& e) {
        Add(kDataFileExtension, where, EngineErrorText(e));
        continue;
      }
      // FirstBlock 0 means the field holds no BLOB value.
      if (reference.FirstBlock == 0) continue;
      // Owner ids in use must lie in 1 .. LastBlobOwnerId of the data header.
      if (reference.OwnerId < 1 || reference.OwnerId > data.Header().LastBlobOwnerId) {
        Add(kDataFileExtension, where,
            "BLOB owner id " + std::to_string(reference.OwnerId) +
                " outside 1 .. LastBlobOwnerId " + std::to_string(data.Header().LastBlobOwnerId));
      }
      int32_t block_number = reference.FirstBlock;
      int32_t previous = 0;
      int64_t used_total = 0;
      int64_t value_length = 0;
      // Bounded: each block is entered into owner_of once, and a block met a
      // second time ends the walk.
      while (block_number != 0) {
        const std::string link_from = previous == 0 ? where : BlockWhere(previous);
        if (block_number < 1 || block_number >= next) {
          Add(kBlobFileExtension, link_from,
              "chain link " + std::to_string(block_number) + " leaves the file");
          break;
        }
        // Met before under the same record and field means a cycle; under another means two values
        // share the block.
        const auto [it, first_time] = owner_of.emplace(block_number, where);
        if (!first_time) {
          Add(kBlobFileExtension, BlockWhere(block_number),
              it->second == where ? "the chain of " + where + " returns to this block (a cycle)"
                                  : "block is in two chains: " + it->second + " and " + where);
          break;
        }
        TBlock* block = nullptr;
        try {
          // A false return ends the walk without a report of its own.
          if (!blob.GetBlock(block_number, block, 1, false)) break;
        } catch (const EStrataEngineError& e) {
          Add(kBlobFileExtension, BlockWhere(block_number), EngineErrorText(e));
          break;
        }
        // The header is copied before the release so it can be examined afterwards.
        const TBlobBlockHeader header = block->Header;
        blob.ReleaseBlock(block);
        const std::string here = BlockWhere(block_number);
        if (header.OwnerId != reference.OwnerId) {
          Add(kBlobFileExtension, here,
              "owner id " + std::to_string(header.OwnerId) + ", the reference of " + where +
                  " says " + std::to_string(reference.OwnerId));
        }
        if (header.PrevBlock != previous) {
          Add(kBlobFileExtension, here,
              "previous link " + std::to_string(header.PrevBlock) + ", expected " +
                  std::to_string(previous));
        }
        // Only the first block carries the value's total length; every later block must hold 0.
        if (previous == 0) {
          value_length = header.TotalLength;
        } else if (header.TotalLength != 0) {
          Add(kBlobFileExtension, here,
              "total length " + std::to_string(header.TotalLength) +
                  " on a block that does not start its chain");
        }
        // Only the last block may be partly filled: with a 100-byte data part, a middle block
        // using 60 is reported.
        if (header.UsedBytes > data_size) {
          Add(kBlobFileExtension, here,
              "uses " + std::to_string(header.UsedBytes) + " bytes of a " +
                  std::to_string(data_size) + "-byte data part");
        } else if (header.NextBlock != 0 && header.UsedBytes != data_size) {
          Add(kBlobFileExtension, here,
              "uses " + std::to_string(header.UsedBytes) + " of " + std::to_string(data_size) +
                  " bytes but is not the last block of its chain");
        }
        used_total += header.UsedBytes;
        previous = block_number;
        block_number = header.NextBlock;
      }
      // UsedBytes summed over the chain must equal the first block's TotalLength, e.g. 100 + 100 +
      // 40 = 240.
      if (used_total != value_length) {
        Add(kBlobFileExtension, where,
            "the chain holds " + std::to_string(used_total) + " bytes, its first block " +
                std::to_string(reference.FirstBlock) + " says " + std::to_string(value_length));
      }
    }
  }

  // The free chain: blocks of no value, no cycle.
  std::set<int32_t> free_blocks;
  // Walks the free chain from the header, with its own cycle check; each block is also checked
  // against the value chains.
  int32_t block_number = blob.Header().FirstFreeBlock;
  int32_t previous = 0;
  while (block_number != 0) {
    const std::string link_from = previous == 0 ? std::string("header") : BlockWhere(previous);
    if (block_number < 1 || block_number >= next) {
      Add(kBlobFileExtension, link_from,
          "free chain links to " + std::to_string(block_number) + ", outside the file");
      break;
    }
    if (!free_blocks.insert(block_number).second) {
      Add(kBlobFileExtension, link_from,
          "free chain returns to block " + std::to_string(block_number) + " (a cycle)");
      break;
    }
    const auto owner = owner_of.find(block_number);
    if (owner != owner_of.end()) {
      Add(kBlobFileExtension, BlockWhere(block_number),
          "block is on the free chain and in the chain of " + owner->second);
    }
    TBlock* block = nullptr;
    try {
      if (!blob.GetBlock(block_number, block, 1, false)) break;
    } catch (const EStrataEngineError& e) {
      Add(kBlobFileExtension, BlockWhere(block_number), EngineErrorText(e));
      break;
    }
    previous = block_number;
    // The next link is read before the block is released.
    block_number = block->Header.NextBlock;
    blob.ReleaseBlock(block);
  }

  // Blocks in no chain and not free are lost to every value.
  int lost = 0;
  // Blocks 1 .. NextBlockNumber-1 that are neither in a live chain nor free are lost; as with
  // pages, only the first kMaxLostListed are named.
  for (int32_t number = 1; number < next; ++number) {
    if (owner_of.count(number) != 0 || free_blocks.count(number) != 0) continue;
    if (++lost <= kMaxLostListed) {
      Add(kBlobFileExtension, BlockWhere(number), "block is in no chain and not on the free chain");
    }
  }
  if (lost > kMaxLostListed) {
    Add(kBlobFileExtension, "file",
        std::to_string(lost - kMaxLostListed) + " more blocks are in no chain and not free");
  }
}

}  // namespace strata::tool
