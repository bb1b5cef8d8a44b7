/*
 * Tests the index file and its B-trees: the byte layout of the 4096-byte header, the checks made
 * on open and on header verification, index definition errors, leaf splits, merges and page
 * freeing, detection of corrupt pages and free chains, record-level key maintenance, temporary
 * indexes, page scrambling, the change counter and the page caches. Most tests use TTestIndexFile,
 * an in-memory file over a six-field test table. A test builds state through TIndexFile and
 * TIndexTree, flushes, overwrites raw bytes with Patch and calls Reload, so later accesses decode
 * the patched bytes from the file and not from the cache. IntKey and MakeRecord produce keys and
 * records in their stored encodings. RunModel drives eight indexes with random insertions and
 * deletions and compares each tree with a std::map ordered by that index's own key comparison.
 */
#include "engine/files/IndexFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/files/Codec.h"
#include "engine/files/IndexTree.h"
#include "engine/files/LockRegions.h"
#include "engine/files/Scramble.h"
#include "engine/lang/Language.h"
#include "support/EngineErrorCode.h"
#include "support/TempFolder.h"

namespace strata {
namespace {

// Record layout of the test table.
constexpr uint16_t kStringField = 1;  // string(12) at offset 9
// Each field takes one presence byte followed by its value, so a field at offset N has its value
// from N + 1; MakeRecord writes flags and values at exactly these offsets.
constexpr uint16_t kIntField = 2;     // integer at 23
constexpr uint16_t kFloatField = 3;   // float at 28
constexpr uint16_t kDateField = 4;    // date at 37
constexpr uint16_t kLongField = 5;    // string(250) at 42
constexpr uint16_t kBlobField = 6;    // BLOB at 294
// The blob's flag at 294 plus its 8 value bytes end the record at 303; bytes 0 to 8, ahead of the
// first field, hold a leading byte, the record number and the row id.
constexpr size_t kRecordSize = 303;

// Numbers fields from 1 in definition order and gives offsets that start at 9 and advance by each
// field's PhysicalSize plus one flag byte; the fixed offsets in the constants above and in
// MakeRecord must agree with what DerivePhysical yields.
std::vector<TFieldDescriptor> TestFields() {
  struct TDef {
    const char* Name;
    uint8_t Type;
    uint8_t Size;
  };
  const TDef defs[] = {{"NAME", TypeString, 12},      {"NUM", TypeInteger, 0},
                       {"VAL", TypeFloat, 0},         {"DAY", TypeDate, 0},
                       {"LONGTEXT", TypeString, 250}, {"NOTES", TypeBlob, 0}};
  std::vector<TFieldDescriptor> fields;
  uint16_t offset = 9;
  for (const TDef& d : defs) {
    TFieldDescriptor f;
    f.FieldNo = static_cast<uint16_t>(fields.size() + 1);
    f.Name = d.Name;
    f.DataType = d.Type;
    f.Size = d.Size;
    // DerivePhysical must run before the offset step reads PhysicalSize.
    f.DerivePhysical();
    f.Offset = offset;
    offset = static_cast<uint16_t>(offset + f.PhysicalSize + 1);
    fields.push_back(f);
  }
  return fields;
}

// FieldCount takes the full list size while at most 16 field numbers are copied, so a 17-field
// list still reports 17 and reaches the definition check. desc_fields holds one flag per key
// field; {1, 0} marks only the first field as descending, as the model's "desc date" index uses
// it.
TIndexDescriptor IndexOn(const std::string& name, std::vector<uint16_t> fields, bool unique,
                         uint8_t compression = CompressNone, bool descending = false,
                         bool case_insensitive = false, std::vector<uint8_t> desc_fields = {}) {
  TIndexDescriptor d;
  d.Name = name;
  d.FieldCount = static_cast<uint8_t>(fields.size());
  for (size_t i = 0; i < fields.size() && i < 16; ++i) d.FieldNumbers[i] = fields[i];
  for (size_t i = 0; i < desc_fields.size(); ++i) d.DescendingFields[i] = desc_fields[i];
  d.Unique = unique;
  d.Compression = compression;
  d.Descending = descending;
  d.CaseInsensitive = case_insensitive;
  return d;
}

// The static counter makes each fixture's file name distinct within the process, e.g. the third
// call overall with "split" gives idxtest_split_3.IDX.
std::string UniqueName(const char* base) {
  static std::atomic<int> counter{0};
  return std::string("idxtest_") + base + "_" + std::to_string(++counter) + ".IDX";
}

// An in-memory index file of the test table.
struct TTestIndexFile {
  std::vector<TFieldDescriptor> Fields = TestFields();
  TIndexFile File;

  // The in-memory flag, name and buffer size are set and the table context is given before
  // CreateNew; max_buffer is in bytes, as the tests pass multiples of kIndexBufferBytesPerPage.
  explicit TTestIndexFile(const char* base, int32_t max_buffer = kDefaultMaxIndexBufferSize,
                          uint16_t language_id = 0) {
    File.InMemory = true;
    File.FileName = UniqueName(base);
    File.MaxIndexBufferSize = max_buffer;
    File.SetTableContext(Fields, language_id, 0);
    File.CreateNew();
  }
  // Closes only when open, since a refused Open in OpenChecksFormatAndSecondaryCount leaves the
  // file closed.
  ~TTestIndexFile() {
    if (File.IsOpen) File.Close();
  }

  // Writes everything back and drops the caches, so that every later page
  // access decodes the page from the file again.
  void Flush() {
    File.WriteBackPages();
    // true writes the header even when nothing is pending; with false, WriteIndexHeader writes
    // nothing and returns false in that case.
    File.WriteIndexHeader(true);
    File.DropPageCaches();
  }

  // Direct access to the file's bytes, bypassing the caches.
  void Patch(int64_t offset, const std::vector<uint8_t>& bytes) {
    // The guard is held across the raw seek and write; the page caches do not see these bytes
    // until Reload or a cache drop.
    TFileGuard guard(File);
    File.SeekTo(SEEK_FROM_START, offset);
    File.WriteBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  // Reads count bytes straight from the file at offset, e.g. Read(0, kSize) for the header image,
  // whatever the caches hold; for an encrypted file these are the scrambled bytes.
  std::vector<uint8_t> Read(int64_t offset, size_t count) {
    std::vector<uint8_t> out(count);
    TFileGuard guard(File);
    File.SeekTo(SEEK_FROM_START, offset);
    File.ReadBytes(out.data(), static_cast<int64_t>(count));
    return out;
  }
  // After patching: forget the caches and take the header again.
  void Reload() {
    // The caches go first, so the header read next and every later page come from the patched
    // bytes.
    File.DropPageCaches();
    File.ReadIndexHeader();
  }
};

// A record of the test table.
std::vector<uint8_t> MakeRecord(int32_t record_number, int32_t row_id, const std::string& name,
                                int32_t num, double val, int32_t day, const std::string& text) {
  // Byte 0 stays 0, bytes 1 to 4 take the record number and 5 to 8 the row id, both little-endian.
  // A present field gets flag 1 at its offset and its value after it; an empty name or text, or a
  // day of 0, leaves flag and value at 0, a null field. Strings are cut to 12 and 250 bytes and
  // padded with zeros.
  std::vector<uint8_t> r(kRecordSize, 0);
  EncodeI32LE(r.data() + 1, record_number);
  EncodeI32LE(r.data() + 5, row_id);
  if (!name.empty()) {
    r[9] = 1;
    std::memcpy(r.data() + 10, name.data(), std::min<size_t>(name.size(), 12));
  }
  // num and val are present in every record.
  r[23] = 1;
  EncodeI32LE(r.data() + 24, num);
  r[28] = 1;
  EncodeF64LE(r.data() + 29, val);
  if (day != 0) {
    r[37] = 1;
    EncodeI32LE(r.data() + 38, day);
  }
  if (!text.empty()) {
    r[42] = 1;
    std::memcpy(r.data() + 43, text.data(), std::min<size_t>(text.size(), 250));
  }
  return r;
}

using strata_test::CodeOf;

// ---------------------------------------------------------------------------
// Layouts.

TEST(IndexFileHeader, NewFileLayoutIsByteExact) {
  // NewFile supplies the format byte 5, the next page number 1 and the two system descriptors
  // checked below.
  TIndexFileHeader h = TIndexFileHeader::NewFile();
  h.ChangeCount = 0x01020304;
  h.LiveRecordCount = 7;
  h.NoPrimaryKey = true;
  h.Descriptors[1] = IndexOn("BYNAME", {1}, false, CompressFull);
  h.Descriptors[1].KeyLength = 18;
  h.Descriptors[1].RootPage = 0x0A0B0C0D;
  h.SecondaryCount = 1;
  // The 0xEE fill would show any byte Encode skips; the all-zero check from 3980 on shows it
  // writes the whole image.
  std::vector<uint8_t> image(TIndexFileHeader::kSize, 0xEE);
  h.Encode(image.data());
  // Offsets: 0 change count, 4 zero, 8 format byte, 9 next page number, 13 secondary count, then
  // 33 descriptor slots of 120 bytes from 14, so 14 + 120 * 33 = 3974 is where the live record
  // count starts.
  EXPECT_EQ(DecodeI32LE(image.data() + 0), 0x01020304);
  EXPECT_EQ(DecodeI32LE(image.data() + 4), 0);
  EXPECT_EQ(image[8], 5);
  EXPECT_EQ(DecodeI32LE(image.data() + 9), 1);
  EXPECT_EQ(image[13], 1);
  // Slot 1 at 14 + 120.
  const uint8_t* s1 = image.data() + 134;
  // A slot holds the name length at 0, the name from 1, key length at 31, unique flag at 35,
  // compression at 36, field count at 37, 16-bit field numbers from 54 and the root page at 86.
  EXPECT_EQ(s1[0], 6);
  EXPECT_EQ(0, std::memcmp(s1 + 1, "BYNAME", 6));
  EXPECT_EQ(DecodeU16LE(s1 + 31), 18);
  EXPECT_EQ(s1[36], CompressFull);
  EXPECT_EQ(s1[37], 1);
  EXPECT_EQ(DecodeU16LE(s1 + 54), 1);
  EXPECT_EQ(DecodeI32LE(s1 + 86), 0x0A0B0C0D);
  // The system slots.
  const uint8_t* s31 = image.data() + 14 + 120 * 31;
  // Slots 31 and 32 are the system indexes that NewFile fills in: Sys Deleted with a 5-byte key
  // and Sys Text with a 68-byte key and compression byte 3.
  EXPECT_EQ(s31[0], 11);
  EXPECT_EQ(0, std::memcmp(s31 + 1, "Sys Deleted", 11));
  EXPECT_EQ(DecodeU16LE(s31 + 31), 5);
  EXPECT_EQ(s31[36], 0);
  const uint8_t* s32 = image.data() + 14 + 120 * 32;
  EXPECT_EQ(s32[0], 8);
  EXPECT_EQ(0, std::memcmp(s32 + 1, "Sys Text", 8));
  EXPECT_EQ(DecodeU16LE(s32 + 31), 68);
  EXPECT_EQ(s32[36], 3);
  // Live record count at 3974, NoPrimaryKey at 3978, then zeros to the end of the image.
  EXPECT_EQ(DecodeI32LE(image.data() + 3974), 7);
  EXPECT_EQ(image[3978], 1);
  EXPECT_EQ(image[3979], 0);
  EXPECT_TRUE(std::all_of(image.begin() + 3980, image.end(), [](uint8_t b) { return b == 0; }));

  // Decoding and encoding again must reproduce the image byte for byte.
  TIndexFileHeader back;
  ASSERT_TRUE(back.Decode(image.data()));
  std::vector<uint8_t> again(TIndexFileHeader::kSize);
  back.Encode(again.data());
  EXPECT_EQ(image, again);
}

TEST(IndexFile, WrittenHeaderDropsTemporaryIndexes) {
  TTestIndexFile t("header");
  TIndexFile& f = t.File;
  // An integer key is the flag byte plus four value bytes, hence key length 5; a unique index adds
  // no suffix.
  f.SetPrimaryIndex(IndexOn("", {kIntField}, true));
  EXPECT_EQ(f.AddSecondaryIndex(IndexOn("ByName", {kStringField}, false)), 1);
  // A temporary index takes the next slot after the secondaries.
  EXPECT_EQ(f.AddTemporaryIndex(IndexOn("Scratch", {kDateField}, false)), 2);
  ASSERT_TRUE(f.WriteIndexHeader(false));
  const std::vector<uint8_t> image = t.Read(0, TIndexFileHeader::kSize);
  TIndexFileHeader h;
  ASSERT_TRUE(h.Decode(image.data()));
  // The first write moves the change count from 0 to 1.
  EXPECT_EQ(h.ChangeCount, 1);
  EXPECT_EQ(h.SecondaryCount, 1);
  EXPECT_EQ(h.Descriptors[0].KeyLength, 5);
  EXPECT_TRUE(h.Descriptors[0].Unique);
  EXPECT_EQ(h.Descriptors[1].Name, "ByName");
  // A non-unique string key is the flag byte, the 13 bytes of string(12) and a 4-byte row-id
  // suffix.
  EXPECT_EQ(h.Descriptors[1].KeyLength, 1 + 13 + 4);
  // The temporary slot is written empty and the written SecondaryCount leaves it out.
  EXPECT_EQ(h.Descriptors[2].Name, "");
  // In memory the temporary index stays.
  EXPECT_EQ(f.Header().SecondaryCount, 2);
  // Right after a write nothing is pending, so an unforced write returns false; TouchHeader marks
  // the header pending again.
  EXPECT_FALSE(f.WriteIndexHeader(false));  // nothing pending
  f.TouchHeader();
  EXPECT_TRUE(f.IsPending());
}

TEST(IndexFile, OpenChecksFormatAndSecondaryCount) {
  struct TCase {
    const char* Name;
    size_t Offset;
    uint8_t Byte;
    TEngineErrorCode Code;
  };
  // Byte 8 is the format byte, 5 being current and 4 refused as old; byte 13 is the secondary
  // count, which may not reach 31 because slots 1 to 30 hold secondaries and 31 and 32 are system
  // slots.
  const std::vector<TCase> cases = {
      {"sound header", 8, 5, STRATA_NONE},
      {"format 4", 8, 4, STRATA_OLDVERSION},
      {"31 secondary indexes", 13, 31, STRATA_HEADERCORRUPT},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestIndexFile t("open");
    t.File.SetPrimaryIndex(IndexOn("", {kIntField}, true));
    // A forced write puts the header on the file before it is patched.
    t.File.WriteIndexHeader(true);
    t.Patch(static_cast<int64_t>(c.Offset), {c.Byte});
    // Closing first makes Open read the patched header; when Open refuses, the file stays closed.
    t.File.Close();
    EXPECT_EQ(CodeOf([&] { t.File.Open(); }), c.Code);
    EXPECT_EQ(t.File.IsOpen, c.Code == STRATA_NONE);
    if (c.Code == STRATA_NONE) {
      EXPECT_EQ(t.File.Descriptor(0).KeyLength, 5);
    }
  }
}

TEST(IndexFile, HandBuiltFileIsRead) {
  // A file written byte by byte: header with an integer primary index and a
  // root leaf on page 1 holding the keys 3 and 9.
  TTestIndexFile t("handbuilt");
  // The next page is 2 because page 0 holds the header and page 1 the root leaf.
  std::vector<uint8_t> header(4096, 0);
  header[8] = 5;
  EncodeI32LE(header.data() + 9, 2);  // next page number
  uint8_t* primary = header.data() + 14;
  EncodeU16LE(primary + 31, 5);  // key length
  primary[35] = 1;               // unique
  primary[37] = 1;               // one field
  EncodeU16LE(primary + 54, kIntField);
  EncodeI32LE(primary + 86, 1);  // root page
  // A live record count of 2, matching the two entries.
  EncodeI32LE(header.data() + 3974, 2);
  std::vector<uint8_t> page(4096, 0);
  // A page header takes 13 bytes, with the level at 0 and the entry count at 1, so entries start
  // at 13.
  page[0] = LEVEL_ROOT_LEAF;
  EncodeU16LE(page.data() + 1, 2);
  // Each uncompressed entry is the 5-byte key, flag 1 then the value big-endian with its sign bit
  // flipped as in IntKey, followed by the record number in 4 little-endian bytes.
  const uint8_t entries[] = {1, 0x80, 0, 0, 3, 11, 0, 0, 0,   // key 3 -> record 11
                             1, 0x80, 0, 0, 9, 12, 0, 0, 0};  // key 9 -> record 12
  std::memcpy(page.data() + 13, entries, sizeof entries);
  t.Patch(0, header);
  t.Patch(4096, page);
  // Reload makes the file take the hand-built header; VerifyIndexHeader then throws if any
  // descriptor check fails.
  t.Reload();
  t.File.VerifyIndexHeader();
  EXPECT_EQ(t.File.LiveRecordCount(), 2);
  TIndexTree tree(t.File, kPrimaryIndexSlot);
  const std::vector<TIndexEntry> entries_read = tree.Entries();
  ASSERT_EQ(entries_read.size(), 2u);
  EXPECT_EQ(entries_read[0].RecordNumber, 11);
  EXPECT_EQ(entries_read[1].RecordNumber, 12);
  const std::vector<uint8_t> nine = {1, 0x80, 0, 0, 9};
  TIndexPath path;
  bool found = false;
  // Key 9 is the second entry, so its absolute position is 1.
  ASSERT_TRUE(tree.Seek(nine.data(), FIND_EXACT, path, &found));
  EXPECT_TRUE(found);
  EXPECT_EQ(path.AbsolutePosition, 1);
  EXPECT_TRUE(tree.CheckIndex().empty());
}

// A FULL leaf of a non-unique index whose second entry cut a zero byte off the
// row-id suffix (trail 1 where the layout stores 0): the keys are read as
// stored, the checker names the entry, and rewriting the page mends it.
TEST(IndexTree, StoredRunsThatDifferFromTheKeysAreReported) {
  TTestIndexFile t("runs");
  t.File.SetPrimaryIndex(IndexOn("", {kIntField}, true));
  ASSERT_EQ(t.File.AddSecondaryIndex(IndexOn("ByNum", {kIntField}, false, CompressFull)), 1);
  // Key length 9: the flag byte, the 4 value bytes and the 4-byte row-id suffix.
  ASSERT_EQ(t.File.Descriptor(1).KeyLength, 9);
  // Value 7, row ids 255 and 256.
  const std::vector<uint8_t> k1 = {1, 0x80, 0, 0, 7, 0x80, 0, 0, 0xFF};
  const std::vector<uint8_t> k2 = {1, 0x80, 0, 0, 7, 0x80, 0, 1, 0};
  TIndexTree tree(t.File, 1);
  tree.Insert(k1.data(), 3);
  tree.Insert(k2.data(), 4);
  t.Flush();
  // Both keys fit the root leaf; its byte offset is its page number times 4096.
  const int32_t leaf = t.File.RootPage(1);
  const int64_t at = static_cast<int64_t>(leaf) * 4096;
  // A hand-written page: the level byte, count 2 at 1, and 22 at 11, equal to the 15 + 7 bytes of
  // the two entries. The first entry holds dup 0, trail 0, all nine key bytes and record 3; the
  // second holds dup 7, trail 1, the single byte 1 and record 4.
  const std::vector<uint8_t> cut = {
      3, 2, 0, 0,    0, 0, 0, 0,    0, 0, 0,    22, 0,  // root leaf
      0, 0, 1, 0x80, 0, 0, 7, 0x80, 0, 0, 0xFF, 3,  0,
      0, 0, 7, 1,    1, 4, 0, 0,    0};  // dup 7, trail 1, byte 7 only
  t.Patch(at, cut);
  t.Reload();

  // The trail of 1 supplies the final zero byte, so the second key still reads back as k2.
  const std::vector<TIndexEntry> entries = tree.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].Key, k2);
  EXPECT_EQ(entries[1].RecordNumber, 4);
  const std::vector<std::string> problems = tree.CheckIndex();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0], "page " + std::to_string(leaf) +
                             ": entry 2 stores dup 7 and trail 1, its keys give dup 7 and trail 0");

  // Value 8 sorts after both stored keys, so inserting it rewrites this leaf while the damaged
  // entry stays second, at 13 + 15.
  const std::vector<uint8_t> k3 = {1, 0x80, 0, 0, 8, 0x80, 0, 0, 1};
  tree.Insert(k3.data(), 5);
  t.Flush();
  EXPECT_TRUE(tree.CheckIndex().empty());
  const std::vector<uint8_t> second = t.Read(at + 13 + 15, 8);
  // The rewritten entry: dup 7, trail 0, the bytes 1 and 0, record 4.
  EXPECT_EQ(second, (std::vector<uint8_t>{7, 0, 1, 0, 4, 0, 0, 0}));
}

// ---------------------------------------------------------------------------
// Index definition and verification.

TEST(IndexFile, DefinitionErrors) {
  struct TCase {
    const char* Name;
    void (*Action)(TIndexFile& f);
    TEngineErrorCode Code;
  };
  // Each case runs on a fresh file that already has a non-unique string primary index and ByNum in
  // slot 1. Names are compared after trimming and without regard to case, so " bynum " clashes
  // with ByNum, and a name of spaces only counts as empty.
  const std::vector<TCase> cases = {
      {"second primary index",
       [](TIndexFile& f) { f.SetPrimaryIndex(IndexOn("", {kIntField}, true)); },
       STRATA_PRIMARYKEYREDEFINE},
      {"more than 16 fields",
       [](TIndexFile& f) {
         // Seventeen copies of one field exceed the 16 field slots.
         f.AddSecondaryIndex(IndexOn("Wide", std::vector<uint16_t>(17, kIntField), false));
       },
       STRATA_INDEXLIMIT},
      {"empty name", [](TIndexFile& f) { f.AddSecondaryIndex(IndexOn("  ", {kIntField}, false)); },
       STRATA_INDEXNAMEREQUIRED},
      {"name starting with a digit",
       [](TIndexFile& f) { f.AddSecondaryIndex(IndexOn("1st", {kIntField}, false)); },
       STRATA_INVALIDINDEXNAME},
      {"duplicate name",
       [](TIndexFile& f) { f.AddSecondaryIndex(IndexOn(" bynum ", {kIntField}, false)); },
       STRATA_INDEXEXISTS},
      {"BLOB field",
       [](TIndexFile& f) { f.AddSecondaryIndex(IndexOn("ByNotes", {kBlobField}, false)); },
       STRATA_SEARCHCOLREQD},
      {"missing field", [](TIndexFile& f) { f.AddSecondaryIndex(IndexOn("ByGhost", {40}, false)); },
       STRATA_SEARCHCOLREQD},
      {"key too long",
       [](TIndexFile& f) {
         // Three string(250) fields make a key longer than the index accepts.
         f.AddSecondaryIndex(IndexOn("Long", {kLongField, kLongField, kLongField}, false));
       },
       STRATA_INVALIDKEY},
      {"31st secondary index",
       [](TIndexFile& f) {
         // I2 to I30 fill slots 2 to 30 after ByNum in slot 1, so the next index is the 31st
         // secondary.
         for (int i = 2; i <= 30; ++i) {
           f.AddSecondaryIndex(IndexOn("I" + std::to_string(i), {kIntField}, false));
         }
         f.AddSecondaryIndex(IndexOn("OneTooMany", {kIntField}, false));
       },
       STRATA_INDEXLIMIT},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestIndexFile t("definition");
    t.File.SetPrimaryIndex(IndexOn("", {kStringField}, false));
    t.File.AddSecondaryIndex(IndexOn("ByNum", {kIntField}, false));
    EXPECT_EQ(CodeOf([&] { c.Action(t.File); }), c.Code);
  }
}

TEST(IndexFile, PrimaryWithoutFieldsMeansNoPrimaryKey) {
  TTestIndexFile t("nokey");
  // A descriptor without fields declares a table without primary key; slot 0 then has key length
  // 0.
  t.File.SetPrimaryIndex(TIndexDescriptor());
  EXPECT_TRUE(t.File.NoPrimaryKey());
  EXPECT_EQ(t.File.Descriptor(0).KeyLength, 0);
  // A file without primary key still verifies, yet slot 0 counts as defined, so a later
  // SetPrimaryIndex is refused.
  t.File.VerifyIndexHeader();
  EXPECT_EQ(CodeOf([&] { t.File.SetPrimaryIndex(IndexOn("", {kIntField}, true)); }),
            STRATA_PRIMARYKEYREDEFINE);
}

TEST(IndexFile, VerifyIndexHeaderRefusesCorruptDescriptors) {
  struct TCase {
    const char* Name;
    size_t Offset;  // into the header
    std::vector<uint8_t> Bytes;
    TEngineErrorCode Code;
  };
  // Header offsets of descriptor slots 0 and 1; each case patches bytes relative to them.
  const size_t s1 = TIndexFileHeader::DescriptorOffset(1);
  const size_t s0 = TIndexFileHeader::DescriptorOffset(0);
  // Each case damages one item of a header that verified before: the format byte, the secondary
  // count, a name on the primary, which must be unnamed and unique, a leading digit, field numbers
  // 2, 0, 3 with a zero between two fields, a BLOB or absent field, key length 17 against the 18
  // of this string key, pages past the file, 17 fields, compression byte 4, and slot 2 renamed to
  // BYN like slot 1.
  const std::vector<TCase> cases = {
      {"format byte", 8, {4}, STRATA_OLDVERSION},
      {"secondary count", 13, {31}, STRATA_HEADERCORRUPT},
      {"primary with a name", s0, {1, 'P'}, STRATA_HEADERCORRUPT},
      {"primary not unique", s0 + 35, {0}, STRATA_HEADERCORRUPT},
      {"name starting with a digit", s1 + 1, {'9'}, STRATA_HEADERCORRUPT},
      {"gap in the field list", s1 + 56, {2, 0, 0, 0, 3, 0}, STRATA_HEADERCORRUPT},
      {"BLOB field", s1 + 54, {kBlobField, 0}, STRATA_HEADERCORRUPT},
      {"missing field", s1 + 54, {77, 0}, STRATA_HEADERCORRUPT},
      {"key length disagrees with the fields", s1 + 31, {17, 0}, STRATA_HEADERCORRUPT},
      {"root page beyond the file", s1 + 86, {9, 0, 0, 0}, STRATA_HEADERCORRUPT},
      {"free page beyond the file", s1 + 90, {1, 0, 0, 0}, STRATA_HEADERCORRUPT},
      {"field count above 16", s1 + 37, {17}, STRATA_HEADERCORRUPT},
      {"unknown compression", s1 + 36, {4}, STRATA_HEADERCORRUPT},
      {"duplicate secondary name",
       TIndexFileHeader::DescriptorOffset(2) + 1,
       {'B', 'Y', 'N'},
       STRATA_HEADERCORRUPT},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestIndexFile t("verify");
    t.File.SetPrimaryIndex(IndexOn("", {kIntField}, true));
    t.File.AddSecondaryIndex(IndexOn("BYN", {kStringField}, false));
    t.File.AddSecondaryIndex(IndexOn("XYZ", {kStringField}, false));
    // No keys are inserted, so no tree page exists past the header and page 9 as root, or even
    // page 1 as free head, lies beyond the file.
    t.Flush();
    t.File.VerifyIndexHeader();
    t.Patch(static_cast<int64_t>(c.Offset), c.Bytes);
    EXPECT_EQ(CodeOf([&] {
                // Reload sits inside CodeOf, so an error from reading the header counts as well as
                // one from verification.
                t.Reload();
                t.File.VerifyIndexHeader();
              }),
              c.Code);
  }
}

// ---------------------------------------------------------------------------
// B-tree behaviour on small fixtures.

std::vector<uint8_t> IntKey(int32_t v) {
  // Flag byte 1 then the value big-endian with its sign bit flipped, so byte order follows signed
  // order: -1 becomes 7F FF FF FF and 0 becomes 80 00 00 00.
  std::vector<uint8_t> key(5);
  key[0] = 1;
  EncodeU32BE(key.data() + 1, static_cast<uint32_t>(v) ^ 0x80000000u);
  return key;
}

TEST(IndexTree, RootLeafSplitsIntoTwoLeavesAndARoot) {
  TTestIndexFile t("split");
  t.File.SetPrimaryIndex(IndexOn("", {kIntField}, true));
  TIndexTree tree(t.File, 0);
  // 4096 bytes less the 13-byte page header leave 4083, and each entry takes 5 key bytes plus 4
  // record bytes, so 4083 / 9 gives 453.
  const int capacity = TPage::LeafCapacity(5);  // 4083 div 9 = 453
  // capacity + 1 keys, 0 to 453, overflow the root leaf exactly once.
  for (int v = 0; v <= capacity; ++v) tree.Insert(IntKey(v).data(), v + 1);
  t.Flush();
  TPage* root = t.File.GetPage(0, t.File.RootPage(0));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Level, LEVEL_ROOT_INTERIOR);
  ASSERT_EQ(root->Count(), 2);
  // SubtreeCount is taken per 1-based child; the two leaves together hold all 454 keys.
  EXPECT_EQ(root->SubtreeCount(1) + root->SubtreeCount(2), capacity + 1);
  // A page from GetPage stays pinned until ReleasePage.
  t.File.ReleasePage(root);
  EXPECT_EQ(tree.KeyCount(), capacity + 1);
  EXPECT_TRUE(tree.CheckIndex().empty());
}

TEST(IndexTree, DeletingAllKeysOfOnePageFreesItAndZeroesRoot) {
  TTestIndexFile t("deleteall");
  t.File.SetPrimaryIndex(IndexOn("", {kIntField}, true));
  TIndexTree tree(t.File, 0);
  for (int v = 0; v < 10; ++v) tree.Insert(IntKey(v).data(), v + 1);
  const int32_t root = t.File.RootPage(0);
  for (int v = 0; v < 10; ++v) EXPECT_TRUE(tree.Delete(IntKey(v).data(), v + 1));
  // Deleting a key that is already gone returns false.
  EXPECT_FALSE(tree.Delete(IntKey(3).data(), 4));
  // Once its only page is empty, the root is reset to 0 and the page becomes the head of the free
  // chain.
  EXPECT_EQ(t.File.RootPage(0), 0);
  EXPECT_EQ(t.File.FirstFreePage(0), root);
  // The freed page is the next one handed out.
  tree.Insert(IntKey(1).data(), 1);
  EXPECT_EQ(t.File.RootPage(0), root);
  EXPECT_EQ(t.File.FirstFreePage(0), 0);
}

// With long keys a leaf holds 15 entries. Emptying the first leaf merges it
// into its right sibling, whose parent entry must then carry the merged
// page's first key: with the old key, a search for the smallest keys would
// not find them.
TEST(IndexTree, MergeIntoRightSiblingUpdatesTheParentKey) {
  TTestIndexFile t("merge");
  t.File.SetPrimaryIndex(IndexOn("", {kLongField}, true));
  TIndexTree tree(t.File, 0);
  // The key length of the long-string primary, used to size every key.
  const uint16_t k = t.File.Descriptor(0).KeyLength;
  // Keys are the flag byte and K1000, K1001, and so on, padded with zeros, so they sort in v
  // order.
  auto key_of = [&](int v) {
    std::vector<uint8_t> key(k, 0);
    key[0] = 1;
    const std::string text = "K" + std::to_string(1000 + v);
    std::memcpy(key.data() + 1, text.data(), text.size());
    return key;
  };
  for (int v = 0; v < 40; ++v) tree.Insert(key_of(v).data(), v + 1);
  ASSERT_TRUE(tree.CheckIndex().empty());
  // Delete from the first leaf until it underflows and merges right.
  for (int v = 1; v < 12; ++v) {
    ASSERT_TRUE(tree.Delete(key_of(v).data(), v + 1));
    const std::vector<std::string> problems = tree.CheckIndex();
    ASSERT_TRUE(problems.empty()) << v << ": " << problems.front();
  }
  TIndexPath path;
  bool found = false;
  // Key 0 stays first, and key 12 follows directly because 1 to 11 are gone.
  ASSERT_TRUE(tree.Seek(key_of(0).data(), FIND_EXACT, path, &found));
  EXPECT_TRUE(found);
  EXPECT_EQ(path.AbsolutePosition, 0);
  ASSERT_TRUE(tree.Seek(key_of(12).data(), FIND_EXACT, path, &found));
  EXPECT_TRUE(found);
  EXPECT_EQ(path.AbsolutePosition, 1);
}

// ---------------------------------------------------------------------------
// Corrupt files.

struct TCorruptFixture {
  TTestIndexFile T{"corrupt"};
  int32_t FirstLeaf = 0;
  int32_t SecondLeaf = 0;

  // 600 keys exceed the 453 entries of one leaf, so the root is interior and its first two
  // children are leaves; the caches are dropped so the tree next reads whatever a test patches.
  explicit TCorruptFixture(uint8_t compression = CompressNone) {
    T.File.SetPrimaryIndex(IndexOn("", {kIntField}, true, compression));
    TIndexTree tree(T.File, 0);
    for (int v = 0; v < 600; ++v) tree.Insert(IntKey(v).data(), v + 1);
    T.Flush();
    TPage* root = T.File.GetPage(0, T.File.RootPage(0));
    FirstLeaf = root->Pointer(1);
    SecondLeaf = root->Pointer(2);
    T.File.ReleasePage(root);
    T.File.DropPageCaches();
  }
  // Page n starts at byte n * 4096.
  int64_t PageOffset(int32_t page) const { return static_cast<int64_t>(page) * 4096; }
};

TEST(IndexTree, CorruptPagesRaiseIndexCorrupt) {
  struct TCase {
    const char* Name;
    uint8_t Compression;
    void (*Damage)(TCorruptFixture& f);
    void (*Action)(TIndexTree& tree, TIndexFile& file);
  };
  // The actions: a full walk, a seek for key 1 in the first leaf, and an insert of -5, which
  // belongs before every key of the first leaf.
  auto walk = [](TIndexTree& tree, TIndexFile&) { tree.Entries(); };
  auto seek_low = [](TIndexTree& tree, TIndexFile&) {
    TIndexPath path;
    tree.Seek(IntKey(1).data(), FIND_EXACT, path);
  };
  auto insert_low = [](TIndexTree& tree, TIndexFile&) { tree.Insert(IntKey(-5).data(), 999); };
  // Damage: the second leaf's sibling link at 7 pointed back at the first leaf; an entry count of
  // 0x7FFF; a dup byte of 3 or a trail byte of 6, above the 5-byte key length, on the first leaf's
  // first entry; the 4 bytes after the root's first 5-byte key, its child pointer, set past the
  // file or to 0; the first leaf marked as a root leaf; a root with no entries.
  const std::vector<TCase> cases = {
      {"sibling cycle", CompressNone,
       [](TCorruptFixture& f) {
         std::vector<uint8_t> link(4);
         EncodeI32LE(link.data(), f.FirstLeaf);
         f.T.Patch(f.PageOffset(f.SecondLeaf) + 7, link);
       },
       walk},
      {"entry count beyond the page", CompressNone,
       [](TCorruptFixture& f) {
         f.T.Patch(f.PageOffset(f.FirstLeaf) + 1, {0xFF, 0x7F});
       },
       seek_low},
      {"bad dup byte", CompressDupByte,
       [](TCorruptFixture& f) { f.T.Patch(f.PageOffset(f.FirstLeaf) + 13, {3}); }, seek_low},
      {"bad trail byte", CompressTrailByte,
       [](TCorruptFixture& f) { f.T.Patch(f.PageOffset(f.FirstLeaf) + 13, {6}); }, seek_low},
      {"child page beyond the file", CompressNone,
       [](TCorruptFixture& f) {
         std::vector<uint8_t> child(4);
         EncodeI32LE(child.data(), 5000);
         f.T.Patch(f.PageOffset(f.T.File.RootPage(0)) + 13 + 5, child);
       },
       seek_low},
      {"child page 0", CompressNone,
       [](TCorruptFixture& f) {
         f.T.Patch(f.PageOffset(f.T.File.RootPage(0)) + 13 + 5, {0, 0, 0, 0});
       },
       insert_low},
      {"child that claims to be a root", CompressNone,
       [](TCorruptFixture& f) { f.T.Patch(f.PageOffset(f.FirstLeaf), {LEVEL_ROOT_LEAF}); },
       insert_low},
      {"empty interior page", CompressNone,
       [](TCorruptFixture& f) {
         f.T.Patch(f.PageOffset(f.T.File.RootPage(0)) + 1, {0, 0});
       },
       seek_low},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCorruptFixture f(c.Compression);
    // The damage reaches only the file; Reload drops the caches and rereads the header before the
    // tree is built.
    c.Damage(f);
    f.T.Reload();
    TIndexTree tree(f.T.File, 0);
    // Each action must raise INDEXCORRUPT, and CheckIndex must report the damage as well.
    EXPECT_EQ(CodeOf([&] { c.Action(tree, f.T.File); }), STRATA_INDEXCORRUPT);
    EXPECT_FALSE(tree.CheckIndex().empty());
  }
}

TEST(IndexTree, FreeChainHeadIsValidatedBeforeReuse) {
  struct TCase {
    const char* Name;
    int32_t (*Head)(TCorruptFixture& f);
  };
  // Heads that must be refused: a page still in the tree, a page past the file and a negative
  // number.
  const std::vector<TCase> cases = {
      {"head names a live page", [](TCorruptFixture& f) { return f.FirstLeaf; }},
      {"head beyond the file", [](TCorruptFixture&) { return 4000; }},
      {"head negative", [](TCorruptFixture&) { return -3; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCorruptFixture f;
    std::vector<uint8_t> head(4);
    EncodeI32LE(head.data(), c.Head(f));
    // Offset 90 of slot 0 holds the primary index's free chain head.
    f.T.Patch(static_cast<int64_t>(TIndexFileHeader::DescriptorOffset(0)) + 90, head);
    f.T.Reload();
    EXPECT_EQ(CodeOf([&] { f.T.File.AllocatePage(0); }), STRATA_INDEXCORRUPT);
  }
}

TEST(IndexTree, FreeChainCycleIsReported) {
  TCorruptFixture f;
  TIndexTree tree(f.T.File, 0);
  // Free two pages by deleting everything, then link the chain into a cycle.
  for (int v = 0; v < 600; ++v) ASSERT_TRUE(tree.Delete(IntKey(v).data(), v + 1));
  f.T.Flush();
  const int32_t head = f.T.File.FirstFreePage(0);
  ASSERT_NE(head, 0);
  std::vector<uint8_t> link(4);
  EncodeI32LE(link.data(), head);
  // The last page of the chain points back at the head.
  int32_t last = head;
  // Follows the link at offset 7 of each free page until it reads 0, at most 10 steps, to find the
  // tail.
  for (int steps = 0; steps < 10; ++steps) {
    const std::vector<uint8_t> h = f.T.Read(f.PageOffset(last), 13);
    const int32_t next = DecodeI32LE(h.data() + 7);
    if (next == 0) break;
    last = next;
  }
  f.T.Patch(f.PageOffset(last) + 7, link);
  f.T.Reload();
  // CheckIndex returns problems as text; the cycle must appear in its last message.
  const std::vector<std::string> problems = tree.CheckIndex();
  ASSERT_FALSE(problems.empty());
  EXPECT_NE(problems.back().find("cycle"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Record-level maintenance, temporary indexes, encryption and caches.

TEST(IndexFile, SysDeletedKeysCoverEveryRecordSlot) {
  TTestIndexFile t("sysdeleted");
  t.File.SetPrimaryIndex(IndexOn("", {kIntField}, true));
  t.File.AddSecondaryIndex(IndexOn("ByName", {kStringField}, false));
  std::vector<std::vector<uint8_t>> records;
  for (int32_t n = 1; n <= 3; ++n) {
    // Records 1 to 3 with row ids 11 to 13; num gives the primary key and the name the ByName key.
    records.push_back(MakeRecord(n, 10 + n, "N" + std::to_string(n), n * 7, 0, 0, ""));
    InsertRecordKeys(t.File, records.back().data(), kRecordSize, n);
  }
  EXPECT_EQ(t.File.LiveRecordCount(), 3);
  // Deleting record 2's keys lowers the live count and removes its key from both indexes.
  EXPECT_TRUE(DeleteRecordKeys(t.File, records[1].data(), kRecordSize, 2));
  EXPECT_EQ(t.File.LiveRecordCount(), 2);
  EXPECT_EQ(TIndexTree(t.File, 0).KeyCount(), 2);
  EXPECT_EQ(TIndexTree(t.File, 1).KeyCount(), 2);
  // Live slots first in row-id order, then the deleted one.
  const std::vector<TIndexEntry> sys = TIndexTree(t.File, kSysDeletedSlot).Entries();
  ASSERT_EQ(sys.size(), 3u);
  // A Sys Deleted key is a state byte, 0 for live and 1 for deleted, and the row id in the IntKey
  // encoding, so 0 80 00 00 0B is row 11, live.
  EXPECT_EQ(sys[0].Key, (std::vector<uint8_t>{0, 0x80, 0, 0, 11}));
  EXPECT_EQ(sys[0].RecordNumber, 1);
  EXPECT_EQ(sys[1].RecordNumber, 3);
  EXPECT_EQ(sys[2].Key, (std::vector<uint8_t>{1, 0x80, 0, 0, 12}));
  EXPECT_EQ(sys[2].RecordNumber, 2);
  // The deleted slot is reused for a new record.
  std::vector<uint8_t> stored = records[1];
  // With byte 0 of the record set to 1, RemoveDeletedSlotKey takes slot 2's deleted key out.
  stored[0] = 1;
  EXPECT_TRUE(RemoveDeletedSlotKey(t.File, stored.data(), kRecordSize, 2));
  EXPECT_EQ(TIndexTree(t.File, kSysDeletedSlot).KeyCount(), 2);
  // Deleting a record whose keys are not there reports it.
  EXPECT_FALSE(DeleteRecordKeys(t.File, records[1].data(), kRecordSize, 2));
}

TEST(IndexFile, TemporaryIndexPagesLiveInTheirOwnFile) {
  TTestIndexFile t("temporary");
  TIndexFile& f = t.File;
  f.SetPrimaryIndex(IndexOn("", {kIntField}, true));
  TIndexTree primary(f, 0);
  // 500 primary keys take pages of the index file before the temporary index is added.
  for (int v = 0; v < 500; ++v) primary.Insert(IntKey(v).data(), v + 1);
  const int32_t next_before = f.Header().NextPageNumber;
  const int slot = f.AddTemporaryIndex(IndexOn("Scratch", {kIntField}, false));
  TIndexTree temp(f, slot);
  // Temporary keys are 9 bytes: the value v % 50, which repeats 14 times in 700 inserts, followed
  // by v as a row-id suffix that keeps each key distinct.
  std::vector<uint8_t> key(9, 0);
  for (int v = 0; v < 700; ++v) {
    const std::vector<uint8_t> k = IntKey(v % 50);
    std::copy(k.begin(), k.end(), key.begin());
    EncodeU32BE(key.data() + 5, static_cast<uint32_t>(v) ^ 0x80000000u);
    temp.Insert(key.data(), v + 1);
  }
  EXPECT_EQ(f.Header().NextPageNumber, next_before);  // no page of the index file
  // The temporary index's own page counter has moved past 1.
  EXPECT_GT(f.NextPageNumber(slot), 1);
  // Both write-backs and the cache drop run before the header round trip, so the checks below
  // decode written pages.
  f.WriteBackPages(true);
  f.WriteBackPages(false);
  f.DropPageCaches(true);
  // Reading the file's header again keeps the private temporary index.
  f.WriteIndexHeader(true);
  f.ReadIndexHeader();
  EXPECT_EQ(f.Header().SecondaryCount, 1);
  EXPECT_TRUE(f.Descriptor(slot).TemporaryIndex);
  EXPECT_TRUE(temp.CheckIndex().empty());
  EXPECT_TRUE(primary.CheckIndex().empty());
  EXPECT_EQ(temp.KeyCount(), 700);
  // Removing the slot takes the count back to 0; removing it again is refused.
  f.RemoveTemporaryIndex(slot);
  EXPECT_EQ(f.Header().SecondaryCount, 0);
  EXPECT_EQ(CodeOf([&] { f.RemoveTemporaryIndex(slot); }), STRATA_INVALIDINDEXDELETE);
}

TEST(IndexFile, EncryptedPagesAreScrambledOnDisk) {
  TTestIndexFile t("encrypted");
  TIndexFile& f = t.File;
  // Encrypted is set before any page is written, so header and pages all go out scrambled.
  f.Encrypted = true;
  f.SetPrimaryIndex(IndexOn("", {kIntField}, true));
  TIndexTree tree(f, 0);
  for (int v = 0; v < 5; ++v) tree.Insert(IntKey(v).data(), v + 1);
  t.Flush();
  // The first 13 + 9 bytes of page 1: the page header and first entry as stored.
  const std::vector<uint8_t> raw = t.Read(4096, 13 + 9);
  EXPECT_NE(raw[0], LEVEL_ROOT_LEAF);  // the header byte is scrambled
  std::vector<uint8_t> plain = t.Read(4096, 4096);
  // Applying ScrambleBytes with the data seed to the stored page gives back the plain page, with
  // its level and a count of 5.
  ScrambleBytes(plain.data(), plain.size(), kDataScrambleSeed);
  EXPECT_EQ(plain[0], LEVEL_ROOT_LEAF);
  EXPECT_EQ(DecodeU16LE(plain.data() + 1), 5);
  std::vector<uint8_t> header = t.Read(0, 4096);
  ScrambleBytes(header.data(), header.size(), kDataScrambleSeed);
  EXPECT_EQ(header[8], 5);
  // After Reload the scrambled pages are decoded again from the file, and all five entries must
  // come back.
  t.Reload();
  EXPECT_EQ(tree.Entries().size(), 5u);
  EXPECT_TRUE(tree.CheckIndex().empty());
}

TEST(IndexFile, HeaderChangedFollowsTheChangeCount) {
  TTestIndexFile t("changed");
  t.File.SetPrimaryIndex(IndexOn("", {kIntField}, true));
  ASSERT_TRUE(t.File.WriteIndexHeader(true));
  // Right after its own write, the file's count equals the one held in memory.
  EXPECT_FALSE(t.File.HeaderChanged());
  // Another writer: the count moves and the live record count changed.
  std::vector<uint8_t> bytes(4);
  EncodeI32LE(bytes.data(), t.File.Header().ChangeCount + 1);
  // The count at 0 and the live record count at 3974 are overwritten as another writer would.
  t.Patch(0, bytes);
  EncodeI32LE(bytes.data(), 42);
  t.Patch(3974, bytes);
  EXPECT_TRUE(t.File.HeaderChanged());
  // HeaderChanged has taken over the new header, so the live count reads 42 and a second check
  // finds no change.
  EXPECT_EQ(t.File.LiveRecordCount(), 42);
  EXPECT_FALSE(t.File.HeaderChanged());

  // At 2^31 - 1 the counter wraps to -2^31, by a write and by a touch; the
  // wrapped value on file is still a change for a reader holding 2^31 - 1.
  EncodeI32LE(bytes.data(), INT32_MAX);
  t.Patch(0, bytes);
  ASSERT_TRUE(t.File.HeaderChanged());
  // A forced write from INT32_MAX increments the count, which wraps to INT32_MIN both in memory
  // and on the file.
  ASSERT_TRUE(t.File.WriteIndexHeader(true));
  EXPECT_EQ(t.File.Header().ChangeCount, INT32_MIN);
  EXPECT_EQ(DecodeI32LE(t.Read(0, 4).data()), INT32_MIN);
  // Any differing value counts as a change, smaller as well as larger, so INT32_MAX after
  // INT32_MIN and the reverse are both reported.
  t.Patch(0, bytes);
  ASSERT_TRUE(t.File.HeaderChanged());
  EXPECT_EQ(t.File.Header().ChangeCount, INT32_MAX);
  EncodeI32LE(bytes.data(), INT32_MIN);
  t.Patch(0, bytes);
  EXPECT_TRUE(t.File.HeaderChanged());
  EncodeI32LE(bytes.data(), INT32_MAX);
  t.Patch(0, bytes);
  ASSERT_TRUE(t.File.HeaderChanged());
  // TouchHeader wraps the count in the same way as a write.
  t.File.TouchHeader();
  EXPECT_EQ(t.File.Header().ChangeCount, INT32_MIN);
}

TEST(IndexFile, TrimPageCacheKeepsTheConfiguredPages) {
  // A buffer worth 10 pages.
  TTestIndexFile t("trim", 10 * kIndexBufferBytesPerPage);
  TIndexFile& f = t.File;
  f.SetPrimaryIndex(IndexOn("", {kLongField}, true));
  TIndexTree tree(f, 0);
  std::vector<uint8_t> key(f.Descriptor(0).KeyLength, 0);
  key[0] = 1;
  for (int v = 0; v < 200; ++v) {
    const std::string text = std::to_string(100000 + v);
    std::memcpy(key.data() + 1, text.data(), text.size());
    tree.Insert(key.data(), v + 1);
  }
  // While inserting, the cache may pass 10 pages by at most kPageCacheGrowth.
  EXPECT_LE(f.CachedPageCount(0), 10u + kPageCacheGrowth);
  f.MaxIndexBufferSize = kDefaultMaxIndexBufferSize;
  f.TrimPageCache();  // dirty pages stay until written
  f.WriteBackPages();
  f.TrimPageCache();
  // With the default buffer, the trimmed cache keeps two pages.
  EXPECT_EQ(f.CachedPageCount(0), 2u);
  EXPECT_TRUE(tree.CheckIndex().empty());
  EXPECT_EQ(tree.KeyCount(), 200);
}

TEST(IndexFile, DirtyPagesAreListedUntilTheyReachTheFile) {
  TTestIndexFile t("dirtylist", 64 * kIndexBufferBytesPerPage);
  TIndexFile& f = t.File;
  f.SetPrimaryIndex(IndexOn("", {kIntField}, true));
  f.AddSecondaryIndex(IndexOn("ByNum", {kIntField}, false));
  TIndexTree primary(f, 0);
  TIndexTree secondary(f, 1);
  // 1500 keys go into each of the two trees, the secondary key being the value plus the same value
  // as row-id suffix.
  for (int v = 0; v < 1500; ++v) {
    primary.Insert(IntKey(v).data(), v + 1);
    std::vector<uint8_t> key(f.Descriptor(1).KeyLength, 0);
    const std::vector<uint8_t> k = IntKey(v);
    std::copy(k.begin(), k.end(), key.begin());
    EncodeU32BE(key.data() + k.size(), static_cast<uint32_t>(v) ^ 0x80000000u);
    secondary.Insert(key.data(), v + 1);
  }
  // Pages of both slots are listed; a write-back empties the list.
  const size_t cached = f.CachedPageCount(0) + f.CachedPageCount(1);
  EXPECT_EQ(f.DirtyPageCount(), cached);
  f.WriteBackPages();
  EXPECT_EQ(f.DirtyPageCount(), 0u);
  // Write-back empties the dirty list but keeps the pages cached.
  EXPECT_EQ(f.CachedPageCount(0) + f.CachedPageCount(1), cached);

  // A pinned dirty page waits; the next write-back after its release takes it.
  TPage* root = f.GetPage(0, f.RootPage(0));
  ASSERT_NE(root, nullptr);
  // The root stays pinned from GetPage until ReleasePage, which holds it back from the next
  // write-back.
  f.MarkDirty(root);
  f.WriteBackPages();
  EXPECT_EQ(f.DirtyPageCount(), 1u);
  EXPECT_TRUE(root->Dirty());
  f.ReleasePage(root);
  f.WriteBackPages();
  EXPECT_EQ(f.DirtyPageCount(), 0u);

  // Dropping the caches takes dirty pages off the list with them.
  root = f.GetPage(0, f.RootPage(0));
  f.MarkDirty(root);
  f.ReleasePage(root);
  f.DropPageCaches();
  EXPECT_EQ(f.DirtyPageCount(), 0u);
  EXPECT_EQ(f.CachedPageCount(0), 0u);
  EXPECT_TRUE(primary.CheckIndex().empty());
  EXPECT_TRUE(secondary.CheckIndex().empty());
}

TEST(IndexFile, FailedWriteBackKeepsPagesDirty) {
  // A file on disk opened read-only: every write fails.
  const strata_test::TTempFolder folder("indexfile_");
  ASSERT_TRUE(folder.Created());
  const std::string name = folder / "WELL.IDX";
  const std::vector<TFieldDescriptor> fields = TestFields();
  {
    TIndexFile f;
    f.FileName = name;
    f.SetTableContext(fields, 0, 0);
    f.CreateNew();
    f.SetPrimaryIndex(IndexOn("", {kIntField}, true));
    TIndexTree tree(f, 0);
    for (int v = 0; v < 5; ++v) tree.Insert(IntKey(v).data(), v + 1);
    f.WriteBackPages();
    f.WriteIndexHeader(true);
    f.Close();
  }
  TIndexFile f;
  f.FileName = name;
  // ReadOnly is set before Open, so every write attempt fails.
  f.ReadOnly = true;
  f.SetTableContext(fields, 0, 0);
  f.Open();
  TPage* root = f.GetPage(0, f.RootPage(0));
  ASSERT_NE(root, nullptr);
  // An in-memory change that the failed write-back must keep.
  root->SetPointer(1, 42);
  f.MarkDirty(root);
  f.ReleasePage(root);
  // The failure arrives as an error code; the page stays on the dirty list, still dirty and still
  // holding 42.
  EXPECT_NE(STRATA_NONE, CodeOf([&] { f.WriteBackPages(); }));
  EXPECT_EQ(f.DirtyPageCount(), 1u);
  root = f.GetPage(0, f.RootPage(0));
  EXPECT_TRUE(root->Dirty());
  EXPECT_EQ(root->Pointer(1), 42);
  f.ReleasePage(root);
  f.Close();
}

// An owner that reports another process's change at every check.
struct TChangingOwner : TTableFileOwner {
  int Checks = 0;
  bool CheckForChanges() override {
    ++Checks;
    return true;
  }
};

TEST(IndexFile, CacheMissAsksForAChangeCheckExceptWhileModifying) {
  TTestIndexFile t("changecheck");
  TChangingOwner owner;
  t.File.SetPrimaryIndex(IndexOn("", {kIntField}, true));
  TIndexTree tree(t.File, 0);
  for (int v = 0; v < 600; ++v) tree.Insert(IntKey(v).data(), v + 1);
  t.Flush();
  // The owner is set only after the fill and flush, so earlier reads never consulted it.
  t.File.Owner = &owner;
  // Modifications hold the write lock: no check, the tree stays usable.
  tree.Insert(IntKey(1000).data(), 1001);
  EXPECT_EQ(owner.Checks, 0);
  t.File.WriteBackPages();
  t.File.DropPageCaches();
  // A search that misses the cache is told to restart.
  TIndexPath path;
  // After the cache drop the first page read misses and asks the owner; the reported change makes
  // Seek return false with an empty path.
  EXPECT_FALSE(tree.Seek(IntKey(5).data(), FIND_EXACT, path));
  EXPECT_TRUE(path.Steps.empty());
  EXPECT_EQ(owner.Checks, 1);
  // With the default owner back, the repeated Seek succeeds.
  t.File.Owner = &DefaultTableFileOwner();
  EXPECT_TRUE(tree.Seek(IntKey(5).data(), FIND_EXACT, path));
}

TEST(IndexFile, GrowthPastTheFileLimitIsTableFull) {
  TTestIndexFile t("tablefull");
  t.File.SetPrimaryIndex(IndexOn("", {kIntField}, true));
  t.File.WriteIndexHeader(true);
  // The next page would end past 4,000,000,000 bytes.
  std::vector<uint8_t> next(4);
  // The next page number is set to the page count kMaxTableFileSize allows, so allocating the
  // first root page would pass the limit.
  EncodeI32LE(next.data(), static_cast<int32_t>(kMaxTableFileSize / 4096));
  t.Patch(9, next);
  t.Reload();
  TIndexTree tree(t.File, 0);
  // The insert fails before a root is set, so the tree stays empty.
  EXPECT_EQ(CodeOf([&] { tree.Insert(IntKey(1).data(), 1); }), STRATA_TABLEFULL);
  EXPECT_EQ(t.File.RootPage(0), 0);
}

// ---------------------------------------------------------------------------
// Randomised model test: every index against an ordered reference.

// Orders reference keys exactly as the index does.
struct TLayoutLess {
  // Points at the layout the file holds for the slot, so the file must outlive every map using it,
  // and Layout must be set before the map compares.
  const TIndexKeyLayout* Layout = nullptr;
  bool operator()(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const {
    return Layout->Compare(a.data(), b.data()) < 0;
  }
};

// Reference maps each key to its record number in the tree's order, so verify can compare the two
// element by element.
struct TModelIndex {
  const char* Name;
  TIndexDescriptor Descriptor;
  // Slot 0 is the primary; secondaries take the slot AddSecondaryIndex returns.
  int Slot = 0;
  // key -> record number, in the index's order
  std::map<std::vector<uint8_t>, int32_t, TLayoutLess> Reference;
};

// Runs `total_operations` index insertions and deletions over eight indexes
// of different key types, directions, case rules and compressions, checking
// each tree against its reference every `batch` operations, then deletes
// everything.
void RunModel(int total_operations, int batch, int32_t max_index_buffer, uint32_t seed,
              uint16_t language_id = 0) {
  TTestIndexFile t("model", max_index_buffer, language_id);
  TIndexFile& f = t.File;
  // The first index is the primary, unique and case-insensitive over the name; the others cover
  // each compression kind, unique and non-unique keys, per-field and whole-index descending order,
  // and the 250-byte string.
  std::vector<TModelIndex> indexes = {
      {"string unique none ci", IndexOn("", {kStringField}, true, CompressNone, false, true)},
      {"integer dupbyte", IndexOn("IntDup", {kIntField}, false, CompressDupByte)},
      {"float trailbyte desc field",
       IndexOn("FloatTrail", {kFloatField}, false, CompressTrailByte, false, false, {1})},
      {"date+integer full unique desc date",
       IndexOn("DateFull", {kDateField, kIntField}, true, CompressFull, false, false, {1, 0})},
      {"string full ci descending index",
       IndexOn("StrFull", {kStringField}, false, CompressFull, true, true)},
      {"long string none", IndexOn("LongNone", {kLongField}, false, CompressNone)},
      {"long string dupbyte unique", IndexOn("LongDup", {kLongField}, true, CompressDupByte)},
      {"long string full desc field",
       IndexOn("LongFull", {kLongField, kIntField}, false, CompressFull, false, false, {1, 0})},
  };
  f.SetPrimaryIndex(indexes[0].Descriptor);
  for (size_t i = 1; i < indexes.size(); ++i) {
    indexes[i].Slot = f.AddSecondaryIndex(indexes[i].Descriptor);
  }
  // The maps are built once every slot is assigned, so each comparator points at its own slot's
  // layout.
  for (TModelIndex& m : indexes) {
    m.Reference =
        std::map<std::vector<uint8_t>, int32_t, TLayoutLess>(TLayoutLess{&f.Layout(m.Slot)});
  }

  std::mt19937 rng(seed);
  // Draws a length from 0 to max_len, then each character from alphabet.
  auto random_text = [&](size_t max_len, const char* alphabet) {
    const size_t len = rng() % (max_len + 1);
    std::string s;
    for (size_t i = 0; i < len; ++i) s += alphabet[rng() % std::strlen(alphabet)];
    return s;
  };
  auto make_record = [&](int32_t recno) {
    // Both cases of a few letters make case-insensitive duplicates frequent.
    const std::string name = random_text(12, "aAbBcz");
    // num runs from -1000 to 999, val from -25 to 24.875 in steps of 1/8, and day is null in about
    // one record of ten, otherwise one of 50 consecutive values.
    const int32_t num = static_cast<int32_t>(rng() % 2000) - 1000;
    const double val = (static_cast<int>(rng() % 400) - 200) / 8.0;
    const int32_t day = (rng() % 10 == 0) ? 0 : 693594 + static_cast<int32_t>(rng() % 50);
    // Long texts share long prefixes so that dup runs reach the 254 cap.
    std::string text(rng() % 260, 'p');
    text += random_text(8, "xyZ");
    // About one text in eight is empty, a null field; MakeRecord cuts texts longer than 250 bytes.
    if (rng() % 8 == 0) text.clear();
    // Record number and row id take the same value.
    return MakeRecord(recno, recno, name, num, val, day, text);
  };

  struct TLive {
    int32_t RecordNumber;
    std::vector<uint8_t> Record;
  };
  // Records whose keys are in the trees.
  std::vector<TLive> live;
  int32_t next_record = 1;
  // Counts operations per index, so one record can add up to eight.
  int index_operations = 0;
  const int kTotalOperations = total_operations;
  const int kBatch = batch;
  int batch_ops = 0;

  // Flushes, then for each index checks the structure, the key count, every entry against the
  // reference, forward and backward walks with their absolute positions, 20 random Seek and
  // SeekPosition round trips, and a zero root when empty. An ASSERT failure returns only from this
  // lambda, so callers check HasFatalFailure.
  auto verify = [&]() {
    t.Flush();  // every page is decoded from its written image again
    for (TModelIndex& m : indexes) {
      SCOPED_TRACE(m.Name);
      TIndexTree tree(f, m.Slot);
      const std::vector<std::string> problems = tree.CheckIndex();
      ASSERT_TRUE(problems.empty()) << problems.front();
      ASSERT_EQ(tree.KeyCount(), static_cast<int64_t>(m.Reference.size()));
      const std::vector<TIndexEntry> entries = tree.Entries();
      const std::vector<std::pair<std::vector<uint8_t>, int32_t>> expected(m.Reference.begin(),
                                                                           m.Reference.end());
      ASSERT_EQ(entries.size(), expected.size());
      for (size_t i = 0; i < entries.size(); ++i) {
        ASSERT_EQ(entries[i].Key, expected[i].first) << i;
        ASSERT_EQ(entries[i].RecordNumber, expected[i].second) << i;
      }
      // Walking forwards and backwards keeps the absolute position.
      TIndexPath walk;
      size_t seen = 0;
      for (bool ok = tree.First(walk); ok; ok = tree.Next(walk), ++seen) {
        ASSERT_LT(seen, expected.size());
        ASSERT_EQ(walk.AbsolutePosition, static_cast<int64_t>(seen));
        ASSERT_EQ(tree.EntryAt(walk).RecordNumber, expected[seen].second);
      }
      ASSERT_EQ(seen, expected.size());
      seen = 0;
      for (bool ok = tree.Last(walk); ok; ok = tree.Prior(walk), ++seen) {
        const size_t i = expected.size() - 1 - seen;
        ASSERT_EQ(walk.AbsolutePosition, static_cast<int64_t>(i));
        ASSERT_EQ(tree.EntryAt(walk).Key, expected[i].first);
      }
      ASSERT_EQ(seen, expected.size());
      // Absolute positions both ways for a sample of keys.
      for (int s = 0; s < 20 && !expected.empty(); ++s) {
        const size_t i = rng() % expected.size();
        TIndexPath path;
        bool found = false;
        ASSERT_TRUE(tree.Seek(expected[i].first.data(), FIND_EXACT, path, &found));
        ASSERT_TRUE(found);
        ASSERT_EQ(path.AbsolutePosition, static_cast<int64_t>(i));
        ASSERT_TRUE(tree.SeekPosition(static_cast<int64_t>(i), path));
        ASSERT_EQ(tree.EntryAt(path).Key, expected[i].first);
      }
      if (m.Reference.empty()) {
        ASSERT_EQ(f.RootPage(m.Slot), 0);
      }
    }
  };

  auto step = [&](bool do_insert) {
    if (do_insert) {
      TLive rec{next_record, make_record(next_record)};
      ++next_record;
      for (TModelIndex& m : indexes) {
        const std::vector<uint8_t> key = f.KeyOf(m.Slot, rec.Record.data(), kRecordSize);
        if (m.Reference.count(key)) continue;  // a key violation, which the cursor layer refuses
        TIndexTree(f, m.Slot).Insert(key.data(), rec.RecordNumber);
        m.Reference.emplace(key, rec.RecordNumber);
        ++index_operations;
        ++batch_ops;
      }
      live.push_back(std::move(rec));
    } else {
      // live is not empty here, as the caller inserts whenever it is and the final loop stops when
      // it empties.
      const size_t victim = rng() % live.size();
      const TLive rec = live[victim];
      // The chosen record is replaced by the last one, so removal takes constant time.
      live[victim] = live.back();
      live.pop_back();
      for (TModelIndex& m : indexes) {
        const std::vector<uint8_t> key = f.KeyOf(m.Slot, rec.Record.data(), kRecordSize);
        auto at = m.Reference.find(key);
        // The tree holds this record's key only if the reference does; after a skipped duplicate
        // insert the key belongs to another record or is absent, and Delete must return false.
        const bool present = at != m.Reference.end() && at->second == rec.RecordNumber;
        ASSERT_EQ(TIndexTree(f, m.Slot).Delete(key.data(), rec.RecordNumber), present) << m.Name;
        if (present) {
          m.Reference.erase(at);
          ++index_operations;
          ++batch_ops;
        }
      }
    }
    // Verification runs once batch index operations have gathered since the last one.
    if (batch_ops >= kBatch) {
      batch_ops = 0;
      verify();
    }
  };

  // Grow and shrink in turns, then delete everything.
  const size_t targets[] = {4000, 300, 2500, 100};
  // Phases alternate between growing toward 4000 or 2500 records and shrinking toward 300 or 100,
  // and stop as soon as the operation total is reached.
  for (int phase = 0; index_operations < kTotalOperations; ++phase) {
    const size_t target = targets[phase % 4];
    const bool grow = live.size() < target;
    while ((grow ? live.size() < target : live.size() > target) &&
           index_operations < kTotalOperations) {
      // Inserts with probability 7/10 while growing and 3/10 while shrinking, and always when
      // nothing is live.
      step(live.empty() || (rng() % 10) < (grow ? 7u : 3u));
      // Fatal failures inside the lambdas do not leave RunModel by themselves, so each loop checks
      // for them.
      if (testing::Test::HasFatalFailure()) return;
    }
  }
  while (!live.empty()) {
    step(false);
    if (testing::Test::HasFatalFailure()) return;
  }
  verify();
  if (testing::Test::HasFatalFailure()) return;
  EXPECT_GE(index_operations, kTotalOperations);

  // Every key is gone: every page of the file is on a free chain and every
  // root is 0.
  int64_t free_pages = 0;
  for (const TModelIndex& m : indexes) {
    EXPECT_EQ(f.RootPage(m.Slot), 0) << m.Name;
    for (int32_t p = f.FirstFreePage(m.Slot); p != 0 && free_pages < 100000; ++free_pages) {
      TPage* page = f.GetPage(m.Slot, p);
      ASSERT_TRUE(page->Free);
      p = page->NextPage;
      f.ReleasePage(page);
    }
  }
  EXPECT_EQ(free_pages, f.Header().NextPageNumber - 1);
}

TEST(IndexTree, RandomisedModel) {
  // 100000 operations, verified every 5000, with a 64-page buffer and a fixed seed so a failure
  // repeats.
  RunModel(100000, 5000, 64 * kIndexBufferBytesPerPage, 20240611);
}

// Outside language 0 strings compare through the language's collation and
// descending fields are compared reversed instead of stored inverted.
TEST(IndexTree, RandomisedModelInAnotherLanguage) {
  constexpr uint16_t kUsEnglish = 0x0409;
  // Skipped when IsLanguageAvailable reports no such collation.
  if (!IsLanguageAvailable(kUsEnglish, 0)) GTEST_SKIP() << "no US-English collation";
  RunModel(8000, 1000, 64 * kIndexBufferBytesPerPage, 11, kUsEnglish);
}

// The default buffer size leaves two pages per index: pages are evicted and
// written back all the time, and the results must not change.
TEST(IndexTree, RandomisedModelWithTwoPageCaches) {
  // The same model with the default buffer and fewer operations.
  RunModel(8000, 1000, kDefaultMaxIndexBufferSize, 7);
}

}  // namespace
}  // namespace strata
