/*
 * Writes the text edits that put an element into a design document, either a new library component
 * or one cut from its present place. The two insert_position functions work out where the text
 * goes and which blanks surround it; the two create functions compose the text, an import if one
 * is needed, and the removal of ignored children. Edit ranges are measured in the unedited text,
 * while the insertion offset is carried through the other edits by adjusted, so that the caller
 * can select the element in the edited text.
 */
#include "lsp/preview/design/drop_location.h"

#include <algorithm>

#include "editor-preview/editing.h"
#include "editor-preview/editing/import_edit.h"
#include "editor-preview/indentation.h"
#include "editor-preview/protocol_ranges.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/state/element_syntax.h"
#include "lsp/preview/ui/api.h"

namespace tarno_lsp::preview::drop_location {

using i_tarno_common::protocol::TextEdit;
using i_tarno_common::protocol::WorkspaceEdit;
using i_tarno_compiler::ColumnUnit;
using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::SyntaxNode;
using i_tarno_compiler::SyntaxToken;
using i_tarno_compiler::syntax_tree::TextRange;
using i_tarno_editor_preview::DocumentCache;
using i_tarno_editor_preview::ElementRcNode;
namespace editing = i_tarno_editor_preview::editing;

namespace {

// One level of indentation in the text written here.
constexpr std::string_view kStep = "    ";

bool is_whitespace(const SyntaxToken& token) { return token.kind() == SyntaxKind::Whitespace; }
bool has_line_break(const SyntaxToken& token) { return token.text().find('\n') != std::string_view::npos; }

// The text after the last line break of a whitespace token (all of it without one).
std::string after_last_line_break(const SyntaxToken& token) {
  // Example: two line breaks followed by four blanks give the four blanks.
  const std::string_view text = token.text();
  const std::size_t last = text.rfind('\n');
  return std::string(last == std::string_view::npos ? text : text.substr(last + 1));
}

// A text of blanks only gives its whole length. A line break, four blanks and "Button" give 5.
std::size_t leading_whitespace(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  return first == std::string_view::npos ? text.size() : first;
}

// Fills the URL and version of `point` from the node's file.
std::optional<InsertionPoint> located(InsertionPoint point, const SyntaxNode& node, const VersionLookup& versions) {
  // A file without a URL, or a URL the lookup does not know, makes the whole point none. A known
  // URL without an editor version is accepted, and the point then carries no version.
  std::optional<std::string> url = i_tarno_editor_preview::url_of_source_path(node.source_file()->path());
  if (!url) return std::nullopt;
  std::optional<std::optional<std::int32_t>> version = versions(*url);
  if (!version) return std::nullopt;
  point.url = std::move(*url);
  point.version = *version;
  return point;
}

// The node only supplies the source file in which the range is measured. An empty text makes the
// edit a deletion.
TextEdit text_edit(const SyntaxNode& in, TextRange range, std::string text, ColumnUnit columns) {
  TextEdit edit;
  edit.range = i_tarno_editor_preview::text_range_to_lsp_range(in.source_file(), range, columns);
  edit.new_text = std::move(text);
  return edit;
}

// Where an offset of the base text ends up once `edit` is applied.
std::uint32_t adjusted(std::uint32_t offset, const TextEdit& edit, const SyntaxNode& in, ColumnUnit columns) {
  // Example: an import of 30 characters added near the top moves offset 200 to 230. The offset and
  // the edit must belong to the same file, the one the node comes from.
  return editing::TextOffsetAdjustment::create(edit, in.source_file(), columns).adjust(offset);
}

}  // namespace

// The last token that is not blank is taken as the closing brace, and the new text goes in front
// of it. That text ends in a line break followed by post_indent, which has to bring the brace back
// to its column.
std::optional<InsertionPoint> insert_position_at_end(const ElementRcNode& target, const VersionLookup& versions) {
  const SyntaxNode node = target.node();
  std::optional<SyntaxToken> closing = i_tarno_editor_preview::last_non_ws_token(node);
  if (!closing) return std::nullopt;
  std::optional<SyntaxToken> before = closing->prev_token();
  if (!before) return std::nullopt;
  const std::uint32_t brace = closing->text_range().start;
  InsertionPoint point;
  if (is_whitespace(*before) && has_line_break(*before)) {
    // The brace stands on a line of its own, already indented. With four blanks before it,
    // pre_indent adds four more so that the element starts after eight, indent is eight, and
    // post_indent puts the brace back behind four.
    const std::string last = after_last_line_break(*before);
    point.pre_indent = std::string(kStep);
    point.indent = last + std::string(kStep);
    point.post_indent = last;
    point.offset = brace;
  } else {
    // The brace shares its line with other text, as in "Foo { }", so the insertion has to begin
    // with a line break.
    const std::string base = i_tarno_editor_preview::find_indent(node).value_or("");
    point.pre_indent = "\n" + base + std::string(kStep);
    point.indent = base + std::string(kStep);
    point.post_indent = base;
    point.offset = brace;
    // The blanks before the brace are replaced, or they would be left at the end of the line. With
    // the brace at 20 and one blank before it, the offset is 19 and the replaced length 1; for
    // "Foo {}" nothing is replaced.
    if (is_whitespace(*before)) {
      point.replacement_length = static_cast<std::uint32_t>(before->text().size());
      point.offset = brace - point.replacement_length;
    }
  }
  return located(std::move(point), node, versions);
}

std::optional<InsertionPoint> insert_position_before_child(const ElementRcNode& target, std::size_t child_index,
                                                           const VersionLookup& versions) {
  const SyntaxNode node = target.node();
  std::optional<SyntaxNode> child;
  // Counts only plain, repeated and conditional elements, so bindings do not shift the index: in
  // "Foo { x: 1px; A { } B { } }" index 1 is B.
  std::size_t index = 0;
  for (const SyntaxNode& c : node.children()) {
    const SyntaxKind kind = c.kind();
    if (kind != SyntaxKind::SubElement && kind != SyntaxKind::RepeatedElement && kind != SyntaxKind::ConditionalElement)
      continue;
    if (index++ == child_index) {
      child = c;
      break;
    }
  }
  // An index equal to the number of such children ends here too; putting an element last is the
  // work of insert_position_at_end.
  if (!child) return std::nullopt;
  std::optional<SyntaxToken> first = child->first_token();
  if (!first) return std::nullopt;
  std::optional<SyntaxToken> before = first->prev_token();
  if (!before) return std::nullopt;
  InsertionPoint point;
  point.offset = first->text_range().start;
  if (is_whitespace(*before) && has_line_break(*before)) {
    // The child's own indentation already stands before the offset and now serves the new element,
    // hence no pre_indent. It is written again as post_indent for the child, which moves down a
    // line.
    const std::string last = after_last_line_break(*before);
    point.indent = last;
    point.post_indent = last;
  } else if (is_whitespace(*before)) {
    // The new element takes the child's spot on the line and the child moves to the next one: "Foo
    // { A { } }" becomes "Foo { New { }" with "A { } }" below it, one level in.
    const std::string inner = i_tarno_editor_preview::find_indent(node).value_or("") + std::string(kStep);
    point.indent = inner;
    point.post_indent = inner;
  } else {
    // With no blank at all before the child, as in "Foo {A { } }", a line break has to come first.
    const std::string base = i_tarno_editor_preview::find_indent(node).value_or("");
    point.pre_indent = "\n" + base + std::string(kStep);
    point.indent = base + std::string(kStep);
    point.post_indent = base + std::string(kStep);
  }
  return located(std::move(point), node, versions);
}

// Picks the cut so that no empty line or doubled blank stays behind. For an opening brace, a line
// break, four blanks, "A { }", a line break and a closing brace, A covers 6 to 11 and the range is
// 2 to 12. On a single line, cutting A from "{ A { } B { } }" also takes the blank before it and
// leaves "{ B { } }". A node without a token before or after it gives none.
std::optional<TextRange> pretty_node_removal_range(const SyntaxNode& node) {
  std::optional<SyntaxToken> first = node.first_token();
  if (!first) return std::nullopt;
  std::optional<SyntaxToken> before = first->prev_token();
  if (!before) return std::nullopt;
  std::uint32_t start = first->text_range().start;
  if (is_whitespace(*before) && has_line_break(*before))
    start -= static_cast<std::uint32_t>(after_last_line_break(*before).size());
  else if (is_whitespace(*before))
    start = before->text_range().start;
  std::optional<SyntaxToken> last = i_tarno_editor_preview::last_non_ws_token(node);
  if (!last) return std::nullopt;
  std::optional<SyntaxToken> after = last->next_token();
  if (!after) return std::nullopt;
  // Blanks after the node are taken only if they hold a line break, and then just up to the first
  // one; empty lines further down stay.
  std::uint32_t end = last->text_range().end;
  if (is_whitespace(*after) && has_line_break(*after))
    end = after->text_range().start + static_cast<std::uint32_t>(after->text().find('\n')) + 1;
  return TextRange{start, end};
}

// An ignored child whose range cannot be worked out is left in place without failing the whole
// edit. The ranges are all measured in the unedited text, so these deletions must be applied
// together and not one after the other.
std::vector<TextEdit> drop_ignored_elements_from_node(const ElementRcNode& element, ColumnUnit columns) {
  std::vector<TextEdit> edits;
  const SyntaxNode node = element.node();
  for (const SyntaxNode& child : node.children()) {
    std::optional<SyntaxNode> child_element = i_tarno_editor_preview::extract_element(child);
    if (!child_element || !i_tarno_editor_preview::is_element_node_ignored(*child_element)) continue;
    std::optional<TextRange> range = pretty_node_removal_range(*child_element);
    if (!range) continue;
    edits.push_back(text_edit(*child_element, *range, {}, columns));
  }
  return edits;
}

namespace {

// The import edit into the target document for a component named `name` known to the
// catalogue entry, when the document needs one.
std::optional<TextEdit> import_edit_for(const i_tarno_compiler::Document& document,
                                        const i_tarno_editor_preview::ComponentInformation& info,
                                        const InsertionPoint& point, ColumnUnit columns) {
  std::optional<i_tarno_compiler::Url> importing = i_tarno_compiler::parse_url(point.url);
  return editing::create_import_edit(document, info.name, info.import_file_name(importing), columns);
}

}  // namespace

std::optional<std::pair<WorkspaceEdit, DropData>> create_drop_element_workspace_edit(
    const DocumentCache& cache, const i_tarno_editor_preview::ComponentInformation& component,
    const DropInformation& drop_info) {
  const ColumnUnit columns = columns_of(cache);
  const InsertionPoint& point = drop_info.insert_info;
  const SyntaxNode target = drop_info.target_element_node.node();
  const std::string_view placeholder = component.is_layout ? kEmptyLayoutPlaceholder : std::string_view();
  // Directly inside a ListView the component is written as a repeated element with three rows, as
  // in "for _ in 3: Button { }".
  const std::string prefix = written_type_name(target) == "ListView" ? "for _ in 3: " : "";
  std::string text = point.pre_indent + prefix + component.name + " {" + std::string(placeholder);
  // Without default properties the element stays on one line. Otherwise each property gets a line
  // one step deeper than the element: for an indent of four, the properties stand at eight and the
  // closing brace at four.
  if (component.default_properties.empty()) {
    text += " }\n";
  } else {
    text += "\n";
    for (const auto& property : component.default_properties)
      text += point.indent + std::string(kStep) + property.name + ": " + property.value + ";\n";
    text += point.indent + "}\n";
  }
  // Everything before this ends in a line break; these blanks indent what follows the insertion,
  // the parent's brace or the next child.
  text += point.post_indent;

  const auto [path, ignored_offset] = drop_info.target_element_node.path_and_offset();
  const auto* document = cache.get_document_by_path(path);
  if (document == nullptr || !document->node) return std::nullopt;
  // The other edits move the place the text goes in, not a place inside that text: one
  // that starts within the text's leading blanks would otherwise pull the selection
  // off the element.
  std::uint32_t insertion = point.offset;
  std::vector<TextEdit> edits;
  if (std::optional<TextEdit> import = import_edit_for(*document, component, point, columns)) {
    insertion = adjusted(insertion, *import, target, columns);
    edits.push_back(std::move(*import));
  }
  for (TextEdit& removal : drop_ignored_elements_from_node(drop_info.target_element_node, columns)) {
    insertion = adjusted(insertion, removal, target, columns);
    edits.push_back(std::move(removal));
  }
  // Computed while the text is still whole, as the next statement moves it away. With the
  // insertion at 120 and a text that starts with a line break and eight blanks, the offset is 129.
  const auto selection_offset = insertion + static_cast<std::uint32_t>(leading_whitespace(text));
  edits.push_back(text_edit(target, TextRange{point.offset, point.offset + point.replacement_length}, std::move(text),
                            columns));
  std::optional<WorkspaceEdit> edit =
      editing::create_workspace_edit_from_path(editing::document_source(cache), path, std::move(edits));
  if (!edit) return std::nullopt;
  return std::pair{std::move(*edit), DropData{path, selection_offset}};
}

namespace {

// The element's text with its decoration, without its own x and y bindings.
std::string text_of_element_without_position(const SyntaxNode& element, const SyntaxNode& decorated) {
  // Only the element's direct x and y bindings are collected; those of elements nested in it stay.
  std::vector<TextRange> cuts;
  for (const SyntaxNode& child : element.children()) {
    if (child.kind() != SyntaxKind::Binding) continue;
    std::optional<std::string_view> name = child.child_text(SyntaxKind::Identifier);
    if (!name || (*name != "x" && *name != "y")) continue;
    if (std::optional<TextRange> range = pretty_node_removal_range(child)) cuts.push_back(*range);
  }
  // The loop below needs ascending starts, because removed must be exactly what was cut ahead of
  // the current range.
  std::sort(cuts.begin(), cuts.end(), [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
  std::string text = decorated.text();
  const std::uint32_t base = decorated.text_range().start;
  std::uint32_t removed = 0;
  for (const TextRange& cut : cuts) {
    // With a base of 100 and cuts of 110 to 120 and 130 to 140, ten characters are erased at 10
    // and then ten at 20. The test keeps the unsigned subtraction from wrapping when a cut starts
    // before the remaining text.
    if (cut.start < base + removed) continue;
    text.erase(cut.start - base - removed, cut.end - cut.start);
    removed += cut.end - cut.start;
  }
  return text;
}

// The element's lines re-indented for the insertion point.
std::string reindented(const std::string& text, const SyntaxNode& element, const InsertionPoint& point) {
  // A last line without a line break is kept even when empty, so there is at least one line and
  // the call of back below is valid.
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::string old_indent;
  if (std::optional<std::string> indent = i_tarno_editor_preview::find_indent(element))
    old_indent = *indent;
  else
    old_indent = lines.back().substr(0, leading_whitespace(lines.back()));
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // Only a full match is stripped, so a line indented less than the element keeps its blanks.
    // Going from eight blanks to four, a line at twelve loses eight, gains four and ends at eight.
    if (!old_indent.empty() && line.starts_with(old_indent)) line.remove_prefix(old_indent.size());
    out += (i == 0 ? point.pre_indent : point.indent) + std::string(line) + "\n";
  }
  return out + point.post_indent;
}

}  // namespace

// Cut and insertion form one workspace edit, which may span two files. Both work on the element
// with its decoration, so nothing of it stays behind at the old place. None means the move is
// impossible or would change nothing.
std::optional<std::pair<WorkspaceEdit, DropData>> create_swap_element_workspace_edit(
    const DocumentCache& cache, const DropInformation& drop_info, const ElementRcNode& element,
    std::string_view replacement_text,
    const std::vector<i_tarno_editor_preview::ComponentInformation>& known_components) {
  const ColumnUnit columns = columns_of(cache);
  const InsertionPoint& point = drop_info.insert_info;
  const SyntaxNode element_node = element.node();
  const SyntaxNode decorated = i_tarno_editor_preview::find_element_with_decoration(element_node);
  const std::string text = reindented(text_of_element_without_position(element_node, decorated), element_node, point);

  const SyntaxNode target = drop_info.target_element_node.node();
  const auto [target_path, ignored_offset] = drop_info.target_element_node.path_and_offset();
  const auto* document = cache.get_document_by_path(target_path);
  if (document == nullptr || !document->node) return std::nullopt;
  // As for a drop: the other edits move the place the text goes in.
  std::uint32_t insertion = point.offset;

  const editing::DocumentSource source = editing::document_source(cache);
  std::vector<editing::SingleTextEdit> edits;
  std::optional<TextRange> removal_range = pretty_node_removal_range(decorated);
  if (!removal_range) return std::nullopt;
  const auto& element_path = decorated.source_file()->path();
  const bool same_file = element_path == target_path;
  // Into its own text the element cannot go: the cut would take the place it is put
  // to, and the edit would lose text or overlap itself.
  if (same_file) {
    const std::uint32_t target_start = target.text_range().start;
    const auto element_range = decorated.text_range();
    if (element_range.start <= target_start && target_start < element_range.end) return std::nullopt;
    // The bounds are strict; an insertion exactly at an edge of the cut is caught by the blank
    // tests below when the file's text is at hand.
    if (removal_range->start < point.offset && point.offset < removal_range->end) return std::nullopt;
    // Only blanks between the cut and the insertion: the element would land where it is.
    if (const auto& file_text = decorated.source_file()->text()) {
      // An empty stretch counts as blank, since there is no other character to find in it.
      auto blank = [&](std::uint32_t from, std::uint32_t to) {
        return std::string_view(*file_text).substr(from, to - from).find_first_not_of(" \t\r\n") ==
               std::string_view::npos;
      };
      if (point.offset >= removal_range->end && blank(removal_range->end, point.offset)) return std::nullopt;
      if (point.offset <= removal_range->start && blank(point.offset, removal_range->start)) return std::nullopt;
    }
  }
  // What stands in the element's place keeps its line: the blanks and the line break the
  // cut takes around the element go around the replacement.
  std::string replacement;
  // An empty replacement text leaves a plain deletion.
  if (!replacement_text.empty()) {
    const auto& file_text = decorated.source_file()->text();
    const TextRange element_range = decorated.text_range();
    std::optional<SyntaxToken> last = i_tarno_editor_preview::last_non_ws_token(decorated);
    const std::uint32_t element_end = last ? last->text_range().end : element_range.end;
    // For a text of blanks only the search gives npos, and the minimum turns that into the length;
    // substr then has a valid start and the result is empty.
    const std::string_view trimmed = replacement_text.substr(
        std::min(replacement_text.size(), replacement_text.find_first_not_of(" \t\r\n")));
    // The slices below subtract these offsets, so they must be in order and inside the text.
    // Otherwise the replacement goes in as it was given.
    if (file_text && removal_range->start <= element_range.start && element_end <= removal_range->end &&
        removal_range->end <= file_text->size()) {
      const std::string_view all(*file_text);
      // With a cut of 2 to 12 around an element at 6 to 11, the four blanks before it and the line
      // break after it are put around the new text.
      replacement = std::string(all.substr(removal_range->start, element_range.start - removal_range->start)) +
                    std::string(trimmed) + std::string(all.substr(element_end, removal_range->end - element_end));
    } else {
      replacement = std::string(replacement_text);
    }
  }
  TextEdit removal = text_edit(decorated, *removal_range, std::move(replacement), columns);
  // A cut in another file does not shift offsets in the target's file.
  if (same_file) insertion = adjusted(insertion, removal, target, columns);
  auto removal_edit = editing::SingleTextEdit::from_path(source, element_path, std::move(removal));
  if (!removal_edit) return std::nullopt;
  edits.push_back(std::move(*removal_edit));

  std::vector<TextEdit> target_edits;
  const std::string type_name = written_type_name(element_node);
  auto known = std::find_if(known_components.begin(), known_components.end(),
                            [&](const auto& info) { return info.name == type_name; });
  // A type that is not among the known components gets no import, and the move still goes on.
  if (known != known_components.end())
    if (std::optional<TextEdit> import = import_edit_for(*document, *known, point, columns)) {
      insertion = adjusted(insertion, *import, target, columns);
      target_edits.push_back(std::move(*import));
    }
  for (TextEdit& placeholder : drop_ignored_elements_from_node(drop_info.target_element_node, columns)) {
    insertion = adjusted(insertion, placeholder, target, columns);
    target_edits.push_back(std::move(placeholder));
  }
  target_edits.push_back(
      text_edit(target, TextRange{point.offset, point.offset + point.replacement_length}, text, columns));
  // Each edit is tied to its file one by one, because the cut may lie in a different file. A
  // single failure gives up the whole move, so the element is not cut without being inserted.
  for (TextEdit& edit : target_edits) {
    auto single = editing::SingleTextEdit::from_path(source, target_path, std::move(edit));
    if (!single) return std::nullopt;
    edits.push_back(std::move(*single));
  }
  // The text begins with the blanks of pre_indent; skipping them places the selection on the first
  // character of the element.
  return std::pair{editing::create_workspace_edit_from_single_text_edits(std::move(edits)),
                   DropData{target_path, insertion + static_cast<std::uint32_t>(leading_whitespace(text))}};
}

}  // namespace tarno_lsp::preview::drop_location

namespace tarno_lsp::preview {

// None is passed on as a default-constructed mark, which replaces the one set before. Without an
// editing UI the call does nothing.
void set_drop_mark(const std::optional<ui::DropMark>& mark) {
  if (std::shared_ptr<ui::Api> api = editing_ui()) api->set_drop_mark(mark.value_or(ui::DropMark{}));
}

}  // namespace tarno_lsp::preview
