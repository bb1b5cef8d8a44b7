// A fresh folder under the temporary-files folder, removed with its content
// when the object goes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace morvasync::testing {

class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvasync-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) Path_ = pattern;
  }
  ~TTempFolder() {
    std::error_code ec;
    if (!Path_.empty()) std::filesystem::remove_all(Path_, ec);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::string& Path() const { return Path_; }
  std::string operator/(const std::string& relative) const { return Path_ + "/" + relative; }

 private:
  std::string Path_;
};

inline void WriteFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A project folder `folder` with DB/UWI.DAT and its settings file holding
// `projdef` as the body of its PROJDEF section.
inline void MakeProject(const std::string& folder, const std::string& projdef) {
  const std::string name = std::filesystem::path(folder).filename().string();
  WriteFile(folder + "/DB/UWI.DAT", "");
  WriteFile(folder + "/" + name + ".ini", "[PROJDEF]\r\n" + projdef);
}

}  // namespace morvasync::testing
