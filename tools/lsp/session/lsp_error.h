// A request handler's failure: a code and a message.
#pragma once

#include <string>
#include <string_view>

namespace tarno_lsp {

enum class LspErrorCode { InvalidParameter = 0, InternalError = 1, RequestFailed = 2, ContentModified = -32801 };

struct LspError {
  LspErrorCode code;
  std::string message;

  // The message, a space and the code's display form in parentheses.
  std::string display() const;
};

// "Invalid Parameter", "Internal Error", "Request Failed", "Content Modified".
std::string_view display_name(LspErrorCode code);
// -32602, -32603, -32803, -32801.
int json_rpc_code(LspErrorCode code);

}  // namespace tarno_lsp
