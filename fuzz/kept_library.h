// The widget library loaded once per process into a type loader of the fuzz
// targets' configuration. Loading and checking the library costs a hundred
// times what a small document does, and even a copy of the loaded library
// costs several times a small document, so it is used two ways:
// - `scratch`: a loader with the library that an input loads one document
//   into without running the passes, as the language server's document cache
//   keeps its loader between keystrokes; `forget_input` then takes out what
//   the input added, so the next input finds the library alone again.
// - `loader_for`: a private copy of the untouched loader, for an input whose
//   passes may change the library's components; a copy gives what a loader
//   made from scratch gives (the preview's build cache copies it the same way).
// Inputs that do not name the library get a new loader instead.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "compiler/loader/typeloader.h"
#include "compiler/passes/import_passes.h"
#include "compiler/syntax/parser/parser.h"

namespace tarno_fuzz {

class KeptLibrary {
 public:
  explicit KeptLibrary(i_tarno_compiler::CompilerConfiguration config) : config_(config) {
    namespace compiler = i_tarno_compiler;
    compiler::BuildDiagnostics diag;
    loader_ = std::make_unique<compiler::TypeLoader>(std::move(config), compiler::passes::run_import_passes, diag);
    const auto path = compiler::SourcePath::file("/nonexistent-tarno-fuzz/library.tarno");
    compiler::SyntaxNode node = compiler::parse("import { Button } from \"std-widgets.tarno\";", path, diag);
    // The style's globals too, which every compilation imports before its passes.
    bool loaded = loader_->run(loader_->load_imports_of(path, node, diag)).has_value();
    for (const char* name : {"StyleMetrics", "Palette"})
      loaded = loaded && loader_->run(loader_->import_component("style-base.tarno", name, diag)).has_value();
    if (!loaded || diag.has_errors() || !loader_->loading.empty()) broken("the widget library does not load");
    scratch_ = copy();
    for (const auto& [path, entry] : scratch_->documents) library_paths_.insert(path);
  }

  // Whether `text` imports from the library, as far as a search for its name tells.
  static bool names_library(std::string_view text) { return text.find("std-widgets") != std::string_view::npos; }

  // A loader of its own for `text`: with the library in it when the text names it, a new
  // one of the same configuration otherwise, its problems reported to `diag`.
  std::unique_ptr<i_tarno_compiler::TypeLoader> loader_for(std::string_view text,
                                                           i_tarno_compiler::BuildDiagnostics& diag) const {
    if (!names_library(text))
      return std::make_unique<i_tarno_compiler::TypeLoader>(config_, i_tarno_compiler::passes::run_import_passes, diag);
    return copy();
  }

  // The loader with the library for an input that runs no passes; `forget_input` after it.
  i_tarno_compiler::TypeLoader& scratch() { return *scratch_; }

  // Takes out of `scratch` every document the input loaded into it, with what it
  // recorded about them, so that it holds the library as before the input.
  void forget_input() {
    i_tarno_compiler::TypeLoader& loader = *scratch_;
    if (!loader.loading.empty()) broken("an input left a load half done");
    std::vector<i_tarno_compiler::SourcePath> added;
    for (const auto& [path, entry] : loader.documents)
      if (!library_paths_.contains(path)) added.push_back(path);
    for (const i_tarno_compiler::SourcePath& path : added) {
      loader.invalidate_document(path);
      loader.documents.erase(path);
    }
    for (const i_tarno_compiler::SourcePath& path : library_paths_)
      if (loader.get_document(path) == nullptr) broken("an input took a library document out");
    loader.dependents = loader_->dependents;
    loader.forward_reference_counter =
        std::make_shared<i_tarno_compiler::SymbolCounters>(*loader_->forward_reference_counter);
    loader.library_projects = loader_->library_projects;
    loader.generation = loader_->generation;
  }

 private:
  [[noreturn]] static void broken(const char* what) {
    std::fprintf(stderr, "fuzz target broken: %s\n", what);
    std::abort();
  }

  std::unique_ptr<i_tarno_compiler::TypeLoader> copy() const {
    std::unique_ptr<i_tarno_compiler::TypeLoader> copied = i_tarno_compiler::Snapshotter().snapshot_type_loader(*loader_);
    if (!copied) broken("the library's loader cannot be copied");
    copied->dependents = loader_->dependents;
    // Counters of its own, so that the names the passes make do not depend on the inputs before.
    copied->forward_reference_counter =
        std::make_shared<i_tarno_compiler::SymbolCounters>(*loader_->forward_reference_counter);
    return copied;
  }

  i_tarno_compiler::CompilerConfiguration config_;
  std::unique_ptr<i_tarno_compiler::TypeLoader> loader_;
  std::unique_ptr<i_tarno_compiler::TypeLoader> scratch_;
  std::unordered_set<i_tarno_compiler::SourcePath> library_paths_;
};

}  // namespace tarno_fuzz
