/*
 * Thin wrappers over POSIX and Linux calls: the current directory, the TMPDIR lookup, the kernel
 * thread id and reentrant local time conversion.
 */
#include "platform/HostEnvironment.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace strata {

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // The buffer starts at 4096 bytes and doubles on ERANGE. Any other error, or reaching 1 MiB,
    // gives empty text.
    if (errno != ERANGE || buffer.size() >= (size_t{1} << 20)) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

std::string TemporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  if (dir != nullptr && *dir != '\0') return std::string(dir);
  return "/tmp";
}

int64_t CurrentThreadId() {
  return static_cast<int64_t>(syscall(SYS_gettid));
}

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return std::tm{};
  return local;
}

}  // namespace strata
