// TFileList: the process-wide list of open shared files.
//
// All handlers of one file in the process share one TAbstractFile from this
// list. Entries match only entries of the same kind (memory or disk). Memory
// files match when their names are equal after trimming blanks, ignoring
// ASCII letter case. Disk files match when a name leads to the same file on
// disk (device and inode), so letter case, links and folder spellings do not
// matter but two folders whose names differ only in case stay apart; a name
// that finds no file is compared by name (folder exactly, file name in any
// case). Every operation holds the list's critical section for its whole
// duration (whole-file copies included); the lock order is list, then file.
//
// Invariants: a disk entry is listed exactly while it has handles; a memory
// entry stays listed with its contents after its last handle is released,
// until it is deleted (temporary or not).
//
// Operations return a handle id (>= 1) or 0 on success and a negated engine
// code on failure; they never raise.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/files/AbstractFile.h"
#include "engine/files/FileHandler.h"

namespace strata {

// How AttachFile opens a shared file; the same file may be listed once in
// memory and once on disk.
struct TAttachFlags {
  bool InMemory = false;
  bool Temporary = false;  // deleted when its last handle closes
  bool Exclusive = false;  // no other handle may open it meanwhile
};

// How CreateAndAttach creates a file; a created file is always exclusive.
struct TCreateFlags {
  bool InMemory = false;
  bool Temporary = false;
};

class TFileList {
 public:
  TFileList();
  ~TFileList();
  TFileList(const TFileList&) = delete;
  TFileList& operator=(const TFileList&) = delete;

  // read_only is the request on entry and the shared file's state on return.
  int32_t AttachFile(const std::string& name, const TAttachFlags& flags, bool& read_only,
                     bool& read_only_by_attribute, TAbstractFile*& file);
  int32_t CreateAndAttach(const std::string& name, const TCreateFlags& flags, TAbstractFile*& file);
  // 0, or -STRATA_OSENOENT when the file is not listed or has no handles.
  int32_t DetachFile(TAbstractFile* file, bool in_memory, int32_t handle_id);
  int32_t DeleteByName(const std::string& name, bool in_memory);
  int32_t RenameByName(const std::string& name, bool in_memory, const std::string& new_name);
  bool FileExists(const std::string& name, bool in_memory);

  // Copies the whole of file (read through handle_id) into a new file
  // target_name; with compress, each 65536-byte chunk is written as one zlib
  // stream (level 9).
  int32_t CopyOut(TAbstractFile* file, int32_t handle_id, int progress_step, TCopyProgress callback,
                  void* callback_data, bool compress, const std::string& target_name,
                  bool target_in_memory);
  // Replaces the contents of file (written through handle_id) with the whole
  // of source_name, opened exclusively. With compress, the source is what a
  // compressed CopyOut wrote: a sequence of zlib streams, inflated one after
  // the other (each stream ends itself, so no chunk table is needed).
  int32_t CopyIn(TAbstractFile* file, int32_t handle_id, int progress_step, TCopyProgress callback,
                 void* callback_data, bool compress, const std::string& source_name,
                 bool source_in_memory);

  // Number of listed shared files (for tests and diagnostics).
  size_t Count();

 private:
  enum class TCopyMode { PLAIN, COMPRESS, UNCOMPRESS };

  TAbstractFile* Find(const std::string& name, bool in_memory);
  int Position(const TAbstractFile* file, bool in_memory) const;
  void Drop(int position);
  int32_t CopyChunks(TAbstractFile* source, int32_t source_id, TAbstractFile* target,
                     int32_t target_id, TCopyMode mode, int progress_step, TCopyProgress callback,
                     void* callback_data);

  std::recursive_mutex section_;
  std::vector<std::unique_ptr<TAbstractFile>> files_;
};

// The process's open-file list (created on first use, lives until the
// process ends so that handlers destroyed late can still close).
TFileList& FileList();

}  // namespace strata
