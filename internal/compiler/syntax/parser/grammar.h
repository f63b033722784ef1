// The grammar rules of the UI language, private to the parser.
//
// Each rule drives the parser core over the tokens and builds one node (or a
// few) of the tree; none fails or throws: problems are reported at the current
// token and parsing goes on, so the tree always holds every token. Rules that
// return a bool only say whether their own construct was complete. Keywords are
// `Identifier` tokens compared by their exact raw text.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

#include "compiler/syntax/parser/parser.h"

namespace i_tarno_compiler {

// Whether the (raw, keyword) text is one of `words`.
inline bool is_one_of(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words)
    if (text == word) return true;
  return false;
}

// A string-literal token that is not a piece of a template string.
bool is_plain_string_literal(const LexedToken& token);

// Top level (document.cpp).
void parse_document(Parser& p);
bool parse_export(Parser& p, std::optional<syntax_tree::Checkpoint> checkpoint);
bool parse_component(Parser& p);
void parse_struct_declaration(Parser& p, std::optional<syntax_tree::Checkpoint> checkpoint);
bool parse_enum_declaration(Parser& p, std::optional<syntax_tree::Checkpoint> checkpoint);
bool parse_rustattr(Parser& p);

// Types and names (type.cpp).
bool parse_qualified_name(Parser& p);
// A `DeclaredIdentifier` node around an expected identifier; whether it was there.
bool parse_declared_identifier(Parser& p);
void parse_type(Parser& p);
void parse_type_object(Parser& p);

// Element bodies (element.cpp).
bool parse_element(Parser& p);
void parse_element_content(Parser& p);
bool parse_sub_element(Parser& p);
bool is_sub_element_after_operator(Parser& p, bool after_colon_equal);
void parse_property_binding(Parser& p);
bool parse_binding_expression(Parser& p);
void parse_changed_callback(Parser& p);

// Member declarations (declarations.cpp).
void parse_property_declaration(Parser& p, std::optional<syntax_tree::Checkpoint> checkpoint);
void parse_callback_declaration(Parser& p, std::optional<syntax_tree::Checkpoint> checkpoint);
void parse_function(Parser& p, std::optional<syntax_tree::Checkpoint> checkpoint);
void parse_callback_connection(Parser& p);
// What follows the '=>' of a callback connection or changed callback: a code
// block with an optional ';', or an expression and its ';'.
void parse_handler_body(Parser& p);

// Code blocks and statements (statements.cpp).
void parse_code_block(Parser& p);
void parse_if_statement(Parser& p);

// States, transitions and animations (states.cpp); entered at their keyword.
void parse_states(Parser& p);
void parse_transitions(Parser& p);
void parse_property_animation(Parser& p);
bool parse_transition_inner(Parser& p);

// Match elements, slots and member attributes (match_slot.cpp); entered at the
// member's first token.
void parse_match_element(Parser& p);
void parse_match_case(Parser& p);
void parse_case_inner(Parser& p, std::string_view what);
bool parse_sub_element_or_empty(Parser& p, std::string_view what);
void report_stray_semicolon(Parser& p);
void parse_slot_declaration(Parser& p);
// False when the assignment or forwarding failed: the caller sets its body's error flag.
bool parse_slot_assignment_or_forwarding(Parser& p);
void parse_member_attributes(Parser& p);

// Expressions (expressions.cpp).
enum class ExpressionPrecedence { Default, Logical, Equality, Add, Mul, Unary };
bool parse_expression(Parser& p);
bool parse_expression_helper(Parser& p, ExpressionPrecedence level);
void parse_template_string(Parser& p);
void parse_closure(Parser& p);

// At-expressions (at_expressions.cpp); entered at the '@'.
void parse_at_image_url(Parser& p);
void parse_gradient(Parser& p);
void parse_tr(Parser& p);
void parse_markdown(Parser& p);
void parse_keys(Parser& p);

}  // namespace i_tarno_compiler
