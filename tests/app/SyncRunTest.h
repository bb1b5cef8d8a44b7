// The test base of the synchronizer's runs: a Source and a Target project
// in a temporary folder, a recording host, and the run's report read back
// line by line and section by section.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "RecordingView.h"
#include "SyncProjectFixture.h"
#include "TempFolder.h"
#include "app/ProjectSynchronizer.h"

namespace morvasync::testing {

// Change dates of the fixtures: an older and a newer one.
inline constexpr double kOld = 44000.25;
inline constexpr double kNew = 45000.5;

class SyncRunTest : public ::testing::Test {
 protected:
  SyncRunTest()
      : temp_("morvasync-run"),
        source_(temp_.Path() + "/Source"),
        target_(temp_.Path() + "/Target"),
        view_(temp_.Path()) {
    view_.Choice.SourceName = view_.Choice.TargetName = "ProjectName=Test";
    view_.Choice.SourcePath = source_;
    view_.Choice.TargetPath = target_;
  }

  // Creates both projects' tables, replacing what a previous case left.
  void Build(const TProjectShape& target_shape = {}, const TProjectShape& source_shape = {}) {
    std::filesystem::remove_all(source_);
    std::filesystem::remove_all(target_);
    view_.Messages.clear();
    CreateProjectTables(source_, source_shape);
    CreateProjectTables(target_, target_shape);
  }

  // The run's report, line by line; false in `crlf` when a line break is
  // anything but CR LF.
  std::vector<std::string> ReportLines() {
    std::string text = ReadFile(temp_.Path() + "/MORVASYNC.TXT");
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find("\r\n", start);
      EXPECT_NE(end, std::string::npos) << "last line without CR LF";
      if (end == std::string::npos) break;
      lines.push_back(text.substr(start, end - start));
      EXPECT_EQ(lines.back().find('\n'), std::string::npos) << "bare line feed";
      start = end + 2;
    }
    return lines;
  }

  // The lines from the banner with `tag` to the section's closing line.
  // Detail lines are never empty: the section's details lie between the
  // first empty line after the banner and the next one, which comes right
  // before the closing line.
  std::vector<std::string> Section(const std::string& tag) {
    const std::vector<std::string> lines = ReportLines();
    std::vector<std::string> section;
    int empty_lines = 0;
    for (const std::string& line : lines) {
      if (section.empty() && line != kSectionBanner + tag) continue;
      section.push_back(line);
      if (line.empty() && ++empty_lines == 2) continue;
      if (empty_lines == 2) break;
    }
    return section;
  }

  // The last `count` lines of the report.
  std::vector<std::string> LastLines(size_t count) {
    const std::vector<std::string> lines = ReportLines();
    EXPECT_GE(lines.size(), count);
    if (lines.size() < count) return lines;
    return std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(count), lines.end());
  }

  // Runs in the mode asked for and checks what the run may write: never
  // the Source; the Target not at all in report-only mode, and so that
  // every table passes the verifier in update mode.
  void RunCheckingFiles(bool report_only) {
    view_.Choice.ReportOnly = report_only;
    const auto source_files = ProjectFiles(source_);
    const auto target_files = ProjectFiles(target_);
    Run();
    EXPECT_EQ(ProjectFiles(source_), source_files);
    if (report_only) {
      EXPECT_EQ(ProjectFiles(target_), target_files);
    } else {
      EXPECT_THAT(VerifyProject(target_), ::testing::IsEmpty());
    }
  }

  void Run() {
    TProjectSynchronizer synchronizer([] { return int64_t{0}; });
    synchronizer.Run(view_.Choice, view_);
  }

  TTempFolder temp_;
  std::string source_;
  std::string target_;
  TRecordingView view_;
};

}  // namespace morvasync::testing
