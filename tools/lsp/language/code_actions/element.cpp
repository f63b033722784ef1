// Refactorings of the element whose type name is under the cursor: wrap it
// in a new element, replace it by its children, repeat it or make it
// conditional. They are snippet edits, so the element's own text is escaped
// where it joins a placeholder: a `$` or `}` written in it stays text.
#include "editor-preview/indentation.h"
#include "lsp/language/code_actions/offers.h"

namespace tarno_lsp::language::code_actions {
namespace {

using i_tarno_compiler::NodeOrToken;
using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::SyntaxNode;

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto line_feed = text.find('\n');
    std::string_view line = text.substr(0, line_feed);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (line_feed == std::string_view::npos) break;
    text.remove_prefix(line_feed + 1);
  }
  return lines;
}

std::string escape_snippet(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '$' || c == '}') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

bool is_child_element(SyntaxKind kind) {
  return kind == SyntaxKind::SubElement || kind == SyntaxKind::RepeatedElement ||
         kind == SyntaxKind::ConditionalElement;
}

// The child elements of `element` and the blanks just before each but the
// first: what stays when the element goes.
std::vector<NodeOrToken> kept_children(const SyntaxNode& element) {
  std::vector<NodeOrToken> all;
  for (const NodeOrToken& child : element.children_with_tokens()) all.push_back(child);
  std::vector<NodeOrToken> kept;
  bool started = false;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const SyntaxKind kind = all[i].kind();
    if (is_child_element(kind)) {
      started = true;
      kept.push_back(all[i]);
      continue;
    }
    if (started && kind == SyntaxKind::Whitespace && i + 1 < all.size() && is_child_element(all[i + 1].kind()))
      kept.push_back(all[i]);
  }
  return kept;
}

std::string dedented(const NodeOrToken& item) {
  constexpr std::string_view level = "    ";
  if (const auto* token = item.as_token()) {
    std::string_view text = token->text();
    if (text.ends_with(level)) text.remove_suffix(level.size());
    return std::string(text);
  }
  const std::string written = item.as_node()->text();
  std::string text;
  bool first = true;
  for (std::string_view line : lines_of(written)) {
    if (!first) text += '\n';
    first = false;
    if (line.starts_with(level)) line.remove_prefix(level.size());
    text += line;
  }
  return text;
}

bool in_global(const SyntaxNode& element) {
  for (auto node = element.parent(); node; node = node->parent()) {
    if (node->kind() != SyntaxKind::Component) continue;
    for (const NodeOrToken& child : node->children_with_tokens()) {
      const auto* token = child.as_token();
      if (token && token->kind() == SyntaxKind::Identifier) return token->text() == "global";
    }
    return false;
  }
  return false;
}

std::optional<std::string> removal(const SyntaxNode& element) {
  const auto kept = kept_children(element);
  const auto holder = element.parent();
  if (holder && holder->kind() == SyntaxKind::Component) {
    // A root element gives way only to one child without an id.
    if (kept.size() != 1 || kept.front().kind() != SyntaxKind::SubElement) return std::nullopt;
    auto first = kept.front().as_node()->first_child_or_token();
    if (!first || first->kind() != SyntaxKind::Element) return std::nullopt;
  } else {
    bool any_plain = false;
    for (const auto& item : kept) any_plain = any_plain || item.kind() == SyntaxKind::SubElement;
    if (!any_plain) return std::nullopt;
  }
  std::string text;
  for (const auto& item : kept) text += dedented(item);
  return text;
}

std::string wrapped(const SyntaxNode& element, std::string_view indent) {
  std::string body;
  bool first = true;
  const std::string escaped = escape_snippet(element.text());
  for (std::string_view line : lines_of(escaped)) {
    if (!first) body += '\n';
    first = false;
    if (!line.empty()) body += "    ";
    body += line;
  }
  return "${0:element} {\n" + std::string(indent) + body + "\n}";
}

}  // namespace

void add_remove(Offers& offers) {
  if (offers.token.kind() != SyntaxKind::Identifier) return;
  const SyntaxNode name = offers.token.parent();
  if (name.kind() != SyntaxKind::QualifiedName) return;
  const auto element = name.parent();
  if (!element || element->kind() != SyntaxKind::Element || in_global(*element)) return;

  const auto element_range = element->text_range();
  std::string indent;
  if (auto url = i_tarno_editor_preview::url_of_source_path(offers.token.source_file()->path()))
    if (auto at = offers.cache.element_at_offset(*url, element_range.start))
      indent = i_tarno_editor_preview::find_element_indent(*at).value_or("");

  const auto range = offers.range(element_range);
  offers.add("Wrap in element", "refactor", {{range, wrapped(*element, indent)}});
  if (auto replacement = removal(*element)) offers.add("Remove element", "refactor", {{range, std::move(*replacement)}});
  const auto holder = element->parent();
  const auto grand_holder = holder ? holder->parent() : std::nullopt;
  if (holder && holder->kind() == SyntaxKind::SubElement && grand_holder &&
      grand_holder->kind() == SyntaxKind::Element) {
    // Before the id: `for` and `if` take the element with its id, which
    // cannot stand between the id and the type name.
    const auto start = offers.position(holder->text_range().start);
    offers.add("Repeat element", "refactor", {{{start, start}, "for ${1:name}[index] in ${0:model} : "}});
    offers.add("Make conditional", "refactor", {{{start, start}, "if ${0:condition} : "}});
  }
}

}  // namespace tarno_lsp::language::code_actions
