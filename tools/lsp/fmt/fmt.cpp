// The formatting engine and the per-kind rules behind `format_node`.
//
// Every rule consumes the children of its node from the front and hands child
// nodes back through `fold`. The dispatch gives each rule a safety net: after
// the rule returns, the indentation level is put back to what it was on entry
// and any children the rule did not consume are written, so a tree of an
// unexpected shape can neither lose text nor leave the rest of the document
// indented.
#include "lsp/fmt/fmt.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>
#include <unicode/uchar.h>

namespace tarno_lsp::fmt {

namespace {

using i_tarno_compiler::syntax_tree::GreenNode;

// As a prefix this is not the same as leaving the whitespace alone: whitespace_to_one_of() still
// marks the gap as decided, so the source blanks go and nothing is added to what is pending.
constexpr std::string_view kNone = "";
constexpr std::string_view kSpace = " ";

// Hands an error on to the caller and discards a value. The do-while makes it one statement, so it
// can be the body of an `if` without braces.
#define TARNO_FMT_TRY(expr)                                                  \
  do {                                                                 \
    if (auto fmt_try_result = (expr); !fmt_try_result)                 \
      return tl::unexpected(std::move(fmt_try_result).error());        \
  } while (false)

// Declares `name` with the value of `expr`, or returns its error. It expands to several statements
// and leaves a second variable in scope, so it needs a braced block and a name not yet used there.
#define TARNO_FMT_TRY_LET(name, expr)                                        \
  auto name##_result = (expr);                                         \
  if (!name##_result) return tl::unexpected(std::move(name##_result).error()); \
  auto name = *name##_result

// The rules ask this to learn whether the source broke a line. ends_line() below serves the
// tracking of line comments and accepts a CR as well.
bool holds_line_feed(std::string_view text) { return text.find('\n') != std::string_view::npos; }
bool ends_line(std::string_view text) { return text.find_first_of("\n\r") != std::string_view::npos; }
// Two or more line feeds in one whitespace token mean an empty line in the source, which is why
// the callers test for `>= 2`.
std::size_t line_feed_count(std::string_view text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

bool is_token(const NodeOrToken& e, SyntaxKind kind) { return e.as_token() && e.kind() == kind; }
bool is_node(const NodeOrToken& e, SyntaxKind kind) { return e.as_node() && e.kind() == kind; }
bool is_trivia_token(const NodeOrToken& e) { return e.as_token() && i_tarno_compiler::is_trivia(e.kind()); }

template <class F>
void for_each_green_token(const GreenNode& node, F&& f) {
  // Visits the tokens in source order, going down into child nodes. `f` is passed on by reference,
  // so what it has gathered survives the recursion. The walk cannot be stopped early.
  for (std::uint32_t i = 0; i < node.child_count; ++i) {
    const auto& child = node.child(i).element;
    if (const auto* token = child.token())
      f(*token);
    else
      for_each_green_token(*child.node(), f);
  }
}

bool node_text_holds_line_feed(const SyntaxNode& node) {
  bool found = false;
  // Looks at the text of every token, so a line feed inside a comment counts like one between
  // statements.
  for_each_green_token(node.cursor().green(), [&](const auto& token) { found = found || holds_line_feed(token.text()); });
  return found;
}

bool subtree_has_comment(const SyntaxNode& node) {
  bool found = false;
  for_each_green_token(node.cursor().green(), [&](const auto& token) {
    found = found || token.kind == static_cast<std::uint16_t>(SyntaxKind::Comment);
  });
  return found;
}

// Text of blanks alone gives an empty view, so a whitespace token adds 0 to content_length(). For
// ` ab ` the first other character is at 1 and the last at 2, which gives a length of 2 - 1 + 1 =
// 2.
std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\r\f\v";
  auto start = text.find_first_not_of(kBlank);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kBlank) - start + 1);
}

// Lengths of the tokens inside the child nodes, without surrounding
// whitespace: how long the list would be on one line.
std::size_t content_length(const SyntaxNode& node) {
  // Tokens directly under `node`, such as brackets and commas, are left out; a comment inside a
  // child counts. For `[1, 22]` with each number in a child node the sum is 1 + 2 = 3.
  std::size_t length = 0;
  for (const SyntaxNode& child : node.children())
    for_each_green_token(child.cursor().green(), [&](const auto& token) { length += trim(token.text()).size(); });
  return length;
}

std::size_t child_node_count(const SyntaxNode& node, std::optional<SyntaxKind> kind = std::nullopt) {
  std::size_t count = 0;
  for (const SyntaxNode& child : node.children())
    if (!kind || child.kind() == *kind) ++count;
  return count;
}

// Steps back once before searching, because prev_non_trivia_token_kind() starts with the very
// token it is given. Without a token, or with none before it, the answer is false.
bool comma_before(const std::optional<SyntaxToken>& token) {
  if (!token) return false;
  auto before = token->prev_token();
  return before && prev_non_trivia_token_kind(*before) == SyntaxKind::Comma;
}

// Relies on the node ending with its closing bracket: for `[a, b, ]` the last token is `]`, the
// blank before it is skipped and the comma is found.
bool has_trailing_comma(const SyntaxNode& node) { return comma_before(node.last_token()); }

// The next child is `kind`, possibly after whitespace but not after a comment.
bool closing_follows(const ChildSequence& children, SyntaxKind kind) {
  const NodeOrToken* next = children.peek();
  if (!next || !next->as_token()) return false;
  if (next->kind() == kind) return true;
  if (next->kind() != SyntaxKind::Whitespace) return false;
  // Looks one token past the whitespace. A comment there gives false, and the caller goes on to
  // expect_one_of(), which writes the comment on its way to the bracket.
  auto after = next->as_token()->next_token();
  return after && after->kind() == kind;
}

std::string kind_list(std::initializer_list<SyntaxKind> kinds) {
  std::string out = "[";
  for (SyntaxKind kind : kinds) {
    if (out.size() > 1) out += ", ";
    out += i_tarno_compiler::debug_name(kind);
  }
  return out + "]";
}

bool ends_with_numeric_character(std::string_view text) {
  if (text.empty()) return false;
  // Steps back over UTF-8 continuation bytes, those of the form 10xxxxxx, to the start of the last
  // character. `½` is the bytes C2 BD: BD is skipped, C2 stops the loop, and the character is
  // classed as a number although it is not a decimal digit.
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  auto [code_point, length] = i_tarno_compiler::lexer::decode_utf8(text, start);
  (void)length;
  auto type = u_charType(static_cast<UChar32>(code_point));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Whether writing `next` right after `last` would lex differently, for
// example two names running into one.
bool would_join(std::string_view last, std::string_view next) {
  if (last.empty() || next.empty()) return false;
  // A bracket, comma, semicolon or quote at the seam settles the question without running the
  // lexer.
  auto is_separator = [](char c) {
    return c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}' || c == ',' || c == ';' || c == '"';
  };
  if (is_separator(last.back()) || is_separator(next.front())) return false;
  // Lexes both texts run together and looks where the first token ends. With `ab` and `c` the
  // first token of `abc` is 3 long and not 2, so the two would join. Getting no token at all
  // counts as joining.
  std::string joined;
  joined.reserve(last.size() + next.size());
  joined.append(last).append(next);
  i_tarno_compiler::lexer::LexerState lexer_state;
  auto first = i_tarno_compiler::lexer::lex_next_token(joined, lexer_state);
  return !first || first->first != last.size();
}

// Writes `token` with `before` in front of it, after correcting `before` in two cases: an open
// line comment has to be ended first, and two tokens whose source whitespace was dropped must not
// run into one. It then records the token, as the next call judges its own gap by last_token and
// line_comment_open.
template <class Writer>
Result write_token(const SyntaxToken& token, std::string_view before, Writer& writer, FormatState& state) {
  std::string guarded;
  if (state.line_comment_open && !ends_line(before)) {
    // Without the line break the token would become part of the comment.
    guarded = "\n";
    guarded += before;
    before = guarded;
  } else if (before.empty() && state.dropped_whitespace && would_join(state.last_token, token.text())) {
    // Checked only where whitespace was dropped. Tokens that touched in the source were lexed
    // apart that way already.
    before = kSpace;
  }
  state.dropped_whitespace = false;
  state.last_token = token.text();
  // A `//` comment runs to the end of its line, so what is written next has to bring a line end. A
  // block comment leaves nothing open.
  state.line_comment_open =
      token.kind() == SyntaxKind::Comment && token.text().starts_with("//") && !ends_line(token.text());
  if (before.empty()) return writer.write_unchanged(token);
  return writer.insert_before(token, before);
}

// Source whitespace is dropped where a rule has decided the gap and copied where none has; after a
// comment it is copied even so. A token that is neither whitespace nor the end of the file takes
// the pending whitespace with it and uses up the decision, so a rule has to decide again for the
// next gap.
template <class Writer>
Result fold_token(const SyntaxToken& token, Writer& writer, FormatState& state) {
  const SyntaxKind kind = token.kind();
  if (kind == SyntaxKind::Eof) {
    // Without a decision the whitespace before the end has been copied already and nothing is due.
    // With one, a single line feed stands for all of it, so a file with three empty lines at its
    // end comes out with one line end.
    if (!state.whitespace_decided) return {};
    state.line_comment_open = false;
    return writer.write_replacement(token, "\n");
  }
  if (kind == SyntaxKind::Whitespace) {
    if (state.whitespace_decided && !state.verbatim_after_comment) {
      // The text is kept because a comment may come next, and a comment gets its source whitespace
      // back. The flag makes write_token() check that the neighbours stay apart.
      state.replaced_whitespace = token.text();
      state.dropped_whitespace = true;
      return {};
    }
    // Copied whitespace counts as written, which element() and state() rely on to tell an empty
    // body. If it ends the line, it also closes an open line comment.
    ++state.tokens_written;
    state.dropped_whitespace = false;
    if (ends_line(token.text())) state.line_comment_open = false;
    return writer.write_unchanged(token);
  }
  const bool is_comment = kind == SyntaxKind::Comment;
  // From a comment on, the author's spacing is kept until a token of another kind is written or a
  // rule clears the flag.
  state.verbatim_after_comment = is_comment;
  state.whitespace_decided = false;
  auto replaced = std::exchange(state.replaced_whitespace, std::nullopt);
  ++state.tokens_written;
  // The source whitespace wins over the pending one: `a;  // note` keeps its two blanks although
  // the rule of the statement has asked for a new line after the semicolon.
  if (is_comment && replaced) {
    TARNO_FMT_TRY(write_token(token, *replaced, writer, state));
    state.pending_whitespace.reset();
    return {};
  }
  auto pending = std::exchange(state.pending_whitespace, std::nullopt);
  return write_token(token, pending ? std::string_view(*pending) : kNone, writer, state);
}

// Binds a writer and the shared state for one node. Folding a child node builds another Formatter
// over the same two, so whatever has to last from node to node, such as pending whitespace,
// indentation and comment flags, lives in FormatState and not here.
template <class Writer>
class Formatter {
 public:
  Formatter(Writer& writer, FormatState& state) : w_(writer), s_(state) {}

  Result format(const SyntaxNode& node) {
    const std::uint32_t level = s_.indent_level;
    ChildSequence children(node);
    TARNO_FMT_TRY(dispatch(node, children));
    // Put back before the leftovers are written, so lines asked for by nested rules start from the
    // level on entry even if a closing bracket was missing. A write error returns earlier and
    // leaves the state as it stands.
    s_.indent_level = level;
    return rest(children);
  }

 private:
  using Kinds = std::initializer_list<SyntaxKind>;
  using Found = tl::expected<bool, IoError>;
  using FoundKind = tl::expected<std::optional<SyntaxKind>, IoError>;
  // One child a rule expects. The prefix is added behind the pending whitespace, so a step that
  // follows a line() takes kNone, or its blank would deepen the indentation.
  struct Step {
    SyntaxKind kind;
    std::string_view prefix;
  };

  // A rule may return with children left in `c`: format() writes them, and that is the whole
  // treatment of a kind without a rule. The Result carries write errors only; a child that is
  // missing or out of place is logged and the rule still succeeds.
  Result dispatch(const SyntaxNode& node, ChildSequence& c) {
    switch (node.kind()) {
      case SyntaxKind::Document: return document(c);
      case SyntaxKind::Component: return component(node, c);
      case SyntaxKind::SubElement: return sub_element(node, c);
      case SyntaxKind::Element: return element(node, c);
      case SyntaxKind::RepeatedElement: return repeated_element(node, c);
      // sequence() tells whether the steps were all found. map() discards that answer and keeps a
      // write error.
      case SyntaxKind::RepeatedIndex: return sequence(c, {{SyntaxKind::LBracket, kNone}, {SyntaxKind::Identifier, kNone}, {SyntaxKind::RBracket, kNone}}, false).map([](bool) {});
      case SyntaxKind::MatchElement: return match_element(c);
      case SyntaxKind::ChildrenPlaceholder: return finish_then_line(c);
      case SyntaxKind::SlotDeclaration: return slot_declaration(node, c);
      case SyntaxKind::SlotAssignment: return slot_assignment(node, c);
      case SyntaxKind::SlotForwarding: return slot_forwarding(c);
      case SyntaxKind::ImplementStatement: return implement_statement(node, c);
      case SyntaxKind::State: return state(node, c);
      case SyntaxKind::StatePropertyChange: return state_prop_change(c);
      case SyntaxKind::Transition: return transition(node, c);
      case SyntaxKind::Binding: return binding(c);
      case SyntaxKind::TwoWayBinding: return two_way_binding(node, c);
      case SyntaxKind::CallbackDeclaration: return callback_declaration(c);
      case SyntaxKind::CallbackConnection: return callback_connection(c);
      case SyntaxKind::ArgumentDeclaration: return glued(c, SyntaxKind::Colon);
      case SyntaxKind::PropertyDeprecation: return property_deprecation(node, c);
      case SyntaxKind::PropertyChangedCallback: return property_changed_callback(c);
      case SyntaxKind::LetStatement: return let_statement(node, c);
      case SyntaxKind::QualifiedName: return glued(c, std::nullopt);
      case SyntaxKind::CodeBlock: return codeblock(node, c);
      case SyntaxKind::Expression: return expression(c);
      case SyntaxKind::AtGradient: return at_gradient(c);
      case SyntaxKind::ExportsList: return exports_list(node, c);
      case SyntaxKind::ExportSpecifier: return export_specifier(node, c);
      case SyntaxKind::ObjectType: return object_type(node, c);
      case SyntaxKind::ObjectTypeMember: return object_type_member(node, c);
      case SyntaxKind::MatchCase:
      case SyntaxKind::WildcardMatchCase: return match_case(node, c);
      case SyntaxKind::Function: return function(c);
      case SyntaxKind::PropertyDeclaration: return property_declaration(node, c);
      case SyntaxKind::PropertyAnimation: return property_animation(node, c);
      case SyntaxKind::States: return bracket_block(c, true);
      // Laid out like `states`: left to the author's spacing, its members
      // would be indented by the rules inside and not by the author, and
      // the next run would indent them again.
      case SyntaxKind::Transitions: return bracket_block(c, false);
      case SyntaxKind::ReturnStatement: return return_statement(node, c);
      // `a+=b` is spaced like `a+b`: the operator list of the rule holds the assigning forms too.
      case SyntaxKind::BinaryExpression:
      case SyntaxKind::SelfAssignment: return binary_expression(node, c);
      case SyntaxKind::ConditionalExpression: return conditional_expression(node, c);
      case SyntaxKind::MemberAccess: return member_access(node, c);
      case SyntaxKind::Array: return array(node, c);
      case SyntaxKind::ObjectLiteral: return object_literal(node, c);
      case SyntaxKind::Closure: return closure(c);
      case SyntaxKind::ImportSpecifier: return import_specifier(node, c);
      case SyntaxKind::ExportModule: return export_module(node, c);
      case SyntaxKind::StructDeclaration: return struct_declaration(c);
      case SyntaxKind::EnumDeclaration: return enum_declaration(node, c);
      default:
        // Written child by child with the author's spacing (by `format`).
        return {};
    }
  }

  // Engine shorthands.
  Result fold(const NodeOrToken& e) { return fmt::fold(e, w_, s_); }
  Result rest(ChildSequence& c) { return finish_node(c, w_, s_); }
  Found expect(ChildSequence& c, SyntaxKind kind, std::string_view prefix) {
    return whitespace_to(c, kind, w_, s_, prefix);
  }
  FoundKind expect_one_of(ChildSequence& c, Kinds kinds, std::string_view prefix) {
    return whitespace_to_one_of(c, kinds, w_, s_, prefix);
  }
  // Expects each step in turn; with `stop`, stops at the first one missing.
  Found sequence(ChildSequence& c, std::initializer_list<Step> steps, bool stop = true) {
    bool all = true;
    for (const Step& step : steps) {
      TARNO_FMT_TRY_LET(found, expect(c, step.kind, step.prefix));
      all = all && found;
      // A missing step has still consumed and written the child found in its place. Without `stop`
      // the next step goes on behind that child; with it, the rest of `c` is left to the caller.
      if (!found && stop) return false;
    }
    return all;
  }
  void space() { s_.insert_whitespace(); }
  void line() { s_.new_line(); }
  // Forgets the pending text but not the decision, so in a decided gap the source whitespace still
  // goes and the tokens close up.
  void drop() { s_.pending_whitespace.reset(); }
  // Has to come before the whitespace child is folded. A written token clears the decision, which
  // is why the loops below repeat the call for each child.
  void decide() { s_.whitespace_decided = true; }
  // Shows only in lines asked for later, as new_line() fixes the indentation at the time of the
  // call.
  void raise() { ++s_.indent_level; }
  void lower() {
    // Stops at 0, so a closing bracket without its opening one cannot take the level below the
    // margin.
    if (s_.indent_level > 0) --s_.indent_level;
  }
  // Overwrites what is pending, so the gap is one blank whatever was asked for before; space()
  // would add to it.
  void set_pending_space() { s_.pending_whitespace = std::string(kSpace); }
  // Breaks the line with one level more indentation, for a continuation.
  void deeper_line() {
    // The drop is needed because line() does not renew the indentation of a pending text. At level
    // 1 this gives a line feed and 8 blanks, and the level is 1 again afterwards, so only this one
    // line is pushed in.
    drop();
    raise();
    line();
    lower();
  }
  Result add_comma() {
    // The comma is no token of the source, so the state is updated by hand as write_token() would
    // do it. Whitespace already pending stays pending and comes out after the comma.
    s_.last_token = ",";
    s_.dropped_whitespace = false;
    return w_.insert_content(",");
  }
  Result finish_then_line(ChildSequence& c) {
    TARNO_FMT_TRY(rest(c));
    // Asked for behind the leftovers, so the line end falls after the whole node and in front of
    // the next token.
    line();
    return {};
  }

  Result document(ChildSequence& c) {
    while (auto e = c.next()) {
      if (e->as_node()) {
        // Whitespace after a comment has been copied by now; from here on the rules of the node
        // have to be able to decide gaps again.
        s_.verbatim_after_comment = false;
        TARNO_FMT_TRY(fold(*e));
        continue;
      }
      const SyntaxToken& token = *e->as_token();
      // An empty line between two parts of the document is copied with its exact count of line
      // feeds. At the end of the file it is not, so that the end can shrink to one line feed.
      if (token.kind() == SyntaxKind::Whitespace && line_feed_count(token.text()) >= 2) {
        auto next = next_non_trivia_token_kind(*e);
        if (next && *next != SyntaxKind::Eof) {
          // The copied text settles this gap. Requests left by the node before it have to go, or
          // its line would be added on top and the gap would grow at every run.
          s_.whitespace_decided = false;
          s_.pending_whitespace.reset();
          s_.replaced_whitespace.reset();
          s_.verbatim_after_comment = false;
          s_.dropped_whitespace = false;
          s_.line_comment_open = false;
          ++s_.tokens_written;
          TARNO_FMT_TRY(w_.write_unchanged(token));
          continue;
        }
      }
      TARNO_FMT_TRY(fold(*e));
    }
    return {};
  }

  // ----- members that are not elements -----

  Result match_case(const SyntaxNode& node, ChildSequence& c) {
    TARNO_FMT_TRY(expect_one_of(c, {SyntaxKind::Expression, SyntaxKind::Star}, kNone));
    TARNO_FMT_TRY(expect(c, SyntaxKind::Colon, kNone));
    // The nested element asks for the line end itself at its closing brace. Without an element the
    // braces are written as `{ }` and the line is asked for here.
    if (node.child_node(SyntaxKind::SubElement)) {
      space();
      decide();
      return rest(c);
    }
    TARNO_FMT_TRY(expect(c, SyntaxKind::LBrace, kSpace));
    TARNO_FMT_TRY(expect(c, SyntaxKind::RBrace, kSpace));
    decide();
    line();
    return {};
  }

  // The leading keywords of a declaration ("pure", "public", "callback", ...)
  // one blank apart, up to and including the declared name.
  Result keywords_then_name(ChildSequence& c) {
    TARNO_FMT_TRY(expect(c, SyntaxKind::Identifier, kNone));
    for (;;) {
      TARNO_FMT_TRY_LET(found, expect_one_of(c, {SyntaxKind::Identifier, SyntaxKind::DeclaredIdentifier}, kSpace));
      // An unexpected child and the end of the children both come back as an empty optional, which
      // ends the loop just as the declared name does.
      if (found != SyntaxKind::Identifier) return {};
    }
  }

  // The arrow, the commas and the body bring blanks, any other gap between the children closes.
  // With ArgumentDeclaration nodes as parameters, `f(a:int,b:int)->int{` becomes `f(a: int, b:
  // int) -> int {`, the blanks after the colons coming from the rule of that kind.
  Result function(ChildSequence& c) {
    TARNO_FMT_TRY(keywords_then_name(c));
    while (auto e = c.next()) {
      decide();
      switch (e->kind()) {
        case SyntaxKind::Arrow:
          space();
          TARNO_FMT_TRY(fold(*e));
          TARNO_FMT_TRY(expect_one_of(c, {SyntaxKind::ReturnType}, kSpace));
          break;
        case SyntaxKind::Comma:
          TARNO_FMT_TRY(fold(*e));
          space();
          break;
        case SyntaxKind::CodeBlock:
          space();
          TARNO_FMT_TRY(fold(*e));
          break;
        default: TARNO_FMT_TRY(fold(*e));
      }
    }
    line();
    return {};
  }

  Result property_declaration(const SyntaxNode& node, ChildSequence& c) {
    TARNO_FMT_TRY(expect(c, SyntaxKind::Identifier, kNone));
    for (;;) {
      TARNO_FMT_TRY_LET(found,
                  expect_one_of(c, {SyntaxKind::Identifier, SyntaxKind::LAngle, SyntaxKind::DeclaredIdentifier}, kSpace));
      // Keywords may come in any number. A `<` brings the type, the `>` and the name in one go,
      // and anything but a keyword ends the loop.
      if (found == SyntaxKind::Identifier) continue;
      if (found == SyntaxKind::LAngle) {
        TARNO_FMT_TRY(sequence(c, {{SyntaxKind::Type, kNone}, {SyntaxKind::RAngle, kNone}, {SyntaxKind::DeclaredIdentifier, kSpace}}));
      }
      break;
    }
    // A two-way binding asks for the line itself when it has a semicolon; a second request here
    // would leave an empty line after the property.
    const bool two_way = node.child_node(SyntaxKind::TwoWayBinding).has_value();
    decide();
    TARNO_FMT_TRY(rest(c));
    if (!two_way) line();
    return {};
  }

  Result property_animation(const SyntaxNode& node, ChildSequence& c) {
    TARNO_FMT_TRY_LET(keyword, expect_one_of(c, {SyntaxKind::Identifier}, kNone));
    if (keyword) TARNO_FMT_TRY(expect(c, SyntaxKind::QualifiedName, kSpace));
    // The header is a list of names, such as `a, b`, up to the opening brace. It peeks before it
    // consumes, because expect_one_of() would write a child that belongs to the body.
    for (bool header = true; header;) {
      const NodeOrToken* next = c.peek();
      if (!next) break;
      switch (next->kind()) {
        case SyntaxKind::Comma: TARNO_FMT_TRY(expect_one_of(c, {SyntaxKind::Comma}, kNone)); break;
        case SyntaxKind::QualifiedName: TARNO_FMT_TRY(expect_one_of(c, {SyntaxKind::QualifiedName}, kSpace)); break;
        case SyntaxKind::LBrace:
          TARNO_FMT_TRY(expect(c, SyntaxKind::LBrace, kSpace));
          header = false;
          break;
        default:
          // A child that is neither part of the header nor trivia ends the header unconsumed; the
          // loop over the body writes it.
          if (!is_trivia_token(*next)) {
            header = false;
            break;
          }
          auto trivia = c.next();
          decide();
          TARNO_FMT_TRY(fold(*trivia));
      }
    }
    const std::size_t bindings = child_node_count(node, SyntaxKind::Binding);
    // A single binding stays on the line with its braces, as in `{ a: 1; }`; two or more get a
    // line each.
    if (bindings >= 2) {
      raise();
      line();
    } else {
      space();
    }
    while (auto e = c.next()) {
      if (is_token(*e, SyntaxKind::RBrace)) {
        // The last binding has left a line pending that was meant for another binding. With one
        // binding a blank takes its place, with more a line at the outer level.
        drop();
        if (bindings >= 2) {
          lower();
          line();
        } else {
          space();
        }
        TARNO_FMT_TRY(fold(*e));
        line();
        continue;
      }
      TARNO_FMT_TRY(fold(*e));
    }
    return {};
  }

  // `states [ ... ]` and `transitions [ ... ]`.
  Result bracket_block(ChildSequence& c, bool warn) {
    TARNO_FMT_TRY_LET(keyword, expect_one_of(c, {SyntaxKind::Identifier}, kNone));
    if (keyword) {
      TARNO_FMT_TRY_LET(bracket, expect(c, SyntaxKind::LBracket, kSpace));
      if (bracket) {
        raise();
        line();
        while (auto e = c.next()) {
          if (is_token(*e, SyntaxKind::RBracket)) {
            // The order matters. Without the drop, line() would only put a line feed in front of
            // the pending text, and the bracket would follow an empty line at the members'
            // indentation. lower() has to precede line(), which builds the indentation from the
            // level.
            drop();
            lower();
            line();
          }
          TARNO_FMT_TRY(fold(*e));
        }
        line();
        return {};
      }
    }
    if (warn) spdlog::warn("Inconsistency: Expect states and ']'");
    return {};
  }

  Result return_statement(const SyntaxNode& node, ChildSequence& c) {
    TARNO_FMT_TRY(expect_one_of(c, {SyntaxKind::Identifier}, kNone));
    // A return without a value has no expression. Asking for one would take the semicolon in its
    // place and log a warning.
    if (node.child_node(SyntaxKind::Expression)) TARNO_FMT_TRY(expect(c, SyntaxKind::Expression, kSpace));
    TARNO_FMT_TRY(expect(c, SyntaxKind::Semicolon, kNone));
    line();
    return rest(c);
  }

  // ----- components and elements -----

  Result component(const SyntaxNode& node, ChildSequence& c) {
    // The `:=` tells two forms apart. `A := B { }` starts with the name; the other form starts
    // with a keyword and may have a second one between the name and the element.
    if (node.child_token(SyntaxKind::ColonEqual)) {
      TARNO_FMT_TRY(sequence(c, {{SyntaxKind::DeclaredIdentifier, kNone}, {SyntaxKind::ColonEqual, kSpace}, {SyntaxKind::Element, kSpace}}));
      return finish_then_line(c);
    }
    TARNO_FMT_TRY_LET(keyword, expect(c, SyntaxKind::Identifier, kNone));
    if (keyword) TARNO_FMT_TRY(expect(c, SyntaxKind::DeclaredIdentifier, kSpace));
    TARNO_FMT_TRY_LET(next, expect_one_of(c, {SyntaxKind::Identifier, SyntaxKind::Element}, kSpace));
    if (next == SyntaxKind::Identifier) TARNO_FMT_TRY(expect(c, SyntaxKind::Element, kSpace));
    return finish_then_line(c);
  }

  Result sub_element(const SyntaxNode& node, ChildSequence& c) {
    auto first = node.first_child_or_token();
    // Lays out a name in front of the element: `a:=B` becomes `a := B`. The name has to be the
    // very first child, otherwise the children go out with their source spacing.
    if (first && is_token(*first, SyntaxKind::Identifier)) {
      TARNO_FMT_TRY_LET(named, sequence(c, {{SyntaxKind::Identifier, kNone}, {SyntaxKind::ColonEqual, kSpace}}));
      if (named) space();
    }
    return rest(c);
  }

  Result repeated_element(const SyntaxNode& node, ChildSequence& c) {
    TARNO_FMT_TRY(expect(c, SyntaxKind::Identifier, kNone));
    TARNO_FMT_TRY(expect(c, SyntaxKind::DeclaredIdentifier, kSpace));
    // The index stands close to the name before it, as in `x[i]`, and is asked for only if there
    // is one, since the search would otherwise take the keyword that follows.
    if (node.child_node(SyntaxKind::RepeatedIndex)) TARNO_FMT_TRY(expect(c, SyntaxKind::RepeatedIndex, kNone));
    TARNO_FMT_TRY(expect(c, SyntaxKind::Identifier, kSpace));
    TARNO_FMT_TRY(expect(c, SyntaxKind::Expression, kSpace));
    TARNO_FMT_TRY(expect(c, SyntaxKind::Colon, kNone));
    space();
    decide();
    return rest(c);
  }

  Result slot_declaration(const SyntaxNode& node, ChildSequence& c) {
    TARNO_FMT_TRY(expect(c, SyntaxKind::Identifier, kNone));
    if (node.child_node(SyntaxKind::QualifiedName))
      TARNO_FMT_TRY(sequence(c, {{SyntaxKind::LAngle, kSpace}, {SyntaxKind::QualifiedName, kNone}, {SyntaxKind::RAngle, kNone}}, false));
    TARNO_FMT_TRY(expect(c, SyntaxKind::DeclaredIdentifier, kSpace));
    // An element behind the `<<` ends its own line at its closing brace. The form that ends in a
    // semicolon needs the line from here.
    const bool nested = node.child_node(SyntaxKind::SubElement).has_value();
    if (nested)
      TARNO_FMT_TRY(sequence(c, {{SyntaxKind::DoubleLess, kSpace}, {SyntaxKind::SubElement, kSpace}}, false));
    else
      TARNO_FMT_TRY(expect(c, SyntaxKind::Semicolon, kNone));
    TARNO_FMT_TRY(rest(c));
    if (!nested) line();
    return {};
  }

  Result slot_assignment(const SyntaxNode& node, ChildSequence& c) {
    TARNO_FMT_TRY(expect(c, SyntaxKind::DeclaredIdentifier, kNone));
    TARNO_FMT_TRY(expect(c, SyntaxKind::DoubleLess, kSpace));
    const bool nested = node.child_node(SyntaxKind::SubElement).has_value();
    if (nested)
      TARNO_FMT_TRY(expect(c, SyntaxKind::SubElement, kSpace));
    else
      TARNO_FMT_TRY(sequence(c, {{SyntaxKind::LBrace, kSpace}, {SyntaxKind::RBrace, kSpace}}, false));
    TARNO_FMT_TRY(rest(c));
    if (!nested) line();
    return {};
  }

  Result slot_forwarding(ChildSequence& c) {
    TARNO_FMT_TRY(sequence(c,
                     {{SyntaxKind::DeclaredIdentifier, kNone},
                      {SyntaxKind::DoubleLess, kSpace},
                      {SyntaxKind::Expression, kSpace},
                      {SyntaxKind::Semicolon, kNone}},
                     false));
    return finish_then_line(c);
  }

  Result implement_statement(const SyntaxNode& node, ChildSequence& c) {
    TARNO_FMT_TRY(expect(c, SyntaxKind::Identifier, kNone));
    TARNO_FMT_TRY(sequence(c, {{SyntaxKind::QualifiedName, kSpace}, {SyntaxKind::DoubleArrow, kSpace}, {SyntaxKind::DeclaredIdentifier, kSpace}}));
    if (node.child_token(SyntaxKind::Semicolon)) {
      TARNO_FMT_TRY(expect(c, SyntaxKind::Semicolon, kNone));
      line();
    }
    return rest(c);
  }

  Result state_prop_change(ChildSequence& c) {
    TARNO_FMT_TRY(sequence(c, {{SyntaxKind::QualifiedName, kNone}, {SyntaxKind::Colon, kNone}, {SyntaxKind::BindingExpression, kSpace}}));
    // What follows the value is written close to it, because each gap is decided and nothing is
    // pending: a blank before a semicolon goes.
    while (auto e = c.next()) {
      decide();
      TARNO_FMT_TRY(fold(*e));
    }
    line();
    return {};
  }

  // An element is a head, a `{`, its members one level deeper and a `}`. Source whitespace between
  // members is dropped, but an empty line is carried over as one, and a child element is set off
  // by empty lines even where the source has none. The flags in the loop keep these two sources of
  // empty lines from adding up.
  Result element(const SyntaxNode& node, ChildSequence& c) {
    bool opened = false;
    if (node.child_node(SyntaxKind::QualifiedName)) {
      TARNO_FMT_TRY_LET(found, sequence(c, {{SyntaxKind::QualifiedName, kNone}, {SyntaxKind::LBrace, kSpace}}));
      opened = found;
    } else {
      TARNO_FMT_TRY_LET(found, expect(c, SyntaxKind::LBrace, kNone));
      opened = found;
    }
    if (!opened) return rest(c);
    raise();
    line();
    // Taken once `{` is written. If the count is the same at `}`, nothing but dropped whitespace
    // lay between the braces and they come out as `{ }`.
    const std::uint64_t tokens_at_open = s_.tokens_written;
    std::optional<SyntaxKind> previous_member_kind;
    // Three flags for the loop: after_sub_element says that an empty line is already pending
    // behind a child element, blank_line_seen that the source has an empty line in front of the
    // child at hand, and keep_blank_line carries that finding from a whitespace child to the child
    // after it.
    bool after_sub_element = false;
    bool blank_line_seen = false;
    bool keep_blank_line = false;
    while (auto e = c.next()) {
      if (!keep_blank_line) blank_line_seen = false;
      keep_blank_line = false;
      // fold() leaves the whitespace it dropped here, so an empty line at the end of a nested node
      // is noticed at the next child. For a comment the text stays in place, as the comment is
      // written behind it.
      if (!is_token(*e, SyntaxKind::Comment)) {
        auto taken = std::exchange(s_.replaced_whitespace, std::nullopt);
        if (taken && line_feed_count(*taken) >= 2) {
          blank_line_seen = true;
          // Makes an empty line of the line already pending: at level 1, `\n` and 4 blanks become
          // `\n\n` and 4 blanks.
          if (!after_sub_element) line();
        }
      }
      const bool whitespace = is_token(*e, SyntaxKind::Whitespace);
      if (whitespace && s_.verbatim_after_comment) {
        const NodeOrToken* next = c.peek();
        // Whitespace after a comment is copied as a rule. With only trivia left before the closing
        // brace it is handed back to the rules, so the brace gets the indentation of this element
        // and not that of the source.
        if (next && next_non_trivia_token_kind(*next) == SyntaxKind::RBrace) {
          decide();
          s_.verbatim_after_comment = false;
          TARNO_FMT_TRY(fold(*e));
          keep_blank_line = true;
          continue;
        }
      } else if (whitespace && line_feed_count(e->as_token()->text()) >= 2) {
        if (!after_sub_element) line();
        // This whitespace skips fold(), so the flag that keeps tokens from running together is set
        // by hand. replaced_whitespace stays empty, and a comment that comes next is therefore
        // placed by the pending line and not by its source whitespace.
        s_.dropped_whitespace = true;
        blank_line_seen = true;
        keep_blank_line = true;
        continue;
      }
      if (is_token(*e, SyntaxKind::RBrace)) {
        lower();
        drop();
        if (s_.tokens_written != tokens_at_open) {
          line();
        } else if (!s_.verbatim_after_comment) {
          decide();
          set_pending_space();
        }
        TARNO_FMT_TRY(fold(*e));
        line();
        after_sub_element = false;
        continue;
      }
      const bool sub = is_node(*e, SyntaxKind::SubElement);
      // Sets a child element off from a member such as a binding in front of it. No line is added
      // for the first member, where the source has an empty line already, after a comment, or
      // after another element, be it plain, repeated or conditional.
      if (sub && !blank_line_seen && previous_member_kind && *previous_member_kind != SyntaxKind::Comment &&
          *previous_member_kind != SyntaxKind::SubElement && *previous_member_kind != SyntaxKind::RepeatedElement &&
          *previous_member_kind != SyntaxKind::ConditionalElement)
        line();
      if (!whitespace) previous_member_kind = e->kind();
      TARNO_FMT_TRY(fold(*e));
      after_sub_element = false;
      if (sub) {
        // The element has asked for a line at its own `}`, so this second request leaves an empty
        // line behind it. If the parent closes next, its `}` drops both.
        line();
        after_sub_element = true;
      }
    }
    return {};
  }

  // The body of a match element or a transition.
  Result plain_block(ChildSequence& c) {
    // Expects `{` to be written already. The members end their own lines, and `}` replaces the
    // last of these by one at the outer level, then asks for the line after the block.
    raise();
    line();
    while (auto e = c.next()) {
      if (is_token(*e, SyntaxKind::RBrace)) {
        lower();
        drop();
        line();
        TARNO_FMT_TRY(fold(*e));
        line();
        continue;
      }
      TARNO_FMT_TRY(fold(*e));
    }
    return {};
  }

  Result match_element(ChildSequence& c) {
    // The steps go on past a missing one, and the body is laid out even then, as plain_block()
    // takes whatever children remain.
    TARNO_FMT_TRY(sequence(c, {{SyntaxKind::Identifier, kNone}, {SyntaxKind::Expression, kSpace}, {SyntaxKind::LBrace, kSpace}}, false));
    return plain_block(c);
  }

  // `in name: {` or `out name: {`; a transition without a state name is
  // just the keyword and the brace.
  Result transition(const SyntaxNode& node, ChildSequence& c) {
    TARNO_FMT_TRY_LET(keyword, expect(c, SyntaxKind::Identifier, kNone));
    if (!keyword) return rest(c);
    // The colon is looked for only behind a name. A missing part ends the rule before the level is
    // raised, so nothing is indented for a block that did not open.
    if (node.child_node(SyntaxKind::DeclaredIdentifier)) {
      TARNO_FMT_TRY_LET(named, expect(c, SyntaxKind::DeclaredIdentifier, kSpace));
      if (!named) return rest(c);
      if (node.child_token(SyntaxKind::Colon)) {
        TARNO_FMT_TRY_LET(colon, expect(c, SyntaxKind::Colon, kNone));
        if (!colon) return rest(c);
      }
    }
    TARNO_FMT_TRY_LET(opened, expect(c, SyntaxKind::LBrace, kSpace));
    if (!opened) return rest(c);
    return plain_block(c);
  }

  Result state(const SyntaxNode& node, ChildSequence& c) {
    // The keyword has the kind Identifier like other words, so its text has to tell `a when b: {`
    // from `a: {`.
    const bool when_form = node.child_text(SyntaxKind::Identifier) == std::optional<std::string_view>("when");
    Found opened = when_form ? sequence(c,
                                        {{SyntaxKind::DeclaredIdentifier, kNone},
                                         {SyntaxKind::Identifier, kSpace},
                                         {SyntaxKind::Expression, kSpace},
                                         {SyntaxKind::Colon, kNone},
                                         {SyntaxKind::LBrace, kSpace}})
                             : sequence(c, {{SyntaxKind::DeclaredIdentifier, kNone}, {SyntaxKind::Colon, kNone}, {SyntaxKind::LBrace, kSpace}});
    if (!opened) return tl::unexpected(std::move(opened).error());
    if (!*opened) return rest(c);
    line();
    const std::uint64_t tokens_at_open = s_.tokens_written;
    bool first_member_pending = true;
    while (auto e = c.next()) {
      if (is_node(*e, SyntaxKind::StatePropertyChange) || is_node(*e, SyntaxKind::Transition)) {
        // The level is raised with the first member and not at `{`, so a state without members has
        // nothing to lower at `}`. The line pending from `{` has the outer indentation and is laid
        // anew.
        if (first_member_pending) {
          raise();
          drop();
          line();
        }
        TARNO_FMT_TRY(fold(*e));
        first_member_pending = false;
        continue;
      }
      if (is_token(*e, SyntaxKind::RBrace)) {
        if (!first_member_pending) lower();
        drop();
        // With nothing written since `{` the state closes up to `{}`: the gap is decided and
        // nothing is pending. Once something was written, such as a comment, the brace gets its
        // own line.
        if (s_.tokens_written != tokens_at_open)
          line();
        else if (!s_.verbatim_after_comment)
          decide();
        TARNO_FMT_TRY(fold(*e));
        line();
        continue;
      }
      TARNO_FMT_TRY(fold(*e));
    }
    return {};
  }

  // ----- declarations, bindings and code -----

  Result binding(ChildSequence& c) {
    TARNO_FMT_TRY(sequence(c, {{SyntaxKind::Identifier, kNone}, {SyntaxKind::Colon, kNone}, {SyntaxKind::BindingExpression, kSpace}}));
    return finish_then_line(c);
  }

  Result two_way_binding(const SyntaxNode& node, ChildSequence& c) {
    // Within a property declaration the name stands outside this node, and the rule starts at the
    // arrow.
    if (node.child_token(SyntaxKind::Identifier)) TARNO_FMT_TRY(expect(c, SyntaxKind::Identifier, kNone));
    TARNO_FMT_TRY(sequence(c, {{SyntaxKind::DoubleArrow, kSpace}, {SyntaxKind::Expression, kSpace}}));
    if (node.child_token(SyntaxKind::Semicolon)) {
      TARNO_FMT_TRY(expect(c, SyntaxKind::Semicolon, kNone));
      line();
    }
    return rest(c);
  }

  Result property_changed_callback(ChildSequence& c) {
    TARNO_FMT_TRY(sequence(c,
                     {{SyntaxKind::Identifier, kNone},
                      {SyntaxKind::DeclaredIdentifier, kSpace},
                      {SyntaxKind::FatArrow, kSpace},
                      {SyntaxKind::CodeBlock, kSpace}}));
    return finish_then_line(c);
  }

  Result let_statement(const SyntaxNode& node, ChildSequence& c) {
    TARNO_FMT_TRY(expect(c, SyntaxKind::Identifier, kNone));
    TARNO_FMT_TRY(expect(c, SyntaxKind::DeclaredIdentifier, kSpace));
    // The colon and the type are looked up in the node first, because expecting an absent colon
    // would take the `=` in its place.
    if (node.child_token(SyntaxKind::Colon)) {
      TARNO_FMT_TRY(expect(c, SyntaxKind::Colon, kNone));
      if (node.child_node(SyntaxKind::Type)) TARNO_FMT_TRY(expect(c, SyntaxKind::Type, kSpace));
    }
    TARNO_FMT_TRY(sequence(c, {{SyntaxKind::Equal, kSpace}, {SyntaxKind::Expression, kSpace}, {SyntaxKind::Semicolon, kNone}}, false));
    line();
    return rest(c);
  }

  Result property_deprecation(const SyntaxNode& node, ChildSequence& c) {
    TARNO_FMT_TRY(sequence(c, {{SyntaxKind::At, kNone}, {SyntaxKind::Identifier, kNone}}, false));
    if (node.child_token(SyntaxKind::LParent))
      TARNO_FMT_TRY(sequence(c, {{SyntaxKind::LParent, kNone}, {SyntaxKind::StringLiteral, kNone}, {SyntaxKind::RParent, kNone}}));
    // Drops the blanks behind the last token and leaves that gap to the rule that goes on from
    // here.
    decide();
    return {};
  }

  // Drops all whitespace between the children; a space after each `space_after`.
  Result glued(ChildSequence& c, std::optional<SyntaxKind> space_after) {
    while (auto e = c.next()) {
      // The gaps close, except where two parts would lex as one token: there write_token() puts a
      // blank back.
      decide();
      TARNO_FMT_TRY(fold(*e));
      if (space_after && is_token(*e, *space_after)) space();
    }
    return {};
  }

  Result at_gradient(ChildSequence& c) {
    bool first_expression = true;
    while (auto e = c.next()) {
      decide();
      if (is_node(*e, SyntaxKind::Expression)) {
        // The first expression stays close to what stands before it. Each later one gets a blank,
        // whether a comma or another expression comes before it.
        if (!first_expression) space();
        first_expression = false;
      }
      TARNO_FMT_TRY(fold(*e));
    }
    return {};
  }

  Result callback_connection(ChildSequence& c) {
    TARNO_FMT_TRY(expect(c, SyntaxKind::Identifier, kNone));
    while (auto e = c.next()) {
      decide();
      // `f(a,b)=>{` becomes `f(a, b) => {`: blanks on both sides of the arrow and behind commas,
      // none elsewhere between the children.
      const bool arrow = is_token(*e, SyntaxKind::FatArrow);
      if (arrow) space();
      TARNO_FMT_TRY(fold(*e));
      if (arrow || is_token(*e, SyntaxKind::Comma)) space();
    }
    line();
    return {};
  }

  Result callback_declaration(ChildSequence& c) {
    TARNO_FMT_TRY(keywords_then_name(c));
    while (auto e = c.next()) {
      decide();
      if (is_token(*e, SyntaxKind::Arrow)) {
        space();
        TARNO_FMT_TRY(fold(*e));
        TARNO_FMT_TRY(expect(c, SyntaxKind::ReturnType, kSpace));
      } else if (is_token(*e, SyntaxKind::Comma)) {
        TARNO_FMT_TRY(fold(*e));
        space();
      } else if (is_node(*e, SyntaxKind::CallbackDeclarationParameter)) {
        // This kind has no rule in dispatch(), so fold() would keep its source spacing. Running it
        // through glued() gives `a: int` here as well.
        ChildSequence parameter(*e->as_node());
        TARNO_FMT_TRY(glued(parameter, SyntaxKind::Colon));
      } else {
        TARNO_FMT_TRY(fold(*e));
      }
    }
    line();
    return {};
  }

  Result codeblock(const SyntaxNode& node, ChildSequence& c) {
    if (c.empty()) return {};
    // A line feed anywhere in the block, even inside a nested one, selects the layout with a line
    // for each statement. Without one the block stays on its line, however long it is.
    if (node_text_holds_line_feed(node)) {
      TARNO_FMT_TRY_LET(opened, expect(c, SyntaxKind::LBrace, kNone));
      if (!opened) return rest(c);
      raise();
      line();
      while (auto e = c.next()) {
        decide();
        if (is_token(*e, SyntaxKind::Whitespace) && line_feed_count(e->as_token()->text()) >= 2) {
          // The line after the last statement is pending already, so this one makes it an empty
          // line. Further line feeds in the same whitespace add nothing.
          line();
        } else if (is_token(*e, SyntaxKind::RBrace)) {
          lower();
          drop();
          line();
        }
        TARNO_FMT_TRY(fold(*e));
        if (is_token(*e, SyntaxKind::Semicolon)) {
          drop();
          line();
        }
      }
      decide();
      return {};
    }
    // A comment counts as content and gets a blank inside each brace; a block with nothing but
    // blanks in it closes up to `{}`.
    bool has_content = false;
    for (const NodeOrToken& child : node.children_with_tokens())
      if (!is_token(child, SyntaxKind::Whitespace) && !is_token(child, SyntaxKind::LBrace) &&
          !is_token(child, SyntaxKind::RBrace))
        has_content = true;
    TARNO_FMT_TRY_LET(opened, expect(c, SyntaxKind::LBrace, kNone));
    if (!opened) return rest(c);
    // Makes new_line() give blanks while the block lasts, so the line() of a nested let or return
    // statement does not break it. The old value is saved because an inner one-line block must not
    // end the mode of the outer one.
    const bool saved_single_line = std::exchange(s_.single_line, true);
    if (has_content && !s_.verbatim_after_comment) space();
    while (auto e = c.next()) {
      decide();
      if (is_token(*e, SyntaxKind::RBrace)) {
        // The semicolon or a nested statement may have left a blank pending. Dropping it first
        // keeps the gap before the brace at one.
        drop();
        if (has_content) {
          decide();
          s_.verbatim_after_comment = false;
          set_pending_space();
        }
      }
      TARNO_FMT_TRY(fold(*e));
      if (is_token(*e, SyntaxKind::Semicolon)) {
        drop();
        if (!s_.verbatim_after_comment) {
          decide();
          set_pending_space();
        }
      }
      s_.verbatim_after_comment = false;
    }
    decide();
    s_.single_line = saved_single_line;
    return {};
  }

  Result expression(ChildSequence& c) {
    // Collected first, because whether a line break is kept depends on the children after it.
    std::vector<NodeOrToken> children;
    while (auto e = c.next()) children.push_back(std::move(*e));
    std::size_t last_significant = children.size();
    for (std::size_t i = children.size(); i-- > 0;)
      if (!is_trivia_token(children[i])) {
        last_significant = i;
        break;
      }
    bool seen_operand = false;
    for (std::size_t i = 0; i < children.size(); ++i) {
      const NodeOrToken& e = children[i];
      const bool whitespace = is_token(e, SyntaxKind::Whitespace);
      // A break is kept between something written and a later significant child. For an operand, a
      // break and a token the last significant index is 2, so the break at index 1 becomes a
      // continuation line. For an operand and a break alone it is 0, and the break is dropped like
      // a leading one.
      if (whitespace && seen_operand && last_significant < children.size() && last_significant > i &&
          holds_line_feed(e.as_token()->text()))
        deeper_line();
      decide();
      TARNO_FMT_TRY(fold(e));
      if (!whitespace) seen_operand = true;
    }
    return {};
  }

  // ----- expressions -----

  Result binary_expression(const SyntaxNode& node, ChildSequence& c) {
    // The first child that is neither trivia nor an Expression is taken for the operator. Only a
    // break right beside it matters here; one inside an operand is left to the rule of that
    // operand.
    std::optional<NodeOrToken> op;
    for (const NodeOrToken& child : node.children_with_tokens())
      if (!is_trivia_token(child) && !is_node(child, SyntaxKind::Expression)) {
        op = child;
        break;
      }
    bool broken = false;
    if (op && op->as_token()) {
      const SyntaxToken& token = *op->as_token();
      auto after = token.next_token();
      broken = has_newline_before(token) ||
               (after && after->kind() == SyntaxKind::Whitespace && holds_line_feed(after->text()));
    }
    if (broken) return broken_operands(c, {});
    TARNO_FMT_TRY_LET(left, expect_one_of(c, {SyntaxKind::Expression}, kNone));
    // Still a success: the children that remain are written by format().
    if (!left) return {};
    TARNO_FMT_TRY_LET(found,
                expect_one_of(c,
                              {SyntaxKind::Plus, SyntaxKind::Minus, SyntaxKind::Star, SyntaxKind::Div,
                               SyntaxKind::AndAnd, SyntaxKind::OrOr, SyntaxKind::EqualEqual, SyntaxKind::NotEqual,
                               SyntaxKind::LAngle, SyntaxKind::LessEqual, SyntaxKind::RAngle,
                               SyntaxKind::GreaterEqual, SyntaxKind::Equal, SyntaxKind::PlusEqual,
                               SyntaxKind::MinusEqual, SyntaxKind::StarEqual, SyntaxKind::DivEqual},
                              kSpace));
    if (!found) return {};
    TARNO_FMT_TRY(expect(c, SyntaxKind::Expression, kSpace));
    return {};
  }

  // Operands and operators where the author broke the line: the breaks stay,
  // as continuation lines; every other gap is one space. With `operators`
  // empty, every token that is not trivia counts as an operator.
  Result broken_operands(ChildSequence& c, std::initializer_list<SyntaxKind> operators) {
    bool expression_written = false;
    while (auto e = c.next()) {
      if (is_token(*e, SyntaxKind::Whitespace)) {
        decide();
        TARNO_FMT_TRY(fold(*e));
      } else if (is_node(*e, SyntaxKind::Expression)) {
        auto first = e->as_node()->first_token();
        // For `a +` with `b` on the next line, at level 1, deeper_line() drops the blank asked for
        // after `+` and starts `b` on a line with 8 blanks. The gap before the first operand is
        // the business of the surrounding rule.
        if (expression_written && first && has_newline_before(*first)) deeper_line();
        TARNO_FMT_TRY(fold(*e));
        expression_written = true;
      } else if (!is_trivia_token(*e) &&
                 (operators.size() == 0 || std::find(operators.begin(), operators.end(), e->kind()) != operators.end())) {
        // With `a` above `? b : c`, the `?` begins a deeper line while the `:` keeps its place
        // with a blank on either side.
        if (e->as_token() && has_newline_before(*e->as_token()))
          deeper_line();
        else
          space();
        TARNO_FMT_TRY(fold(*e));
        space();
      } else {
        TARNO_FMT_TRY(fold(*e));
      }
    }
    return {};
  }

  Result conditional_expression(const SyntaxNode& node, ChildSequence& c) {
    if (node.child_text(SyntaxKind::Identifier) == std::optional<std::string_view>("if")) {
      TARNO_FMT_TRY_LET(opened, sequence(c, {{SyntaxKind::Identifier, kNone}, {SyntaxKind::Expression, kSpace}, {SyntaxKind::Expression, kSpace}}));
      if (!opened) return rest(c);
      bool line_break_seen = false;
      while (auto e = c.next()) {
        decide();
        if (is_token(*e, SyntaxKind::Whitespace)) {
          // Remembers whether the next keyword stood on a new line or behind the closing brace,
          // because the whitespace that shows it is dropped.
          if (holds_line_feed(e->as_token()->text())) line_break_seen = true;
          TARNO_FMT_TRY(fold(*e));
        } else if (is_token(*e, SyntaxKind::Identifier)) {
          if (line_break_seen)
            line();
          else
            space();
          TARNO_FMT_TRY(fold(*e));
          TARNO_FMT_TRY(expect(c, SyntaxKind::Expression, kSpace));
          line_break_seen = false;
        } else {
          TARNO_FMT_TRY(fold(*e));
        }
      }
      // A branch that is itself an `if` ends with a line of its own; without the drop the two
      // would add up to an empty line.
      drop();
      line();
      return {};
    }
    bool broken = false;
    for (const NodeOrToken& child : node.children_with_tokens()) {
      if (!is_token(child, SyntaxKind::Question) && !is_token(child, SyntaxKind::Colon)) continue;
      const SyntaxToken& token = *child.as_token();
      auto after = token.next_token();
      if (has_newline_before(token) ||
          (after && after->kind() == SyntaxKind::Whitespace && holds_line_feed(after->text())))
        broken = true;
    }
    if (broken) return broken_operands(c, {SyntaxKind::Question, SyntaxKind::Colon});
    TARNO_FMT_TRY(sequence(c,
                     {{SyntaxKind::Expression, kNone},
                      {SyntaxKind::Question, kSpace},
                      {SyntaxKind::Expression, kSpace},
                      {SyntaxKind::Colon, kSpace},
                      {SyntaxKind::Expression, kSpace}}));
    return rest(c);
  }

  Result member_access(const SyntaxNode& node, ChildSequence& c) {
    // `1 .x` needs its blank, as the dot would otherwise become part of the number. `1.5` holds a
    // dot already and `1px` ends in a letter, so neither needs one.
    bool space_before_dot = false;
    if (auto object = node.child_node(SyntaxKind::Expression)) {
      if (auto number = object->child_token(SyntaxKind::NumberLiteral)) {
        std::string_view text = number->text();
        space_before_dot = text.find('.') == std::string_view::npos && ends_with_numeric_character(text);
      }
    }
    TARNO_FMT_TRY(sequence(c,
                     {{SyntaxKind::Expression, kNone},
                      {SyntaxKind::Dot, space_before_dot ? kSpace : kNone},
                      {SyntaxKind::Identifier, kNone}}));
    return rest(c);
  }

  Result array(const SyntaxNode& node, ChildSequence& c) {
    const bool trailing_comma = has_trailing_comma(node);
    const std::size_t count = child_node_count(node);
    // The 2 stands for the comma and the blank of each element, which content_length() leaves out.
    // Twenty elements of 2 characters make 40 + 40 = 80 and are laid out one per line; nineteen
    // make 76 and are not.
    const bool long_content = content_length(node) + 2 * count >= 80;
    TARNO_FMT_TRY(expect_one_of(c, {SyntaxKind::LBracket}, kNone));
    if (count == 0) {
      TARNO_FMT_TRY(expect(c, SyntaxKind::RBracket, kNone));
      return {};
    }
    const bool multi_line = trailing_comma || long_content;
    if (multi_line) {
      raise();
      line();
    }
    for (;;) {
      TARNO_FMT_TRY(expect_one_of(c, {SyntaxKind::Expression}, kNone));
      // Handles the bracket that follows an element without a comma. trailing_comma needs no test
      // of its own here, as the comma then stands between the two and the branch below moves the
      // bracket.
      if (long_content && closing_follows(c, SyntaxKind::RBracket)) {
        lower();
        line();
      }
      TARNO_FMT_TRY_LET(found, expect_one_of(c, {SyntaxKind::RBracket, SyntaxKind::Comma}, kNone));
      if (found == SyntaxKind::RBracket) return {};
      if (found == SyntaxKind::Comma) {
        if (closing_follows(c, SyntaxKind::RBracket)) {
          lower();
          line();
          TARNO_FMT_TRY(expect(c, SyntaxKind::RBracket, kNone));
          return {};
        }
        if (multi_line)
          line();
        else
          space();
        continue;
      }
      spdlog::warn("Inconsistency: unexpected syntax in array.");
      return {};
    }
  }

  Result object_literal(const SyntaxNode& node, ChildSequence& c) {
    // A comma before the closing brace asks for one member per line at any length; without it, 80
    // characters inside the members are the limit.
    const bool multi_line = has_trailing_comma(node) || content_length(node) >= 80;
    TARNO_FMT_TRY(expect_one_of(c, {SyntaxKind::LBrace}, kNone));
    if (multi_line) {
      raise();
      line();
    } else {
      space();
    }
    for (;;) {
      TARNO_FMT_TRY_LET(found, expect_one_of(c, {SyntaxKind::ObjectMember, SyntaxKind::RBrace}, kNone));
      if (found == SyntaxKind::ObjectMember) {
        if (multi_line) {
          s_.verbatim_after_comment = false;
          line();
        } else {
          space();
        }
        // The line just asked for has the members' indentation, so it is laid again one level
        // further out for the brace.
        if (multi_line && c.peek() && next_non_trivia_token_kind(*c.peek()) == SyntaxKind::RBrace) {
          lower();
          drop();
          line();
        }
        continue;
      }
      if (found == SyntaxKind::RBrace) return {};
      spdlog::warn("Inconsistency: unexpected syntax in object literal.");
      return {};
    }
  }

  Result closure(ChildSequence& c) {
    while (auto e = c.next()) {
      decide();
      const bool arrow = is_token(*e, SyntaxKind::FatArrow);
      if (arrow) space();
      TARNO_FMT_TRY(fold(*e));
      if (arrow) space();
    }
    return {};
  }

  // ----- imports and type declarations -----

  Result import_specifier(const SyntaxNode& node, ChildSequence& c) {
    const bool long_import = node.cursor().green().text_len > 80;
    // While this is true the gap behind a keyword is copied from the source, which concerns the
    // one before the `{`. Once the list is written, the words and the path behind it are set one
    // blank apart.
    bool list_pending = node.child_node(SyntaxKind::ImportIdentifierList).has_value();
    while (auto e = c.next()) {
      if (is_token(*e, SyntaxKind::Identifier)) {
        TARNO_FMT_TRY(fold(*e));
        if (!list_pending) space();
      } else if (is_token(*e, SyntaxKind::StringLiteral)) {
        TARNO_FMT_TRY(fold(*e));
        if (!list_pending) decide();
      } else if (is_node(*e, SyntaxKind::ImportIdentifierList)) {
        // Laid out directly and not through fold(), because the list has to know whether the whole
        // import is long.
        TARNO_FMT_TRY(import_list(*e->as_node(), long_import));
        space();
        list_pending = false;
      } else {
        TARNO_FMT_TRY(fold(*e));
      }
    }
    if (node.child_token(SyntaxKind::Semicolon)) line();
    return {};
  }

  Result import_list(const SyntaxNode& list, bool long_import) {
    std::size_t commas = 0;
    std::size_t identifiers = 0;
    bool comment = false;
    for (const NodeOrToken& child : list.children_with_tokens()) {
      if (is_token(child, SyntaxKind::Comma)) ++commas;
      if (is_node(child, SyntaxKind::ImportIdentifier)) ++identifiers;
      if (is_token(child, SyntaxKind::Comment)) comment = true;
    }
    // With two names, one comma only parts them, while two mean that the last name has its own.
    const bool trailing_comma = commas == identifiers;
    const bool multi_line = trailing_comma || comment || long_import;
    // A list spread for its length or for a comment is given the comma too. The next run then
    // counts as many commas as names and spreads it again, whatever its length.
    const bool add_missing_comma = (comment || long_import) && !trailing_comma;
    std::size_t identifiers_left = identifiers;
    ChildSequence c(list);
    while (auto e = c.next()) {
      decide();
      if (is_token(*e, SyntaxKind::LBrace)) {
        if (multi_line) raise();
        TARNO_FMT_TRY(fold(*e));
      } else if (is_token(*e, SyntaxKind::RBrace)) {
        if (multi_line) {
          lower();
          line();
        } else {
          space();
        }
        TARNO_FMT_TRY(fold(*e));
      } else if (is_node(*e, SyntaxKind::ImportIdentifier)) {
        const bool last = --identifiers_left == 0;
        // Only a comma that the closing brace follows: anything else there is
        // a syntax error, and a comma in front of it would change the text.
        auto last_token = e->as_node()->last_token();
        auto after = last_token ? last_token->next_token() : std::nullopt;
        const bool closes = after && next_non_trivia_token_kind(NodeOrToken(*after)) == SyntaxKind::RBrace;
        TARNO_FMT_TRY(import_identifier(*e->as_node(), multi_line, last && closes && add_missing_comma));
      } else {
        TARNO_FMT_TRY(fold(*e));
      }
    }
    return {};
  }

  Result import_identifier(const SyntaxNode& identifier, bool multi_line, bool add_missing_comma) {
    // The missing comma belongs behind the last of the names: the second one if there is one, else
    // the first. The flag picks the branch below that adds it.
    const bool renamed = identifier.child_node(SyntaxKind::InternalName).has_value();
    ChildSequence c(identifier);
    while (auto e = c.next()) {
      decide();
      if (is_token(*e, SyntaxKind::Whitespace)) {
        TARNO_FMT_TRY(fold(*e));
      } else if (is_node(*e, SyntaxKind::ExternalName)) {
        if (multi_line)
          line();
        else
          space();
        TARNO_FMT_TRY(fold(*e));
        if (!renamed && add_missing_comma) TARNO_FMT_TRY(add_comma());
      } else if (is_node(*e, SyntaxKind::InternalName)) {
        set_pending_space();
        TARNO_FMT_TRY(fold(*e));
        if (add_missing_comma) TARNO_FMT_TRY(add_comma());
      } else {
        set_pending_space();
        TARNO_FMT_TRY(fold(*e));
      }
    }
    return {};
  }

  Result export_module(const SyntaxNode& node, ChildSequence& c) {
    if (node.child_token(SyntaxKind::Star))
      TARNO_FMT_TRY(sequence(c, {{SyntaxKind::Star, kNone}, {SyntaxKind::Identifier, kSpace}}, false));
    else
      TARNO_FMT_TRY(expect(c, SyntaxKind::Identifier, kNone));
    TARNO_FMT_TRY(sequence(c, {{SyntaxKind::StringLiteral, kSpace}, {SyntaxKind::Semicolon, kNone}}, false));
    decide();
    return rest(c);
  }

  Result struct_declaration(ChildSequence& c) {
    TARNO_FMT_TRY_LET(keyword, expect_one_of(c, {SyntaxKind::Identifier}, kNone));
    if (keyword) TARNO_FMT_TRY(sequence(c, {{SyntaxKind::DeclaredIdentifier, kSpace}, {SyntaxKind::ObjectType, kSpace}}));
    return finish_then_line(c);
  }

  // The items of a braced, comma-separated list up to and including its '}':
  // one per line when `multi_line` (the caller has raised the indentation),
  // else on one line. `comma_after_last` adds the missing comma after the
  // last item of a multi-line list.
  Result braced_items(ChildSequence& c, SyntaxKind item, bool multi_line, bool comma_after_last) {
    for (;;) {
      TARNO_FMT_TRY_LET(found, expect_one_of(c, {item, SyntaxKind::RBrace}, kNone));
      // The brace is written by now, so this only balances the raise() of the caller before the
      // next line is asked for.
      if (found == SyntaxKind::RBrace && multi_line) lower();
      if (found != item) return {};
      // The last item has no comma. On one line the brace follows after a blank, as in `{ a, b }`.
      // Over several lines the comma is added first, if asked for, and the brace goes to its own
      // line.
      if (closing_follows(c, SyntaxKind::RBrace)) {
        if (!multi_line) {
          TARNO_FMT_TRY(expect(c, SyntaxKind::RBrace, kSpace));
          return {};
        }
        if (comma_after_last) TARNO_FMT_TRY(add_comma());
        lower();
        line();
        TARNO_FMT_TRY(expect(c, SyntaxKind::RBrace, kNone));
        return {};
      }
      // The brace can still turn up here when a comment stands between it and the last item, since
      // closing_follows() does not look past comments.
      TARNO_FMT_TRY_LET(separator, expect_one_of(c, {SyntaxKind::Comma, SyntaxKind::RBrace}, kNone));
      if (separator == SyntaxKind::RBrace && multi_line) lower();
      if (separator != SyntaxKind::Comma) return {};
      if (closing_follows(c, SyntaxKind::RBrace)) {
        if (multi_line) lower();
        line();
        TARNO_FMT_TRY(expect(c, SyntaxKind::RBrace, kNone));
        return {};
      }
      if (multi_line)
        line();
      else
        space();
    }
  }

  Result enum_declaration(const SyntaxNode& node, ChildSequence& c) {
    // has_trailing_comma() starts from the last token of the node, so it relies on the declaration
    // ending with its `}`. A list spread for its length alone is not given a comma here.
    const bool multi_line = has_trailing_comma(node) || content_length(node) >= 80;
    TARNO_FMT_TRY(expect_one_of(c, {SyntaxKind::Identifier}, kNone));
    TARNO_FMT_TRY(sequence(c, {{SyntaxKind::DeclaredIdentifier, kSpace}, {SyntaxKind::LBrace, kSpace}}, false));
    if (multi_line) {
      raise();
      line();
    } else {
      space();
    }
    TARNO_FMT_TRY(braced_items(c, SyntaxKind::EnumValue, multi_line, /*comma_after_last=*/false));
    decide();
    return finish_then_line(c);
  }

  // ----- exports lists and object types -----

  Result exports_list(const SyntaxNode& node, ChildSequence& c) {
    bool braced = false;
    for (const NodeOrToken& child : node.children_with_tokens())
      if (child.kind() == SyntaxKind::LBrace) braced = true;
    const bool has_module = node.child_node(SyntaxKind::ExportModule).has_value();
    if (!braced) {
      // With neither braces nor a module there is nothing to lay out: child nodes go out by their
      // own rules, tokens with their source spacing.
      if (!has_module) return rest(c);
      TARNO_FMT_TRY(expect(c, SyntaxKind::Identifier, kNone));
      TARNO_FMT_TRY(expect(c, SyntaxKind::ExportModule, kSpace));
      decide();
      return finish_then_line(c);
    }
    // Measured from the `}` and not from the end of the node, because a module may follow the
    // list.
    const bool trailing_comma = comma_before(node.child_token(SyntaxKind::RBrace));
    const bool multi_line = node.cursor().green().text_len > 80 || trailing_comma;
    TARNO_FMT_TRY(expect(c, SyntaxKind::Identifier, kNone));
    TARNO_FMT_TRY(expect(c, SyntaxKind::LBrace, kSpace));
    if (multi_line) {
      raise();
      line();
    } else {
      space();
    }
    TARNO_FMT_TRY(braced_items(c, SyntaxKind::ExportSpecifier, multi_line, /*comma_after_last=*/true));
    if (has_module) TARNO_FMT_TRY(expect(c, SyntaxKind::ExportModule, kSpace));
    decide();
    return finish_then_line(c);
  }

  Result export_specifier(const SyntaxNode& node, ChildSequence& c) {
    bool alias = false;
    // The keyword has the kind Identifier, so it is found by its text. Without it the specifier
    // ends after its first name, and asking for more would only log warnings.
    for (const NodeOrToken& child : node.children_with_tokens())
      if (is_token(child, SyntaxKind::Identifier) && child.as_token()->text() == "as") alias = true;
    TARNO_FMT_TRY(expect(c, SyntaxKind::ExportIdentifier, kNone));
    if (alias) TARNO_FMT_TRY(sequence(c, {{SyntaxKind::Identifier, kSpace}, {SyntaxKind::ExportName, kSpace}}, false));
    decide();
    return rest(c);
  }

  Result object_type(const SyntaxNode& node, ChildSequence& c) {
    // One member closes up to the braces, `{a: int}`; two or more get blanks inside them, `{ a:
    // int, b: int }`.
    const std::size_t members = child_node_count(node, SyntaxKind::ObjectTypeMember);
    // A comment anywhere inside also forces one member per line, since a member cannot follow a
    // `//` comment on the same line.
    const bool multi_line = has_trailing_comma(node) || content_length(node) >= 80 || subtree_has_comment(node);
    TARNO_FMT_TRY(expect(c, SyntaxKind::LBrace, kNone));
    if (multi_line) {
      raise();
      line();
    } else if (members >= 2) {
      space();
    }
    bool member_seen = false;
    for (;;) {
      TARNO_FMT_TRY_LET(found, expect_one_of(c, {SyntaxKind::ObjectTypeMember, SyntaxKind::RBrace}, kNone));
      if (found == SyntaxKind::RBrace) {
        // Balances the raise() above for a type without members. With members the level was
        // lowered already, when the brace came into sight behind the last one.
        if (!member_seen && multi_line) lower();
        return {};
      }
      if (!found) {
        spdlog::warn("Inconsistency: unexpected syntax in object type.");
        return {};
      }
      member_seen = true;
      const NodeOrToken* next = c.peek();
      // No child is left and no brace was seen: the next pass finds nothing, logs it and returns.
      if (!next) {
        if (multi_line)
          line();
        else
          space();
        continue;
      }
      const bool closing = next_non_trivia_token_kind(*next) == SyntaxKind::RBrace;
      if (multi_line) {
        line();
        if (closing) {
          lower();
          drop();
          line();
        }
      } else if (!closing || members >= 2) {
        space();
      }
    }
  }

  Result object_type_member(const SyntaxNode& node, ChildSequence& c) {
    TARNO_FMT_TRY(sequence(c, {{SyntaxKind::Identifier, kNone}, {SyntaxKind::Colon, kNone}, {SyntaxKind::Type, kSpace}}));
    // The default and the comma are optional and asked for only if present: `a:int=1,` becomes `a:
    // int = 1,`.
    if (node.child_token(SyntaxKind::Equal))
      TARNO_FMT_TRY(sequence(c, {{SyntaxKind::Equal, kSpace}, {SyntaxKind::Expression, kSpace}}));
    if (node.child_token(SyntaxKind::Comma)) TARNO_FMT_TRY(expect(c, SyntaxKind::Comma, kNone));
    if (!s_.verbatim_after_comment) decide();
    return rest(c);
  }

  Writer& w_;
  FormatState& s_;
};

}  // namespace

// Requests add up: two calls ask for two blanks, and a call after new_line() deepens the
// indentation. After a comment the request is ignored, because the source whitespace is copied
// there.
void FormatState::insert_whitespace() {
  if (verbatim_after_comment) return;
  whitespace_decided = true;
  if (pending_whitespace)
    pending_whitespace->push_back(' ');
  else
    pending_whitespace = std::string(kSpace);
}

// The first call asks for a line feed and 4 blanks per level. A second one before the next token
// puts another line feed in front, so at level 2 two calls give two line feeds and 8 blanks, an
// empty line. The first call fixes the indentation: after a change of level the pending text has
// to be dropped before asking again. In a one-line block a blank is asked for instead.
void FormatState::new_line() {
  if (verbatim_after_comment) return;
  if (single_line) {
    insert_whitespace();
    return;
  }
  whitespace_decided = true;
  if (pending_whitespace) {
    pending_whitespace->insert(pending_whitespace->begin(), '\n');
    return;
  }
  std::string text = "\n";
  text.append(std::size_t{4} * indent_level, ' ');
  pending_whitespace = std::move(text);
}

ChildSequence::ChildSequence(const SyntaxNode& node) : current_(node.first_child_or_token()) {}

std::optional<NodeOrToken> ChildSequence::next() {
  if (!current_) return std::nullopt;
  std::optional<NodeOrToken> taken = std::move(current_);
  // Moving from an optional leaves it engaged, so it is emptied by hand; otherwise the end of the
  // children would not be seen after the last one.
  current_.reset();
  const auto& file = taken->source_file();
  std::optional<i_tarno_compiler::syntax_tree::Element> sibling =
      taken->as_node() ? taken->as_node()->cursor().next_sibling_or_token()
                       : taken->as_token()->cursor().next_sibling_or_token();
  if (sibling) current_.emplace(*sibling, file);
  return taken;
}

template <class Writer>
Result format_node(const SyntaxNode& node, Writer& writer, FormatState& state) {
  return Formatter<Writer>(writer, state).format(node);
}

template <class Writer>
Result fold(const NodeOrToken& element, Writer& writer, FormatState& state) {
  if (const SyntaxNode* node = element.as_node()) return format_node(*node, writer, state);
  return fold_token(*element.as_token(), writer, state);
}

template <class Writer>
tl::expected<std::optional<SyntaxKind>, IoError> whitespace_to_one_of(ChildSequence& children,
                                                                      std::initializer_list<SyntaxKind> kinds,
                                                                      Writer& writer, FormatState& state,
                                                                      std::string_view prefix) {
  // The prefix goes behind what is pending, such as a line from the rule before, and does not
  // replace it. After a comment nothing is decided or added, and the source whitespace stays.
  if (!state.verbatim_after_comment) {
    state.whitespace_decided = true;
    if (!prefix.empty()) {
      if (state.pending_whitespace)
        state.pending_whitespace->append(prefix);
      else
        state.pending_whitespace = std::string(prefix);
    }
  }
  for (;;) {
    auto child = children.next();
    if (!child) {
      spdlog::warn("Inconsistency: expected {},  not found", kind_list(kinds));
      return std::nullopt;
    }
    // Written before its kind is checked, so an unexpected child is not lost. Trivia is passed
    // over; the first other child ends the search, whether it fits or not.
    TARNO_FMT_TRY(fold(*child, writer, state));
    if (is_trivia_token(*child)) continue;
    if (std::find(kinds.begin(), kinds.end(), child->kind()) != kinds.end()) return child->kind();
    spdlog::warn("Inconsistency: expected {},  found {}", kind_list(kinds), child->debug_string());
    return std::nullopt;
  }
}

template <class Writer>
tl::expected<bool, IoError> whitespace_to(ChildSequence& children, SyntaxKind kind, Writer& writer,
                                          FormatState& state, std::string_view prefix) {
  TARNO_FMT_TRY_LET(found, whitespace_to_one_of(children, {kind}, writer, state, prefix));
  // An empty optional is unequal to every kind, so a missing child and an unexpected one both give
  // false.
  return found == kind;
}

// Decides nothing itself: the first gap follows what the caller has asked for, and later ones keep
// the source whitespace unless a nested rule decides them.
template <class Writer>
Result finish_node(ChildSequence& children, Writer& writer, FormatState& state) {
  while (auto child = children.next()) TARNO_FMT_TRY(fold(*child, writer, state));
  return {};
}

bool has_newline_before(const SyntaxToken& token) {
  auto before = token.prev_token();
  // The line feed has to be in the whitespace token directly in front; one inside a comment there
  // does not count.
  return before && before->kind() == SyntaxKind::Whitespace && holds_line_feed(before->text());
}

std::optional<SyntaxKind> next_non_trivia_token_kind(const NodeOrToken& element) {
  if (element.as_node()) return element.kind();
  for (std::optional<SyntaxToken> token = *element.as_token(); token; token = token->next_token())
    if (!i_tarno_compiler::is_trivia(token->kind())) return token->kind();
  return std::nullopt;
}

// Starts with `token` itself, so a caller that wants what stands before it has to step back first.
std::optional<SyntaxKind> prev_non_trivia_token_kind(const SyntaxToken& token) {
  for (std::optional<SyntaxToken> t = token; t; t = t->prev_token())
    if (!i_tarno_compiler::is_trivia(t->kind())) return t->kind();
  return std::nullopt;
}

// Runs the rules into memory from a fresh FormatState, so no level or pending whitespace is
// carried over from an earlier run.
std::string format_to_string(const SyntaxNode& document) {
  StringWriter writer;
  FormatState state;
  // A string writer never fails.
  (void)format_node(document, writer, state);
  return std::move(writer.text);
}

// The templates are defined in this source file, so other files can link only against the versions
// instantiated here. A further writer type needs its own line below.
#define TARNO_FMT_INSTANTIATE(Writer)                                                                                  \
  template Result format_node<Writer>(const SyntaxNode&, Writer&, FormatState&);                                 \
  template Result fold<Writer>(const NodeOrToken&, Writer&, FormatState&);                                       \
  template tl::expected<std::optional<SyntaxKind>, IoError> whitespace_to_one_of<Writer>(                        \
      ChildSequence&, std::initializer_list<SyntaxKind>, Writer&, FormatState&, std::string_view);               \
  template tl::expected<bool, IoError> whitespace_to<Writer>(ChildSequence&, SyntaxKind, Writer&, FormatState&,  \
                                                             std::string_view);                                  \
  template Result finish_node<Writer>(ChildSequence&, Writer&, FormatState&);

TARNO_FMT_INSTANTIATE(FileWriter)
TARNO_FMT_INSTANTIATE(StringWriter)

}  // namespace tarno_lsp::fmt
