/*
 * Writes a run's report to one file opened in binary mode, so CR LF goes out unchanged; each
 * failure raises with the file's path.
 */
#include "app/SyncReport.h"

#include <stdexcept>

#include "app/SyncOptions.h"

namespace morvasync {

TSyncReport::TSyncReport(std::string path) : path_(std::move(path)) {
  file_.open(path_, std::ios::binary | std::ios::trunc);
  if (!file_.is_open()) throw std::runtime_error("Cannot create the report file " + path_);
}

TSyncReport::~TSyncReport() {
  if (file_.is_open()) file_.close();
}

void TSyncReport::Line(std::string_view text) {
  if (!file_.is_open()) RaiseWriteError();
  file_.write(text.data(), static_cast<std::streamsize>(text.size()));
  file_ << kLineBreak;
  // Flushing each line lets the check below catch a write error at the line that hit it.
  file_.flush();
  if (!file_) RaiseWriteError();
}

void TSyncReport::Close() {
  if (!file_.is_open()) return;
  file_.close();
  if (file_.fail()) RaiseWriteError();
}

void TSyncReport::RaiseWriteError() const {
  throw std::runtime_error("Cannot write the report file " + path_);
}

}  // namespace morvasync
