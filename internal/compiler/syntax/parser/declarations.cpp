// Property, callback and function declarations and callback connections.
//
// The body dispatch has already recognised the keywords by lookahead, so these
// rules consume them without comparing their text again. A declaration may be
// opened at a checkpoint taken before its attributes ('@deprecated(...)' and
// the like) so that they become its first children.
#include <initializer_list>
#include <string_view>

#include "compiler/syntax/parser/grammar.h"

namespace i_tarno_compiler {

namespace {

// Trivia before the node stay outside it, also when no checkpoint is given.
syntax_tree::Checkpoint checkpoint_or_here(Parser& p, std::optional<syntax_tree::Checkpoint> checkpoint) {
  // The peek moves past the trivia, so it has to come before the new checkpoint is taken. A
  // checkpoint that was passed in lies earlier, before the attributes, and wins.
  p.peek();
  return checkpoint ? *checkpoint : p.checkpoint();
}

// Entered after the caller has consumed the '->', so the arrow stays outside the node.
void parse_return_type(Parser& p) {
  auto node = p.start_node(SyntaxKind::ReturnType);
  parse_type(p);
}

// Entered after the '('. A parameter may be a bare type or 'name: type', and both can begin with
// an identifier, so the token after it decides: 'f(int)' has a ')' there, 'f(x: int)' a ':'. The
// loop condition accepts an empty list and a trailing comma.
void parse_callback_parameters(Parser& p) {
  while (p.peek_kind() != SyntaxKind::RParent) {
    {
      auto parameter = p.start_node(SyntaxKind::CallbackDeclarationParameter);
      if (p.peek_kind() == SyntaxKind::Identifier && p.nth_kind(1) == SyntaxKind::Colon) {
        parse_declared_identifier(p);
        p.expect(SyntaxKind::Colon);
      }
      parse_type(p);
    }
    if (!p.test(SyntaxKind::Comma)) break;
  }
  p.expect(SyntaxKind::RParent);
}

// Like the callback parameters, but the name is mandatory, so no lookahead is needed.
void parse_function_arguments(Parser& p) {
  while (p.peek_kind() != SyntaxKind::RParent) {
    {
      auto argument = p.start_node(SyntaxKind::ArgumentDeclaration);
      parse_declared_identifier(p);
      p.expect(SyntaxKind::Colon);
      parse_type(p);
    }
    if (!p.test(SyntaxKind::Comma)) break;
  }
  p.expect(SyntaxKind::RParent);
}

// At most one visibility and at most one 'pure', in either order.
void parse_function_qualifiers(Parser& p) {
  // A second visibility is left unread: in 'public protected function f()' the word 'protected'
  // remains and parse_function reports it.
  std::string_view first = p.peek_text();
  if (first == "public" || first == "protected") {
    p.consume();
    if (p.peek_text() == "pure") p.consume();
    return;
  }
  if (first == "pure") {
    p.consume();
    if (is_one_of(p.peek_text(), {"public", "protected"})) p.consume();
  }
}

}  // namespace

// The qualifiers are consumed before it is certain that a property follows, and the node is then
// opened back at the start so that it contains them. When the keyword is missing no node is made,
// and the qualifiers stay plain tokens of the enclosing node.
void parse_property_declaration(Parser& p, std::optional<syntax_tree::Checkpoint> checkpoint) {
  syntax_tree::Checkpoint start = checkpoint_or_here(p, checkpoint);
  // Conflicting or repeated qualifiers are judged when the element is built.
  while (is_one_of(p.peek_text(), {"in", "out", "in-out", "in_out", "private"})) p.consume();
  if (p.peek_text() != "property") {
    p.error("Expected 'property' keyword");
    return;
  }
  auto node = p.start_node_at(start, SyntaxKind::PropertyDeclaration);
  p.consume();
  // 'property x <=> y.z;' may leave out the type, since the token after the name is '<=>'.
  // 'property x: 1;' is reported, but the name and the binding are still parsed.
  if (p.test(SyntaxKind::LAngle)) {
    parse_type(p);
    p.expect(SyntaxKind::RAngle);
  } else if (p.peek_kind() == SyntaxKind::Identifier && p.nth_kind(1) != SyntaxKind::DoubleArrow) {
    p.error(
        "Missing type. The syntax to declare a property is `property <type> name;`. Only two way bindings can omit "
        "the type");
  }
  parse_declared_identifier(p);
  switch (p.peek_kind()) {
    case SyntaxKind::DoubleArrow: {
      auto binding = p.start_node(SyntaxKind::TwoWayBinding);
      p.consume();
      parse_expression(p);
      p.expect(SyntaxKind::Semicolon);
      break;
    }
    // Unlike the other two endings, this one expects no semicolon here; the end of the statement
    // is left to parse_binding_expression.
    case SyntaxKind::Colon:
      p.consume();
      parse_binding_expression(p);
      break;
    default: p.expect(SyntaxKind::Semicolon);
  }
}

void parse_callback_declaration(Parser& p, std::optional<syntax_tree::Checkpoint> checkpoint) {
  auto node = p.start_node_at(checkpoint_or_here(p, checkpoint), SyntaxKind::CallbackDeclaration);
  if (p.peek_text() == "pure") p.consume();
  p.expect(SyntaxKind::Identifier);
  parse_declared_identifier(p);
  // The parentheses decide what may follow: a return type belongs only after them and an alias
  // only without them. Either mix is reported, yet the extra part is still parsed, so the
  // declaration ends at its semicolon.
  if (p.test(SyntaxKind::LParent)) {
    parse_callback_parameters(p);
    if (p.test(SyntaxKind::Arrow)) parse_return_type(p);
    if (p.peek_kind() == SyntaxKind::DoubleArrow)
      p.error("When declaring a callback alias, one must omit parentheses. e.g. 'callback foo <=> other.bar;'");
  } else if (p.test(SyntaxKind::Arrow)) {
    // Moves on to the type before the report, so that it is placed there and not in the gap after
    // the arrow.
    p.peek();
    p.error("Callback with return value must be declared with parentheses e.g. 'callback foo() -> int;'");
    parse_type(p);
  }
  if (p.peek_kind() == SyntaxKind::DoubleArrow) {
    auto alias = p.start_node(SyntaxKind::TwoWayBinding);
    p.expect(SyntaxKind::DoubleArrow);
    parse_expression(p);
  }
  p.expect(SyntaxKind::Semicolon);
}

void parse_function(Parser& p, std::optional<syntax_tree::Checkpoint> checkpoint) {
  auto node = p.start_node_at(checkpoint_or_here(p, checkpoint), SyntaxKind::Function);
  parse_function_qualifiers(p);
  // Takes at least one token, then skips identifiers up to 'function', so a run of stray words
  // gives one report and the declaration itself is still read.
  if (p.peek_text() != "function") {
    p.error("Unexpected identifier");
    p.consume();
    while (p.peek_kind() == SyntaxKind::Identifier && p.peek_text() != "function") p.consume();
  }
  p.expect(SyntaxKind::Identifier);
  parse_declared_identifier(p);
  if (p.expect(SyntaxKind::LParent)) {
    parse_function_arguments(p);
    if (p.test(SyntaxKind::Arrow)) parse_return_type(p);
  }
  // A body ends the declaration by itself; without one the semicolon is required, so the grammar
  // admits 'function f();'.
  if (p.peek_kind() == SyntaxKind::LBrace) {
    parse_code_block(p);
    return;
  }
  if (!p.test(SyntaxKind::Semicolon)) p.error("Expected function body or semicolon");
}

void parse_callback_connection(Parser& p) {
  auto node = p.start_node(SyntaxKind::CallbackConnection);
  p.consume();
  if (p.test(SyntaxKind::LParent)) {
    // The check for ')' before each name allows both '()' and a trailing comma.
    do {
      if (p.peek_kind() == SyntaxKind::RParent) break;
      parse_declared_identifier(p);
    } while (p.test(SyntaxKind::Comma));
    p.expect(SyntaxKind::RParent);
  }
  p.expect(SyntaxKind::FatArrow);
  parse_handler_body(p);
}

// Token 0 is the '{', so the lookahead at 2 sees the ':' of '{ x: 1 }' but the '(' of '{ foo();
// }', which is thus a block. A semicolon is optional after a block and required after an
// expression; after a failed expression it is merely taken if present, to avoid a second report.
void parse_handler_body(Parser& p) {
  // '=> { x: 1 }' is an object literal, not a code block.
  if (p.peek_kind() == SyntaxKind::LBrace && p.nth_kind(2) != SyntaxKind::Colon) {
    parse_code_block(p);
    p.test(SyntaxKind::Semicolon);
    return;
  }
  if (parse_expression(p))
    p.expect(SyntaxKind::Semicolon);
  else
    p.test(SyntaxKind::Semicolon);
}

}  // namespace i_tarno_compiler
