// The tokens the parser reads: a window over the lexed text, and the parser's
// place in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/internal_error.h"
#include "compiler/syntax/lexer.h"

namespace i_tarno_compiler {

// One lexed token: its kind, its text (a view into the source file's text) and
// its byte offset.
struct LexedToken {
  SyntaxKind kind = SyntaxKind::Eof;
  std::string_view text;
  std::size_t offset = 0;
};

// Splits a whole text into tokens: a leading byte order mark becomes whitespace,
// a character that starts no token becomes a one-character `Error` token. The
// tokens view `text`, which must outlive them.
std::vector<LexedToken> lex(std::string_view text);

// Tokens are kept as offset and kind, 8 bytes each, and a text is lexed as the
// parser goes: only a window around the cursor is kept, so a large document's
// tokens never sit in memory all at once and its text is read while it is
// still in the caches. The text of a token runs from its offset to the next
// one's: the last entry is an end marker, an `Eof` at the end of what is
// lexed, so every token has a next one and scans over trivia stop there
// without a bound check. Token vectors whose texts do not lie back to back in
// one text are described over a copy of their texts that does, and keep the
// tokens as given for lookups. Indices are absolute; the end marker's index is
// the count of tokens lexed so far.
class TokenSource {
 public:
  explicit TokenSource(std::vector<LexedToken> tokens);
  // Lexes `text` as it is read; the text must outlive the source.
  explicit TokenSource(std::string_view text);
  TokenSource(const TokenSource&) = delete;
  TokenSource& operator=(const TokenSource&) = delete;

  // The text every token lies in, back to back.
  std::string_view text() const { return text_of_tokens_; }

  // The next token to add to the tree, which may be trivia.
  std::size_t cursor() const { return cursor_; }
  // The first significant token at or after the cursor (the end marker at the
  // end) and its kind (`Eof` at the end): kept up to date as the cursor moves,
  // so that asking for the current token never rescans the trivia.
  std::size_t current() const { return current_; }
  SyntaxKind current_kind() const { return current_kind_; }
  bool current_is_end() const { return current_ == lexed_count_; }
  bool at_end() const { return !has_token(cursor_); }
  // Past one trivia token at the cursor.
  void step_cursor() { ++cursor_; }
  // Past the current significant token, to the next one.
  void step_past_current() {
    cursor_ = current_ + 1;
    current_ = significant_from(cursor_);
    current_kind_ = kind_at(current_);
  }

  // The offset just past the last token: where the input ends.
  std::size_t end_offset() const { return loose_tokens_.empty() ? lexed_end_ : loose_end_; }
  // Token `i` exists (lexing up to it when needed).
  bool has_token(std::size_t i) const { return i < lexed_count_ || lex_up_to(i); }
  // `i` must exist or be the end marker.
  SyntaxKind kind_at(std::size_t i) const { return tokens_[i - first_].kind; }
  // Token `i`, which must exist, as the tree takes it.
  LexedToken existing_token(std::size_t i) const {
    const TokenStart* token = &tokens_[i - first_];
    const std::uint32_t start = token[0].offset;
    return {token[0].kind, std::string_view(base_ + (start - base_offset_), token[1].offset - start), start};
  }
  // Token `i` as given; the empty `Eof` token past the end.
  LexedToken token_at(std::size_t i) const {
    if (!has_token(i)) return {};
    if (!loose_tokens_.empty()) return loose_tokens_[i];
    return existing_token(i);
  }
  // The first significant token from `i` on (the end marker at the end),
  // lexing as far as needed.
  std::size_t significant_from(std::size_t i) const {
    while (true) {
      // The end marker is not trivia, so the scan needs no bound.
      const TokenStart* token = &tokens_[i - first_];
      while (is_trivia(token->kind)) {
        ++token;
        ++i;
      }
      if (i < lexed_count_ || !lex_up_to(i)) return i;
    }
  }
  // The n-th significant token after the current one (0 is the current one),
  // or the end marker.
  std::size_t nth_index(std::size_t n) const {
    std::size_t index = current_;
    for (; n > 0 && index != lexed_count_; --n) index = significant_from(index + 1);
    return index;
  }
  void check_not_dropped(std::size_t i) const {
    if (i < first_) i_tarno_common::internal_error("lookahead used after the parser moved past it");
  }

 private:
  static constexpr std::size_t kWindow = 4096;  // tokens behind the cursor before they are dropped
  static constexpr std::size_t kBatch = 256;    // tokens lexed at a time

  bool lex_up_to(std::size_t i) const;
  // Forgets the tokens behind the cursor; they are never read again.
  void drop_consumed() const;

  mutable std::vector<TokenStart> tokens_;
  std::vector<LexedToken> loose_tokens_;
  std::string loose_text_;  // their texts back to back, which `tokens_` then describes
  std::size_t loose_end_ = 0;  // the end of the last token as given
  std::string_view text_of_tokens_;
  const char* base_ = nullptr;  // where the text at offset `base_offset_` lies
  std::uint32_t base_offset_ = 0;
  mutable std::size_t first_ = 0;        // index of tokens_[0]
  mutable std::size_t lexed_count_ = 0;  // first_ + tokens_.size() - 1: the end marker is no token
  // Lexing state of a text lexed as the parser goes.
  std::string_view text_;
  mutable std::size_t lexed_end_ = 0;
  mutable LexerState lexer_state_;
  mutable bool lexed_all_ = true;
  std::size_t cursor_ = 0;
  std::size_t current_ = 0;
  SyntaxKind current_kind_ = SyntaxKind::Eof;
};

}  // namespace i_tarno_compiler
