// TTableFileOwner: what a table file (data, index or BLOB file) asks of the
// shared table object that owns it. The table object implements it; tests of
// the file layer use the default implementation.
//
// Every method has a harmless default so that a file object also works on its
// own; add new methods the same way (virtual with a default body, never pure).
#pragma once

#include <string>

namespace strata {

class TTableFileOwner {
 public:
  virtual ~TTableFileOwner() = default;

  // Names used in engine errors raised by the file objects.
  virtual std::string OwnerDatabaseName() const { return std::string(); }
  virtual std::string OwnerTableName() const { return std::string(); }

  // Sets the table's written flag: a header was written or touched.
  virtual void SetWritten() {}

  // The session's ForceBufferFlush setting: flush to disk after each write-back.
  virtual bool ForceBufferFlush() const { return false; }

  // Asks the table whether another process changed it since the caches were
  // filled (cache miss path); true means the caller's answer may be stale and
  // the caches were dropped.
  virtual bool CheckForChanges() { return false; }

  // The session's StrictChangeDetection setting: when set, cursors hold the
  // read lock during every operation, so a cache miss needs no change check.
  virtual bool StrictChangeDetection() const { return false; }

  // The table is locked for a transaction (it holds the write semaphore).
  virtual bool TransactionLocked() const { return false; }

  // Some file of the table has been written since the table was opened (the
  // flag SetWritten sets).
  virtual bool TableWritten() const { return false; }
};

// The owner used when a file object has none.
TTableFileOwner& DefaultTableFileOwner();

}  // namespace strata
