// Locating and extracting the `tarno!` macro of a Rust source.
#include "compiler/syntax/rust_macro.h"

#include <algorithm>
#include <array>

#include "compiler/syntax/lexer.h"

namespace i_tarno_compiler {

namespace {

constexpr std::string_view kMacroName = "tarno";

std::size_t skip_blanks(std::string_view text, std::size_t pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
  return pos;
}

// Whether the nearest backslash, line feed, slash or double quote before the
// occurrence is something other than a line feed: then the occurrence most
// likely sits in a comment or string of that line.
bool looks_commented_or_quoted(std::string_view before_occurrence) {
  std::size_t last = before_occurrence.find_last_of("\\\n/\"");
  return last != std::string_view::npos && before_occurrence[last] != '\n';
}

// The end of the body that starts at `body_start`, opened by a bracket of kind
// `open`: the start of the matching closing token. Only brackets of the same
// kind nest; lexing stops at a character the UI language cannot lex.
std::size_t find_body_end(std::string_view text, std::size_t body_start, SyntaxKind open, SyntaxKind close) {
  LexerState state;
  std::size_t level = 0;
  std::size_t pos = body_start;
  while (pos < text.size()) {
    auto token = lex_next_token(text.substr(pos), state);
    if (!token) return pos;
    auto [length, kind] = *token;
    if (kind == open) {
      ++level;
    } else if (kind == close) {
      if (level == 0) return pos;
      --level;
    }
    pos += length;
  }
  return text.size();
}

// The next macro body at or after `begin`, or none; `begin` moves past it.
std::optional<ByteRange> next_macro_body(std::string_view text, std::size_t& begin) {
  while (true) {
    std::size_t occurrence = text.find(kMacroName, begin);
    if (occurrence == std::string_view::npos) return std::nullopt;
    std::size_t after = occurrence + kMacroName.size();
    if (looks_commented_or_quoted(text.substr(begin, occurrence - begin))) {
      std::size_t line_feed = text.find('\n', after);
      begin = line_feed == std::string_view::npos ? after : line_feed;
      continue;
    }
    begin = skip_blanks(text, after);
    if (begin >= text.size() || text[begin] != '!') continue;
    begin = skip_blanks(text, begin + 1);
    // A bracket that is the last character opens nothing.
    if (begin + 1 >= text.size()) continue;
    SyntaxKind open, close;
    switch (text[begin]) {
      case '{': open = SyntaxKind::LBrace, close = SyntaxKind::RBrace; break;
      case '[': open = SyntaxKind::LBracket, close = SyntaxKind::RBracket; break;
      case '(': open = SyntaxKind::LParent, close = SyntaxKind::RParent; break;
      default: continue;
    }
    std::size_t body_start = begin + 1;
    std::size_t body_end = find_body_end(text, body_start, open, close);
    begin = body_end;
    return ByteRange{body_start, body_end};
  }
}

void blank_except_line_feeds(std::string& text, std::size_t start, std::size_t end) {
  for (std::size_t i = start; i < end; ++i)
    if (text[i] != '\n') text[i] = ' ';
}

bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_setting_name(std::string_view name) {
  constexpr std::array<std::string_view, 4> kNames = {"style", "edition", "include_path", "library_path"};
  for (std::string_view known : kNames)
    if (name == known) return true;
  return false;
}

// The position of the ']' that closes the '[' at `open`; brackets inside
// double-quoted strings do not count. None when the text ends first.
std::optional<std::size_t> matching_bracket(std::string_view text, std::size_t open) {
  std::size_t level = 0;
  bool in_string = false;
  for (std::size_t i = open; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[') {
      ++level;
    } else if (c == ']') {
      if (--level == 0) return i;
    }
  }
  return std::nullopt;
}

bool byte_at_is(std::string_view text, std::size_t pos, char c) { return pos < text.size() && text[pos] == c; }

// `end` moved back over trailing Unicode whitespace of text[start, end).
std::size_t trim_end(std::string_view text, std::size_t start, std::size_t end) {
  while (end > start) {
    std::size_t char_start = end - 1;
    while (char_start > start && (static_cast<unsigned char>(text[char_start]) & 0xC0) == 0x80) --char_start;
    auto [c, length] = decode_utf8(text, char_start);
    if (char_start + length != end || !is_unicode_whitespace(c)) break;
    end = char_start;
  }
  return end;
}

}  // namespace

std::vector<ByteRange> locate_tarno_macro(std::string_view rust_source) {
  std::vector<ByteRange> bodies;
  std::size_t begin = 0;
  while (auto body = next_macro_body(rust_source, begin)) bodies.push_back(*body);
  return bodies;
}

std::optional<std::string> extract_rust_macro(std::string rust_source) {
  std::size_t begin = 0;
  std::optional<ByteRange> body = next_macro_body(rust_source, begin);
  if (!body) return std::nullopt;
  blank_except_line_feeds(rust_source, 0, body->start);
  std::string_view body_text = std::string_view(rust_source).substr(body->start, body->end - body->start);
  for (const MacroAttribute& attribute : leading_attributes(body_text))
    blank_except_line_feeds(rust_source, body->start + attribute.attribute_start,
                            body->start + attribute.attribute_end);
  rust_source[body->start - 1] = '\x02';
  if (body->end < rust_source.size()) {
    rust_source[body->end] = '\x03';
    blank_except_line_feeds(rust_source, body->end + 1, rust_source.size());
  }
  return rust_source;
}

std::vector<MacroAttribute> leading_attributes(std::string_view body) {
  std::vector<MacroAttribute> attributes;
  std::size_t pos = 0;
  while (true) {
    std::size_t hash = skip_whitespace_and_comments(body, pos);
    if (!byte_at_is(body, hash, '#')) break;
    std::size_t open = skip_whitespace_and_comments(body, hash + 1);
    if (!byte_at_is(body, open, '[')) break;
    std::size_t name_start = skip_whitespace_and_comments(body, open + 1);
    std::size_t name_end = name_start;
    while (name_end < body.size() && is_name_byte(body[name_end])) ++name_end;
    std::string_view name = body.substr(name_start, name_end - name_start);
    if (!is_setting_name(name)) break;
    if (name == "edition" && !byte_at_is(body, skip_whitespace_and_comments(body, name_end), '=')) break;
    std::optional<std::size_t> close = matching_bracket(body, open);
    if (!close) break;
    attributes.push_back({name_start, name_end, hash, *close + 1});
    pos = *close + 1;
  }
  return attributes;
}

std::size_t skip_whitespace_and_comments(std::string_view text, std::size_t position) {
  std::size_t pos = std::min(position, text.size());
  while (pos < text.size()) {
    char c = text[pos];
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') {
      ++pos;
    } else if (text.substr(pos).starts_with("//")) {
      std::size_t line_feed = text.find('\n', pos + 2);
      pos = line_feed == std::string_view::npos ? text.size() : line_feed;
    } else if (text.substr(pos).starts_with("/*")) {
      std::size_t close = text.find("*/", pos + 2);
      pos = close == std::string_view::npos ? text.size() : close + 2;
    } else {
      break;
    }
  }
  return pos;
}

std::optional<std::pair<std::string, ByteRange>> extract_rust_macro_edition(std::string_view rust_source) {
  std::size_t begin = 0;
  std::optional<ByteRange> body = next_macro_body(rust_source, begin);
  if (!body) return std::nullopt;
  std::string_view body_text = rust_source.substr(body->start, body->end - body->start);
  for (const MacroAttribute& attribute : leading_attributes(body_text)) {
    if (body_text.substr(attribute.name_start, attribute.name_end - attribute.name_start) != "edition") continue;
    std::size_t equal = skip_whitespace_and_comments(body_text, attribute.name_end);
    std::size_t value_end = attribute.attribute_end - 1;  // the closing ']'
    // A comment after the '=' may run past the ']' the bracket matcher chose.
    std::size_t value_start = std::min(skip_whitespace_and_comments(body_text, equal + 1), value_end);
    value_end = trim_end(body_text, value_start, value_end);
    std::string value(body_text.substr(value_start, value_end - value_start));
    return std::pair{std::move(value), ByteRange{body->start + value_start, body->start + value_end}};
  }
  return std::nullopt;
}

}  // namespace i_tarno_compiler
