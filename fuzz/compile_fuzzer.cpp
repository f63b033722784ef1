// Fuzz target: the compiler's back half. A UTF-8 text that loads without an
// error (imports of the widget library work, others find nothing) goes
// through the whole pass pipeline; when that reports no error either, the
// document is lowered to the low-level program (with its optimisation
// passes) and written in the compact binary form, which must succeed.
// Crashes, hangs, internal errors and unbounded recursion are found by the
// fuzzer itself. The widget library is loaded once per configuration and
// process; an input that imports it is loaded beside it, and compiled on a
// copy of that loader when its passes are due.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "compiler/llr/lower_to_item_tree.h"
#include "compiler/llr/serialize.h"
#include "compiler/loader/typeloader.h"
#include "compiler/passes/import_passes.h"
#include "compiler/passes/run_passes.h"
#include "compiler/support/task.h"
#include "compiler/syntax/lexer.h"
#include "kept_library.h"
#include "property.h"

namespace {

using namespace i_tarno_compiler;

using tarno_fuzz::fail;

// A pipeline that only notes that the passes are due: loading reported no error.
Task<std::unique_ptr<TypeLoader>> note_passes_due(bool* due) {
  *due = true;
  co_return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (i_tarno_compiler::first_invalid_utf8(text)) return -1;  // not a source text: keep it out of the corpus

  // Two configurations: components kept apart, as the preview compiles them, and
  // everything inlined, which the lowering takes another way.
  static tarno_fuzz::KeptLibrary libraries[] = {[] {
                                                  CompilerConfiguration apart;
                                                  apart.inline_all_elements = false;
                                                  return tarno_fuzz::KeptLibrary(std::move(apart));
                                                }(),
                                                [] {
                                                  CompilerConfiguration inlined;
                                                  inlined.inline_all_elements = true;
                                                  return tarno_fuzz::KeptLibrary(std::move(inlined));
                                                }()};
  const bool inline_all = !text.empty() && (static_cast<unsigned char>(text.back()) & 1) != 0;
  tarno_fuzz::KeptLibrary& library = libraries[inline_all ? 1 : 0];

  const auto path = i_tarno_compiler::SourcePath::file("/nonexistent-tarno-fuzz/main.tarno");
  // Most texts stop at an error while loading: with the library, that load is made in the
  // scratch loader, and only a text the passes are due for loads again on a copy.
  if (tarno_fuzz::KeptLibrary::names_library(text)) {
    i_tarno_compiler::BuildDiagnostics loading;
    bool due = false;
    TypeLoader& scratch = library.scratch();
    const bool loaded = scratch
                            .run(scratch.load_root_file(path, text, false, loading,
                                                        [&due](Document&, TypeLoader&, BuildDiagnostics&, bool) {
                                                          return note_passes_due(&due);
                                                        }))
                            .has_value();
    library.forget_input();
    if (!loaded) fail("the load waits for a file nobody gives");
    if (!due) return 0;
  }

  i_tarno_compiler::BuildDiagnostics diag;
  std::unique_ptr<i_tarno_compiler::TypeLoader> loader = library.loader_for(text, diag);
  bool ran = false;
  i_tarno_compiler::RunPasses pipeline = [&ran](i_tarno_compiler::Document& document,
                                                i_tarno_compiler::TypeLoader& loader,
                                                i_tarno_compiler::BuildDiagnostics& diag, bool keep_snapshot) {
    ran = true;
    return passes::run_passes(document, loader, diag, keep_snapshot);
  };
  if (!loader->run(loader->load_root_file(path, std::move(text), false, diag, pipeline)))
    fail("the load waits for a file nobody gives");
  if (!ran || diag.has_errors()) return 0;

  const i_tarno_compiler::Document* document = loader->get_document(path);
  if (document == nullptr) fail("a checked document is not registered");
  llr::CompilationUnit unit = llr::lower_to_item_tree(*document, loader->config);
  if (!llr::message_body(unit)) fail("the lowered unit cannot be written");
  return 0;
}
