// TSyncReport: the report file of a run, written line by line. Each line
// ends in carriage return and line feed; the text goes in as the bytes it
// is (the tables' code page).
//
// Invariants: every line written is on disk in order or the write raised;
// after Close nothing more is written.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

namespace morvasync {

class TSyncReport {
 public:
  // Creates (overwrites) the file; raises std::runtime_error when it cannot.
  explicit TSyncReport(std::string path);
  ~TSyncReport();
  TSyncReport(const TSyncReport&) = delete;
  TSyncReport& operator=(const TSyncReport&) = delete;

  // Raises std::runtime_error when the line cannot be written.
  void Line(std::string_view text);
  void Close();
  bool IsOpen() const { return file_.is_open(); }
  const std::string& Path() const { return path_; }

 private:
  [[noreturn]] void RaiseWriteError() const;

  std::string path_;
  std::ofstream file_;
};

}  // namespace morvasync
