/*
 * Turns gestures on the selected element, and the toolbar's request for a new component, into text
 * edits. The upper functions compute from what they are passed: rounded lengths, changed bindings,
 * deletion ranges, insertion points. The handlers further down copy the selection, the running
 * instance and the document cache out of the shared preview state, let those functions build the
 * edit, and pass it to send_workspace_edit. A missing piece along the way ends the gesture without
 * an edit. The functions at the end hold per-thread answers about moves and drops, which have to
 * be emptied together when the texts change.
 */
#include "lsp/preview/design/element_gestures.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "compiler/layout/layout.h"
#include "compiler/object_tree/element.h"
#include "editor-preview/protocol_ranges.h"
#include "editor-preview/editing.h"
#include "editor-preview/indentation.h"
#include "lsp/preview/design/drop_search.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/design/element_selection.h"
#include "lsp/preview/state/element_syntax.h"
#include "lsp/preview/state/preview_state.h"
#include "lsp/preview/ui/api.h"
#include "lsp/preview/design/undo_redo.h"

namespace tarno_lsp::preview {

using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::SyntaxNode;
using i_tarno_compiler::SyntaxToken;
using i_tarno_editor_preview::ElementRcNode;
using i_tarno_editor_preview::editing::PropertyChange;

std::string length_text(float value) {
  float rounded = std::round(value);
  // Not a no-op: negative zero compares equal to 0. -0.3 rounds to -0, and the assignment drops
  // the sign before formatting.
  if (rounded == 0) rounded = 0;  // no "-0px"
  return fmt::format("{}px", rounded);
}

Point parent_origin(std::span<const InstanceGeometry> parent_instances, Point new_top_left) {
  // Instances can overlap, so their order decides which one wins. A parent at (100, 40) that holds
  // the point (130, 60) gives the origin (100, 40), and the child is then written at 30, 20.
  for (const InstanceGeometry& parent : parent_instances)
    if (geometry_contains(parent, new_top_left)) return {parent.x, parent.y};
  return {0, 0};
}

std::optional<ResizeChanges> resize_changes(const InstanceGeometry& old_geometry, Point origin,
                                            const InstanceGeometry& new_geometry) {
  ResizeChanges result;
  const char* word = "Moving";
  // The comparison uses window coordinates, while `written` is what reaches the source. With an
  // old x of 130, a new x of 150 and an origin of 100, the binding becomes "50px". The comparison
  // is exact and comes before rounding, so a shift from 10 to 10.3 still counts as a change and
  // writes "10px". A skipped value leaves the label word alone too.
  auto add = [&](std::string_view name, float old_value, float new_value, float written, const char* label_word) {
    if (new_value == old_value || !std::isfinite(new_value)) return;
    result.changes.emplace_back(name, length_text(written));
    word = label_word;
  };
  add("x", old_geometry.x, new_geometry.x, new_geometry.x - origin.x, "Moving");
  add("y", old_geometry.y, new_geometry.y, new_geometry.y - origin.y, "Moving");
  // The size comes after the position because the last recorded change sets the label: dragging
  // the top-left corner changes all four values and has to read "Resizing element".
  add("width", old_geometry.width, new_geometry.width, new_geometry.width, "Resizing");
  add("height", old_geometry.height, new_geometry.height, new_geometry.height, "Resizing");
  if (result.changes.empty()) return std::nullopt;
  result.label = fmt::format("{} element", word);
  return result;
}

i_tarno_common::protocol::TextEdit delete_element_text_edit(const ElementRcNode& element,
                                                            i_tarno_compiler::ColumnUnit columns) {
  // The identity callback hands back the decorated node itself, whose range then covers the id,
  // repeater or condition along with the element.
  const SyntaxNode decorated = element.decorated_syntax([](const SyntaxNode& node) { return node; });
  i_tarno_common::protocol::TextEdit edit;
  edit.range = i_tarno_editor_preview::text_range_to_lsp_range(decorated.source_file(), decorated.text_range(), columns);
  std::optional<ElementRcNode> parent = element.parent();
  // The element still counts among its parent's children here, so a size of 1 means that the
  // deletion would empty the layout. In the other cases, a root element included, new_text stays
  // empty and the range is simply removed.
  if (parent && layout_kind(*parent) != LayoutKind::None && parent->children().size() == 1)
    edit.new_text = "Rectangle { /* @lsp:ignore-node */ }";
  return edit;
}

std::optional<std::string> new_component_name(
    const std::vector<i_tarno_editor_preview::ComponentInformation>& known_components) {
  // The first try has no number. With "Button" and "MyComponent" known, i = 0 is taken and i = 1
  // gives "MyComponent1". The bound is the catalogue's size, so a catalogue holding just
  // "MyComponent" gives up after one try.
  for (std::size_t i = 0; i < known_components.size(); ++i) {
    std::string candidate = i == 0 ? std::string("MyComponent") : fmt::format("MyComponent{}", i);
    bool taken = false;
    for (const auto& known : known_components) taken = taken || known.name == candidate;
    if (!taken) return candidate;
  }
  return std::nullopt;
}

std::size_t NewComponentInsertion::name_offset() const {
  // Skips the line breaks that the prefix put in front of the keyword. With start 40 and a text
  // beginning "\n\ncomponent ", the name starts at 40 + 2 + 10 = 52, counted in the document after
  // the edit. This relies on new_component_insertion writing the keyword followed by exactly one
  // space.
  const std::size_t blanks = text.find_first_not_of(" \t\r\n");
  return start + (blanks == std::string::npos ? text.size() : blanks) + std::string_view("component ").size();
}

namespace {

struct Prefix {
  std::string text;
  // Bytes at the end of the preceding token that the edit swallows; the insertion start moves back
  // by this many.
  std::size_t replace_length = 0;
};

// What goes before a declaration inserted after the token `p`: enough line breaks for one
// blank line, replacing the blanks `p` leaves at the start of the declaration's line.
Prefix prefix_after(const SyntaxToken& p) {
  if (p.kind() != SyntaxKind::Whitespace) return {"\n\n", 0};
  const std::string_view text = p.text();
  // Blanks that open the document are replaced whole, so the new declaration starts at the very
  // top with no empty line above it.
  if (!p.prev_token()) return {"", text.size()};
  const std::size_t breaks = line_breaks(text);
  const std::size_t last_break = text.rfind('\n');
  // Without a line break the whole token is replaced, otherwise just the indentation after the
  // last break. For "\n\n  " that is 4 - 1 - 1 = 2 bytes and no added break; for "\n" it is 0
  // bytes and one added break; for a lone "  " it is 2 bytes and two added breaks.
  const std::size_t after_break = last_break == std::string_view::npos ? text.size() : text.size() - last_break - 1;
  return {breaks >= 2 ? "" : breaks == 1 ? "\n" : "\n\n", after_break};
}

}  // namespace

NewComponentInsertion new_component_insertion(const SyntaxNode& document, std::string_view name) {
  std::optional<SyntaxNode> first_component;
  std::optional<SyntaxNode> first_export;
  for (const SyntaxNode& child : document.children()) {
    if (!first_component && child.kind() == SyntaxKind::Component) first_component = child;
    // An export statement counts only when it declares a component itself; one that merely lists
    // names is passed over.
    if (!first_export && child.kind() == SyntaxKind::ExportsList && child.child_node(SyntaxKind::Component))
      first_export = child;
  }
  std::optional<SyntaxNode> winner = first_component;
  // Whichever starts earlier wins. For an export the insertion point is the start of the whole
  // statement, so the new text never lands between the export and the component it declares.
  if (first_export && (!winner || first_export->text_range().start < winner->text_range().start)) winner = first_export;

  NewComponentInsertion insertion;
  Prefix prefix;
  std::string suffix;
  if (std::optional<SyntaxToken> first = winner ? winner->first_token() : std::nullopt) {
    if (std::optional<SyntaxToken> p = first->prev_token()) prefix = prefix_after(*p);
    // Cannot go below zero: the replaced bytes belong to the token directly in front of `first`.
    insertion.start = first->text_range().start - prefix.replace_length;
    suffix = "\n\n";
  } else {
    const std::size_t end = document.text_range().end;
    std::optional<SyntaxToken> last = document.last_token();
    // The spacing is judged by the token before the document's last one. Without such a token the
    // prefix stays empty and the declaration starts at the document's end.
    std::optional<SyntaxToken> p = last ? last->prev_token() : std::nullopt;
    if (p) prefix = prefix_after(*p);
    // The sizes are unsigned, so the minimum keeps the subtraction from wrapping around.
    insertion.start = end - std::min<std::size_t>(prefix.replace_length, end);
    suffix = "\n";
  }
  insertion.replace_length = prefix.replace_length;
  // For a document ending in "}\n" the prefix is "\n" and the suffix "\n", which leaves one blank
  // line above the new declaration and a line break after it.
  insertion.text = fmt::format("{}component {} {{ }}{}", prefix.text, name, suffix);
  return insertion;
}

std::optional<i_tarno_common::protocol::TextEdit> set_binding_edit(const ElementRcNode& element, std::string_view name,
                                                                   std::string_view value,
                                                                   i_tarno_compiler::ColumnUnit columns) {
  const SyntaxNode node = element.node();
  auto edit_of = [&](i_tarno_compiler::syntax_tree::TextRange range, std::string text) {
    i_tarno_common::protocol::TextEdit edit;
    edit.range = i_tarno_editor_preview::text_range_to_lsp_range(node.source_file(), range, columns);
    edit.new_text = std::move(text);
    return edit;
  };
  // Looks at the element's direct children alone, so a binding of the same name in a nested
  // element is not touched.
  for (const SyntaxNode& child : node.children()) {
    if (child.kind() != SyntaxKind::Binding || child.child_text(SyntaxKind::Identifier) != name) continue;
    std::optional<SyntaxNode> expression = child.child_node(SyntaxKind::BindingExpression);
    // Gives up rather than falling through to the insertion below, which would bind the same name
    // twice.
    if (!expression) return std::nullopt;
    // When the expression has a child node, just the first one is replaced and the text around it
    // inside the binding expression stays as written; without a child node the whole expression is
    // replaced.
    std::optional<SyntaxNode> code = expression->children().begin() == expression->children().end()
                                         ? std::nullopt
                                         : std::optional<SyntaxNode>(*expression->children().begin());
    return edit_of(code ? code->text_range() : expression->text_range(), std::string(value));
  }
  std::optional<SyntaxToken> brace = node.child_token(SyntaxKind::LBrace);
  // Both braces are required, so a half-typed element gets no new binding.
  if (!brace || !node.child_token(SyntaxKind::RBrace)) return std::nullopt;
  const std::string indent = i_tarno_editor_preview::find_indent(node).value_or("");
  const std::uint32_t after = brace->text_range().end;
  // An empty range, so nothing is overwritten. In an element indented by four blanks, x with the
  // value 30px becomes a line break, eight blanks and "x: 30px;", ahead of whatever followed the
  // brace.
  return edit_of({after, after}, "\n" + indent + "    " + std::string(name) + ": " + std::string(value) + ";");
}

namespace {

// What most gestures start from; none when a piece is missing.
struct SelectedContext {
  ElementSelection selection;
  tarno_interpreter::ComponentInstance instance;
  ElementRcNode node;
  // Shared ownership keeps the cache alive after the borrow it was read under has ended.
  std::shared_ptr<i_tarno_editor_preview::DocumentCache> cache;
};

std::optional<SelectedContext> selected_context() {
  std::optional<ElementSelection> selection;
  std::optional<tarno_interpreter::ComponentInstance> instance;
  std::shared_ptr<i_tarno_editor_preview::DocumentCache> cache;
  {
    // The borrow lasts for this block only. The copies are used afterwards, because rectangle_edit
    // and the handlers borrow the state again themselves.
    auto state = borrow();
    selection = state->element_selection;
    instance = *state->component_instance;
    cache = *state->document_cache;
  }
  if (!selection || !instance || !cache) return std::nullopt;
  std::optional<ElementRcNode> node = as_element_node_in(*selection, *instance);
  if (!node) return std::nullopt;
  return SelectedContext{std::move(*selection), std::move(*instance), std::move(*node), std::move(cache)};
}

}  // namespace

std::optional<std::pair<std::string, i_tarno_common::protocol::WorkspaceEdit>> rectangle_edit(
    const ElementRcNode& element, std::size_t instance_index, const InstanceGeometry& geometry) {
  std::optional<tarno_interpreter::ComponentInstance> instance;
  std::shared_ptr<i_tarno_editor_preview::DocumentCache> cache;
  {
    auto state = borrow();
    instance = *state->component_instance;
    cache = *state->document_cache;
  }
  if (!instance) return std::nullopt;
  const std::vector<InstanceGeometry> old_geometries = geometries(element, *instance);
  // A repeated element can have fewer instances on screen than when the index was taken.
  if (instance_index >= old_geometries.size()) return std::nullopt;
  Point origin{0, 0};
  // The parent instance is looked up under the new corner, not the old one, so an element dragged
  // over another row of a repeated parent is counted from that row.
  if (std::optional<ElementRcNode> parent = element.parent())
    origin = parent_origin(geometries(*parent, *instance), {geometry.x, geometry.y});
  std::optional<ResizeChanges> changes = resize_changes(old_geometries[instance_index], origin, geometry);
  if (!changes || !cache) return std::nullopt;

  const auto [path, offset] = element.path_and_offset();
  std::optional<std::string> url = i_tarno_editor_preview::url_of_source_path(path);
  if (!url) return std::nullopt;
  const auto* document = cache->get_document(*url);
  if (document == nullptr || !document->node) return std::nullopt;
  // The element belongs to the running instance, whereas the edit is written against the cached
  // document. It is found again there by its offset, and the edit is dropped when the cache has no
  // element at that place.
  std::optional<ElementRcNode> written =
      i_tarno_editor_preview::DocumentCache::element_at_document_and_offset(document->components, offset);
  if (!written) return std::nullopt;
  std::vector<i_tarno_common::protocol::TextEdit> edits;
  // All ranges refer to the unedited text, so an earlier edit in the list does not shift a later
  // one. One binding that cannot be written discards the whole list, which avoids an x without its
  // y.
  for (const auto& change : changes->changes) {
    std::optional<i_tarno_common::protocol::TextEdit> edit =
        set_binding_edit(*written, change.name, change.value, columns_of(*cache));
    if (!edit) return std::nullopt;
    edits.push_back(std::move(*edit));
  }
  return std::pair{changes->label,
                   i_tarno_editor_preview::editing::create_workspace_edit(
                       *i_tarno_compiler::parse_url(*url), cache->document_version(*url), std::move(edits))};
}

void resize_selected_element(const InstanceGeometry& geometry) {
  std::optional<SelectedContext> context = selected_context();
  if (!context) return;
  auto resized = rectangle_edit(context->node, context->selection.instance_index, geometry);
  if (resized) send_workspace_edit(std::move(resized->first), std::move(resized->second), true);
}

void delete_selected_element() {
  std::optional<SelectedContext> context = selected_context();
  if (!context) return;
  std::optional<std::string> url = i_tarno_editor_preview::url_of_source_path(context->selection.path);
  if (!url) return;
  std::optional<std::int32_t> version;
  {
    auto state = borrow();
    // Without an entry for the file the version stays empty and the edit is built all the same.
    if (auto found = state->source_code.find(*url); found != state->source_code.end()) version = found->second.version;
  }
  auto edit = delete_element_text_edit(context->node, columns_of(*context->cache));
  // Read before the send, so that it tells of an earlier edit and not of this one. With one
  // already under way the selection is left as it is.
  const bool was_in_flight = borrow()->workspace_edit_in_flight;
  send_workspace_edit("Delete element",
                      i_tarno_editor_preview::editing::create_workspace_edit(*i_tarno_compiler::parse_url(*url),
                                                                             version, {std::move(edit)}),
                      true);
  // The selection goes with the element: carried through the change, it would stay in
  // the blanks the deletion leaves, and the panel would show the element around them.
  if (!was_in_flight) element_selection::unselect_after_edit(context->selection.path);
}

void add_new_component() {
  std::shared_ptr<i_tarno_editor_preview::DocumentCache> cache;
  std::optional<PreviewComponent> component;
  std::vector<i_tarno_editor_preview::ComponentInformation> known;
  {
    auto state = borrow();
    cache = *state->document_cache;
    component = state->current_component;
    known = state->known_components;
  }
  if (!cache || !component) return;
  std::optional<std::string> name = new_component_name(known);
  if (!name) return;
  const auto* document = cache->get_document(component->url);
  if (document == nullptr || !document->node) return;
  const i_tarno_compiler::SourcePath path = document->node->source_file()->path();
  NewComponentInsertion insertion = new_component_insertion(*document->node, *name);
  i_tarno_common::protocol::TextEdit edit;
  edit.range = i_tarno_editor_preview::text_range_to_lsp_range(
      document->node->source_file(),
      {static_cast<std::uint32_t>(insertion.start), static_cast<std::uint32_t>(insertion.start + insertion.replace_length)},
      columns_of(*cache));
  edit.new_text = insertion.text;
  std::optional<i_tarno_common::protocol::WorkspaceEdit> workspace_edit =
      i_tarno_editor_preview::editing::create_workspace_edit_from_path(
          i_tarno_editor_preview::editing::document_source(*cache), path, {std::move(edit)});
  if (!workspace_edit) return;
  // Switched only once the edit has been built, so a failure above leaves the previewed component
  // unchanged.
  borrow_mut()->current_component = PreviewComponent{component->url, *name};
  const bool was_in_flight = borrow()->workspace_edit_in_flight;
  send_workspace_edit("Add " + *name, std::move(*workspace_edit), true);
  // The new component is selected once its text is back.
  if (!was_in_flight)
    element_selection::select_after_edit(ElementSelection{path, 0, static_cast<std::uint32_t>(insertion.name_offset())},
                                         SelectionNotification::AfterUpdate);
}

void on_selected_element_resize(ui::Length x, ui::Length y, ui::Length width, ui::Length height) {
  resize_selected_element({x.value, y.value, width.value, height.value, 0});
}

ElementLocation ElementLocation::of(const ElementRcNode& element) {
  auto [path, offset] = element.path_and_offset();
  return {std::move(path), offset};
}

LruCache<MoveVerdictKey, bool>& move_verdict_cache() {
  // One cache per thread, created on first use: a call from another thread would see its own empty
  // cache, and clearing would not reach this one.
  thread_local LruCache<MoveVerdictKey, bool> cache(kVerdictCacheCapacity);
  return cache;
}

LruCache<OutlineDropKey, bool>& outline_drop_verdict_cache() {
  thread_local LruCache<OutlineDropKey, bool> cache(kVerdictCacheCapacity);
  return cache;
}

std::optional<FoundMove>& last_found_move() {
  // The caller gets a reference to the stored value itself, so assigning or resetting through it
  // is how the found move is recorded and forgotten.
  thread_local std::optional<FoundMove> found;
  return found;
}

void clear_verdict_caches() {
  // These four stores hold answers about the same texts and are emptied as one; an answer left
  // behind would be given for a text it was not computed from. A further verdict cache belongs in
  // this list too.
  move_verdict_cache().clear();
  last_found_move().reset();
  outline_drop_verdict_cache().clear();
  drop_location::clear_drop_verdicts();
}

}  // namespace tarno_lsp::preview
