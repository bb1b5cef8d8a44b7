// Helpers of the fuzz targets: one scratch folder per fuzzing process, whole
// files written there, and an input cut into the parts a target needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace strata_fuzz {

// The process's scratch folder, with a closing '/'; made on first use (on
// the host's memory file system when it has one) and removed when the
// process ends.
const std::string& ScratchFolder();

// Writes bytes as the whole file (replacing it).
void WriteWholeFile(const std::string& path, std::string_view bytes);
// The whole file's bytes ("" when it cannot be read).
std::string ReadWholeFile(const std::string& path);
// Removes every file of the scratch folder.
void ClearScratchFolder();

// Cuts the input into count parts. Input layout: the lengths of the first
// count - 1 parts (4 bytes each, little-endian; cut to what is left), then
// the parts one after the other, the last taking the rest. Short inputs give
// empty parts.
inline constexpr size_t kPartLengthBytes = 4;
std::vector<std::string_view> SplitInput(const uint8_t* data, size_t size, size_t count);

}  // namespace strata_fuzz
