// Match elements, slots and the attributes of member declarations.
//
// The attributes ('@testable', '@deprecated(...)', '@shadowable') are parsed
// before the declaration they belong to is known; the declaration is then
// opened at a checkpoint taken before the first '@' so that it holds them.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "compiler/syntax/parser/grammar.h"

namespace i_tarno_compiler {

namespace {

// These names must agree with the list `parse_at_member` tests in element.cpp. A name known only
// there would reach `parse_member_attributes` with nothing collected in `seen`, and `seen.front()`
// is undefined on an empty vector.
bool is_attribute_name(std::string_view text) { return is_one_of(text, {"testable", "deprecated", "shadowable"}); }

// Any name without a branch of its own becomes a `TestableAttribute`, so a new attribute needs a
// line here as well.
SyntaxKind attribute_kind(std::string_view name) {
  if (name == "deprecated") return SyntaxKind::PropertyDeprecation;
  if (name == "shadowable") return SyntaxKind::ShadowableAttribute;
  return SyntaxKind::TestableAttribute;
}

void parse_wildcard_match_case(Parser& p) {
  auto node = p.start_node(SyntaxKind::WildcardMatchCase);
  p.expect(SyntaxKind::Star);
  parse_case_inner(p, "'*'");
}

// After the wildcard, later cases are still parsed so that their tokens get
// their usual shape; only the first of them is reported.
void parse_cases_after_wildcard(Parser& p) {
  bool reported = false;
  auto report_unreachable = [&] {
    if (!reported) p.error("Cases after the '*' case are never hit");
    reported = true;
  };
  while (true) {
    SyntaxKind kind = p.peek_kind();
    if (kind == SyntaxKind::Star) {
      report_unreachable();
      parse_wildcard_match_case(p);
      continue;
    }
    if (kind == SyntaxKind::Eof || kind == SyntaxKind::RBrace) return;
    // A further case is recognised by a ':' right after its first token, as in `2: Text { }`.
    // Anything else is left to the '}' check in `parse_match_element`.
    if (p.nth_kind(1) != SyntaxKind::Colon) return;
    report_unreachable();
    parse_match_case(p);
  }
}

// After 'slot name <<'.
void parse_slot_default_content(Parser& p, std::string_view slot_name) {
  LexedToken current = p.peek();
  if (current.kind == SyntaxKind::LBrace) {
    // The report does not end the parse: the empty braces are still consumed below.
    if (p.nth_kind(1) == SyntaxKind::RBrace)
      p.error("Use 'slot " + std::string(slot_name) + ";' for a slot without default content");
    parse_sub_element_or_empty(p, "slot");
    return;
  }
  if (current.text == "if" || current.text == "for") {
    // `if := Foo { }` and `if { }` are ordinary elements; `if cond: Foo { }` is not and gets the
    // report.
    SyntaxKind next = p.nth_kind(1);
    // An element that merely has that word as its id or type name.
    if (next == SyntaxKind::ColonEqual || next == SyntaxKind::LBrace) {
      parse_sub_element(p);
      return;
    }
    p.error("Wrap the '" + std::string(current.text) + "' in an element to use it as slot default content");
    // Skips the condition or loop head, so that the element behind it still gets its usual shape.
    p.until(SyntaxKind::Colon);
  }
  parse_sub_element(p);
}

// The attribute at the '@'; its name is already known to be one of the three.
void parse_attribute(Parser& p, std::string_view name, bool duplicate) {
  auto node = p.start_node(attribute_kind(name));
  p.consume();
  p.consume_ws();
  p.consume();
  // A repeated attribute still gets its node, and its argument is parsed as usual.
  if (duplicate) p.error("Duplicated @" + std::string(name) + " attribute");
  if (name != "deprecated") return;
  if (!p.test(SyntaxKind::LParent)) {
    p.error(
        "@deprecated requires a message in parentheses. Use '@deprecated(\"\")' to deprecate without advising on a "
        "replacement");
    return;
  }
  // `@deprecated("use b")` takes this path; any other argument is reported and skipped up to the
  // ')'.
  if (is_plain_string_literal(p.peek())) {
    p.expect(SyntaxKind::StringLiteral);
    p.expect(SyntaxKind::RParent);
    return;
  }
  p.error("@deprecated message must be a plain string literal, without any '\\{}' expressions");
  p.until(SyntaxKind::RParent);
}

}  // namespace

void parse_match_element(Parser& p) {
  auto node = p.start_node(SyntaxKind::MatchElement);
  p.expect(SyntaxKind::Identifier);
  parse_expression(p);
  // A missing '{' is only reported, and the cases are parsed all the same.
  if (!p.test(SyntaxKind::LBrace)) p.error("Expected '{' to start cases");
  while (true) {
    SyntaxKind kind = p.peek_kind();
    if (kind == SyntaxKind::Eof || kind == SyntaxKind::RBrace || kind == SyntaxKind::Star) break;
    // Every round consumes at least one token, or the loop would not end. A ';', for example, is
    // no expression, but `parse_case_inner` then consumes it in place of the ':'.
    parse_match_case(p);
  }
  if (p.peek_kind() == SyntaxKind::Star) {
    parse_wildcard_match_case(p);
    parse_cases_after_wildcard(p);
  }
  p.expect(SyntaxKind::RBrace);
}

void parse_match_case(Parser& p) {
  auto node = p.start_node(SyntaxKind::MatchCase);
  parse_expression(p);
  parse_case_inner(p, "match case");
}

// `what` only names the preceding part in the message about the missing ':'.
void parse_case_inner(Parser& p, std::string_view what) {
  if (!p.test(SyntaxKind::Colon)) {
    p.error("Expected ':' after " + std::string(what));
    // A wrong separator such as '=>'; an identifier is more likely the element.
    if (p.peek_kind() != SyntaxKind::Identifier) p.consume();
  }
  parse_sub_element_or_empty(p, "case");
}

// `{ }` stands for no element. `{ Foo { } }` is reported, but the inner element is parsed anyway.
// Once a '{' is seen the result is true, so false can only come from `parse_sub_element` on the
// unbraced form.
bool parse_sub_element_or_empty(Parser& p, std::string_view what) {
  if (p.peek_kind() != SyntaxKind::LBrace) return parse_sub_element(p);
  p.expect(SyntaxKind::LBrace);
  if (p.peek_kind() == SyntaxKind::Identifier) {
    p.error("Remove '{ }' around " + std::string(what) + " element");
    parse_sub_element(p);
  }
  p.expect(SyntaxKind::RBrace);
  return true;
}

void report_stray_semicolon(Parser& p) {
  if (p.peek_kind() != SyntaxKind::Semicolon) return;
  p.error("Remove the ';' after the slot content");
  p.consume();
}

void parse_slot_declaration(Parser& p) {
  {
    // The block closes the declaration before the stray ';' is looked for, which keeps that token
    // outside the node. The ';' of a plain `slot name;` is inside it.
    auto node = p.start_node(SyntaxKind::SlotDeclaration);
    p.expect(SyntaxKind::Identifier);
    if (p.test(SyntaxKind::LAngle)) {
      parse_qualified_name(p);
      p.expect(SyntaxKind::RAngle);
    }
    // Read before the identifier is consumed, because the message about empty default content
    // needs the name.
    std::string_view slot_name = p.peek_text();
    parse_declared_identifier(p);
    if (!p.test(SyntaxKind::DoubleLess)) {
      p.expect(SyntaxKind::Semicolon);
      return;
    }
    parse_slot_default_content(p, slot_name);
  }
  report_stray_semicolon(p);
}

bool parse_slot_assignment_or_forwarding(Parser& p) {
  // Tokens 0 and 1 are the slot name and '<<'. `a << { }`, `a << Foo { }` and `a << id := Foo { }`
  // are assignments; `a << b;` is a forwarding.
  SyntaxKind second = p.nth_kind(2);
  SyntaxKind third = p.nth_kind(3);
  bool assignment = second == SyntaxKind::LBrace || (second == SyntaxKind::Identifier &&
                                                     (third == SyntaxKind::ColonEqual || third == SyntaxKind::LBrace));
  if (!assignment) {
    auto node = p.start_node(SyntaxKind::SlotForwarding);
    parse_declared_identifier(p);
    p.expect(SyntaxKind::DoubleLess);
    // After a failed expression the ';' is not checked, which avoids a second report for the same
    // problem.
    return parse_expression(p) && p.expect(SyntaxKind::Semicolon);
  }
  bool complete;
  {
    auto node = p.start_node(SyntaxKind::SlotAssignment);
    parse_declared_identifier(p);
    p.expect(SyntaxKind::DoubleLess);
    complete = parse_sub_element_or_empty(p, "slot");
    if (!complete) {
      p.peek();
      p.error("Expected element after '<<'");
    }
  }
  if (complete) report_stray_semicolon(p);
  return complete;
}

void parse_member_attributes(Parser& p) {
  p.peek();
  syntax_tree::Checkpoint checkpoint = p.checkpoint();
  // Holds views rather than copies, so the text they point to must stay valid until the final
  // message is built.
  std::vector<std::string_view> seen;
  while (p.peek_kind() == SyntaxKind::At && is_attribute_name(p.nth(1).text)) {
    std::string_view name = p.nth(1).text;
    bool duplicate = std::find(seen.begin(), seen.end(), name) != seen.end();
    seen.push_back(name);
    parse_attribute(p, name, duplicate);
  }

  // The qualifiers are only counted, since the declaration rules parse them themselves. For
  // `@testable in-out property <int> x;` the count is 1 and the keyword is `property`.
  std::size_t qualifiers = 0;
  while (is_one_of(p.nth(qualifiers).text, {"in", "out", "pure", "in-out", "in_out", "public", "private", "protected"}))
    ++qualifiers;
  std::string_view keyword = p.nth(qualifiers).text;
  if (keyword == "callback") {
    parse_callback_declaration(p, checkpoint);
    return;
  }
  if (keyword == "function") {
    parse_function(p, checkpoint);
    return;
  }
  if (keyword == "property") {
    parse_property_declaration(p, checkpoint);
    return;
  }
  // No declaration follows, so the qualifiers are consumed here and the report lands on the token
  // after them. The attribute nodes already built stay directly in the enclosing body.
  for (std::size_t i = 0; i < qualifiers; ++i) {
    p.peek();
    p.consume();
  }
  if (qualifiers == 0) p.peek();
  // With several attributes only the first one is named.
  p.error(fmt::format("@{} can only be applied to a member declaration", seen.front()));
}

}  // namespace i_tarno_compiler
