/*
 * Builds completion items from fixed keyword tables and from the syntax and types around the
 * cursor. Declaration keywords in an element body carry a text edit over the words already typed,
 * while the other keywords are plain inserts. The node that declares the element decides which
 * keywords its body gets. Match cases, animation properties and imported names are worked out from
 * the document cache at each call. Where a function returns an optional, no value means the place
 * has no answer, which differs from an empty list.
 */
#include "lsp/language/completion/keyword_items.h"

#include <array>
#include <string_view>
#include <utility>

#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/match_element.h"
#include "compiler/syntax/names.h"
#include "compiler/types/element_type.h"
#include "compiler/types/langtype.h"
#include "editor-preview/position_context.h"
#include "editor-preview/protocol_ranges.h"
#include "lsp/language/completion/auto_import.h"
#include "lsp/language/completion/element_scope.h"
#include "lsp/language/completion/match_element.h"
#include "lsp/language/completion/syntax_queries.h"

namespace tarno_lsp::language::completion {
using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::SyntaxNode;
using i_tarno_compiler::SyntaxToken;
using i_tarno_compiler::Type;
using i_tarno_compiler::TypeKind;
using i_tarno_editor_preview::DocumentCache;

namespace {

// The label is both what the user sees and the text that typed words are compared with, so it must
// be spelled with single blanks as in the source. Both views point at literals and stay valid for
// the whole run.
struct Keyword {
  std::string_view label;
  std::string_view snippet;
};

// In the `import` snippet the file is tab stop 1 and the names are 2, so the cursor visits the
// path first although it is written last. The array size must equal the number of rows: a larger
// one would add keywords with empty labels.
constexpr std::array<Keyword, 8> kTopLevel{{
    {"import", "import { ${2:Component} } from \"${1:std-widgets.tarno}\";"},
    {"component", "component ${1:Component} {\n    $0\n}"},
    {"struct", "struct ${1:Name} {\n    $0\n}"},
    {"global", "global ${1:Name} {\n    $0\n}"},
    {"export", "export { $0 }"},
    {"export component", "export component ${1:ExportedComponent} {\n    $0\n}"},
    {"export struct", "export struct ${1:Name} {\n    $0\n}"},
    {"export global", "export global ${1:Name} {\n    $0\n}"},
}};
constexpr std::array<Keyword, 2> kTopLevelInterfaces{{
    {"interface", "interface ${1:Interface} {\n    $0\n}"},
    {"export interface", "export interface ${1:ExportedInterface} {\n    $0\n}"},
}};
// Labels of several words are matched as a whole against what stands before the cursor, so `in
// pro` can be completed to "in property" without repeating the `in`.
constexpr std::array<Keyword, 8> kDeclarations{{
    {"property", "property <${1:int}> ${2:name};"},
    {"in property", "in property <${1:int}> ${2:name};"},
    {"in-out property", "in-out property <${1:int}> ${2:name};"},
    {"out property", "out property <${1:int}> ${2:name};"},
    {"private property", "private property <${1:int}> ${2:name};"},
    {"function", "function ${1:name}($2) {\n    $0\n}"},
    {"public function", "public function ${1:name}($2) {\n    $0\n}"},
    {"callback", "callback ${1:name}($2);"},
}};
// The `animate` snippet's body is indented by five blanks, not four.
constexpr std::array<Keyword, 6> kStatements{{
    {"animate", "animate ${1:prop} {\n     $0\n}"},
    {"changed", "changed ${1:prop} => {$0}"},
    {"states", "states [\n    $0\n]"},
    {"for", "for $1 in $2: ${3:Rectangle} {\n    $0\n}"},
    {"if", "if $1: ${2:Rectangle} {\n    $0\n}"},
    {"@children", "@children"},
}};
constexpr Keyword kMatch{"match", "match $1 {\n    $2: ${3:Rectangle} {\n        $0\n    }\n}"};
// The statement's keyword is "implements": the grammar accepts no other.
constexpr Keyword kImplement{"implements", "implements ${1:Interface} <=> ${2:self};"};
constexpr Keyword kWhen{"when", "when $1: {\n    $0\n}"};

// Without snippets no insert text is set, and the client inserts the label.
CompletionItem keyword_item(const Keyword& keyword, bool snippets) {
  CompletionItem item{.label = std::string(keyword.label), .kind = ItemKind::Keyword, .detail = ""};
  if (snippets) {
    item.insert_text = std::string(keyword.snippet);
    item.insert_text_format = kSnippetFormat;
  }
  return item;
}

// Compares characters directly, because isspace is undefined for the negative values a char may
// hold in non-ASCII text.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The result is a view into the argument, so the text behind it must outlive the result.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Where the edit of a declaration keyword starts: the cursor token, moved
// back over the words of a many-word label already typed before it.
std::uint32_t keyword_edit_start(std::string_view label, const i_tarno_compiler::SyntaxToken& token) {
  std::uint32_t start = token.text_range().start;
  // A label of one word can only replace the token at the cursor.
  if (label.find(' ') == std::string_view::npos) return start;
  std::string typed(token.text());
  for (auto previous = token.prev_token(); previous; previous = previous->prev_token()) {
    std::string candidate = std::string(previous->text()) + typed;
    // Blanks are added to the typed text but do not move the start; only a word that fits the
    // label does. For "in property" and the text `in pro`, the typed text grows from "pro" to "
    // pro" to "in pro", and the start moves to `in`. For "out property" the word `in` does not
    // fit, and the start stays at `pro`.
    if (previous->kind() == SyntaxKind::Whitespace) {
      typed = std::move(candidate);
      continue;
    }
    // Trimming matters when the cursor token is itself a blank: after `public ` the candidate is
    // compared as "public".
    std::string_view stripped = trimmed(candidate);
    // Once the typed text is longer than the label no earlier token can
    // help: the walk stops before it copies the whole document.
    if (stripped.size() > label.size() || !label.starts_with(stripped)) break;
    start = previous->text_range().start;
    // The stripped view points into the candidate, so the candidate is moved only after the last
    // use of that view.
    typed = std::move(candidate);
  }
  return start;
}

// The start of the line that holds `offset`: an edit must stay on the
// cursor's line, which a blank token spanning lines would leave.
std::uint32_t line_start(const i_tarno_compiler::SourceFile& file, std::uint32_t offset) {
  const auto& lines = file->line_offsets();
  // The first line start after the offset is found, and the one before it is the answer. With
  // starts {0, 10, 25}, offset 9 gives 0 and offset 10 gives 10. An empty table gives 0.
  auto after = std::upper_bound(lines.begin(), lines.end(), std::size_t{offset});
  return after == lines.begin() ? 0 : static_cast<std::uint32_t>(*std::prev(after));
}

// The edit covers the text from the first matching word up to the cursor. In a line of four blanks
// and `in pro`, at file offset 0 with the cursor at 10, "in property" replaces 4 to 10 and
// "property" replaces 7 to 10.
CompletionItem declaration_item(const Keyword& keyword, const i_tarno_compiler::SyntaxToken& token,
                                std::uint32_t offset, const i_tarno_editor_preview::DocumentCache& cache,
                                bool snippets) {
  CompletionItem item = keyword_item(keyword, snippets);
  const auto& file = token.source_file();
  std::uint32_t start = std::max(keyword_edit_start(keyword.label, token), line_start(file, offset));
  // Blanks before what is typed stay: replaced, they took the line's indentation
  // with them, or glued the keyword to the word before ("{property").
  const std::string_view text = file->text() ? std::string_view(*file->text()) : std::string_view();
  while (start < offset && start < text.size() && is_blank(text[start])) ++start;
  // The token may begin after the cursor; without this cap the edit would start past its own end.
  start = std::min(start, offset);
  const auto columns = columns_of(cache);
  i_tarno_common::protocol::TextEdit edit{{i_tarno_editor_preview::offset_to_lsp_position(file, start, columns),
                                           i_tarno_editor_preview::offset_to_lsp_position(file, offset, columns)},
                                          item.insert_text ? std::move(*item.insert_text) : item.label};
  // The text now lives in the edit. Moving out of the optional leaves it holding a moved-from
  // string, so it has to be cleared. The snippet format stays set, as it applies to the edit's
  // text too.
  item.insert_text.reset();
  item.text_edit = std::move(edit);
  return item;
}

enum class DeclaringKind { None, Global, Interface, Component };

// The leading word is tested before the node kind, so a Component node that begins with `global`
// or `interface` is not taken for a plain component. An element without a parent, or nested in
// another kind of node, gives None. A missing identifier equals neither word.
DeclaringKind declaring_kind(const i_tarno_compiler::SyntaxNode& element) {
  auto declaring = element.parent();
  if (!declaring) return DeclaringKind::None;
  auto first = declaring->child_text(SyntaxKind::Identifier);
  if (first == "global") return DeclaringKind::Global;
  if (first == "interface") return DeclaringKind::Interface;
  if (declaring->kind() == SyntaxKind::Component) return DeclaringKind::Component;
  return DeclaringKind::None;
}

// The component the node before the cursor declares, when it is one with
// its name written and no body yet.
bool follows_component_header(const i_tarno_compiler::SyntaxToken& token) {
  // Only the direct neighbour of the token counts; if that is another token, there is no header to
  // continue.
  auto previous = token.cursor().prev_sibling_or_token();
  if (!previous || !previous->as_node()) return false;
  i_tarno_compiler::SyntaxNode node(*previous->as_node());
  std::optional<i_tarno_compiler::SyntaxNode> component;
  // An exported component sits inside an exports list, so the search goes one level down for it.
  if (node.kind() == SyntaxKind::Component)
    component = node;
  else if (node.kind() == SyntaxKind::ExportsList)
    component = node.child_node(SyntaxKind::Component);
  if (!component) return false;
  auto name = component->child_node(SyntaxKind::DeclaredIdentifier);
  // A node of zero length stands for a part not written yet. It therefore counts as absent, for
  // the name here and for the body below.
  if (!name || name->text_range().length() == 0) return false;
  auto body = component->child_node(SyntaxKind::Element);
  return !body || body->text_range().length() == 0;
}

// Whether an animated property, looked up on `type`, is known to be no angle.
bool is_angle_free(const std::optional<i_tarno_compiler::ElementType>& type,
                   const i_tarno_compiler::SyntaxNode& animation) {
  // An unknown element type answers false, so that the caller keeps "angle-interpolation" when in
  // doubt.
  if (!type) return false;
  bool angle_free = false;
  for (const auto& child : animation.children()) {
    if (child.kind() != SyntaxKind::QualifiedName) continue;
    auto name = child.child_text(SyntaxKind::Identifier);
    if (!name) continue;
    Type property = type->lookup_property(i_tarno_compiler::normalize_identifier(*name),
                                          i_tarno_compiler::PropertyLookupMode::Local)
                        .property_type;
    // One angle settles the answer, even after other properties: a length followed by an angle
    // gives false, a length alone gives true. Names that do not resolve to a property type prove
    // nothing, so a list made only of those gives false as well.
    if (property.is(TypeKind::Angle)) return false;
    if (property.is_property_type()) angle_free = true;
  }
  return angle_free;
}

}  // namespace

CompletionItem inherits_item() { return CompletionItem{.label = "inherits", .kind = ItemKind::Keyword, .detail = ""}; }

std::vector<CompletionItem> top_level_keyword_items(const i_tarno_compiler::SyntaxToken& token, KeywordFlags flags) {
  std::vector<CompletionItem> items;
  for (const auto& keyword : kTopLevel) items.push_back(keyword_item(keyword, flags.snippets));
  if (flags.interfaces)
    for (const auto& keyword : kTopLevelInterfaces) items.push_back(keyword_item(keyword, flags.snippets));
  // The token decides this, not a flag, so "inherits" is added after the declaration keywords
  // whatever the client supports.
  if (follows_component_header(token)) items.push_back(inherits_item());
  return items;
}

std::optional<std::vector<CompletionItem>> component_header_items(const i_tarno_compiler::SyntaxNode& component,
                                                                  std::uint32_t offset) {
  auto name = component.child_node(SyntaxKind::DeclaredIdentifier);
  // The end of the name is included: for a name from 10 to 13, offset 12 gives nothing and offset
  // 13 offers the keyword.
  if (!name || name->text_range().length() == 0 || offset < name->text_range().end) return std::nullopt;
  if (has_inherits_keyword(component)) return std::nullopt;
  return std::vector<CompletionItem>{inherits_item()};
}

std::vector<CompletionItem> state_items(bool snippets) { return {keyword_item(kWhen, snippets)}; }

bool is_in_global(const i_tarno_compiler::SyntaxNode& element) {
  return declaring_kind(element) == DeclaringKind::Global;
}

void append_element_body_keyword_items(const i_tarno_compiler::SyntaxNode& element,
                                       const i_tarno_compiler::SyntaxToken& token, std::uint32_t offset,
                                       const i_tarno_editor_preview::DocumentCache& cache, KeywordFlags flags,
                                       std::vector<CompletionItem>& items) {
  // Each keyword gets its own edit, because the words already typed may fit one label and not
  // another.
  for (const auto& keyword : kDeclarations) items.push_back(declaration_item(keyword, token, offset, cache, flags.snippets));
  const DeclaringKind declaring = declaring_kind(element);
  // A global's body gets declarations only, so this return must come before the statement
  // keywords.
  if (declaring == DeclaringKind::Global) return;
  for (const auto& keyword : kStatements) items.push_back(keyword_item(keyword, flags.snippets));
  // An element nested in another is None here: it can get `match`, but not `implements`, which
  // needs a component's own body.
  if (flags.match && declaring != DeclaringKind::Interface) items.push_back(keyword_item(kMatch, flags.snippets));
  if (declaring == DeclaringKind::Component && flags.interfaces) items.push_back(keyword_item(kImplement, flags.snippets));
}

std::optional<std::vector<CompletionItem>> match_completion(const i_tarno_editor_preview::DocumentCache& cache,
                                                            const i_tarno_compiler::SyntaxNode& match,
                                                            std::uint32_t offset) {
  namespace analysis = i_tarno_compiler;
  std::optional<i_tarno_compiler::syntax_tree::TextRange> edited;
  for (const auto& child : match.children()) {
    if (child.kind() != SyntaxKind::MatchCase) continue;
    auto pattern = child.child_node(SyntaxKind::Expression);
    // The range includes its end, where the cursor stands while a pattern is being typed. Were
    // that pattern counted as a case, the value under the cursor would disappear from the offers.
    if (pattern && pattern->text_range().contains_inclusive(offset)) {
      edited = pattern->text_range();
      break;
    }
  }
  auto result = analyze(cache, match, edited);
  if (!result) return std::nullopt;
  std::optional<i_tarno_compiler::SyntaxNode> wildcard = match.child_node(SyntaxKind::WildcardMatchCase);
  auto domain = analysis::MatchSubjectDomain::of(result->subject_type);
  if (const auto* finite = std::get_if<analysis::MatchSubjectDomain::Finite>(&domain.value)) {
    // Past the wildcard case nothing is offered; before it the missing values still are.
    if (wildcard && wildcard->text_range().start < offset) return std::nullopt;
    const ItemKind kind = result->subject_type.is(TypeKind::Bool) ? ItemKind::Keyword : ItemKind::EnumMember;
    std::vector<CompletionItem> items;
    // For a bool subject with a case for `true`, only `false` is offered. When every value is
    // covered, the list is empty but still present.
    for (const auto* value : analysis::missing_case_values(finite->values, result->case_values))
      items.push_back(CompletionItem{.label = value->to_string(), .kind = kind, .detail = ""});
    return items;
  }
  if (std::holds_alternative<analysis::MatchSubjectDomain::Unbounded>(domain.value)) {
    // A subject of unbounded values has no list to complete, so the wildcard is the one offer, and
    // an existing one anywhere in the match rules it out.
    if (wildcard) return std::nullopt;
    return std::vector<CompletionItem>{CompletionItem{.label = "*", .kind = ItemKind::Keyword, .detail = ""}};
  }
  return std::nullopt;
}

std::vector<CompletionItem> animation_property_items(const i_tarno_compiler::SyntaxNode& animation,
                                                     const i_tarno_compiler::SyntaxToken& token,
                                                     const i_tarno_editor_preview::DocumentCache& cache,
                                                     bool snippets) {
  const auto& global = *cache.type_loader().type_register;
  // The element is looked up in the document's own register, which can know types the global one
  // does not; the animation's properties below come from the global one.
  auto element_type = i_tarno_editor_preview::lookup_current_element_type(animation, register_of(cache, token.source_file()));
  const bool skip_angle_interpolation = is_angle_free(element_type, animation);
  std::vector<CompletionItem> items;
  // The list is taken for Float32 whichever property is animated, so it cannot depend on the
  // property's type, and the angle entry has to be filtered here.
  for (const auto& [name, type] :
       global.property_animation_type_for_property(Type::simple(TypeKind::Float32)).property_list()) {
    if (skip_angle_interpolation && name == "angle-interpolation") continue;
    CompletionItem item{.label = name, .kind = ItemKind::Property, .detail = type.to_string()};
    if (snippets) {
      // The tab stop stands where the value goes, and the closing semicolon is already in place.
      item.insert_text = name + ": $1;";
      item.insert_text_format = kSnippetFormat;
    }
    items.push_back(std::move(item));
  }
  return items;
}

std::optional<std::vector<CompletionItem>> imported_names(const i_tarno_compiler::SyntaxNode& list,
                                                          const i_tarno_compiler::SyntaxToken& token,
                                                          const i_tarno_editor_preview::DocumentCache& cache) {
  // The list must hang directly below an import specifier, since the file to read is named by that
  // specifier's string literal.
  auto import = list.parent();
  if (!import || import->kind() != SyntaxKind::ImportSpecifier) return std::nullopt;
  auto literal = import->child_token(SyntaxKind::StringLiteral);
  if (!literal) return std::nullopt;
  // The token's text includes its quotes, which are stripped to get the path. The view points into
  // the token, so `literal` has to stay alive while `file` is used.
  std::string_view file = literal->text();
  while (!file.empty() && file.front() == '"') file.remove_prefix(1);
  while (!file.empty() && file.back() == '"') file.remove_suffix(1);
  const auto& loader = cache.type_loader();
  const i_tarno_compiler::Document* document = nullptr;
  // A path that resolves but whose document is not in the cache ends with no answer; the search
  // below runs only when nothing resolves.
  if (auto path = loader.resolve_import_path(token, file)) {
    document = cache.get_document_by_path(*path);
  } else {
    // A file open in the editor and not saved yet is imported all the same,
    // from the places an import is searched.
    const auto& importer = token.source_file()->path();
    std::vector<i_tarno_compiler::SourcePath> candidates;
    // The folder of the importing file comes before the include paths, and the first candidate
    // with a loaded document wins, so this order decides between files of the same name.
    if (auto beside = importer.parent().join(file)) candidates.push_back(std::move(*beside));
    for (auto& candidate : loader.include_path_candidates(importer, file)) candidates.push_back(std::move(candidate));
    for (const auto& candidate : candidates)
      if ((document = cache.get_document_by_path(candidate))) break;
  }
  if (!document) return std::nullopt;
  std::vector<CompletionItem> items;
  items.reserve(document->exports.entries.size());
  // Labels take the spelling of the export, not its normalised form, and a document without
  // exports gives an empty list.
  for (const auto& [exported, value] : document->exports.entries)
    items.push_back(CompletionItem{.label = exported.original_name()});
  return items;
}

}  // namespace tarno_lsp::language::completion
