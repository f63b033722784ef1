// Source formatter of the UI language: rewrites a document into its canonical
// layout by walking its lossless syntax tree once, front to back.
//
// Every token of the tree is written again; only the whitespace between tokens
// is decided. Rules never write whitespace themselves: they request it from
// `FormatState`, and the next written token consumes the request. Source
// whitespace that meets a request is dropped, source whitespace that meets none
// is copied, and comments keep the whitespace in front of them. A tree of an
// unexpected shape (after a syntax error) is never an error: whatever stands in
// an unexpected place is written anyway, so no source text is lost. Knows
// nothing of files or the protocol; the only failures are the writer's.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "compiler/syntax/lexer.h"
#include "compiler/syntax/parser/parser.h"
#include "compiler/syntax_tree/view.h"
#include "lsp/fmt/writer.h"

namespace tarno_lsp::formatter {

// The walk goes through non-owning views: a whole-document run visits every
// element, and owning cursors would cost an allocation per node.

// One word, so it is passed back in a register (checked in engine.cpp).
using Result = WriteResult;

// Whitespace requested by the rules and not yet written. Requests only append
// spaces or put a line feed in front, so it is always line feeds followed by
// spaces: two counts instead of a text, and no allocation however deep the
// indentation. Empty means absent.
class PendingWhitespace {
 public:
  explicit operator bool() const { return line_feeds_ != 0 || spaces_ != 0; }
  void reset() { *this = {}; }
  void append_space() { ++spaces_; }
  void prepend_line_feed() { ++line_feeds_; }
  // Replaces it by one line feed and `indentation` spaces.
  void set_line(std::uint32_t indentation) {
    line_feeds_ = 1;
    spaces_ = indentation;
  }
  // A view of static text, which holds every run of up to 32 line feeds and
  // 256 spaces (64 levels); none beyond (then use `text`).
  std::optional<std::string_view> short_text() const;
  std::string text() const;

  friend bool operator==(const PendingWhitespace& whitespace, std::string_view text) {
    return whitespace.text() == text;
  }
  friend std::ostream& operator<<(std::ostream& out, const PendingWhitespace& whitespace);

 private:
  std::uint32_t line_feeds_ = 0;
  std::uint32_t spaces_ = 0;
};

// The state of one formatting run; never reused for a second run.
struct FormatState {
  // Written in front of the next token that is neither whitespace nor a
  // comment.
  PendingWhitespace pending_whitespace;
  // The last source whitespace dropped because whitespace had been decided;
  // written in front of a comment that comes next, so comments keep their
  // place. Views the tree's text, which outlives the run.
  std::optional<std::string_view> replaced_whitespace;
  std::uint64_t tokens_written = 0;
  std::uint32_t indent_level = 0;
  bool whitespace_decided = false;
  bool verbatim_after_comment = false;
  bool single_line = false;

  // Guards of the engine that keep the tokens of the output those of the
  // input even where a rule drops whitespace that separated two tokens.
  // `last_token` is the last text written (a view into the tree: a token, or a
  // blank copied as it stands), `dropped_whitespace` tells that source
  // whitespace was dropped since,
  // and `line_comment_open` that a `//` comment was written and no line feed
  // after it yet.
  std::string_view last_token;
  bool dropped_whitespace = false;
  bool line_comment_open = false;

  // Requests one space before the next token; nothing right after a comment.
  void insert_whitespace();
  // Requests a line break with indentation (a space in single-line mode);
  // nothing right after a comment. Twice in a row gives an empty line.
  void new_line();
};

// Formats `node` and everything inside it. Fails only with the writer's
// error; output already written stays written, and a buffer holds all of it
// when the call returns.
Result format_node(const i_tarno_compiler::SyntaxNode& node, FileWriter& writer, FormatState& state);

// A whole run over a parsed document into a text: what the language server's
// formatting request does. Never fails.
std::string format_to_string(const i_tarno_compiler::SyntaxNode& document);

}  // namespace tarno_lsp::formatter
