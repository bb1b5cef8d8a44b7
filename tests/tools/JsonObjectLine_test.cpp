// TJsonObjectLine against the document TJson::parse builds from the same
// text: the same members in the same order, the same answer for texts that
// are no object, the same error for texts that are not JSON.
#include "tools/lib/JsonObjectLine.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace strata::tool {
namespace {

// The members of a parsed document, in its order.
std::vector<std::pair<std::string, TJson>> DocumentMembers(const TJson& document) {
  std::vector<std::pair<std::string, TJson>> members;
  for (const auto& item : document.items()) members.emplace_back(item.key(), item.value());
  return members;
}

std::vector<std::pair<std::string, TJson>> LineMembers(const TJsonObjectLine& line) {
  std::vector<std::pair<std::string, TJson>> members;
  for (const TJsonMember& member : line.Members()) members.emplace_back(member.Name, member.Value);
  return members;
}

TEST(JsonObjectLine, ReadsWhatADocumentHolds) {
  struct TCase {
    const char* Name;
    const char* Text;
  };
  const TCase cases[] = {
      {"scalars", R"({"A": 1, "B": -2, "C": 18446744073709551615, "D": 2.5, "E": "x"})"},
      {"null and booleans", R"({"N": null, "T": true, "F": false})"},
      {"empty object", "{}"},
      {"repeated name keeps its first place and last value", R"({"A": 1, "B": 2, "A": 3})"},
      {"nested values", R"({"P": {"base64": "AAAA", "x": [1, {"y": [2, 3]}, []]}, "Q": [[1], 2]})"},
      {"repeated name inside a nested object", R"({"P": {"a": 1, "a": 2}})"},
      {"escapes", R"({"S": "a\"b\\c\u00e9"})"},
      {"array", "[1, 2, {\"A\": 1}]"},
      {"scalar", "7"},
      {"string", "\"text\""},
  };
  TJsonObjectLine line;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TJson document = TJson::parse(c.Text);
    // The same object reused line after line.
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(document.is_object(), line.Parse(c.Text));
      if (document.is_object()) {
        EXPECT_EQ(DocumentMembers(document), LineMembers(line));
      }
    }
  }
}

TEST(JsonObjectLine, RefusesWhatIsNotJsonWithTheParsersMessage) {
  const char* const texts[] = {
      "{\"A\": ", "{\"A\": 1} x", "", "{\"A\": [1, 2}", "{\"A\" 1}", "[1, 2", "{\"A\": 01}",
  };
  TJsonObjectLine line;
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::string expected;
    try {
      [[maybe_unused]] const TJson document = TJson::parse(text);
    } catch (const TJson::parse_error& error) {
      expected = error.what();
    }
    ASSERT_FALSE(expected.empty());
    try {
      line.Parse(text);
      ADD_FAILURE() << "no error";
    } catch (const TJson::parse_error& error) {
      EXPECT_EQ(expected, error.what());
    }
  }
  // A good line after the errors.
  ASSERT_TRUE(line.Parse(R"({"A": 1})"));
  ASSERT_EQ(1u, line.Members().size());
  EXPECT_EQ("A", line.Members()[0].Name);
}

}  // namespace
}  // namespace strata::tool
