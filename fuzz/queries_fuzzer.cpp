// Fuzz target: a source as an editor may hold it while it is being typed,
// loaded through the type loader, then asked what the editor asks of its
// tokens (their meaning and declaration, element ids, the lookup context,
// the declaration a rename starts from and the rename itself). Nothing may
// stop the program. Imports are answered "not found" from memory, so no
// input reaches the file system; the widget library is loaded once per
// process, and an input that imports it is loaded beside it, as the language
// server keeps the library between keystrokes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "compiler/loader/typeloader.h"
#include "compiler/passes/import_passes.h"
#include "editor-preview/editing/rename_component.h"
#include "editor-preview/editing/rename_element_id.h"
#include "editor-preview/position_context.h"
#include "editor-preview/token_info.h"
#include "kept_library.h"

namespace {

using namespace i_tarno_compiler;
using namespace i_tarno_editor_preview;

CompilerConfiguration offline_configuration() {
  CompilerConfiguration config;
  config.import_fallback =
      std::make_shared<std::function<i_tarno_compiler::Task<FileLoadResult>(const i_tarno_compiler::SourcePath&)>>(
          [](const i_tarno_compiler::SourcePath&) -> i_tarno_compiler::Task<FileLoadResult> {
            co_return FileLoadResult(tl::make_unexpected(
                i_tarno_compiler::ReadError{std::make_error_code(std::errc::no_such_file_or_directory), "not found"}));
          });
  return config;
}

// Renames walk the whole document per same-named token: a few per input
// keep an input's time bounded.
constexpr int kRenamesPerInput = 8;
// A lookup resolves the whole expression around its token, so asking at
// every token of a long expression costs its length squared: the tokens
// asked are spread over the document from a start the text chooses, so that
// every token is asked about by some input, as many as keep an input's time
// in milliseconds.
constexpr std::size_t kPlacesPerInput = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tarno_fuzz::KeptLibrary library(offline_configuration());
  std::string text(reinterpret_cast<const char*>(data), size);
  i_tarno_compiler::BuildDiagnostics diag;
  const std::size_t start = std::hash<std::string>{}(text);
  const bool with_library = tarno_fuzz::KeptLibrary::names_library(text);
  std::unique_ptr<i_tarno_compiler::TypeLoader> own;
  if (!with_library) own = library.loader_for(text, diag);
  i_tarno_compiler::TypeLoader& loader = with_library ? library.scratch() : *own;
  // Whatever way the input ends, the library is left as it was found.
  struct Forget {
    tarno_fuzz::KeptLibrary* library;
    ~Forget() {
      if (library) library->forget_input();
    }
  } forget{with_library ? &library : nullptr};
  const auto path = i_tarno_compiler::SourcePath::file("/fuzz/main.tarno");
  loader.run(loader.load_file(path, std::move(text), false, diag));
  const i_tarno_compiler::Document* document = loader.get_document(path);
  if (!document || !document->node) return 0;
  const editing::DocumentSource source{loader, i_tarno_compiler::ColumnUnit::Utf16, {}};
  std::size_t tokens = 0;
  for (auto token = document->node->first_token(); token; token = token->next_token()) ++tokens;
  const std::size_t step = tokens / kPlacesPerInput + 1, first = start % step;
  int renames = 0;
  std::size_t index = 0;
  for (auto token = document->node->first_token(); token; token = token->next_token()) {
    if (index++ % step != first) continue;
    if (auto info = token_info(loader, *token)) info->declaration(loader);
    editing::find_element_ids(*token);
    with_lookup_ctx(loader, token->parent(), token->text_range().start, [](LookupCtx&) { return 0; });
    if (token->kind() != SyntaxKind::Identifier || renames >= kRenamesPerInput) continue;
    if (auto declaration = editing::find_declaration_node(loader, *token)) {
      ++renames;
      (void)declaration->rename(source, "renamed");
      declaration->host_language_classification(loader);
    }
  }
  return 0;
}
