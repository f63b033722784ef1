// The table of the protocol requests the server answers: method name to a
// handler that runs to completion without awaiting.
//
// One line per method in `register_request_handlers`; the handlers' bodies
// grow here as the language features are built.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <boost/json/value.hpp>
#include <tl/expected.hpp>

#include "common/protocol/json_rpc.h"
#include "lsp/session/context.h"
#include "lsp/session/lsp_error.h"

namespace tarno_lsp::language {

// A feature's answer as a value.
using RequestResult = tl::expected<boost::json::value, LspError>;
// What the table answers: a value, or an answer already written as text by a
// feature whose answers are large.
using RequestAnswer = tl::expected<i_tarno_common::protocol::Result, LspError>;

class RequestHandler {
 public:
  using Handler = std::function<RequestAnswer(boost::json::value params, Context& context)>;
  // Reads the request's parameters into `Params` first; parameters that do
  // not fit are answered with InvalidParameter, "error when deserializing
  // request: " and the reason.
  template <class Params>
  void add(std::string method, tl::expected<Params, std::string> (*decode)(const boost::json::value&),
           std::function<RequestAnswer(Params, Context&)> handler) {
    handlers_.emplace(
        std::move(method),
        [decode, handler = std::move(handler)](boost::json::value params, Context& context) -> RequestAnswer {
          auto decoded = decode(params);
          if (!decoded) {
            return tl::make_unexpected(
                LspError{LspErrorCode::InvalidParameter, "error when deserializing request: " + decoded.error()});
          }
          return handler(std::move(*decoded), context);
        });
  }
  const Handler* find(std::string_view method) const;
  std::size_t size() const { return handlers_.size(); }

 private:
  std::unordered_map<std::string, Handler> handlers_;
};

// The 15 requests the capabilities promise.
RequestHandler register_request_handlers();

}  // namespace tarno_lsp::language
