// Match elements, slots and the attributes of member declarations.
#include "compiler/parser/grammar.h"

namespace i_tarno_compiler::parser::grammar {

// Placeholders until this grammar lands.
void parse_match_element(Parser&) {}
void parse_match_case(Parser&) {}
void parse_case_inner(Parser&, std::string_view) {}
bool parse_sub_element_or_empty(Parser&, std::string_view) { return false; }
void report_stray_semicolon(Parser&) {}
void parse_slot_declaration(Parser&) {}
bool parse_slot_assignment_or_forwarding(Parser&) { return false; }
void parse_member_attributes(Parser&) {}

}  // namespace i_tarno_compiler::parser::grammar
