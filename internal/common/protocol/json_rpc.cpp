/*
 * Converts JSON-RPC 2.0 messages between their text and the Request, Notification and Response
 * types. Decoding repairs the UTF-8, parses, and then sorts the object into one of the three by
 * its "method" and "id" members; what fails on the way comes back as an error Response ready to be
 * sent. Encoding appends straight to the caller's string, and a result that is already JSON text
 * is copied in without being parsed. Apart from one reused parser per thread, no state outlives a
 * call.
 */
#include "common/protocol/json_rpc.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include <boost/json/parse.hpp>
#include <boost/json/parser.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/serializer.hpp>

#include "common/internal_error.h"
#include "common/protocol/json_writer.h"

namespace i_tarno_common::protocol {
namespace json = boost::json;
namespace {

// Reports failure through `ec`, with a null value; since null is also valid JSON, callers have to
// test `ec`.
json::value parse_once(std::string_view text, boost::system::error_code& ec) {
  json::parse_options options;
  options.max_depth = max_json_depth;
  // Large bodies get a parser of their own, so that no thread keeps working
  // memory the size of the largest document it ever read.
  constexpr std::size_t reused_up_to = 64 * 1024;
  if (text.size() > reused_up_to) return json::parse(text, ec, json::storage_ptr(), options);
  // One parser per thread for the many small messages, reset for each: its
  // working stack is allocated once instead of once per message.
  thread_local json::parser parser(json::storage_ptr(), options);
  // Also clears what a failed parse left behind, so one bad message doesn't affect the next.
  parser.reset();
  // Takes the text as one complete document, so text cut short or followed by more is an error.
  parser.write(text.data(), text.size(), ec);
  if (ec) return nullptr;
  return parser.release();
}

// Tries the text as it is first, so only failing messages pay for the search for lone surrogates.
// If the second try fails too, its error is the one reported.
tl::expected<json::value, std::string> parse_json(std::string_view text) {
  boost::system::error_code ec;
  json::value value = parse_once(text, ec);
  // The parser's error for a lone surrogate depends on what follows it, so
  // any failure is retried once when the body has such escapes.
  if (ec) {
    if (std::optional<std::string> replaced = replace_lone_surrogate_escapes(text)) {
      ec.clear();
      value = parse_once(*replaced, ec);
    }
  }
  if (ec) return tl::make_unexpected(ec.message());
  return value;
}

// None when `value` is no valid id (a fraction, a boolean, an object...).
std::optional<RequestId> id_from_json(const json::value& value) {
  if (value.is_int64()) return RequestId(value.get_int64());
  // The parser stores 9223372036854775808, one above INT64_MAX, as unsigned; it is turned down
  // here instead of wrapping to a negative id.
  if (value.is_uint64() && value.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return RequestId(static_cast<std::int64_t>(value.get_uint64()));
  }
  if (value.is_string()) return RequestId(std::string(value.get_string()));
  return std::nullopt;
}

Response invalid_request(std::optional<RequestId> id, std::string_view why) {
  return Response::failure(std::move(id), error_code::invalid_request, "Invalid request: " + std::string(why));
}

tl::expected<ResponseError, std::string> error_from_json(const json::value& value) {
  const json::object* object = value.if_object();
  if (object == nullptr) return tl::make_unexpected("error is not an object");
  ResponseError error;
  const json::value* code = object->if_contains("code");
  // A code written with a fraction, even "1.0", is stored as a double and refused. The range check
  // makes the narrowing to int below lossless.
  if (code == nullptr || !code->is_int64() || code->get_int64() < INT32_MIN || code->get_int64() > INT32_MAX) {
    return tl::make_unexpected("error has no integer code");
  }
  error.code = static_cast<int>(code->get_int64());
  const json::value* message = object->if_contains("message");
  if (message == nullptr || !message->is_string()) return tl::make_unexpected("error has no message");
  error.message = std::string(message->get_string());
  // An explicit null counts as data and is kept, unlike a missing member.
  if (const json::value* data = object->if_contains("data")) error.data = *data;
  return error;
}

// Takes the tree by value, so that params and result, which can be large, are moved out of it
// rather than copied. The id is read first so that later complaints can name the message they
// answer.
tl::expected<Message, Response> message_from_json(json::value value) {
  json::object* object = value.if_object();
  if (object == nullptr) return tl::make_unexpected(invalid_request(std::nullopt, "not an object"));

  std::optional<RequestId> id;
  const json::value* id_value = object->if_contains("id");
  // A null id leaves `id` empty while `id_value` is set. The difference matters below: no id
  // member makes a notification, a null one is refused for a request but accepted for a response.
  if (id_value != nullptr && !id_value->is_null()) {
    id = id_from_json(*id_value);
    if (!id) return tl::make_unexpected(invalid_request(std::nullopt, "id is neither an integer nor a string"));
  }
  const json::value* version = object->if_contains("jsonrpc");
  if (version == nullptr || !version->is_string() || version->get_string() != "2.0") {
    return tl::make_unexpected(invalid_request(id, "jsonrpc is not \"2.0\""));
  }

  // Missing params and an explicit null end up the same, and append_message() writes neither.
  json::value params = nullptr;
  if (json::value* found = object->if_contains("params")) params = std::move(*found);

  // The method decides: a message that has one is never taken for a response, even if it holds a
  // result too.
  if (const json::value* method = object->if_contains("method")) {
    if (!method->is_string()) return tl::make_unexpected(invalid_request(id, "method is not a string"));
    std::string name(method->get_string());
    if (id_value == nullptr) return Message(Notification{std::move(name), std::move(params), false});
    if (!id) return tl::make_unexpected(invalid_request(std::nullopt, "a request's id is null"));
    return Message(Request{std::move(*id), std::move(name), std::move(params), false});
  }

  if (id_value == nullptr) return tl::make_unexpected(invalid_request(std::nullopt, "neither method nor id"));
  Response response;
  response.id = std::move(id);
  json::value* result = object->if_contains("result");
  const json::value* error = object->if_contains("error");
  // Equal when both are missing or both are present; either case is refused.
  if ((result == nullptr) == (error == nullptr)) {
    return tl::make_unexpected(invalid_request(response.id, "a response needs exactly one of result and error"));
  }
  if (result != nullptr) {
    response.result = std::move(*result);
  } else {
    auto decoded = error_from_json(*error);
    if (!decoded) return tl::make_unexpected(invalid_request(response.id, decoded.error()));
    response.error = std::move(*decoded);
  }
  return Message(std::move(response));
}

// The length of a valid UTF-8 sequence at the start of `text`, 0 when invalid.
std::size_t valid_sequence_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  if (first < 0x80) return 1;
  std::size_t length = 0;
  // The allowed range of the second byte. Some lead bytes narrow it: E0 and F0 to shut out
  // overlong forms, ED surrogates, F4 anything above U+10FFFF. For example, E0 80 80 would be a
  // three-byte zero. The lead bytes C0 and C1 could only begin overlong forms and are refused
  // outright.
  unsigned char low = 0x80, high = 0xBF;
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;  // no surrogates
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The code unit of a "\uXXXX" escape starting at `at`, none when it is not one.
std::optional<unsigned> unicode_escape_at(std::string_view text, std::size_t at) {
  // The length test comes first, so `at` may lie past the end of the text, as it can when the
  // second half of a pair is looked for.
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    if (!is_hex(text[i])) return std::nullopt;
    const char c = text[i];
    // Digits sort before letters in ASCII, and bit 0x20 lowers a capital: "F" and "f" both give
    // 15.
    unit = unit * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return unit;
}

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

Response Response::success(RequestId id, Result result) {
  Response response;
  response.id = std::move(id);
  response.result = std::move(result);
  return response;
}

// `id` is empty when the failing message's own id couldn't be read; it is then written as null.
Response Response::failure(std::optional<RequestId> id, int code, std::string message) {
  Response response;
  response.id = std::move(id);
  response.error = ResponseError{code, std::move(message), std::nullopt};
  return response;
}

// None means the text was valid, and the caller goes on with its own copy. Otherwise the result is
// the whole text with each bad sequence replaced, and it can be longer than the input.
std::optional<std::string> repair_utf8(std::string_view text) {
  std::size_t at = 0;
  // The common case: valid text, scanned once without a copy, ASCII eight
  // bytes at a time.
  while (at < text.size()) {
    if (std::uint64_t word; at + sizeof word <= text.size()) {
      // Copied because the position needn't be aligned for a 64-bit read.
      std::memcpy(&word, text.data() + at, sizeof word);
      // Each ASCII byte has its top bit clear, so one test covers all eight, whatever the byte
      // order.
      if ((word & 0x8080808080808080u) == 0) {
        at += sizeof word;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = valid_sequence_length(text.substr(at));
    if (length == 0) break;
    at += length;
  }
  if (at == text.size()) return std::nullopt;
  // All before `at` has been checked; only the rest needs the slower copying loop.
  std::string repaired(text.substr(0, at));
  while (at < text.size()) {
    const std::size_t length = valid_sequence_length(text.substr(at));
    if (length == 0) {
      // In E2 82 41 the cut-off E2 82 becomes one replacement character and the 41, an "A", is
      // kept.
      repaired += "\xEF\xBF\xBD";
      // One replacement per maximal invalid prefix: skip the lead byte and its
      // stray continuation bytes.
      ++at;
      while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
      continue;
    }
    repaired.append(text.substr(at, length));
    at += length;
  }
  return repaired;
}

// Copies nothing until the first lone surrogate turns up; `copied` marks the first byte of `body`
// not yet in `out`. Quotes are tracked because only escapes inside strings are looked at.
std::optional<std::string> replace_lone_surrogate_escapes(std::string_view body) {
  std::string out;
  bool changed = false;
  std::size_t copied = 0;
  bool in_string = false;
  for (std::size_t at = 0; at < body.size(); ++at) {
    const char c = body[at];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\') continue;
    std::optional<unsigned> unit = unicode_escape_at(body, at);
    if (!unit) {
      ++at;  // the escaped character, which may be a quote or a backslash
      continue;
    }
    if (is_high_surrogate(*unit)) {
      std::optional<unsigned> next = unicode_escape_at(body, at + 6);
      if (next && is_low_surrogate(*next)) {
        // Eleven, plus the loop's own step, passes both six-character escapes; the steps of five
        // elsewhere pass one.
        at += 11;
        continue;
      }
    } else if (!is_low_surrogate(*unit)) {
      at += 5;
      continue;
    }
    out.append(body.substr(copied, at - copied));
    out += "\\uFFFD";
    copied = at + 6;
    changed = true;
    // Passes only the replaced escape, so a high half after a lone one is examined afresh and may
    // still start a pair.
    at += 5;
  }
  if (!changed) return std::nullopt;
  out.append(body.substr(copied));
  return out;
}

tl::expected<Message, Response> decode_message(std::string_view body) {
  // Has to come before parsing, as the parser rejects invalid UTF-8.
  std::optional<std::string> repaired = repair_utf8(body);
  auto value = parse_json(repaired ? std::string_view(*repaired) : body);
  if (!value) {
    // Without a parsed object there is no id to read, so the answer carries none.
    return tl::make_unexpected(
        Response::failure(std::nullopt, error_code::parse_error, "Parse error: " + value.error()));
  }
  auto message = message_from_json(std::move(*value));
  // Only requests and notifications carry the mark. Replaced surrogate escapes don't set it, since
  // parse_json() handles them without telling its caller.
  if (message && repaired) {
    if (auto* request = std::get_if<Request>(&*message)) request->repaired_utf8 = true;
    if (auto* notification = std::get_if<Notification>(&*message)) notification->repaired_utf8 = true;
  }
  return message;
}

json::value to_json(const RequestId& id) {
  if (const auto* number = std::get_if<std::int64_t>(&id)) return *number;
  return json::string(std::get<std::string>(id));
}

namespace {

// Appends the serialised `value` through a small buffer: no string of its own.
void append_value(std::string& out, const json::value& value) {
  json::serializer serializer;
  serializer.reset(&value);
  char buffer[4096];
  // Each read() fills at most the 4096 bytes and resumes where the last one stopped, so large
  // values take several rounds.
  while (!serializer.done()) {
    const json::string_view written = serializer.read(buffer, sizeof buffer);
    out.append(written.data(), written.size());
  }
}

void append_id(std::string& out, const RequestId& id) {
  if (const auto* number = std::get_if<std::int64_t>(&id)) {
    out += std::to_string(*number);
    return;
  }
  append_json_string(out, std::get<std::string>(id));
}

}  // namespace

// The members in the order every reader of the log and the tests expect:
// "jsonrpc", "id", then "method" and "params", or "error" or "result".
void append_message(std::string& out, const Message& message) {
  // "jsonrpc" always comes first, which is why each later member can start with a comma.
  out += R"({"jsonrpc":"2.0")";
  if (const auto* request = std::get_if<Request>(&message)) {
    out += R"(,"id":)";
    append_id(out, request->id);
    out += R"(,"method":)";
    append_json_string(out, request->method);
    if (!request->params.is_null()) {
      out += R"(,"params":)";
      append_value(out, request->params);
    }
  } else if (const auto* notification = std::get_if<Notification>(&message)) {
    out += R"(,"method":)";
    append_json_string(out, notification->method);
    if (!notification->params.is_null()) {
      out += R"(,"params":)";
      append_value(out, notification->params);
    }
  } else {
    const auto& response = std::get<Response>(message);
    out += R"(,"id":)";
    if (response.id) {
      append_id(out, *response.id);
    } else {
      out += "null";
    }
    // The error wins if both are set, and a response with neither gets a null result, so exactly
    // one of the two members is written.
    if (response.error) {
      out += R"(,"error":{"code":)";
      out += std::to_string(response.error->code);
      out += R"(,"message":)";
      append_json_string(out, response.error->message);
      if (response.error->data) {
        out += R"(,"data":)";
        append_value(out, *response.error->data);
      }
      out += '}';
    } else {
      out += R"(,"result":)";
      if (!response.result) {
        out += "null";
      } else if (const auto* text = std::get_if<JsonText>(&*response.result)) {
        // The extra byte is for the closing brace, so a large result costs at most one
        // reallocation. The text goes in as it stands and has to be one complete JSON value.
        out.reserve(out.size() + text->text.size() + 1);
        out += text->text;
      } else {
        append_value(out, std::get<json::value>(*response.result));
      }
    }
  }
  out += '}';
}

// Gives the result as a tree whichever form it has; the tree form is moved out without parsing.
json::value result_value(Result result) {
  if (auto* value = std::get_if<json::value>(&result)) return std::move(*value);
  boost::system::error_code ec;
  // Our own text, as deep as the tree it describes: no depth limit.
  json::parse_options options;
  options.max_depth = std::numeric_limits<std::size_t>::max();
  json::value parsed = json::parse(std::get<JsonText>(result).text, ec, json::storage_ptr(), options);
  // Text that doesn't parse here was written by this program, so it counts as an internal error
  // and not as bad input.
  if (ec) i_tarno_common::internal_error("a written result is no JSON: " + ec.message());
  return parsed;
}

// The body alone, without the Content-Length header that append_frame() writes.
std::string encode_message(const Message& message) {
  std::string body;
  append_message(body, message);
  return body;
}

// Strings come out quoted and escaped, so the number 1 and the string "1" stay distinct.
std::string debug_string(const RequestId& id) {
  if (const auto* number = std::get_if<std::int64_t>(&id)) return std::to_string(*number);
  return json::serialize(json::string(std::get<std::string>(id)));
}

std::string debug_string(const Message& message) {
  const char* kind = std::holds_alternative<Request>(message)        ? "Request"
                     : std::holds_alternative<Notification>(message) ? "Notification"
                                                                     : "Response";
  return std::string(kind) + "(" + encode_message(message) + ")";
}

}  // namespace i_tarno_common::protocol
