// The fixed order of the import-time passes. Types of aliases are known before
// any expression is resolved, and every check after the resolution sees only
// typed expressions.
#include "compiler/passes/import_passes.h"

#include <set>

#include <fmt/format.h>

#include "compiler/object_tree/walkers.h"
#include "compiler/passes/resolving/resolving.h"
#include "compiler/typeloader.h"

namespace i_tarno_compiler::passes {

namespace {

// The start of the note below; a file that carries it counts as failed for its
// own importers, so the note climbs the whole chain of imports.
constexpr std::string_view kSkippedChecks = "The checks of this file are skipped";

void collect_image_paths(const object_tree::Expression& root, std::set<source_path::SourcePath>& paths) {
  expression_tree::visit_recursive(root, [&](const object_tree::Expression& expression) {
    const auto* image = expression.as<object_tree::Expression::ImageReference>();
    if (!image) return;
    if (const auto* source = std::get_if<expression_types::ImageReference::Source>(&image->resource_ref.value))
      paths.insert(source->path);
  });
}

void collect_element_image_paths(const object_tree::ElementRc& element, std::set<source_path::SourcePath>& paths) {
  if (element->repeated) collect_image_paths(element->repeated->model, paths);
  for (const auto& [name, binding] : element->bindings) collect_image_paths(binding.expression, paths);
  for (const auto& state : element->states)
    for (const auto& change : state.property_changes) collect_image_paths(change.value, paths);
}

}  // namespace

void run_import_passes(object_tree::Document& document, typeloader::TypeLoader& loader,
                       diagnostics::BuildDiagnostics& diag) {
  for (const object_tree::ComponentRc& component : document.components)
    resolving::resolve_expressions(document, component, loader, diag);
  for (const object_tree::ComponentRc& component : document.components)
    object_tree::recurse_elem_including_sub_components<int>(
        component, 0, [&](const object_tree::ElementRc& element, const int&) {
          collect_element_image_paths(element, document.referenced_image_paths);
          return 0;
        });
}

void note_imports_that_stopped_checks(const object_tree::Document& document, const typeloader::TypeLoader& loader,
                                      diagnostics::BuildDiagnostics& diag) {
  std::set<source_path::SourcePath> failed;
  for (const diagnostics::Diagnostic& d : diag)
    if (d.location.source_file && (d.level == diagnostics::DiagnosticLevel::Error ||
                                   (d.level == diagnostics::DiagnosticLevel::Note && d.message.starts_with(kSkippedChecks))))
      failed.insert(d.location.source_file->path());
  for (const object_tree::ImportedTypes& import : document.imports) {
    if (!import.resolved_path || !failed.contains(*import.resolved_path)) continue;
    if (loader.loading.contains(*import.resolved_path)) continue;
    diag.push_note(fmt::format("{} while '{}' has errors", kSkippedChecks, import.file),
                   import.uri_token);
  }
}

}  // namespace i_tarno_compiler::passes
