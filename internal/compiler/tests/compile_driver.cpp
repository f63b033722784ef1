// Loads test sources through the type loader and renders the diagnostics.
#include "compiler/tests/compile_driver.h"

#include <utility>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/passes/import_passes.h"

namespace i_tarno_compiler::testing {

namespace {

std::string_view level_name(diagnostics::DiagnosticLevel level) {
  switch (level) {
    case diagnostics::DiagnosticLevel::Error: return "error";
    case diagnostics::DiagnosticLevel::Warning: return "warning";
    case diagnostics::DiagnosticLevel::Info: return "info";
    case diagnostics::DiagnosticLevel::Note: return "note";
  }
  return "?";
}

}  // namespace

const object_tree::Document* CompiledSource::document() const { return loader->get_document(path); }

object_tree::ComponentRc CompiledSource::component(std::string_view name) const {
  if (const object_tree::Document* loaded = document())
    for (const object_tree::ComponentRc& component : loaded->components)
      if (component->id == name) return component;
  i_tarno_common::internal_error(fmt::format("no component '{}' in the compiled source", name));
}

CompiledSource compile_source(std::string source, CompilerConfiguration config, std::filesystem::path path) {
  CompiledSource compiled;
  compiled.loader =
      std::make_unique<typeloader::TypeLoader>(std::move(config), passes::run_import_passes, compiled.diag);
  compiled.path = source_path::SourcePath::file(std::move(path));
  compiled.loader->run(compiled.loader->load_file(compiled.path, std::move(source), false, compiled.diag));
  return compiled;
}

std::string describe_diagnostics(const CompiledSource& compiled) {
  std::string out;
  for (const diagnostics::Diagnostic& d : compiled.diag) {
    std::string where;
    if (const diagnostics::SourceFile& file = d.location.source_file) {
      auto [line, column] = file->line_column(d.location.span.offset, diagnostics::ColumnUnit::Utf8);
      std::string prefix = file->path() == compiled.path ? "" : file->path().display() + ":";
      where = fmt::format("{}{}:{}: ", prefix, line, column);
    }
    out += fmt::format("{}{}: {}\n", where, level_name(d.level), d.message);
  }
  return out;
}

std::string check_source(std::string source) { return describe_diagnostics(compile_source(std::move(source))); }

}  // namespace i_tarno_compiler::testing
