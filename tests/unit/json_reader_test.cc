// The strict JSON reader the JSON output is checked with: it must refuse
// what a lenient reader would let through.
#include "tools/json_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/json_tree_check.h"
#include "tools/rap_encoder.h"

namespace kolvex::test {
namespace {

// readJson returns its error text, so an empty string means the document was accepted.
TEST(JsonReader, AcceptsTheGrammar) {
  for (const char* text :
       {"{}", " [ ] ", "null", "-0.0", "3.4028235e+38", "1E-5", "\"\\u00e9\\ud83d\\ude00\\/\"",
        "{\"a\": [1, [true, false], {\"a\": null}], \"a\": \"dup\"}", "\"\xC3\xA9\""}) {
    JsonValue value;
    EXPECT_EQ(readJson(text, &value), "") << text;
  }
  JsonValue value;
  ASSERT_EQ(readJson("{\"k\": [1.5, \"x\\n\"], \"k\": 2}", &value), "");
  // ASSERT, because the lines below index both members.
  ASSERT_EQ(value.members.size(), 2u);  // duplicates kept, in order
  // A number is compared by its text as written, a string after its escapes are decoded.
  EXPECT_EQ(value.members[0].second.elements[0].text, "1.5");
  EXPECT_EQ(value.members[0].second.elements[1].text, "x\n");
  EXPECT_EQ(value.members[1].second.text, "2");
}

TEST(JsonReader, RefusesWhatTheGrammarDoesNotAllow) {
  // Among the strings: a raw tab, halves of surrogate pairs on their own, C0 AF (an overlong '/')
  // and E9 without its continuation bytes.
  for (const char* text :
       {"",          "{",           "[1,]",         "{\"a\":1,}",   "{a:1}",    "01",
        "1.",        ".5",          "1e",           "+1",           "NaN",      "\"\t\"",
        "\"\\x41\"", "\"\\ud800\"", "\"\\udc00x\"", "\"\xC0\xAF\"", "\"\xE9\"", "{} {}",
        "[1 2]",     "nul",         "'a'"}) {
    JsonValue value;
    EXPECT_NE(readJson(text, &value), "") << text;
  }
}

// The check against the tree is not vacuous: each change of the document
// is found.
TEST(JsonTreeCheck, FindsEveryKindOfDifference) {
  RapFile file;
  file.addEnum("e", 1);
  ClassBody& a = file.root().addClass("A", "B");
  a.value("f", 0.1f);
  a.array("arr", {1, "s"});
  a.external("X");
  RapTree tree;
  ASSERT_TRUE(readRapTree(file.encode(), &tree));
  const std::string good =
      "{\"#enum\": {\"e\": 1}, \"A\": {\"#base\": \"B\", \"f\": 0.1, \"arr\": [1, \"s\"], "
      "\"X\": {\"#extern\": true}}}";
  // The unchanged document must pass, or the refusals below would prove nothing.
  EXPECT_EQ(checkJsonAgainstTree(good, tree), "");
  // 0.10000001 reads as the float just above 0.1f, and 1.0 equals 1 but is not how an integer is
  // written. The last change leaves a comma after A, so the document is no longer JSON.
  for (const auto& [from, to] :
       std::vector<std::pair<std::string, std::string>>{{"0.1", "0.10000001"},
                                                        {"0.1", "1"},
                                                        {"[1, ", "[1.0, "},
                                                        {"\"s\"", "\"t\""},
                                                        {"\"e\": 1", "\"e\": 2"},
                                                        {"\"#base\": \"B\", ", ""},
                                                        {"#extern", "#delete"},
                                                        {"\"X\"", "\"Y\""},
                                                        {"}}}", "}},}"}}) {
    std::string changed = good;
    // Only the first match changes. A text that is not in the document gives npos, and replace
    // then throws instead of testing an unchanged copy.
    changed.replace(changed.find(from), from.size(), to);
    EXPECT_NE(checkJsonAgainstTree(changed, tree), "") << changed;
  }
}

}  // namespace
}  // namespace kolvex::test
