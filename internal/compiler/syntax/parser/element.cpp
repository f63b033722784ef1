// Element bodies: the member dispatch, bindings, sub-elements, repeated and
// conditional elements.
//
// A member's form is chosen from its first word and a few significant tokens
// ahead; keywords are words only where the dispatch tests them, so 'for',
// 'if' or 'property' also work as plain property or element names. Each body
// reports the plain "Parse error" only once: after the first one the parser is
// out of step with the text and further reports would be noise.
#include <initializer_list>
#include <string_view>

#include "compiler/syntax/parser/grammar.h"

namespace i_tarno_compiler {

namespace {

// A `SubElement` holding an empty `Element`, so that a broken member keeps the
// shape that later stages read.
void empty_sub_element(Parser& p) {
  auto node = p.start_node(SyntaxKind::SubElement);
  p.empty_node(SyntaxKind::Element);
}

void parse_two_way_binding(Parser& p) {
  auto node = p.start_node(SyntaxKind::TwoWayBinding);
  p.consume();
  p.expect(SyntaxKind::DoubleArrow);
  parse_expression(p);
  p.expect(SyntaxKind::Semicolon);
}

void parse_repeated_element(Parser& p) {
  auto node = p.start_node(SyntaxKind::RepeatedElement);
  p.expect(SyntaxKind::Identifier);
  if (p.peek_kind() == SyntaxKind::Identifier) {
    auto name = p.start_node(SyntaxKind::DeclaredIdentifier);
    p.consume();
  }
  if (p.peek_kind() == SyntaxKind::LBracket) {
    auto index = p.start_node(SyntaxKind::RepeatedIndex);
    p.expect(SyntaxKind::LBracket);
    p.expect(SyntaxKind::Identifier);
    p.expect(SyntaxKind::RBracket);
  }
  if (p.peek_text() != "in") {
    p.error("Invalid 'for' syntax: there should be a 'in' token");
    p.empty_node(SyntaxKind::Expression);
    empty_sub_element(p);
    return;
  }
  p.consume();
  parse_expression(p);
  p.expect(SyntaxKind::Colon);
  parse_sub_element(p);
}

void parse_conditional_element(Parser& p) {
  auto node = p.start_node(SyntaxKind::ConditionalElement);
  p.expect(SyntaxKind::Identifier);
  parse_expression(p);
  if (p.expect(SyntaxKind::Colon))
    parse_sub_element(p);
  else
    empty_sub_element(p);
}

void parse_implements(Parser& p) {
  auto node = p.start_node(SyntaxKind::ImplementStatement);
  p.expect(SyntaxKind::Identifier);
  parse_qualified_name(p);
  p.expect(SyntaxKind::DoubleArrow);
  parse_declared_identifier(p);
  p.expect(SyntaxKind::Semicolon);
}

// The members of one body, with the body's error flag.
class ElementBody {
 public:
  explicit ElementBody(Parser& p) : p_(p) {}

  void parse() {
    while (true) {
      SyntaxKind kind = p_.peek_kind();
      if (kind == SyntaxKind::Eof || kind == SyntaxKind::RBrace) return;
      if (kind == SyntaxKind::At) {
        parse_at_member();
        continue;
      }
      if (kind == SyntaxKind::Identifier) {
        parse_member();
        continue;
      }
      report_parse_error();
      p_.consume();
      had_error_ = true;
    }
  }

 private:
  void report_parse_error() {
    if (!had_error_) p_.error("Parse error");
  }

  void sub_element() {
    if (!parse_sub_element(p_)) had_error_ = true;
  }

  void parse_at_member() {
    if (is_one_of(p_.nth(1).text, {"testable", "deprecated", "shadowable"})) {
      parse_member_attributes(p_);
      return;
    }
    syntax_tree::Checkpoint checkpoint = p_.checkpoint();
    p_.consume();
    if (p_.peek_text() == "children") {
      auto node = p_.start_node_at(checkpoint, SyntaxKind::ChildrenPlaceholder);
      p_.consume();
      return;
    }
    p_.test(SyntaxKind::Identifier);
    p_.peek();
    p_.error("Parse error: Expected @children");
  }

  // The current token is an `Identifier`; the token after it picks the form.
  void parse_member() {
    std::string_view word = p_.peek_text();
    // Looked up once for the whole dispatch: nothing is consumed before a form is chosen.
    const LexedToken next = p_.nth(1);
    switch (next.kind) {
      case SyntaxKind::Identifier: parse_keyword_member(word, next); return;
      case SyntaxKind::DoubleArrow: parse_two_way_binding(p_); return;
      case SyntaxKind::DoubleLess:
        if (!parse_slot_assignment_or_forwarding(p_)) had_error_ = true;
        return;
      case SyntaxKind::ColonEqual:
        if (is_sub_element_after_operator(p_, true))
          sub_element();
        else
          parse_property_binding(p_);
        return;
      case SyntaxKind::Equal:
        if (is_sub_element_after_operator(p_, false))
          sub_element();
        else
          parse_property_binding(p_);
        return;
      case SyntaxKind::FatArrow:
      case SyntaxKind::LParent:
        if (word == "match" || word == "if")
          parse_keyword_fallback(word, next.kind);
        else
          parse_callback_connection(p_);
        return;
      case SyntaxKind::LBrace: sub_element(); return;
      case SyntaxKind::LAngle:
        if (word == "slot")
          parse_slot_declaration(p_);
        else if (word == "property")
          parse_property_declaration(p_, std::nullopt);
        else
          parse_keyword_fallback(word, next.kind);
        return;
      case SyntaxKind::Star:
        if (word == "animate")
          parse_property_animation(p_);
        else
          parse_keyword_fallback(word, next.kind);
        return;
      case SyntaxKind::Colon: parse_property_binding(p_); return;
      case SyntaxKind::Semicolon:
        if (word == "slot")
          parse_slot_declaration(p_);
        else
          parse_keyword_fallback(word, next.kind);
        return;
      default: parse_keyword_fallback(word, next.kind); return;
    }
  }

  // Two words in a row: a keyword and what it introduces.
  void parse_keyword_member(std::string_view word, const LexedToken& next) {
    if (word == "slot") {
      parse_slot_declaration(p_);
    } else if (word == "for") {
      parse_repeated_element(p_);
    } else if (word == "callback" || (word == "pure" && next.text == "callback")) {
      parse_callback_declaration(p_, std::nullopt);
    } else if (word == "function" || (is_one_of(word, {"pure", "protected", "public"}) && next.text == "function") ||
               (is_one_of(next.text, {"pure", "protected", "public"}) && p_.nth(2).text == "function")) {
      parse_function(p_, std::nullopt);
    } else if (word == "animate") {
      parse_property_animation(p_);
    } else if (word == "changed") {
      parse_changed_callback(p_);
    } else if (word == "property" ||
               (next.text == "property" && is_one_of(word, {"in", "out", "in-out", "in_out", "private"}))) {
      parse_property_declaration(p_, std::nullopt);
    } else {
      parse_keyword_fallback(word, next.kind);
    }
  }

  // `next` is the kind of the token after `word`.
  void parse_keyword_fallback(std::string_view word, SyntaxKind next) {
    if (word == "if") {
      parse_conditional_element(p_);
    } else if (word == "match") {
      parse_match_or_callback();
    } else if (next == SyntaxKind::Identifier && word == "implements") {
      parse_implements(p_);
    } else if (next == SyntaxKind::LBracket && word == "states") {
      parse_states(p_);
    } else if (next == SyntaxKind::LBracket && word == "transitions") {
      parse_transitions(p_);
    } else if (word == "changed") {
      parse_changed_callback(p_);
    } else {
      p_.consume();
      report_parse_error();
      had_error_ = true;
    }
  }

  // 'match value { ... }' or a callback named "match": whichever of "{" and
  // "=>" comes first decides.
  void parse_match_or_callback() {
    auto ahead = p_.lookahead();
    for (ahead.advance(); !no_brace_or_arrow_ahead_; ahead.advance()) {
      switch (ahead.token().kind) {
        case SyntaxKind::LBrace: parse_match_element(p_); return;
        case SyntaxKind::FatArrow: parse_callback_connection(p_); return;
        case SyntaxKind::Eof: no_brace_or_arrow_ahead_ = true; break;
        default: break;
      }
    }
    if (!had_error_) p_.error("Error: Expected '{'");
    p_.consume();
    had_error_ = true;
  }

  Parser& p_;
  bool had_error_ = false;
  // Set once a scan after "match" has reached the end of input: every later
  // scan in this body covers a part of the same tokens and would end the same
  // way, so a run of "match" words costs one scan instead of one each.
  bool no_brace_or_arrow_ahead_ = false;
};

}  // namespace

bool parse_element(Parser& p) {
  auto node = p.start_node(SyntaxKind::Element);
  bool opened = parse_qualified_name(p) ? p.expect(SyntaxKind::LBrace) : p.test(SyntaxKind::LBrace);
  if (!opened) return false;
  parse_element_content(p);
  return p.expect(SyntaxKind::RBrace);
}

void parse_element_content(Parser& p) { ElementBody(p).parse(); }

bool parse_sub_element(Parser& p) {
  auto node = p.start_node(SyntaxKind::SubElement);
  SyntaxKind next = p.nth_kind(1);
  if (next == SyntaxKind::ColonEqual || next == SyntaxKind::Equal) {
    p.expect(SyntaxKind::Identifier);
    if (p.peek_kind() == SyntaxKind::Equal) {
      p.error("Parse error: unexpected '='. Use ':=' instead of '=' to name an element");
      p.consume();
    } else {
      p.expect(SyntaxKind::ColonEqual);
    }
  }
  return parse_element(p);
}

bool is_sub_element_after_operator(Parser& p, bool after_colon_equal) {
  if (after_colon_equal) {
    SyntaxKind second = p.nth_kind(2);
    if (second == SyntaxKind::Eof || second == SyntaxKind::LBrace || second == SyntaxKind::RBrace) return true;
  }
  auto ahead = p.lookahead();
  ahead.advance();
  ahead.advance();
  while (true) {
    if (ahead.token().kind != SyntaxKind::Identifier) return false;
    ahead.advance();
    if (ahead.token().kind != SyntaxKind::Dot) break;
    ahead.advance();
  }
  switch (ahead.token().kind) {
    case SyntaxKind::LBrace: return true;
    case SyntaxKind::Eof:
    case SyntaxKind::Identifier:
    case SyntaxKind::RBrace: return after_colon_equal;
    default: return false;
  }
}

void parse_property_binding(Parser& p) {
  auto node = p.start_node(SyntaxKind::Binding);
  p.consume();
  switch (p.peek_kind()) {
    case SyntaxKind::ColonEqual:
      p.error("Parse error: expected an element after ':='. Use ':' instead of ':=' to set a binding");
      p.consume();
      break;
    case SyntaxKind::Equal:
      p.error("Parse error: unexpected '='. Use ':' instead of '=' to set a binding");
      p.consume();
      break;
    default: p.expect(SyntaxKind::Colon);
  }
  parse_binding_expression(p);
}

bool parse_binding_expression(Parser& p) {
  auto node = p.start_node(SyntaxKind::BindingExpression);
  if (p.peek_kind() == SyntaxKind::LBrace) {
    // '{ a: 1 }' and '{};' are object literals, not code blocks.
    bool object_literal = p.nth_kind(2) == SyntaxKind::Colon ||
                          (p.nth_kind(1) == SyntaxKind::RBrace && p.nth_kind(2) == SyntaxKind::Semicolon);
    if (!object_literal) {
      parse_code_block(p);
      p.test(SyntaxKind::Semicolon);
      return true;
    }
  }
  if (parse_expression(p)) return p.expect(SyntaxKind::Semicolon);
  p.test(SyntaxKind::Semicolon);
  return false;
}

void parse_changed_callback(Parser& p) {
  auto node = p.start_node(SyntaxKind::PropertyChangedCallback);
  p.expect(SyntaxKind::Identifier);
  parse_declared_identifier(p);
  p.expect(SyntaxKind::FatArrow);
  parse_handler_body(p);
}

}  // namespace i_tarno_compiler
