// Expressions that start with '@': image URLs, gradients, translations,
// Markdown texts and key sequences. Each rule is entered at the '@' and builds
// one node; after a report it either goes on or skips to the closing
// parenthesis, and the node is always finished.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>

#include "compiler/syntax/parser/grammar.h"

namespace i_tarno_compiler {

// @image-url("path") or @image-url("path", nine-slice(n n n n)).
void parse_at_image_url(Parser& p) {
  // The guard closes the node when the function returns, so each early return below still leaves a
  // complete AtImageUrl around the tokens taken so far.
  auto node = p.start_node(SyntaxKind::AtImageUrl);
  p.consume();  // '@'
  // The name is the token directly after '@': trivia there are not skipped.
  p.consume();
  if (!p.expect(SyntaxKind::LParent)) return;

  // The token is looked at but not taken until both checks have passed. The kind comes first, so
  // that a missing string and a string with a '\{}' expression get different messages.
  LexedToken path = p.peek();
  if (path.kind != SyntaxKind::StringLiteral) {
    p.error("@image-url must contain a plain path as a string literal");
    p.until(SyntaxKind::RParent);
    return;
  }
  if (!is_plain_string_literal(path)) {
    p.error("@image-url must contain a plain path as a string literal, without any '\\{}' expressions");
    p.until(SyntaxKind::RParent);
    return;
  }
  p.consume();

  // A match is consumed, so the comma must be tried before the parenthesis. After the path, ')'
  // gives closed alone, ',)' gives both, ', nine-slice(' gives comma alone, and anything else
  // gives neither and is reported.
  bool comma = p.test(SyntaxKind::Comma);
  bool closed = p.test(SyntaxKind::RParent);
  if (!comma) {
    if (!closed) {
      p.error("Expected ')' or ','");
      p.until(SyntaxKind::RParent);
    }
    return;
  }
  if (closed) return;  // a trailing comma

  // The text is compared as written, without normalising '_' to '-', so only this spelling is
  // accepted.
  if (p.peek_text() != "nine-slice") {
    p.error("Expected 'nine-slice(...)' argument");
    p.until(SyntaxKind::RParent);
    return;
  }
  p.consume();  // "nine-slice"
  if (!p.expect(SyntaxKind::LParent)) {
    p.until(SyntaxKind::RParent);
    return;
  }
  // The loop takes however many numbers there are and leaves the judgement to the ')' case. With
  // 'nine-slice(1 2 3)' it stops at count 3, which is reported, yet the ')' is consumed and
  // parsing goes on normally.
  int count = 0;
  while (p.peek_kind() == SyntaxKind::NumberLiteral) {
    p.consume();
    ++count;
  }
  // nine-slice has its own pair of parentheses, so every case here ends with a break rather than a
  // return: the one that closes @image-url is still to be read below.
  switch (p.peek_kind()) {
    case SyntaxKind::Colon:
    case SyntaxKind::Comma:
      p.error("Arguments of nine-slice need to be separated by spaces");
      p.until(SyntaxKind::RParent);
      break;
    case SyntaxKind::RParent:
      if (count != 1 && count != 2 && count != 4) p.error("Expected 1 or 2 or 4 numbers");
      p.consume();
      break;
    default:
      p.error("Expected number literal or ')'");
      p.until(SyntaxKind::RParent);
      break;
  }
  // The closing parenthesis of @image-url itself.
  if (!p.expect(SyntaxKind::RParent)) p.until(SyntaxKind::RParent);
}

// @linear-gradient(...), @radial-gradient(...), @conic-gradient(...): a flat
// list of expressions, commas optional.
void parse_gradient(Parser& p) {
  // The opening tokens are expected one by one without looking at the results, so a missing one is
  // reported and the list is still attempted.
  auto node = p.start_node(SyntaxKind::AtGradient);
  p.expect(SyntaxKind::At);
  p.expect(SyntaxKind::Identifier);
  p.expect(SyntaxKind::LParent);
  // Since the comma is optional, a colour and its position, as in 'red 0%, blue 100%', are read in
  // separate turns and become siblings. The ')' is tested at the start of each turn, which also
  // admits an empty list and a trailing comma. Leaving on a failed expression keeps the loop from
  // turning forever on a token that starts none.
  while (!p.test(SyntaxKind::RParent)) {
    if (!parse_expression(p)) break;
    p.test(SyntaxKind::Comma);
  }
}

namespace {

// One plain string literal, or a report (consuming nothing).
bool consume_literal(Parser& p) {
  if (!is_plain_string_literal(p.peek())) {
    p.error("Expected plain string literal");
    return false;
  }
  return p.expect(SyntaxKind::StringLiteral);
}

}  // namespace

// @tr("context" => "text {}" | "plural {}" % n, args...).
void parse_tr(Parser& p) {
  auto node = p.start_node(SyntaxKind::AtTr);
  p.expect(SyntaxKind::At);
  p.expect(SyntaxKind::Identifier);
  p.expect(SyntaxKind::LParent);
  // Whether the first literal is the context or the text itself is known only from the token after
  // it. For '"menu" => "Open"' the literal and the arrow are consumed first, then TrContext is
  // opened back at this point and closed at once, so it wraps both and the real text stays
  // outside.
  syntax_tree::Checkpoint checkpoint = p.checkpoint();

  if (!consume_literal(p)) return;
  if (p.test(SyntaxKind::FatArrow)) {
    { auto context = p.start_node_at(checkpoint, SyntaxKind::TrContext); }
    if (!consume_literal(p)) return;
  }

  // Only a peek, so that the TrPlural node starts before the '|' and exists only when there is a
  // plural form.
  if (p.peek_kind() == SyntaxKind::Pipe) {
    auto plural = p.start_node(SyntaxKind::TrPlural);
    p.consume();  // '|'
    // The '%' is expected only after a good literal, so one mistake gives one report. Either
    // failure leads to the branch that adds the empty Expression.
    if (consume_literal(p) && p.expect(SyntaxKind::Percent)) {
      parse_expression(p);
    } else {
      // TrPlural always ends with an Expression.
      p.empty_node(SyntaxKind::Expression);
      return;
    }
  }

  // Unlike in gradients, the comma is required here: the first argument without one ends the list,
  // and the ')' is then expected.
  while (p.test(SyntaxKind::Comma)) {
    if (!parse_expression(p)) break;
  }
  p.expect(SyntaxKind::RParent);
}

// @markdown("text" "more \{x} text" ...).
void parse_markdown(Parser& p) {
  auto node = p.start_node(SyntaxKind::AtMarkdown);
  p.expect(SyntaxKind::At);
  p.expect(SyntaxKind::Identifier);
  p.expect(SyntaxKind::LParent);
  // At least one literal is required; the loop below would accept none without a word.
  if (p.peek_kind() != SyntaxKind::StringLiteral) {
    p.error("Expected string literal");
    p.until(SyntaxKind::RParent);
    return;
  }
  // Adjacent literals are pieces of one text and stay children of the same node. A complete
  // literal ends with its quote, while a token that opens a template stops at the '{' of '\{', so
  // the last character tells which rule must read it.
  while (p.peek_kind() == SyntaxKind::StringLiteral) {
    if (p.peek_text().ends_with('{'))
      parse_template_string(p);
    else
      p.consume();
  }
  if (!p.expect(SyntaxKind::RParent)) p.until(SyntaxKind::RParent);
}

namespace {

// What was read last, and so what may follow: after a part only '+' or ')', after a plus only
// another part, and at the start either a part or the ')' of an empty shortcut.
enum class KeysState { Start, AfterPart, AfterPlus };

// How often each kind of part has occurred so far. The optional forms 'Alt?' and 'Shift?' have
// counters of their own because they exclude the plain ones; keys counts every part that is not a
// modifier.
struct KeysCounters {
  int keys = 0;
  int control = 0;
  int alt = 0;
  int meta = 0;
  int shift = 0;
  int optional_alt = 0;
  int optional_shift = 0;
};

// The message for a name that is rejected in a shortcut, if it is one.
std::optional<std::string> rejected_key_name(std::string_view name) {
  // These names must be caught before the modifiers are compared, as parse_keys counts every other
  // identifier as an ordinary key.
  if (name == "Ctrl") return std::string("Ctrl is not in the Key namespace (Use Control instead)");
  if (name == "Cmd" || name == "Command")
    return fmt::format(
        "{} is not a cross-platform modifier\n"
        "Use cross-platform modifier names instead:\n"
        "    \u2318 command -> Control\n"
        "    \u2325 option -> Alt\n"
        "    ^ control -> Meta\n"
        "    \u21e7 shift -> Shift",
        name);
  if (name == "Win" || name == "Windows")
    return fmt::format("{} is not a cross-platform modifier (Use `Meta` instead)", name);
  if (name == "AltGr") return std::string("AltGr cannot be used as a modifier");
  if (name == "AltR" || name == "ControlR" || name == "MetaR" || name == "ShiftR")
    return std::string("Right-side modifiers are not supported");
  return std::nullopt;
}

// The first rule that the counters break, if any.
std::optional<std::string_view> keys_counters_error(const KeysCounters& c) {
  // Runs after every part, so the first offending one is caught. 'Shift + Shift?' leaves both
  // counters at 1, which passes this test and fails the next, while 'Shift + Shift' gives 2 and
  // fails here.
  if (c.control > 1 || c.alt > 1 || c.meta > 1 || c.shift > 1 || c.optional_alt > 1 || c.optional_shift > 1)
    return "Duplicated modifier in keyboard shortcut";
  if (c.shift > 0 && c.optional_shift > 0) return "Cannot use both Shift and Shift? (remove one of them)";
  if (c.alt > 0 && c.optional_alt > 0) return "Cannot use both Alt and Alt? (remove one of them)";
  if (c.keys > 1) return "A keyboard shortcut can only contain one key (with modifiers)";
  return std::nullopt;
}

}  // namespace

// @keys(Control + Shift? + A): modifiers and one key, separated by '+'.
void parse_keys(Parser& p) {
  auto node = p.start_node(SyntaxKind::AtKeys);
  p.expect(SyntaxKind::At);
  p.expect(SyntaxKind::Identifier);
  p.expect(SyntaxKind::LParent);

  KeysState state = KeysState::Start;
  KeysCounters counters;
  // Reports before skipping, while the offending token is still the next one. The skip leaves
  // nothing of the shortcut to read, so each caller must return right after it.
  auto stop = [&](std::string message) {
    p.error(std::move(message));
    p.until(SyntaxKind::RParent);
  };

  // Each turn consumes a token or returns, and the end of input falls to the default case, so the
  // loop ends on every input.
  while (true) {
    LexedToken token = p.peek();
    switch (token.kind) {
      case SyntaxKind::StringLiteral:
      case SyntaxKind::Identifier: {
        if (state == KeysState::AfterPart) {
          stop("Expected '+' to separate parts of a keyboard shortcut");
          return;
        }
        bool two_tokens = false;
        if (token.kind == SyntaxKind::StringLiteral) {
          // A quoted part is a key whatever it says: '"Control"' raises keys, not control.
          ++counters.keys;
        } else if (auto rejected = rejected_key_name(token.text)) {
          stop(std::move(*rejected));
          return;
        } else if (token.text == "Control") {
          ++counters.control;
        } else if (token.text == "Meta") {
          ++counters.meta;
        } else if (token.text == "Alt" || token.text == "Shift") {
          // Only Alt and Shift look ahead for a '?'. In 'Control?' the mark stays unread, and the
          // next turn reports it in the default case.
          bool optional = p.nth_kind(1) == SyntaxKind::Question;
          two_tokens = optional;
          if (token.text == "Alt")
            ++(optional ? counters.optional_alt : counters.alt);
          else
            ++(optional ? counters.optional_shift : counters.shift);
        } else {
          ++counters.keys;
        }
        // Checked before the part is consumed, so that the report falls on the part that broke the
        // rule: for 'A + B', keys becomes 2 while 'B' is still the next token.
        if (auto message = keys_counters_error(counters)) {
          stop(std::string(*message));
          return;
        }
        p.consume();
        if (two_tokens) {
          // Trivia between the modifier and its '?' are accepted.
          p.peek();
          p.consume();
        }
        state = KeysState::AfterPart;
        break;
      }
      case SyntaxKind::Plus:
        // Refuses a '+' at the very start and one directly after another, as in 'Control + +'.
        if (state != KeysState::AfterPart) {
          stop("Unexpected '+' in keyboard shortcut (use Plus to refer to the key)");
          return;
        }
        p.consume();
        state = KeysState::AfterPlus;
        break;
      case SyntaxKind::RParent:
        // '@keys()' gets here with every counter at zero and passes; '@keys(Control)' has a
        // modifier but no key and is reported. The ')' is consumed in either case, so the text
        // after the shortcut parses normally.
        if (state == KeysState::AfterPlus) {
          p.error("Expected another identifier or string literal");
        } else if (counters.keys == 0 && counters.control + counters.shift + counters.alt + counters.meta > 0) {
          p.error("A keyboard shortcut must be empty or contain exactly one key (with modifiers)");
        }
        p.consume();
        return;
      default: {
        std::string message = "Expected '+', a string literal, or an identifier in the Keys namespace";
        // After a plus, the symbol was probably meant as the key itself, so 'Control + /' adds a
        // hint to write "/" in quotes.
        if (state == KeysState::AfterPlus) message += fmt::format("\n(Consider using \"{}\")", token.text);
        stop(std::move(message));
        return;
      }
    }
  }
}

}  // namespace i_tarno_compiler
