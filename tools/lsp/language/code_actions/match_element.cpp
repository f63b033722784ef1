// The missing cases of a match element, appended after its last case with
// empty bodies; a subject whose values cannot be listed gets a wildcard.
#include <variant>

#include "compiler/object_tree/match_element.h"
#include "editor-preview/indentation.h"
#include "lsp/language/code_actions/offers.h"
#include "lsp/language/completion/match_element.h"

namespace tarno_lsp::language::code_actions {
namespace {

using i_tarno_compiler::MatchSubjectDomain;
using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::SyntaxNode;
using i_tarno_compiler::SyntaxToken;

// Ancestors are visited from the innermost outwards and the first match or case decides. In a
// match nested in another match's case, the inner match is therefore found before the outer case
// can end the search.
std::optional<SyntaxNode> enclosing_match(const SyntaxToken& token) {
  for (SyntaxNode node : token.parent_ancestors()) {
    switch (node.kind()) {
      case SyntaxKind::MatchElement: return node;
      // Inside a case the cursor is on the case's body, not on the match.
      case SyntaxKind::MatchCase:
      case SyntaxKind::WildcardMatchCase: return std::nullopt;
      default: break;
    }
  }
  return std::nullopt;
}

// The texts are case labels without indentation or body, which the caller adds. The title is only
// a view, so it has to refer to a string that outlives this struct, as the literals used below do.
struct Insertion {
  std::vector<std::string> texts;
  std::string_view title;
};

std::optional<Insertion> missing_texts(const completion::MatchAnalysis& analysis) {
  MatchSubjectDomain domain = MatchSubjectDomain::of(analysis.subject_type);
  if (const auto* finite = std::get_if<MatchSubjectDomain::Finite>(&domain.value)) {
    // A case that is not constant could cover any of the values, so what is missing cannot be told
    // and nothing is offered.
    if (analysis.has_non_constant_case) return std::nullopt;
    Insertion insertion{{}, "Add missing cases"};
    for (const auto* value : i_tarno_compiler::missing_case_values(finite->values, analysis.case_values))
      insertion.texts.push_back(value->to_string());
    if (insertion.texts.empty()) return std::nullopt;
    return insertion;
  }
  if (std::holds_alternative<MatchSubjectDomain::Unbounded>(domain.value)) return Insertion{{"*"}, "Add '*' case"};
  return std::nullopt;
}

bool has_line_break(std::string_view text) { return text.find('\n') != std::string_view::npos; }

// A line feed is not among the skipped characters, so a text reaching into the next line is not
// blank here, while an empty text is.
bool is_blank_line_rest(std::string_view text) {
  return text.find_first_not_of(" \t\r\f\v") == std::string_view::npos;
}

}  // namespace

// Only the part after the last line feed counts: blanks of two line feeds and four spaces give
// four spaces. A node preceded on its line by another token, or by nothing at all, gives no
// indentation, which differs from an empty one.
std::optional<std::string> own_line_indent(const SyntaxNode& node) {
  auto first = node.first_token();
  if (!first) return std::nullopt;
  auto before = first->prev_token();
  if (!before || before->kind() != SyntaxKind::Whitespace) return std::nullopt;
  std::string_view text = before->text();
  const auto line_break = text.rfind('\n');
  if (line_break == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(line_break + 1));
}

// Blanks are stepped over but move the offset only once a comment follows them. With a token
// ending at 40, one space and a comment from 41 to 45, the result is 45; with the space alone it
// stays 40. Inserting at 40 would push the comment behind the new text.
std::uint32_t anchor_after_trailing_comment(const SyntaxToken& token) {
  std::uint32_t offset = token.text_range().end;
  for (auto next = token.next_token(); next; next = next->next_token()) {
    if (next->kind() == SyntaxKind::Comment) {
      offset = next->text_range().end;
      continue;
    }
    if (next->kind() == SyntaxKind::Whitespace && !has_line_break(next->text())) continue;
    break;
  }
  return offset;
}

void case_insertion(Offers& offers) {
  auto match = enclosing_match(offers.token);
  // A wildcard already takes every remaining value, so such a match has nothing to add.
  if (!match || match->child_node(SyntaxKind::WildcardMatchCase)) return;
  auto open = match->child_token(SyntaxKind::LBrace);
  if (!open) return;
  auto analysis = completion::analyze(offers.cache, *match, std::nullopt);
  if (!analysis) return;
  auto insertion = missing_texts(*analysis);
  if (!insertion) return;

  const std::string match_indent = i_tarno_editor_preview::find_indent(*match).value_or("");
  std::optional<SyntaxNode> last_case;
  for (const SyntaxNode& child : match->children())
    if (child.kind() == SyntaxKind::MatchCase) last_case = child;
  // Fallbacks for a match without cases: one level deeper than the match, right after its opening
  // brace. A last case that starts its own line replaces the indentation, and its last token
  // replaces the anchor.
  std::string case_indent = match_indent + "    ";
  SyntaxToken anchor = *open;
  if (last_case) {
    if (auto own = own_line_indent(*last_case)) case_indent = std::move(*own);
    if (auto last = last_case->last_token()) anchor = *last;
  }
  const std::uint32_t at = anchor_after_trailing_comment(anchor);

  std::string text;
  for (const std::string& value : insertion->texts) text += "\n" + case_indent + value + ": { }";
  const auto& source = offers.token.source_file()->text();
  if (!source) return;
  std::uint32_t end = at;
  // When only blanks separate the anchor from the closing brace, they are replaced so that the
  // brace lands on its own line. For an opening brace ending at 20 and a closing one at 21, the
  // edit covers 20 to 21; otherwise it is a pure insertion at the anchor. The start is compared
  // first because the unsigned subtraction would wrap for a brace before the anchor.
  if (auto close = match->child_token(SyntaxKind::RBrace);
      close && close->text_range().start >= at &&
      is_blank_line_rest(std::string_view(*source).substr(at, close->text_range().start - at))) {
    text += "\n" + match_indent;
    end = close->text_range().start;
  }
  offers.add(insertion->title, "quickfix", {{offers.range({at, end}), std::move(text)}});
}

}  // namespace tarno_lsp::language::code_actions
