#include "compiler/syntax/parser/token_source.h"

#include <limits>
#include <utility>

#include "common/internal_error.h"

namespace i_tarno_compiler {

namespace {

// A text too long for the batch lexer's offsets, one token at a time.
std::vector<LexedToken> lex_one_at_a_time(std::string_view text, std::size_t pos, std::vector<LexedToken> tokens) {
  LexerState state;
  while (pos < text.size()) {
    std::string_view rest = text.substr(pos);
    auto token = lex_next_token(rest, state);
    const std::size_t len = token ? token->first : decode_utf8(rest, 0).second;
    tokens.push_back({token ? token->second : SyntaxKind::Error, rest.substr(0, len), pos});
    pos += len;
  }
  return tokens;
}

}  // namespace

std::vector<LexedToken> lex(std::string_view text) {
  std::vector<LexedToken> tokens;
  std::size_t pos = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    tokens.push_back({SyntaxKind::Whitespace, text.substr(0, 3), 0});
    pos = 3;
  }
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) return lex_one_at_a_time(text, pos, std::move(tokens));
  // The batch lexer the parser uses, in one batch: it picks the rule from the
  // first byte instead of trying them in turn. Dense sources run at under three
  // bytes a token; an unused reserve is not touched.
  std::vector<TokenStart> starts;
  starts.reserve(text.size() / 2 + 1);
  LexerState state;
  lex_tokens(text, pos, state, starts, text.size());
  tokens.reserve(tokens.size() + starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t offset = starts[i].offset;
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1].offset : text.size();
    tokens.push_back({starts[i].kind, text.substr(offset, end - offset), offset});
  }
  return tokens;
}

TokenSource::TokenSource(std::vector<LexedToken> tokens) {
  bool compact =
      !tokens.empty() && tokens.back().offset + tokens.back().text.size() <= std::numeric_limits<std::uint32_t>::max();
  for (std::size_t i = 0; compact && i < tokens.size(); ++i) {
    const LexedToken& token = tokens[i];
    compact = (i == 0 || token.offset == tokens[i - 1].offset + tokens[i - 1].text.size()) &&
              token.text.data() == tokens[0].text.data() + (token.offset - tokens[0].offset);
  }
  tokens_.reserve(tokens.size() + 1);
  if (compact) {
    for (const LexedToken& token : tokens) tokens_.push_back({static_cast<std::uint32_t>(token.offset), token.kind});
    base_ = tokens[0].text.data();
    base_offset_ = static_cast<std::uint32_t>(tokens[0].offset);
    lexed_end_ = tokens.back().offset + tokens.back().text.size();
  } else {
    // The texts are copied back to back, so that tokens go to the tree the one
    // way compact ones do; the tokens as given answer the lookups.
    for (const LexedToken& token : tokens) {
      if (token.text.size() > std::numeric_limits<std::uint32_t>::max() - loose_text_.size())
        i_tarno_common::internal_error("token texts longer than 4 GiB");
      tokens_.push_back({static_cast<std::uint32_t>(loose_text_.size()), token.kind});
      loose_text_ += token.text;
    }
    base_ = loose_text_.data();
    lexed_end_ = loose_text_.size();
    if (!tokens.empty()) loose_end_ = tokens.back().offset + tokens.back().text.size();
    loose_tokens_ = std::move(tokens);
  }
  lexed_count_ = tokens_.size();
  tokens_.push_back({static_cast<std::uint32_t>(lexed_end_), SyntaxKind::Eof});
  text_of_tokens_ = {base_, lexed_end_ - base_offset_};
  current_ = significant_from(0);
  current_kind_ = kind_at(current_);
}

TokenSource::TokenSource(std::string_view text) : text_(text) {
  // The tree cannot hold a text this long either.
  if (text.size() > std::numeric_limits<std::uint32_t>::max())
    i_tarno_common::internal_error("source text longer than 4 GiB");
  base_ = text.data();
  text_of_tokens_ = text;
  tokens_.reserve(kWindow + 2 * kBatch);
  lexed_all_ = text.empty();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    tokens_.push_back({0, SyntaxKind::Whitespace});
    lexed_end_ = 3;
    lexed_all_ = text.size() == 3;
    lexed_count_ = 1;
  }
  tokens_.push_back({static_cast<std::uint32_t>(lexed_end_), SyntaxKind::Eof});
  current_ = significant_from(0);
  current_kind_ = kind_at(current_);
}

bool TokenSource::lex_up_to(std::size_t i) const {
  while (!lexed_all_ && i >= lexed_count_) {
    // Moving what lies ahead costs no more than what is dropped, so a scan
    // that looked far ahead never makes the drops quadratic.
    const std::size_t behind = cursor_ - first_;
    if (behind >= kWindow && 2 * behind >= tokens_.size()) drop_consumed();
    tokens_.pop_back();  // the end marker, put back after the new tokens
    lexed_end_ = lex_tokens(text_, lexed_end_, lexer_state_, tokens_, kBatch);
    lexed_all_ = lexed_end_ >= text_.size();
    lexed_count_ = first_ + tokens_.size();
    tokens_.push_back({static_cast<std::uint32_t>(lexed_end_), SyntaxKind::Eof});
  }
  return i < lexed_count_;
}

void TokenSource::drop_consumed() const {
  // Only for a text lexed as the parser goes; the tokens ahead of the cursor
  // move to the front.
  const std::size_t behind = cursor_ - first_;
  tokens_.erase(tokens_.begin(), tokens_.begin() + static_cast<std::ptrdiff_t>(behind));
  first_ = cursor_;
}

}  // namespace i_tarno_compiler
