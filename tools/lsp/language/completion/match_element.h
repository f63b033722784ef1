// What a match element's cases already cover: the subject's type, the
// constant value of each case, and whether some case is no constant, found
// with the compiler's own resolution in the lookup context of the subject.
#pragma once

#include <optional>
#include <vector>

#include "compiler/object_tree/match_element.h"
#include "compiler/syntax/parser/syntax_node.h"
#include "compiler/syntax_tree/cursor.h"
#include "compiler/types/langtype.h"
#include "editor-preview/document_cache.h"

namespace tarno_lsp::language::completion {

struct MatchAnalysis {
  // In source order, without the excluded case and non-constant patterns.
  std::vector<i_tarno_compiler::CaseValue> case_values;
  i_tarno_compiler::Type subject_type;
  // Some pattern resolved to a valid expression that is no constant value.
  bool has_non_constant_case = false;
};

// None when the match element has no subject expression or no lookup context
// can be built there. The case whose pattern spans exactly `excluded` (the
// one being typed) does not count.
std::optional<MatchAnalysis> analyze(const i_tarno_editor_preview::DocumentCache& cache,
                                     const i_tarno_compiler::SyntaxNode& match,
                                     std::optional<i_tarno_compiler::syntax_tree::TextRange> excluded);

}  // namespace tarno_lsp::language::completion
