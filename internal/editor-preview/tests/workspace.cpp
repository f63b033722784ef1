/*
 * Builds the in-memory workspace the tests run on. The constructor strips the marks, keeps them by
 * file name, and serves the plain texts by path through the import fallback, which must be in the
 * configuration before that is moved into the loader. It then loads the .tarno files in order and
 * turns error diagnostics into test failures.
 */
#include "workspace.h"

#include <gtest/gtest.h>

#include "compiler/passes/import_passes.h"

namespace i_tarno_editor_preview::testing {

using tarno_testing::Annotations;

using i_tarno_compiler::FileLoadResult;
using i_tarno_compiler::SourcePath;

Workspace::Workspace(const std::vector<std::pair<std::string, std::string>>& files,
                     i_tarno_compiler::CompilerConfiguration config, bool errors_ok)
    : texts_(std::make_shared<std::map<std::string, std::string>>()) {
  for (const auto& [name, marked] : files) {
    // A repeated name keeps its first text, since emplace does not replace an entry.
    auto it = marks_.emplace(name, Annotations(marked)).first;
    (*texts_)[path(name).display()] = it->second.code();
  }
  // The callback shares ownership of the map instead of capturing `this`, so it does not depend on
  // the Workspace's address.
  auto texts = texts_;
  config.import_fallback = std::make_shared<std::function<i_tarno_compiler::Task<FileLoadResult>(const SourcePath&)>>(
      [texts](const SourcePath& file) -> i_tarno_compiler::Task<FileLoadResult> {
        auto found = texts->find(file.display());
        if (found == texts->end()) co_return std::nullopt;
        co_return FileLoadResult(found->second);
      });
  loader_ = std::make_unique<i_tarno_compiler::TypeLoader>(std::move(config),
                                                           i_tarno_compiler::passes::run_import_passes, diag_);
  for (const auto& [name, marked] : files) {
    if (!name.ends_with(".tarno") || loader_->documents.contains(path(name))) continue;
    EXPECT_TRUE(loader_->run(loader_->load_file(path(name), marks_.at(name).code(), false, diag_)));
  }
  // Waives only the diagnostics: the load itself was already expected to succeed above.
  if (errors_ok) return;
  for (const auto& d : diag_)
    if (d.level == i_tarno_compiler::DiagnosticLevel::Error) ADD_FAILURE() << "unexpected: " << d.to_string();
}

SourcePath Workspace::path(const std::string& name) { return SourcePath::file("/w/" + name); }

const i_tarno_compiler::Document& Workspace::document(const std::string& name) const {
  const auto* document = loader_->get_document(path(name));
  if (!document || !document->node) {
    // Records the message before aborting, as there is no document to return a reference to.
    ADD_FAILURE() << name << " is not loaded";
    std::abort();
  }
  return *document;
}

i_tarno_compiler::SyntaxToken Workspace::token_at(const std::string& name, std::size_t offset) const {
  i_tarno_compiler::SyntaxNode node = root(name);
  // Between two tokens the right one is taken: `x: ^1px` gives `1px`, not the space before it.
  auto found = node.cursor().token_at_offset(static_cast<std::uint32_t>(offset)).right_biased();
  if (!found) {
    ADD_FAILURE() << "no token at " << offset << " in " << name;
    std::abort();
  }
  return i_tarno_compiler::SyntaxToken(*found);
}

}  // namespace i_tarno_editor_preview::testing
