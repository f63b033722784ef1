/*
 * Decodes the string and number literals of the language and checks that errors point at the right
 * bytes of the source. Hand-made tokens are laid end to end in a file, one of them goes to the
 * decoder, and the value, the rendered diagnostics or the segments of a source map are compared. A
 * diagnostic is rendered as level@offset+length, so the expected texts carry the whole span. The
 * number and unit tests need no file and work on plain text. The tests share no state but the
 * constant fallback location.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/syntax/literals.h"
#include "parse_util.h"

namespace i_tarno_compiler {
namespace {

using testing::render_diagnostics;

// Tokens of exactly the given kinds and texts, laid end to end in one file, so
// that texts the lexer would split differently (or never produce) can be
// decoded as tokens.
struct Tokens {
  SourceFile file;
  std::optional<SyntaxNode> root;
  std::vector<SyntaxToken> tokens;
};

// The lexer is bypassed: each piece becomes a LexedToken with the kind the caller names, and the
// parser only wraps the row in a Document node. The collected tokens keep the order of the pieces,
// so out.tokens[1] is the second piece, and blanks count as a piece too.
Tokens make_tokens(const std::vector<std::pair<SyntaxKind, std::string>>& pieces,
                   std::string file_name = "/t/a.tarno") {
  std::string text;
  for (const auto& piece : pieces) text += piece.second;
  Tokens out;
  out.file = std::make_shared<const SourceFileInner>(SourcePath::file(file_name), text);
  // Pieces are cut from the text the file holds, not from the local string, so token texts and
  // offsets refer to the same text that locations are measured in.
  std::string_view all = *out.file->text();
  std::vector<LexedToken> lexed;
  std::size_t offset = 0;
  for (const auto& [kind, piece] : pieces) {
    lexed.push_back({kind, all.substr(offset, piece.size()), offset});
    // Offsets are running byte counts: pieces of 2 and 5 bytes start at 0 and 2, and an empty
    // piece shares its offset with the one after it.
    offset += piece.size();
  }
  BuildDiagnostics diags;
  DefaultParser p(std::move(lexed), out.file, diags);
  {
    // The inner block ends the life of the node guard, which closes the Document node before
    // finish() is called.
    auto document = p.start_node(SyntaxKind::Document);
    while (!p.at_end()) p.consume();
  }
  out.root = root_node(p.finish(), out.file);
  for (const auto& element : out.root->children_with_tokens())
    if (auto* token = element.as_token()) out.tokens.push_back(*token);
  return out;
}

// One string-literal token at offset 2, after two blanks.
Tokens literal_at_2(std::string literal) {
  return make_tokens({{SyntaxKind::Whitespace, "  "}, {SyntaxKind::StringLiteral, std::move(literal)}});
}

// No token in these tests reaches offset 100, so error@100+7 in an expected text proves that the
// fallback was used and not a place in a token.
const SourceLocation kFallback{nullptr, {100, 7}};

// A literal may open with a quote or with the brace that ends an interpolation, and may close with
// a quote or with a backslash and brace that start one. So the middle piece of a template keeps
// just the text between, blanks included. The hexadecimal rows show that a plus sign and leading
// zeros are accepted, and that code points are written as UTF-8 of one to four bytes, for example
// e9 as C3 A9.
TEST(Literals, UnescapeValues) {
  struct Case {
    std::string text, value;
  } cases[] = {
      {R"("abc")", "abc"},
      {R"("")", ""},
      {R"(}")", ""},
      {R"("\{)", ""},
      {R"("Hello \{)", "Hello "},
      {R"(} and \{)", " and "},
      {R"(} world")", " world"},
      {R"("a\"b")", "a\"b"},
      {R"("a\\b")", "a\\b"},
      {R"("\n")", "\n"},
      {R"("\u{41}")", "A"},
      {R"("\u{+41}")", "A"},
      {R"("\u{000000041}")", "A"},
      {R"("\u{1F600}")", "\xF0\x9F\x98\x80"},
      {R"("\u{e9}\u{7FF}\u{800}")", "\xC3\xA9\xDF\xBF\xE0\xA0\x80"},
      {"\"\xC3\xA9t\xC3\xA9\\\\\"", "\xC3\xA9t\xC3\xA9\\"},
      {R"("x\u{41}y\n")", "xAy\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The plain and the reporting decoder must agree, so each row runs through both; the second
    // one gets the same text as a token.
    EXPECT_EQ(unescape_string(c.text), c.value);
    Tokens t = literal_at_2(c.text);
    BuildDiagnostics diags;
    EXPECT_EQ(unescape_string_reporting(t.tokens[1], diags, kFallback), c.value);
    EXPECT_TRUE(diags.empty());
  }
}

// Rows with an empty diagnostic are valid literals that sit beside their broken neighbours.
// Delimiters are taken off before escapes are read: in the row with a, two backslashes and a
// brace, the second backslash belongs to the closing delimiter, which leaves a lone backslash at
// 2+2 and a span of one byte. A newline is reported ahead of a bad escape or a missing end quote.
// Nine hexadecimal digits such as 100000000 exceed 32 bits and count as bad hexadecimal, while
// 110000 parses and fails as a code point.
TEST(Literals, UnescapeErrorsPointIntoTheToken) {
  // The token starts at offset 2, so every position below is 2 plus the
  // offset within the token.
  struct Case {
    std::string text, diagnostic;
  } cases[] = {
      {R"("abc)", "error@2+0: Cannot parse string literal\n"},
      {R"(")", "error@2+0: Cannot parse string literal\n"},
      {R"(}")", ""},
      {R"(x")", "error@2+0: Cannot parse string literal\n"},
      {R"(}\{)", ""},
      {R"(\{)", "error@2+0: Cannot parse string literal\n"},
      {R"("a{)", "error@2+0: Cannot parse string literal\n"},
      {"\"a\nb\"", "error@2+0: Newline in string literal\n"},
      {"\"a\\u{zz}\n", "error@2+0: Newline in string literal\n"},
      {R"("\t")", "error@3+2: Unknown escape sequence. Use '\\\\' to escape a literal backslash\n"},
      {"\"a\\\xC3\xA9\"", "error@4+3: Unknown escape sequence. Use '\\\\' to escape a literal backslash\n"},
      {R"("a\")", "error@4+1: Unknown escape sequence. Use '\\\\' to escape a literal backslash\n"},
      {R"("a\\{)", "error@4+1: Unknown escape sequence. Use '\\\\' to escape a literal backslash\n"},
      {R"("\u41")", "error@5+0: Invalid unicode escape: expected '{'\n"},
      {R"("\u")", "error@5+0: Invalid unicode escape: expected '{'\n"},
      {R"("\u{41")", "error@5+0: Unterminated unicode escape\n"},
      {R"("\u{41\{)", "error@5+0: Unterminated unicode escape\n"},
      {R"("\u{}")", "error@6+0: Invalid hexadecimal in unicode escape\n"},
      {R"("\u{-1}")", "error@6+2: Invalid hexadecimal in unicode escape\n"},
      {R"("\u{+}")", "error@6+1: Invalid hexadecimal in unicode escape\n"},
      {R"("\u{4g}")", "error@6+2: Invalid hexadecimal in unicode escape\n"},
      {R"("\u{100000000}")", "error@6+9: Invalid hexadecimal in unicode escape\n"},
      {R"("\u{D800}")", "error@6+4: Invalid unicode code point\n"},
      {R"("\u{DFFF}")", "error@6+4: Invalid unicode code point\n"},
      {R"("\u{110000}")", "error@6+6: Invalid unicode code point\n"},
      {R"("ok\u{41}\q")", "error@11+2: Unknown escape sequence. Use '\\\\' to escape a literal backslash\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Tokens t = literal_at_2(c.text);
    BuildDiagnostics diags;
    std::optional<std::string> reported = unescape_string_reporting(t.tokens[1], diags, kFallback);
    EXPECT_EQ(render_diagnostics(diags), c.diagnostic);
    // An empty expected text means success, and then both decoders must return a value; otherwise
    // both must return nothing.
    bool ok = c.diagnostic.empty();
    EXPECT_EQ(reported.has_value(), ok);
    EXPECT_EQ(unescape_string(c.text).has_value(), ok);
    // The rendered text holds only offsets, so the file of the location is compared on its own.
    if (!diags.empty()) {
      EXPECT_EQ(diags.diagnostics()[0].location.source_file, t.file);
    }
  }
  // The empty string has no delimiters to take off and fails like any malformed literal.
  EXPECT_EQ(unescape_string(""), std::nullopt);
}

// With no token there is no position to derive, so the error takes the fallback span as it stands.
TEST(Literals, UnescapeReportingWithoutTokenUsesFallback) {
  BuildDiagnostics diags;
  EXPECT_EQ(unescape_string_reporting(std::nullopt, diags, kFallback), std::nullopt);
  EXPECT_EQ(render_diagnostics(diags), "error@100+7: Cannot parse string literal\n");
}

// A token of no length still has a place in the file, so the error lands at offset 2 with length 0
// and not at the fallback. The identifier after it starts at the same offset 2.
TEST(Literals, UnescapeReportingOfAnEmptyToken) {
  Tokens t =
      make_tokens({{SyntaxKind::Whitespace, "  "}, {SyntaxKind::StringLiteral, ""}, {SyntaxKind::Identifier, "x"}});
  BuildDiagnostics diags;
  EXPECT_EQ(unescape_string_reporting(t.tokens[1], diags, kFallback), std::nullopt);
  EXPECT_EQ(render_diagnostics(diags), "error@2+0: Cannot parse string literal\n");
}

// Each segment prints as its offset in the decoded text, then its offset in the source. The file
// is left out, so tests that care about it compare source_file themselves.
std::string render_segments(const StringLiteralSourceMap& map) {
  std::string out;
  for (const auto& s : map.segments)
    out += "(" + std::to_string(s.text_offset) + "," + std::to_string(s.source_offset) + ")";
  return out;
}

// A segment starts wherever decoded and source offsets stop advancing together: at the run before
// an escape, at the escape, and at the run after it. The newline is decoded byte 2 but takes
// source bytes 5 and 6, so the next run pairs 3 with 7.
TEST(Literals, SourceMapSegmentsAndReports) {
  // Token at S = 2: 2 quote, 3 a, 4 b, 5 backslash, 6 n, 7 c, 8 d, 9 quote.
  Tokens t = literal_at_2(R"("ab\ncd")");
  StringLiteralSourceMap map;
  BuildDiagnostics diags;
  ASSERT_TRUE(map.push(t.tokens[1], diags));
  EXPECT_EQ(map.text, "ab\ncd");
  EXPECT_EQ(render_segments(map), "(0,3)(2,5)(3,7)");
  for (const auto& s : map.segments) EXPECT_EQ(s.source_file, t.file);

  // A report finds the segment that holds the start and adds the distance into it: decoded offset
  // 4 lies in (3,7), so the source offset is 7 + (4 - 3) = 8, and the length is 5 - 4 = 1.
  map.report(diags, "in cd", 4, 5, kFallback);
  map.report(diags, "at the escape", 2, 3, kFallback);
  map.report(diags, "in ab", 0, 2, kFallback);
  // An end before the start gives a length of zero rather than a negative or wrapped one; the
  // start is still mapped.
  map.report(diags, "backwards", 4, 1, kFallback);
  EXPECT_EQ(render_diagnostics(diags),
            "error@8+1: in cd\n"
            "error@5+1: at the escape\n"
            "error@3+2: in ab\n"
            "error@8+0: backwards\n");
}

// Two escapes in a row get a segment each, with no empty run recorded between them.
TEST(Literals, SourceMapAdjacentEscapesAndUnicode) {
  // 2 quote, 3 backslash u{E9} (6 bytes, decodes to 2), 9 backslash n, 11 x, 12 quote.
  Tokens t = literal_at_2(R"("\u{E9}\nx")");
  StringLiteralSourceMap map;
  BuildDiagnostics diags;
  ASSERT_TRUE(map.push(t.tokens[1], diags));
  EXPECT_EQ(map.text, "\xC3\xA9\nx");
  EXPECT_EQ(render_segments(map), "(0,3)(2,9)(3,11)");
  // A range over escapes is measured in decoded bytes.
  map.report(diags, "all", 0, 4, kFallback);
  // The span starts at source offset 3 but is 4 long, the decoded size, although the source of
  // those characters takes 9 bytes.
  EXPECT_EQ(render_diagnostics(diags), "error@3+4: all\n");
}

// Text offsets run on over all pushed tokens while source offsets restart with each token's own
// file. That is why every segment carries its file: the last two have source offsets 8 and 6, in
// different files.
TEST(Literals, SourceMapOfSeveralTokens) {
  // A template string split into pieces, then a literal from another file.
  Tokens first = make_tokens(
      {{SyntaxKind::StringLiteral, R"("a\{)"}, {SyntaxKind::Identifier, "x"}, {SyntaxKind::StringLiteral, R"(}\"b")"}});
  Tokens second =
      make_tokens({{SyntaxKind::Whitespace, "     "}, {SyntaxKind::StringLiteral, R"("cd")"}}, "/t/b.tarno");
  StringLiteralSourceMap map;
  BuildDiagnostics diags;
  ASSERT_TRUE(map.push(first.tokens[0], diags));
  ASSERT_TRUE(map.push(first.tokens[2], diags));
  ASSERT_TRUE(map.push(second.tokens[1], diags));
  EXPECT_EQ(map.text, "a\"bcd");
  // first token at 0: a at 1; second at 5: backslash at 6, b at 8; third at 5: c at 6.
  EXPECT_EQ(render_segments(map), "(0,1)(1,6)(2,8)(3,6)");
  // The size is asserted first because the next lines index into the vector.
  ASSERT_EQ(map.segments.size(), 4u);
  EXPECT_EQ(map.segments[2].source_file, first.file);
  EXPECT_EQ(map.segments[3].source_file, second.file);
  // Decoded offset 4 is one past the start of segment (3,6), which gives 7 in the second file.
  map.report(diags, "d", 4, 5, kFallback);
  EXPECT_EQ(render_diagnostics(diags), "error@7+1: d\n");
  EXPECT_EQ(diags.diagnostics()[0].location.source_file, second.file);
}

// A failed push takes back the text it added but not the segments. The literal starts with ab at
// text offset 2, after the earlier xy, and its newline is at 4. The run cd before the bad escape
// has no segment; it would have been (5,7).
TEST(Literals, SourceMapFailedPushRestoresTextKeepsEarlierSegments) {
  Tokens ok = literal_at_2(R"("xy")");
  Tokens bad = literal_at_2(R"("ab\ncd\q")");
  StringLiteralSourceMap map;
  BuildDiagnostics diags;
  ASSERT_TRUE(map.push(ok.tokens[1], diags));
  EXPECT_FALSE(map.push(bad.tokens[1], diags));
  EXPECT_EQ(map.text, "xy");
  // The run before the escape and the escape itself were recorded before the
  // failure and stay.
  EXPECT_EQ(render_segments(map), "(0,3)(2,3)(4,5)");
  EXPECT_EQ(render_diagnostics(diags),
            "error@9+2: Unknown escape sequence. Use '\\\\' to escape a literal backslash\n");
}

// With no segment to measure from, a report can only use the fallback, whatever range it is given.
TEST(Literals, SourceMapWithoutSegmentsReportsAtFallback) {
  StringLiteralSourceMap map;
  BuildDiagnostics diags;
  map.report(diags, "nothing here", 0, 3, kFallback);
  // An empty literal adds no segment either.
  Tokens empty = literal_at_2(R"("")");
  // An empty literal is still a successful push, so a caller can't take the return value as a sign
  // that a segment exists.
  ASSERT_TRUE(map.push(empty.tokens[1], diags));
  EXPECT_TRUE(map.segments.empty());
  map.report(diags, "still nothing", 0, 0, kFallback);
  EXPECT_EQ(render_diagnostics(diags), "error@100+7: nothing here\nerror@100+7: still nothing\n");
}

// Digits are wanted on one side of the point only, so both .5 and 1. are numbers, and leading
// zeros do not change the base: 007 is 7.
TEST(Literals, ParseNumberLiteral) {
  struct Case {
    std::string text;
    double value;
    WrittenUnit unit;
  } cases[] = {
      {"10px", 10, WrittenUnit::Px},   {"1.5", 1.5, WrittenUnit::None},     {"50%", 50, WrittenUnit::Percent},
      {".5s", 0.5, WrittenUnit::S},    {"1.", 1, WrittenUnit::None},        {"0", 0, WrittenUnit::None},
      {"007ms", 7, WrittenUnit::Ms},   {"2phx", 2, WrittenUnit::Phx},       {"1cm", 1, WrittenUnit::Cm},
      {"1mm", 1, WrittenUnit::Mm},     {"1in", 1, WrittenUnit::In},         {"1pt", 1, WrittenUnit::Pt},
      {"1rem", 1, WrittenUnit::Rem},   {"90deg", 90, WrittenUnit::Deg},     {"1grad", 1, WrittenUnit::Grad},
      {"1turn", 1, WrittenUnit::Turn}, {"3.25rad", 3.25, WrittenUnit::Rad}, {"0.1", 0.1, WrittenUnit::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = parse_number_literal(c.text);
    ASSERT_TRUE(result.has_value()) << result.error();
    // Values are compared exactly, so 0.1 must come out as the same double the C++ literal gives.
    EXPECT_EQ(result->first, c.value);
    EXPECT_EQ(result->second, c.unit);
  }
  // Out-of-range numbers are not errors: 400 nines exceed the largest double and become infinity,
  // and 1e-401 is too small and becomes zero.
  EXPECT_EQ(parse_number_literal(std::string(400, '9'))->first, std::numeric_limits<double>::infinity());
  EXPECT_EQ(parse_number_literal("0." + std::string(400, '0') + "1")->first, 0.0);
}

// The number is judged before the unit, so px alone and 1.2.3px fail as numbers although px is a
// valid unit. Whatever follows the number is the unit, exactly as written: a blank becomes part of
// it, case matters, and the e of 1e3 starts a unit since there are no exponents.
TEST(Literals, ParseNumberLiteralErrors) {
  const std::string valid = "Valid units are: %, phx, px, cm, mm, in, pt, rem, s, ms, deg, grad, turn, rad";
  struct Case {
    std::string text, error;
  } cases[] = {
      {"5PX", "Invalid unit 'PX'. " + valid},     {"1e3", "Invalid unit 'e3'. " + valid},
      {"1.5 px", "Invalid unit ' px'. " + valid}, {"1%%", "Invalid unit '%%'. " + valid},
      {"1.2.3", "Cannot parse number literal"},   {"1.2.3px", "Cannot parse number literal"},
      {"px", "Cannot parse number literal"},      {".", "Cannot parse number literal"},
      {".px", "Cannot parse number literal"},     {"", "Cannot parse number literal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = parse_number_literal(c.text);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
}

// The first unit in both lists has an empty text, hence the leading comma. Units such as cm, s or
// turn exist only in the written form.
TEST(Units, TextForms) {
  std::string written;
  for (WrittenUnit unit : kWrittenUnits) written += std::string(unit_text(unit)) + ",";
  EXPECT_EQ(written, ",%,phx,px,cm,mm,in,pt,rem,s,ms,deg,grad,turn,rad,");
  std::string canonical;
  for (Unit unit : kUnits) canonical += std::string(unit_text(unit)) + ",";
  EXPECT_EQ(canonical, ",%,phx,px,rem,ms,deg,");
  // Ties the enumerator to its position in the canonical list, so a unit added before deg fails
  // here.
  EXPECT_EQ(static_cast<int>(Unit::Deg), 6);
  EXPECT_EQ(written_unit_from_text(""), WrittenUnit::None);
  EXPECT_EQ(written_unit_from_text("turn"), WrittenUnit::Turn);
  // Unknown text gives no value, which differs from the empty text, a valid way to write no unit.
  EXPECT_EQ(written_unit_from_text("Px"), std::nullopt);
}

}  // namespace
}  // namespace i_tarno_compiler
