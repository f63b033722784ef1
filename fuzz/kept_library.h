// The widget library loaded once per process into a type loader of the fuzz
// targets' configuration, and a private copy of that loader for each input
// that imports it: loading and checking the library costs a hundred times what
// a small document does, and a copy gives what a loader made from scratch
// gives (the preview's build cache keeps it the same way between keystrokes).
// Copying costs a few times a small document too, so inputs that do not name
// the library get a new loader.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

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
    if (!loaded || diag.has_errors() || !loader_->loading.empty()) {
      std::fprintf(stderr, "fuzz target broken: the widget library does not load\n");
      std::abort();
    }
  }

  // A loader of its own for `text`: with the library in it when the text names it, a new
  // one of the same configuration otherwise, its problems reported to `diag`.
  std::unique_ptr<i_tarno_compiler::TypeLoader> loader_for(std::string_view text,
                                                           i_tarno_compiler::BuildDiagnostics& diag) const {
    if (text.find("std-widgets") == std::string_view::npos)
      return std::make_unique<i_tarno_compiler::TypeLoader>(config_, i_tarno_compiler::passes::run_import_passes, diag);
    std::unique_ptr<i_tarno_compiler::TypeLoader> copied = i_tarno_compiler::Snapshotter().snapshot_type_loader(*loader_);
    if (!copied) {
      std::fprintf(stderr, "fuzz target broken: the library's loader cannot be copied\n");
      std::abort();
    }
    copied->dependents = loader_->dependents;
    // Counters of its own, so that the names the passes make do not depend on the inputs before.
    copied->forward_reference_counter =
        std::make_shared<i_tarno_compiler::SymbolCounters>(*loader_->forward_reference_counter);
    return copied;
  }

 private:
  i_tarno_compiler::CompilerConfiguration config_;
  std::unique_ptr<i_tarno_compiler::TypeLoader> loader_;
};

}  // namespace tarno_fuzz
