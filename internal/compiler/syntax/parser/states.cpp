// States, transitions and property animations.
//
// Recovery is coarse on purpose: a broken property change ends the whole state
// list, and stray tokens in transition and animation blocks are skipped one by
// one up to their '}', each with its own report.
#include <string_view>

#include "compiler/syntax/parser/grammar.h"

namespace i_tarno_compiler {

namespace {

bool is_direction_word(std::string_view text) {
  return text == "in" || text == "out" || text == "in-out" || text == "in_out";
}

// 'x: value' or 'id.x: value' inside a state; the node is only built once all
// three parts are there, so a broken change leaves loose tokens in the state.
bool parse_state_property_change(Parser& p) {
  syntax_tree::Checkpoint checkpoint = p.checkpoint();
  bool complete = parse_qualified_name(p) && p.expect(SyntaxKind::Colon) && parse_binding_expression(p);
  if (complete) {
    auto change = p.start_node_at(checkpoint, SyntaxKind::StatePropertyChange);
  }
  return complete;
}

// One state; false when the state list must end here.
bool parse_state(Parser& p) {
  auto node = p.start_node(SyntaxKind::State);
  parse_declared_identifier(p);
  if (p.peek_text() == "when") {
    p.consume();
    parse_expression(p);
  }
  p.expect(SyntaxKind::Colon);
  if (!p.expect(SyntaxKind::LBrace)) return false;
  while (true) {
    LexedToken current = p.peek();
    if (current.kind == SyntaxKind::Eof) return false;
    if (current.kind == SyntaxKind::RBrace) {
      p.consume();
      return true;
    }
    if (p.nth_kind(1) == SyntaxKind::LBrace && is_direction_word(current.text)) {
      bool closed;
      {
        auto transition = p.start_node(SyntaxKind::Transition);
        p.consume();
        p.expect(SyntaxKind::LBrace);
        closed = parse_transition_inner(p);
      }
      if (!closed) return false;
      continue;
    }
    if (!parse_state_property_change(p)) {
      p.test(SyntaxKind::RBrace);
      return false;
    }
  }
}

// One entry of a transitions list; false when the list must end here.
bool parse_transition(Parser& p) {
  auto node = p.start_node(SyntaxKind::Transition);
  p.consume();
  parse_declared_identifier(p);
  p.expect(SyntaxKind::Colon);
  if (!p.expect(SyntaxKind::LBrace)) return false;
  return parse_transition_inner(p);
}

}  // namespace

void parse_states(Parser& p) {
  auto node = p.start_node(SyntaxKind::States);
  p.expect(SyntaxKind::Identifier);
  p.expect(SyntaxKind::LBracket);
  while (p.peek_kind() == SyntaxKind::Identifier) {
    if (!parse_state(p)) break;
  }
  p.expect(SyntaxKind::RBracket);
}

void parse_transitions(Parser& p) {
  auto node = p.start_node(SyntaxKind::Transitions);
  p.expect(SyntaxKind::Identifier);
  p.expect(SyntaxKind::LBracket);
  while (p.peek_kind() != SyntaxKind::RBracket) {
    if (!is_direction_word(p.peek_text())) {
      p.error("Expected 'in', 'out', or 'in-out' to declare a transition");
      break;
    }
    if (!parse_transition(p)) break;
  }
  p.expect(SyntaxKind::RBracket);
}

bool parse_transition_inner(Parser& p) {
  while (true) {
    LexedToken current = p.peek();
    switch (current.kind) {
      case SyntaxKind::Eof: return false;
      case SyntaxKind::RBrace: p.consume(); return true;
      case SyntaxKind::Identifier:
        if (current.text == "animate") {
          parse_property_animation(p);
          continue;
        }
        break;
      default: break;
    }
    p.consume();
    p.error("Expected 'animate'");
  }
}

void parse_property_animation(Parser& p) {
  auto node = p.start_node(SyntaxKind::PropertyAnimation);
  p.expect(SyntaxKind::Identifier);
  if (p.peek_kind() == SyntaxKind::Star) {
    p.consume();
  } else {
    parse_qualified_name(p);
    while (p.peek_kind() == SyntaxKind::Comma) {
      p.consume();
      parse_qualified_name(p);
    }
  }
  // Without '{' the bindings are still read, up to the first '}'.
  p.expect(SyntaxKind::LBrace);
  while (true) {
    SyntaxKind kind = p.peek_kind();
    if (kind == SyntaxKind::Eof) return;
    if (kind == SyntaxKind::Identifier) {
      SyntaxKind next = p.nth_kind(1);
      bool binding = next == SyntaxKind::Equal || next == SyntaxKind::Colon ||
                     (next == SyntaxKind::ColonEqual && !is_sub_element_after_operator(p, true));
      if (binding) {
        parse_property_binding(p);
      } else {
        p.consume();
        p.error("Only bindings are allowed in animations");
      }
      continue;
    }
    p.consume();
    if (kind == SyntaxKind::RBrace) return;
    p.error("Only bindings are allowed in animations");
  }
}

}  // namespace i_tarno_compiler
