#include "engine/files/IndexKeyLayout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace strata {
namespace {

int MemcmpOrder(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const int r = std::memcmp(a.data(), b.data(), a.size());
  return (r > 0) - (r < 0);
}

// Every length from 1 to 40 (the inline comparison up to 32 bytes, memcmp
// beyond), with the first difference placed in each 8-byte word, in the
// 4-byte step and in the trailing bytes.
TEST(IndexKeyLayout, KeyBytesOrderAsUnsignedBytes) {
  struct TCase {
    std::string Name;
    uint8_t Low;
    uint8_t High;
  };
  const std::vector<TCase> cases = {
      {"adjacent small bytes", 0x00, 0x01},
      {"across the sign bit", 0x7F, 0x80},
      {"both above 0x7F", 0x80, 0xFF},
      {"zero against top", 0x00, 0xFF},
  };
  for (const TCase& c : cases) {
    for (size_t n = 1; n <= 40; ++n) {
      for (size_t at = 0; at < n; ++at) {
        SCOPED_TRACE(c.Name + ", length " + std::to_string(n) + ", differing at " +
                     std::to_string(at));
        // Equal prefix of mixed bytes, then the difference, then bytes that
        // would order the other way if they were compared first.
        std::vector<uint8_t> a(n);
        std::vector<uint8_t> b(n);
        for (size_t i = 0; i < n; ++i) a[i] = b[i] = static_cast<uint8_t>(0x3C + 0x51 * i);
        a[at] = c.Low;
        b[at] = c.High;
        for (size_t i = at + 1; i < n; ++i) {
          a[i] = 0xFF;
          b[i] = 0x00;
        }
        EXPECT_EQ(CompareKeyBytes(a.data(), b.data(), n), -1);
        EXPECT_EQ(CompareKeyBytes(b.data(), a.data(), n), 1);
        EXPECT_EQ(CompareKeyBytes(a.data(), b.data(), n), MemcmpOrder(a, b));
        EXPECT_EQ(CompareKeyBytes(a.data(), a.data(), n), 0);
      }
    }
  }
}

TEST(IndexKeyLayout, EqualBytesAndEmptyKeysCompareEqual) {
  const std::vector<uint8_t> a(16, 0xAB);
  const std::vector<uint8_t> b(16, 0xAB);
  for (size_t n = 0; n <= a.size(); ++n) EXPECT_EQ(CompareKeyBytes(a.data(), b.data(), n), 0) << n;
}

// Keys without a language compare as bytes; a descending index reverses the
// order except in the Sys Deleted slot, whose keys are always ascending.
TEST(IndexKeyLayout, CompareFollowsIndexDirection) {
  struct TCase {
    const char* Name;
    int Slot;
    bool Descending;
    int Expected;  // order of the lower key image against the higher one
  };
  const std::vector<TCase> cases = {
      {"ascending primary", kPrimaryIndexSlot, false, -1},
      {"descending primary", kPrimaryIndexSlot, true, 1},
      {"descending secondary", 1, true, 1},
      {"Sys Deleted stays ascending", kSysDeletedSlot, true, -1},
  };
  // (FID, WSN)-like keys: a presence byte and four bytes per field.
  // The buffers are longer than the keys: an optimising compiler cannot see
  // through the layout that the comparison's branch for long keys is never
  // taken, and warns of a read past a buffer shorter than such a key.
  constexpr uint16_t kKeyLength = 10;
  const uint8_t low[40] = {1, 0x80, 0, 0, 7, 1, 0x80, 0, 0x27, 0x10};
  const uint8_t high[40] = {1, 0x80, 0, 0, 7, 1, 0x80, 0, 0x27, 0x11};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIndexKeyLayout layout;
    layout.Slot = c.Slot;
    layout.KeyLength = kKeyLength;
    layout.Descending = c.Descending;
    EXPECT_EQ(layout.Compare(low, high), c.Expected);
    EXPECT_EQ(layout.Compare(high, low), -c.Expected);
    EXPECT_EQ(layout.Compare(low, low), 0);
  }
}

}  // namespace
}  // namespace strata
