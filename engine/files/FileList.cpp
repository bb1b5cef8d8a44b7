/*
 * Keeps one process-wide list of shared file objects, so that every attach of the same file
 * reaches one TAbstractFile with one open count and one set of exclusive and temporary flags.
 * AttachFile and CreateAndAttach look the name up with Find: memory entries by name, disk entries
 * by on-disk identity with a name fallback. They then either open a handle on the listed object or
 * create a new one and list it only once its handle opened. DetachFile releases handles, and
 * DeleteByName and RenameByName refuse entries that still have handles. CopyOut and CopyIn attach
 * the other file, move the data through CopyChunks, and detach it again. Every public method takes
 * the recursive list lock before any file section, so CopyOut and CopyIn can call the other public
 * methods while holding it.
 */
#include "engine/files/FileList.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/files/MemoryFile.h"
#include "engine/files/OsErrorCode.h"
#include "engine/files/PhysicalFile.h"
#include "platform/OsFile.h"

namespace strata {

namespace {

// Whole-file copies move the data in chunks of this many bytes; a compressed
// copy writes each chunk as one zlib stream.
constexpr int64_t kCopyChunkSize = 65536;
// Passed to compress2; 9 is zlib's strongest (slowest) compression level.
constexpr int kCopyCompressionLevel = 9;
// The percentage reported once the copy has covered the whole source, and for an empty source.
constexpr int kPercentAll = 100;

// Engine codes are unsigned 16-bit values, and results are negative on failure, so the code is
// widened to int32 before negating. A code of 65535 gives -65535 instead of wrapping, and a code
// of 5 gives -5.
int32_t Negated(uint16_t code) {
  return -static_cast<int32_t>(code);
}

// Only the space character counts as a blank; tabs and other whitespace stay. "  a b " gives "a
// b", and a name made only of spaces, or an empty one, gives an empty string.
std::string TrimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// Folds only the ASCII letters A to Z, so bytes of 128 and above must match exactly. The lengths
// are compared after trimming, so " Ab" and "aB  " are equal.
bool SameNameNoCase(const std::string& a, const std::string& b) {
  const std::string x = TrimBlanks(a);
  const std::string y = TrimBlanks(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    unsigned char p = static_cast<unsigned char>(x[i]);
    unsigned char q = static_cast<unsigned char>(y[i]);
    if (p >= 'A' && p <= 'Z') p = static_cast<unsigned char>(p - 'A' + 'a');
    if (q >= 'A' && q <= 'Z') q = static_cast<unsigned char>(q - 'A' + 'a');
    if (p != q) return false;
  }
  return true;
}

// Splits each name at its last '/'. The folder parts must match byte for byte, while the file
// parts only need to match without regard to ASCII case. "/d/Tab.db" matches "/d/tab.DB", but
// "/D/tab.db" does not, and a name with no slash has an empty folder part.
bool SameDiskName(const std::string& a, const std::string& b) {
  const std::string x = TrimBlanks(a);
  const std::string y = TrimBlanks(b);
  const size_t x_slash = x.rfind('/');
  const size_t y_slash = y.rfind('/');
  const std::string x_folder = x_slash == std::string::npos ? std::string() : x.substr(0, x_slash);
  const std::string y_folder = y_slash == std::string::npos ? std::string() : y.substr(0, y_slash);
  // With no slash, rfind returns npos and npos + 1 wraps to 0, so substr takes the whole trimmed
  // name as the file part.
  return x_folder == y_folder && SameNameNoCase(x.substr(x_slash + 1), y.substr(y_slash + 1));
}

// Reports progress after a chunk: the copied share of the source, rounded,
// whenever it reached the last reported value plus the step. An empty source
// counts as wholly copied.
class TCopyProgressReporter {
 public:
  // A null callback turns Report into a no-op. The step is the minimum rise, in whole percent,
  // between two reports. A step of 0 or less reports after every chunk.
  TCopyProgressReporter(int64_t size, int step, TCopyProgress callback, void* data)
      : size_(size), step_(step), callback_(callback), data_(data) {}

  // Worked example with a source of 131072 bytes and step 10. The first chunk gives 65536 of
  // 131072, which is 50, reported because 50 >= 0 + 10. The second chunk reaches the size, gives
  // 100, and is reported because 100 >= 60. The copy loop then reads once more and gets 0 bytes
  // because the last read was a full chunk; that call gives 100 again, which is below 110, so it
  // reports nothing.
  void Report(int64_t copied) {
    if (callback_ == nullptr) return;
    int percent = kPercentAll;
    if (size_ > 0 && copied < size_) {
      // lround rounds halves away from zero, so 65.536 percent becomes 66.
      percent = static_cast<int>(
          std::lround(static_cast<double>(copied) / static_cast<double>(size_) * kPercentAll));
    }
    if (percent >= last_ + step_) {
      last_ = percent;
      callback_(data_, percent);
    }
  }

 private:
  int64_t size_;
  int step_;
  TCopyProgress callback_;
  void* data_;
  // Starting at 0, the first report needs at least step percent.
  int last_ = 0;
};

}  // namespace

TFileList::TFileList() = default;
TFileList::~TFileList() = default;

TFileList& FileList() {
  // Created on the first call, under the language's thread-safe static initialization, and never
  // deleted. The list therefore stays usable while other static objects are destroyed at process
  // exit.
  static TFileList* list = new TFileList();
  return *list;
}

// Locks the list like every other public method, so the count never reflects a half-finished
// attach or detach.
size_t TFileList::Count() {
  std::lock_guard guard(section_);
  return files_.size();
}

// Callers must hold section_; this takes no lock itself. Only entries of the requested kind are
// searched, and the first match in list order is returned.
TAbstractFile* TFileList::Find(const std::string& name, bool in_memory) {
  if (in_memory) {
    for (const auto& file : files_) {
      if (file->IsMemoryFile() && SameNameNoCase(file->FileName, name)) return file.get();
    }
    return nullptr;
  }
  // Disk files are the same when they are one file on disk, whatever names
  // lead to it (letter case, links, folder spellings). Only a name that finds
  // no file falls back to comparing names: the folder exactly, as the host
  // does, the file name in any case, as the table folders do.
  const auto identity = OsFileIdentity(TrimBlanks(name));
  // Memory entries are skipped, so a memory file and a disk file with the same name never match
  // each other.
  for (const auto& file : files_) {
    if (file->IsMemoryFile()) continue;
    // The cast relies on every disk entry being a TPhysicalFile, which is the only disk type
    // AttachFile and CreateAndAttach ever list.
    const auto listed = static_cast<TPhysicalFile*>(file.get())->Identity();
    // A listed file whose identity differs from the name's is passed over without any name check.
    // Names are compared only when one of the two identities could not be obtained.
    if (identity && listed) {
      if (*identity == *listed) return file.get();
    } else if (SameDiskName(file->FileName, name)) {
      return file.get();
    }
  }
  return nullptr;
}

// Returns the index of file only when it is listed and its kind also matches in_memory; otherwise
// it returns -1, which is how DetachFile tells a stale pointer.
int TFileList::Position(const TAbstractFile* file, bool in_memory) const {
  for (size_t i = 0; i < files_.size(); ++i) {
    if (files_[i].get() == file && file->IsMemoryFile() == in_memory) return static_cast<int>(i);
  }
  return -1;
}

// Expects a valid index from Position. Erasing destroys the owned object, so every pointer to it
// that callers still hold becomes dangling.
void TFileList::Drop(int position) {
  files_.erase(files_.begin() + position);
}

// read_only is the request on entry; the caller's file pointer is set only on success.
int32_t TFileList::AttachFile(const std::string& name, const TAttachFlags& flags, bool& read_only,
                              bool& read_only_by_attribute, TAbstractFile*& file) {
  const bool in_memory = flags.InMemory;
  const bool temporary = flags.Temporary;
  const bool exclusive = flags.Exclusive;
  std::lock_guard guard(section_);
  file = nullptr;
  // Find runs under the list lock, so two threads attaching the same name cannot both list a new
  // object.
  TAbstractFile* found = Find(name, in_memory);
  if (found != nullptr) {
    // The file's own section is taken after the list lock, keeping the lock order list then file.
    std::lock_guard file_guard(found->Section);
    if (found->OpenCount > 0) {
      // An exclusive open on either side refuses to share, whether the holder or the newcomer
      // asked for it.
      if (found->Exclusive || exclusive) return Negated(STRATA_OSEACCES);
    } else {
      // The flags are adopted only when nobody has the file open; a later attacher's Exclusive and
      // Temporary requests are otherwise ignored. A listed file without handles is, by the list's
      // invariant, a memory file kept after its last detach.
      found->Exclusive = exclusive;
      found->Temporary = temporary;
    }
    const int32_t id = found->OpenHandle();
    if (id < 0) return id;
    // For a file already listed, the caller's read_only request is not applied; the shared file's
    // current state is returned instead.
    read_only = found->ReadOnly;
    read_only_by_attribute = found->ReadOnlyByAttribute;
    file = found;
    return id;
  }
  // A memory file cannot come into being by attaching; it has to be made with CreateAndAttach
  // first.
  if (in_memory) return Negated(STRATA_OSENOENT);
  auto created = std::make_unique<TPhysicalFile>(TrimBlanks(name), exclusive, temporary);
  // The request is applied before OpenHandle so the open itself can honour it. The values read
  // back afterwards may differ from the request.
  created->ReadOnly = read_only;
  const int32_t id = created->OpenHandle();
  // On failure the new object is destroyed with the unique_ptr and never listed, which keeps disk
  // entries listed only while they have handles.
  if (id < 0) return id;
  read_only = created->ReadOnly;
  read_only_by_attribute = created->ReadOnlyByAttribute;
  file = created.get();
  files_.push_back(std::move(created));
  return id;
}

// Whatever the flags say, the created file is always exclusive; file is set only on success.
int32_t TFileList::CreateAndAttach(const std::string& name, const TCreateFlags& flags,
                                   TAbstractFile*& file) {
  const bool in_memory = flags.InMemory;
  const bool temporary = flags.Temporary;
  std::lock_guard guard(section_);
  file = nullptr;
  TAbstractFile* found = Find(name, in_memory);
  if (found != nullptr) {
    std::lock_guard file_guard(found->Section);
    // Even one open handle blocks re-creation. A listed file with no handles, a memory file kept
    // after detaching, is reused through CreateNew instead of being listed a second time.
    if (found->OpenCount > 0) return Negated(STRATA_OSEACCES);
    found->Exclusive = true;
    found->Temporary = temporary;
    const int32_t id = found->CreateNew();
    if (id < 0) return id;
    file = found;
    return id;
  }
  // Both kinds are built with the exclusive flag set to true, and the name is trimmed as it would
  // be for AttachFile.
  std::unique_ptr<TAbstractFile> created;
  if (in_memory) {
    created = std::make_unique<TMemoryFile>(TrimBlanks(name), true, temporary);
  } else {
    created = std::make_unique<TPhysicalFile>(TrimBlanks(name), true, temporary);
  }
  const int32_t id = created->CreateNew();
  // As in AttachFile, a failed creation leaves nothing listed.
  if (id < 0) return id;
  file = created.get();
  files_.push_back(std::move(created));
  return id;
}

// Takes the list lock, so this can be called from CopyOut and CopyIn while they hold it.
int32_t TFileList::DetachFile(TAbstractFile* file, bool in_memory, int32_t handle_id) {
  std::lock_guard guard(section_);
  const int position = Position(file, in_memory);
  // A pointer that is not listed under this kind, or one with no handles left, is refused before
  // ReleaseHandle runs.
  if (position < 0 || file->OpenCount == 0) return Negated(STRATA_OSENOENT);
  file->ReleaseHandle(handle_id);
  // Other handles remain, so the entry stays listed.
  if (file->OpenCount > 0) return 0;
  // A disk file leaves the list with its last handle (one opened as
  // temporary has deleted itself on closing). A memory file, temporary or
  // not, keeps its contents for the next open until it is deleted: the table
  // that owns a temporary one may close and reopen it before deleting it.
  if (!file->IsMemoryFile()) Drop(position);
  return 0;
}

// A listed disk file always has handles and is therefore refused. Only a listed memory file can be
// deleted through its entry here.
int32_t TFileList::DeleteByName(const std::string& name, bool in_memory) {
  std::lock_guard guard(section_);
  TAbstractFile* found = Find(name, in_memory);
  if (found != nullptr) {
    if (found->OpenCount > 0) return Negated(STRATA_OSEACCES);
    // The entry stays listed when RemoveFile fails.
    const int32_t result = found->RemoveFile();
    if (result < 0) return result;
    // found came from Find with the same in_memory, so Position cannot return -1 here.
    Drop(Position(found, in_memory));
    return 0;
  }
  // Unlisted memory names have nothing behind them.
  if (in_memory) return Negated(STRATA_OSENOENT);
  // An unlisted disk file is removed through a temporary TPhysicalFile that is never listed and is
  // destroyed on return.
  TPhysicalFile throw_away(TrimBlanks(name), false, false);
  return throw_away.RemoveFile();
}

int32_t TFileList::RenameByName(const std::string& name, bool in_memory,
                                const std::string& new_name) {
  std::lock_guard guard(section_);
  TAbstractFile* found = Find(name, in_memory);
  if (found != nullptr) {
    // As with deletion, listed disk files always have handles, so renaming one through its entry
    // is refused.
    if (found->OpenCount > 0) return Negated(STRATA_OSEACCES);
    // Never let two listed memory files answer to one name.
    TAbstractFile* other = Find(new_name, in_memory);
    // Renaming a file to a name that Find already resolves to the same entry, such as a change of
    // case, is allowed. EEXIST is passed through TranslateOSError to get the engine's code for it.
    if (other != nullptr && other != found) return Negated(TranslateOSError(EEXIST));
    return found->RenameTo(TrimBlanks(new_name));
  }
  if (in_memory) return Negated(STRATA_OSENOENT);
  TPhysicalFile throw_away(TrimBlanks(name), false, false);
  return throw_away.RenameTo(TrimBlanks(new_name));
}

bool TFileList::FileExists(const std::string& name, bool in_memory) {
  std::lock_guard guard(section_);
  if (Find(name, in_memory) != nullptr) return true;
  // Memory files exist only as listed entries; disk names are also checked on disk, so an unopened
  // disk file counts.
  return !in_memory && OsFileExists(TrimBlanks(name));
}

// Called with the list lock held, by CopyOut and CopyIn. It locks the source section, then the
// target section, and keeps both for the whole copy. Both handles are rewound, the source is read
// in chunks until a short read, and the target is cut to the written length.
int32_t TFileList::CopyChunks(TAbstractFile* source, int32_t source_id, TAbstractFile* target,
                              int32_t target_id, TCopyMode mode, int progress_step,
                              TCopyProgress callback, void* callback_data) {
  std::lock_guard source_guard(source->Section);
  std::lock_guard target_guard(target->Section);
  // SeekTo returns the new position, so seeking 0 bytes from the end yields the source size, which
  // is used only for progress.
  const int64_t size = source->SeekTo(source_id, SEEK_FROM_END, 0);
  if (size < 0 || source->SeekTo(source_id, SEEK_FROM_START, 0) != 0) {
    return Negated(STRATA_READERR);
  }
  if (target->SeekTo(target_id, SEEK_FROM_START, 0) != 0) return Negated(STRATA_WRITEERR);

  std::vector<uint8_t> chunk(static_cast<size_t>(kCopyChunkSize));
  std::vector<uint8_t> packed;
  // compressBound gives the largest output compress2 can produce for one chunk, so a packed chunk
  // always fits.
  if (mode == TCopyMode::COMPRESS) packed.resize(compressBound(kCopyChunkSize));
  // When inflating, this buffer receives output; one chunk's worth is enough per inflate call,
  // because larger output is drained in further rounds.
  if (mode == TCopyMode::UNCOMPRESS) packed.resize(static_cast<size_t>(kCopyChunkSize));

  // Zeroed zalloc, zfree and opaque make zlib use its default allocator, as inflateInit requires.
  z_stream inflater{};
  const bool inflating = mode == TCopyMode::UNCOMPRESS;
  if (inflating && inflateInit(&inflater) != Z_OK) return Negated(STRATA_UNCOMPRESS);
  // Ends the inflater on every return path, early error returns included, and only when it was
  // initialised.
  struct TInflaterEnd {
    z_stream* stream;
    bool active;
    ~TInflaterEnd() {
      if (active) inflateEnd(stream);
    }
  } inflater_end{&inflater, inflating};
  bool inside_stream = false;  // a stream began but has not ended yet
  int64_t stream_output = 0;   // bytes the current stream produced so far

  // A zero count is skipped, and a short write counts as failure.
  auto write_all = [&](const uint8_t* data, int64_t count) {
    return count == 0 || target->WriteBytes(target_id, data, count) == count;
  };

  TCopyProgressReporter progress(size, progress_step, callback, callback_data);
  int64_t copied = 0;
  int64_t read = 0;
  do {
    // A read shorter than a chunk ends the loop after this pass. A source that is an exact
    // multiple of the chunk size ends with one extra zero-byte read.
    read = source->ReadBytes(source_id, chunk.data(), kCopyChunkSize);
    if (read < 0) return Negated(STRATA_READERR);
    copied += read;
    if (read > 0) {
      if (mode == TCopyMode::PLAIN) {
        if (!write_all(chunk.data(), read)) return Negated(STRATA_WRITEERR);
      } else if (mode == TCopyMode::COMPRESS) {
        // compress2 takes the room available and returns the bytes used through the same variable.
        uLongf packed_size = static_cast<uLongf>(packed.size());
        if (compress2(packed.data(), &packed_size, chunk.data(), static_cast<uLong>(read),
                      kCopyCompressionLevel) != Z_OK) {
          return Negated(STRATA_COMPRESS);
        }
        if (!write_all(packed.data(), static_cast<int64_t>(packed_size))) {
          return Negated(STRATA_WRITEERR);
        }
      } else {
        // One chunk of input may hold the end of one stream and the start of the next, so
        // inflating keeps going within the chunk.
        inflater.next_in = chunk.data();
        inflater.avail_in = static_cast<uInt>(read);
        bool output_full = false;
        // The loop continues while input remains or the last call filled the output buffer, since
        // a full buffer may mean more output is pending.
        do {
          inflater.next_out = packed.data();
          inflater.avail_out = static_cast<uInt>(packed.size());
          const int rc = inflate(&inflater, Z_NO_FLUSH);
          const int64_t produced = static_cast<int64_t>(packed.size() - inflater.avail_out);
          output_full = inflater.avail_out == 0;
          // Each stream holds one chunk: more output than a chunk is not a copy.
          stream_output += produced;
          // stream_output sums across chunks, so a stream that inflates to 65537 bytes fails here
          // even when its input spans two reads.
          if (stream_output > kCopyChunkSize) return Negated(STRATA_UNCOMPRESS);
          if (!write_all(packed.data(), produced)) return Negated(STRATA_WRITEERR);
          // After a stream ends, inflateReset lets the next stream start in whatever input is left
          // in this chunk.
          if (rc == Z_STREAM_END) {
            if (inflateReset(&inflater) != Z_OK) return Negated(STRATA_UNCOMPRESS);
            inside_stream = false;
            stream_output = 0;
          } else if (rc == Z_OK) {
            // The stream is not finished yet, so it continues in the next round or the next chunk.
            inside_stream = true;
          } else if (rc == Z_BUF_ERROR) {
            // zlib can make no progress here, which in this loop means this chunk's input is
            // spent.
            break;  // needs the next chunk of input
          } else {
            return Negated(STRATA_UNCOMPRESS);
          }
        } while (inflater.avail_in > 0 || output_full);
      }
    }
    // Reported after every read, the final zero-byte read included.
    progress.Report(copied);
  } while (read == kCopyChunkSize);
  // Input ran out in the middle of a zlib stream.
  if (inside_stream) return Negated(STRATA_UNCOMPRESS);  // the last stream is cut off
  // The copy replaces the target's contents: cut off whatever of older,
  // longer contents lies beyond the copied data.
  if (target->WriteBytes(target_id, nullptr, 0) != 0) return Negated(STRATA_WRITEERR);
  return 0;
}

// The lock is recursive, so the nested CreateAndAttach and DetachFile calls take it again without
// blocking.
int32_t TFileList::CopyOut(TAbstractFile* file, int32_t handle_id, int progress_step,
                           TCopyProgress callback, void* callback_data, bool compress,
                           const std::string& target_name, bool target_in_memory) {
  std::lock_guard guard(section_);
  // Only file is checked for null; it must be attached and handle_id must be one of its handles.
  if (file == nullptr) return Negated(STRATA_OSEBADF);
  TAbstractFile* target = nullptr;
  // The target is created exclusive and not temporary, so an open target name fails with an access
  // error before any data moves.
  const int32_t target_id = CreateAndAttach(target_name, {.InMemory = target_in_memory}, target);
  if (target_id < 0) return target_id;
  const int32_t result = CopyChunks(file, handle_id, target, target_id,
                                    compress ? TCopyMode::COMPRESS : TCopyMode::PLAIN,
                                    progress_step, callback, callback_data);
  // The target is detached whether the copy succeeded or not. The detach result is not checked;
  // the copy result is what gets returned.
  DetachFile(target, target_in_memory, target_id);
  return result;
}

int32_t TFileList::CopyIn(TAbstractFile* file, int32_t handle_id, int progress_step,
                          TCopyProgress callback, void* callback_data, bool compress,
                          const std::string& source_name, bool source_in_memory) {
  std::lock_guard guard(section_);
  if (file == nullptr) return Negated(STRATA_OSEBADF);
  TAbstractFile* source = nullptr;
  // The source is requested read-only.
  bool read_only = true;
  bool read_only_by_attribute = false;
  const int32_t source_id =
      AttachFile(source_name, {.InMemory = source_in_memory, .Exclusive = true}, read_only,
                 read_only_by_attribute, source);
  if (source_id < 0) return source_id;
  const int32_t result = CopyChunks(source, source_id, file, handle_id,
                                    compress ? TCopyMode::UNCOMPRESS : TCopyMode::PLAIN,
                                    progress_step, callback, callback_data);
  // As in CopyOut, the source is released whatever the copy returned.
  DetachFile(source, source_in_memory, source_id);
  return result;
}

}  // namespace strata
