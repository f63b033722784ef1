#include "lsp/language/formatting.h"

#include <string>
#include <vector>

#include <dtl/dtl.hpp>

#include "compiler/syntax/lexer.h"
#include "compiler/syntax/parser/parser.h"
#include "editor-preview/protocol_ranges.h"
#include "lsp/fmt/fmt.h"
#include "lsp/language/token_descr.h"

namespace tarno_lsp::language {
namespace json = boost::json;
namespace {

namespace ep = i_tarno_editor_preview;
using i_tarno_common::protocol::TextEdit;
using i_tarno_compiler::SyntaxKind;

// The texts of the tokens that are not blanks, in order.
std::vector<std::string_view> significant_tokens(std::string_view text) {
  std::vector<i_tarno_compiler::TokenStart> starts;
  i_tarno_compiler::LexerState state;
  i_tarno_compiler::lex_tokens(text, 0, state, starts, text.size() + 1);
  std::vector<std::string_view> tokens;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    if (starts[i].kind == SyntaxKind::Whitespace) continue;
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1].offset : text.size();
    tokens.push_back(text.substr(starts[i].offset, end - starts[i].offset));
  }
  return tokens;
}

bool is_tarno_file(std::string_view uri) {
  auto path = ep::source_path_of_url(uri);
  if (!path) return false;
  auto name = path->file_name();
  return name && name->size() > 6 && name->ends_with(".tarno");
}

}  // namespace

RequestResult format_document(const DocumentFormattingParams& params, Context& context) {
  const auto* document = context.editor_session.document_cache().get_document(params.uri);
  if (document == nullptr || !document->node || !is_tarno_file(params.uri)) return nullptr;
  const i_tarno_compiler::SyntaxNode& root = *document->node;
  const std::string old_text = root.text();
  {
    // The tree does not say whether parsing it reported errors: parse again.
    i_tarno_compiler::BuildDiagnostics diagnostics;
    i_tarno_compiler::parse(old_text, std::nullopt, diagnostics);
    if (diagnostics.has_errors()) return nullptr;
  }
  const std::string new_text = formatter::format_to_string(root);
  // A formatter fault must never cost the user their code.
  if (significant_tokens(old_text) != significant_tokens(new_text)) return nullptr;

  dtl::Diff<char, std::string> diff(old_text, new_text);
  diff.onHuge();
  diff.compose();
  const auto columns = column_unit(context);
  const auto& file = root.source_file();
  json::array edits;
  // Each run of pieces between two equal ones becomes one edit: the deleted
  // bytes of the run replaced by its inserted text.
  std::uint32_t position = 0;
  std::uint32_t run_start = 0;
  bool in_run = false;
  std::string inserted;
  auto flush = [&] {
    if (!in_run) return;
    edits.push_back(i_tarno_common::protocol::to_json(
        TextEdit{ep::text_range_to_lsp_range(file, {run_start, position}, columns), std::move(inserted)}));
    inserted.clear();
    in_run = false;
  };
  for (const auto& [character, info] : diff.getSes().getSequence()) {
    if (info.type == dtl::SES_COMMON) {
      flush();
      ++position;
      continue;
    }
    if (!in_run) {
      in_run = true;
      run_start = position;
    }
    if (info.type == dtl::SES_DELETE) {
      ++position;
    } else {
      inserted.push_back(character);
    }
  }
  flush();
  return edits;
}

}  // namespace tarno_lsp::language
