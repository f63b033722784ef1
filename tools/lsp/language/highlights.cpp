/*
 * Works out, from the token at a position, which ranges the editor should highlight and which
 * element the preview should be told about. Component names and element type names are settled
 * first, each with its own range and message; any other token goes through the search for element
 * ids and the check for an id declaration. The request handler sends the message to the first
 * preview before it answers the editor, so a null answer still updates the preview.
 */
#include "lsp/language/highlights.h"

#include <boost/json/object.hpp>

#include "common/internal_error.h"
#include "editor-preview/editing/rename_element_id.h"
#include "editor-preview/protocol_ranges.h"
#include "lsp/language/token_descr.h"
#include "lsp/session/logging.h"

namespace tarno_lsp::language {
namespace json = boost::json;
namespace ep = i_tarno_editor_preview;
using i_tarno_compiler::SyntaxKind;

namespace {

// The highlights and message of a component name or element type name; none
// for any other token, whose message is the empty one.
std::optional<Highlights> named_highlights(const TokenDescr& descr, std::string_view uri,
                                           i_tarno_compiler::ColumnUnit columns) {
  const i_tarno_compiler::SyntaxNode parent = descr.token.parent();
  const auto grandparent = parent.parent();
  const auto& file = parent.source_file();
  Highlights result;
  if (parent.kind() == SyntaxKind::DeclaredIdentifier && grandparent && grandparent->kind() == SyntaxKind::Component) {
    // Damaged syntax may leave a component without its root element: the
    // name is still highlighted, and the preview is sent nothing to select.
    result.ranges.push_back(ep::text_range_to_lsp_range(file, parent.text_range(), columns));
    // Only a component with a root element fills the message, with the offset where that element
    // starts, not the offset of the name.
    if (auto root = grandparent->child_node(SyntaxKind::Element)) {
      result.message.url = std::string(uri);
      result.message.offset = root->text_range().start;
    }
    return result;
  }
  // An element's type name is a qualified name directly under the element; the same kind of node
  // elsewhere falls through to the end.
  if (parent.kind() == SyntaxKind::QualifiedName && grandparent && grandparent->kind() == SyntaxKind::Element) {
    result.ranges.push_back(ep::text_range_to_lsp_range(file, ep::written_text_range(parent), columns));
    result.message.offset = grandparent->text_range().start;
    auto holder = grandparent->parent();
    // The offset is set for every element type, but the url only when the element has a parent
    // that is not a component. For a component's root element the url therefore keeps its default.
    if (holder && holder->kind() != SyntaxKind::Component) result.message.url = std::string(uri);
    return result;
  }
  // No value, unlike a result with an empty message, tells the callers to go on with element ids.
  return std::nullopt;
}

// The element whose id the token declares (`name := Type { }`), which the preview keeps
// selected: the preview puts the editor's cursor there when it selects such an element.
// An empty message for any other token.
i_tarno_live_preview::protocol::lsp_to_preview::HighlightFromEditor declared_id_message(const TokenDescr& descr,
                                                                                       std::string_view uri) {
  i_tarno_live_preview::protocol::lsp_to_preview::HighlightFromEditor message;
  const i_tarno_compiler::SyntaxNode parent = descr.token.parent();
  if (parent.kind() != SyntaxKind::SubElement || descr.token.kind() != SyntaxKind::Identifier) return message;
  // The identifier must start before the element, as an id does. In `name := Type { }` at offset
  // 0, `name` starts at 0 and the element at 8, so the message carries 8.
  if (auto element = parent.child_node(SyntaxKind::Element);
      element && descr.token.text_range().start < element->text_range().start) {
    message.url = std::string(uri);
    message.offset = element->text_range().start;
  }
  return message;
}

}  // namespace

Highlights get_highlights_for_position(const Context& context, std::string_view uri,
                                       i_tarno_common::protocol::Position position) {
  auto descr = token_descr(context, uri, position);
  if (!descr) return {};
  const auto columns = column_unit(context);
  if (auto named = named_highlights(*descr, uri, columns)) return std::move(*named);
  Highlights result;
  // Ranges and message are found independently: a token with id occurrences that is not itself the
  // declaration gets highlights and an empty message.
  if (auto ids = ep::editing::find_element_ids(descr->token)) {
    const auto& file = descr->token.source_file();
    for (const auto& range : *ids) result.ranges.push_back(ep::text_range_to_lsp_range(file, range, columns));
  }
  result.message = declared_id_message(*descr, uri);
  return result;
}

i_tarno_live_preview::protocol::lsp_to_preview::HighlightFromEditor highlight_message(
    const Context& context, std::string_view uri, i_tarno_common::protocol::Position position) {
  auto descr = token_descr(context, uri, position);
  if (!descr) return {};
  // Keeps the same order of checks as the full search, so both give the same message for a
  // position.
  if (auto named = named_highlights(*descr, uri, column_unit(context))) return named->message;
  return declared_id_message(*descr, uri);
}

RequestResult document_highlight(const TextDocumentPositionParams& params, Context& context) {
  server_logger()->trace("DocumentHighlightRequest for {} at Position {{ line: {}, character: {} }}", params.uri,
                         params.position.line, params.position.character);
  Highlights highlights = get_highlights_for_position(context, params.uri, params.position);
  // Must come before the call to front(), which needs at least one preview.
  if (context.editor_session.previews.empty())
    i_tarno_common::internal_error("EditorSession must have at least one preview");
  context.editor_session.previews.front().to_preview->send(highlights.message);
  // Nothing to highlight is answered with null, not with an empty list.
  if (highlights.ranges.empty()) return nullptr;
  json::array answer;
  for (const auto& range : highlights.ranges)
    answer.push_back(json::object{{"range", i_tarno_common::protocol::to_json(range)}});
  return answer;
}

}  // namespace tarno_lsp::language
