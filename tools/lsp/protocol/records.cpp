#include "lsp/protocol/records.h"

#include <boost/json/serialize.hpp>

namespace tarno_lsp::protocol {
namespace json = boost::json;

namespace decoding {
namespace {

const char* kind_name(const json::value& value) {
  switch (value.kind()) {
    case json::kind::null: return "null";
    case json::kind::bool_: return "a boolean";
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_: return "a number";
    case json::kind::string: return "a string";
    case json::kind::array: return "an array";
    case json::kind::object: return "an object";
  }
  return "a value";
}

}  // namespace

std::string type_error(const json::value& value, std::string_view expected) {
  return std::string("invalid type: ") + kind_name(value) + ", expected " + std::string(expected);
}

tl::expected<const json::object*, std::string> as_object(const json::value& value) {
  const json::object* object = value.if_object();
  if (object == nullptr) return tl::make_unexpected(type_error(value, "an object"));
  return object;
}

tl::expected<const json::value*, std::string> member(const json::object& object, std::string_view name) {
  const json::value* found = object.if_contains(name);
  if (found == nullptr) return tl::make_unexpected("missing field `" + std::string(name) + "`");
  return found;
}

std::string in_member(std::string_view name, const std::string& error) {
  return error + " in `" + std::string(name) + "`";
}

tl::expected<const json::object*, std::string> object_member(const json::object& object, std::string_view name) {
  auto found = member(object, name);
  if (!found) return tl::make_unexpected(found.error());
  auto inner = as_object(**found);
  if (!inner) return tl::make_unexpected(in_member(name, inner.error()));
  return inner;
}

tl::expected<std::string, std::string> string_member(const json::object& object, std::string_view name) {
  auto found = member(object, name);
  if (!found) return tl::make_unexpected(found.error());
  if (!(*found)->is_string()) return tl::make_unexpected(in_member(name, type_error(**found, "a string")));
  return std::string((*found)->get_string());
}

}  // namespace decoding

namespace {

using namespace decoding;

template <class Int>
tl::expected<Int, std::string> integer_member(const json::object& object, std::string_view name) {
  auto found = member(object, name);
  if (!found) return tl::make_unexpected(found.error());
  const json::value& value = **found;
  std::int64_t number = 0;
  if (value.is_int64()) {
    number = value.get_int64();
  } else if (value.is_uint64() && value.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) {
    number = static_cast<std::int64_t>(value.get_uint64());
  } else {
    return tl::make_unexpected(in_member(name, type_error(value, "an integer")));
  }
  if (number < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
      static_cast<std::uint64_t>(number) > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()) ||
      (number < 0 && std::numeric_limits<Int>::min() == 0)) {
    return tl::make_unexpected(in_member(name, "invalid value: integer `" + std::to_string(number) + "` out of range"));
  }
  return static_cast<Int>(number);
}

// Moves a long string out instead of copying it (document texts).
tl::expected<std::string, std::string> take_string_member(json::object& object, std::string_view name) {
  json::value* found = object.if_contains(name);
  if (found == nullptr) return tl::make_unexpected("missing field `" + std::string(name) + "`");
  if (!found->is_string()) return tl::make_unexpected(in_member(name, type_error(*found, "a string")));
  std::string text(found->get_string());
  *found = nullptr;
  return text;
}

}  // namespace

tl::expected<Position, std::string> decode_position(const json::value& value) {
  auto object = as_object(value);
  if (!object) return tl::make_unexpected(object.error());
  auto line = integer_member<std::uint32_t>(**object, "line");
  if (!line) return tl::make_unexpected(line.error());
  auto character = integer_member<std::uint32_t>(**object, "character");
  if (!character) return tl::make_unexpected(character.error());
  return Position{*line, *character};
}

tl::expected<Range, std::string> decode_range(const json::value& value) {
  auto object = as_object(value);
  if (!object) return tl::make_unexpected(object.error());
  Range range;
  for (auto [name, target] : {std::pair{"start", &range.start}, std::pair{"end", &range.end}}) {
    auto found = member(**object, name);
    if (!found) return tl::make_unexpected(found.error());
    auto position = decode_position(**found);
    if (!position) return tl::make_unexpected(in_member(name, position.error()));
    *target = *position;
  }
  return range;
}

tl::expected<Diagnostic, std::string> decode_diagnostic(const json::value& value) {
  auto object = as_object(value);
  if (!object) return tl::make_unexpected(object.error());
  Diagnostic diagnostic;
  auto range_value = member(**object, "range");
  if (!range_value) return tl::make_unexpected(range_value.error());
  auto range = decode_range(**range_value);
  if (!range) return tl::make_unexpected(in_member("range", range.error()));
  diagnostic.range = *range;
  auto message = string_member(**object, "message");
  if (!message) return tl::make_unexpected(message.error());
  diagnostic.message = std::move(*message);
  if (const json::value* severity = (*object)->if_contains("severity"); severity != nullptr && !severity->is_null()) {
    auto number = integer_member<int>(**object, "severity");
    if (!number || *number < 1 || *number > 4) return tl::make_unexpected(std::string("invalid value in `severity`"));
    diagnostic.severity = static_cast<DiagnosticSeverity>(*number);
  }
  return diagnostic;
}

namespace {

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
  json::value* changes = value.get_object().if_contains("contentChanges");
  if (changes == nullptr) return tl::make_unexpected(std::string("missing field `contentChanges`"));
  json::array* list = changes->if_array();
  if (list == nullptr) return tl::make_unexpected(in_member("contentChanges", type_error(*changes, "an array")));
  params.content_changes.reserve(list->size());
  for (json::value& change : *list) {
    json::object* object = change.if_object();
    if (object == nullptr) return tl::make_unexpected(in_member("contentChanges", type_error(change, "an object")));
    TextDocumentContentChangeEvent event;
    if (const json::value* range = object->if_contains("range"); range != nullptr && !range->is_null()) {
      auto decoded = decode_range(*range);
      if (!decoded) return tl::make_unexpected(in_member("contentChanges", in_member("range", decoded.error())));
      event.range = *decoded;
    }
    auto text = take_string_member(*object, "text");
    if (!text) return tl::make_unexpected(in_member("contentChanges", text.error()));
    event.text = std::move(*text);
    params.content_changes.push_back(std::move(event));
  }
  return params;
}

tl::expected<DidCloseTextDocumentParams, std::string> decode_did_close(const json::value& value) {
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

json::value to_json(const Position& position) {
  return json::object{{"line", position.line}, {"character", position.character}};
}

json::value to_json(const Range& range) {
  return json::object{{"start", to_json(range.start)}, {"end", to_json(range.end)}};
}

json::value to_json(const Diagnostic& diagnostic) {
  json::object object{{"range", to_json(diagnostic.range)}};
  if (diagnostic.severity) object["severity"] = static_cast<int>(*diagnostic.severity);
  object["message"] = diagnostic.message;
  return object;
}

json::value to_json(const ShowMessageParams& params) {
  return json::object{{"type", params.type}, {"message", params.message}};
}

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
  return found != nullptr && found->is_bool() && found->get_bool();
}

}  // namespace tarno_lsp::protocol
