// Code blocks and their statements.
#include "compiler/parser/grammar.h"

namespace i_tarno_compiler::parser::grammar {

// Placeholders until the statement grammar lands.
void parse_code_block(Parser&) {}
void parse_if_statement(Parser&) {}

}  // namespace i_tarno_compiler::parser::grammar
