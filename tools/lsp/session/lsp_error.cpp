/*
 * Maps an `LspErrorCode` to its wording and its JSON-RPC number, and joins message and wording for
 * display.
 */
#include "lsp/session/lsp_error.h"

#include "common/protocol/json_rpc.h"

namespace tarno_lsp {
namespace protocol = i_tarno_common::protocol;

std::string_view display_name(LspErrorCode code) {
  switch (code) {
    case LspErrorCode::InvalidParameter: return "Invalid Parameter";
    case LspErrorCode::InternalError: return "Internal Error";
    case LspErrorCode::RequestFailed: return "Request Failed";
    case LspErrorCode::ContentModified: return "Content Modified";
  }
  // Reached only by a value outside the enumerators; it counts as an internal error here and in
  // `json_rpc_code`.
  return "Internal Error";
}

// The enumerators' own values are not the protocol's: InvalidParameter is 0 here, so a cast cannot
// replace this switch.
int json_rpc_code(LspErrorCode code) {
  switch (code) {
    case LspErrorCode::InvalidParameter: return protocol::error_code::invalid_params;
    case LspErrorCode::InternalError: return protocol::error_code::internal_error;
    case LspErrorCode::RequestFailed: return protocol::error_code::request_failed;
    case LspErrorCode::ContentModified: return protocol::error_code::content_modified;
  }
  return protocol::error_code::internal_error;
}

// "No document" with RequestFailed gives "No document (Request Failed)".
std::string LspError::display() const { return message + " (" + std::string(display_name(code)) + ")"; }

}  // namespace tarno_lsp
