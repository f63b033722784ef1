#include "lsp/language/request_table.h"

#include "lsp/language/code_lens.h"
#include "lsp/language/commands.h"
#include "lsp/language/definition.h"
#include "lsp/language/highlights.h"
#include "lsp/language/rename.h"
#include "lsp/language/request_params.h"

namespace tarno_lsp::language {
namespace json = boost::json;

const RequestHandler::Handler* RequestHandler::find(std::string_view method) const {
  auto found = handlers_.find(std::string(method));
  return found == handlers_.end() ? nullptr : &found->second;
}

namespace {

// The answer of a request whose feature is not built yet: the editor shows it
// instead of waiting for an answer that cannot come.
template <class Params>
std::function<RequestResult(Params, Context&)> not_built(std::string method) {
  return [method = std::move(method)](Params, Context&) -> RequestResult {
    return tl::make_unexpected(LspError{LspErrorCode::RequestFailed, method + " is not built into this tarno-lsp yet"});
  };
}

template <class Params>
void add_not_built(RequestHandler& table, const std::string& method,
                   tl::expected<Params, std::string> (*decode)(const json::value&)) {
  table.add<Params>(method, decode, not_built<Params>(method));
}

}  // namespace

RequestHandler register_request_handlers() {
  RequestHandler table;
  table.add<TextDocumentPositionParams>("textDocument/definition", decode_text_document_position, goto_definition);
  add_not_built(table, "textDocument/completion", decode_text_document_position);
  add_not_built(table, "textDocument/hover", decode_text_document_position);
  add_not_built(table, "textDocument/signatureHelp", decode_text_document_position);
  add_not_built(table, "textDocument/codeAction", decode_code_action);
  table.add<ExecuteCommandParams>("workspace/executeCommand", decode_execute_command, execute_command);
  add_not_built(table, "textDocument/documentColor", decode_text_document_only);
  add_not_built(table, "textDocument/colorPresentation", decode_color_presentation);
  add_not_built(table, "textDocument/documentSymbol", decode_text_document_only);
  table.add<TextDocumentParams>("textDocument/codeLens", decode_text_document_only, code_lens);
  add_not_built(table, "textDocument/semanticTokens/full", decode_text_document_only);
  table.add<TextDocumentPositionParams>("textDocument/documentHighlight", decode_text_document_position,
                                        document_highlight);
  table.add<RenameParams>("textDocument/rename", decode_rename, rename);
  table.add<TextDocumentPositionParams>("textDocument/prepareRename", decode_text_document_position, prepare_rename);
  add_not_built(table, "textDocument/formatting", decode_formatting);
  return table;
}

}  // namespace tarno_lsp::language
