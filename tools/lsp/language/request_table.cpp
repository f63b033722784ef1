/*
 * Binds protocol method names to the functions that answer them and looks them up again by name. A
 * stored handler first decodes the JSON parameters into a record and then calls the feature with
 * that record and the shared `Context`. Most features are registered directly; the three adapters
 * here turn a uri or position into the arguments their feature takes, reading the document cache
 * of the editor session. When there is nothing to offer, the adapters answer JSON null, which is a
 * successful result and not an error.
 */
#include "lsp/language/request_table.h"

#include "lsp/language/code_actions/code_actions.h"
#include "lsp/language/code_lens.h"
#include "lsp/language/commands.h"
#include "lsp/language/completion_request.h"
#include "lsp/language/definition.h"
#include "lsp/language/document_color.h"
#include "lsp/language/document_symbols.h"
#include "lsp/language/formatting.h"
#include "lsp/language/highlights.h"
#include "lsp/language/hover_request.h"
#include "lsp/language/rename.h"
#include "lsp/language/request_params.h"
#include "lsp/language/semantic_tokens.h"
#include "lsp/language/signature_help.h"
#include "lsp/language/token_descr.h"

namespace tarno_lsp::language {
namespace json = boost::json;

// The key is copied into a `std::string` because this map has no lookup by view. An unknown method
// gives null, so callers must test the result unless they know the method is registered. The
// pointer refers into the table and must not outlive it.
const RequestHandler::Handler* RequestHandler::find(std::string_view method) const {
  auto found = handlers_.find(std::string(method));
  return found == handlers_.end() ? nullptr : &found->second;
}

namespace {

// Works from the token at the start of the range; without a token, or without actions for it, the
// answer is null.
RequestResult code_action(const CodeActionParams& params, Context& context) {
  auto descr = token_descr(context, params.uri, params.range.start);
  if (!descr) return nullptr;
  // `as_object` throws on any other kind of JSON value, so the kind is tested first. Parameters
  // without "capabilities" end up as a null JSON value below, the same as parameters that are no
  // object.
  const boost::json::value* capabilities =
      context.init_param.is_object() ? context.init_param.as_object().if_contains("capabilities") : nullptr;
  auto actions = code_actions::get_code_actions(context.editor_session.document_cache(), descr->token,
                                                capabilities ? *capabilities : json::value());
  if (!actions) return nullptr;
  return std::move(*actions);
}

RequestResult signature_help_request(const TextDocumentPositionParams& params, Context& context) {
  auto descr = token_descr(context, params.uri, params.position);
  if (!descr) return nullptr;
  return signature_help(context.editor_session.document_cache(), descr->token);
}

// An absent result becomes null, while a document whose tokens all lack a class still gives an
// object with an empty `data` array.
RequestResult semantic_tokens_full(const TextDocumentParams& params, Context& context) {
  auto data = get_semantic_tokens(context.editor_session.document_cache(), params.uri);
  if (!data) return nullptr;
  return json::object{{"data", json::array(data->begin(), data->end())}};
}

}  // namespace

// The record type is spelled out on each line because it cannot be deduced through the
// `std::function` parameter; naming it lets plain functions convert. `add` uses `emplace`, so
// registering a method twice would keep the first handler and silently drop the second.
RequestHandler register_request_handlers() {
  RequestHandler table;
  table.add<TextDocumentPositionParams>("textDocument/definition", decode_text_document_position, goto_definition);
  table.add<TextDocumentPositionParams>("textDocument/completion", decode_text_document_position, completion_request);
  table.add<TextDocumentPositionParams>("textDocument/hover", decode_text_document_position, hover_request);
  table.add<TextDocumentPositionParams>("textDocument/signatureHelp", decode_text_document_position,
                                        signature_help_request);
  table.add<CodeActionParams>("textDocument/codeAction", decode_code_action, code_action);
  table.add<ExecuteCommandParams>("workspace/executeCommand", decode_execute_command, execute_command);
  table.add<TextDocumentParams>("textDocument/documentColor", decode_text_document_only, document_color);
  table.add<ColorPresentationParams>("textDocument/colorPresentation", decode_color_presentation, color_presentation);
  table.add<TextDocumentParams>("textDocument/documentSymbol", decode_text_document_only, document_symbols);
  table.add<TextDocumentParams>("textDocument/codeLens", decode_text_document_only, code_lens);
  table.add<TextDocumentParams>("textDocument/semanticTokens/full", decode_text_document_only, semantic_tokens_full);
  table.add<TextDocumentPositionParams>("textDocument/documentHighlight", decode_text_document_position,
                                        document_highlight);
  table.add<RenameParams>("textDocument/rename", decode_rename, rename);
  table.add<TextDocumentPositionParams>("textDocument/prepareRename", decode_text_document_position, prepare_rename);
  table.add<DocumentFormattingParams>("textDocument/formatting", decode_formatting, format_document);
  return table;
}

}  // namespace tarno_lsp::language
