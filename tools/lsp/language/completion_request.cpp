/*
 * Finds the token at the cursor, reads the client's completion capabilities from the stored
 * initialisation parameters and returns the result of completion_at as JSON.
 */
#include "lsp/language/completion_request.h"

#include <boost/json/object.hpp>

#include "lsp/language/completion/completion.h"
#include "lsp/language/token_descr.h"

namespace tarno_lsp::language {

RequestResult completion_request(const TextDocumentPositionParams& params, Context& context) {
  auto descr = token_descr(context, params.uri, params.position);
  if (!descr) return nullptr;
  // Each step tolerates a missing value: without an object or a "capabilities" member,
  // completion_at gets an empty optional and the request still goes on.
  const auto* init = context.init_param.if_object();
  const auto* capabilities = init ? init->if_contains("capabilities") : nullptr;
  auto completion = capabilities ? completion::completion_capabilities(*capabilities) : std::nullopt;
  return completion::to_json(
      completion::completion_at(context.editor_session.document_cache(), descr->token, descr->offset, completion));
}

}  // namespace tarno_lsp::language
