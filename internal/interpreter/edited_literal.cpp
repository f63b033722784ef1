// The edited literal of a build: found once in the definition's program and kept
// components, written at each keystroke through the compiler's operation on the program.
#include <vector>

#include "compiler/llr/edited_literal.h"
#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/component.h"
#include "compiler/syntax/parser/parser.h"
#include "compiler/syntax/parser/syntax_node.h"
#include "interpreter/api.h"

namespace tarno_interpreter {

namespace compiler = i_tarno_compiler;

struct EditedLiteral::Places {
  // Keeps the program, the components and the syntax the places point into alive.
  ComponentDefinition definition;
  std::shared_ptr<CompilationUnit> unit;
  compiler::SourcePath path;
  compiler::llr::EditedLiteralPlaces places;
};

namespace {

const compiler::Document* kept_document(const ComponentDefinition& definition, const compiler::SourcePath& path) {
  const auto& loader = definition.type_loader();
  const compiler::Document* document = loader ? loader->get_document(path) : nullptr;
  return document && document->node ? document : nullptr;
}

}  // namespace

std::optional<EditedLiteral> EditedLiteral::find(const ComponentDefinition& definition,
                                                 const compiler::SourcePath& path) {
  std::shared_ptr<CompilationUnit> unit = definition.inner_->writable_unit;
  if (!unit || !kept_document(definition, path)) return std::nullopt;
  // The documents as they were before lowering, which the property panel evaluates its
  // values in, follow the compiled ones: a value undone without a build shows as the
  // design does, and a property bound after the literal is found where it now stands.
  std::vector<compiler::ComponentRc> components;
  if (const auto& compiled = definition.source_components()) components = *compiled;
  if (const auto& raw = definition.raw_type_loader())
    if (const compiler::Document* document = raw->get_document(path))
      components.insert(components.end(), document->components.begin(), document->components.end());
  compiler::llr::EditedLiteralPlaces places = compiler::llr::EditedLiteralPlaces::find(*unit, components, path);
  if (!places.holds_literal()) return std::nullopt;
  return EditedLiteral(std::make_shared<Places>(Places{definition, std::move(unit), path, std::move(places)}));
}

bool EditedLiteral::write(const std::string& text, const Change& change, const Value& value) const {
  const compiler::Document* document = kept_document(places_->definition, places_->path);
  if (!document) return false;
  compiler::BuildDiagnostics diagnostics;
  const compiler::SyntaxNode parsed = compiler::parse(text, places_->path, diagnostics);
  if (!diagnostics.empty()) return false;
  if (!compiler::adopt_same_shape_parse(*document->node, parsed)) return false;
  const compiler::llr::PositionShift shift{
      places_->path, document->node->source_file(), change.start + change.old_length,
      static_cast<std::ptrdiff_t>(change.new_length) - static_cast<std::ptrdiff_t>(change.old_length)};
  places_->places.write(*places_->unit, value, shift);
  return true;
}

}  // namespace tarno_interpreter
