// Refactorings of the element whose type name is under the cursor: wrap it
// in a new element, replace it by its children, repeat it or make it
// conditional. They are snippet edits, so the element's own text is escaped
// where it joins a placeholder: a `$` or `}` written in it stays text.
#include <set>

#include "compiler/syntax/names.h"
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

bool is_blank_or_comment(SyntaxKind kind) { return kind == SyntaxKind::Whitespace || kind == SyntaxKind::Comment; }

std::optional<std::string> declared_name(const SyntaxNode& item) {
  switch (item.kind()) {
    case SyntaxKind::PropertyDeclaration:
    case SyntaxKind::CallbackDeclaration:
    case SyntaxKind::Function:
      if (auto name = item.child_node(SyntaxKind::DeclaredIdentifier)) return i_tarno_compiler::identifier_text(*name);
      return std::nullopt;
    default: return std::nullopt;
  }
}

// Whether a body item of a component's root belongs to the component itself,
// not to the element it inherits: its declarations and implements
// statements, and what binds, connects, watches or animates a declared member.
bool stays_on_root(const SyntaxNode& item, const std::set<std::string>& declared) {
  const auto named = [&](const std::optional<std::string>& name) { return name && declared.contains(*name); };
  switch (item.kind()) {
    case SyntaxKind::PropertyDeclaration:
    case SyntaxKind::CallbackDeclaration:
    case SyntaxKind::Function:
    case SyntaxKind::ImplementStatement: return true;
    case SyntaxKind::Binding:
    case SyntaxKind::TwoWayBinding:
    case SyntaxKind::CallbackConnection: return named(i_tarno_compiler::identifier_text(item));
    case SyntaxKind::PropertyChangedCallback: {
      auto name = item.child_node(SyntaxKind::DeclaredIdentifier);
      return name && named(i_tarno_compiler::identifier_text(*name));
    }
    case SyntaxKind::PropertyAnimation: {
      bool any = false;
      for (const SyntaxNode& target : item.children()) {
        if (target.kind() != SyntaxKind::QualifiedName) continue;
        if (!named(i_tarno_compiler::identifier_text(target))) return false;
        any = true;
      }
      return any;
    }
    default: return false;
  }
}

// The member `self.` stands before at `token`, if it is such a `self`.
std::optional<std::string> member_after_self(const i_tarno_compiler::SyntaxToken& token) {
  if (token.kind() != SyntaxKind::Identifier || token.text() != "self") return std::nullopt;
  auto dot = token.next_token();
  auto member = dot ? dot->next_token() : std::nullopt;
  if (!dot || dot->kind() != SyntaxKind::Dot || !member || member->kind() != SyntaxKind::Identifier)
    return std::nullopt;
  return i_tarno_compiler::normalize_identifier(member->text());
}

// The item's text with every `self` before `.member` written as what
// `written_as(member)` gives, where it gives something.
template <class F>
std::string with_self_written(const SyntaxNode& item, F&& written_as) {
  std::string text;
  const auto start = item.text_range().start;
  const auto end = item.text_range().end;
  std::uint32_t copied = start;
  const std::string written = item.text();
  for (std::optional<i_tarno_compiler::SyntaxToken> token = item.first_token();
       token && token->text_range().start < end; token = token->next_token()) {
    auto member = member_after_self(*token);
    std::optional<std::string> replacement = member ? written_as(*member) : std::nullopt;
    if (!replacement) continue;
    text.append(written, copied - start, token->text_range().start - copied);
    text += *replacement;
    copied = token->text_range().end;
  }
  text.append(written, copied - start);
  return text;
}

// Whether an item the new root keeps reads a member of the element that was
// the root through `self.`: that element then needs an id.
bool reads_own_member(const SyntaxNode& item, const std::set<std::string>& declared) {
  const auto end = item.text_range().end;
  for (std::optional<i_tarno_compiler::SyntaxToken> token = item.first_token();
       token && token->text_range().start < end; token = token->next_token())
    if (auto member = member_after_self(*token); member && !declared.contains(*member)) return true;
  return false;
}

// "inner", or "inner-2" and so on when the component has that id already.
std::string free_id(const SyntaxNode& root) {
  std::set<std::string> taken;
  const auto end = root.text_range().end;
  for (std::optional<i_tarno_compiler::SyntaxToken> token = root.first_token();
       token && token->text_range().start < end; token = token->next_token())
    if (token->kind() == SyntaxKind::Identifier && token->parent().kind() == SyntaxKind::SubElement)
      taken.insert(i_tarno_compiler::normalize_identifier(token->text()));
  std::string id = "inner";
  for (int n = 2; taken.contains(id); ++n) id = "inner-" + std::to_string(n);
  return id;
}

std::string indented(std::string_view text) {
  std::string body;
  bool first = true;
  for (std::string_view line : lines_of(text)) {
    if (!first) body += '\n';
    first = false;
    if (!line.empty()) body += "    ";
    body += line;
  }
  return body;
}

// A component's root split in two: what the component declares, which stays
// on the root (uses from outside and `root.` reach it there), and the rest of
// the element that was the root: its header up to `{`, its own bindings,
// states and children, and its closing brace. Trivia before an item goes
// with it; a comment ending an item's line stays with that item.
struct RootParts {
  std::string declared;
  std::string header;
  std::string own;
  // The id the element that was the root takes, when the new root reads its
  // members (`self.` in what stays is written with it).
  std::optional<std::string> id;
};

std::optional<RootParts> split_root(const SyntaxNode& element, bool name_own_element) {
  std::vector<NodeOrToken> all;
  for (const NodeOrToken& child : element.children_with_tokens()) all.push_back(child);
  std::size_t open = all.size();
  std::size_t close = all.size();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].kind() == SyntaxKind::LBrace && open == all.size()) open = i;
    if (all[i].kind() == SyntaxKind::RBrace) close = i;
  }
  if (open == all.size() || close == all.size() || close < open) return std::nullopt;

  std::set<std::string> declared;
  for (std::size_t i = open + 1; i < close; ++i)
    if (const auto* node = all[i].as_node())
      if (auto name = declared_name(*node)) declared.insert(*name);

  RootParts parts;
  for (std::size_t i = open + 1; name_own_element && i < close && !parts.id; ++i)
    if (const auto* node = all[i].as_node();
        node && stays_on_root(*node, declared) && reads_own_member(*node, declared))
      parts.id = free_id(element);
  for (std::size_t i = 0; i <= open; ++i)
    parts.header += all[i].as_node() ? all[i].as_node()->text() : std::string(all[i].as_token()->text());
  std::string pending;
  std::string* last = nullptr;
  bool same_line = false;
  const auto trivia = [&](std::string_view text) {
    const bool line_feed = text.find('\n') != std::string_view::npos;
    if (same_line && last && !line_feed) {
      *last += text;
      return;
    }
    same_line = false;
    pending += text;
  };
  for (std::size_t i = open + 1; i < close; ++i) {
    const NodeOrToken& item = all[i];
    if (const auto* token = item.as_token(); token && is_blank_or_comment(token->kind())) {
      trivia(token->text());
      continue;
    }
    const auto* node = item.as_node();
    const bool stays = node && stays_on_root(*node, declared);
    last = stays ? &parts.declared : &parts.own;
    *last += pending;
    pending.clear();
    if (!node) {
      *last += item.as_token()->text();
      same_line = true;
      continue;
    }
    // A node can end in the blanks and comments that follow it.
    std::vector<i_tarno_compiler::SyntaxToken> tail;
    for (auto token = node->last_token();
         token && token->text_range().start >= node->text_range().start && is_blank_or_comment(token->kind());
         token = token->prev_token())
      tail.insert(tail.begin(), *token);
    // In what moves, `self.` before a member the new root declares is `root.`;
    // in what stays, `self.` before one of the old root's is that element's id.
    std::string text;
    if (stays)
      text = with_self_written(
          *node, [&](const std::string& member) { return declared.contains(member) ? std::nullopt : parts.id; });
    else if (is_child_element(node->kind()))
      text = node->text();
    else
      text = with_self_written(*node, [&](const std::string& member) {
        return declared.contains(member) ? std::optional<std::string>("root") : std::nullopt;
      });
    std::size_t tail_size = 0;
    for (const auto& token : tail) tail_size += token.text().size();
    *last += std::string_view(text).substr(0, text.size() - tail_size);
    same_line = true;
    for (const auto& token : tail) trivia(token.text());
  }
  parts.own += pending;
  parts.own += all[close].as_token()->text();
  return parts;
}

std::optional<std::string> wrapped_root(const SyntaxNode& element, std::string_view indent) {
  auto parts = split_root(element, true);
  if (!parts || parts->declared.empty()) return std::nullopt;
  const std::string id = parts->id ? *parts->id + " := " : "";
  return "${0:element} {" + escape_snippet(parts->declared) + "\n" + std::string(indent) +
         indented(escape_snippet(id + parts->header + parts->own)) + "\n}";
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
  // The child that becomes the root takes what the component declares; a
  // child written on one line gets its body on a line of its own.
  if (holder && holder->kind() == SyntaxKind::Component)
    if (auto parts = split_root(element, false); parts && !parts->declared.empty())
      if (auto open = text.find('{'); open != std::string::npos) {
        std::string body = text.substr(open + 1);
        if (text.find('\n') == std::string::npos) {
          const auto close = body.rfind('}');
          std::string inner = body.substr(0, close == std::string::npos ? body.size() : close);
          while (!inner.empty() && inner.front() == ' ') inner.erase(0, 1);
          while (!inner.empty() && inner.back() == ' ') inner.pop_back();
          body = (inner.empty() ? "" : "\n    " + inner) + "\n}";
        }
        text = text.substr(0, open + 1) + parts->declared + body;
      }
  return text;
}

std::string wrapped(const SyntaxNode& element, std::string_view indent) {
  if (const auto holder = element.parent(); holder && holder->kind() == SyntaxKind::Component)
    if (auto root = wrapped_root(element, indent)) return std::move(*root);
  return "${0:element} {\n" + std::string(indent) + indented(escape_snippet(element.text())) + "\n}";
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
