// TBlobBuffer: the in-memory copy of one open BLOB value of a cursor's record.
//
// The buffer refers to its value by the first block number and owner id of
// the record's BLOB reference. LoadBlob fills Value from the chain, SaveBlob
// writes Value back reusing the existing chain block by block, DiscardBlob
// frees the chain. Invariants: FirstBlock is 0 exactly when no chain belongs
// to the buffer; Modified is set by changes of the value and cleared by
// loading and saving.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace strata {

class TBlobFile;
class TDataCursor;

class TBlobBuffer {
 public:
  TDataCursor* Cursor = nullptr;
  bool Modified = false;
  int32_t OwnerId = 0;
  int32_t RecordNumber = 0;
  int32_t FieldNumber = 0;
  int32_t FirstBlock = 0;
  std::vector<uint8_t> Value;
  std::vector<uint8_t> SavedValue;  // copy taken right after loading, on request
  bool HasSavedCopy = false;
  uint8_t OpenMode = 0;
  uint16_t OpenCount = 0;
  uint8_t OpenFlags = 0;     // passed by the opener
  int32_t RemoteHandle = 0;  // remote sessions only

  // Reads the value of the chain at FirstBlock. A block of another owner
  // raises STRATA_KEYORRECDELETED (another writer replaced the value); a chain
  // that ends early raises STRATA_ENDOFBLOB; a corrupt chain STRATA_MEMOCORRUPT.
  void LoadBlob(TBlobFile& file);
  // Writes Value under OwnerId (set by the caller), reusing the old chain and
  // freeing its surplus blocks. An empty value writes nothing: the caller
  // frees it with DiscardBlob.
  void SaveBlob(TBlobFile& file);
  // Frees the chain (with force) and sets FirstBlock to 0.
  void DiscardBlob(TBlobFile& file);

  int64_t Length() const { return static_cast<int64_t>(Value.size()); }
  // Sets the value's length (new bytes zero); Modified when it changes.
  void Resize(size_t length);
  // Replaces count bytes at offset, growing the value as needed; Modified.
  void WriteBytes(size_t offset, const void* data, size_t count);
  // Keeps a copy of the current value (taken right after loading).
  void KeepSavedCopy();
  void AddOpen() { ++OpenCount; }
  // Open count - 1; true when the buffer is no longer open.
  bool RemoveOpen() {
    if (OpenCount > 0) --OpenCount;
    return OpenCount == 0;
  }

 private:
  bool TryLoad(TBlobFile& file);
};

}  // namespace strata
