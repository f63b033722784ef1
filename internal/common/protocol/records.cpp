/*
 * Turns parsed JSON values into typed records and back. A decoder picks members out of a value
 * through small helpers and returns either the whole record or an error text; the first failure
 * ends the decoding. On its way out a failure gains the names of the members it passes, innermost
 * first. Decoders nest as the data does: a workspace edit calls down through document changes and
 * text edits to ranges and positions. The decoders for opened and changed documents take a mutable
 * value, because they use up the document text in it. No state is kept between calls.
 */
#include "common/protocol/records.h"

#include <boost/json/serialize.hpp>

namespace i_tarno_common::protocol {
namespace json = boost::json;

namespace decoding {
namespace {

// The article is part of the name so that it fits straight into the sentence of `type_error`. The
// three number kinds share one name, since JSON itself knows only numbers.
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
  // The switch has no default, so this line gives the function a result on the path past it;
  // running off the end would be undefined behaviour.
  return "a value";
}

}  // namespace

// For the value 3 and "a string" this gives "invalid type: a number, expected a string".
std::string type_error(const json::value& value, std::string_view expected) {
  return std::string("invalid type: ") + kind_name(value) + ", expected " + std::string(expected);
}

// The name goes at the end, so repeated wrapping reads from the inside out: a numeric `uri` ends
// as "invalid type: a number, expected a string in `uri` in `textDocument`".
std::string in_member(std::string_view name, const std::string& error) {
  return error + " in `" + std::string(name) + "`";
}

// On success the pointer is never null. It points into `value`, so it holds only as long as that
// value lives and keeps its kind.
tl::expected<const json::object*, std::string> as_object(const json::value& value) {
  const json::object* object = value.if_object();
  if (object == nullptr) return tl::make_unexpected(type_error(value, "an object"));
  return object;
}

// A member that is present but null counts as found; callers that take null for absent use
// `optional_member`. The error already names the field, so callers pass it on without wrapping it
// in the same name again.
tl::expected<const json::value*, std::string> member(const json::object& object, std::string_view name) {
  const json::value* found = object.if_contains(name);
  if (found == nullptr) return tl::make_unexpected("missing field `" + std::string(name) + "`");
  return found;
}

tl::expected<const json::object*, std::string> object_member(const json::object& object, std::string_view name) {
  auto found = member(object, name);
  if (!found) return tl::make_unexpected(found.error());
  // The first star opens the `expected`, the second follows the pointer inside it; the same pair
  // recurs in the decoders below.
  auto inner = as_object(**found);
  if (!inner) return tl::make_unexpected(in_member(name, inner.error()));
  return inner;
}

tl::expected<std::string, std::string> string_member(const json::object& object, std::string_view name) {
  auto found = member(object, name);
  if (!found) return tl::make_unexpected(found.error());
  if (!(*found)->is_string()) return tl::make_unexpected(in_member(name, type_error(**found, "a string")));
  // The text is copied, so the result outlives the JSON it came from.
  return std::string((*found)->get_string());
}

tl::expected<std::int64_t, std::string> int64_member(const json::object& object, std::string_view name) {
  auto found = member(object, name);
  if (!found) return tl::make_unexpected(found.error());
  const json::value& value = **found;
  if (value.is_int64()) return value.get_int64();
  // Boost.JSON stores an integer built from an unsigned C++ type as uint64 even when it is small,
  // as happens in `to_json` of a position, so this kind has to be accepted too. The bound comes
  // before the cast: 9223372036854775807 passes, one more is refused. A number held as a double,
  // such as 5.0, is refused as well.
  if (value.is_uint64() && value.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(value.get_uint64());
  }
  return tl::make_unexpected(in_member(name, type_error(value, "an integer")));
}

}  // namespace decoding

namespace {

using decoding::as_object;
using decoding::in_member;
using decoding::integer_member;
using decoding::member;
using decoding::object_member;
using decoding::string_member;
using decoding::type_error;

// A member that may be absent or null.
const json::value* optional_member(const json::object& object, std::string_view name) {
  // Both cases give a null pointer, so callers need one test. A value of the wrong kind still
  // comes back, and checking it is the caller's part.
  const json::value* found = object.if_contains(name);
  if (found == nullptr || found->is_null()) return nullptr;
  return found;
}

// Decodes a required member with the given decoder and adds the member's name to its error. The
// return type is the decoder's own, so the decoder must return an `expected` whose error is a
// string. With "start" and `decode_position`, a position that is an array fails as "invalid type:
// an array, expected an object in `start`".
template <class Decoder>
auto decoded_member(const json::object& object, std::string_view name, Decoder decode)
    -> decltype(decode(std::declval<const json::value&>())) {
  auto found = member(object, name);
  if (!found) return tl::make_unexpected(found.error());
  auto decoded = decode(**found);
  if (!decoded) return tl::make_unexpected(in_member(name, decoded.error()));
  return decoded;
}

// An empty array is a success; only a missing member or another kind fails.
tl::expected<const json::array*, std::string> array_member(const json::object& object, std::string_view name) {
  auto found = member(object, name);
  if (!found) return tl::make_unexpected(found.error());
  const json::array* list = (*found)->if_array();
  if (list == nullptr) return tl::make_unexpected(in_member(name, type_error(**found, "an array")));
  return list;
}

// One bad element fails the whole list, so a caller never gets part of the edits. The error does
// not say which element it was.
tl::expected<std::vector<TextEdit>, std::string> decode_text_edits(const json::value& value) {
  const json::array* list = value.if_array();
  if (list == nullptr) return tl::make_unexpected(type_error(value, "an array"));
  std::vector<TextEdit> edits;
  edits.reserve(list->size());
  for (const json::value& element : *list) {
    auto edit = decode_text_edit(element);
    if (!edit) return tl::make_unexpected(edit.error());
    edits.push_back(std::move(*edit));
  }
  return edits;
}

tl::expected<OneOfTextEdit, std::string> decode_one_of_text_edit(const json::value& value) {
  auto edit = decode_text_edit(value);
  if (!edit) return tl::make_unexpected(edit.error());
  // `get_object` needs no check here: `decode_text_edit` succeeds only on an object. The
  // annotation decides the alternative, and a null one counts as absent, which gives a plain edit.
  const json::value* annotation = optional_member(value.get_object(), "annotationId");
  if (annotation == nullptr) return OneOfTextEdit{std::move(*edit)};
  if (!annotation->is_string()) return tl::make_unexpected(in_member("annotationId", type_error(*annotation, "a string")));
  return OneOfTextEdit{AnnotatedTextEdit{std::move(*edit), std::string(annotation->get_string())}};
}

tl::expected<TextDocumentEdit, std::string> decode_text_document_edit(const json::object& object) {
  TextDocumentEdit result;
  auto document = object_member(object, "textDocument");
  if (!document) return tl::make_unexpected(document.error());
  auto uri = string_member(**document, "uri");
  // `string_member` knows only the inner name, so the enclosing member is added here.
  if (!uri) return tl::make_unexpected(in_member("textDocument", uri.error()));
  result.text_document.uri = std::move(*uri);
  // The version may be absent or null, so it is tested before the integer decoder, which would see
  // a null as a wrong type. An unset version is written by `to_json` as an explicit null.
  if (optional_member(**document, "version") != nullptr) {
    auto version = integer_member<std::int32_t>(**document, "version");
    if (!version) return tl::make_unexpected(in_member("textDocument", version.error()));
    result.text_document.version = *version;
  }
  auto edits = array_member(object, "edits");
  if (!edits) return tl::make_unexpected(edits.error());
  for (const json::value& element : **edits) {
    auto edit = decode_one_of_text_edit(element);
    if (!edit) return tl::make_unexpected(in_member("edits", edit.error()));
    result.edits.push_back(std::move(*edit));
  }
  return result;
}

tl::expected<DocumentChangeOperation, std::string> decode_document_change(const json::value& value) {
  auto object = as_object(value);
  if (!object) return tl::make_unexpected(object.error());
  const json::value* kind = (*object)->if_contains("kind");
  // The presence of `kind` tells the two shapes apart: without it the object is read as a text
  // document edit, with it as a resource operation. The lookup does not go through
  // `optional_member`, so a null `kind` is a type error and not a text edit.
  if (kind == nullptr) return decode_text_document_edit(**object);
  if (!kind->is_string()) return tl::make_unexpected(in_member("kind", type_error(*kind, "a string")));
  const std::string_view name = kind->get_string();
  if (name != "create" && name != "rename" && name != "delete") {
    return tl::make_unexpected("unknown variant `" + std::string(name) + "` in `kind`");
  }
  // The object is kept whole and only its kind is checked here. `to_json` puts that object back
  // into the list, so members this code does not know survive the round trip.
  return ResourceOperation{std::string(name), **object};
}

// Picks the narrower alternative when it can. A list of text edits alone becomes a vector of
// `TextDocumentEdit`; a single rename among them makes the whole list a vector of operations. An
// empty list counts as text edits only. The order of the elements is kept in both cases.
tl::expected<DocumentChanges, std::string> decode_document_changes(const json::value& value) {
  const json::array* list = value.if_array();
  if (list == nullptr) return tl::make_unexpected(type_error(value, "an array"));
  std::vector<DocumentChangeOperation> operations;
  bool only_text_edits = true;
  for (const json::value& element : *list) {
    auto change = decode_document_change(element);
    if (!change) return tl::make_unexpected(change.error());
    only_text_edits = only_text_edits && std::holds_alternative<TextDocumentEdit>(*change);
    operations.push_back(std::move(*change));
  }
  if (!only_text_edits) return DocumentChanges{std::move(operations)};
  std::vector<TextDocumentEdit> edits;
  edits.reserve(operations.size());
  // `std::get` cannot throw here, since `only_text_edits` has held for each element. The
  // operations are moved from and not used again.
  for (DocumentChangeOperation& operation : operations) edits.push_back(std::get<TextDocumentEdit>(std::move(operation)));
  return DocumentChanges{std::move(edits)};
}

// An unset version becomes a JSON null rather than a missing member, so the written document
// identifier has a `version` in either case.
json::value version_json(const std::optional<std::int32_t>& version) {
  if (!version) return nullptr;
  return *version;
}

json::value to_json(const OneOfTextEdit& edit) {
  // The plain edit is written first and must come back as an object, because the annotation is
  // added to it as one more member.
  json::value value = to_json(plain_edit(edit));
  if (const auto* annotated = std::get_if<AnnotatedTextEdit>(&edit)) {
    value.get_object()["annotationId"] = annotated->annotation_id;
  }
  return value;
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
  // Passing the decoder through `decoded_member` is what puts `start` or `end` into the error, so
  // a message tells which of the two positions was bad.
  auto start = decoded_member(**object, "start", decode_position);
  if (!start) return tl::make_unexpected(start.error());
  auto end = decoded_member(**object, "end", decode_position);
  if (!end) return tl::make_unexpected(end.error());
  return Range{*start, *end};
}

// Range and message are required. Severity, code and source may be absent or null and then stay
// unset, but one that is present with a wrong type fails the whole diagnostic.
tl::expected<Diagnostic, std::string> decode_diagnostic(const json::value& value) {
  auto object = as_object(value);
  if (!object) return tl::make_unexpected(object.error());
  Diagnostic diagnostic;
  auto range = decoded_member(**object, "range", decode_range);
  if (!range) return tl::make_unexpected(range.error());
  diagnostic.range = *range;
  auto message = string_member(**object, "message");
  if (!message) return tl::make_unexpected(message.error());
  diagnostic.message = std::move(*message);
  if (optional_member(**object, "severity") != nullptr) {
    auto number = integer_member<int>(**object, "severity");
    // The bounds are checked before the cast, so the enum only ever receives 1 to 4; 0 and 5 both
    // fail. A severity that is no integer gets this same text in place of the decoder's own.
    if (!number || *number < 1 || *number > 4) return tl::make_unexpected(std::string("invalid value in `severity`"));
    diagnostic.severity = static_cast<DiagnosticSeverity>(*number);
  }
  // A code may be a number or a string; both read as text.
  if (const json::value* code = optional_member(**object, "code")) {
    if (code->is_string()) {
      diagnostic.code = std::string(code->get_string());
    } else if (code->is_int64()) {
      // The number 42 is kept as the text "42", and `to_json` writes it back as a string.
      diagnostic.code = std::to_string(code->get_int64());
    } else {
      return tl::make_unexpected(in_member("code", type_error(*code, "a string or an integer")));
    }
  }
  if (optional_member(**object, "source") != nullptr) {
    auto source = string_member(**object, "source");
    if (!source) return tl::make_unexpected(source.error());
    diagnostic.source = std::move(*source);
  }
  return diagnostic;
}

tl::expected<TextEdit, std::string> decode_text_edit(const json::value& value) {
  auto object = as_object(value);
  if (!object) return tl::make_unexpected(object.error());
  auto range = decoded_member(**object, "range", decode_range);
  if (!range) return tl::make_unexpected(range.error());
  // An empty `newText` is accepted, so an edit that only deletes decodes like any other.
  auto text = string_member(**object, "newText");
  if (!text) return tl::make_unexpected(text.error());
  return TextEdit{*range, std::move(*text)};
}

// The three members are independent of each other: an empty object gives an edit with none of them
// set, and `changes` and `documentChanges` may both be set.
tl::expected<WorkspaceEdit, std::string> decode_workspace_edit(const json::value& value) {
  auto object = as_object(value);
  if (!object) return tl::make_unexpected(object.error());
  WorkspaceEdit edit;
  if (const json::value* changes = optional_member(**object, "changes")) {
    const json::object* map = changes->if_object();
    if (map == nullptr) return tl::make_unexpected(in_member("changes", type_error(*changes, "an object")));
    // Set before the loop, so that an empty `changes` object stays distinct from an absent one:
    // the first is written back as an empty object, the second not at all.
    edit.changes.emplace();
    for (const auto& [uri, list] : *map) {
      auto edits = decode_text_edits(list);
      if (!edits) return tl::make_unexpected(in_member("changes", edits.error()));
      // The pairs keep the order in which the JSON object lists its members.
      edit.changes->emplace_back(std::string(uri), std::move(*edits));
    }
  }
  if (const json::value* changes = optional_member(**object, "documentChanges")) {
    auto decoded = decode_document_changes(*changes);
    if (!decoded) return tl::make_unexpected(in_member("documentChanges", decoded.error()));
    edit.document_changes = std::move(*decoded);
  }
  if (const json::value* annotations = optional_member(**object, "changeAnnotations")) {
    const json::object* map = annotations->if_object();
    if (map == nullptr) {
      return tl::make_unexpected(in_member("changeAnnotations", type_error(*annotations, "an object")));
    }
    // The annotations are copied as they stand; only the outer object is checked.
    edit.change_annotations = *map;
  }
  return edit;
}

json::value to_json(const Position& position) {
  return json::object{{"line", position.line}, {"character", position.character}};
}

// `JsonWriter::value` writes the same range by hand. A change of member names or order here or in
// the position above needs the same change there, or the two texts differ.
json::value to_json(const Range& range) {
  return json::object{{"start", to_json(range.start)}, {"end", to_json(range.end)}};
}

json::value to_json(const Diagnostic& diagnostic) {
  json::object object{{"range", to_json(diagnostic.range)}};
  // Unset members are left out, not written as null. The order of these assignments is the order
  // of the members in the text.
  if (diagnostic.severity) object["severity"] = static_cast<int>(*diagnostic.severity);
  if (diagnostic.code) object["code"] = *diagnostic.code;
  if (diagnostic.source) object["source"] = *diagnostic.source;
  object["message"] = diagnostic.message;
  return object;
}

json::value to_json(const TextEdit& edit) {
  return json::object{{"range", to_json(edit.range)}, {"newText", edit.new_text}};
}

json::value to_json(const TextDocumentEdit& edit) {
  json::array edits;
  edits.reserve(edit.edits.size());
  for (const OneOfTextEdit& one : edit.edits) edits.push_back(to_json(one));
  return json::object{
      {"textDocument", json::object{{"uri", edit.text_document.uri}, {"version", version_json(edit.text_document.version)}}},
      {"edits", std::move(edits)}};
}

json::value to_json(const WorkspaceEdit& edit) {
  json::object object;
  if (edit.changes) {
    json::object changes;
    for (const auto& [uri, edits] : *edit.changes) {
      json::array list;
      for (const TextEdit& one : edits) list.push_back(to_json(one));
      // An object holds one member per name, so if a URI occurs twice in the record its last list
      // wins. Edits decoded above cannot repeat a URI, since their keys come from one object.
      changes[uri] = std::move(list);
    }
    object["changes"] = std::move(changes);
  }
  if (edit.document_changes) {
    json::array list;
    // Both alternatives give the same JSON array; they differ only in whether an element may be a
    // resource operation, which is written as the object it was decoded from.
    if (const auto* edits = std::get_if<std::vector<TextDocumentEdit>>(&*edit.document_changes)) {
      for (const TextDocumentEdit& one : *edits) list.push_back(to_json(one));
    } else {
      for (const DocumentChangeOperation& one : std::get<std::vector<DocumentChangeOperation>>(*edit.document_changes)) {
        if (const auto* text = std::get_if<TextDocumentEdit>(&one)) {
          list.push_back(to_json(*text));
        } else {
          list.push_back(std::get<ResourceOperation>(one).value);
        }
      }
    }
    object["documentChanges"] = std::move(list);
  }
  if (edit.change_annotations) object["changeAnnotations"] = *edit.change_annotations;
  return object;
}

namespace {

// Moves a long string out instead of copying it (document texts).
tl::expected<std::string, std::string> take_string_member(json::object& object, std::string_view name) {
  // Taking changes the tree: the member stays but becomes null, so a second call for the same name
  // fails with "invalid type: null, expected a string".
  json::value* found = object.if_contains(name);
  if (found == nullptr) return tl::make_unexpected("missing field `" + std::string(name) + "`");
  if (!found->is_string()) return tl::make_unexpected(in_member(name, type_error(*found, "a string")));
  // The text must be in the result before the next line, which replaces the member and so drops
  // the string it held.
  std::string text(found->get_string());
  *found = nullptr;
  return text;
}

}  // namespace

namespace {

// Returns a mutable pointer into `params`, so that a caller can take the text out of the document
// in place. It is valid only while `params` lives and its `textDocument` is not replaced.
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
  // The text comes last, after the other members have been checked: a failure before this point
  // leaves `value` as it was, while after success the same value cannot be decoded again.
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
  // `get_object` is sure to find an object, because `text_document_of` has already refused
  // anything else.
  json::value* changes = value.get_object().if_contains("contentChanges");
  if (changes == nullptr) return tl::make_unexpected(std::string("missing field `contentChanges`"));
  json::array* list = changes->if_array();
  if (list == nullptr) return tl::make_unexpected(in_member("contentChanges", type_error(*changes, "an array")));
  params.content_changes.reserve(list->size());
  // The changes keep their order, which matters because the protocol applies them one after the
  // other, each to the result of the one before. A failure part way leaves the texts of the
  // earlier changes already taken out of `value`.
  for (json::value& change : *list) {
    json::object* object = change.if_object();
    if (object == nullptr) return tl::make_unexpected(in_member("contentChanges", type_error(change, "an object")));
    TextDocumentContentChangeEvent event;
    // A change without a range, or with a null one, leaves `event.range` as it was created; in the
    // protocol such a change carries the full new text of the document.
    if (const json::value* range = object->if_contains("range"); range != nullptr && !range->is_null()) {
      auto decoded = decode_range(*range);
      // Wrapped twice, since `decode_range` knows neither name: the error ends in "in `range` in
      // `contentChanges`".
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
  // `text_document_of` wants a mutable value, and the copy leaves the caller's untouched.
  // `document` points into this copy, so the URI has to leave as a string of its own.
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
    // The type is carried as the integer that was sent, without a check against the known kinds of
    // change, so users of the event must expect other numbers.
    auto type = integer_member<std::int64_t>(**event, "type");
    if (!type) return tl::make_unexpected(in_member("changes", type.error()));
    params.changes.push_back(FileEvent{std::move(*uri), *type});
  }
  return params;
}

// Both members are required, and the type is passed on as a plain number without a range check.
tl::expected<ShowMessageParams, std::string> decode_show_message(const json::value& value) {
  auto object = as_object(value);
  if (!object) return tl::make_unexpected(object.error());
  auto type = integer_member<int>(**object, "type");
  if (!type) return tl::make_unexpected(type.error());
  auto message = string_member(**object, "message");
  if (!message) return tl::make_unexpected(message.error());
  return ShowMessageParams{*type, std::move(*message)};
}

json::value to_json(const ShowMessageParams& params) {
  return json::object{{"type", params.type}, {"message", params.message}};
}

// Follows the member names one level at a time. A null pointer means that a step was missing or
// that something on the way was no object: for the path a, b, the value {"a":1} gives null. A
// member that holds JSON null is found and returned, so callers must tell the two apart. An empty
// path returns `value` itself. The result points into `value`.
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

// Only a JSON true gives true. A missing path, a null, the number 1 and the string "true" all read
// as false, so a malformed flag counts as off and raises no error.
bool flag_at(const json::value& value, std::initializer_list<std::string_view> path) {
  const json::value* found = find_path(value, path);
  return found != nullptr && found->is_bool() && found->get_bool();
}

}  // namespace i_tarno_common::protocol
