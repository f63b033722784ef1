/*
 * Pins down the conversions between spellings of a name through tables of input and expected
 * output, and the reading of an identifier from a syntax node. The tables cover leading, doubled
 * and trailing separators, empty input and UTF-8 letters outside ASCII. The node tests build tiny
 * trees with a custom parse rule, and show that the text read is already normalized.
 */
#include <gtest/gtest.h>

#include "compiler/syntax/names.h"
#include "parse_util.h"

namespace i_tarno_compiler {
namespace {

struct NameCase {
  std::string_view in, out;
};

// An underscore becomes a hyphen except at the start, where a hyphen becomes an underscore
// instead: "-foo_x-y" gives "_foo-x-y".
TEST(Names, NormalizeIdentifier) {
  const NameCase cases[] = {
      {"foo_bar", "foo-bar"},
      {"foo-bar", "foo-bar"},
      {"_foo_bar", "_foo-bar"},
      {"-foo", "_foo"},
      {"-foo_x-y", "_foo-x-y"},
      {"a__b", "a--b"},
      {"_", "_"},
      {"-", "_"},
      {"", ""},
      {"x_", "x-"},
      {"\xC3\xA9_\xE2\x82\xAC", "\xC3\xA9-\xE2\x82\xAC"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalize_identifier(c.in), c.out);
  }
}

// Each ASCII capital after the start gets its own hyphen, so a run of capitals is split letter by
// letter. Existing separators stay, hence "Foo_Bar" gives "foo_-bar".
TEST(Names, ToKebabCase) {
  const NameCase cases[] = {
      {"FooBar", "foo-bar"},
      {"fooBar", "foo-bar"},
      {"TextHorizontalAlignment", "text-horizontal-alignment"},
      {"RGBColor", "r-g-b-color"},
      {"Foo_Bar", "foo_-bar"},
      {"already-kebab_1", "already-kebab_1"},
      {"\xC3\x89tatA", "\xC3\x89tat-a"},
      {"", ""},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(to_kebab_case(c.in), c.out);
  }
}

// Hyphens vanish and capitalize a following ASCII letter; a digit or a non-ASCII letter passes
// unchanged, and underscores are kept.
TEST(Names, ToPascalCase) {
  const NameCase cases[] = {
      {"foo-bar", "FooBar"},
      {"foo--bar", "FooBar"},
      {"-foo", "Foo"},
      {"x", "X"},
      {"foo_bar", "Foo_bar"},
      {"foo-1bar", "Foo1bar"},
      {"foo-", "Foo"},
      {"Foo-Bar", "FooBar"},
      {"\xC3\xA9-a",
       "\xC3\xA9"
       "A"},
      {"", ""},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(to_pascal_case(c.in), c.out);
  }
}

TEST(Names, IdentifierTextReadsTheFirstDirectIdentifierToken) {
  // Tokens stay raw children of the Document, so no grammar rule is involved.
  auto flat = testing::parse_with_rule("12 foo_bar baz", [](DefaultParser&) {});
  EXPECT_EQ(identifier_text(flat.root), "foo-bar");

  auto none = testing::parse_with_rule("12 \"s\"", [](DefaultParser&) {});
  EXPECT_EQ(identifier_text(none.root), std::nullopt);

  // An identifier inside a child node is not the node's own.
  auto nested = testing::parse_with_rule("inner outer_x", [](DefaultParser& p) {
    // The node spans this rule's scope, so the one consumed token lands inside it and "outer_x"
    // remains a direct child of the root.
    auto node = p.start_node(SyntaxKind::QualifiedName);
    p.consume();
  });
  EXPECT_EQ(identifier_text(nested.root), "outer-x");
  auto child = testing::find_node(nested.root, SyntaxKind::QualifiedName);
  ASSERT_TRUE(child);
  EXPECT_EQ(identifier_text(*child), "inner");

  auto only_nested = testing::parse_with_rule("inner", [](DefaultParser& p) {
    auto node = p.start_node(SyntaxKind::QualifiedName);
    p.consume();
  });
  EXPECT_EQ(identifier_text(only_nested.root), std::nullopt);
}

}  // namespace
}  // namespace i_tarno_compiler
