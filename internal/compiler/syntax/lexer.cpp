#include "compiler/syntax/lexer.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <array>
#include <string>

#include "common/internal_error.h"

namespace i_tarno_compiler {

namespace {

constexpr std::string_view kNames[] = {
#define TARNO_KIND_NAME(name, text) #name,
#include "compiler/syntax/syntax_kinds.def"
    TARNO_SYNTAX_KINDS(TARNO_KIND_NAME)
#undef TARNO_KIND_NAME
};

constexpr std::string_view kFixedTexts[] = {
#define TARNO_KIND_TEXT(name, text) text,
#include "compiler/syntax/syntax_kinds.def"
    TARNO_SYNTAX_KINDS(TARNO_KIND_TEXT)
#undef TARNO_KIND_TEXT
};

static_assert(std::size(kNames) == kSyntaxKindCount);

}  // namespace

std::string_view debug_name(SyntaxKind kind) { return kNames[static_cast<std::uint16_t>(kind)]; }

std::string_view fixed_text(SyntaxKind kind) { return kFixedTexts[static_cast<std::uint16_t>(kind)]; }

std::string display_name(SyntaxKind kind) {
  auto raw = static_cast<std::uint16_t>(kind);
  if (raw >= static_cast<std::uint16_t>(SyntaxKind::DoubleArrow) &&
      raw <= static_cast<std::uint16_t>(SyntaxKind::Percent))
    return fmt::format("'{}'", fixed_text(kind));
  return std::string(debug_name(kind));
}

void raw_syntax_kind_out_of_range(std::uint16_t raw) {
  i_tarno_common::internal_error("raw syntax kind out of range: " + std::to_string(raw));
}

std::pair<char32_t, std::size_t> decode_utf8(std::string_view text, std::size_t pos) {
  constexpr std::pair<char32_t, std::size_t> kInvalid{0xFFFD, 1};
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char c = byte(pos);
  if (c < 0x80) return {c, 1};
  std::size_t len = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || pos + len > text.size()) return kInvalid;
  char32_t cp = c & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(pos + k) & 0xC0) != 0x80) return kInvalid;
    cp = (cp << 6) | (byte(pos + k) & 0x3F);
  }
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalid;
  return {cp, len};
}

std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    auto [c, len] = decode_utf8(text, pos);
    if (c == 0xFFFD && len == 1) return pos;
    pos += len;
  }
  return std::nullopt;
}

bool is_unicode_whitespace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

// 0x02 and 0x03 are written by the Rust-macro extraction in place of its brackets.
bool is_whitespace(char32_t c) { return c == 0x02 || c == 0x03 || is_unicode_whitespace(c); }

bool is_xid_start(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_START);
}

bool is_xid_continue(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_CONTINUE);
}

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr bool is_ascii_whitespace(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x02 || c == 0x03; }

// The end of the blanks from `pos` on.
std::size_t whitespace_end(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    if (is_ascii_whitespace(text[pos])) {
      ++pos;
      continue;
    }
    if (static_cast<unsigned char>(text[pos]) < 0x80) break;
    auto [c, len] = decode_utf8(text, pos);
    if (!is_whitespace(c)) break;
    pos += len;
  }
  return pos;
}

std::size_t lex_whitespace(std::string_view text) { return whitespace_end(text, 0); }

// The place (counted back from the end) where a block comment's body read from
// `from_end` bytes before the end of `text` ends, past its "*/", or none. The
// body is read left to right in tokens of "/*" (one deeper), "*/" (one
// shallower, or the end at depth 0) and single bytes.
std::optional<std::size_t> comment_body_end_by_scan(std::string_view text, std::size_t from_end) {
  std::size_t depth = 0;
  std::size_t pos = text.size() - from_end;
  while (true) {
    std::size_t star = text.find('*', pos);
    if (star == std::string_view::npos) return std::nullopt;
    if (star > pos && text[star - 1] == '/') {
      ++depth;
      pos = star + 1;
    } else if (star + 1 < text.size() && text[star + 1] == '/') {
      if (depth == 0) return text.size() - (star + 2);
      --depth;
      pos = star + 2;
    } else {
      pos = star + 1;
    }
  }
}

// `comment_body_end_by_scan` for every place of `text`, which runs to the end,
// in one pass from the end: a body read from a place ends past the "*/" there,
// or where the body from the next byte ends, or, from a "/*", where the body
// read from past the nested comment's end ends.
void fill_comment_body_ends(std::string_view text, std::vector<std::uint32_t>& ends) {
  const std::size_t size = text.size();
  ends.assign(size + 1, kNoCommentEnd);
  for (std::size_t from_end = 2; from_end <= size; ++from_end) {
    const char first = text[size - from_end];
    const char second = text[size - from_end + 1];
    if (first == '/' && second == '*') {
      const std::uint32_t nested_end = ends[from_end - 2];
      ends[from_end] = nested_end == kNoCommentEnd ? kNoCommentEnd : ends[nested_end];
    } else if (first == '*' && second == '/') {
      ends[from_end] = static_cast<std::uint32_t>(from_end - 2);
    } else {
      ends[from_end] = ends[from_end - 1];
    }
  }
}

// The end of the body of the comment opened at the start of `text`, counted
// back from the end. A body that runs to the end unterminated is scanned once
// per text: that scan fills the ends of every later body.
std::optional<std::size_t> comment_body_end(std::string_view text, LexerState& state) {
  const std::size_t from_end = text.size() - 2;
  auto& ends = state.comment_body_ends;
  if (from_end < ends.size()) {
    if (ends[from_end] == kNoCommentEnd) return std::nullopt;
    return ends[from_end];
  }
  auto end = comment_body_end_by_scan(text, from_end);
  if (!end && text.size() < kNoCommentEnd) fill_comment_body_ends(text, ends);
  return end;
}

std::size_t lex_comment(std::string_view text, LexerState& state) {
  if (text.size() < 2 || text[0] != '/') return 0;
  if (text[1] == '/') {
    std::size_t end = text.find_first_of("\n\r");
    return end == std::string_view::npos ? text.size() : end;
  }
  if (text[1] != '*' || text.size() <= 2) return 0;
  // Unterminated: the later rules take the '/'.
  auto end = comment_body_end(text, state);
  return end ? text.size() - *end : 0;
}

// Scans a string from `start` (after its opening quote or closing brace).
// A body that runs to the end unterminated makes every later one do so: a later
// one starts past a '"' or '}', which the first read as a byte of its own or
// after a backslash, so it reads the same bytes from there.
std::size_t lex_string_from(std::string_view text, std::size_t start, LexerState& state) {
  if (text.size() - start <= state.unterminated_string_within) return 0;
  auto unterminated = [&] {
    state.unterminated_string_within = text.size() - start;
    return std::size_t{0};
  };
  std::size_t pos = start;
  while (true) {
    std::size_t next = text.find_first_of("\"\\", pos);
    if (next == std::string_view::npos) return unterminated();
    if (text[next] == '"') return next + 1;
    if (next + 1 >= text.size()) return unterminated();  // a backslash as the last byte
    if (text[next + 1] == '{') {
      state.template_string_stack.push_back(0);
      return next + 2;
    }
    pos = next + 1 + decode_utf8(text, next + 1).second;
  }
}

std::size_t lex_string(std::string_view text, LexerState& state) {
  auto& stack = state.template_string_stack;
  if (!stack.empty()) {
    char c = text[0];
    if (c == '}') {
      if (stack.back() == 0) {
        stack.pop_back();
        return lex_string_from(text, 1, state);
      }
      --stack.back();
      return 0;
    }
    if (c == '{') {
      ++stack.back();
      return 0;
    }
    if (c == '"') return lex_string_from(text, 1, state);
    return 0;
  }
  if (text[0] == '"') return lex_string_from(text, 1, state);
  return 0;
}

std::size_t lex_number(std::string_view text) {
  if (!is_ascii_digit(text[0])) return 0;
  std::size_t pos = 1;
  bool seen_dot = false;
  while (pos < text.size()) {
    if (is_ascii_digit(text[pos])) {
      ++pos;
    } else if (text[pos] == '.' && !seen_dot) {
      seen_dot = true;
      ++pos;
    } else {
      break;
    }
  }
  if (pos < text.size() && text[pos] == '%') return pos + 1;
  while (pos < text.size() && is_ascii_alpha(text[pos])) ++pos;
  return pos;
}

struct Operator {
  std::string_view text;
  SyntaxKind kind;
};

constexpr Operator kTwoByteOperators[] = {
    {"<<", SyntaxKind::DoubleLess},   {"+=", SyntaxKind::PlusEqual},  {"-=", SyntaxKind::MinusEqual},
    {"*=", SyntaxKind::StarEqual},    {"/=", SyntaxKind::DivEqual},   {"<=", SyntaxKind::LessEqual},
    {">=", SyntaxKind::GreaterEqual}, {"==", SyntaxKind::EqualEqual}, {"!=", SyntaxKind::NotEqual},
    {":=", SyntaxKind::ColonEqual},   {"=>", SyntaxKind::FatArrow},   {"->", SyntaxKind::Arrow},
    {"||", SyntaxKind::OrOr},         {"&&", SyntaxKind::AndAnd},
};

// Byte -> one-byte punctuation kind, 0 where none (0 is `Error`, never punctuation).
constexpr auto kPunctuation = [] {
  std::array<std::uint16_t, 128> table{};
  for (auto raw = static_cast<std::uint16_t>(SyntaxKind::LBrace);
       raw <= static_cast<std::uint16_t>(SyntaxKind::Percent); ++raw)
    table[static_cast<unsigned char>(kFixedTexts[raw][0])] = raw;
  return table;
}();

std::optional<SyntaxKind> punctuation(char c) {
  auto byte = static_cast<unsigned char>(c);
  if (byte >= kPunctuation.size() || kPunctuation[byte] == 0) return std::nullopt;
  return static_cast<SyntaxKind>(kPunctuation[byte]);
}

// Operators and punctuation, longest first; `text` is not empty.
std::optional<std::pair<std::size_t, SyntaxKind>> lex_operator(std::string_view text) {
  if (text.size() >= 3 && text[0] == '<' && text[1] == '=' && text[2] == '>')
    return std::pair{std::size_t{3}, SyntaxKind::DoubleArrow};
  // Every two-byte operator ends in one of these.
  if (text.size() >= 2 && (text[1] == '=' || text[1] == '<' || text[1] == '>' || text[1] == '|' || text[1] == '&')) {
    for (const Operator& op : kTwoByteOperators)
      if (text[0] == op.text[0] && text[1] == op.text[1]) return std::pair{std::size_t{2}, op.kind};
  }
  if (auto kind = punctuation(text[0])) return std::pair{std::size_t{1}, *kind};
  return std::nullopt;
}

}  // namespace

std::size_t lex_color(std::string_view text) {
  if (text.empty() || text[0] != '#') return 0;
  std::size_t pos = 1;
  while (pos < text.size() && (is_ascii_alpha(text[pos]) || is_ascii_digit(text[pos]))) ++pos;
  return pos;
}

namespace {

// ASCII bytes that continue an identifier.
constexpr auto kIdentifierByte = [] {
  std::array<bool, 128> table{};
  for (int c = 0; c < 128; ++c)
    table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  return table;
}();

// The end of an identifier whose first `pos` bytes are already taken.
std::size_t identifier_end(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      if (!kIdentifierByte[byte]) break;
      ++pos;
      continue;
    }
    auto [c, len] = decode_utf8(text, pos);
    if (c != '-' && !is_xid_continue(c)) break;
    pos += len;
  }
  return pos;
}

}  // namespace

std::size_t lex_identifier(std::string_view text) {
  if (text.empty()) return 0;
  auto [first, first_len] = decode_utf8(text, 0);
  if (first != '_' && !is_xid_start(first)) return 0;
  return identifier_end(text, first_len);
}

namespace {

// The rules in turn, for the first bytes the dispatch on the first byte leaves
// to them; `text` is not empty.
std::optional<std::pair<std::size_t, SyntaxKind>> lex_by_rules(std::string_view text, LexerState& state) {
  if (std::size_t n = lex_whitespace(text)) return std::pair{n, SyntaxKind::Whitespace};
  if (std::size_t n = lex_comment(text, state)) return std::pair{n, SyntaxKind::Comment};
  if (std::size_t n = lex_string(text, state)) return std::pair{n, SyntaxKind::StringLiteral};
  if (std::size_t n = lex_number(text)) return std::pair{n, SyntaxKind::NumberLiteral};
  if (std::size_t n = lex_color(text)) return std::pair{n, SyntaxKind::ColorLiteral};
  if (std::size_t n = lex_identifier(text)) return std::pair{n, SyntaxKind::Identifier};
  return lex_operator(text);
}

}  // namespace

namespace {

// What the first byte of a token decides: the common ASCII cases are lexed
// without trying the rules one by one.
enum class StartKind : std::uint8_t { Other, Letter, Digit, Blank, Punctuation, Brace };

constexpr auto kStartKinds = [] {
  std::array<StartKind, 256> kinds{};
  for (int c = 0; c < 128; ++c) {
    const char byte = static_cast<char>(c);
    if (is_ascii_alpha(byte) || byte == '_')
      kinds[c] = StartKind::Letter;
    else if (is_ascii_digit(byte))
      kinds[c] = StartKind::Digit;
    else if (is_ascii_whitespace(byte))
      kinds[c] = StartKind::Blank;
    // Braces may open or close a template-string placeholder.
    else if (byte == '{' || byte == '}')
      kinds[c] = StartKind::Brace;
    // '/' may open a comment: it takes the full rules.
    else if (kPunctuation[c] != 0 && byte != '/')
      kinds[c] = StartKind::Punctuation;
  }
  return kinds;
}();

// The second bytes of the operators longer than one byte.
constexpr auto kOperatorSecondByte = [] {
  std::array<bool, 256> table{};
  for (const Operator& op : kTwoByteOperators) table[static_cast<unsigned char>(op.text[1])] = true;
  table['='] = true;  // "<=>"
  return table;
}();

// The end of the ASCII blanks from `pos` on, then of any other blanks.
std::size_t blanks_end(std::string_view text, std::size_t pos) {
  while (pos < text.size() && kStartKinds[static_cast<unsigned char>(text[pos])] == StartKind::Blank) ++pos;
  if (pos < text.size() && static_cast<unsigned char>(text[pos]) >= 0x80) return whitespace_end(text, pos);
  return pos;
}

// `kIdentifierByte` over all bytes, so the scan needs no range check.
constexpr auto kAsciiIdentifierByte = [] {
  std::array<bool, 256> table{};
  for (std::size_t c = 0; c < kIdentifierByte.size(); ++c) table[c] = kIdentifierByte[c];
  return table;
}();

// The end of the ASCII identifier bytes from `pos` on, then of any others.
std::size_t identifier_bytes_end(std::string_view text, std::size_t pos) {
  auto continues = [&](std::size_t at) { return kAsciiIdentifierByte[static_cast<unsigned char>(text[at])]; };
  // `end` holds a byte that is no ASCII identifier byte, or is the end.
  auto finish = [&](std::size_t end) {
    if (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) return identifier_end(text, end);
    return end;
  };
  // Four bytes a step while four are left: one bound check for four lookups.
  for (; text.size() - pos >= 4; pos += 4) {
    if (!continues(pos)) return finish(pos);
    if (!continues(pos + 1)) return finish(pos + 1);
    if (!continues(pos + 2)) return finish(pos + 2);
    if (!continues(pos + 3)) return finish(pos + 3);
  }
  while (pos < text.size() && continues(pos)) ++pos;
  return finish(pos);
}

}  // namespace

namespace {

// The token at `pos` (inside `text`): where it ends and its kind, `Error` when
// no rule matches. The one lexer behind both entry points.
inline std::pair<std::size_t, SyntaxKind> next_token(std::string_view text, std::size_t pos, LexerState& state) {
  const auto first = static_cast<unsigned char>(text[pos]);
  // The commonest classes first, each a compare on the byte or its class: a
  // mispredicted compare is known a load sooner than the jump of a switch,
  // which also loads its target.
  if (first <= ' ' && kStartKinds[first] == StartKind::Blank)
    return {blanks_end(text, pos + 1), SyntaxKind::Whitespace};
  if (kStartKinds[first] == StartKind::Punctuation) {
    if (pos + 1 < text.size() && kOperatorSecondByte[static_cast<unsigned char>(text[pos + 1])]) {
      const auto token = *lex_operator(text.substr(pos));
      return {pos + token.first, token.second};
    }
    return {pos + 1, static_cast<SyntaxKind>(kPunctuation[first])};
  }
  if (static_cast<unsigned char>((first | 0x20) - 'a') < 26 || first == '_')
    return {identifier_bytes_end(text, pos + 1), SyntaxKind::Identifier};
  if (static_cast<unsigned char>(first - '0') < 10)
    return {pos + lex_number(text.substr(pos)), SyntaxKind::NumberLiteral};
  if (kStartKinds[first] == StartKind::Brace && state.template_string_stack.empty())
    return {pos + 1, static_cast<SyntaxKind>(kPunctuation[first])};
  const std::string_view rest = text.substr(pos);
  if (const auto token = lex_by_rules(rest, state)) return {pos + token->first, token->second};
  return {pos + decode_utf8(rest, 0).second, SyntaxKind::Error};
}

}  // namespace

std::optional<std::pair<std::size_t, SyntaxKind>> lex_next_token(std::string_view text, LexerState& state) {
  if (text.empty()) return std::nullopt;
  // No rule yields `Error`: it marks a character that starts no token.
  const auto [end, kind] = next_token(text, 0, state);
  if (kind == SyntaxKind::Error) return std::nullopt;
  return std::pair{end, kind};
}

std::size_t lex_tokens(std::string_view text, std::size_t pos, LexerState& state, std::vector<TokenStart>& out,
                       std::size_t count) {
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) {
    const auto [end, kind] = next_token(text, pos, state);
    out.push_back({static_cast<std::uint32_t>(pos), kind});
    pos = end;
  }
  return pos;
}

}  // namespace i_tarno_compiler
