/*
 * Answers a hover by narrowing in steps: the token at the position, what that token refers to,
 * then the text to show, with null as the answer as soon as one step finds nothing. Only a hover
 * that has contents reaches the preview, so a null answer sends it no message.
 */
#include "lsp/language/hover_request.h"

#include <boost/json/object.hpp>

#include "common/internal_error.h"
#include "editor-preview/protocol_ranges.h"
#include "lsp/language/highlights.h"
#include "lsp/language/hover.h"
#include "lsp/language/token_descr.h"

namespace tarno_lsp::language {
namespace json = boost::json;

RequestResult hover_request(const TextDocumentPositionParams& params, Context& context) {
  auto descr = token_descr(context, params.uri, params.position);
  if (!descr) return nullptr;
  const auto& loader = context.editor_session.document_cache().type_loader();
  auto info = i_tarno_editor_preview::token_info(loader, descr->token);
  if (!info) return nullptr;
  auto contents = hover_contents(loader, *info);
  if (!contents) return nullptr;
  json::object answer{{"contents", json::object{{"kind", contents->kind}, {"value", contents->value}}},
                      {"range", i_tarno_common::protocol::to_json(
                                    i_tarno_editor_preview::token_to_lsp_range(descr->token, column_unit(context)))}};
  // front() needs an element, so an empty list is ruled out before it is used.
  if (context.editor_session.previews.empty())
    i_tarno_common::internal_error("EditorSession must have at least one preview");
  context.editor_session.previews.front().to_preview->send(highlight_message(context, params.uri, params.position));
  return answer;
}

}  // namespace tarno_lsp::language
