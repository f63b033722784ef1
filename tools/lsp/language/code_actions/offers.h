// The families of code actions behind `get_code_actions`: each looks at the
// token under the cursor and appends its offers, in its own order, to the one
// list being built. Private to the code actions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/array.hpp>

#include "common/protocol/records.h"
#include "compiler/syntax/parser/syntax_node.h"
#include "editor-preview/document_cache.h"

namespace tarno_lsp::language::code_actions {

// The cursor's place and the list the families append to.
struct Offers {
  const i_tarno_editor_preview::DocumentCache& cache;
  const i_tarno_compiler::SyntaxToken& token;
  i_tarno_compiler::ColumnUnit columns;
  boost::json::array& actions;

  i_tarno_common::protocol::Position position(std::uint32_t offset) const;
  i_tarno_common::protocol::Range range(i_tarno_compiler::syntax_tree::TextRange range) const;
  // A CodeAction whose edit holds `edits` for the token's document at the
  // cache's version of it; `kind` absent when none is given.
  void add(std::string_view title, std::optional<std::string_view> kind,
           std::vector<i_tarno_common::protocol::TextEdit> edits);
};

// The indentation of the node's line when the node starts that line.
std::optional<std::string> own_line_indent(const i_tarno_compiler::SyntaxNode& node);
// The end of `token`, moved past the comments that follow it on its line.
std::uint32_t anchor_after_trailing_comment(const i_tarno_compiler::SyntaxToken& token);
// "Add missing cases" or "Add '*' case" on a match element that is not exhaustive.
void case_insertion(Offers& offers);

// One import statement per exporting file for an unknown element type or type name.
void add_imports(Offers& offers);

// Wrap, remove, repeat and make conditional, on an element's type name.
void add_remove(Offers& offers);

// "Qualify as 'X.name'" for a bare name that resolves to nothing in its binding.
void add_qualifications(Offers& offers);

// The declarations an implement statement's interface has and the element lacks.
void add_implementations(Offers& offers);

}  // namespace tarno_lsp::language::code_actions
