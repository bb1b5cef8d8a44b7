// TStrataBlobStream: a stream over one BLOB field of a table component's
// current record buffer.
//
// The cursor keeps the value in one of its BLOB buffers while the stream
// is open; what is written reaches the table with the record's Post and is
// dropped by Cancel. A stream that wrote marks the field changed when it is
// freed; one that only read closes the value in the cursor again.
//
// Invariants: position_ is never negative; buffer_ is the dataset's record
// buffer of the state the stream was made in.
#pragma once

#include <cstdint>
#include <string>

namespace strata {

class TField;
class TStrataDataSet;

enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };
enum TBlobSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

class TStrataBlobStream {
 public:
  // Opens the field's BLOB; write mode empties it at once.
  TStrataBlobStream(TField& field, TBlobStreamMode mode);
  ~TStrataBlobStream();
  TStrataBlobStream(const TStrataBlobStream&) = delete;
  TStrataBlobStream& operator=(const TStrataBlobStream&) = delete;

  // Up to count bytes from the position; the bytes read (0 at the end).
  int64_t Read(void* buffer, int64_t count);
  // count bytes at the position; returns count.
  int64_t Write(const void* buffer, int64_t count);
  int64_t Seek(int64_t offset, TBlobSeekOrigin origin);
  // Cuts the BLOB at the position.
  void Truncate();
  int64_t Size();
  int64_t Position() const { return position_; }
  // Everything from the position to the end.
  std::string ReadAll();

 private:
  // Engine open modes of a BLOB value.
  static constexpr int kOpenReadOnly = 0;
  static constexpr int kOpenReadWrite = 1;

  void OpenBlob(TBlobStreamMode mode);
  void RefreshAndReopen();
  [[noreturn]] void RaiseCode(uint16_t code) const;

  TStrataDataSet& dataset_;
  TField& field_;
  uint8_t* buffer_ = nullptr;
  bool opened_ = false;
  int64_t position_ = 0;
  bool modified_ = false;
};

}  // namespace strata
