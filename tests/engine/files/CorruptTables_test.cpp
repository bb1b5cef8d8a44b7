// Damaged tables: a table with every kind of index and BLOB chain is built
// through the file-level interfaces, then copies of its three files are
// damaged in fixed, seeded ways and worked on read- and write-side, once
// opened afresh and once swapped in under an open table whose headers are
// then re-read, as after another process's write. Every such run must end either normally or in an
// engine error: another exception, a sanitizer report, a crash or a walk that never ends fails the
// test. Each run happens in a forked child under an alarm, so a hang fails one case instead of the
// whole test binary.
//
// STRATA_CORRUPT_ITERATIONS sets the runs per file kind for longer local
// searches; STRATA_CORRUPT_SEED shifts the seeds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/files/BlobBlockHeader.h"
#include "engine/files/BlobBuffer.h"
#include "engine/files/BlobFile.h"
#include "engine/files/BlobHeader.h"
#include "engine/files/Codec.h"
#include "engine/files/DataFile.h"
#include "engine/files/DataFileTestSupport.h"
#include "engine/files/IndexFile.h"
#include "engine/files/IndexFileHeader.h"
#include "engine/files/IndexPage.h"
#include "engine/files/IndexTree.h"
#include "engine/files/LeafWalker.h"
#include "engine/files/TableCreator.h"
#include "engine/files/TableHeader.h"
#include "support/ForkedChild.h"

namespace strata {
namespace {

using testing_support::TRawFile;

constexpr const char* kFolder = "corrupt";
constexpr int kRecords = 400;
constexpr int kDeletedEvery = 9;  // every ninth record is deleted again
constexpr uint32_t kBlobBlock = 512;
constexpr int kDefaultIterations = 60;
constexpr unsigned kChildAlarmSeconds = 20;
constexpr int kChildWaitMs = 40000;

// Exit codes of a child run.
constexpr int kRunOk = 0;
constexpr int kRunForeignException = 2;
constexpr int kRunEndlessWalk = 3;

// ---------------------------------------------------------------------------
// The intact table.

const std::vector<TFieldDef>& Fields() {
  static const std::vector<TFieldDef> fields = {
      {.Name = "WSN", .Type = TypeInteger},
      {.Name = "UWI", .Type = TypeString, .Size = 60},
      {.Name = "NAME", .Type = TypeString, .Size = 40},
      {.Name = "FIELD", .Type = TypeString, .Size = 30},
      {.Name = "DEPTH", .Type = TypeFloat},
      {.Name = "SPUD", .Type = TypeDate},
      {.Name = "UPDATED", .Type = TypeTimestamp},
      {.Name = "COST", .Type = TypeBcd, .Decimals = 2},
      {.Name = "ACTIVE", .Type = TypeBoolean},
      {.Name = "REMARKS", .Type = TypeBlob, .SubType = SubMemo},
  };
  return fields;
}

const std::vector<TIndexDef>& Indexes() {
  static const std::vector<TIndexDef> indexes = {
      {.Name = "ByName", .Fields = {"NAME"}, .CaseInsensitive = true},
      {.Name = "ByField",
       .Fields = {"FIELD", "DEPTH"},
       .DescendingFields = {false, true},
       .Compression = CompressFull},
  };
  return indexes;
}

// The three files of a table as bytes.
struct TTableImage {
  std::vector<uint8_t> Data;
  std::vector<uint8_t> Index;
  std::vector<uint8_t> Blob;
};

std::vector<uint8_t> ReadMemoryFile(const std::string& name) {
  TRawFile raw(name, false);
  std::vector<uint8_t> bytes = raw.ReadAll();
  raw.Close();
  return bytes;
}

void WriteMemoryFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  TRawFile raw(name, true);
  raw.Write(bytes);
  raw.Close();
}

std::string TextOf(int n, int width) {
  std::string text = std::to_string(n);
  while (static_cast<int>(text.size()) < width) text.insert(text.begin(), '0');
  return text;
}

// Values of record i (1-based); the BLOB value is empty for every third.
std::vector<uint8_t> RemarksOf(int i) {
  if (i % 3 == 0) return {};
  std::vector<uint8_t> value(static_cast<size_t>((i * 137) % 2500 + 1));
  for (size_t k = 0; k < value.size(); ++k) value[k] = static_cast<uint8_t>('a' + (i + k) % 26);
  return value;
}

// The three file objects of a table opened the way the table object opens
// them, closed again (without writing) when the object goes.
class TOpenTable {
 public:
  explicit TOpenTable(const std::string& table) : table_(table) {}
  ~TOpenTable() {
    try {
      if (Blob.IsOpen) Blob.Close();
      if (Index.IsOpen) Index.Close();
      if (Data.IsOpen) Data.Close();
    } catch (...) {
      // Closing handles of in-memory files raises nothing that matters here.
    }
  }
  TOpenTable(const TOpenTable&) = delete;
  TOpenTable& operator=(const TOpenTable&) = delete;

  // Opens and verifies the files; raises the first engine error.
  void Open() {
    Data.InMemory = true;
    Data.FileName = TableFilePath(kFolder, table_, kDataFileExtension);
    Data.Open();
    Data.VerifyHeader();
    for (int i = 1; i <= Data.FieldCount(); ++i) FieldList.push_back(Data.Field(i));
    Index.InMemory = true;
    Index.FileName = TableFilePath(kFolder, table_, kIndexFileExtension);
    Index.SetTableContext(FieldList, Data.LanguageId(), Data.SortId());
    Index.Open();
    Index.VerifyIndexHeader();
    Data.HasPrimaryKey =
        !Index.NoPrimaryKey() && Index.Descriptor(kPrimaryIndexSlot).FieldCount > 0;
    Blob.InMemory = true;
    Blob.FileName = TableFilePath(kFolder, table_, kBlobFileExtension);
    Blob.BlockSize = Data.BlobBlockSize();
    Blob.Open();
    Blob.VerifyBlobHeader();
  }

  void WriteBack() {
    Data.WriteBackRecords();
    Data.WriteHeader(true);
    Index.WriteBackPages();
    Index.WriteIndexHeader(true);
    Blob.WriteBackBlocks();
    Blob.WriteHeader(true);
  }

  const TFieldDescriptor& Field(const char* name) const {
    return Data.Field(Data.FieldPosition(name));
  }

  // Appends a record with the values of row i and its keys and BLOB.
  int32_t Insert(int i) {
    TRecord* record = nullptr;
    if (!Data.AllocateRecord(record)) return 0;
    const int32_t number = record->RecordNumber();
    try {
      if (record->Status() == RecordDeleted) {
        RemoveDeletedSlotKey(Index, record->Data(), static_cast<size_t>(record->Size()), number);
      }
      record->InitImage(true);
      TRecordImage image = record->Image();
      image.SetInteger(Field("WSN"), i);
      image.SetString(Field("UWI"), "UWI-" + TextOf(i * 7919 % 100003, 6) + "-WELL-HEADER");
      image.SetString(Field("NAME"), (i % 2 ? "well " : "WELL ") + TextOf(i % 50, 3));
      image.SetString(Field("FIELD"), "FIELD" + std::to_string(i % 5));
      image.SetDouble(Field("DEPTH"), 1000.5 + i % 37);
      image.SetDate(Field("SPUD"), DayNumberFromDate(1990 + i % 30, 1 + i % 12, 1 + i % 28));
      image.SetDouble(Field("UPDATED"), TimestampValue(730000 + i, i * 1000));
      TBcdImage bcd{};
      bcd[0] = 32;
      bcd[1] = 2;
      bcd[17] = static_cast<uint8_t>(i % 100);
      image.SetBcd(Field("COST"), bcd);
      image.SetBoolean(Field("ACTIVE"), i % 2);
      const std::vector<uint8_t> remarks = RemarksOf(i);
      if (!remarks.empty()) {
        TBlobBuffer buffer;
        buffer.OwnerId = Data.NextBlobOwnerId();
        buffer.Value = remarks;
        buffer.SaveBlob(Blob);
        image.SetBlobReference(Field("REMARKS"), {buffer.FirstBlock, buffer.OwnerId});
      }
      record->MarkDirty();
      InsertRecordKeys(Index, record->Data(), static_cast<size_t>(record->Size()), number);
    } catch (...) {
      Data.ReleaseRecord(record);
      throw;
    }
    Data.ReleaseRecord(record);
    return number;
  }

  // Deletes a live record: keys, BLOB and slot. False when the slot is not live.
  bool Delete(int32_t number) {
    TRecord* record = nullptr;
    if (!Data.GetRecord(number, record)) return false;
    bool deleted = false;
    try {
      if (record->Status() == RecordLive) {
        DeleteRecordKeys(Index, record->Data(), static_cast<size_t>(record->Size()), number);
        const TBlobReference ref = record->Image().GetBlobReference(Field("REMARKS"));
        if (ref.FirstBlock != 0) {
          TBlobBuffer buffer;
          buffer.FirstBlock = ref.FirstBlock;
          buffer.OwnerId = ref.OwnerId;
          buffer.DiscardBlob(Blob);
        }
        Data.FreeRecord(record);
        record->MarkDirty();
        deleted = true;
      }
    } catch (...) {
      Data.ReleaseRecord(record);
      throw;
    }
    Data.ReleaseRecord(record);
    return deleted;
  }

  TDataFile Data;
  TIndexFile Index;
  TBlobFile Blob;
  std::vector<TFieldDescriptor> FieldList;

 private:
  std::string table_;
};

// Builds the intact table once and keeps its bytes.
const TTableImage& IntactTable() {
  static const TTableImage image = [] {
    TTableOptions options;
    options.InMemory = true;
    options.BlobBlockSize = kBlobBlock;
    CreateTable(kFolder, "INTACT", Fields(), {"UWI", "WSN"}, Indexes(), options);
    {
      TOpenTable table("INTACT");
      table.Open();
      for (int i = 1; i <= kRecords; ++i) table.Insert(i);
      table.WriteBack();
      for (int i = kDeletedEvery; i <= kRecords; i += kDeletedEvery) table.Delete(i);
      table.WriteBack();
    }
    return TTableImage{
        ReadMemoryFile(TableFilePath(kFolder, "INTACT", kDataFileExtension)),
        ReadMemoryFile(TableFilePath(kFolder, "INTACT", kIndexFileExtension)),
        ReadMemoryFile(TableFilePath(kFolder, "INTACT", kBlobFileExtension)),
    };
  }();
  return image;
}

// ---------------------------------------------------------------------------
// Working on a (possibly damaged) table: everything a cursor and the
// verifier would do. Engine errors of one step end that step only.

// Raised when a walk goes on past every entry the file could hold.
struct TEndlessWalk {};

// Set while an intact table is worked on: then no step may fail.
bool g_steps_must_succeed = false;

template <typename F>
void Step(F&& f) {
  try {
    f();
  } catch (const EStrataEngineError&) {
    if (g_steps_must_succeed) throw;
    // A damaged table may refuse any single step.
  }
}

void ReadRecords(TOpenTable& t, std::vector<std::vector<uint8_t>>& live_images) {
  const int32_t slots = t.Data.RecordSlotCount();
  for (int32_t n = 1; n <= slots; ++n) {
    Step([&] {
      TRecord* record = nullptr;
      if (!t.Data.GetRecord(n, record, ReadForward, n % 2 ? 8 : 0)) return;
      std::vector<uint8_t> copy(record->Data(), record->Data() + record->Size());
      t.Data.ReleaseRecord(record);
      if (copy[kRecordOffStatus] != RecordLive) return;
      if (live_images.size() < 40) live_images.push_back(copy);
      TRecordImage image(copy.data(), static_cast<int>(copy.size()));
      for (const TFieldDescriptor& field : t.FieldList) {
        Step([&] {
          if (image.IsNull(field)) return;
          switch (field.DataType) {
            case TypeString:
              image.GetString(field);
              break;
            case TypeDate:
            case TypeInteger:
              image.GetInteger(field);
              break;
            case TypeFloat:
            case TypeTimestamp:
              image.GetDouble(field);
              break;
            case TypeBcd:
              image.GetBcd(field);
              break;
            case TypeBoolean:
              image.GetBoolean(field);
              break;
            case TypeBlob: {
              const TBlobReference ref = image.GetBlobReference(field);
              if (ref.FirstBlock == 0) break;
              TBlobBuffer buffer;
              buffer.FirstBlock = ref.FirstBlock;
              buffer.OwnerId = ref.OwnerId;
              buffer.LoadBlob(t.Blob);
              break;
            }
            default:
              image.GetRaw(field);
          }
        });
      }
    });
  }
  // Backwards with cursor-sized batches through a small part of the table.
  for (int32_t n = slots; n >= 1 && n > slots - 50; --n) {
    Step([&] {
      TRecord* record = nullptr;
      if (t.Data.GetRecord(n, record, ReadBackward, 16)) t.Data.ReleaseRecord(record);
    });
  }
  Step([&] { t.Data.CheckDeletedChain(); });
}

void WalkIndex(TOpenTable& t, int slot, const std::vector<std::vector<uint8_t>>& live_images,
               int64_t walk_bound) {
  TIndexTree tree(t.Index, slot);
  Step([&] {
    TIndexPath path;
    int64_t steps = 0;
    if (tree.First(path)) {
      do {
        tree.EntryAt(path);
        if (++steps > walk_bound) throw TEndlessWalk{};
      } while (tree.Next(path));
    }
  });
  Step([&] {
    TIndexPath path;
    int64_t steps = 0;
    if (tree.Last(path)) {
      do {
        tree.EntryAt(path);
        if (++steps > walk_bound) throw TEndlessWalk{};
      } while (tree.Prior(path));
    }
  });
  Step([&] {
    const int64_t count = tree.KeyCount();
    for (const int64_t position : {int64_t{0}, count / 2, count - 1, count, count + 5}) {
      Step([&] {
        TIndexPath path;
        if (tree.SeekPosition(position, path)) tree.EntryAt(path);
      });
    }
  });
  for (const std::vector<uint8_t>& record : live_images) {
    Step([&] {
      const std::vector<uint8_t> key = t.Index.KeyOf(slot, record.data(), record.size());
      for (const TFindMode mode : {FIND_EXACT, FIND_RANGE_START, FIND_AT_LEAST_ONE}) {
        Step([&] {
          TIndexPath path;
          bool found = false;
          if (tree.Seek(key.data(), mode, path, &found) && !path.Steps.empty()) {
            tree.EntryAt(path);
            TIndexPath moved = path;
            if (tree.Next(moved)) tree.Prior(moved);
          }
        });
      }
    });
  }
  Step([&] {
    if (tree.Entries().size() > static_cast<size_t>(walk_bound)) throw TEndlessWalk{};
  });
  // The leaf walker reports damage instead of raising it: a damaged chain
  // must end as LEAF_CORRUPT within the bound, an intact one at its end with
  // every key of the tree.
  Step([&] {
    TLeafWalker walker(t.Index, slot);
    int64_t keys = 0;
    const TLeafStatus status = walker.Walk([](int32_t, const TPage&) { return true; }, keys);
    if (keys > walk_bound) throw TEndlessWalk{};
    if (g_steps_must_succeed) {
      EXPECT_EQ(status, TLeafStatus::LEAF_END);
      EXPECT_EQ(keys, tree.KeyCount());
    }
  });
  // Sibling by sibling from the leftmost leaf, as the cursor steps.
  Step([&] {
    TLeafWalker walker(t.Index, slot);
    int32_t number = 0;
    if (walker.LeftmostLeaf(number) != TLeafStatus::LEAF_FOUND) return;
    TPageRef page;
    if (walker.Fetch(number, true, page) != TLeafStatus::LEAF_FOUND) return;
    int64_t keys = page->Count();
    TLeafStatus status = TLeafStatus::LEAF_FOUND;
    while (status == TLeafStatus::LEAF_FOUND) {
      int32_t next = 0;
      TPageRef next_page;
      status = walker.Follow(number, *page, true, next, next_page);
      if (status != TLeafStatus::LEAF_FOUND) break;
      keys += next_page->Count();
      if (keys > walk_bound) throw TEndlessWalk{};
      number = next;
      page = std::move(next_page);
    }
    if (g_steps_must_succeed) {
      EXPECT_EQ(status, TLeafStatus::LEAF_END);
      EXPECT_EQ(keys, tree.KeyCount());
    }
  });
  Step([&] { tree.CheckIndex(); });
}

void Exercise(TOpenTable& t, int64_t index_file_size) {
  std::vector<std::vector<uint8_t>> live_images;
  ReadRecords(t, live_images);
  // No page holds more entries than it has bytes.
  const int64_t walk_bound =
      (index_file_size / static_cast<int64_t>(kIndexPageSize) + 1) * kIndexPageSize;
  for (int slot = kPrimaryIndexSlot; slot <= kSysDeletedSlot; ++slot) {
    if (t.Index.IsSlotInUse(slot)) WalkIndex(t, slot, live_images, walk_bound);
  }
  // Write side: delete some records, add new ones, write everything back.
  for (const int32_t n : {3, 50, 101, 250}) {
    Step([&] { t.Delete(n); });
  }
  for (int i = 0; i < 4; ++i) {
    Step([&] { t.Insert(kRecords + 1 + i); });
  }
  Step([&] {
    TBlock* block = nullptr;
    if (t.Blob.AllocateBlock(block)) {
      t.Blob.FreeBlock(block);
      t.Blob.ReleaseBlock(block);
    }
  });
  Step([&] { t.WriteBack(); });
  for (int slot = kPrimaryIndexSlot; slot <= kSysDeletedSlot; ++slot) {
    if (t.Index.IsSlotInUse(slot)) Step([&] { TIndexTree(t.Index, slot).CheckIndex(); });
  }
}

void WriteTable(const std::string& table, const TTableImage& image) {
  WriteMemoryFile(TableFilePath(kFolder, table, kDataFileExtension), image.Data);
  WriteMemoryFile(TableFilePath(kFolder, table, kIndexFileExtension), image.Index);
  WriteMemoryFile(TableFilePath(kFolder, table, kBlobFileExtension), image.Blob);
}

// A damaged table opened afresh: refused at open or verification, as the
// engine would, or worked on.
void WorkOnTable(const std::string& table, const TTableImage& damaged) {
  WriteTable(table, damaged);
  TOpenTable t(table);
  try {
    t.Open();
  } catch (const EStrataEngineError&) {
    return;
  }
  Exercise(t, static_cast<int64_t>(damaged.Index.size()));
}

// Replaces a memory file's contents under the open handles, the way another
// process's write would.
void ReplaceContents(const std::string& name, std::vector<uint8_t> bytes, int32_t change_count) {
  // Another writer moved the change counter.
  if (bytes.size() >= sizeof(int32_t)) EncodeI32LE(bytes.data(), change_count);
  TRawFile raw(name, false);
  TFileHandler& file = raw.Handler();
  {
    TFileGuard guard(file);
    file.SeekTo(SEEK_FROM_START, 0);
    if (!bytes.empty()) file.WriteBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
    file.WriteBytes(nullptr, 0);  // ends the file here
  }
  raw.Close();
}

// The intact table is open with warm caches when the damaged files replace
// it: the headers are re-read as a table does when it sees a change, and
// the work goes on without the checks of the first open.
void WorkOnChangedTable(const std::string& table, const TTableImage& intact,
                        const TTableImage& damaged) {
  WriteTable(table, intact);
  TOpenTable t(table);
  t.Open();
  {
    TIndexTree tree(t.Index, kPrimaryIndexSlot);
    TIndexPath path;
    tree.First(path);
    TRecord* record = nullptr;
    if (t.Data.GetRecord(1, record)) t.Data.ReleaseRecord(record);
  }
  ReplaceContents(TableFilePath(kFolder, table, kDataFileExtension), damaged.Data,
                  t.Data.ChangeCount() + 7);
  ReplaceContents(TableFilePath(kFolder, table, kIndexFileExtension), damaged.Index,
                  t.Index.Header().ChangeCount + 7);
  ReplaceContents(TableFilePath(kFolder, table, kBlobFileExtension), damaged.Blob,
                  t.Blob.Header().ChangeCount + 7);
  Step([&] {
    if (t.Index.HeaderChanged()) t.Index.DropPageCaches(false);
  });
  Step([&] {
    if (t.Data.HeaderChanged()) t.Data.DropRecordCache();
  });
  Step([&] {
    if (t.Blob.HeaderChanged()) t.Blob.DropBlockCache();
  });
  Exercise(t, static_cast<int64_t>(damaged.Index.size()));
}

// ---------------------------------------------------------------------------
// Damage.

enum TFileKind { KindData, KindIndex, KindBlob, KindTree };

const char* KindName(TFileKind kind) {
  switch (kind) {
    case KindData:
      return "data";
    case KindIndex:
      return "index";
    case KindBlob:
      return "BLOB";
    case KindTree:
      return "index (through its pages)";
  }
  return "?";
}

// Where the units (record slots, pages, blocks) of a file begin and how long
// they are, so that damage lands on headers and links often enough.
struct TUnits {
  size_t First = 0;
  size_t Size = 1;
  // Offsets of the forward and backward links inside a unit.
  size_t NextLink = 0;
  size_t PrevLink = 0;
  bool HasPrevLink = false;
  // Header offsets of chain heads and roots.
  std::vector<size_t> Heads;
};

TUnits UnitsOf(TFileKind kind, const std::vector<uint8_t>& intact_data) {
  switch (kind) {
    case KindData: {
      TTableHeader header;
      header.Decode(intact_data.data());
      const size_t size = header.RecordSize;
      const size_t slots = static_cast<size_t>(header.NextRecordNumber - 1);
      return {intact_data.size() - slots * size,  size, kRecordOffLink, 0, false,
              {TTableHeader::kOffFirstFreeRecord}};
    }
    case KindIndex: {
      TUnits units{kIndexPageSize,
                   kIndexPageSize,
                   TIndexPageHeader::kNextPageOffset,
                   TIndexPageHeader::kPrevPageOffset,
                   true,
                   {}};
      for (const int slot : {kPrimaryIndexSlot, 1, 2, kSysDeletedSlot}) {
        units.Heads.push_back(TIndexFileHeader::DescriptorOffset(slot) +
                              TIndexDescriptor::kOffRootPage);
        units.Heads.push_back(TIndexFileHeader::DescriptorOffset(slot) +
                              TIndexDescriptor::kOffFirstFreePage);
      }
      return units;
    }
    case KindTree:
    case KindBlob:
      return {TBlobHeader::kSize,
              kBlobBlock,
              TBlobBlockHeader::kOffNextBlock,
              TBlobBlockHeader::kOffPrevBlock,
              true,
              {TBlobHeader::kOffFirstFreeBlock}};
  }
  return {};
}

// Applies one to three damages and describes them.
std::string Damage(std::vector<uint8_t>& bytes, TUnits units, std::mt19937& random) {
  std::string what;
  const int count = 1 + static_cast<int>(random() % 3);
  for (int d = 0; d < count && !bytes.empty(); ++d) {
    const size_t unit_count =
        bytes.size() > units.First ? (bytes.size() - units.First) / units.Size : 0;
    // Half the time near the start of a unit (or in the file header).
    auto offset = [&](size_t width) -> size_t {
      const size_t limit = bytes.size() >= width ? bytes.size() - width : 0;
      size_t at = random() % (limit + 1);
      if (random() % 2 == 0) {
        if (unit_count > 0 && random() % 4 != 0) {
          at = units.First + (random() % unit_count) * units.Size + random() % 24;
        } else {
          at = random() % (units.First + 1);
        }
      }
      return std::min(at, limit);
    };
    switch (random() % 8) {
      case 0: {
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int f = 0; f < flips; ++f) {
          const size_t at = offset(1);
          bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
        }
        what += "flip bits; ";
        break;
      }
      case 1: {
        static const uint8_t kValues[] = {0, 1, 2, 0x7F, 0x80, 0xFE, 0xFF};
        const size_t at = offset(1);
        const uint8_t value = random() % 3 == 0 ? static_cast<uint8_t>(random())
                                                : kValues[random() % std::size(kValues)];
        bytes[at] = value;
        what += "byte " + std::to_string(value) + " at " + std::to_string(at) + "; ";
        break;
      }
      case 2:
      case 3: {
        if (bytes.size() < 4) break;
        const size_t at = offset(4);
        const int64_t unit_span = static_cast<int64_t>(unit_count) + 2;
        static const int64_t kValues[] = {0, -1, 0x7FFFFFFF, INT32_MIN, 1, 2, 0xFFFF};
        const int64_t value = random() % 2 == 0 ? static_cast<int64_t>(random() % unit_span)
                                                : kValues[random() % std::size(kValues)];
        EncodeU32LE(&bytes[at], static_cast<uint32_t>(value));
        what += "word " + std::to_string(value) + " at " + std::to_string(at) + "; ";
        break;
      }
      case 4: {
        const size_t length = random() % bytes.size();
        bytes.resize(length);
        what += "truncate to " + std::to_string(length) + "; ";
        break;
      }
      case 5: {
        if (unit_count < 2) break;
        const size_t from = units.First + (random() % unit_count) * units.Size;
        const size_t to = units.First + (random() % unit_count) * units.Size;
        std::memmove(&bytes[to], &bytes[from], units.Size);
        what += "copy unit at " + std::to_string(from) + " to " + std::to_string(to) + "; ";
        break;
      }
      case 6: {
        // Links that agree in both directions: rings and shared units that
        // no single damaged number gives away.
        if (unit_count < 2) break;
        const size_t a = random() % unit_count;
        const size_t b = random() % unit_count;
        const size_t at_a = units.First + a * units.Size;
        const size_t at_b = units.First + b * units.Size;
        if (at_b + units.Size > bytes.size() || at_a + units.Size > bytes.size()) break;
        EncodeI32LE(&bytes[at_a + units.NextLink], static_cast<int32_t>(b + 1));
        if (units.HasPrevLink) {
          EncodeI32LE(&bytes[at_b + units.PrevLink], static_cast<int32_t>(a + 1));
        } else {
          bytes[at_a + kRecordOffStatus] = RecordDeleted;
        }
        what += "link unit " + std::to_string(a + 1) + " to " + std::to_string(b + 1) + "; ";
        break;
      }
      case 7: {
        const size_t head = units.Heads[random() % units.Heads.size()];
        const int32_t value = static_cast<int32_t>(random() % (unit_count + 1));
        if (head + 4 > bytes.size()) break;
        EncodeI32LE(&bytes[head], value);
        what += "head at " + std::to_string(head) + " to " + std::to_string(value) + "; ";
        break;
      }
    }
  }
  return what;
}

void RemoveTable(const std::string& table) {
  for (const char* extension : {kDataFileExtension, kIndexFileExtension, kBlobFileExtension}) {
    TFileHandler file;
    file.InMemory = true;
    file.FileName = TableFilePath(kFolder, table, extension);
    file.RemoveFile();
  }
}

// Damages the index trees through their decoded pages, so that child
// pointers, subtree counts, levels, links and key order take values that
// byte damage seldom produces. Replaces the image's index file.
std::string DamageTrees(TTableImage& image, std::mt19937& random) {
  const std::string table = "TREEWORK";
  WriteMemoryFile(TableFilePath(kFolder, table, kDataFileExtension), image.Data);
  WriteMemoryFile(TableFilePath(kFolder, table, kIndexFileExtension), image.Index);
  WriteMemoryFile(TableFilePath(kFolder, table, kBlobFileExtension), image.Blob);
  std::string what;
  try {
    TOpenTable t(table);
    t.Open();
    const int32_t pages = t.Index.NextPageNumber(kPrimaryIndexSlot);
    const int32_t records = t.Data.RecordSlotCount();
    const int count = 1 + static_cast<int>(random() % 3);
    for (int d = 0; d < count; ++d) {
      static const int kSlots[] = {kPrimaryIndexSlot, 1, 2, kSysDeletedSlot};
      const int slot = kSlots[random() % std::size(kSlots)];
      TIndexTree tree(t.Index, slot);
      TIndexPath path;
      const int64_t keys = tree.KeyCount();  // an earlier damage may have changed it
      if (keys <= 0 || !tree.SeekPosition(static_cast<int64_t>(random() % keys), path)) continue;
      const TIndexPathStep step = path.Steps[random() % path.Steps.size()];
      TPageRef page(&t.Index, t.Index.GetPage(slot, step.Page));
      const int pos = 1 + static_cast<int>(random() % page->Count());
      what += "slot " + std::to_string(slot) + " page " + std::to_string(step.Page) + " entry " +
              std::to_string(pos) + ": ";
      switch (random() % 6) {
        case 0: {
          const int32_t target = static_cast<int32_t>(page->IsLeaf() ? random() % (records + 2)
                                                                     : 1 + random() % pages);
          page->SetPointer(pos, target);
          what += "pointer " + std::to_string(target) + "; ";
          break;
        }
        case 1: {
          static const int32_t kCounts[] = {0, -1, 1, INT32_MAX, INT32_MIN, 100000};
          const int32_t value = kCounts[random() % std::size(kCounts)];
          page->SetSubtreeCount(pos, value);
          what += "count " + std::to_string(value) + "; ";
          break;
        }
        case 2: {
          // Levels 0 to 3; the full-text parameter level keeps a raw area
          // that only a page read from the file has.
          page->Level = static_cast<uint8_t>(random() % 4);
          what += "level " + std::to_string(page->Level) + "; ";
          break;
        }
        case 3: {
          const int32_t target = static_cast<int32_t>(random() % pages);
          if (random() % 2) {
            page->NextPage = target;
          } else {
            page->PrevPage = target;
          }
          what += "sibling " + std::to_string(target) + "; ";
          break;
        }
        case 4: {
          const int other = 1 + static_cast<int>(random() % page->Count());
          const std::vector<uint8_t> key(page->Key(other), page->Key(other) + page->KeyLength());
          page->SetKey(pos, key.data());
          what += "key of entry " + std::to_string(other) + "; ";
          break;
        }
        case 5: {
          page->DeleteEntry(pos);
          what += "entry removed; ";
          break;
        }
      }
      page->MarkDirty();
    }
    t.Index.WriteBackPages();
  } catch (const EStrataEngineError&) {
    // An earlier damage got in the way of a later one, or a page no longer
    // fits its image: whatever reached the file is the damage.
    what += "(stopped early); ";
  }
  image.Index = ReadMemoryFile(TableFilePath(kFolder, table, kIndexFileExtension));
  RemoveTable(table);
  return what;
}

int EnvNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == 0) return fallback;
  return std::max(0, std::atoi(text));
}

// Runs WorkOnTable on the given files in a child; returns its exit code
// (-1 for a crash, a sanitizer abort or the alarm).
int RunInChild(const TTableImage& intact, const TTableImage& damaged, const std::string& table) {
  strata_test::TForkedChild child([&](strata_test::TForkedChild::TChannel&) {
    alarm(kChildAlarmSeconds);
    try {
      Step([&] { WorkOnTable(table, damaged); });
      Step([&] { WorkOnChangedTable(table + "C", intact, damaged); });
    } catch (const TEndlessWalk&) {
      return kRunEndlessWalk;
    } catch (const std::exception& e) {
      fprintf(stderr, "foreign exception: %s\n", e.what());
      return kRunForeignException;
    } catch (...) {
      return kRunForeignException;
    }
    return kRunOk;
  });
  if (!child.Started()) return -2;
  return child.Wait(kChildWaitMs);
}

// ---------------------------------------------------------------------------

TEST(CorruptTables, IntactTableWorksWithoutErrors) {
  const TTableImage& image = IntactTable();
  WriteMemoryFile(TableFilePath(kFolder, "CLEAN", kDataFileExtension), image.Data);
  WriteMemoryFile(TableFilePath(kFolder, "CLEAN", kIndexFileExtension), image.Index);
  WriteMemoryFile(TableFilePath(kFolder, "CLEAN", kBlobFileExtension), image.Blob);
  TOpenTable t("CLEAN");
  ASSERT_NO_THROW(t.Open());
  EXPECT_EQ(kRecords - kRecords / kDeletedEvery, t.Index.LiveRecordCount());
  EXPECT_EQ(kRecords / kDeletedEvery, t.Data.CheckDeletedChain());
  // The fixture must reach what the damage is meant to hit: trees of more
  // than one level and BLOB chains of several blocks.
  for (int slot : {kPrimaryIndexSlot, 1, 2, kSysDeletedSlot}) {
    SCOPED_TRACE(slot);
    ASSERT_TRUE(t.Index.IsSlotInUse(slot));
    TIndexTree tree(t.Index, slot);
    EXPECT_TRUE(tree.CheckIndex().empty());
    TIndexPath path;
    ASSERT_TRUE(tree.First(path));
    if (slot != kSysDeletedSlot) {
      EXPECT_GE(path.Steps.size(), 2u);
    }
  }
  EXPECT_EQ(kRecords, TIndexTree(t.Index, kSysDeletedSlot).KeyCount());
  int blobs = 0;
  for (int32_t n = 1; n <= t.Data.RecordSlotCount(); ++n) {
    TRecord* record = nullptr;
    ASSERT_TRUE(t.Data.GetRecord(n, record));
    const bool is_live = record->Status() == RecordLive;
    const TBlobReference ref = record->Image().GetBlobReference(t.Field("REMARKS"));
    const int wsn = record->Image().GetInteger(t.Field("WSN"));
    t.Data.ReleaseRecord(record);
    if (!is_live) continue;
    const std::vector<uint8_t> expected = RemarksOf(wsn);
    TBlobBuffer buffer;
    buffer.FirstBlock = ref.FirstBlock;
    buffer.OwnerId = ref.OwnerId;
    if (ref.FirstBlock != 0) {
      ASSERT_NO_THROW(buffer.LoadBlob(t.Blob));
      ++blobs;
    }
    EXPECT_EQ(expected, buffer.Value) << "record " << n;
  }
  EXPECT_GT(blobs, kRecords / 2);
  g_steps_must_succeed = true;
  EXPECT_NO_THROW(Exercise(t, static_cast<int64_t>(image.Index.size())));
  g_steps_must_succeed = false;
}

// Where the damage of the described cases goes, read off the intact table.
struct TTableMap {
  int32_t FirstLeaf = 0;  // of the primary index
  int32_t LastLeaf = 0;
  size_t SlotsStart = 0;  // first record slot in the data file
  size_t RecordSize = 0;
  int32_t DeletedHead = 0;
  int32_t DeletedNext = 0;
  int32_t VictimRecord = 0;  // a live record with a BLOB value
  int32_t VictimBlock = 0;   // that value's first block
};

const TTableMap& MapOf(const TTableImage& image) {
  static const TTableMap map = [&] {
    TTableMap m;
    WriteMemoryFile(TableFilePath(kFolder, "MAP", kDataFileExtension), image.Data);
    WriteMemoryFile(TableFilePath(kFolder, "MAP", kIndexFileExtension), image.Index);
    WriteMemoryFile(TableFilePath(kFolder, "MAP", kBlobFileExtension), image.Blob);
    TOpenTable t("MAP");
    t.Open();
    TIndexTree tree(t.Index, kPrimaryIndexSlot);
    TIndexPath path;
    tree.First(path);
    m.FirstLeaf = path.Steps.back().Page;
    tree.Last(path);
    m.LastLeaf = path.Steps.back().Page;
    m.RecordSize = static_cast<size_t>(t.Data.RecordSize());
    m.SlotsStart = image.Data.size() - static_cast<size_t>(t.Data.RecordSlotCount()) * m.RecordSize;
    m.DeletedHead = t.Data.FirstFreeRecord();
    TRecord* record = nullptr;
    t.Data.GetRecord(m.DeletedHead, record);
    m.DeletedNext = record->ChainLink();
    t.Data.ReleaseRecord(record);
    for (int32_t n = 1; m.VictimBlock == 0; ++n) {
      t.Data.GetRecord(n, record);
      const TBlobReference ref = record->Image().GetBlobReference(t.Field("REMARKS"));
      if (record->Status() == RecordLive && ref.FirstBlock != 0) {
        m.VictimRecord = n;
        m.VictimBlock = ref.FirstBlock;
      }
      t.Data.ReleaseRecord(record);
    }
    return m;
  }();
  return map;
}

void PutI32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
  EncodeI32LE(&bytes[at], value);
}

size_t PageAt(int32_t page) {
  return static_cast<size_t>(page) * kIndexPageSize;
}

// Walks the primary index to its end; false when the walk did not end.
bool WalkToEnd(TOpenTable& t, bool forward) {
  TIndexTree tree(t.Index, kPrimaryIndexSlot);
  TIndexPath path;
  if (!(forward ? tree.First(path) : tree.Last(path))) return true;
  for (int steps = 0; steps < 4 * kRecords; ++steps) {
    if (!(forward ? tree.Next(path) : tree.Prior(path))) return true;
  }
  return false;
}

TEST(CorruptTables, DescribedDamageRaisesItsError) {
  struct TCase {
    const char* What;
    std::function<void(TTableImage&, const TTableMap&)> Damage;
    std::function<void(TOpenTable&, const TTableMap&)> Action;
    TEngineErrorCode Expected;
  };
  auto nothing = [](TOpenTable&, const TTableMap&) {};
  auto walk_forward = [](TOpenTable& t, const TTableMap&) {
    if (!WalkToEnd(t, true)) FAIL() << "endless forward walk";
  };
  auto walk_backward = [](TOpenTable& t, const TTableMap&) {
    if (!WalkToEnd(t, false)) FAIL() << "endless backward walk";
  };
  auto insert_many = [](TOpenTable& t, const TTableMap&) {
    for (int i = 1; i <= kRecords / 2; ++i) t.Insert(kRecords + i);
  };
  const std::vector<TCase> cases = {
      {"index header cut short", [](TTableImage& i, const TTableMap&) { i.Index.resize(1000); },
       nothing, STRATA_HEADERCORRUPT},
      {"BLOB header cut short", [](TTableImage& i, const TTableMap&) { i.Blob.resize(100); },
       nothing, STRATA_HEADERCORRUPT},
      // Both links of the ring agree, so only the key order gives it away.
      {"leaf ring, forward",
       [](TTableImage& i, const TTableMap& m) {
         PutI32(i.Index, PageAt(m.LastLeaf) + TIndexPageHeader::kNextPageOffset, m.FirstLeaf);
         PutI32(i.Index, PageAt(m.FirstLeaf) + TIndexPageHeader::kPrevPageOffset, m.LastLeaf);
       },
       walk_forward, STRATA_INDEXCORRUPT},
      {"leaf ring, backward",
       [](TTableImage& i, const TTableMap& m) {
         PutI32(i.Index, PageAt(m.LastLeaf) + TIndexPageHeader::kNextPageOffset, m.FirstLeaf);
         PutI32(i.Index, PageAt(m.FirstLeaf) + TIndexPageHeader::kPrevPageOffset, m.LastLeaf);
       },
       walk_backward, STRATA_INDEXCORRUPT},
      {"leaf linked to itself",
       [](TTableImage& i, const TTableMap& m) {
         PutI32(i.Index, PageAt(m.LastLeaf) + TIndexPageHeader::kNextPageOffset, m.LastLeaf);
         PutI32(i.Index, PageAt(m.LastLeaf) + TIndexPageHeader::kPrevPageOffset, m.LastLeaf);
       },
       walk_backward, STRATA_INDEXCORRUPT},
      {"free-page chain head on a live page",
       [](TTableImage& i, const TTableMap& m) {
         PutI32(i.Index,
                TIndexFileHeader::DescriptorOffset(kPrimaryIndexSlot) +
                    TIndexDescriptor::kOffFirstFreePage,
                m.FirstLeaf);
       },
       insert_many, STRATA_INDEXCORRUPT},
      {"deleted-record chain cycle",
       [](TTableImage& i, const TTableMap& m) {
         const size_t next_slot =
             m.SlotsStart + static_cast<size_t>(m.DeletedNext - 1) * m.RecordSize;
         PutI32(i.Data, next_slot + kRecordOffLink, m.DeletedHead);
       },
       insert_many, STRATA_FILECORRUPT},
  };
  const TTableImage& intact = IntactTable();
  const TTableMap& map = MapOf(intact);
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTableImage image = intact;
    c.Damage(image, map);
    const std::string table = "CASE" + std::to_string(++n);
    WriteMemoryFile(TableFilePath(kFolder, table, kDataFileExtension), image.Data);
    WriteMemoryFile(TableFilePath(kFolder, table, kIndexFileExtension), image.Index);
    WriteMemoryFile(TableFilePath(kFolder, table, kBlobFileExtension), image.Blob);
    TOpenTable t(table);
    EXPECT_EQ(c.Expected, testing_support::CodeOf([&] {
                t.Open();
                c.Action(t, map);
              }));
  }
}

// A free-block chain whose head is a block of a live value cannot be told
// from a sound one; the value that loses the block must then fail to load
// (its owner no longer matches) rather than come back with foreign bytes.
TEST(CorruptTables, LiveBlockOnTheFreeChainIsNotReadAsTheOldValue) {
  const TTableImage& intact = IntactTable();
  const TTableMap& map = MapOf(intact);
  TTableImage image = intact;
  PutI32(image.Blob, TBlobHeader::kOffFirstFreeBlock, map.VictimBlock);
  WriteMemoryFile(TableFilePath(kFolder, "STOLEN", kDataFileExtension), image.Data);
  WriteMemoryFile(TableFilePath(kFolder, "STOLEN", kIndexFileExtension), image.Index);
  WriteMemoryFile(TableFilePath(kFolder, "STOLEN", kBlobFileExtension), image.Blob);
  TOpenTable t("STOLEN");
  ASSERT_NO_THROW(t.Open());
  const int32_t added = t.Insert(kRecords + 1);
  ASSERT_NE(0, added);
  auto load = [&](int32_t number) {
    TRecord* record = nullptr;
    t.Data.GetRecord(number, record);
    const TBlobReference ref = record->Image().GetBlobReference(t.Field("REMARKS"));
    t.Data.ReleaseRecord(record);
    TBlobBuffer buffer;
    buffer.FirstBlock = ref.FirstBlock;
    buffer.OwnerId = ref.OwnerId;
    buffer.LoadBlob(t.Blob);
    return buffer.Value;
  };
  EXPECT_EQ(RemarksOf(kRecords + 1), load(added));
  EXPECT_EQ(STRATA_KEYORRECDELETED, testing_support::CodeOf([&] { load(map.VictimRecord); }));
}

// Headers rewritten under an open table are taken only when they pass the
// checks of a first open; a refused header leaves the table on its old one,
// and work on the table goes on without reading outside the descriptors.
TEST(CorruptTables, DamagedHeaderSeenAfterAChangeIsRefused) {
  struct TCase {
    const char* What;
    TFileKind Kind;
    size_t Offset;
    std::vector<uint8_t> Bytes;
    TEngineErrorCode Expected;
  };
  const std::vector<TCase> cases = {
      {"index: 200 secondary indexes", KindIndex, 13, {200}, STRATA_HEADERCORRUPT},
      {"index: format byte 4", KindIndex, 8, {4}, STRATA_OLDVERSION},
      {"index: next page number 0", KindIndex, 9, {0, 0, 0, 0}, STRATA_HEADERCORRUPT},
      {"BLOB: format byte 4", KindBlob, TBlobHeader::kOffFormatVersion, {4}, STRATA_OLDVERSION},
      {"BLOB: free-chain head beyond the file",
       KindBlob,
       TBlobHeader::kOffFirstFreeBlock,
       {0xFF, 0xFF, 0xFF, 0x7F},
       STRATA_HEADERCORRUPT},
      {"BLOB: next block number 0",
       KindBlob,
       TBlobHeader::kOffNextBlockNumber,
       {0, 0, 0, 0},
       STRATA_HEADERCORRUPT},
  };
  const TTableImage& intact = IntactTable();
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string table = "CHANGED" + std::to_string(++n);
    WriteTable(table, intact);
    TOpenTable t(table);
    ASSERT_NO_THROW(t.Open());
    const bool index = c.Kind == KindIndex;
    std::vector<uint8_t> bytes = index ? intact.Index : intact.Blob;
    std::copy(c.Bytes.begin(), c.Bytes.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(c.Offset));
    const int32_t before = index ? t.Index.Header().ChangeCount : t.Blob.Header().ChangeCount;
    ReplaceContents(TableFilePath(kFolder, table, index ? kIndexFileExtension : kBlobFileExtension),
                    bytes, before + 1);
    EXPECT_EQ(c.Expected, testing_support::CodeOf([&] {
                if (index) {
                  t.Index.HeaderChanged();
                } else {
                  t.Blob.HeaderChanged();
                }
              }));
    EXPECT_EQ(before, index ? t.Index.Header().ChangeCount : t.Blob.Header().ChangeCount);
    // The table goes on with the header it had.
    EXPECT_NE(0, t.Insert(kRecords + 1));
  }
}

TEST(CorruptTables, SeededDamageEndsInEngineErrorsOnly) {
  const TTableImage& intact = IntactTable();
  const int iterations = EnvNumber("STRATA_CORRUPT_ITERATIONS", kDefaultIterations);
  const int seed_base = EnvNumber("STRATA_CORRUPT_SEED", 0);
  for (const TFileKind kind : {KindData, KindIndex, KindBlob, KindTree}) {
    const TUnits units = UnitsOf(kind, intact.Data);
    for (int i = 0; i < iterations; ++i) {
      const unsigned seed = static_cast<unsigned>(seed_base + i) * 4u + kind;
      std::mt19937 random(seed);
      TTableImage image = intact;
      std::string what;
      switch (kind) {
        case KindData:
          what = Damage(image.Data, units, random);
          break;
        case KindIndex:
          what = Damage(image.Index, units, random);
          break;
        case KindBlob:
          what = Damage(image.Blob, units, random);
          break;
        case KindTree:
          what = DamageTrees(image, random);
          break;
      }
      const int code = RunInChild(intact, image, "T" + std::to_string(seed));
      EXPECT_EQ(kRunOk, code) << KindName(kind) << " file, seed " << seed << ": " << what
                              << (code == kRunEndlessWalk ? "(endless walk)" : "");
    }
  }
}

}  // namespace
}  // namespace strata
