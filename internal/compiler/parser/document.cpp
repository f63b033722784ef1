// Top level of a file: imports, exports, components, structs and enums.
#include "compiler/parser/grammar.h"

namespace i_tarno_compiler::parser::grammar {

// Placeholder until the document grammar lands: keeps every token.
void parse_document(Parser& p) {
  auto node = p.start_node(SyntaxKind::Document);
  while (!p.test(SyntaxKind::Eof)) p.consume();
}
bool parse_export(Parser&, std::optional<Checkpoint>) { return false; }
bool parse_component(Parser&) { return false; }
void parse_struct_declaration(Parser&, std::optional<Checkpoint>) {}
bool parse_enum_declaration(Parser&, std::optional<Checkpoint>) { return false; }
bool parse_rustattr(Parser&) { return false; }

}  // namespace i_tarno_compiler::parser::grammar
