// The fixed order of the import-time passes. Types of aliases are known before
// any expression is resolved, and every check after the resolution sees only
// typed expressions.
#include "compiler/passes/import_passes.h"

#include <set>

#include "compiler/object_tree/expression_visitors.h"
#include "compiler/passes/resolving/resolving.h"
#include "compiler/typeloader.h"

namespace i_tarno_compiler::passes {

namespace {

void collect_image_paths(const object_tree::Expression& root, std::set<source_path::SourcePath>& paths) {
  expression_tree::visit_recursive(root, [&](const object_tree::Expression& expression) {
    const auto* image = expression.as<object_tree::Expression::ImageReference>();
    if (!image) return;
    if (const auto* source = std::get_if<expression_types::ImageReference::Source>(&image->resource_ref.value))
      paths.insert(source->path);
  });
}

}  // namespace

void run_import_passes(object_tree::Document& document, typeloader::TypeLoader& loader,
                       diagnostics::BuildDiagnostics& diag) {
  for (const object_tree::ComponentRc& component : document.components)
    resolving::resolve_expressions(document, component, loader, diag);
  for (const object_tree::ComponentRc& component : document.components)
    object_tree::visit_all_expressions_dyn(component, [&](object_tree::Expression& expression, object_tree::TypeCallable) {
      collect_image_paths(expression, document.referenced_image_paths);
    });
}

}  // namespace i_tarno_compiler::passes
