// The formatting engine: the one path every token takes, the loops over a
// node's children, the walk of long chains, the dispatch to the rules and the
// entry points. The rules themselves live in the rule files.
#include "lsp/fmt/engine.h"

#include <algorithm>
#include <array>
#include <ostream>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>
#include <unicode/uchar.h>

#include "common/internal_error.h"
#include "lsp/fmt/rules.h"

namespace tarno_lsp::formatter {

namespace {

using i_tarno_compiler::syntax_tree::GreenNode;

static_assert(std::is_trivially_copyable_v<Result> && sizeof(Result) == 8);
static_assert(std::is_trivially_copyable_v<Outcome<std::optional<i_tarno_compiler::SyntaxKind>>>);

constexpr std::string_view kOneSpace = " ";

bool ends_line(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; });
}

using i_tarno_compiler::syntax_tree::GreenChild;
using i_tarno_compiler::syntax_tree::GreenElement;
using i_tarno_compiler::syntax_tree::TokenRef;

bool is_whitespace_with_line_feed(TokenRef token) {
  return token && kind_of(token.kind()) == i_tarno_compiler::SyntaxKind::Whitespace && holds_line_feed(token.text());
}

// Walks the tokens inside a green node in text order (or backwards) with a
// stack of its own: a subtree can be as deep as the text is long (a chain of
// operators is one level each), so the walk must not take a call per level.
// Keeps 32 levels inline; deeper subtrees allocate once.
class GreenTokenWalk {
 public:
  // Over the tokens inside `node`, whose text starts at `text`.
  enum class Direction { Forward, Backward };
  GreenTokenWalk(const GreenNode& node, const char* text, Direction direction)
      : backwards_(direction == Direction::Backward) {
    push(node, text);
  }
  GreenTokenWalk(const GreenTokenWalk&) = delete;
  GreenTokenWalk& operator=(const GreenTokenWalk&) = delete;

  // The next token; none at the end.
  TokenRef next() {
    while (size_ > 0) {
      Level& level = top();
      if (level.left == 0) {
        --size_;
        continue;
      }
      --level.left;
      const GreenChild& child = level.node->child(backwards_ ? level.left : level.node->child_count - 1 - level.left);
      const char* text = level.text + child.rel_offset;
      if (child.element.is_token()) return {child.element, text};
      push(*child.element.node(), text);
    }
    return {};
  }

 private:
  struct Level {
    const GreenNode* node;
    const char* text;
    std::uint32_t left;  // children not visited yet
  };
  static constexpr std::size_t kInline = 32;

  void push(const GreenNode& node, const char* text) {
    const Level level{&node, text, node.child_count};
    if (size_ < kInline)
      inline_[size_] = level;
    else if (size_ - kInline < heap_.size())
      heap_[size_ - kInline] = level;
    else
      heap_.push_back(level);
    ++size_;
  }
  Level& top() { return size_ <= kInline ? inline_[size_ - 1] : heap_[size_ - 1 - kInline]; }

  bool backwards_;
  std::size_t size_ = 0;
  std::array<Level, kInline> inline_;
  std::vector<Level> heap_;
};

// The first (or last) token inside `node`, whose text starts at `text`; none
// when it holds none.
TokenRef edge_token(const GreenNode& node, const char* text, GreenTokenWalk::Direction direction) {
  const bool last = direction == GreenTokenWalk::Direction::Backward;
  // Most nodes begin (and end) along first (last) children that are not
  // empty: no stack for those.
  const GreenNode* inner = &node;
  const char* inner_text = text;
  while (inner->child_count != 0) {
    const GreenChild& child = inner->child(last ? inner->child_count - 1 : 0);
    if (child.element.is_token()) return {child.element, inner_text + child.rel_offset};
    inner_text += child.rel_offset;
    inner = child.element.node();
  }
  if (inner == &node) return {};
  // An empty node on the way, which the whole walk passes over.
  return GreenTokenWalk(node, text, direction).next();
}

// The token right after (`step` 1) or before (-1) `element` when it lies
// inside the same parent, as most neighbours do: no walk from the root for
// those. None when the parent holds none on that side.
TokenRef sibling_token(const i_tarno_compiler::syntax_tree::ElementView& element, int step) {
  const i_tarno_compiler::syntax_tree::NodeView& parent = *element.parent;
  const char* text = parent.text_start;
  const auto count = static_cast<std::int64_t>(parent.child_count());
  for (std::int64_t i = static_cast<std::int64_t>(element.index()) + step; i >= 0 && i < count; i += step) {
    const GreenChild& child = parent.green->child(static_cast<std::uint32_t>(i));
    if (child.element.is_token()) return {child.element, text + child.rel_offset};
    const auto direction = step < 0 ? GreenTokenWalk::Direction::Backward : GreenTokenWalk::Direction::Forward;
    if (TokenRef token = edge_token(*child.element.node(), text + child.rel_offset, direction)) return token;
  }
  return {};
}

// Calls `f` with each token inside `node`, whose text starts at `text`.
template <class F>
void for_each_green_token(const GreenNode& node, const char* text, F&& f) {
  GreenTokenWalk walk(node, text, GreenTokenWalk::Direction::Forward);
  while (TokenRef token = walk.next()) f(token);
}

// Stops at the first token kind that `f` accepts: rules ask this of whole
// code blocks, and most answers come early.
template <class F>
bool any_green_token_kind(const i_tarno_compiler::syntax_tree::NodeView& node, F&& f) {
  GreenTokenWalk walk(*node.green, node.text_start, GreenTokenWalk::Direction::Forward);
  while (TokenRef token = walk.next())
    if (f(token.kind())) return true;
  return false;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\r\f\v";
  auto start = text.find_first_not_of(kBlank);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kBlank) - start + 1);
}

std::optional<i_tarno_compiler::SyntaxKind> prev_non_trivia_kind(i_tarno_compiler::syntax_tree::TokenWalker walker) {
  for (TokenRef token = walker.current(); token; token = walker.prev() ? walker.current() : TokenRef{})
    if (!i_tarno_compiler::is_trivia(kind_of(token.kind()))) return kind_of(token.kind());
  return std::nullopt;
}

// "Node(...)" or "Token(...)", as the syntax tree's own debug form.
std::string debug_string(const i_tarno_compiler::syntax_tree::ElementView& element) {
  auto range = element.text_range();
  std::string inner = std::string(i_tarno_compiler::debug_name(kind_of(element))) + "@" + std::to_string(range.start) +
                      ".." + std::to_string(range.end);
  return element.is_node() ? "Node(" + inner + ")" : "Token(" + inner + ")";
}

std::string kind_list(std::span<const i_tarno_compiler::SyntaxKind> kinds) {
  std::string out = "[";
  for (i_tarno_compiler::SyntaxKind kind : kinds) {
    if (out.size() > 1) out += ", ";
    out += i_tarno_compiler::debug_name(kind);
  }
  return out + "]";
}

// A `//` comment that runs to the end of its line, so the next token needs a
// line break first.
bool opens_line_comment(std::string_view comment) { return comment.starts_with("//") && !ends_line(comment); }

// Whether writing `next` right after `last` would lex differently, for
// example two names running into one.
bool would_join(std::string_view last, std::string_view next) {
  if (last.empty() || next.empty()) return false;
  auto is_separator = [](char c) {
    return c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}' || c == ',' || c == ';' || c == '"';
  };
  if (is_separator(last.back()) || is_separator(next.front())) return false;
  // Whether a '/' and a '*' open a comment depends on a "*/" anywhere later,
  // and whether a '*' and a '/' close one on a "/*" anywhere before: the two
  // tokens alone do not show it.
  if ((last.back() == '/' && next.front() == '*') || (last.back() == '*' && next.front() == '/')) return true;
  std::string joined;
  joined.reserve(last.size() + next.size());
  joined.append(last).append(next);
  i_tarno_compiler::LexerState lexer_state;
  auto first = i_tarno_compiler::lex_next_token(joined, lexer_state);
  return !first || first->first != last.size();
}

// A '/' and a '*' that touch as two tokens are the marks of a comment the
// lexer found unterminated; whitespace placed elsewhere can complete it, so
// they never touch in the output.
[[gnu::always_inline]] inline bool touching_comment_marks(std::string_view last, std::string_view next) {
  if (last.empty() || next.empty()) return false;
  return (last.back() == '/' && next.front() == '*') || (last.back() == '*' && next.front() == '/');
}

// Writes `token` after `before` and remembers it as the last token written.
// No line comment may be open at this point. This and the two below are the
// path of every ordinary token: inlined into it.
[[gnu::always_inline]] inline Result write_and_record(i_tarno_compiler::syntax_tree::ElementView token,
                                                      std::string_view before, Writer& writer, FormatState& state) {
  state.dropped_whitespace = false;
  state.last_token = token.text();
  if (kind_of(token) == i_tarno_compiler::SyntaxKind::Comment)
    state.line_comment_open = opens_line_comment(token.text());
  if (before.empty()) return writer.write_unchanged(token);
  return writer.insert_before(token, before);
}

// The rare cases of `write_token`: a line comment still open, or source
// whitespace dropped right before a token that gets none. Not inlined: its
// string would give every token's call a large frame.
[[gnu::noinline]] Result write_guarded_token(i_tarno_compiler::syntax_tree::ElementView token, std::string_view before,
                                             Writer& writer, FormatState& state) {
  std::string guarded;
  if (state.line_comment_open && !ends_line(before)) {
    // Without the line break the token would become part of the comment.
    guarded = "\n";
    guarded += before;
    before = guarded;
  } else if (before.empty() && ((state.dropped_whitespace && would_join(state.last_token, token.text())) ||
                                 touching_comment_marks(state.last_token, token.text()))) {
    before = kOneSpace;
  }
  state.line_comment_open = false;
  return write_and_record(token, before, writer, state);
}

[[gnu::always_inline]] inline Result write_token(i_tarno_compiler::syntax_tree::ElementView token,
                                                 std::string_view before, Writer& writer, FormatState& state) {
  // Most tokens need neither guard: test for both at once, before anything else.
  if (state.line_comment_open ||
      (before.empty() && (state.dropped_whitespace || touching_comment_marks(state.last_token, token.text()))))
    return write_guarded_token(token, before, writer, state);
  return write_and_record(token, before, writer, state);
}

// Whitespace too long for the static slices, made as a text: kept out of the
// common path, whose frame then needs no string.
[[gnu::noinline]] Result write_token_after_long_whitespace(i_tarno_compiler::syntax_tree::ElementView token,
                                                           const PendingWhitespace& pending, Writer& writer,
                                                           FormatState& state) {
  const std::string text = pending.text();
  return write_token(token, text, writer, state);
}

[[gnu::always_inline]] inline Result write_pending_then_token(i_tarno_compiler::syntax_tree::ElementView token,
                                                              Writer& writer, FormatState& state) {
  // No pending whitespace is the empty slice.
  const auto text = state.pending_whitespace.short_text();
  if (!text) {
    const PendingWhitespace pending = std::exchange(state.pending_whitespace, {});
    return write_token_after_long_whitespace(token, pending, writer, state);
  }
  state.pending_whitespace.reset();
  return write_token(token, *text, writer, state);
}

// Comments are few: out of line, so that the path of ordinary tokens stays short.
[[gnu::noinline]] Result fold_comment(i_tarno_compiler::syntax_tree::ElementView token, Writer& writer,
                                      FormatState& state) {
  state.verbatim_after_comment = true;
  state.whitespace_decided = false;
  const auto replaced = std::exchange(state.replaced_whitespace, std::nullopt);
  ++state.tokens_written;
  if (!replaced) return write_pending_then_token(token, writer, state);
  TARNO_FMT_TRY(write_token(token, with_line_feeds(*replaced), writer, state));
  state.pending_whitespace.reset();
  return {};
}

// Not a failure: the run met an error token and copied the rest of the text
// as it stands. Carried like a writer's error, so that every rule returns at
// once; the entry points turn it back into success.
constexpr WriteError kRestCopied{IoErrorKind::Other, -1};
bool is_rest_copied(const WriteError& error) {
  return error.kind == kRestCopied.kind && error.error_number == kRestCopied.error_number;
}

// An error token, such as the quote of an unterminated string: whitespace put
// after it can change how all that follows lexes (a quote escaped by a
// backslash is no longer escaped once a space comes between them), so it and
// the rest of the text are copied as they stand.
[[gnu::noinline]] Result copy_rest(i_tarno_compiler::syntax_tree::ElementView token, Writer& writer,
                                   FormatState& state) {
  ++state.tokens_written;
  TARNO_FMT_TRY(write_pending_then_token(token, writer, state));
  const i_tarno_compiler::syntax_tree::NodeView* root = token.parent;
  while (root->parent) root = root->parent;
  const std::size_t after = token.offset() + token.text().size() - root->offset;
  TARNO_FMT_TRY(writer.insert_content(root->text().substr(after)));
  return tl::unexpected(kRestCopied);
}

}  // namespace

std::string with_line_feeds(std::string_view whitespace) {
  std::string out;
  out.reserve(whitespace.size());
  for (std::size_t i = 0; i < whitespace.size(); ++i) {
    if (whitespace[i] != '\r') {
      out.push_back(whitespace[i]);
    } else if (i + 1 == whitespace.size() || whitespace[i + 1] != '\n') {
      out.push_back('\n');
    }
  }
  return out;
}

Result write_source_whitespace(i_tarno_compiler::syntax_tree::ElementView token, Writer& writer) {
  if (token.text().find('\r') == std::string_view::npos) return writer.write_unchanged(token);
  return writer.write_replacement(token, with_line_feeds(token.text()));
}

namespace {

// Source whitespace that no decision replaces: written as it stands, but for
// its line ends, which become line feeds as those the rules write.
Result copy_whitespace(i_tarno_compiler::syntax_tree::ElementView token, Writer& writer, FormatState& state) {
  ++state.tokens_written;
  state.dropped_whitespace = false;
  // The blank now stands between the last token and the next: "/* c */ *" was
  // taken for touching comment marks, and every formatting added a space.
  state.last_token = token.text();
  if (state.line_comment_open && ends_line(token.text())) state.line_comment_open = false;
  return write_source_whitespace(token, writer);
}

// The end of the text: a final line feed when the whitespace was decided.
Result write_end(i_tarno_compiler::syntax_tree::ElementView token, Writer& writer, FormatState& state) {
  if (!state.whitespace_decided) return {};
  state.line_comment_open = false;
  return writer.write_replacement(token, "\n");
}

// Every token takes this one path, inlined into the loops over children. The
// two cases that make up most of a run come through first: whitespace that a
// decision drops, and an ordinary token; the other kinds with rules of their
// own, and the guards of `write_token`, branch off out of line.
[[gnu::always_inline]] inline Result fold_token(i_tarno_compiler::syntax_tree::ElementView token, Writer& writer,
                                                FormatState& state) {
  const i_tarno_compiler::SyntaxKind kind = kind_of(token);
  if (kind == i_tarno_compiler::SyntaxKind::Whitespace) {
    if (state.whitespace_decided && !state.verbatim_after_comment) {
      state.replaced_whitespace = token.text();
      state.dropped_whitespace = true;
      return {};
    }
    return copy_whitespace(token, writer, state);
  }
  // The kinds with rules of their own are the first four.
  static_assert(i_tarno_compiler::SyntaxKind::Error < i_tarno_compiler::SyntaxKind::Comment &&
                i_tarno_compiler::SyntaxKind::Eof < i_tarno_compiler::SyntaxKind::Comment &&
                i_tarno_compiler::SyntaxKind::Whitespace < i_tarno_compiler::SyntaxKind::Comment &&
                i_tarno_compiler::SyntaxKind::Comment < i_tarno_compiler::SyntaxKind::StringLiteral &&
                static_cast<int>(i_tarno_compiler::SyntaxKind::Comment) == 3);
  if (kind <= i_tarno_compiler::SyntaxKind::Comment) {
    if (kind == i_tarno_compiler::SyntaxKind::Comment) return fold_comment(token, writer, state);
    if (kind == i_tarno_compiler::SyntaxKind::Error) return copy_rest(token, writer, state);
    return write_end(token, writer, state);
  }
  state.verbatim_after_comment = false;
  state.whitespace_decided = false;
  state.replaced_whitespace.reset();
  ++state.tokens_written;
  return write_pending_then_token(token, writer, state);
}

// The node side of `fold_in_loop`, below.
[[gnu::always_inline]] inline Result fold_node_element(i_tarno_compiler::syntax_tree::ElementView element,
                                                       Writer& writer, FormatState& state);

// `fold_element` for the engine's own loops, which meet most tokens of a run:
// the token path is inlined into them, so a token costs no call.
[[gnu::always_inline]] inline Result fold_in_loop(i_tarno_compiler::syntax_tree::ElementView element, Writer& writer,
                                                  FormatState& state) {
  if (element.is_token()) return fold_token(element, writer, state);
  return fold_node_element(element, writer, state);
}

// The warnings of the child loops, out of line: building their texts would
// give every call of the loop a large frame.
[[gnu::noinline]] void warn_not_found(std::span<const i_tarno_compiler::SyntaxKind> kinds) {
  spdlog::warn("Inconsistency: expected {},  not found", kind_list(kinds));
}
[[gnu::noinline]] void warn_unexpected(std::span<const i_tarno_compiler::SyntaxKind> kinds,
                                       const i_tarno_compiler::syntax_tree::ElementView& child) {
  spdlog::warn("Inconsistency: expected {},  found {}", kind_list(kinds), debug_string(child));
}

// The operator nodes that hold their first operand as their first child: the
// parser builds them around what it had already parsed, so `a + b + c` and
// `a.b(c)[d]` nest one level per operator however flat the text.
constexpr auto kChainOperator = [] {
  std::array<bool, i_tarno_compiler::kSyntaxKindCount> table{};
  for (i_tarno_compiler::SyntaxKind kind :
       {i_tarno_compiler::SyntaxKind::BinaryExpression, i_tarno_compiler::SyntaxKind::MemberAccess,
        i_tarno_compiler::SyntaxKind::FunctionCallExpression, i_tarno_compiler::SyntaxKind::IndexExpression})
    table[static_cast<std::size_t>(kind)] = true;
  return table;
}();

// A link of such a chain: an expression whose first child is an operator
// node, or an operator node whose first child is an expression. Asked of
// every node the walk meets: inline, and most answers come from the kind.
[[gnu::always_inline]] inline bool continues_chain(const GreenNode& node) {
  const bool expression = kind_of(node.kind) == i_tarno_compiler::SyntaxKind::Expression;
  if ((!expression && !kChainOperator[node.kind]) || node.child_count == 0) return false;
  const GreenElement first = node.child(0).element;
  if (!first.is_node()) return false;
  const i_tarno_compiler::syntax_tree::RawKind inner = first.node()->kind;
  return expression ? kChainOperator[inner] : kind_of(inner) == i_tarno_compiler::SyntaxKind::Expression;
}

// Links of a chain that the walk follows by calls, as for any other node:
// most chains are short, and the calls cost less than a stack of links.
constexpr std::size_t kChainLinksByCall = 64;

// The chain from `node`, a link, on has more links than are followed by calls.
[[gnu::noinline]] bool long_chain(const GreenNode& node) {
  std::size_t links = 1;
  for (const GreenNode* link = node.child(0).element.node(); continues_chain(*link);
       link = link->child(0).element.node())
    if (++links > kChainLinksByCall) return true;
  return false;
}

// `element`, a link, starts a chain too long to follow by calls. Only the
// outermost link of a chain is measured: one further in was measured with it.
[[gnu::always_inline]] inline bool starts_long_chain(const i_tarno_compiler::syntax_tree::ElementView& element) {
  if (element.slot == element.parent->green->children() && continues_chain(*element.parent->green)) return false;
  return long_chain(*element.green().node());
}

// The kinds `Formatter::dispatch` has a rule for; every other node is written
// child by child with the author's spacing, without the rules' large frame.
constexpr auto kHasRule = [] {
  std::array<bool, i_tarno_compiler::kSyntaxKindCount> table{};
  for (i_tarno_compiler::SyntaxKind kind : {
#define TARNO_FORMAT_RULE(kind, call) i_tarno_compiler::SyntaxKind::kind,
#include "lsp/fmt/rules.def"
#undef TARNO_FORMAT_RULE
       })
    table[static_cast<std::size_t>(kind)] = true;
  return table;
}();

}  // namespace

std::optional<i_tarno_compiler::syntax_tree::ElementView> child_of_kind(
    const i_tarno_compiler::syntax_tree::NodeView& node, i_tarno_compiler::SyntaxKind kind, Element element) {
  const auto raw = static_cast<i_tarno_compiler::syntax_tree::RawKind>(kind);
  const bool want_node = element == Element::Node;
  for (std::uint32_t i = 0; i < node.child_count(); ++i) {
    const auto& child = node.green->child(i).element;
    if (child.is_node() == want_node && child.kind() == raw) return node.child(i);
  }
  return std::nullopt;
}

bool has_child_node(const i_tarno_compiler::syntax_tree::NodeView& node, i_tarno_compiler::SyntaxKind kind) {
  return child_of_kind(node, kind, Element::Node).has_value();
}

bool has_child_token(const i_tarno_compiler::syntax_tree::NodeView& node, i_tarno_compiler::SyntaxKind kind) {
  return child_of_kind(node, kind, Element::Token).has_value();
}

std::optional<std::string_view> child_text(const i_tarno_compiler::syntax_tree::NodeView& node,
                                           i_tarno_compiler::SyntaxKind kind) {
  auto token = child_of_kind(node, kind, Element::Token);
  if (!token) return std::nullopt;
  return token->text();
}

// The token right after `token` is whitespace holding a line feed.
bool has_newline_after(const i_tarno_compiler::syntax_tree::ElementView& token) {
  // Most neighbours are siblings: no walk from the root needed.
  if (TokenRef next = sibling_token(token, 1)) return is_whitespace_with_line_feed(next);
  i_tarno_compiler::syntax_tree::TokenWalker walker(token);
  walker.next();
  return is_whitespace_with_line_feed(walker.current());
}

bool holds_token(const i_tarno_compiler::syntax_tree::ElementView& node) {
  return static_cast<bool>(edge_token(*node.green().node(), node.parent->text_start + node.slot->rel_offset,
                                      GreenTokenWalk::Direction::Forward));
}

bool subtree_has_comment(const i_tarno_compiler::syntax_tree::NodeView& node) {
  return any_green_token_kind(node, [](i_tarno_compiler::syntax_tree::RawKind kind) {
    return kind == static_cast<i_tarno_compiler::syntax_tree::RawKind>(i_tarno_compiler::SyntaxKind::Comment);
  });
}

// Lengths of the tokens inside the child nodes, without surrounding
// whitespace: how long the list would be on one line.
std::size_t content_length(const i_tarno_compiler::syntax_tree::NodeView& node) {
  std::size_t length = 0;
  for (std::uint32_t i = 0; i < node.child_count(); ++i) {
    const GreenChild& child = node.green->child(i);
    if (child.element.is_node())
      for_each_green_token(*child.element.node(), node.text().data() + child.rel_offset,
                           [&](TokenRef token) { length += trim(token.text()).size(); });
  }
  return length;
}

std::size_t one_line_length(const i_tarno_compiler::syntax_tree::NodeView& node) {
  std::size_t length = 0;
  bool first = true;
  for_each_green_token(*node.green, node.text_start, [&](TokenRef token) {
    const i_tarno_compiler::SyntaxKind kind = kind_of(token.kind());
    if (kind == i_tarno_compiler::SyntaxKind::Whitespace) return;
    if (!first && kind != i_tarno_compiler::SyntaxKind::Comma && kind != i_tarno_compiler::SyntaxKind::Semicolon)
      ++length;
    length += token.text().size();
    first = false;
  });
  return length;
}

std::size_t child_node_count(const i_tarno_compiler::syntax_tree::NodeView& node,
                             std::optional<i_tarno_compiler::SyntaxKind> kind) {
  std::size_t count = 0;
  for (std::uint32_t i = 0; i < node.child_count(); ++i) {
    const auto& child = node.green->child(i).element;
    if (child.is_node() && (!kind || kind_of(child.kind()) == *kind)) ++count;
  }
  return count;
}

// From the walker's current token on, the kind of the first that is not trivia.
std::optional<i_tarno_compiler::SyntaxKind> next_non_trivia_kind(i_tarno_compiler::syntax_tree::TokenWalker walker) {
  for (TokenRef token = walker.current(); token; token = walker.next() ? walker.current() : TokenRef{})
    if (!i_tarno_compiler::is_trivia(kind_of(token.kind()))) return kind_of(token.kind());
  return std::nullopt;
}

// The token before the walker's current one, trivia skipped, is a comma.
bool comma_before(i_tarno_compiler::syntax_tree::TokenWalker walker) {
  return walker.current() && walker.prev() && prev_non_trivia_kind(walker) == i_tarno_compiler::SyntaxKind::Comma;
}

// The token before the last one of `node`, trivia skipped, is a comma. Looked
// for inside the node first: a walker from the node costs a step per level
// above it, and lists sit deep in chains of operators.
bool has_trailing_comma(const i_tarno_compiler::syntax_tree::NodeView& node) {
  GreenTokenWalk walk(*node.green, node.text_start, GreenTokenWalk::Direction::Backward);
  if (walk.next()) {
    while (TokenRef token = walk.next())
      if (!i_tarno_compiler::is_trivia(kind_of(token.kind())))
        return kind_of(token.kind()) == i_tarno_compiler::SyntaxKind::Comma;
  }
  return comma_before(i_tarno_compiler::syntax_tree::TokenWalker::last_token(node));
}

// The next child is `kind`, possibly after whitespace but not after a comment.
bool closing_follows(const ChildSequence& children, i_tarno_compiler::SyntaxKind kind) {
  const i_tarno_compiler::syntax_tree::ElementView* next = children.peek();
  if (!next || !next->is_token()) return false;
  if (kind_of(*next) == kind) return true;
  if (kind_of(*next) != i_tarno_compiler::SyntaxKind::Whitespace) return false;
  if (TokenRef after = sibling_token(*next, 1)) return kind_of(after.kind()) == kind;
  i_tarno_compiler::syntax_tree::TokenWalker walker(*next);
  return walker.next() && kind_of(walker.current().kind()) == kind;
}

bool ends_with_numeric_character(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  auto [code_point, length] = i_tarno_compiler::decode_utf8(text, start);
  (void)length;
  auto type = u_charType(static_cast<UChar32>(code_point));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// `node` stays in place for the whole call: the children's views point at it.
Result Formatter::format(const i_tarno_compiler::syntax_tree::NodeView& node) {
  const std::uint32_t level = s_.indent_level;
  ChildSequence children(node);
  TARNO_FMT_TRY(dispatch(node, children));
  return after_rule(children, level);
}

// Formats a chain from its outermost link `top` (see `continues_chain`)
// with a stack of its links instead of a call per level, so that a chain
// of any length formats: on the way down each link does what its rule does
// before its first child, the innermost operand is formatted as usual, and
// on the way back up each link does the rest of its rule.
Result Formatter::chain(const i_tarno_compiler::syntax_tree::ElementView& top) {
  std::size_t count = 0;
  for (const GreenNode* node = top.green().node(); continues_chain(*node); node = node->child(0).element.node())
    ++count;
  // The views point at their parents' views: they must not move.
  std::array<ChainLink, 16> inline_links;
  std::vector<ChainLink> heap_links;
  std::span<ChainLink> links(inline_links.data(), count);
  if (count > inline_links.size()) {
    heap_links.resize(count);
    links = heap_links;
  }
  for (std::size_t i = 0; i < count; ++i) {
    links[i].view = i == 0 ? top.node() : links[i - 1].view.child(0).node();
    links[i].level = s_.indent_level;
    enter_link(links[i].view);
  }
  TARNO_FMT_TRY(fold_in_loop(links.back().view.child(0), w_, s_));
  for (std::size_t i = count; i-- > 0;) TARNO_FMT_TRY(leave_link(links[i]));
  return {};
}

// As `format`, for the kinds most nodes of a document have: their rule is
// called without the switch and so without the frame of every rule.
template <i_tarno_compiler::SyntaxKind Kind>
Result Formatter::format_as(const i_tarno_compiler::syntax_tree::NodeView& node) {
  static_assert(Kind == i_tarno_compiler::SyntaxKind::Expression ||
                Kind == i_tarno_compiler::SyntaxKind::QualifiedName);
  const std::uint32_t level = s_.indent_level;
  ChildSequence children(node);
  if constexpr (Kind == i_tarno_compiler::SyntaxKind::Expression)
    TARNO_FMT_TRY(expression(node, children));
  else
    TARNO_FMT_TRY(qualified_name(children));
  return after_rule(children, level);
}

Result Formatter::dispatch(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  switch (kind_of(node)) {
#define TARNO_FORMAT_RULE(kind, call)      \
  case i_tarno_compiler::SyntaxKind::kind: \
    return call;
#include "lsp/fmt/rules.def"
#undef TARNO_FORMAT_RULE
    default: return {};
  }
}

// What the link's rule (or the engine, for a node passed through or
// without a rule) does before its first child.
void Formatter::enter_link(const i_tarno_compiler::syntax_tree::NodeView& node) {
  switch (kind_of(node)) {
    case i_tarno_compiler::SyntaxKind::Expression: decide(); return;
    case i_tarno_compiler::SyntaxKind::BinaryExpression:
      if (!operator_line_broken(node)) decide_unless_verbatim();
      return;
    case i_tarno_compiler::SyntaxKind::MemberAccess: decide_unless_verbatim(); return;
    default: return;
  }
}

// The rest of the link's rule after its first child, then what `format`
// does after a rule.
Result Formatter::leave_link(const ChainLink& link) {
  const i_tarno_compiler::syntax_tree::NodeView& node = link.view;
  const i_tarno_compiler::SyntaxKind kind = kind_of(node);
  if (node.child_count() == 1 && kind != i_tarno_compiler::SyntaxKind::BinaryExpression &&
      kind != i_tarno_compiler::SyntaxKind::MemberAccess)
    return {};
  ChildSequence c(node);
  c.take();
  switch (kind) {
    case i_tarno_compiler::SyntaxKind::Expression: TARNO_FMT_TRY(expression_children(node, c, Written::Operand)); break;
    case i_tarno_compiler::SyntaxKind::BinaryExpression:
      TARNO_FMT_TRY(operator_line_broken(node) ? broken_operands(c, {}, Written::Operand) : binary_after_left(c));
      break;
    case i_tarno_compiler::SyntaxKind::MemberAccess: TARNO_FMT_TRY(member_after_object(node, c)); break;
    // Without a rule: the remaining children as they come, and the
    // indentation is left as they leave it.
    default: return rest(c);
  }
  return after_rule(c, link.level);
}

// The safety net after every rule: the indentation goes back to `level`,
// the one on entry, and the children the rule left are written as they come.
Result Formatter::after_rule(ChildSequence& children, std::uint32_t level) {
  s_.indent_level = level;
  // Most rules consume every child: no call for nothing left.
  if (children.empty()) return {};
  return rest(children);
}

namespace {

[[gnu::noinline]] Result fold_chain(i_tarno_compiler::syntax_tree::ElementView element, Writer& writer,
                                    FormatState& state) {
  return Formatter(writer, state).chain(element);
}

[[gnu::noinline]] Result fold_node(i_tarno_compiler::syntax_tree::ElementView element, Writer& writer,
                                   FormatState& state) {
  const i_tarno_compiler::syntax_tree::NodeView node = element.node();
  return Formatter(writer, state).format(node);
}

// What `Formatter::format` does for a node without a rule.
[[gnu::noinline]] Result fold_plain_node(i_tarno_compiler::syntax_tree::ElementView element, Writer& writer,
                                         FormatState& state) {
  const i_tarno_compiler::syntax_tree::NodeView node = element.node();
  for (std::uint32_t i = 0; i < node.child_count(); ++i) TARNO_FMT_TRY(fold_in_loop(node.child(i), writer, state));
  return {};
}

template <i_tarno_compiler::SyntaxKind Kind>
[[gnu::noinline]] Result fold_node_as(i_tarno_compiler::syntax_tree::ElementView element, Writer& writer,
                                      FormatState& state) {
  const i_tarno_compiler::syntax_tree::NodeView node = element.node();
  return Formatter(writer, state).format_as<Kind>(node);
}

// A node with one child whose rule, for that shape, only folds the child: a
// node without a rule, or an expression or qualified name, which decide the
// whitespace first. Most nodes of a document are such links of a chain (an
// expression holding a qualified name holding a name): they are passed
// through without a formatter frame or a child sequence each.
constexpr auto kPassesOnlyChild = [] {
  std::array<bool, i_tarno_compiler::kSyntaxKindCount> table{};
  for (std::size_t kind = 0; kind < table.size(); ++kind) table[kind] = !kHasRule[kind];
  table[static_cast<std::size_t>(i_tarno_compiler::SyntaxKind::Expression)] = true;
  table[static_cast<std::size_t>(i_tarno_compiler::SyntaxKind::QualifiedName)] = true;
  return table;
}();

[[gnu::noinline]] Result fold_only_child(i_tarno_compiler::syntax_tree::ElementView element, Writer& writer,
                                         FormatState& state) {
  const i_tarno_compiler::syntax_tree::NodeView node = element.node();
  if (kHasRule[node.kind()]) state.whitespace_decided = true;
  return fold_in_loop(node.child(0), writer, state);
}

[[gnu::always_inline]] inline Result fold_node_element(i_tarno_compiler::syntax_tree::ElementView element,
                                                       Writer& writer, FormatState& state) {
  const GreenNode& green = *element.green().node();
  if (continues_chain(green) && starts_long_chain(element)) return fold_chain(element, writer, state);
  if (green.child_count == 1 && kPassesOnlyChild[green.kind]) return fold_only_child(element, writer, state);
  switch (kind_of(element)) {
    case i_tarno_compiler::SyntaxKind::Expression:
      return fold_node_as<i_tarno_compiler::SyntaxKind::Expression>(element, writer, state);
    case i_tarno_compiler::SyntaxKind::QualifiedName:
      return fold_node_as<i_tarno_compiler::SyntaxKind::QualifiedName>(element, writer, state);
    default: break;
  }
  if (kHasRule[element.kind()]) return fold_node(element, writer, state);
  return fold_plain_node(element, writer, state);
}

constexpr std::uint32_t kTableLineFeeds = 32;
constexpr std::uint32_t kTableSpaces = 256;
// Line feeds then spaces: every pending whitespace of at most that many of each
// is one slice of it.
constexpr auto kWhitespaceTable = [] {
  std::array<char, kTableLineFeeds + kTableSpaces> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = i < kTableLineFeeds ? '\n' : ' ';
  return table;
}();

}  // namespace

Result fold_element(i_tarno_compiler::syntax_tree::ElementView element, Writer& writer, FormatState& state) {
  return fold_in_loop(element, writer, state);
}

Outcome<std::optional<i_tarno_compiler::SyntaxKind>> advance_to(ChildSequence& children,
                                                                std::span<const i_tarno_compiler::SyntaxKind> kinds,
                                                                Writer& writer, FormatState& state, Prefix prefix) {
  if (!state.verbatim_after_comment) {
    state.whitespace_decided = true;
    if (prefix == Prefix::Space) state.pending_whitespace.append_space();
  }
  for (;;) {
    if (children.empty()) {
      warn_not_found(kinds);
      return std::nullopt;
    }
    const i_tarno_compiler::syntax_tree::ElementView child = children.take();
    TARNO_FMT_TRY(fold_in_loop(child, writer, state));
    if (is_trivia_token(child)) continue;
    const i_tarno_compiler::SyntaxKind kind = kind_of(child);
    // Most rules look for one kind: that one first, without a search.
    if (kind == kinds.front() || std::find(kinds.begin() + 1, kinds.end(), kind) != kinds.end()) return kind;
    warn_unexpected(kinds, child);
    return std::nullopt;
  }
}

Result finish_children(ChildSequence& children, Writer& writer, FormatState& state) {
  while (!children.empty()) TARNO_FMT_TRY(fold_in_loop(children.take(), writer, state));
  return {};
}

std::optional<std::string_view> PendingWhitespace::short_text() const {
  if (line_feeds_ > kTableLineFeeds || spaces_ > kTableSpaces) return std::nullopt;
  return std::string_view(kWhitespaceTable.data() + (kTableLineFeeds - line_feeds_), line_feeds_ + spaces_);
}

std::string PendingWhitespace::text() const {
  std::string text(line_feeds_, '\n');
  text.append(spaces_, ' ');
  return text;
}

std::ostream& operator<<(std::ostream& out, const PendingWhitespace& whitespace) {
  return out << '"' << whitespace.text() << '"';
}

void FormatState::insert_whitespace() {
  if (verbatim_after_comment) return;
  whitespace_decided = true;
  pending_whitespace.append_space();
}

void FormatState::new_line() {
  if (verbatim_after_comment) return;
  if (single_line) {
    insert_whitespace();
    return;
  }
  whitespace_decided = true;
  if (pending_whitespace) {
    pending_whitespace.prepend_line_feed();
    return;
  }
  pending_whitespace.set_line(4 * indent_level);
}

ChildSequence::ChildSequence(const i_tarno_compiler::SyntaxNode& node)
    : anchor_(std::make_unique<const i_tarno_compiler::syntax_tree::ViewAnchor>(node.cursor())),
      node_(&anchor_->view()),
      count_(node_->child_count()) {}

// Every routine of the interface leaves the whole output in a file writer's
// buffer, whether it succeeded or not.
template <class T>
T synced(FileWriter& writer, T result) {
  writer.sync();
  return result;
}

// An entry point's result: a run that copied the rest of the text after an
// error token succeeded (and found nothing more).
Result finished(Result result) {
  if (!result && is_rest_copied(result.error())) return {};
  return result;
}
template <class T>
Outcome<T> finished(Outcome<T> result) {
  if (!result && is_rest_copied(result.error())) return T{};
  return result;
}

Result format_node(const i_tarno_compiler::syntax_tree::NodeView& node, Writer& writer, FormatState& state) {
  return synced(writer, finished(Formatter(writer, state).format(node)));
}

Result format_node(const i_tarno_compiler::SyntaxNode& node, Writer& writer, FormatState& state) {
  const i_tarno_compiler::syntax_tree::ViewAnchor anchor(node.cursor());
  return format_node(anchor.view(), writer, state);
}

Result fold(const i_tarno_compiler::syntax_tree::ElementView& element, Writer& writer, FormatState& state) {
  return synced(writer, finished(fold_element(element, writer, state)));
}

Outcome<std::optional<i_tarno_compiler::SyntaxKind>> whitespace_to_one_of(
    ChildSequence& children, std::initializer_list<i_tarno_compiler::SyntaxKind> kinds, Writer& writer,
    FormatState& state, Prefix prefix) {
  if (kinds.size() == 0) i_tarno_common::internal_error("whitespace_to_one_of without kinds");
  return synced(writer, finished(advance_to(children, std::span(kinds.begin(), kinds.size()), writer, state, prefix)));
}

Outcome<bool> whitespace_to(ChildSequence& children, i_tarno_compiler::SyntaxKind kind, Writer& writer,
                            FormatState& state, Prefix prefix) {
  TARNO_FMT_TRY_LET(found, synced(writer, finished(advance_to(children, std::span(&kind, 1), writer, state, prefix))));
  return found == kind;
}

Result finish_node(ChildSequence& children, Writer& writer, FormatState& state) {
  return synced(writer, finished(finish_children(children, writer, state)));
}

bool has_newline_before(const i_tarno_compiler::syntax_tree::ElementView& token) {
  if (TokenRef before = sibling_token(token, -1)) return is_whitespace_with_line_feed(before);
  i_tarno_compiler::syntax_tree::TokenWalker walker(token);
  walker.prev();
  return is_whitespace_with_line_feed(walker.current());
}

std::optional<i_tarno_compiler::SyntaxKind> next_non_trivia_token_kind(
    const i_tarno_compiler::syntax_tree::ElementView& element) {
  if (element.is_node()) return kind_of(element);
  if (!i_tarno_compiler::is_trivia(kind_of(element))) return kind_of(element);
  if (TokenRef next = sibling_token(element, 1); next && !i_tarno_compiler::is_trivia(kind_of(next.kind())))
    return kind_of(next.kind());
  return next_non_trivia_kind(i_tarno_compiler::syntax_tree::TokenWalker(element));
}

std::optional<i_tarno_compiler::SyntaxKind> prev_non_trivia_token_kind(
    const i_tarno_compiler::syntax_tree::ElementView& token) {
  return prev_non_trivia_kind(i_tarno_compiler::syntax_tree::TokenWalker(token));
}

std::string format_to_string(const i_tarno_compiler::SyntaxNode& document) {
  std::string text;
  FileWriter writer(text);
  FormatState state;
  // Writes into a buffer never fail.
  (void)format_node(document, writer, state);
  return text;
}

}  // namespace tarno_lsp::formatter
