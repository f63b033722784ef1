// Property, callback and function declarations and callback connections.
#include "compiler/parser/grammar.h"

namespace i_tarno_compiler::parser::grammar {

// Placeholders until the declaration grammar lands.
void parse_property_declaration(Parser&, std::optional<Checkpoint>) {}
void parse_callback_declaration(Parser&, std::optional<Checkpoint>) {}
void parse_function(Parser&, std::optional<Checkpoint>) {}
void parse_callback_connection(Parser&) {}

}  // namespace i_tarno_compiler::parser::grammar
