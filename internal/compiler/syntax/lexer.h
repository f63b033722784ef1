// Token kinds and the lexer of the UI language.
//
// The language has no reserved words: keywords are `Identifier` tokens that the
// grammar recognises by their text. The lexer recognises one token at a time at
// the start of a text and returns only its length, so tokenising is linear and
// copies nothing; the whole-text loop lives in the parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace i_tarno_compiler {

enum class SyntaxKind : std::uint16_t {
#define TARNO_KIND_ENUM(name, text) name,
#include "compiler/syntax/syntax_kinds.def"
  TARNO_SYNTAX_KINDS(TARNO_KIND_ENUM)
#undef TARNO_KIND_ENUM
};

inline constexpr std::uint16_t kSyntaxKindCount = 124;
inline constexpr std::uint16_t kFirstNodeKind = static_cast<std::uint16_t>(SyntaxKind::Document);

// The kind's name, exactly as listed ("LBrace", "Identifier").
std::string_view debug_name(SyntaxKind kind);
// The fixed text in single quotes for the punctuation kinds ("'{'"), else the name.
std::string display_name(SyntaxKind kind);
// The fixed text of a punctuation kind; empty for the others.
std::string_view fixed_text(SyntaxKind kind);
// Converts a raw tree kind back; anything above the last kind is a broken invariant.
[[noreturn]] void raw_syntax_kind_out_of_range(std::uint16_t raw);
// Inline: walks over the tree ask it for every child they pass.
inline SyntaxKind syntax_kind_from_raw(std::uint16_t raw) {
  if (raw >= kSyntaxKindCount) [[unlikely]]
    raw_syntax_kind_out_of_range(raw);
  return static_cast<SyntaxKind>(raw);
}
inline bool is_token_kind(SyntaxKind kind) { return static_cast<std::uint16_t>(kind) < kFirstNodeKind; }
inline bool is_trivia(SyntaxKind kind) { return kind == SyntaxKind::Whitespace || kind == SyntaxKind::Comment; }

// State carried from one token to the next over one text, which must not change
// meanwhile: one counter per open template-string placeholder (innermost last),
// each the number of unclosed '{' seen inside it; and what a scan that ran to
// the end of the text learnt, so that a text of many unterminated comments or
// strings is not scanned to its end again from each of them. Places in the
// text are counted back from its end, as the texts handed to `lex_next_token`
// share the end and not the start.
struct LexerState {
  std::vector<std::uint32_t> template_string_stack;
  // Empty until a block comment first runs unterminated to the end; then, for
  // each place from there on, where a comment body read from that place ends
  // (past its "*/"), or `kNoCommentEnd`. Bodies nest, so one place being
  // unterminated says nothing of a later one: `/* /* */` is unterminated from
  // its first opener and ends from its second.
  std::vector<std::uint32_t> comment_body_ends;
  // A string body read from this close to the end, or closer, is unterminated.
  std::size_t unterminated_string_within = 0;
};

inline constexpr std::uint32_t kNoCommentEnd = 0xFFFFFFFF;

// Recognises one token at the start of `text`: its length (at least 1, ending on
// a character boundary) and kind; none for an empty text or when no rule matches.
std::optional<std::pair<std::size_t, SyntaxKind>> lex_next_token(std::string_view text, LexerState& state);

// Where one token starts and its kind; its text runs to where the next one
// starts. 8 bytes, so that a window of them stays small.
struct TokenStart {
  std::uint32_t offset;
  SyntaxKind kind;
};

// Lexes the tokens of `text` from `pos` on, appending up to `count` of them
// to `out`, and returns where it stopped (the size of `text` at its end). A
// character that starts no token becomes a one-character `Error` token, as
// `lex_next_token` would leave it. `text` must be shorter than 4 GiB.
std::size_t lex_tokens(std::string_view text, std::size_t pos, LexerState& state, std::vector<TokenStart>& out,
                       std::size_t count);

// Length of a colour literal at the start of `text`; 0 unless it starts with '#'.
std::size_t lex_color(std::string_view text);
// Length of an identifier at the start of `text`; 0 when none.
std::size_t lex_identifier(std::string_view text);

// Decodes the UTF-8 character at `pos`: the code point and its length in bytes.
// An invalid sequence (truncated, overlong, a surrogate, above U+10FFFF) reads
// as U+FFFD of length 1; a real U+FFFD is 3 bytes long.
std::pair<char32_t, std::size_t> decode_utf8(std::string_view text, std::size_t pos);

// The offset of the first byte that starts no valid UTF-8 sequence; none for
// valid text.
std::optional<std::size_t> first_invalid_utf8(std::string_view text);

// The White_Space characters of Unicode.
bool is_unicode_whitespace(char32_t c);

}  // namespace i_tarno_compiler
