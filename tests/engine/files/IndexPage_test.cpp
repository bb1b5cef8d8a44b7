/*
 * Pins down the on-page format of index pages and TPage's handling of it. The layout's KeyLength,
 * Unique and Compression decide how EncodeImage writes InsertEntry's fixed-length keys: first a
 * 13-byte TIndexPageHeader, then the entries, shortened by a dup byte (bytes shared with the
 * previous key) and/or a trail byte (cut trailing zeros). DecodeImage must rebuild the same keys
 * and pointers and refuse images whose counts or runs do not fit. Further tests cover
 * FindPosition, subtree counts on interior pages, and how MoveTailTo and MoveHeadTo carry entries
 * and trim array room.
 */
#include "engine/files/IndexPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/files/Codec.h"

namespace strata {
namespace {

// Only key length, uniqueness and compression vary; the rest of the layout keeps its defaults.
TIndexKeyLayout MakeLayout(uint16_t key_length, uint8_t compression, bool unique) {
  TIndexKeyLayout layout;
  layout.Slot = 1;
  layout.KeyLength = key_length;
  layout.Unique = unique;
  layout.Compression = compression;
  return layout;
}

std::vector<uint8_t> Key(size_t k, std::initializer_list<uint8_t> head) {
  std::vector<uint8_t> key(k, 0);
  std::copy(head.begin(), head.end(), key.begin());
  return key;
}

TEST(IndexPageHeader, LayoutIsByteExact) {
  // After the level byte come the entry count (2 bytes), the previous and next page (4 each) and
  // the compressed size (2), all little-endian: 13 bytes. NextPage -2 checks the signed form FE FF
  // FF FF.
  TIndexPageHeader h;
  h.Level = LEVEL_LEAF;
  h.EntryCount = 0x0102;
  h.PrevPage = 0x03040506;
  h.NextPage = -2;
  h.CompressedSize = 0x0FF3;
  uint8_t image[TIndexPageHeader::kSize];
  h.Encode(image);
  const uint8_t expected[] = {2,    0x02, 0x01, 0x06, 0x05, 0x04, 0x03,
                              0xFE, 0xFF, 0xFF, 0xFF, 0xF3, 0x0F};
  EXPECT_EQ(0, std::memcmp(image, expected, sizeof expected));
  const TIndexPageHeader back = TIndexPageHeader::Decode(image);
  EXPECT_EQ(back.Level, h.Level);
  EXPECT_EQ(back.EntryCount, h.EntryCount);
  EXPECT_EQ(back.PrevPage, h.PrevPage);
  EXPECT_EQ(back.NextPage, h.NextPage);
  EXPECT_EQ(back.CompressedSize, h.CompressedSize);
}

TEST(IndexPage, InteriorPageImageIsByteExact) {
  const TIndexKeyLayout layout = MakeLayout(3, CompressNone, true);
  TPage page(&layout);
  page.Level = LEVEL_ROOT_INTERIOR;
  page.InsertEntry(1, Key(3, {1, 'A', 0}).data(), 7, 10);
  page.InsertEntry(2, Key(3, {1, 'B', 0}).data(), 9, 4);
  // The buffer is prefilled with 0xEE, so the check below proves that EncodeImage zeroes the
  // unused rest of the page.
  std::vector<uint8_t> image(kIndexPageSize, 0xEE);
  ASSERT_TRUE(page.EncodeImage(image.data()));
  // An uncompressed interior entry is the key, a 4-byte little-endian pointer and a 4-byte subtree
  // count: 11 bytes here. The header shows level 0 and compressed size 0.
  const uint8_t expected[] = {0, 2,   0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0,  // header
                              1, 'A', 0, 7, 0, 0, 0, 10, 0, 0, 0,        // entry 1
                              1, 'B', 0, 9, 0, 0, 0, 4,  0, 0, 0};       // entry 2
  EXPECT_EQ(0, std::memcmp(image.data(), expected, sizeof expected));
  EXPECT_TRUE(
      std::all_of(image.begin() + sizeof expected, image.end(), [](uint8_t b) { return b == 0; }));
}

// Each compression mode: the entries as written byte for byte, and the
// compressed size the page header records.
struct TCompressionCase {
  const char* Name;
  uint8_t Compression;
  bool Unique;
  std::vector<uint8_t> Expected;  // entry area
};

TEST(IndexPage, CompressedLeafEntriesAreByteExact) {
  // K = 8; non-unique keys end in a 4-byte row-id suffix.
  const std::vector<uint8_t> k1 = {1, 'A', 'B', 0, 0x80, 0, 0, 1};
  const std::vector<uint8_t> k2 = {1, 'A', 'C', 0, 0x80, 0, 0, 2};
  // Dupbyte trace: k1 takes 1 + 8 + 4 = 13 bytes; k2 shares 1,'A', so dup 2 leaves 6 key bytes, 11
  // in all, 24 together. The trail modes of the non-unique key cut the zero at byte 3 just before
  // the row-id suffix and keep the suffix whole.
  const std::vector<TCompressionCase> cases = {
      {"dupbyte", CompressDupByte, false, {0, 1,   'A', 'B',  0, 0x80, 0, 0, 1, 5, 0,
                                           0, 0,  // dup 0, whole key
                                           2, 'C', 0,   0x80, 0, 0,    2, 6, 0, 0, 0}},  // dup 2
      {"trailbyte non-unique",
       CompressTrailByte,
       false,
       {1, 1, 'A', 'B', 0x80, 0, 0, 1, 5, 0, 0, 0,  // one zero before the suffix cut
        1, 1, 'A', 'C', 0x80, 0, 0, 2, 6, 0, 0, 0}},
      {"full non-unique",
       CompressFull,
       false,
       {0, 1, 1,   'A',  'B', 0x80, 0, 0, 1, 5, 0, 0, 0,  // dup 0, trail 1, suffix kept
        2, 1, 'C', 0x80, 0,   0,    2, 6, 0, 0, 0}},      // dup 2, trail 1
      {"full unique", CompressFull, true, {0, 0, 1,   'A', 'B',  0, 0x80, 0, 0, 1, 5, 0,
                                           0, 0,  // no trailing zeros
                                           2, 0, 'C', 0,   0x80, 0, 0,    2, 6, 0, 0, 0}},
  };
  for (const TCompressionCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TIndexKeyLayout layout = MakeLayout(8, c.Compression, c.Unique);
    TPage page(&layout);
    page.Level = LEVEL_ROOT_LEAF;
    page.InsertEntry(1, k1.data(), 5);
    page.InsertEntry(2, k2.data(), 6);
    std::vector<uint8_t> image(kIndexPageSize);
    ASSERT_TRUE(page.EncodeImage(image.data()));
    const TIndexPageHeader h = TIndexPageHeader::Decode(image.data());
    EXPECT_EQ(h.CompressedSize, c.Expected.size());
    EXPECT_EQ(page.CompressedSize(), static_cast<int>(c.Expected.size()));
    EXPECT_EQ(0, std::memcmp(image.data() + TIndexPageHeader::kSize, c.Expected.data(),
                             c.Expected.size()));
    // A fresh page must restore the full 8-byte keys and pointers from the shortened entries.
    TPage back(&layout);
    ASSERT_TRUE(back.DecodeImage(image.data()));
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(0, std::memcmp(back.Key(1), k1.data(), 8));
    EXPECT_EQ(0, std::memcmp(back.Key(2), k2.data(), 8));
    EXPECT_EQ(back.Pointer(2), 6);
  }
}

// FULL compression and the row-id suffix: whole page images computed by hand
// from the entry layout. K = 8 throughout; non-unique keys end in the 4-byte
// row-id suffix; records 5 and 6.
struct TFullRuleCase {
  const char* Name;
  uint8_t Compression;
  bool Unique;
  std::vector<uint8_t> First;
  std::vector<uint8_t> Second;
  std::vector<uint8_t> Image;  // page header and entries; the rest is zero
};

// The cases live in a function-local static, built once and shared with
// TrailInsideTheSuffixIsReadAndReported, which reuses the first case.
const std::vector<TFullRuleCase>& FullRuleCases() {
  // First case: the keys share 6 bytes, two inside the suffix (bytes 4..7). The second entry
  // therefore stores dup 6, trail 0 and bytes 6..7 = 1,0 whole: 13 + 8 = 21 bytes. In the unique
  // case zeros count to the key's end: ABC plus four zeros is trail 4, and after dup 4, 'D',0,0,0
  // is trail 3. In TrailByte, the zeros at bytes 2..3 give trail 2, while the suffix keeps its
  // final zero: 11 bytes per entry.
  static const std::vector<TFullRuleCase> cases = {
      {"non-unique FULL, dup reaching into the row-id suffix: trail 0, bytes dup .. K-1 whole",
       CompressFull,
       false,
       {1, 'A', 'B', 0, 0x80, 0, 0, 0xFF},
       {1, 'A', 'B', 0, 0x80, 0, 1, 0},
       {3, 2, 0, 0,   0,   0,    0, 0, 0,    0, 0, 21, 0,  // root leaf, 2 entries, 21 bytes
        0, 1, 1, 'A', 'B', 0x80, 0, 0, 0xFF, 5, 0, 0,  0,  // dup 0, trail 1, suffix
        6, 0, 1, 0,   6,   0,    0, 0}},                   // dup 6, trail 0, bytes 6..7
      {"unique FULL: trail counted up to the end of the key",
       CompressFull,
       true,
       {1, 'A', 'B', 'C', 0, 0, 0, 0},
       {1, 'A', 'B', 'C', 'D', 0, 0, 0},
       {3, 2, 0,   0,   0,   0,   0, 0, 0, 0, 0, 17, 0,  //
        0, 4, 1,   'A', 'B', 'C', 5, 0, 0, 0,            // dup 0, trail 4
        4, 3, 'D', 6,   0,   0,   0}},                   // dup 4, trail 3
      {"non-unique FULL, dup ending before the suffix: trail before the suffix",
       CompressFull,
       false,
       {1, 'A', 'B', 0, 0x80, 0, 0, 1},
       {1, 'A', 'C', 0, 0x80, 0, 0, 2},
       {3, 2, 0,   0,    0,   0,    0, 0, 0, 0, 0, 24, 0,  //
        0, 1, 1,   'A',  'B', 0x80, 0, 0, 1, 5, 0, 0,  0,  // dup 0, trail 1, suffix
        2, 1, 'C', 0x80, 0,   0,    2, 6, 0, 0, 0}},       // dup 2, trail 1, suffix
      {"non-unique TRAILBYTE: trail before the suffix, suffix whole",
       CompressTrailByte,
       false,
       {1, 'A', 0, 0, 0x80, 0, 1, 0},
       {1, 'B', 0, 0, 0x80, 0, 2, 0},
       {3, 2, 0,   0,    0, 0, 0, 0, 0, 0, 0, 22, 0,  //
        2, 1, 'A', 0x80, 0, 1, 0, 5, 0, 0, 0,         // trail 2, suffix
        2, 1, 'B', 0x80, 0, 2, 0, 6, 0, 0, 0}},       // trail 2, suffix
  };
  return cases;
}

// A whole page image: the given head, then zeros up to kIndexPageSize.
std::vector<uint8_t> PageImage(const std::vector<uint8_t>& head) {
  std::vector<uint8_t> image(kIndexPageSize, 0);
  std::copy(head.begin(), head.end(), image.begin());
  return image;
}

TEST(IndexPage, FullCompressionFollowsTheSuffixRule) {
  for (const TFullRuleCase& c : FullRuleCases()) {
    SCOPED_TRACE(c.Name);
    const TIndexKeyLayout layout = MakeLayout(8, c.Compression, c.Unique);
    TPage page(&layout);
    page.Level = LEVEL_ROOT_LEAF;
    page.InsertEntry(1, c.First.data(), 5);
    page.InsertEntry(2, c.Second.data(), 6);
    std::vector<uint8_t> image(kIndexPageSize, 0xEE);
    ASSERT_TRUE(page.EncodeImage(image.data()));
    EXPECT_EQ(image, PageImage(c.Image));
    // CompressedSize counts only the entry area, not the 13 header bytes.
    EXPECT_EQ(page.CompressedSize(), static_cast<int>(c.Image.size() - TIndexPageHeader::kSize));

    TPage back(&layout);
    ASSERT_TRUE(back.DecodeImage(PageImage(c.Image).data()));
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(std::vector<uint8_t>(back.Key(1), back.Key(1) + 8), c.First);
    EXPECT_EQ(std::vector<uint8_t>(back.Key(2), back.Key(2) + 8), c.Second);
    EXPECT_EQ(back.Pointer(2), 6);
    EXPECT_TRUE(back.StoredRunMismatches().empty());
  }
}

// A page whose non-unique FULL entry cut a zero byte off the row-id suffix
// (trail 1 where the layout stores 0) stays readable; the stored runs are
// reported and a rewrite stores the layout's form.
TEST(IndexPage, TrailInsideTheSuffixIsReadAndReported) {
  const TFullRuleCase& sound = FullRuleCases().front();
  // The damaged image differs from the first case only in entry 2: trail 1 and the single byte 6,
  // one byte shorter (20). Decoding refills the cut zero at byte 7, so the key is unchanged.
  const std::vector<uint8_t> cut = {3, 2, 0, 0,   0,   0,    0, 0, 0,    0, 0, 20, 0,  //
                                    0, 1, 1, 'A', 'B', 0x80, 0, 0, 0xFF, 5, 0, 0,  0,
                                    6, 1, 1, 6,   0,   0,    0};  // dup 6, trail 1, byte 6 only
  const TIndexKeyLayout layout = MakeLayout(8, CompressFull, false);
  TPage page(&layout);
  std::string problem;
  // On failure DecodeImage writes a reason into problem, which is streamed to explain the failed
  // assertion.
  ASSERT_TRUE(page.DecodeImage(PageImage(cut).data(), &problem)) << problem;
  ASSERT_EQ(page.Count(), 2);
  EXPECT_EQ(std::vector<uint8_t>(page.Key(2), page.Key(2) + 8), sound.Second);
  // The record holds the position, the dup and trail as stored, and the dup and trail the layout
  // would write (6 and 0).
  ASSERT_EQ(page.StoredRunMismatches().size(), 1u);
  const TStoredRunMismatch& m = page.StoredRunMismatches().front();
  EXPECT_EQ(m.Position, 2);
  EXPECT_EQ(m.StoredDup, 6);
  EXPECT_EQ(m.StoredTrail, 1);
  EXPECT_EQ(m.Dup, 6);
  EXPECT_EQ(m.Trail, 0);

  std::vector<uint8_t> image(kIndexPageSize);
  // Re-encoding writes the layout's runs, which gives back the sound 21-byte image.
  ASSERT_TRUE(page.EncodeImage(image.data()));
  EXPECT_EQ(image, PageImage(sound.Image));
  // Once entry 2 is deleted and inserted again, no mismatch is left for it.
  page.DeleteEntry(2);
  page.InsertEntry(2, sound.Second.data(), 6);
  EXPECT_TRUE(page.StoredRunMismatches().empty());
}

TEST(IndexPage, DupRunsAreCappedAt254) {
  for (const size_t shared : {size_t{200}, size_t{300}}) {
    SCOPED_TRACE(shared);
    const TIndexKeyLayout layout = MakeLayout(400, CompressDupByte, true);
    std::vector<uint8_t> a(400, 'x');
    std::vector<uint8_t> b(400, 'x');
    a[shared] = 'a';
    b[shared] = 'b';
    TPage page(&layout);
    page.Level = LEVEL_ROOT_LEAF;
    page.InsertEntry(1, a.data(), 1);
    page.InsertEntry(2, b.data(), 2);
    std::vector<uint8_t> image(kIndexPageSize);
    ASSERT_TRUE(page.EncodeImage(image.data()));
    // The dup byte stops at 254: 200 shared bytes give dup 200, 300 give 254, and the shared bytes
    // past that are stored. The first entry is 1 + 400 + 4 = 405 bytes, so entry 2's dup byte sits
    // at 13 + 405. Size = 405 + (1 + 400 - dup + 4): 610 for 200, 556 for 300.
    const size_t second = TIndexPageHeader::kSize + 400 + 5;
    const size_t dup = std::min<size_t>(shared, 254);
    EXPECT_EQ(image[second], dup);
    EXPECT_EQ(page.CompressedSize(), (400 + 5) + static_cast<int>(400 - dup + 5));
    TPage back(&layout);
    ASSERT_TRUE(back.DecodeImage(image.data()));
    EXPECT_EQ(0, std::memcmp(back.Key(2), b.data(), 400));
  }
}

// Random keys round-trip through every compression mode with the size the
// header states.
TEST(IndexPage, RandomKeysRoundTripInEveryMode) {
  // The fixed seed makes the keys, and any failure, reproducible.
  std::mt19937 rng(7);
  for (uint8_t mode = CompressNone; mode <= CompressFull; ++mode) {
    for (const bool unique : {true, false}) {
      SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " unique " << unique);
      const uint16_t k = 21;
      const TIndexKeyLayout layout = MakeLayout(k, mode, unique);
      TPage page(&layout);
      page.Level = LEVEL_LEAF;
      std::vector<std::vector<uint8_t>> keys;
      // Each key is a random-length run of bytes 0..2 followed by zeros, so sorted neighbours
      // share long prefixes and end in zero runs, exercising dup and trail cuts. Keys may repeat.
      for (int i = 0; i < 120; ++i) {
        std::vector<uint8_t> key(k, 0);
        const size_t used = rng() % k;
        for (size_t j = 0; j < used; ++j) key[j] = static_cast<uint8_t>(rng() % 3);
        keys.push_back(key);
      }
      std::sort(keys.begin(), keys.end());
      for (size_t i = 0; i < keys.size(); ++i) {
        page.InsertEntry(static_cast<int>(i) + 1, keys[i].data(), static_cast<int32_t>(i));
      }
      std::vector<uint8_t> image(kIndexPageSize);
      ASSERT_TRUE(page.EncodeImage(image.data()));
      TPage back(&layout);
      std::string problem;
      ASSERT_TRUE(back.DecodeImage(image.data(), &problem)) << problem;
      ASSERT_EQ(back.Count(), page.Count());
      for (int i = 1; i <= back.Count(); ++i) {
        ASSERT_EQ(0, std::memcmp(back.Key(i), page.Key(i), k)) << i;
        ASSERT_EQ(back.Pointer(i), page.Pointer(i));
      }
      // The size is compared only for compressed modes; the uncompressed interior image above
      // recorded 0.
      if (mode != CompressNone) {
        EXPECT_EQ(TIndexPageHeader::Decode(image.data()).CompressedSize, page.CompressedSize());
      }
    }
  }
}

// Corrupt page images are refused instead of driving copies past the page.
TEST(IndexPage, CorruptImagesAreRefused) {
  // Each Damage edits a two-entry image with 8-byte keys: bytes 1..2 hold the entry count, 11..12
  // the compressed size, and byte 13 starts entry 1.
  struct TCorruptCase {
    const char* Name;
    uint8_t Compression;
    void (*Damage)(std::vector<uint8_t>& image);
  };
  // 4083 / (8 + 4) = 340, so 341 uncompressed entries of key and pointer cannot fit. Entry 1 has
  // no previous key to share with, so dup 1 is invalid. In FULL unique mode entry 1 takes 2 + 8 +
  // 4 = 14 bytes, so 13 + 8 + 6 = 27 is entry 2's dup byte, and 9 exceeds K = 8.
  const std::vector<TCorruptCase> cases = {
      {"entry count beyond an uncompressed page", CompressNone,
       [](std::vector<uint8_t>& im) { EncodeU16LE(im.data() + 1, 4083 / (8 + 4) + 1); }},
      {"entry count beyond a compressed page", CompressDupByte,
       [](std::vector<uint8_t>& im) { EncodeU16LE(im.data() + 1, 2000); }},
      {"first entry with a dup byte", CompressDupByte,
       [](std::vector<uint8_t>& im) { im[13] = 1; }},
      {"dup byte longer than the key", CompressFull,
       [](std::vector<uint8_t>& im) { im[13 + 8 + 6] = 9; }},
      {"trail byte longer than the key", CompressTrailByte,
       [](std::vector<uint8_t>& im) { im[13] = 200; }},
      {"compressed size that disagrees", CompressFull,
       [](std::vector<uint8_t>& im) { EncodeU16LE(im.data() + 11, 1); }},
      {"unknown level", CompressNone, [](std::vector<uint8_t>& im) { im[0] = 9; }},
  };
  const std::vector<uint8_t> k1 = {1, 'A', 'B', 0, 0x80, 0, 0, 1};
  const std::vector<uint8_t> k2 = {1, 'A', 'C', 0, 0x80, 0, 0, 2};
  for (const TCorruptCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TIndexKeyLayout layout = MakeLayout(8, c.Compression, true);
    TPage page(&layout);
    page.Level = LEVEL_LEAF;
    page.InsertEntry(1, k1.data(), 1);
    page.InsertEntry(2, k2.data(), 2);
    std::vector<uint8_t> image(kIndexPageSize);
    ASSERT_TRUE(page.EncodeImage(image.data()));
    c.Damage(image);
    TPage back(&layout);
    EXPECT_FALSE(back.DecodeImage(image.data()));
  }
}

TEST(IndexPage, FindPositionVariants) {
  const TIndexKeyLayout layout = MakeLayout(1, CompressNone, true);
  TPage leaf(&layout);
  leaf.Level = LEVEL_LEAF;
  // One-byte keys 10, 20, 30 with equal pointers; a leaf holds no subtree counts, so abs is the
  // number of entries before the result.
  for (uint8_t v : {10, 20, 30}) leaf.InsertEntry(leaf.Count() + 1, &v, v);
  struct TFindCase {
    uint8_t Key;
    TFindMode Mode;
    int Expected;
    bool Found;
  };
  // FIND_LAST_NOT_GREATER gives the last key <= the search key, 0 when there is none, and leaves
  // found false even for 10. FIND_AT_LEAST_ONE turns that 0 into 1. FIND_EXACT returns the same
  // position and sets found only on a match. FIND_RANGE_START gives the first key >= the search
  // key, up to Count() + 1 = 4.
  const std::vector<TFindCase> cases = {
      {5, FIND_LAST_NOT_GREATER, 0, false},
      {10, FIND_LAST_NOT_GREATER, 1, false},
      {25, FIND_LAST_NOT_GREATER, 2, false},
      {35, FIND_LAST_NOT_GREATER, 3, false},
      {5, FIND_AT_LEAST_ONE, 1, false},
      {20, FIND_EXACT, 2, true},
      {21, FIND_EXACT, 2, false},
      {20, FIND_RANGE_START, 2, false},
      {21, FIND_RANGE_START, 3, false},
      {31, FIND_RANGE_START, 4, false},
  };
  for (const TFindCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.Key) << " mode " << c.Mode);
    bool found = false;
    int64_t abs = 0;
    EXPECT_EQ(leaf.FindPosition(&c.Key, c.Mode, &abs, &found), c.Expected);
    EXPECT_EQ(found, c.Found);
    EXPECT_EQ(abs, std::max(0, c.Expected - 1));
  }

  // Interior pages add the subtree counts of the entries before the result.
  TPage interior(&layout);
  interior.Level = LEVEL_INTERIOR;
  const uint8_t keys[] = {10, 20, 30};
  const int32_t counts[] = {4, 5, 6};
  // Subtree counts 4, 5, 6: key 25 lands on position 2, and abs takes only entry 1's count, 4;
  // TotalKeys sums all three, 15.
  for (int i = 0; i < 3; ++i) interior.InsertEntry(i + 1, &keys[i], 100 + i, counts[i]);
  int64_t abs = 0;
  const uint8_t key = 25;
  EXPECT_EQ(interior.FindPosition(&key, FIND_LAST_NOT_GREATER, &abs), 2);
  EXPECT_EQ(abs, 4);
  abs = 0;
  EXPECT_EQ(interior.FindPosition(&key, FIND_RANGE_START, &abs), 2);
  EXPECT_EQ(abs, 4);
  EXPECT_EQ(interior.TotalKeys(), 15);
}

// Subtree counts are held only while some entry has one; they travel with
// their entries between pages that hold counts and pages that do not, in
// inserts, moves, deletes and the page image.
TEST(IndexPage, SubtreeCountsFollowTheirEntriesAcrossPages) {
  const TIndexKeyLayout layout = MakeLayout(2, CompressNone, true);
  // Interior page of consecutive key values from first, each pointer equal to its key; counted
  // pages get count key * 10, so keys 1..4 give 10..40.
  auto page_of = [&](uint8_t first, int entries, bool counted) {
    auto page = std::make_unique<TPage>(&layout);
    page->Level = LEVEL_INTERIOR;
    for (int i = 0; i < entries; ++i) {
      const uint8_t key = static_cast<uint8_t>(first + i);
      page->InsertEntry(i + 1, Key(2, {1, key}).data(), key, counted ? key * 10 : 0);
    }
    return page;
  };
  auto counts_of = [](const TPage& page) {
    std::vector<int32_t> counts;
    for (int pos = 1; pos <= page.Count(); ++pos) counts.push_back(page.SubtreeCount(pos));
    return counts;
  };
  // Counted entries moved in front of and behind uncounted ones.
  auto counted = page_of(1, 4, true);
  auto plain = page_of(20, 2, false);
  EXPECT_EQ(plain->TotalKeys(), 0);
  // With true, entries 3 and 4 go ahead of plain's two uncounted entries, as {30, 40, 0, 0} shows;
  // uncounted entries read as 0.
  counted->MoveTailTo(3, *plain, true);
  EXPECT_EQ(counts_of(*counted), (std::vector<int32_t>{10, 20}));
  EXPECT_EQ(counts_of(*plain), (std::vector<int32_t>{30, 40, 0, 0}));
  // plain's first entry moves to the end of counted; CountBefore(2) is then entry 1's count alone,
  // 40.
  plain->MoveHeadTo(1, *counted);
  EXPECT_EQ(counts_of(*counted), (std::vector<int32_t>{10, 20, 30}));
  EXPECT_EQ(counts_of(*plain), (std::vector<int32_t>{40, 0, 0}));
  EXPECT_EQ(plain->CountBefore(2), 40);
  // A count set on a page without counts; deleting keeps the others in place.
  auto other = page_of(30, 3, false);
  // A count set on a page that held none is kept; deleting entry 1 shifts the 7 to position 1.
  other->SetSubtreeCount(2, 7);
  other->DeleteEntry(1);
  EXPECT_EQ(counts_of(*other), (std::vector<int32_t>{7, 0}));
  EXPECT_EQ(other->TotalKeys(), 7);
  // Moves between pages that hold no counts keep every count at 0.
  auto left = page_of(1, 3, false);
  auto right = page_of(9, 1, false);
  // Entries 2 and 3 go to right, then one comes back, leaving two on each page and every count 0.
  left->MoveTailTo(2, *right);
  right->MoveHeadTo(1, *left);
  EXPECT_EQ(counts_of(*left), (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(counts_of(*right), (std::vector<int32_t>{0, 0}));
  // The image carries the counts of an interior page.
  std::vector<uint8_t> image(kIndexPageSize);
  // plain now holds 40, 0, 0; the counts must survive the image round trip, which keeps TotalKeys
  // at 40.
  ASSERT_TRUE(plain->EncodeImage(image.data()));
  TPage back(&layout);
  ASSERT_TRUE(back.DecodeImage(image.data()));
  EXPECT_EQ(counts_of(back), (std::vector<int32_t>{40, 0, 0}));
  EXPECT_EQ(back.TotalKeys(), 40);
}

// A page split in two, or giving entries to its neighbour, keeps about half
// of a full page's entries; whichever half it keeps, it gives back the room
// its arrays no longer need instead of holding a full page's worth.
TEST(IndexPage, SplitPagesGiveBackTheirSpareRoom) {
  const TIndexKeyLayout layout = MakeLayout(8, CompressNone, true);
  const auto full_leaf = [&] {
    auto page = std::make_unique<TPage>(&layout);
    page->Level = LEVEL_LEAF;
    // A full page and the entry that makes it split.
    for (int i = 0; i <= page->Capacity(); ++i) {
      page->InsertEntry(
          i + 1, Key(8, {1, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)}).data(), i + 1);
    }
    return page;
  };
  // half is the entry count halved and rounded up; the cases keep it, one less or one more.
  const int half = (full_leaf()->Count() + 1) / 2;
  struct TCase {
    const char* Name;
    bool Tail;  // MoveTailTo(Kept + 1), else MoveHeadTo(Count - Kept)
    int Kept;
  };
  const TCase cases[] = {
      {"tail moved, one less than half kept", true, half - 1},
      {"tail moved, half kept", true, half},
      {"tail moved, one more than half kept", true, half + 1},
      {"head moved, half kept", false, half},
      {"head moved, one more than half kept", false, half + 1},
  };
  for (const TCase& c : cases) {
    auto page = full_leaf();
    TPage other(&layout);
    other.Level = LEVEL_LEAF;
    if (c.Tail) {
      page->MoveTailTo(c.Kept + 1, other);
    } else {
      page->MoveHeadTo(page->Count() - c.Kept, other);
    }
    EXPECT_EQ(page->Count(), c.Kept) << c.Name;
    // EntryRoom must equal Count on both pages: the arrays shrink to what the entries need, on the
    // page that lost entries and on the one that received them.
    EXPECT_EQ(page->EntryRoom(), static_cast<size_t>(c.Kept)) << c.Name;
    EXPECT_EQ(other.EntryRoom(), static_cast<size_t>(other.Count())) << c.Name;
  }
}

}  // namespace
}  // namespace strata
