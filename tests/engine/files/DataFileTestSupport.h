// Helpers shared by the data file tests: an owner that records what the data
// file asks of it, field builders and in-memory files with raw contents.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/files/DataFile.h"
#include "engine/files/FieldDescriptor.h"
#include "engine/files/FileHandler.h"
#include "engine/files/TableFileOwner.h"
#include "support/EngineErrorCode.h"

namespace strata::testing_support {

class TTestOwner : public TTableFileOwner {
 public:
  std::string OwnerTableName() const override { return "WELL"; }
  void SetWritten() override { Written = true; }
  bool TableWritten() const override { return Written; }
  bool TransactionLocked() const override { return Transaction; }
  bool StrictChangeDetection() const override { return Strict; }
  bool CheckForChanges() override {
    ++Checks;
    return ReportChange;
  }

  bool Written = false;
  bool Transaction = false;
  bool Strict = false;
  bool ReportChange = false;
  int Checks = 0;
};

inline TFieldDescriptor MakeField(const std::string& name, uint8_t type, uint8_t size = 0,
                                  uint8_t sub_type = 0) {
  TFieldDescriptor field;
  field.Name = name;
  field.DataType = type;
  field.Size = size;
  field.SubType = sub_type;
  return field;
}

inline std::vector<TFieldDescriptor> LaidOut(std::vector<TFieldDescriptor> fields) {
  TDataFile::LayOutFields(fields);
  return fields;
}

// A fresh in-memory file name for each call.
inline std::string NewMemoryName(const char* stem) {
  static std::atomic<int> counter{0};
  return std::string("memtest/") + stem + std::to_string(++counter) + ".DAT";
}

// A handler on an in-memory file for writing or reading raw bytes. A created
// file is held exclusively until it is closed; an in-memory file keeps its
// contents after its last handle closes.
class TRawFile {
 public:
  explicit TRawFile(const std::string& name, bool create) {
    file_.InMemory = true;
    file_.FileName = name;
    if (create) {
      file_.CreateNew();
    } else {
      file_.Open();
    }
  }
  ~TRawFile() {
    if (file_.IsOpen) file_.Close();
  }
  void Write(const std::vector<uint8_t>& bytes) {
    TFileGuard guard(file_);
    file_.SeekTo(SEEK_FROM_START, 0);
    if (!bytes.empty()) file_.WriteBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  std::vector<uint8_t> ReadAll() {
    TFileGuard guard(file_);
    std::vector<uint8_t> bytes(static_cast<size_t>(file_.GetFileSize()));
    file_.SeekTo(SEEK_FROM_START, 0);
    if (!bytes.empty()) file_.ReadBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
  }
  TFileHandler& Handler() { return file_; }
  void Close() { file_.Close(); }

 private:
  TFileHandler file_;
};

using strata_test::CodeOf;

}  // namespace strata::testing_support
