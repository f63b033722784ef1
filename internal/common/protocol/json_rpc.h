// JSON-RPC 2.0 messages of the protocol between editor and server: what a
// frame's body decodes to and what the writer encodes.
//
// Knows nothing of the protocol's methods; records of particular methods live
// in `records.h`. Decoding never throws: bad input becomes the error response
// the reader sends back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/json/value.hpp>
#include <tl/expected.hpp>

namespace i_tarno_common::protocol {

// A request id is an integer or a string; two ids are equal only when both
// their kind and their value are, so 0 and "0" are different requests.
using RequestId = std::variant<std::int64_t, std::string>;

// The JSON-RPC error codes the server itself sends.
namespace error_code {
inline constexpr int parse_error = -32700;
inline constexpr int invalid_request = -32600;
inline constexpr int method_not_found = -32601;
inline constexpr int invalid_params = -32602;
inline constexpr int internal_error = -32603;
inline constexpr int server_not_initialized = -32002;
inline constexpr int content_modified = -32801;
inline constexpr int request_failed = -32803;
}  // namespace error_code

struct ResponseError {
  int code = 0;
  std::string message;
  std::optional<boost::json::value> data;
};

struct Request {
  RequestId id;
  std::string method;
  boost::json::value params;  // null when the message had none
  // Invalid UTF-8 in the body was read as U+FFFD.
  bool repaired_utf8 = false;
};

struct Notification {
  std::string method;
  boost::json::value params;  // null when the message had none
  // Invalid UTF-8 in the body was read as U+FFFD.
  bool repaired_utf8 = false;
};

// A value already written as compact JSON, which the encoder copies as it
// stands: for large answers, cheaper to write straight to text than to build
// as values first. Its writer owes exactly the text that serialising the equal
// value gives, byte for byte.
struct JsonText {
  std::string text;
};

// A response's result: a value, or one already written.
using Result = std::variant<boost::json::value, JsonText>;

// The result as a value; a written one is parsed back. For tests and the
// readers of answers the editor sent, which are always values.
boost::json::value result_value(Result result);

struct Response {
  // None: the JSON null id of an answer to a message that had no usable id.
  std::optional<RequestId> id;
  // Exactly one of the two is set; a null result is a value.
  std::optional<Result> result;
  std::optional<ResponseError> error;

  static Response success(RequestId id, Result result);
  static Response failure(std::optional<RequestId> id, int code, std::string message);
};

using Message = std::variant<Request, Response, Notification>;

// Nesting deeper than this is a parse error: it bounds the decoder's recursion.
inline constexpr std::size_t max_json_depth = 64;

// Decodes one frame body. Invalid UTF-8 is read as U+FFFD (and flagged on the
// request or notification). Escaped lone surrogates ("\ud800" without its pair),
// which the JSON parser rejects, are read as U+FFFD: one UTF-16 unit for one,
// so the protocol's positions stay aligned. Invalid JSON or nesting over
// `max_json_depth` fails with -32700 and a null id; JSON that is no JSON-RPC
// message fails with -32600 and the id when one could be read.
tl::expected<Message, Response> decode_message(std::string_view body);

// The body of `message`, compact JSON with the "jsonrpc" member. Values are
// serialised where they stand and written results copied, never the message
// copied first: answers can be megabytes.
std::string encode_message(const Message& message);
// As `encode_message`, appended to `out`, so a writer can reuse one buffer.
void append_message(std::string& out, const Message& message);

// The message as the log and error texts show it: its kind and its JSON.
std::string debug_string(const Message& message);
std::string debug_string(const RequestId& id);

boost::json::value to_json(const RequestId& id);

// Replaces invalid UTF-8 sequences by U+FFFD; none when `text` is valid.
std::optional<std::string> repair_utf8(std::string_view text);

// Replaces escapes of lone surrogates inside the JSON strings of `body` by the
// escape of U+FFFD; none when there are none. Escapes of valid pairs, escaped
// backslashes and everything outside strings stay as they are.
std::optional<std::string> replace_lone_surrogate_escapes(std::string_view body);

}  // namespace i_tarno_common::protocol
