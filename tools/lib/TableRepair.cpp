/*
 * Rebuilds a damaged table's derived structures in place and reports each change it makes (Done)
 * and each problem it leaves (Remaining). TRepair opens the table exclusively, then runs a fixed
 * order of steps. It corrects the slot count and verifies the data header, surveys every record
 * slot, checks the BLOB chains and rebuilds the BLOB free list, renames the old index file aside
 * and creates a new one from the old definitions, relinks the deleted-slot chain, writes the data
 * file, and finally rebuilds and writes the indexes. RunRepair prints the report and then checks
 * the result with the table verifier.
 */
#include "tools/lib/TableRepair.h"

#include <algorithm>
#include <optional>
#include <set>

#include "engine/base/EngineError.h"
#include "engine/files/IndexFileHeader.h"
#include "engine/files/IndexRebuild.h"
#include "engine/files/Record.h"
#include "engine/files/RecordImage.h"
#include "engine/files/Scramble.h"
#include "engine/files/TableCreator.h"
#include "tools/lib/TableVerifier.h"
#include "tools/lib/ToolTable.h"

namespace strata::tool {

namespace {

// Suffix of the kept index file; a number follows from the second on.
constexpr const char* kKeptIndexSuffix = ".old";
// Names tried for the kept index file before the repair gives up.
constexpr int kMaxKeptIndexNames = 1000;

std::string RecordText(int32_t number) {
  return "record " + std::to_string(number);
}

// A live record's BLOB reference, as the data pass finds it.
struct TBlobUse {
  // Kept so that a broken chain can be reported against its record and field.
  int32_t RecordNumber = 0;
  std::string FieldName;
  TBlobReference Reference;
};

// What one pass over the record slots finds.
struct TSlotSurvey {
  std::vector<int32_t> Deleted;  // ascending
  std::vector<TBlobUse> Blobs;
  // The largest RowId among live records; Run raises the header's LastRowId to it.
  int32_t HighestRowId = 0;
  std::vector<uint8_t> Live;  // per slot (index n - 1): 1 when live
};

class TRepair {
 public:
  // The table is opened exclusively for the whole repair. Errors from opening propagate out of
  // RepairTable before any change is made.
  TRepair(const TTablePath& path, const std::string& password) : path_(path), table_(path) {
    table_.OpenExclusive(password);
  }

  TRepairReport Run() {
    TDataFile& data = table_.Data();
    // When the data header cannot be mended, the report holds only the reason, and no file has
    // been touched.
    if (!MendSlotCount()) return report_;
    std::vector<TFieldDescriptor> fields;
    for (int position = 1; position <= data.FieldCount(); ++position) {
      fields.push_back(data.Field(position));
    }
    TIndexFile index;
    index.Encrypted = data.Encrypted();
    index.Exclusive = true;
    index.SetTableContext(fields, data.LanguageId(), data.SortId());
    // The old header is read before KeepOldIndexFile renames the file, because its definitions
    // seed the new index file.
    const std::optional<TIndexFileHeader> old_header = ReadOldIndexHeader();
    // The disk-case name is used so that the rename and the new file both target the file that
    // really exists.
    const std::string index_name = path_.Directory + "/" + path_.DiskFileName(kIndexFileExtension);

    const TSlotSurvey survey = SurveySlots();
    if (data.BlobFieldCount() > 0) MendBlobFile(survey);
    // Raising LastRowId keeps new records from being given a RowId that a surviving record already
    // holds.
    if (survey.HighestRowId > data.LastRowId()) {
      Done("LastRowId " + std::to_string(data.LastRowId()) + " raised to " +
           std::to_string(survey.HighestRowId));
      data.SetLastRowId(survey.HighestRowId);
    }

    // The old index file is kept before anything of the new one is written.
    if (old_header.has_value() || TableFileExists(path_, kIndexFileExtension)) {
      KeepOldIndexFile(index_name);
    }
    index.FileName = index_name;
    index.CreateNew();
    DefineIndexes(index, old_header);
    // HasPrimaryKey follows the new index file, because a refused primary definition leaves none.
    // MendDeletedChain reads this flag, so it must run after DefineIndexes.
    data.HasPrimaryKey = !index.NoPrimaryKey();
    MendDeletedChain(survey);
    // The mended data file is written and flushed before the index rebuild.
    data.WriteBackRecords();
    data.WriteHeader(false);
    data.FlushToDisk();

    const TIndexRebuild rebuild = RebuildIndexes(index, data);
    index.WriteBackPages();
    index.WriteIndexHeader(true);
    index.FlushToDisk();
    ReportRebuild(index, rebuild);
    index.Close();

    // The BLOB file is open only when MendBlobFile managed to open it. When opening failed,
    // nothing of it is written.
    if (table_.BlobOpen()) {
      table_.Blob().WriteBackBlocks();
      table_.Blob().WriteHeader(false);
      table_.Blob().FlushToDisk();
    }
    return report_;
  }

 private:
  void Done(std::string line) { report_.Done.push_back(std::move(line)); }
  void Remaining(std::string line) { report_.Remaining.push_back(std::move(line)); }

  // The slot count from the file size; false (with the reason) when the data
  // file is damaged in a way no repair of its headers mends.
  bool MendSlotCount() {
    TDataFile& data = table_.Data();
    const int64_t slots = data.WholeSlotsInFile();
    // A negative count or one at or above kMaxRecordSlots is left alone. For example, a file that
    // holds 10 whole slots with a stored count of 12 is reported as "set to 11".
    if (slots >= 0 && slots < kMaxRecordSlots && slots != data.RecordSlotCount()) {
      Done("NextRecordNumber " + std::to_string(data.NextRecordNumber()) + " set to " +
           std::to_string(slots + 1) + ", the slots the data file holds");
      data.SetRecordSlotCount(static_cast<int32_t>(slots));
    }
    // An out-of-range first free slot is cleared so that VerifyHeader does not fail on it.
    // MendDeletedChain later relinks the chain.
    if (data.FirstFreeRecord() < 0 || data.FirstFreeRecord() > data.RecordSlotCount()) {
      data.SetFirstFreeRecord(0);  // rebuilt with the deleted-slot chain below
    }
    try {
      // Any remaining header fault ends the repair here, with the message recorded as not mended.
      data.VerifyHeader();
    } catch (const EStrataEngineError& e) {
      Remaining(path_.DiskFileName(kDataFileExtension) + ": header: " + EngineErrorText(e) +
                "; nothing was changed");
      return false;
    }
    return true;
  }

  TSlotSurvey SurveySlots() {
    TDataFile& data = table_.Data();
    TSlotSurvey survey;
    const int32_t count = data.RecordSlotCount();
    // Live is indexed by record number minus one and is filled in the loop below. MendDeletedChain
    // uses it to reject live slots on the chain.
    survey.Live.assign(static_cast<size_t>(count), 0);
    std::vector<const TFieldDescriptor*> blob_fields;
    for (int position = 1; position <= data.FieldCount(); ++position) {
      if (data.Field(position).IsBlobField()) blob_fields.push_back(&data.Field(position));
    }
    for (int32_t number = 1; number <= count; ++number) {
      TRecord* record = nullptr;
      // An unreadable slot raises, and the whole repair stops.
      if (!data.GetRecord(number, record)) {
        RaiseEngineError(STRATA_READERR, {.TableName = path_.TableName});
      }
      // Every status other than RecordLive counts as deleted, so Deleted ends up ascending and
      // holds each non-live slot.
      if (record->Status() != RecordLive) {
        survey.Deleted.push_back(number);
        data.ReleaseRecord(record);
        continue;
      }
      survey.Live[number - 1] = 1;
      survey.HighestRowId = std::max(survey.HighestRowId, record->RowId());
      const TRecordImage image = record->Image();
      for (const TFieldDescriptor* field : blob_fields) {
        if (image.IsNull(*field)) continue;
        const TBlobReference reference = image.GetBlobReference(*field);
        // A FirstBlock of 0 means the value has no block chain, so there is nothing to check.
        if (reference.FirstBlock != 0) survey.Blobs.push_back({number, field->Name, reference});
      }
      data.ReleaseRecord(record);
    }
    return survey;
  }

  // With a primary key every deleted slot is on the chain (new records reuse
  // them); without one slots are never reused and a chain that leaves the
  // deleted slots is simply ended.
  void MendDeletedChain(const TSlotSurvey& survey) {
    TDataFile& data = table_.Data();
    std::set<int32_t> chained;
    bool sound = true;
    // A link stays sound while it points inside the slot range, at a non-live slot, not yet
    // visited. The set insert fails on a repeat, which ends a loop in the chain.
    for (int32_t number = data.FirstFreeRecord(); number != 0 && sound;) {
      sound = number >= 1 && number <= data.RecordSlotCount() && !survey.Live[number - 1] &&
              chained.insert(number).second;
      if (!sound) break;
      TRecord* record = nullptr;
      if (!data.GetRecord(number, record)) {
        RaiseEngineError(STRATA_READERR, {.TableName = path_.TableName});
      }
      number = record->ChainLink();
      data.ReleaseRecord(record);
    }
    if (!data.HasPrimaryKey) {
      if (!sound) {
        Done("deleted-slot chain ended: it led away from the deleted slots");
        data.SetFirstFreeRecord(0);
      }
      return;
    }
    // A sound chain whose size equals the deleted count holds exactly the deleted slots, so it is
    // left as it is.
    if (sound && chained.size() == survey.Deleted.size()) return;
    // Through the deleted slots in record order.
    for (size_t i = 0; i < survey.Deleted.size(); ++i) {
      TRecord* record = nullptr;
      if (!data.GetRecord(survey.Deleted[i], record)) {
        RaiseEngineError(STRATA_READERR, {.TableName = path_.TableName});
      }
      // Each deleted slot links to the next one in record order. For example, deleted slots {3, 7,
      // 9} become 3→7→9→0, with the first free slot set to 3.
      record->SetChainLink(i + 1 < survey.Deleted.size() ? survey.Deleted[i + 1] : 0);
      record->MarkDirty();
      data.ReleaseRecord(record);
    }
    data.SetFirstFreeRecord(survey.Deleted.empty() ? 0 : survey.Deleted.front());
    Done("deleted-slot chain rebuilt through the " + std::to_string(survey.Deleted.size()) +
         " deleted slots");
  }

  // The old index file's header as stored, or nothing when it is missing or
  // too damaged to hold definitions.
  std::optional<TIndexFileHeader> ReadOldIndexHeader() {
    const std::string name = path_.DiskFileName(kIndexFileExtension);
    // Without an index file, the new file gets no primary key and no secondary indexes, and this
    // is reported as done rather than as a remaining problem.
    if (!TableFileExists(path_, kIndexFileExtension)) {
      Done(name + " was missing: the new one defines no primary key and no secondary index");
      return std::nullopt;
    }
    TFileHandler file;
    file.FileName = path_.FilePath(kIndexFileExtension);
    file.Exclusive = true;
    std::vector<uint8_t> image(TIndexFileHeader::kSize);
    int64_t got = 0;
    try {
      file.Open();
      TFileGuard guard(file);
      file.SeekTo(SEEK_FROM_START, 0);
      got = file.ReadBytes(image.data(), static_cast<int64_t>(image.size()), true);
    } catch (const EStrataEngineError& e) {
      // On a read error the file is closed if it opened, and the definitions are reported lost.
      if (file.IsOpen) file.Close();
      Remaining(name + ": " + EngineErrorText(e) + "; its index definitions are lost");
      return std::nullopt;
    }
    file.Close();
    TIndexFileHeader header;
    // A header shorter than TIndexFileHeader::kSize cannot be decoded, so no definitions are taken
    // from it.
    if (got < static_cast<int64_t>(image.size())) {
      Remaining(name + ": the header is cut short; its index definitions are lost");
      return std::nullopt;
    }
    // On an encrypted table the header bytes are unscrambled with the data file's seed before
    // decoding.
    if (table_.Data().Encrypted()) ScrambleBytes(image.data(), image.size(), kDataScrambleSeed);
    header.Decode(image.data());
    return header;
  }

  void KeepOldIndexFile(const std::string& index_name) {
    for (int attempt = 1; attempt <= kMaxKeptIndexNames; ++attempt) {
      // The names tried are "X.old", "X.old2", "X.old3", and so on up to kMaxIndexKeptNames. The
      // first name that does not exist receives the old file.
      std::string kept = index_name + kKeptIndexSuffix;
      if (attempt > 1) kept += std::to_string(attempt);
      TFileHandler probe;
      probe.FileName = kept;
      if (probe.Exists()) continue;
      TFileHandler old;
      old.FileName = index_name;
      old.RenameTo(kept);
      Done("old index file kept as " + kept.substr(kept.rfind('/') + 1));
      return;
    }
    // When every name is taken, the repair stops with an access error, before the new index file
    // is created.
    RaiseEngineError(STRATA_OSEACCES, {.TableName = path_.TableName,
                                       .DetailText = "no free name to keep the old index file"});
  }

  // The definitions of the old header that the engine accepts, in slot order.
  void DefineIndexes(TIndexFile& index, const std::optional<TIndexFileHeader>& old) {
    std::optional<TIndexDescriptor> primary;
    // The primary key is kept only when the old header defines one that has at least one field.
    // Otherwise an empty descriptor is set, which defines no primary key.
    if (old && !old->NoPrimaryKey && old->Descriptors[kPrimaryIndexSlot].FieldCount > 0) {
      primary = Definition(old->Descriptors[kPrimaryIndexSlot]);
    }
    try {
      index.SetPrimaryIndex(primary.value_or(TIndexDescriptor()));
    } catch (const EStrataEngineError& e) {
      // A refused primary definition falls back to no primary key, so the rebuild still goes on.
      Remaining("primary index: definition refused (" + EngineErrorText(e) + "); not rebuilt");
      index.SetPrimaryIndex(TIndexDescriptor());
    }
    if (!old) return;
    // The stored secondary count is capped at kMaxSecondaryIndexes, so a damaged header cannot
    // read past the descriptor array.
    const int count = std::min<int>(old->SecondaryCount, kMaxSecondaryIndexes);
    for (int slot = kFirstSecondarySlot; slot <= count; ++slot) {
      const TIndexDescriptor& stored = old->Descriptors[slot];
      try {
        // Each secondary definition is tried on its own. A refused one is reported, and the rest
        // are still added.
        index.AddSecondaryIndex(Definition(stored));
      } catch (const EStrataEngineError& e) {
        Remaining("index \"" + stored.Name + "\" (slot " + std::to_string(slot) +
                  "): definition refused (" + EngineErrorText(e) + "); not rebuilt");
      }
    }
  }

  // A stored descriptor as a definition: no pages, never temporary.
  static TIndexDescriptor Definition(TIndexDescriptor stored) {
    // Page numbers from the old file are cleared so that none of them carry over into the new
    // file.
    stored.RootPage = 0;
    stored.FirstFreePage = 0;
    stored.ParamPage = 0;
    stored.TemporaryIndex = false;
    return stored;
  }

  void ReportRebuild(const TIndexFile& index, const TIndexRebuild& rebuild) {
    // The key count is the live records minus those left out. For example, 100 live records with 2
    // left out report "98 keys" for each index.
    const std::string live =
        std::to_string(rebuild.LiveRecords - static_cast<int32_t>(rebuild.Unindexed.size()));
    if (!index.NoPrimaryKey()) Done("primary index rebuilt: " + live + " keys");
    for (int slot = kFirstSecondarySlot; slot <= index.Header().SecondaryCount; ++slot) {
      Done("index \"" + index.Descriptor(slot).Name + "\" rebuilt: " + live + " keys");
    }
    Done(std::string("index \"") + kSysDeletedIndexName +
         "\" rebuilt: " + std::to_string(rebuild.RecordSlots) + " record slots, " +
         std::to_string(rebuild.LiveRecords) + " live");
    for (const TUnindexedRecord& record : rebuild.Unindexed) {
      const std::string name = record.Slot == kPrimaryIndexSlot
                                   ? std::string("the primary index")
                                   : "index \"" + index.Descriptor(record.Slot).Name + "\"";
      // Each record left out is reported as remaining, so RunRepair ends with a failure exit.
      Remaining(RecordText(record.RecordNumber) + ": its key is already in " + name +
                "; the record is kept but left out of the indexes");
    }
  }

  // Block number, pinned (the table is held exclusively: no change check
  // interrupts the read).
  TBlock* PinBlock(int32_t number) {
    TBlock* block = nullptr;
    if (!table_.Blob().GetBlock(number, block, 1, false)) {
      RaiseEngineError(STRATA_READERR, {.TableName = path_.TableName});
    }
    return block;
  }

  // Walks one value's chain, marking every block it reaches as in use;
  // empty when the chain is sound, else what is wrong with it.
  std::string WalkChain(const TBlobUse& use, std::vector<uint8_t>& in_use) {
    TBlobFile& blob = table_.Blob();
    const int32_t next = blob.Header().NextBlockNumber;
    int64_t held = 0;
    int64_t length = 0;
    int32_t previous = 0;
    for (int32_t number = use.Reference.FirstBlock; number != 0;) {
      // Block numbers must lie between 1 and NextBlockNumber - 1. Outside that range, the chain is
      // reported as leaving the file.
      if (number < 1 || number >= next) {
        return "links to block " + std::to_string(number) + ", beyond the file";
      }
      // in_use is shared by all values, so a block claimed by two chains is reported on the second
      // chain that reaches it.
      if (in_use[number]) return "reaches block " + std::to_string(number) + " a second time";
      // The block is marked before its checks, so a block on a broken chain is still kept out of
      // the free list rather than freed.
      in_use[number] = 1;
      TPinnedBlock block(blob);
      block.Reset(PinBlock(number));
      if (block->Header.OwnerId != use.Reference.OwnerId) {
        return "block " + std::to_string(number) + " belongs to owner id " +
               std::to_string(block->Header.OwnerId) + ", the record names " +
               std::to_string(use.Reference.OwnerId);
      }
      // The expected total length comes from the first block of the chain only.
      if (previous == 0) length = block->Header.TotalLength;
      // Each block must point back to the block before it, and its used bytes must fit the block's
      // data size.
      if (block->Header.PrevBlock != previous || block->Header.UsedBytes > blob.DataSize()) {
        return "block " + std::to_string(number) + " does not continue the chain";
      }
      held += block->Header.UsedBytes;
      previous = number;
      number = block->Header.NextBlock;
    }
    // For example, a first block that declares 1000 bytes, with chain blocks holding 600 and 300,
    // gives "holds 900 of its 1000 bytes".
    if (held != length) {
      return "holds " + std::to_string(held) + " of its " + std::to_string(length) + " bytes";
    }
    return {};
  }

  void MendBlobFile(const TSlotSurvey& survey) {
    const std::string name = path_.DiskFileName(kBlobFileExtension);
    try {
      // A BLOB file that cannot be opened is reported, and the BLOB checks are skipped. Run then
      // writes nothing to it.
      table_.OpenBlob();
    } catch (const EStrataEngineError& e) {
      Remaining(name + ": " + EngineErrorText(e) + "; the BLOB values could not be checked");
      return;
    }
    TBlobFile& blob = table_.Blob();
    const int32_t stored_next = blob.Header().NextBlockNumber;
    // The block count comes from the file's size, not from the stored header, and the block range
    // is reset to match before any block is read.
    const int32_t next = blob.BlocksInFile() + 1;
    blob.ResetBlockRange(next);
    if (next != stored_next) {
      Done(name + ": NextBlockNumber " + std::to_string(stored_next) + " set to " +
           std::to_string(next) + ", the blocks the file holds");
    }
    // Block numbers start at 1, so index 0 of in_use is never set.
    std::vector<uint8_t> in_use(static_cast<size_t>(next), 0);
    int32_t highest_owner = 0;
    for (const TBlobUse& use : survey.Blobs) {
      // Owner ids are gathered from every reference, including those whose chains are broken.
      highest_owner = std::max(highest_owner, use.Reference.OwnerId);
      std::string broken;
      try {
        broken = WalkChain(use, in_use);
      } catch (const EStrataEngineError& e) {
        // A read error while walking is reported like any other broken chain, and the remaining
        // values are still checked.
        broken = "cannot be read: " + EngineErrorText(e);
      }
      if (!broken.empty()) {
        Remaining(RecordText(use.RecordNumber) + ": BLOB field \"" + use.FieldName +
                  "\": the chain " + broken + "; the record is kept as it is");
      }
    }
    int32_t freed = 0;
    // Every block that no chain reached, from the highest number down, is handed to FreeBlock to
    // form the new free chain.
    for (int32_t number = next - 1; number >= 1; --number) {
      if (in_use[number]) continue;
      TPinnedBlock block(blob);
      block.Reset(PinBlock(number));
      blob.FreeBlock(block.Get());
      ++freed;
    }
    Done(name + ": free chain rebuilt from the " + std::to_string(freed) +
         " blocks no record uses");
    TDataFile& data = table_.Data();
    // Raising LastBlobOwnerId keeps new BLOB values from reusing an owner id that a record already
    // names.
    if (highest_owner > data.Header().LastBlobOwnerId) {
      Done("LastBlobOwnerId " + std::to_string(data.Header().LastBlobOwnerId) + " raised to " +
           std::to_string(highest_owner));
      data.SetLastBlobOwnerId(highest_owner);
    }
  }

  const TTablePath& path_;
  TToolTable table_;
  TRepairReport report_;
};

}  // namespace

TRepairReport RepairTable(const TTablePath& path, const std::string& password) {
  return TRepair(path, password).Run();
}

int RunRepair(const TToolArguments& arguments, const TTablePath& path, std::ostream& out,
              std::ostream&) {
  // The repair runs with the exclusive open. The report lists the done lines first, then each
  // remaining one prefixed with "not mended:".
  const TRepairReport report = RepairTable(path, arguments.Value("password"));
  for (const std::string& line : report.Done) out << line << "\n";
  for (const std::string& line : report.Remaining) out << "not mended: " << line << "\n";
  // The repaired table is checked as verify checks it, under the read lock.
  TToolTable table(path);
  // The table is reopened with a normal open to verify it. The repair's exclusive TToolTable no
  // longer exists at this point.
  table.Open(arguments.Value("password"));
  const std::vector<TVerifyProblem> problems = TTableVerifier(table).Run();
  for (const TVerifyProblem& problem : problems) out << problem.Text() << "\n";
  // Either a problem found by the verifier or a step that could not be mended makes the exit a
  // failure. "OK" is printed only when there are neither.
  if (!problems.empty() || !report.Remaining.empty()) return kExitFailure;
  out << "OK\n";
  return kExitOk;
}

}  // namespace strata::tool
