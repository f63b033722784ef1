/*
 * Builds the hover text for the token under the cursor. hover_contents collects the comment above
 * the declaration, then picks a helper by the kind of thing the token refers to; most helpers
 * write a one-line declaration and hand it to from_tarno_code, which joins it with the
 * documentation. Properties are looked up along the chain of base types, and a builtin property
 * without a source comment gets its catalogue text, cleaned of site markup. Nothing is stored
 * between calls, and an empty result means there is nothing to show.
 */
#include "lsp/language/hover.h"

#include <algorithm>
#include <vector>

#include "compiler/types/native_class.h"

namespace tarno_lsp::language {
namespace {

namespace ep = i_tarno_editor_preview;
using i_tarno_compiler::ElementType;
using i_tarno_compiler::ElementTypeKind;
using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::SyntaxToken;
using i_tarno_compiler::Type;
using i_tarno_compiler::TypeKind;

// Base chains are followed at most this far: a chain that returns to itself
// (only possible in a broken document) ends the walk.
constexpr std::size_t max_base_depth = 1024;

// Counts only the line feed, so a Windows line ending counts once. One means the next line, two or
// more mean a blank line in between, which is how source_documentation reads it.
std::size_t line_feeds(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

std::string_view trim_end(std::string_view text) {
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

// The result has at least one entry: empty text gives one empty line, and text ending in a line
// feed gives an empty last line. The entries are views, so the text must outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    const auto at = text.find('\n');
    if (at == std::string_view::npos) {
      lines.push_back(text);
      return lines;
    }
    lines.push_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
}

// Text that is empty once cleaned counts as no documentation.
std::optional<std::string> catalogue_documentation(const std::optional<std::string>& docs) {
  if (!docs) return std::nullopt;
  std::string cleaned = clean_builtin_doc(*docs);
  if (cleaned.empty()) return std::nullopt;
  return cleaned;
}

// Named structs and enumerations are shown as code with their documentation. Other types,
// anonymous structs among them, are shown as plain text without it.
std::optional<MarkupContent> type_hover(const Type& type, const std::optional<std::string>& documentation) {
  if (type.is(TypeKind::Struct) &&
      !std::holds_alternative<i_tarno_compiler::StructName::None>(type.struct_record().name.value))
    return from_tarno_code("struct " + type.to_string(), documentation);
  if (type.is(TypeKind::Enumeration)) return from_tarno_code("enum " + type.enumeration_record().name, documentation);
  return MarkupContent{"plaintext", type.to_string()};
}

std::optional<MarkupContent> element_type_hover(const ElementType& type,
                                                const std::optional<std::string>& documentation) {
  if (type.is(ElementTypeKind::Component) && type.as_component()) {
    const auto& component = *type.as_component();
    return from_tarno_code((component.is_global() ? "global " : "component ") + component.id, documentation);
  }
  // A builtin has no source comment to show, so its text entries from the catalogue are joined by
  // line feeds and used in place of the passed documentation.
  if (type.is(ElementTypeKind::Builtin) && type.as_builtin()) {
    const auto& builtin = *type.as_builtin();
    std::string description;
    for (const auto& entry : builtin.docs) {
      if (entry.kind != i_tarno_compiler::ElementDocEntry::Kind::Text) continue;
      if (!description.empty()) description += "\n";
      description += entry.text;
    }
    return from_tarno_code(builtin.is_global ? "global " + builtin.name : "component " + builtin.name + " (builtin)",
                           catalogue_documentation(description));
  }
  return std::nullopt;
}

std::optional<MarkupContent> element_hover(const i_tarno_compiler::ElementRc& element,
                                           const std::optional<std::string>& documentation) {
  if (!element) return std::nullopt;
  // An element inside a global is shown as the global itself, because the element form with braces
  // would not describe it.
  if (auto component = element->enclosing_component.lock(); component && component->is_global())
    return from_tarno_code("global " + component->id, documentation);
  const std::string base = element->base_type.to_string() + " { /*...*/ }";
  if (!element->id.empty()) return from_tarno_code(element->id + " := " + base, documentation);
  return from_tarno_code(base, documentation);
}

}  // namespace

// Walks backwards from the declaration's first token to the line break before it, then gathers the
// comments directly above. A blank line between comment and declaration means the comment does not
// belong to it.
std::optional<std::string> source_documentation(const SyntaxToken& first) {
  std::optional<SyntaxToken> current = first;
  while (current && !(current->kind() == SyntaxKind::Whitespace && line_feeds(current->text()) > 0))
    current = current->prev_token();
  if (!current || line_feeds(current->text()) > 1) return std::nullopt;
  std::string collected;
  std::optional<SyntaxToken> comment = current->prev_token();
  while (comment && comment->kind() == SyntaxKind::Comment) {
    auto before = comment->prev_token();
    // A comment counts only if it starts on a line of its own. One that follows code on the same
    // line belongs to that code and ends the search.
    if (!before || before->kind() != SyntaxKind::Whitespace || line_feeds(before->text()) == 0) break;
    // The walk goes upwards, so each piece is put in front to restore source order. The whitespace
    // before the comment is kept because it holds the indentation measured below.
    collected = std::string(before->text()) + std::string(comment->text()) + collected;
    // A blank line above this comment ends the block: the comment itself is kept, those further up
    // are not.
    if (line_feeds(before->text()) > 1) break;
    comment = before->prev_token();
  }
  if (collected.empty()) return std::nullopt;
  const std::vector<std::string_view> lines = split_lines(collected);
  // The smallest indentation of the non-blank lines is removed from all of them, which keeps their
  // relative layout. Lines indented by 4 and 6 come out indented by 0 and 2.
  std::optional<std::size_t> indentation;
  for (std::string_view line : lines) {
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    std::size_t count = 0;
    while (count < line.size() && is_blank(line[count])) ++count;
    indentation = std::min(indentation.value_or(count), count);
  }
  if (!indentation) return std::nullopt;
  std::string result;
  bool started = false;
  for (std::string_view line : lines) {
    // The collected text starts with a line feed, so its first line is empty; leading blank lines
    // are dropped, later ones stay.
    if (!started && trim(line).empty()) continue;
    started = true;
    if (line.size() > *indentation) result += trim_end(line.substr(*indentation));
    result += '\n';
  }
  if (result.ends_with("\n\n")) result.pop_back();
  return result;
}

MarkupContent from_tarno_code(std::string_view code, const std::optional<std::string>& documentation) {
  const std::string fenced = "```tarno\n" + std::string(code) + "\n```";
  if (!documentation || documentation->empty()) return {"markdown", fenced};
  // Documentation that starts as a comment is source text and goes inside the code fence, above
  // the declaration. Anything else is prose and goes in front of the fence as markdown.
  if (documentation->size() >= 2 && (documentation->starts_with("//") || documentation->starts_with("/*"))) {
    std::string inside = *documentation;
    // Without the line feed the declaration would continue a line comment and read as part of it.
    if (!inside.ends_with('\n')) inside += '\n';
    return {"markdown", "```tarno\n" + inside + std::string(code) + "\n```"};
  }
  return {"markdown", *documentation + "\n" + fenced};
}

// Element references are left out of the shown arguments. An element reference followed by an
// argument x printed as int, with a result printed as bool, gives (x: int) -> bool.
std::string function_signature_text(const i_tarno_compiler::Function& function) {
  std::string arguments;
  for (std::size_t i = 0; i < function.args.size(); ++i) {
    if (function.args[i].is(TypeKind::ElementReference)) continue;
    // Tests the text and not the index, so a skipped first argument leaves no leading comma.
    if (!arguments.empty()) arguments += ", ";
    if (i < function.arg_names.size() && !function.arg_names[i].empty()) arguments += function.arg_names[i] + ": ";
    arguments += function.args[i].to_string();
  }
  std::string result = "(" + arguments + ")";
  if (!function.return_type.is(TypeKind::Void)) result += " -> " + function.return_type.to_string();
  return result;
}

std::optional<MarkupContent> property_tooltip(const Type& type, std::string_view name, bool pure,
                                              const std::optional<std::string>& documentation) {
  const std::string pure_prefix = pure ? "pure " : "";
  if (type.is(TypeKind::Callback))
    return from_tarno_code(pure_prefix + "callback " + std::string(name) + function_signature_text(type.signature()),
                           documentation);
  if (type.is(TypeKind::Function))
    return from_tarno_code(pure_prefix + "function " + std::string(name) + function_signature_text(type.signature()),
                           documentation);
  if (type.is_property_type())
    return from_tarno_code("property <" + type.to_string() + "> " + std::string(name), documentation);
  return std::nullopt;
}

// Climbs from the element through the root elements of its base components, and the nearest
// declaration wins. Once the base is no component, from_property_in_type takes over.
std::optional<MarkupContent> from_named_reference(const i_tarno_compiler::ElementRc& element, std::string_view name,
                                                  const std::optional<std::string>& documentation) {
  i_tarno_compiler::ElementRc current = element;
  for (std::size_t depth = 0; current && depth < max_base_depth; ++depth) {
    if (auto found = current->property_declarations.find(name); found != current->property_declarations.end()) {
      const auto& declaration = found->second;
      // Shows the name as it was written in the source when that is known, and the looked-up name
      // otherwise.
      return property_tooltip(declaration.property_type, declaration.written_name.value_or(std::string(name)),
                              declaration.pure.value_or(false), documentation);
    }
    if (!current->base_type.is(ElementTypeKind::Component) || !current->base_type.as_component())
      return from_property_in_type(current->base_type, name, documentation);
    current = current->base_type.as_component()->root_element;
  }
  return std::nullopt;
}

// Does the same climb starting from a type instead of an element, and ends at a builtin, whose
// properties come from the catalogue.
std::optional<MarkupContent> from_property_in_type(const ElementType& type, std::string_view name,
                                                   const std::optional<std::string>& documentation) {
  ElementType current = type;
  for (std::size_t depth = 0; depth < max_base_depth; ++depth) {
    if (current.is(ElementTypeKind::Component) && current.as_component()) {
      const auto& root = current.as_component()->root_element;
      if (!root) return std::nullopt;
      if (auto found = root->declaration(name))
        return property_tooltip(found->second->property_type, name, found->second->pure.value_or(false), documentation);
      current = root->base_type;
      continue;
    }
    if (current.is(ElementTypeKind::Builtin) && current.as_builtin()) {
      const auto& builtin = *current.as_builtin();
      std::string key(name);
      if (builtin.native_class) {
        // Properties are stored under the native name, so an alias is translated for the lookup
        // only; the tooltip keeps the name that was asked for.
        if (auto alias = builtin.native_class->lookup_alias(name)) key = *alias;
      }
      auto found = builtin.properties.find(key);
      if (found == builtin.properties.end()) return std::nullopt;
      return property_tooltip(found->second.ty, name, false,
                              documentation ? documentation : catalogue_documentation(found->second.docs));
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// Filters catalogue markdown line by line, dropping what a hover cannot show: fenced blocks,
// edition sections, lone tags and heading anchors. Blank lines between kept lines survive, while
// those at the start and end are removed.
std::string clean_builtin_doc(std::string_view text) {
  std::string output;
  bool in_block = false;
  bool in_edition = false;
  for (std::string_view line : split_lines(text)) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view t = trim(line);
    // Opening and closing markers look alike, so each one flips the state. The marker lines and
    // all lines between them are dropped.
    if (t.size() >= 3 && (t.starts_with("```") || t.starts_with("~~~") || t.starts_with(":::"))) {
      in_block = !in_block;
      continue;
    }
    if (in_block) continue;
    if (t.empty() && in_edition) continue;
    if (!t.empty()) {
      if (t.starts_with('\\')) continue;
      // The closing tag must be tested before the next condition, which swallows every non-blank
      // line of an open section and would never let it end.
      if (t == "</OnlyInQK>") {
        in_edition = false;
        continue;
      }
      if (in_edition || t == "<OnlyInQK>") {
        in_edition = true;
        continue;
      }
      // Drops a line that is one single tag. A line such as <b>x</b> has a second opening bracket
      // and is kept as text.
      if (t.starts_with('<') && t.ends_with('>') && t.find('<', 1) == std::string_view::npos) {
        in_edition = false;
        continue;
      }
    }
    if (!output.empty()) output += '\n';
    std::string_view kept = trim_end(line);
    if (kept.ends_with('}')) {
      const std::string_view before = kept.substr(0, kept.size() - 1);
      // Cuts a trailing anchor off a heading: Size \{#tns.size} becomes Size. The closing brace
      // must be the last character, so an anchor in mid-line stays.
      if (auto anchor = before.rfind("\\{#tns."); anchor != std::string_view::npos)
        kept = trim_end(kept.substr(0, anchor));
    }
    output += kept;
    in_edition = false;
  }
  while (output.ends_with('\n')) output.pop_back();
  return output;
}

// The documentation is fetched once, before the kinds are told apart. A token without a
// declaration in source leaves it empty, which is what lets the catalogue text appear for builtin
// properties.
std::optional<MarkupContent> hover_contents(const i_tarno_compiler::TypeLoader& loader, const ep::TokenInfo& info) {
  std::optional<std::string> documentation;
  if (auto declaration = info.declaration(loader)) {
    if (auto first = declaration->first_token()) documentation = source_documentation(*first);
  }
  if (const auto* type = info.as<ep::TokenInfo::TypeName>()) return type_hover(type->type, documentation);
  if (const auto* type = info.as<ep::TokenInfo::ElementTypeName>())
    return element_type_hover(type->type, documentation);
  if (const auto* element = info.as<ep::TokenInfo::ElementHandle>())
    return element_hover(element->element, documentation);
  if (const auto* property = info.as<ep::TokenInfo::PropertyRef>()) {
    auto element = property->reference.try_element();
    // The reference may no longer lead to an element; then there is no hover.
    if (!element) return std::nullopt;
    return from_named_reference(element, property->reference.name(), documentation);
  }
  if (const auto* member = info.as<ep::TokenInfo::EnumerationMember>()) {
    const auto& enumeration = *member->value.enumeration;
    return from_tarno_code(enumeration.name + "." + enumeration.values[member->value.value], documentation);
  }
  if (const auto* import = info.as<ep::TokenInfo::ImportPath>())
    return MarkupContent{"markdown", "`" + import->path.display() + "`"};
  if (const auto* image = info.as<ep::TokenInfo::ImagePath>()) {
    const std::string path = image->path.display();
    // Markdown image syntax, so a client that renders it shows the picture itself.
    return MarkupContent{"markdown", "![" + path + "](" + path + ")"};
  }
  if (const auto* inherited = info.as<ep::TokenInfo::InheritedMember>())
    return from_property_in_type(inherited->type, inherited->name, documentation);
  if (const auto* field = info.as<ep::TokenInfo::StructMember>()) {
    if (!field->record) return std::nullopt;
    auto found = field->record->fields.find(field->name);
    if (found == field->record->fields.end()) return std::nullopt;
    return from_tarno_code(field->name + ": " + found->second.to_string(), documentation);
  }
  return std::nullopt;
}

}  // namespace tarno_lsp::language
