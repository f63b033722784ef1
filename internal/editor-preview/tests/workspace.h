// A workspace of marked-up sources in memory, loaded through the type loader
// with the import-time passes, as the document cache loads them. Files live
// under "/w/"; imports between them are served from memory, the widget
// library from the embedded copy.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compiler/loader/configuration.h"
#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/component.h"
#include "compiler/syntax/parser/syntax_node.h"
#include "helpers/testing/annotations.h"

namespace i_tarno_editor_preview::testing {

class Workspace {
 public:
  // (name, marked text) pairs; every .tarno file is loaded, in order, unless
  // an earlier one imported it already; other files are only served. An error reported while loading fails
  // the test unless `errors_ok`.
  explicit Workspace(const std::vector<std::pair<std::string, std::string>>& files,
                     i_tarno_compiler::CompilerConfiguration config = {}, bool errors_ok = false);

  i_tarno_compiler::TypeLoader& loader() { return *loader_; }
  const i_tarno_compiler::BuildDiagnostics& diagnostics() const { return diag_; }
  static i_tarno_compiler::SourcePath path(const std::string& name);
  const tarno_testing::Annotations& marks(const std::string& name) const { return marks_.at(name); }
  const i_tarno_compiler::Document& document(const std::string& name) const;
  i_tarno_compiler::SyntaxNode root(const std::string& name) const { return *document(name).node; }
  // The token that starts at (or else holds) `offset`.
  i_tarno_compiler::SyntaxToken token_at(const std::string& name, std::size_t offset) const;
  // The token at the file's only point.
  i_tarno_compiler::SyntaxToken token_at_point(const std::string& name) const {
    return token_at(name, marks(name).point());
  }

 private:
  std::map<std::string, tarno_testing::Annotations> marks_;
  std::shared_ptr<std::map<std::string, std::string>> texts_;  // by path display
  i_tarno_compiler::BuildDiagnostics diag_;
  std::unique_ptr<i_tarno_compiler::TypeLoader> loader_;
};

// A one-file workspace of "main.tarno".
inline Workspace single_file(const std::string& marked) { return Workspace({{"main.tarno", marked}}); }

}  // namespace i_tarno_editor_preview::testing
