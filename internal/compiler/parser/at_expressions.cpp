// Expressions that start with '@': image URLs, gradients, translations,
// Markdown texts and key sequences.
#include "compiler/parser/grammar.h"

namespace i_tarno_compiler::parser::grammar {

// Placeholders until this grammar lands.
void parse_at_image_url(Parser&) {}
void parse_gradient(Parser&) {}
void parse_tr(Parser&) {}
void parse_markdown(Parser&) {}
void parse_keys(Parser&) {}

}  // namespace i_tarno_compiler::parser::grammar
