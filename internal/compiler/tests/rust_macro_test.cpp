#include <gtest/gtest.h>

#include <string>

#include "compiler/syntax/parser/parser.h"
#include "compiler/syntax/rust_macro.h"

namespace i_tarno_compiler {
namespace {

// The texts of all bodies, separated by "|".
std::string bodies(std::string_view source) {
  std::string out;
  for (ByteRange range : locate_tarno_macro(source)) {
    if (!out.empty()) out += '|';
    out += source.substr(range.start, range.end - range.start);
  }
  return out;
}

TEST(RustMacro, LocateBodies) {
  struct Case {
    std::string_view source, bodies;
  } cases[] = {
      {"tarno!{ A {} }", " A {} "},
      {"tarno![ x ]", " x "},
      {"x tarno ! ( a ( b ) [ ) c", " a ( b ) [ "},
      {"tarno !  { a { b } ] }", " a { b } ] "},
      {"tarno!{a} tarno!{b}", "a|b"},
      {"tarno!{ s: \"}\"; }", " s: \"}\"; "},
      {"tarno!{ a & b }", " a "},
      {"tarno!{ a", " a"},
      {"mytarno!{a}", "a"},
      {"fn f() {}\ntarno!{a}", "a"},
      // Heuristic: a slash, backslash or quote earlier on the line hides the
      // occurrence, and the search goes on at the next line.
      {"// tarno!{a}\ntarno!{b}", "b"},
      {"let s = \"tarno!{a}\";\ntarno!{b}", "b"},
      {"x / 2; tarno!{a}", ""},
      {"x / 2; tarno!{a}\ntarno!{b}", "b"},
      // Without a following line feed only the occurrence itself is skipped.
      {"// tarno!{a} tarno!{b}", "b"},
      {"tarno{a}", ""},
      {"tarno !x {a}", ""},
      {"tarno! <a>", ""},
      {"tarno!{", ""},
      {"tarno!", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(bodies(c.source), c.bodies);
  }
  EXPECT_EQ(locate_tarno_macro("ab tarno!{ x } tarno!(y)"), (std::vector<ByteRange>{{10, 13}, {22, 23}}));
}

TEST(RustMacro, ExtractBlanksEverythingButTheFirstBody) {
  std::string source =
      "fn main() {\n"
      "    tarno!{ A := B {} }\n"
      "    tarno!{ C := D {} }\n"
      "}\n";
  std::string expected = std::string(11, ' ') + "\n" +                     //
                         std::string(10, ' ') + "\x02 A := B {} \x03\n" +  //
                         std::string(23, ' ') + "\n" +                     //
                         " \n";
  EXPECT_EQ(extract_rust_macro(source), expected);
}

TEST(RustMacro, ExtractKeepsOffsetsOfEveryBodyToken) {
  std::string source =
      "// \xC3\xA9t\xC3\xA9\n"
      "tarno! (\n"
      "  #[style = \"fluent\"]\n"
      "  #[include_path = \"a]b\"]\n"
      "  #[other]\n"
      "  export component X { in property <int> v: 42; }\n"
      ")\n"
      "fn x() {}\n";
  std::optional<std::string> extracted = extract_rust_macro(source);
  ASSERT_TRUE(extracted);
  ASSERT_EQ(extracted->size(), source.size());
  for (std::size_t i = 0; i < source.size(); ++i) EXPECT_EQ((*extracted)[i] == '\n', source[i] == '\n') << i;
  // The attributes are gone, "#[other]" is UI text; every significant token
  // sits where it was in the Rust file.
  std::string significant;
  for (const LexedToken& token : lex(*extracted)) {
    if (is_trivia(token.kind)) continue;
    EXPECT_EQ(source.substr(token.offset, token.text.size()), token.text);
    significant += std::string(token.text) + " ";
  }
  EXPECT_EQ(significant, "# [ other ] export component X { in property < int > v : 42 ; } ");
}

TEST(RustMacro, ExtractOfABodyThatRunsToTheEnd) {
  EXPECT_EQ(extract_rust_macro("x tarno!{ a"), std::string(8, ' ') + "\x02 a");
  EXPECT_EQ(extract_rust_macro("tarno!{ a & b }\n"), std::string(6, ' ') + "\x02 a \x03" + std::string(4, ' ') + "\n");
  EXPECT_EQ(extract_rust_macro("fn main() {}"), std::nullopt);
}

// "name@name_start-name_end[start,end)" per attribute, separated by blanks.
std::string attributes(std::string_view body) {
  std::string out;
  for (const MacroAttribute& a : leading_attributes(body)) {
    if (!out.empty()) out += ' ';
    out += std::string(body.substr(a.name_start, a.name_end - a.name_start)) + "@" + std::to_string(a.name_start) +
           "-" + std::to_string(a.name_end) + "[" + std::to_string(a.attribute_start) + "," +
           std::to_string(a.attribute_end) + ")";
  }
  return out;
}

TEST(RustMacro, LeadingAttributes) {
  struct Case {
    std::string_view body, attributes;
  } cases[] = {
      {R"( #[style = "fluent"] #[include_path = "..."] A {})", "style@3-8[1,20) include_path@23-35[21,44)"},
      {R"(#[library_path="x"]#[edition="1"])", "library_path@2-14[0,19) edition@21-28[19,33)"},
      {R"(#[other] #[style = "x"])", ""},
      {R"(#[edition "x"])", ""},
      {R"(#[edition /* c */ = "x"])", "edition@2-9[0,24)"},
      {"# /* c */ [ // x\n style ]", "style@18-23[0,25)"},
      {"// lead\n#[style]", "style@10-15[8,16)"},
      {R"(#[style = "a]b\"]"] X)", "style@2-7[0,19)"},
      {R"(#[style[x]] X)", "style@2-7[0,11)"},
      {R"(#[style = "x")", ""},
      {R"(#[styles = "x"])", ""},
      {R"(#[Style = "x"])", ""},
      {R"(#style)", ""},
      {R"(A {} #[style])", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(attributes(c.body), c.attributes);
  }
}

TEST(RustMacro, SkipWhitespaceAndComments) {
  struct Case {
    std::string_view text;
    std::size_t position, result;
  } cases[] = {
      {"  a", 0, 2},       {"// c\n a", 0, 6},   {"/* a /* b */ c */", 0, 13},  // block comments do not nest
      {"/* open", 0, 7},   {"// end", 0, 6},     {"/**/x", 0, 4},
      {"/*/ x", 0, 5},     {"a  ", 1, 3},        {"x", 5, 1},
      {"/", 0, 0},         {"\t\f\r\n x", 0, 5}, {"\v x", 0, 0},
      {"\xC2\xA0x", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(skip_whitespace_and_comments(c.text, c.position), c.result);
  }
}

TEST(RustMacro, Edition) {
  std::string source = "tarno!{ #[style = \"x\"] #[edition = \"1.2\" ] A {} }";
  auto edition = extract_rust_macro_edition(source);
  ASSERT_TRUE(edition);
  EXPECT_EQ(edition->first, "\"1.2\"");
  EXPECT_EQ(edition->second, (ByteRange{35, 40}));

  // Comments around the value and trailing Unicode blanks are not part of it.
  std::string spaced = "x\ntarno!( #[edition /* a */ = /* b */ 1.3\xE3\x80\x80\t] )";
  auto trimmed = extract_rust_macro_edition(spaced);
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(trimmed->first, "1.3");
  EXPECT_EQ(spaced.substr(trimmed->second.start, trimmed->second.end - trimmed->second.start), "1.3");

  EXPECT_EQ(extract_rust_macro_edition("tarno!{ #[style = \"x\"] A {} }"), std::nullopt);
  EXPECT_EQ(extract_rust_macro_edition("tarno!{ A {} #[edition = \"1\"] }"), std::nullopt);
  EXPECT_EQ(extract_rust_macro_edition("tarno!{ A {} } tarno!{ #[edition = \"1\"] }"), std::nullopt);
  EXPECT_EQ(extract_rust_macro_edition("fn main() {}"), std::nullopt);
  // A ']' inside a comment closes the attribute; the value is then empty.
  auto odd = extract_rust_macro_edition("tarno!{ #[edition = /* ] */ ] }");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->first, "");
}

}  // namespace
}  // namespace i_tarno_compiler
