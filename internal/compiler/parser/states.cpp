// States, transitions and property animations.
#include "compiler/parser/grammar.h"

namespace i_tarno_compiler::parser::grammar {

// Placeholders until the states grammar lands.
void parse_states(Parser&) {}
void parse_transitions(Parser&) {}
void parse_property_animation(Parser&) {}
bool parse_transition_inner(Parser&) { return false; }

}  // namespace i_tarno_compiler::parser::grammar
