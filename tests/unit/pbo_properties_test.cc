// The property files of an unpacked folder: written and read back to the
// same list, $PBOPREFIX$ as the prefix a modder edits, lines edited on
// Windows, properties that cannot stand on a line.
#include "archive/pbo_properties.h"

#include <gtest/gtest.h>

namespace kolvex {
namespace {

TEST(PboProperties, WrittenAndReadBackInOrder) {
  const PboPropertyList properties = {
      {"prefix", "x\\addon"}, {"product", "arma3"}, {"version", "a=b"}, {"empty", ""},
      {"prefix", "second"}};
  std::string text = formatProperties(properties);
  EXPECT_EQ(text, "prefix=x\\addon\nproduct=arma3\nversion=a=b\nempty=\nprefix=second\n");
  EXPECT_EQ(readPropertyFiles(text, std::nullopt), properties);
  // $PBOPREFIX$ as unpacking writes it: the same list.
  EXPECT_EQ(readPropertyFiles(text, std::string("x\\addon")), properties);
}

TEST(PboProperties, ReadingTheFiles) {
  struct Case {
    const char* what;
    std::optional<std::string> properties;
    std::optional<std::string> prefix;
    PboPropertyList expected;
  };
  const Case cases[] = {
      {"neither file", std::nullopt, std::nullopt, {}},
      {"the prefix file alone, with a line end", std::nullopt, "x\\mod\r\n", {{"prefix", "x\\mod"}}},
      {"an empty prefix file", std::nullopt, " \n", {}},
      {"an edited prefix wins", "a=1\nprefix=old\n", "new", {{"a", "1"}, {"prefix", "new"}}},
      {"the prefix but for blanks keeps its bytes", "prefix=p \n", "p\n", {{"prefix", "p "}}},
      {"a prefix the properties lack comes first", "a=1\n", "p", {{"prefix", "p"}, {"a", "1"}}},
      {"CR LF lines, empty lines, a key alone, no last line end", "a=1\r\n\r\n\nb\nc=3",
       std::nullopt, {{"a", "1"}, {"b", ""}, {"c", "3"}}},
      {"a line without a key is passed over", "=x\na=1\n", std::nullopt, {{"a", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(readPropertyFiles(c.properties, c.prefix), c.expected);
  }
}

TEST(PboProperties, WhatCannotStandOnALineIsLeftOut) {
  EXPECT_FALSE(fitsPropertyLine("a=b", "1"));
  EXPECT_FALSE(fitsPropertyLine("", "1"));
  EXPECT_FALSE(fitsPropertyLine("a", "1\n2"));
  EXPECT_FALSE(fitsPropertyLine("a\r", "1"));
  EXPECT_TRUE(fitsPropertyLine("a", "1=2 \\ x"));
  EXPECT_EQ(formatProperties({{"a=b", "1"}, {"c", "2"}, {"d", "x\ny"}}), "c=2\n");
}

}  // namespace
}  // namespace kolvex
