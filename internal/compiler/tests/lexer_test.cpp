#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "compiler/syntax/lexer.h"
#include "compiler/syntax/parser/parser.h"

namespace i_tarno_compiler {
namespace {

// "Kind:text" per token, separated by blanks, over a whole text.
std::string lex_all(std::string_view text) {
  std::string out;
  for (const auto& token : lex(text)) {
    if (!out.empty()) out += ' ';
    out += std::string(debug_name(token.kind)) + ":" + std::string(token.text);
  }
  return out;
}

TEST(Lexer, Tokens) {
  struct Case {
    std::string_view text;
    std::string_view tokens;
  } cases[] = {
      {"/* a /* b */ c */x", "Comment:/* a /* b */ c */ Identifier:x"},
      {"/* a", "Div:/ Star:* Whitespace:  Identifier:a"},
      {"// c\r\nx", "Comment:// c Whitespace:\r\n Identifier:x"},
      {"1.5px", "NumberLiteral:1.5px"},
      {"1.5.3", "NumberLiteral:1.5 Dot:. NumberLiteral:3"},
      {"50%", "NumberLiteral:50%"},
      {"1e5", "NumberLiteral:1e NumberLiteral:5"},
      {".5", "Dot:. NumberLiteral:5"},
      {"#", "ColorLiteral:#"},
      {"#ff00ffzz", "ColorLiteral:#ff00ffzz"},
      {"\"abc", "Error:\" Identifier:abc"},
      {"& ^ ~ `", "Error:& Whitespace:  Error:^ Whitespace:  Error:~ Whitespace:  Error:`"},
      {"foo->bar", "Identifier:foo- RAngle:> Identifier:bar"},
      {"foo -> bar", "Identifier:foo Whitespace:  Arrow:-> Whitespace:  Identifier:bar"},
      {"a-b a-1 a-", "Identifier:a-b Whitespace:  Identifier:a-1 Whitespace:  Identifier:a-"},
      {"\"a\\{x}b\"", "StringLiteral:\"a\\{ Identifier:x StringLiteral:}b\""},
      {"\"\\{ {a} }\"",
       "StringLiteral:\"\\{ Whitespace:  LBrace:{ Identifier:a RBrace:} Whitespace:  StringLiteral:}\""},
      {"\"\\{\"n\"}\"", "StringLiteral:\"\\{ StringLiteral:\"n\" StringLiteral:}\""},
      {"<=> << := => -> || && <= >=",
       "DoubleArrow:<=> Whitespace:  DoubleLess:<< Whitespace:  ColonEqual::= Whitespace:  FatArrow:=> Whitespace:  "
       "Arrow:-> Whitespace:  OrOr:|| Whitespace:  AndAnd:&& Whitespace:  LessEqual:<= Whitespace:  GreaterEqual:>="},
      {"\x02\x03\xC2\xA0\xE3\x80\x80", "Whitespace:\x02\x03\xC2\xA0\xE3\x80\x80"},
      {"\xE2\x80\x8B", "Error:\xE2\x80\x8B"},  // zero width space is no whitespace
      {"_x \xC3\xA9t\xC3\xA9", "Identifier:_x Whitespace:  Identifier:\xC3\xA9t\xC3\xA9"},
      {"\xEF\xBB\xBF"
       "a",
       "Whitespace:\xEF\xBB\xBF Identifier:a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lex_all(c.text), c.tokens);
  }
}

// Offset and kind of each token, trying the rules one token at a time.
std::vector<std::pair<std::size_t, SyntaxKind>> lex_one_at_a_time(std::string_view text) {
  std::vector<std::pair<std::size_t, SyntaxKind>> tokens;
  LexerState state;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::string_view rest = text.substr(pos);
    const auto token = lex_next_token(rest, state);
    tokens.emplace_back(pos, token ? token->second : SyntaxKind::Error);
    pos += token ? token->first : decode_utf8(rest, 0).second;
  }
  return tokens;
}

// Offset and kind of each token, lexing `batch` tokens at a time; the batches
// must end exactly at the end of the text.
std::vector<std::pair<std::size_t, SyntaxKind>> lex_in_batches(std::string_view text, std::size_t batch) {
  LexerState state;
  std::vector<TokenStart> tokens;
  std::size_t pos = 0;
  while (pos < text.size()) pos = lex_tokens(text, pos, state, tokens, batch);
  EXPECT_EQ(pos, text.size());
  std::vector<std::pair<std::size_t, SyntaxKind>> lexed;
  for (const auto& token : tokens) lexed.emplace_back(token.offset, token.kind);
  return lexed;
}

// Lexing in batches, as the parser and `lex` do, gives the tokens of one rule
// at a time, whatever the batch size and wherever a batch ends.
TEST(Lexer, BatchesLexAsOneTokenAtATime) {
  const std::string_view texts[] = {
      "/* a /* b */ c */x /* a",
      "// c\r\nx\n\t\v\f\x02 \xC2\xA0y",
      "1.5px 1.5.3 50% 1e5 .5 # #ff00ffzz",
      "\"abc & ^ ~ ` foo->bar foo -> bar a-b a-1 a-",
      "\"a\\{x}b\" \"\\{ {a} }\" \"\\{\"n\"}\" {a} \"\\{ {{b}} }\"",
      "<=> << := => -> || && <= >= += -= *= /= == != a/b/=c",
      "_x \xC3\xA9t\xC3\xA9 \xE2\x80\x8B \xFF\xE3\x80\x80z",
      "x{y}(z)[1];,.?$@|%!<>+-*=:",
      // Names ending at every place of a four-byte step, at a non-ASCII byte
      // that continues them, and at the end of the text.
      "a;ab;abc;abcd;abcde;abcdef;abcdefg;abcdefgh;abcdefghi a-b_c-d_e9",
      "a\xC3\xA9 ab\xC3\xA9 abc\xC3\xA9 abcd\xC3\xA9x abcde\xE2\x80\x8B abcdefghij",
      "abcde",
  };
  for (std::string_view text : texts) {
    SCOPED_TRACE(text);
    const auto expected = lex_one_at_a_time(text);
    std::vector<std::pair<std::size_t, SyntaxKind>> whole;
    std::size_t end = 0;
    for (const auto& token : lex(text)) {
      EXPECT_EQ(token.offset, end);
      EXPECT_EQ(token.text.data(), text.data() + token.offset);
      whole.emplace_back(token.offset, token.kind);
      end = token.offset + token.text.size();
    }
    EXPECT_EQ(end, text.size());
    EXPECT_EQ(whole, expected);
    for (std::size_t batch : {1, 3, 256}) EXPECT_EQ(lex_in_batches(text, batch), expected) << "batch " << batch;
  }
}

// Texts pieced together at random from bytes and pieces each rule treats
// specially lex the same in batches and with `lex` as one token at a time.
TEST(Lexer, RandomTextsLexAsOneTokenAtATime) {
  const std::string_view pieces[] = {
      "a",
      "Z",
      "_",
      "-",
      "9",
      "0",
      ".",
      "%",
      "px",
      " ",
      "  ",
      "\n",
      "\r\n",
      "\t",
      "\x02",
      "\x0B",
      "\xC3\xA9",
      "\xC2\xA0",
      "\xE3\x80\x80",
      "\xE2\x80\x8B",
      "\xFF",
      "\xC3",
      "\"",
      "\\",
      "\\{",
      "{",
      "}",
      "/",
      "*",
      "//",
      "/*",
      "*/",
      "#",
      "<",
      ">",
      "=",
      "!",
      ":",
      "+",
      "|",
      "&",
      "(",
      ")",
      "[",
      "]",
      ";",
      ",",
      "?",
      "@",
      "$",
      "^",
      "~",
      "`",
      "\x01",
      "abcdefghij",
  };
  std::mt19937 random(20261219);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 40);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += pieces[piece(random)];
    SCOPED_TRACE(text);
    const auto expected = lex_one_at_a_time(text);
    std::vector<std::pair<std::size_t, SyntaxKind>> whole;
    for (const auto& token : lex(text)) whole.emplace_back(token.offset, token.kind);
    ASSERT_EQ(whole, expected);
    for (std::size_t batch : {1, 2, 7}) ASSERT_EQ(lex_in_batches(text, batch), expected) << "batch " << batch;
  }
}

// Nested block comments that run to the end unterminated, and unterminated
// strings, are read once per text; each later one still lexes as it would alone.
TEST(Lexer, UnterminatedCommentsAndStrings) {
  struct Case {
    std::string_view text;
    std::string_view tokens;
  } cases[] = {
      {"", ""},
      {"/", "Div:/"},
      {"/*", "Div:/ Star:*"},
      {"/*/", "Div:/ Star:* Div:/"},
      {"*/*", "Star:* Div:/ Star:*"},
      {"/**/", "Comment:/**/"},
      {"/*/**/", "Div:/ Star:* Comment:/**/"},
      {"/*/*/", "Div:/ Star:* Div:/ Star:* Div:/"},
      {"*/*/*/", "Star:* Div:/ Star:* Div:/ Star:* Div:/"},
      {"/* */ */", "Comment:/* */ Whitespace:  Star:* Div:/"},
      // Unterminated from the first opener, ending from the second.
      {"/* /* */", "Div:/ Star:* Whitespace:  Comment:/* */"},
      {"/* /* /* */ */", "Div:/ Star:* Whitespace:  Comment:/* /* */ */"},
      {"/* a /* b /* c */",
       "Div:/ Star:* Whitespace:  Identifier:a Whitespace:  Div:/ Star:* Whitespace:  Identifier:b Whitespace:  "
       "Comment:/* c */"},
      // The body from the last opener starts inside the "*/*/" the body from the
      // first reads as two closers.
      {"/* \"/* /* /* /*\" */*/ x */",
       "Div:/ Star:* Whitespace:  StringLiteral:\"/* /* /* /*\" Whitespace:  Star:* Comment:/*/ x */"},
      {"/* */*/* */", "Comment:/* */ Star:* Comment:/* */"},
      {"\"/*\" x */", "StringLiteral:\"/*\" Whitespace:  Identifier:x Whitespace:  Star:* Div:/"},
      {"\"a /* b\" /* \" */", "StringLiteral:\"a /* b\" Whitespace:  Comment:/* \" */"},
      {"/* \" */ x", "Comment:/* \" */ Whitespace:  Identifier:x"},
      {"\"ab /* c */", "Error:\" Identifier:ab Whitespace:  Comment:/* c */"},
      {"\"\\\"\\\"", "Error:\" Error:\\ Error:\" Error:\\ Error:\""},
      {"\"\\", "Error:\" Error:\\"},
      {"\"\\{\"\\{}}", "StringLiteral:\"\\{ StringLiteral:\"\\{ RBrace:} RBrace:}"},
      {"\"\\{\"\\{}\"}\"", "StringLiteral:\"\\{ StringLiteral:\"\\{ StringLiteral:}\" StringLiteral:}\""},
      {"// a\r\n/* b\r\n*/\r\n", "Comment:// a Whitespace:\r\n Comment:/* b\r\n*/ Whitespace:\r\n"},
      {"/* \xC3\xA9 /* \xE2\x98\x83 */ \xFF",
       "Div:/ Star:* Whitespace:  Identifier:\xC3\xA9 Whitespace:  Comment:/* \xE2\x98\x83 */ Whitespace:  "
       "Error:\xFF"},
      {"/*\xE2\x80\x8B*/", "Comment:/*\xE2\x80\x8B*/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lex_all(c.text), c.tokens);
  }
}

// Offset and kind of each token, each lexed with a state that knows only the
// open template strings, as if it were the first unterminated one of its text.
std::vector<std::pair<std::size_t, SyntaxKind>> lex_each_alone(std::string_view text) {
  std::vector<std::pair<std::size_t, SyntaxKind>> tokens;
  LexerState state;
  for (std::size_t pos = 0; pos < text.size();) {
    LexerState alone;
    alone.template_string_stack = state.template_string_stack;
    const std::string_view rest = text.substr(pos);
    const auto token = lex_next_token(rest, alone);
    state.template_string_stack = alone.template_string_stack;
    tokens.emplace_back(pos, token ? token->second : SyntaxKind::Error);
    pos += token ? token->first : decode_utf8(rest, 0).second;
  }
  return tokens;
}

TEST(Lexer, RandomCommentsAndStringsLexAsEachAlone) {
  const std::string_view pieces[] = {"/", "*", "/*", "*/", "\"", "\\", "\\{", "{", "}", " ", "\n", "a", "\xC3\xA9"};
  std::mt19937 random(20270102);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 60);
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += pieces[piece(random)];
    SCOPED_TRACE(text);
    const auto expected = lex_each_alone(text);
    std::vector<std::pair<std::size_t, SyntaxKind>> whole;
    for (const auto& token : lex(text)) whole.emplace_back(token.offset, token.kind);
    ASSERT_EQ(whole, expected);
    ASSERT_EQ(lex_one_at_a_time(text), expected);
  }
}

TEST(Lexer, NoResultWhereNoRuleMatches) {
  LexerState state;
  EXPECT_FALSE(lex_next_token("", state));
  EXPECT_FALSE(lex_next_token("\"unterminated", state));
  EXPECT_FALSE(lex_next_token("&", state));
  EXPECT_EQ(lex_color("x"), 0u);
  EXPECT_EQ(lex_identifier("1a"), 0u);
}

TEST(SyntaxKindNames, DisplayAndDebugForms) {
  EXPECT_EQ(display_name(SyntaxKind::LBrace), "'{'");
  EXPECT_EQ(display_name(SyntaxKind::Semicolon), "';'");
  EXPECT_EQ(display_name(SyntaxKind::Identifier), "Identifier");
  EXPECT_EQ(display_name(SyntaxKind::Eof), "Eof");
  EXPECT_EQ(display_name(SyntaxKind::DoubleArrow), "'<=>'");
  EXPECT_EQ(debug_name(SyntaxKind::Closure), "Closure");
  EXPECT_EQ(static_cast<int>(SyntaxKind::Document), 46);
  EXPECT_EQ(static_cast<int>(SyntaxKind::Closure), 123);
  EXPECT_EQ(syntax_kind_from_raw(80), SyntaxKind::Expression);
}

TEST(SyntaxKindNamesDeathTest, RawKindOutOfRangeStops) { EXPECT_DEATH(syntax_kind_from_raw(124), "internal error"); }

}  // namespace
}  // namespace i_tarno_compiler
