/*
 * Converts the index file header between its fixed-size byte image and the TIndexFileHeader
 * fields, builds the header of a new file, and checks a raw image for unused descriptor slots that
 * hold non-zero bytes. Decode and Encode visit the same fields at the same fixed offsets and leave
 * each descriptor slot to TIndexDescriptor.
 */
#include "engine/files/IndexFileHeader.h"

#include <algorithm>
#include <cstring>

#include "engine/files/Codec.h"

namespace strata {

// Starts from the member defaults and fills only the two system slots: the deleted-records index
// is stored uncompressed and the text index fully compressed.
TIndexFileHeader TIndexFileHeader::NewFile() {
  TIndexFileHeader h;
  TIndexDescriptor& deleted = h.Descriptors[kSysDeletedSlot];
  deleted.Name = kSysDeletedIndexName;
  deleted.KeyLength = kSysDeletedKeyLength;
  deleted.Compression = CompressNone;
  TIndexDescriptor& text = h.Descriptors[kSysTextSlot];
  text.Name = kSysTextIndexName;
  text.KeyLength = kSysTextKeyLength;
  text.Compression = CompressFull;
  return h;
}

bool TIndexFileHeader::Decode(const uint8_t* p) {
  ChangeCount = DecodeI32LE(p + kOffChangeCount);
  FormatVersion = p[kOffFormatVersion];
  NextPageNumber = DecodeI32LE(p + kOffNextPageNumber);
  SecondaryCount = p[kOffSecondaryCount];
  bool valid = true;
  for (int slot = 0; slot < kIndexSlotCount; ++slot) {
    // The decode call comes before && so that every slot is decoded even after an earlier slot
    // failed; the result is false if any slot failed.
    valid = Descriptors[slot].Decode(p + DescriptorOffset(slot)) && valid;
  }
  LiveRecordCount = DecodeI32LE(p + kOffLiveRecordCount);
  NoPrimaryKey = p[kOffNoPrimaryKey] != 0;
  PendingFlag = p[kOffPendingFlag] != 0;
  return valid;
}

void TIndexFileHeader::Encode(uint8_t* p) const {
  // Zeroing first is what leaves both reserved areas, and any descriptor bytes that Encode does
  // not write, as zero.
  std::memset(p, 0, kSize);
  EncodeI32LE(p + kOffChangeCount, ChangeCount);
  p[kOffFormatVersion] = FormatVersion;
  EncodeI32LE(p + kOffNextPageNumber, NextPageNumber);
  p[kOffSecondaryCount] = SecondaryCount;
  for (int slot = 0; slot < kIndexSlotCount; ++slot) {
    Descriptors[slot].Encode(p + DescriptorOffset(slot));
  }
  EncodeI32LE(p + kOffLiveRecordCount, LiveRecordCount);
  p[kOffNoPrimaryKey] = NoPrimaryKey ? 1 : 0;
  p[kOffPendingFlag] = PendingFlag ? 1 : 0;
}

int TIndexFileHeader::FirstDirtyUnusedSlot(const uint8_t* p) {
  for (int slot = p[kOffSecondaryCount] + 1; slot <= kMaxSecondaryIndexes; ++slot) {
    const uint8_t* begin = p + DescriptorOffset(slot);
    const uint8_t* end = begin + TIndexDescriptor::kSize;
    if (std::any_of(begin, end, [](uint8_t byte) { return byte != 0; })) return slot;
  }
  return 0;
}

}  // namespace strata
