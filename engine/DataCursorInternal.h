// Internals shared by the cursor's source files.
//
// The restart signal of the cursor's operations: a page or record could not
// be served from the caches because another process changed the table (the
// read lock taken at the cache miss revealed it). The operation bracket
// re-synchronises and starts the operation again from its starting state.
#pragma once

#include <cstdint>
#include <type_traits>

#include "engine/DataCursor.h"
#include "engine/DataTable.h"
#include "engine/files/Codec.h"
#include "engine/files/FieldDescriptor.h"
#include "engine/files/IndexFile.h"
#include "engine/files/RecordImage.h"

namespace strata {

struct TRestartSignal {};

// Undoes the count of one nested operation when the operation ends, by
// return or by error.
class TDepthGuard {
 public:
  explicit TDepthGuard(int& depth) : depth_(depth) { ++depth_; }
  ~TDepthGuard() { --depth_; }
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;

 private:
  int& depth_;
};

// The first-block word of a BLOB field's value: a block number, or while the
// cursor holds the value open, the negated handle of its BLOB buffer.
inline int32_t BlobValueWord(const uint8_t* record, const TFieldDescriptor& field) {
  return DecodeI32LE(record + FieldValueOffset(field) + TBlobReference::kOffFirstBlock);
}

// A BLOB field holding an open buffer's handle: the negated handle in the
// first-block word, the stored owner id kept in the second.
inline void StoreBlobHandle(uint8_t* record, const TFieldDescriptor& field, int32_t handle,
                            bool present) {
  EncodeI32LE(record + FieldValueOffset(field) + TBlobReference::kOffFirstBlock, -handle);
  record[field.Offset] = present ? kFieldPresent : kFieldNull;
}

template <typename TBody>
auto TDataCursor::Run(TBody&& body) {
  RequireOpen();
  TOperation operation(*this);
  TPosition nested_saved;
  TPosition& saved = run_depth_ == 0 ? run_saved_ : nested_saved;
  saved = pos_;
  const TDepthGuard depth(run_depth_);
  const bool saved_bof = bof_;
  const bool saved_eof = eof_;
  bool restart = false;
  for (int attempt = 0;; ++attempt) {
    try {
      if (restart) {
        // The change check dropped the cached pages, except those pinned by
        // the descent that was under way (the root among them): with the
        // pins released now, drop those stale pages too.
        table_->GetIndexFile().DropPageCaches(false);
        pos_ = saved;
        bof_ = saved_bof;
        eof_ = saved_eof;
        Resynchronise();
      } else {
        Synchronise();
      }
      if constexpr (std::is_void_v<decltype(body())>) {
        body();
        operation.Finish();
        return;
      } else {
        auto result = body();
        operation.Finish();
        return result;
      }
    } catch (const TRestartSignal&) {
      // The table changed under the walk (noticed at a cache miss, with the
      // read lock now held): start again from the state before.
      if (attempt + 1 >= kMaxRestarts) Raise(STRATA_LOCKTIMEOUT);
      restart = true;
    }
  }
}

}  // namespace strata
