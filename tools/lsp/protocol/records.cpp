/*
 * Turns the params of protocol messages into typed records, and finds members by path in JSON
 * whose shape is not yet known. Each decoder returns at the first member that does not fit,
 * wrapping the error in the name of the enclosing member on the way out. Decoding an opened or
 * changed document consumes its input: the texts are taken out of the JSON, so the same value
 * cannot be decoded twice. The other decoders leave their input as it was.
 */
#include "lsp/protocol/records.h"

#include <boost/json/serialize.hpp>

namespace tarno_lsp::protocol {
namespace json = boost::json;

namespace {

using namespace decoding;

// Moves a long string out instead of copying it (document texts).
tl::expected<std::string, std::string> take_string_member(json::object& object, std::string_view name) {
  json::value* found = object.if_contains(name);
  if (found == nullptr) return tl::make_unexpected("missing field `" + std::string(name) + "`");
  if (!found->is_string()) return tl::make_unexpected(in_member(name, type_error(*found, "a string")));
  // The JSON string and std::string are different types, so the characters are copied once here.
  // Nulling the member afterwards drops the JSON's own copy before the record travels on; a second
  // take of the same member fails with the type error above.
  std::string text(found->get_string());
  *found = nullptr;
  return text;
}

}  // namespace

namespace {

// Returns a pointer into `params`, so the result is usable only while that value lives and keeps
// its `textDocument` member. It is mutable because callers take the text out through it.
tl::expected<json::object*, std::string> text_document_of(json::value& params) {
  json::object* object = params.if_object();
  if (object == nullptr) return tl::make_unexpected(type_error(params, "an object"));
  json::value* document = object->if_contains("textDocument");
  if (document == nullptr) return tl::make_unexpected(std::string("missing field `textDocument`"));
  json::object* document_object = document->if_object();
  if (document_object == nullptr)
    return tl::make_unexpected(in_member("textDocument", type_error(*document, "an object")));
  return document_object;
}

}  // namespace

tl::expected<DidOpenTextDocumentParams, std::string> decode_did_open(json::value& value) {
  auto document = text_document_of(value);
  if (!document) return tl::make_unexpected(document.error());
  DidOpenTextDocumentParams params;
  auto uri = string_member(**document, "uri");
  if (!uri) return tl::make_unexpected(in_member("textDocument", uri.error()));
  auto language = string_member(**document, "languageId");
  if (!language) return tl::make_unexpected(in_member("textDocument", language.error()));
  auto version = integer_member<std::int32_t>(**document, "version");
  if (!version) return tl::make_unexpected(in_member("textDocument", version.error()));
  // Taken last, so that an error in the uri, language or version leaves the JSON untouched.
  auto text = take_string_member(**document, "text");
  if (!text) return tl::make_unexpected(in_member("textDocument", text.error()));
  return DidOpenTextDocumentParams{std::move(*uri), std::move(*language), *version, std::move(*text)};
}

tl::expected<DidChangeTextDocumentParams, std::string> decode_did_change(json::value& value) {
  auto document = text_document_of(value);
  if (!document) return tl::make_unexpected(document.error());
  DidChangeTextDocumentParams params;
  auto uri = string_member(**document, "uri");
  if (!uri) return tl::make_unexpected(in_member("textDocument", uri.error()));
  params.uri = std::move(*uri);
  auto version = integer_member<std::int32_t>(**document, "version");
  if (!version) return tl::make_unexpected(in_member("textDocument", version.error()));
  params.version = *version;
  // get_object would throw on another kind, but text_document_of has already established that
  // `value` is an object. The changes sit beside `textDocument`, not inside it.
  json::value* changes = value.get_object().if_contains("contentChanges");
  if (changes == nullptr) return tl::make_unexpected(std::string("missing field `contentChanges`"));
  json::array* list = changes->if_array();
  if (list == nullptr) return tl::make_unexpected(in_member("contentChanges", type_error(*changes, "an array")));
  params.content_changes.reserve(list->size());
  for (json::value& change : *list) {
    json::object* object = change.if_object();
    if (object == nullptr) return tl::make_unexpected(in_member("contentChanges", type_error(change, "an object")));
    TextDocumentContentChangeEvent event;
    // An explicit null counts like a missing range, so {"range": null, "text": "a"} replaces the
    // whole document with "a".
    if (const json::value* range = object->if_contains("range"); range != nullptr && !range->is_null()) {
      auto decoded = decode_range(*range);
      if (!decoded) return tl::make_unexpected(in_member("contentChanges", in_member("range", decoded.error())));
      event.range = *decoded;
    }
    // One bad change fails the whole decode. If the second of three has no text, the first one's
    // text is already gone from `value`, and the caller gets only the error.
    auto text = take_string_member(*object, "text");
    if (!text) return tl::make_unexpected(in_member("contentChanges", text.error()));
    event.text = std::move(*text);
    // The order of the list is kept; in the protocol each change applies to the state the previous
    // one left.
    params.content_changes.push_back(std::move(event));
  }
  return params;
}

tl::expected<DidCloseTextDocumentParams, std::string> decode_did_close(const json::value& value) {
  // text_document_of needs a mutable value, so it gets a copy. `document` points into that copy,
  // which therefore has to stay a local of this function.
  json::value copy = value;
  auto document = text_document_of(copy);
  if (!document) return tl::make_unexpected(document.error());
  auto uri = string_member(**document, "uri");
  if (!uri) return tl::make_unexpected(in_member("textDocument", uri.error()));
  return DidCloseTextDocumentParams{std::move(*uri)};
}

tl::expected<DidChangeWatchedFilesParams, std::string> decode_did_change_watched_files(const json::value& value) {
  auto object = as_object(value);
  if (!object) return tl::make_unexpected(object.error());
  auto changes = member(**object, "changes");
  if (!changes) return tl::make_unexpected(changes.error());
  const json::array* list = (*changes)->if_array();
  if (list == nullptr) return tl::make_unexpected(in_member("changes", type_error(**changes, "an array")));
  DidChangeWatchedFilesParams params;
  for (const json::value& change : *list) {
    auto event = as_object(change);
    if (!event) return tl::make_unexpected(in_member("changes", event.error()));
    auto uri = string_member(**event, "uri");
    if (!uri) return tl::make_unexpected(in_member("changes", uri.error()));
    auto type = integer_member<std::int64_t>(**event, "type");
    if (!type) return tl::make_unexpected(in_member("changes", type.error()));
    // The type is passed on unchecked: a 7 decodes as well as a 1, so the consumer has to handle
    // unknown numbers.
    params.changes.push_back(FileEvent{std::move(*uri), *type});
  }
  return params;
}

tl::expected<ShowMessageParams, std::string> decode_show_message(const json::value& value) {
  auto object = as_object(value);
  if (!object) return tl::make_unexpected(object.error());
  auto type = integer_member<int>(**object, "type");
  if (!type) return tl::make_unexpected(type.error());
  auto message = string_member(**object, "message");
  if (!message) return tl::make_unexpected(message.error());
  return ShowMessageParams{*type, std::move(*message)};
}

// The inverse of decode_show_message: type 1 with message "x" becomes {"type": 1, "message": "x"}.
json::value to_json(const ShowMessageParams& params) {
  return json::object{{"type", params.type}, {"message", params.message}};
}

// The result points into `value`. In {"a": {"b": null}} the path a, b finds the null itself, not
// nullptr, while a, b, c yields nullptr because null is no object. An empty path returns `value`.
const json::value* find_path(const json::value& value, std::initializer_list<std::string_view> path) {
  const json::value* current = &value;
  for (std::string_view step : path) {
    const json::object* object = current->if_object();
    if (object == nullptr) return nullptr;
    current = object->if_contains(step);
    if (current == nullptr) return nullptr;
  }
  return current;
}

bool flag_at(const json::value& value, std::initializer_list<std::string_view> path) {
  const json::value* found = find_path(value, path);
  // The order of the tests matters: get_bool throws on any other kind. The number 1 or the string
  // "true" counts as false.
  return found != nullptr && found->is_bool() && found->get_bool();
}

}  // namespace tarno_lsp::protocol
