/*
 * Gives each fuzzing process one scratch directory, plus helpers that read and write whole files
 * and cut a fuzz input into parts. The directory is made on the first call of ScratchFolder,
 * through a function-local static, and is removed by that static's destructor at normal exit.
 * ClearScratchFolder empties the directory between runs but keeps it. SplitInput returns views
 * into the caller's buffer, so its parts stay valid only as long as data does.
 */
#include "fuzz/support/FuzzFolder.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace strata_fuzz {

namespace {

constexpr const char* kMemoryFileSystem = "/dev/shm";

// A memory file system where the host has one: the engine's flushes to disk
// and the creation and removal of files cost nothing there, which keeps the
// file targets fast without changing what they read.
std::filesystem::path ScratchParent() {
  const std::filesystem::path memory = kMemoryFileSystem;
  std::error_code ec;
  // The write check sends a memory file system that exists but is read-only to the temp directory
  // instead. The error_code overload keeps a failing stat from throwing.
  if (std::filesystem::is_directory(memory, ec) && access(memory.c_str(), W_OK) == 0) {
    return memory;
  }
  return std::filesystem::temp_directory_path();
}

class TScratch {
 public:
  TScratch() {
    // mkdtemp fills in the six trailing X's in place, so the pattern must be a mutable buffer. If
    // the folder cannot be made, the process aborts, because no target can run without it.
    std::string pattern = (ScratchParent() / "strata-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) abort();
    // The closing '/' lets callers build file paths by plain concatenation, e.g. ScratchFolder() +
    // "t.db".
    path_ = pattern + "/";
  }
  ~TScratch() {
    std::error_code ec;
    // Removal errors go into ec and are ignored, so the destructor never throws.
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

const std::string& ScratchFolder() {
  // The static is built once, with thread-safe initialisation, and destroyed at normal exit, which
  // removes the folder.
  static const TScratch scratch;
  return scratch.Path();
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ClearScratchFolder() {
  std::error_code ec;
  // On failure the error_code overload yields an empty range. Each entry, file or subdirectory, is
  // removed with all its contents.
  for (const auto& entry : std::filesystem::directory_iterator(ScratchFolder(), ec)) {
    std::filesystem::remove_all(entry.path(), ec);
  }
}

std::vector<std::string_view> SplitInput(const uint8_t* data, size_t size, size_t count) {
  std::vector<std::string_view> parts(count);
  if (count == 0) return parts;
  // Example: count 3 gives an 8-byte prefix holding two lengths; with size 20, the three parts
  // share the remaining 12 bytes.
  const size_t prefix = (count - 1) * kPartLengthBytes;
  if (size < prefix) return parts;
  const char* rest = reinterpret_cast<const char*>(data) + prefix;
  size_t left = size - prefix;
  for (size_t i = 0; i + 1 < count; ++i) {
    const uint8_t* p = data + i * kPartLengthBytes;
    const size_t wanted = static_cast<size_t>(p[0]) | static_cast<size_t>(p[1]) << 8 |
                          static_cast<size_t>(p[2]) << 16 | static_cast<size_t>(p[3]) << 24;
    // Each declared length is clamped to what is left, so 0xFFFFFFFF takes every remaining byte
    // and the later parts come out empty.
    const size_t length = std::min(left, wanted);
    parts[i] = std::string_view(rest, length);
    rest += length;
    left -= length;
  }
  parts[count - 1] = std::string_view(rest, left);
  return parts;
}

}  // namespace strata_fuzz
