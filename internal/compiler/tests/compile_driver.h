// The compiler as the language server runs it, for tests: a source loaded
// through the type loader, which runs the import-time passes on it and on
// everything it imports, and what that reported, one line per diagnostic.
// And as a preview runs it: the same load followed by the full pass
// pipeline, with every used component printed afterwards.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/component.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::testing {

struct CompiledSource {
  std::unique_ptr<TypeLoader> loader;
  BuildDiagnostics diag;
  SourcePath path;

  // The loaded document; null when loading did not register it.
  const i_tarno_compiler::Document* document() const;
  i_tarno_compiler::Document* document_mut();
  // The component of the document called `name`; stops the test program
  // when there is none.
  ComponentRc component(std::string_view name) const;
};

// Loads `source` as the file `path`, by default "main.tarno" of a directory
// that does not exist: imports of the widget library work, others find nothing.
CompiledSource compile_source(std::string source, CompilerConfiguration config = {},
                              std::filesystem::path path = "/nonexistent-tarno-test/main.tarno");

// "line:column: level: message" per diagnostic, in order, 1-based with byte
// columns; a diagnostic of another file is prefixed with its file name.
std::string describe_diagnostics(const CompiledSource& compiled);

// `describe_diagnostics` of `compile_source(source)`.
std::string check_source(std::string source);

// Loads `source` as the root of a compilation and runs the full pipeline on
// it, ending after the step named `stop_after` when one is given. Stops the
// test program when no step has that name. Without a step nothing watches
// the run, which may then leave components emptied that no later step uses.
CompiledSource lower_source(std::string source, std::optional<std::string> stop_after = std::nullopt,
                            CompilerConfiguration config = {},
                            std::filesystem::path path = "/nonexistent-tarno-test/main.tarno");

// `lower_source` with `prepare` called on the loaded document right before
// the pipeline: for trees the parser never builds, such as chains deeper
// than its nesting limit.
CompiledSource lower_prepared_source(std::string source, std::function<void(i_tarno_compiler::Document&)> prepare);

// The diagnostics, then each used component of the document but the globals
// of the widget library: its element
// tree as the element printer writes it, followed by its records (popups,
// timers, init code, optimized elements, menu item trees) and the item
// indices of its elements, each section only when it is not empty.
std::string describe_lowered(const CompiledSource& compiled);

}  // namespace i_tarno_compiler::testing
