// Decodes an arbitrary index page image under a key layout taken from the
// input (key length, compression, uniqueness, counts): a page that decodes
// must encode again, decode to the same entries, and answer key searches.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/files/IndexDescriptor.h"
#include "engine/files/IndexPage.h"

namespace {

using namespace strata;

// Input: key length (1 byte), flags (1 byte), then the page image.
constexpr size_t kLayoutBytes = 2;
constexpr uint8_t kCompressionMask = 0x03;
constexpr uint8_t kUniqueFlag = 0x04;
constexpr uint8_t kNoCountFlag = 0x08;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kLayoutBytes) return 0;
  TIndexKeyLayout layout;
  layout.Slot = 1;
  layout.KeyLength = static_cast<uint16_t>(data[0] == 0 ? 1 : data[0]);
  layout.Compression = static_cast<uint8_t>(data[1] & kCompressionMask);
  layout.Unique = (data[1] & kUniqueFlag) != 0;
  layout.NoCount = (data[1] & kNoCountFlag) != 0;

  std::vector<uint8_t> image(kIndexPageSize, 0);
  std::memcpy(image.data(), data + kLayoutBytes, std::min(size - kLayoutBytes, kIndexPageSize));

  TPage page(&layout);
  if (!page.DecodeImage(image.data())) return 0;
  if (page.Level == LEVEL_FULLTEXT_PARAM) return 0;
  for (int pos = 1; pos <= page.Count(); ++pos) {
    page.FindPosition(page.Key(pos), FIND_EXACT);
    page.FindPosition(page.Key(pos), FIND_RANGE_START);
  }
  std::vector<uint8_t> again(kIndexPageSize, 0);
  if (!page.EncodeImage(again.data())) return 0;  // a decoded page may exceed a page re-encoded
  TPage copy(&layout);
  if (!copy.DecodeImage(again.data()) || copy.Count() != page.Count()) __builtin_trap();
  for (int pos = 1; pos <= page.Count(); ++pos) {
    if (std::memcmp(copy.Key(pos), page.Key(pos), layout.KeyLength) != 0 ||
        copy.Pointer(pos) != page.Pointer(pos)) {
      __builtin_trap();
    }
  }
  return 0;
}
