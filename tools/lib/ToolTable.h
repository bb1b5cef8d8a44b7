// TToolTable: a table opened by the command-line tool at the level of its
// file objects (data, index and BLOB file), for reading.
//
// The table is opened the way a first reader opens it: the data file is read
// and checked, the password of an encrypted table is required, and the
// table's read lock (a read slot on the index file, then on the BLOB file)
// is held while the object lives, so no writer changes the files while the
// tool reads them. Nothing is ever written, and a missing index or BLOB file
// is reported, never recreated. Files whose read-only attribute is set are
// read without locks: nobody can write them.
//
// Invariants: Data() is open after Open(); Index() and Blob() are open only
// after OpenIndex()/OpenBlob() succeeded; every lock taken is released by
// the destructor.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/files/BlobFile.h"
#include "engine/files/DataFile.h"
#include "engine/files/FieldDescriptor.h"
#include "engine/files/IndexFile.h"
#include "tools/lib/TablePath.h"

namespace strata::tool {

class TToolTable {
 public:
  explicit TToolTable(TTablePath path);
  ~TToolTable();
  TToolTable(const TToolTable&) = delete;
  TToolTable& operator=(const TToolTable&) = delete;

  // Takes the read lock, opens the data file and checks the password of an
  // encrypted table: none given raises STRATA_NOTSUFFTABLERIGHTS, a wrong one
  // STRATA_INVALIDPASSWORD. Engine errors pass.
  void Open(const std::string& password);
  // As Open, but with every file opened exclusively and writable, and no
  // read lock: no other process has the table open while the object lives.
  // Another process's open and files that can only be read raise
  // STRATA_OSEACCES.
  void OpenExclusive(const std::string& password);
  // Opens the index file for the table's fields and language (raises).
  void OpenIndex();
  // Opens the BLOB file with the table's block size (raises).
  void OpenBlob();

  const TTablePath& Path() const { return path_; }
  TDataFile& Data() { return data_; }
  TIndexFile& Index() { return index_; }
  TBlobFile& Blob() { return blob_; }
  bool IndexOpen() const { return index_.IsOpen; }
  bool BlobOpen() const { return blob_.IsOpen; }
  const std::vector<TFieldDescriptor>& Fields() const { return fields_; }
  // Whether the read lock is held (false for read-only files).
  bool ReadLocked() const { return index_slot_ != 0; }

 private:
  void LockForReading();
  void Unlock() noexcept;
  void OpenData(const std::string& password);
  // Exclusive tables: a file that could only be opened for reading.
  void RequireWritable(const TFileHandler& file) const;

  TTablePath path_;
  TDataFile data_;
  TIndexFile index_;
  TBlobFile blob_;
  std::vector<TFieldDescriptor> fields_;
  // Plain handles on the index and BLOB files that carry the read slots; they
  // share the files' handles and locks with the file objects.
  TFileHandler index_lock_;
  TFileHandler blob_lock_;
  int32_t index_slot_ = 0;
  int32_t blob_slot_ = 0;
  bool exclusive_ = false;
};

// An engine error's message with the detail that locates it, when it has one.
std::string EngineErrorText(const EStrataEngineError& error);

// Whether the table's file with this extension exists (in any letter case).
bool TableFileExists(const TTablePath& path, const char* extension);
// What the read-only commands report for a table without its index file:
// they never recreate it, "strata-tool repair" does.
std::string MissingIndexFileText();

}  // namespace strata::tool
