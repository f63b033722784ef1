#include "lsp/language/formatting.h"

#include <string>
#include <vector>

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

// A `.tarno` file, or a buffer the editor has not saved yet ("untitled:Untitled-1"):
// the cache reads both as Tarno, where a Rust source or a Markdown file is not.
bool is_tarno_file(std::string_view uri) {
  auto path = ep::source_path_of_url(uri);
  if (!path) return false;
  auto name = path->file_name();
  if (name && name->size() > 6 && name->ends_with(".tarno")) return true;
  return !path->as_file() && uri.starts_with("untitled:") && name && name->find('.') == std::string::npos;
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
  // A formatter fault must never cost the user their code: it moves blanks, and adds
  // the comma that ends a list laid out one name per line, nothing else.
  const std::vector<std::string_view> old_tokens = significant_tokens(old_text);
  const std::vector<std::string_view> new_tokens = significant_tokens(new_text);
  // For each old token, its new token; the added commas between them stay in the gaps.
  std::vector<std::size_t> kept;
  kept.reserve(old_tokens.size());
  for (std::size_t j = 0; j < new_tokens.size(); ++j) {
    if (kept.size() < old_tokens.size() && new_tokens[j] == old_tokens[kept.size()])
      kept.push_back(j);
    else if (new_tokens[j] != ",")
      return nullptr;
  }
  if (kept.size() != old_tokens.size()) return nullptr;

  // The texts thus differ only in the gaps between the old tokens: a gap that differs
  // is one edit, cut to its bytes that differ. A diff of the whole texts byte by byte
  // took seconds for a megabyte, and the editor's requests waited behind it.
  const auto columns = column_unit(context);
  const auto& file = root.source_file();
  json::array edits;
  auto offset = [](const std::string& text, std::string_view token) {
    return static_cast<std::size_t>(token.data() - text.data());
  };
  std::size_t old_from = 0;
  std::size_t new_from = 0;
  for (std::size_t i = 0; i <= old_tokens.size(); ++i) {
    const std::size_t old_to = i < old_tokens.size() ? offset(old_text, old_tokens[i]) : old_text.size();
    const std::size_t new_to = i < old_tokens.size() ? offset(new_text, new_tokens[kept[i]]) : new_text.size();
    std::string_view old_gap = std::string_view(old_text).substr(old_from, old_to - old_from);
    std::string_view new_gap = std::string_view(new_text).substr(new_from, new_to - new_from);
    if (old_gap != new_gap) {
      std::size_t same_start = 0;
      while (same_start < old_gap.size() && same_start < new_gap.size() && old_gap[same_start] == new_gap[same_start])
        ++same_start;
      std::size_t same_end = 0;
      while (same_end < old_gap.size() - same_start && same_end < new_gap.size() - same_start &&
             old_gap[old_gap.size() - 1 - same_end] == new_gap[new_gap.size() - 1 - same_end])
        ++same_end;
      std::size_t from = old_from + same_start;
      std::size_t to = old_to - same_end;
      std::string replacement(new_gap.substr(same_start, new_gap.size() - same_start - same_end));
      // No position falls inside a "\r\n": the editor counts it one line break,
      // so an edit that ends or starts inside it takes all of it. Cut there, the
      // "\r" of every line was never taken away, however often the user formatted.
      auto inside_line_break = [&](std::size_t at) {
        return at > 0 && at < old_text.size() && old_text[at - 1] == '\r' && old_text[at] == '\n';
      };
      if (inside_line_break(to)) {
        ++to;
        replacement.push_back('\n');
      }
      if (inside_line_break(from)) {
        --from;
        replacement.insert(replacement.begin(), '\r');
      }
      edits.push_back(i_tarno_common::protocol::to_json(TextEdit{
          ep::text_range_to_lsp_range(file, {static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to)}, columns),
          std::move(replacement)}));
    }
    if (i < old_tokens.size()) {
      old_from = old_to + old_tokens[i].size();
      new_from = new_to + new_tokens[kept[i]].size();
    }
  }
  return edits;
}

}  // namespace tarno_lsp::language
