#include "fuzz/support/FuzzFolder.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace strata_fuzz {

namespace {

class TScratch {
 public:
  TScratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "strata-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) abort();
    path_ = pattern + "/";
  }
  ~TScratch() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

const std::string& ScratchFolder() {
  static const TScratch scratch;
  return scratch.Path();
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void ClearScratchFolder() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(ScratchFolder(), ec)) {
    std::filesystem::remove_all(entry.path(), ec);
  }
}

std::vector<std::string_view> SplitInput(const uint8_t* data, size_t size, size_t count) {
  std::vector<std::string_view> parts(count);
  if (count == 0) return parts;
  const size_t prefix = (count - 1) * kPartLengthBytes;
  if (size < prefix) return parts;
  const char* rest = reinterpret_cast<const char*>(data) + prefix;
  size_t left = size - prefix;
  for (size_t i = 0; i + 1 < count; ++i) {
    const uint8_t* p = data + i * kPartLengthBytes;
    const size_t wanted = static_cast<size_t>(p[0]) | static_cast<size_t>(p[1]) << 8 |
                          static_cast<size_t>(p[2]) << 16 | static_cast<size_t>(p[3]) << 24;
    const size_t length = std::min(left, wanted);
    parts[i] = std::string_view(rest, length);
    rest += length;
    left -= length;
  }
  parts[count - 1] = std::string_view(rest, left);
  return parts;
}

}  // namespace strata_fuzz
