// Element bodies: the member dispatch, bindings, sub-elements, repeated and
// conditional elements.
#include "compiler/parser/grammar.h"

namespace i_tarno_compiler::parser::grammar {

// Placeholders until the element grammar lands.
bool parse_element(Parser&) { return false; }
void parse_element_content(Parser&) {}
bool parse_sub_element(Parser&) { return false; }
bool is_sub_element_after_operator(Parser&, bool) { return false; }
void parse_property_binding(Parser&) {}
bool parse_binding_expression(Parser&) { return false; }
void parse_changed_callback(Parser&) {}

}  // namespace i_tarno_compiler::parser::grammar
