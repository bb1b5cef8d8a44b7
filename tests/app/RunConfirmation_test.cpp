/*
 * Tests ConfirmRun, which checks a run choice and asks its questions before a synchronization, and
 * the texts OperationsText and RunSummary build for it. A scripted IUserPrompts writes each
 * message or question as one log line and takes its answers from a queue. Each table case then
 * compares both the returned decision and the whole log. This shows which checks and questions
 * ran, in what order, and that nothing follows the first error or refusal.
 */
#include "app/RunConfirmation.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace morvasync {
namespace {

// Records every prompt and answers the questions from a script.
class TScriptedPrompts : public IUserPrompts {
 public:
  // Answers are used front to back, one for each GetYesNo or GetOKCancel call, so a case lists
  // them in the order the questions come.
  explicit TScriptedPrompts(std::deque<bool> answers) : Answers_(std::move(answers)) {}
  void ErrorMsg(const std::string& message) override { Log.push_back("error: " + message); }
  void WarningMsg(const std::string& message) override { Log.push_back("warning: " + message); }
  bool GetYesNo(const std::string& heading, const std::string& message) override {
    Log.push_back("yesno: " + heading + " | " + message);
    return Next();
  }
  // The message is left out of the log, so OK/Cancel entries in the expected logs hold the heading
  // only.
  bool GetOKCancel(const std::string& heading, const std::string&) override {
    Log.push_back("okcancel: " + heading);
    return Next();
  }
  std::vector<std::string> Log;

 private:
  // If the script runs out of answers, the test fails and the question reads as No or Cancel, so a
  // case that scripts too few answers cannot pass by accident.
  bool Next() {
    if (Answers_.empty()) {
      ADD_FAILURE() << "unexpected question";
      return false;
    }
    const bool answer = Answers_.front();
    Answers_.pop_front();
    return answer;
  }
  std::deque<bool> Answers_;
};

// The expected log line for the names question, with "\r" as the line break inside the message.
const std::string kNamesQuestion =
    "yesno: Different Source and Target Names | The source and target project names are "
    "different.\rDo you still want to synchronize these projects?";

// Only Options.Well is set from any_option, so passing false leaves no operation selected and
// makes the choice fail with "Nothing Selected To Update".
TRunChoice Choice(std::string source_name, std::string target_name, bool report_only,
                  bool any_option) {
  TRunChoice c;
  c.SourceName = std::move(source_name);
  c.SourcePath = "/p/Src";
  c.TargetName = std::move(target_name);
  c.TargetPath = "/p/Tgt";
  c.ReportOnly = report_only;
  c.Options.Well = any_option;
  return c;
}

// One table row: the choice, the scripted answers, the exact log expected and whether ConfirmRun
// should return true.
struct TConfirmCase {
  const char* Name;
  TRunChoice Choice;
  std::deque<bool> Answers;
  std::vector<std::string> ExpectedLog;
  bool Runs;
};

// Expected order: missing Source, missing Target, the names question when the names differ, the
// empty-selection check, then "Are You Sure?" in update mode only, then OK/Cancel. When both names
// are empty, only the Source error appears.
TEST(RunConfirmationTest, ChecksAndQuestionsComeInOrderAndStopAtTheFirstRefusal) {
  const std::string a = "ProjectName=A";
  const std::string b = "ProjectName=B";
  const std::vector<TConfirmCase> cases = {
      {"no source", Choice("", b, true, true), {}, {"error: Select Source Project"}, false},
      {"no target", Choice(a, "", true, true), {}, {"error: Select Target Project"}, false},
      {"neither: source reported first",
       Choice("", "", true, false),
       {},
       {"error: Select Source Project"},
       false},
      {"names differ, No", Choice(a, b, true, true), {false}, {kNamesQuestion}, false},
      {"names differ, Yes, nothing selected",
       Choice(a, b, true, false),
       {true},
       {kNamesQuestion, "error: Nothing Selected To Update"},
       false},
      {"equal names: no names question",
       Choice(a, a, true, true),
       {true},
       {"okcancel: Ready to Generate Report"},
       true},
      {"report only, Cancel",
       Choice(a, a, true, true),
       {false},
       {"okcancel: Ready to Generate Report"},
       false},
      {"update asks Are You Sure first, No",
       Choice(a, a, false, true),
       {false},
       {"yesno: Ready to Update Target Project | Are You Sure?"},
       false},
      {"update, Yes then OK",
       Choice(a, a, false, true),
       {true, true},
       {"yesno: Ready to Update Target Project | Are You Sure?",
        "okcancel: Ready to Update Target Project"},
       true},
      {"update, Yes then Cancel",
       Choice(a, a, false, true),
       {true, false},
       {"yesno: Ready to Update Target Project | Are You Sure?",
        "okcancel: Ready to Update Target Project"},
       false},
      {"all questions",
       Choice(a, b, false, true),
       {true, true, true},
       {kNamesQuestion, "yesno: Ready to Update Target Project | Are You Sure?",
        "okcancel: Ready to Update Target Project"},
       true},
      {"names compared with case",
       Choice("ProjectName=a", a, true, true),
       {true, true},
       {kNamesQuestion, "okcancel: Ready to Generate Report"},
       true},
  };
  for (const TConfirmCase& c : cases) {
    // Labels any failure with the case name, since all cases share one test.
    SCOPED_TRACE(c.Name);
    // A fresh script for each case, so no log lines or leftover answers carry over.
    TScriptedPrompts prompts(c.Answers);
    EXPECT_EQ(ConfirmRun(c.Choice, prompts), c.Runs);
    EXPECT_EQ(prompts.Log, c.ExpectedLog);
  }
}

// OperationsText joins the selected operations with "\r\n" in a fixed run order, with no trailing
// break. In the second check ZoneItems is set before WellZone, yet "Update Well Zone" still comes
// first. No selection gives an empty text.
TEST(RunConfirmationTest, OperationsFollowRunOrderNotCheckBoxOrder) {
  TSyncOptions all{true, true, true, true, true, true, true, true};
  EXPECT_EQ(OperationsText(all),
            "Update Well Headers for Existing Wells\r\nUpdate Well Zone\r\nUpdate Locations\r\n"
            "Add New Tops\r\nUpdate Existing Tops\r\nAdd New Zones\r\nAdd New Zone Items\r\n"
            "Update Existing Zone Items");
  TSyncOptions two;
  two.ZoneItems = true;
  two.WellZone = true;
  EXPECT_EQ(OperationsText(two), "Update Well Zone\r\nUpdate Existing Zone Items");
  EXPECT_EQ(OperationsText(TSyncOptions{}), "");
}

// The summary names both projects by their paths, not their names, separated by bare "\r". The
// operations text follows, and the text is the same in report-only and update mode.
TEST(RunConfirmationTest, SummaryNamesBothProjectsAndTheOperations) {
  TRunChoice c = Choice("x", "x", true, false);
  c.Options.Loc = true;
  c.Options.AddTops = true;
  const std::string expected =
      "Target Project : \r/p/Tgt\r\r  will be updated with data from\r\r"
      "Source Project : \r/p/Src\r\rUpdate Locations\r\nAdd New Tops";
  EXPECT_EQ(RunSummary(c), expected);
  c.ReportOnly = false;
  EXPECT_EQ(RunSummary(c), expected);
}

}  // namespace
}  // namespace morvasync
