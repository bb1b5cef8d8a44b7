/*
 * Tests how the terminal prompts write messages and read answers. Every message goes to the error
 * stream as one line behind the "morvasync: " prefix, and OneLine turns line breaks into spaces.
 * With Ask off, GetYesNo and GetOKCancel return true without reading input and echo the assumed
 * answer in brackets. With Ask on, they read one line per question and return false for a refusal,
 * an empty line or end of input.
 */
#include "app/cli/TerminalPrompts.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace morvasync::cli {
namespace {

TEST(TerminalPromptsTest, EveryMessageIsOneLineWithThePrefix) {
  std::istringstream in;
  std::ostringstream err;
  TTerminalPrompts prompts(in, err, {});
  prompts.ErrorMsg("Select Source Project");
  prompts.WarningMsg("Location Tables were created prior.\rUnable to synchronize.");
  EXPECT_EQ(err.str(),
            "morvasync: Select Source Project\n"
            "morvasync: Location Tables were created prior. Unable to synchronize.\n");
  // Each carriage return and each line feed becomes its own space, with none merged, so both
  // "\r\r" and "\r\n" give two spaces.
  EXPECT_EQ(OneLine("a\r\rb\r\nc"), "a  b  c");
}

TEST(TerminalPromptsTest, QuestionsAreAnsweredYesUnlessAsked) {
  // The "n" answer is never read because Ask is off, so both questions still come back true.
  std::istringstream in("n\n");
  std::ostringstream err;
  TTerminalPrompts prompts(in, err, {.Ask = false});
  EXPECT_TRUE(prompts.GetYesNo("Heading", "Sure?\rReally?"));
  EXPECT_TRUE(prompts.GetOKCancel("Ready", "Summary"));
  EXPECT_EQ(err.str(), "morvasync: Heading: Sure? Really? [Yes]\nmorvasync: Ready: Summary [OK]\n");
}

TEST(TerminalPromptsTest, AnswersReadFromTheTerminal) {
  const struct {
    const char* Name;
    const char* Input;
    bool YesNo;
    bool OkCancel;
  } cases[] = {
      {"full words", "yes\nok\n", true, true}, {"first letters in any case", "Y\nO\n", true, true},
      {"yes for OK", "y\nyes\n", true, true},  {"refusals", "no\ncancel\n", false, false},
      {"empty answers", "\n\n", false, false}, {"end of input", "", false, false},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.Input);
    std::ostringstream err;
    // Each case gets fresh streams, so one case's unread answers cannot reach the next.
    TTerminalPrompts prompts(in, err, {.Ask = true});
    EXPECT_EQ(prompts.GetYesNo("H", "Q"), c.YesNo) << c.Name;
    EXPECT_EQ(prompts.GetOKCancel("H", "Q"), c.OkCancel) << c.Name;
    // Only the start of the output is checked: the Yes/No prompt comes first, whatever the case
    // then reads.
    EXPECT_EQ(err.str().rfind("morvasync: H: Q [Yes/No]? ", 0), 0u) << c.Name;
  }
}

}  // namespace
}  // namespace morvasync::cli
