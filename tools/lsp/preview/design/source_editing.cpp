/*
 * Carries out source-level requests on documents named by URL: renaming a component or an element
 * id, showing a place in the editor, previewing another component and changing the style. The
 * renames and the show requests look the document up through `cached_document` and stop silently
 * when a lookup fails. Renames leave as workspace edits instead of touching the text here, while
 * show requests go to the editor through `to_lsp`. State is borrowed only for short reads and
 * writes, and the borrow has ended before an edit is sent or a preview loaded.
 */
#include "lsp/preview/design/source_editing.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "compiler/object_tree/component.h"
#include "editor-preview/document_cache.h"
#include "editor-preview/editing.h"
#include "editor-preview/editing/rename_component.h"
#include "editor-preview/editing/rename_element_id.h"
#include "editor-preview/element.h"
#include "editor-preview/protocol_ranges.h"
#include "lsp/preview/design/element_selection.h"
#include "lsp/preview/design/undo_redo.h"
#include "lsp/preview/engine/load.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/state/element_syntax.h"
#include "lsp/preview/state/preview_state.h"
#include "lsp/preview/ui/api.h"

namespace tarno_lsp::preview {

namespace {

namespace lsp = i_tarno_common::protocol;
using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::SyntaxNode;
using i_tarno_editor_preview::DocumentCache;

// The cache and the parsed document of `url`; none when the URL does not parse or the
// document is not cached with its syntax tree.
struct CachedDocument {
  // Held along with `document`, a raw pointer obtained from this cache, so that the cache lives as
  // long as the pointer is used.
  std::shared_ptr<DocumentCache> cache;
  const i_tarno_compiler::Document* document = nullptr;
  SyntaxNode root;
};

std::optional<CachedDocument> cached_document(const std::string& url) {
  if (!i_tarno_editor_preview::source_path_of_url(url)) return std::nullopt;
  // The shared pointer is copied and the borrow ends with this statement, so the lookups below run
  // without the state borrowed.
  std::shared_ptr<DocumentCache> cache = *borrow()->document_cache;
  if (!cache) return std::nullopt;
  const auto* document = cache->get_document(url);
  if (document == nullptr || !document->node) return std::nullopt;
  return CachedDocument{std::move(cache), document, *document->node};
}

lsp::Position position_of(const CachedDocument& cached, std::uint32_t offset) {
  return i_tarno_editor_preview::offset_to_lsp_position(cached.root.source_file(), offset, columns_of(*cached.cache));
}

void ask_editor_to_show(const std::string& url, lsp::Range range, bool take_focus) {
  // Copied out for the same reason: the borrow is over before the request is made. The result of
  // the request is ignored, and without a connection nothing is asked.
  std::shared_ptr<PreviewToLsp> to_lsp = borrow()->to_lsp;
  if (to_lsp) (void)to_lsp->ask_editor_to_show_document(url, range, take_focus);
}

}  // namespace

// Starts from the first identifier found for the component, lets the type loader lead from it to
// the declaration, and has the declaration work out the edit. A failure at any of these steps
// leaves both the source and the state as they were.
void rename_component(const std::string& old_name, const std::string& url, const std::string& new_name) {
  std::optional<CachedDocument> cached = cached_document(url);
  if (!cached) return;
  std::vector<SyntaxNode> identifiers = find_component_identifiers(cached->root, old_name);
  if (identifiers.empty()) return;
  std::optional<i_tarno_compiler::SyntaxToken> token = identifiers.front().child_token(SyntaxKind::Identifier);
  if (!token) return;
  namespace rename = i_tarno_editor_preview::editing;
  std::optional<rename::DeclarationNode> declaration = rename::find_declaration_node(cached->cache->type_loader(), *token);
  if (!declaration) return;
  auto edit = declaration->rename(i_tarno_editor_preview::editing::document_source(*cached->cache), new_name);
  if (!edit) return;
  {
    // The previewed component takes its new name before the edit goes out; otherwise the state
    // would go on asking for a name that the edited source no longer has. URL and old name must
    // both match, since another file may have a component of the same name. The block ends the
    // mutable borrow before the send.
    auto state = borrow_mut();
    auto& current = state->current_component;
    if (current && current->url == url && current->component == old_name) current->component = new_name;
  }
  send_workspace_edit(fmt::format("Rename component {} to {}", old_name, new_name), std::move(*edit), true);
}

// Replaces every occurrence of an existing id, or inserts a declaration if the element has none
// yet. In both cases it also works out where the element will start afterwards, so that the
// selection can follow.
void set_element_id(const std::string& url, std::int32_t version, std::int32_t offset, const std::string& new_id) {
  if (offset < 0) return;
  std::optional<i_tarno_compiler::Url> parsed = i_tarno_compiler::parse_url(url);
  std::optional<CachedDocument> cached = cached_document(url);
  if (!parsed || !cached) return;
  auto element = DocumentCache::element_at_document_and_offset(cached->document->components,
                                                               static_cast<std::size_t>(offset));
  if (!element) return;
  std::optional<SyntaxNode> sub_element = element->node().parent();
  // Only an element written inside another carries an id; a component's root has none.
  if (!sub_element || sub_element->kind() != SyntaxKind::SubElement) return;
  const auto columns = columns_of(*cached->cache);
  const auto& file = sub_element->source_file();
  std::vector<lsp::TextEdit> edits;
  // Where the element starts once the edit is in: the ids written before it move it.
  const auto element_start = static_cast<std::int64_t>(element->node().text_range().start);
  // Signed, because a shorter id moves the element back. Renaming "ab" to "label" in "ab := X {}"
  // with X at offset 16 gives 16 + 5 - 2 = 19. Occurrences after the element's start do not move
  // it and are not counted.
  std::int64_t moved_start = element_start;
  if (auto identifier = sub_element->child_token(SyntaxKind::Identifier)) {
    auto ranges = i_tarno_editor_preview::editing::find_element_ids(*identifier);
    if (!ranges) return;
    for (const auto& range : *ranges) {
      edits.push_back(lsp::TextEdit{i_tarno_editor_preview::text_range_to_lsp_range(file, range, columns), new_id});
      if (range.end <= element_start)
        moved_start += static_cast<std::int64_t>(new_id.size()) - static_cast<std::int64_t>(range.length());
    }
  } else {
    // An empty range at the start of the sub-element makes the edit a pure insertion. For the id
    // "label" the inserted text "label := " is 9 bytes long, so an element at 10 moves to 19.
    const lsp::Position start = i_tarno_editor_preview::offset_to_lsp_position(
        file, static_cast<std::uint32_t>(sub_element->text_range().start), columns);
    std::string declared = fmt::format("{} := ", new_id);
    moved_start += static_cast<std::int64_t>(declared.size());
    edits.push_back(lsp::TextEdit{{start, start}, std::move(declared)});
  }
  // A negative version means the caller knows none, and the edit is then created without one.
  std::optional<std::int32_t> document_version;
  if (version >= 0) document_version = version;
  // Read before the send, so that it tells about an earlier edit and not about this one. If one
  // was already under way, the selection is left alone below.
  const bool was_in_flight = borrow()->workspace_edit_in_flight;
  send_workspace_edit("Rename element",
                      i_tarno_editor_preview::editing::create_workspace_edit(*parsed, document_version, std::move(edits)),
                      true);
  // The selection of the renamed element follows it to where the edit puts it, which the
  // build that the edit brings selects again.
  std::optional<ElementSelection> selection = borrow()->element_selection;
  // Compared with the old start, as the stored selection still refers to the text before the edit.
  // Renaming an element that is not selected leaves the selection where it is.
  if (!was_in_flight && selection && selection->path == file->path() && selection->offset == element_start) {
    selection->offset = static_cast<std::uint32_t>(moved_start);
    element_selection::select_after_edit(std::move(*selection), SelectionNotification::Never);
  }
}

// Points the editor at the start of the last identifier found for the name, as an empty range, and
// leaves the keyboard focus where it is.
void show_component(const std::string& name, const std::string& url) {
  std::optional<CachedDocument> cached = cached_document(url);
  if (!cached) return;
  std::vector<SyntaxNode> identifiers = find_component_identifiers(cached->root, name);
  if (identifiers.empty()) return;
  const lsp::Position start =
      position_of(*cached, static_cast<std::uint32_t>(identifiers.back().text_range().start));
  ask_editor_to_show(url, {start, start}, false);
}

void show_document_offset_range(const std::string& url, std::int32_t start, std::int32_t end, bool take_focus) {
  // Negative offsets would become huge positions in the unsigned casts below.
  if (start < 0 || end < 0) return;
  std::optional<CachedDocument> cached = cached_document(url);
  if (!cached) return;
  ask_editor_to_show(url,
                     {position_of(*cached, static_cast<std::uint32_t>(start)),
                      position_of(*cached, static_cast<std::uint32_t>(end))},
                     take_focus);
}

// Only the form of the URL is checked; the document need not be cached already, as it must be for
// the functions above.
void show_preview_for(const std::string& name, const std::string& url) {
  if (!i_tarno_compiler::parse_url(url)) return;
  load_preview(PreviewComponent{url, name}, LoadBehavior::Load);
}

// Reads the style picked in the UI, stores it as an override in the configuration and reloads the
// component on show. The three steps are kept apart so that neither the UI nor the loader is
// called with the state borrowed.
void change_style() {
  std::string style;
  // Read without the state borrowed: the UI's properties may evaluate bindings that call
  // back into the engine.
  if (std::shared_ptr<ui::Api> api = editing_ui()) {
    // A negative index is read as 0, the first row, since the cast to unsigned would otherwise
    // make it enormous.
    const std::size_t index = static_cast<std::size_t>(std::max(api->current_style(), 0));
    const ui::Model styles = api->known_styles();
    std::optional<tarno_interpreter::Value> row;
    if (index < styles.row_count()) row = styles.row_data(index);
    // No editing UI, an index past the last row or a row that is not a string all leave `style`
    // empty, which clears the override below.
    if (const auto* text = row ? row->get_if<i_tarno_core::string::SharedString>() : nullptr) style = text->as_str();
  }
  std::optional<PreviewComponent> shown;
  {
    auto state = borrow_mut();
    // No style chosen leaves the one of the project file or the compiler's default in
    // force; an empty name would be looked up as a style of that name.
    if (style.empty()) {
      state->config.overrides.style.reset();
    } else {
      state->config.overrides.style = std::move(style);
    }
    // Copied inside the borrow and loaded after it. With no component on show the new style is
    // only stored.
    shown = state->current_component;
  }
  if (shown) load_preview(std::move(*shown), LoadBehavior::Reload);
}

}  // namespace tarno_lsp::preview
