/*
 * Turns the JSON parameters of requests into typed structs, or into a text saying what is wrong.
 * Each decoder first requires an object, then reads its members one after the other and returns at
 * the first failure, so the error names one problem even when there are several. Errors from
 * nested values gain the name of the enclosing member on the way out, and the shared helpers for
 * uri, position and range keep that wording the same across requests. The results own their data
 * and can outlive the JSON value.
 */
#include "lsp/language/request_params.h"

namespace tarno_lsp::language {
namespace protocol = i_tarno_common::protocol;
namespace json = boost::json;
namespace {

template <class T>
using Result = tl::expected<T, std::string>;

using protocol::decoding::as_object;
using protocol::decoding::in_member;
using protocol::decoding::member;
using protocol::decoding::object_member;
using protocol::decoding::string_member;
using protocol::decoding::type_error;

Result<std::string> document_uri(const json::object& params) {
  auto document = object_member(params, "textDocument");
  if (!document) return tl::make_unexpected(document.error());
  auto uri = string_member(**document, "uri");
  // A fault in `uri` gets `textDocument` added to its error; a missing document is passed on as
  // object_member reports it.
  if (!uri) return tl::make_unexpected(in_member("textDocument", uri.error()));
  return uri;
}

// A required member read by `decode`, its errors naming the member.
template <class Decode>
auto decoded_member(const json::object& params, const char* name, Decode decode) -> decltype(decode(json::value())) {
  // A missing member passes on the error of `member`, while one that is present but malformed gets
  // `name` added to the decoder's error. Nested failures thus show their path: a non-numeric `red`
  // inside `color` goes through in_member twice.
  auto found = member(params, name);
  if (!found) return tl::make_unexpected(found.error());
  auto decoded = decode(**found);
  if (!decoded) return tl::make_unexpected(in_member(name, decoded.error()));
  return decoded;
}

Result<protocol::Position> position_member(const json::object& params) {
  return decoded_member(params, "position", protocol::decode_position);
}

Result<protocol::Range> range_member(const json::object& params) {
  return decoded_member(params, "range", protocol::decode_range);
}

}  // namespace

Result<TextDocumentParams> decode_text_document_only(const json::value& value) {
  auto params = as_object(value);
  if (!params) return tl::make_unexpected(params.error());
  auto uri = document_uri(**params);
  if (!uri) return tl::make_unexpected(uri.error());
  return TextDocumentParams{std::move(*uri)};
}

Result<TextDocumentPositionParams> decode_text_document_position(const json::value& value) {
  auto params = as_object(value);
  if (!params) return tl::make_unexpected(params.error());
  auto uri = document_uri(**params);
  if (!uri) return tl::make_unexpected(uri.error());
  auto position = position_member(**params);
  if (!position) return tl::make_unexpected(position.error());
  return TextDocumentPositionParams{std::move(*uri), *position};
}

Result<CodeActionParams> decode_code_action(const json::value& value) {
  auto params = as_object(value);
  if (!params) return tl::make_unexpected(params.error());
  auto uri = document_uri(**params);
  if (!uri) return tl::make_unexpected(uri.error());
  auto range = range_member(**params);
  if (!range) return tl::make_unexpected(range.error());
  auto context = object_member(**params, "context");
  if (!context) return tl::make_unexpected(context.error());
  // The context stays undecoded JSON: the object is copied into a value of its own.
  return CodeActionParams{std::move(*uri), *range, json::value(**context)};
}

Result<ExecuteCommandParams> decode_execute_command(const json::value& value) {
  auto params = as_object(value);
  if (!params) return tl::make_unexpected(params.error());
  auto command = string_member(**params, "command");
  if (!command) return tl::make_unexpected(command.error());
  ExecuteCommandParams result{std::move(*command), {}};
  // Absent and null arguments both leave the empty list set above; a present value that is no
  // array, such as `{}`, is an error.
  if (const json::value* arguments = (*params)->if_contains("arguments");
      arguments != nullptr && !arguments->is_null()) {
    if (!arguments->is_array()) {
      return tl::make_unexpected(in_member("arguments", type_error(*arguments, "an array")));
    }
    result.arguments = arguments->get_array();
  }
  return result;
}

namespace {

Result<Color> decode_color(const json::value& value) {
  auto object = as_object(value);
  if (!object) return tl::make_unexpected(object.error());
  Color color;
  // Pairs each member name with the field it fills, so one loop body covers the four channels. All
  // four are required: a color without alpha fails.
  for (auto [name, channel] : {std::pair{"red", &color.red}, std::pair{"green", &color.green},
                               std::pair{"blue", &color.blue}, std::pair{"alpha", &color.alpha}}) {
    auto found = member(**object, name);
    if (!found) return tl::make_unexpected(found.error());
    // is_number accepts integers too, so `1` and `1.0` give the same channel value; nothing here
    // limits it to 0 to 1.
    if (!(*found)->is_number()) return tl::make_unexpected(in_member(name, type_error(**found, "f32")));
    *channel = (*found)->to_number<double>();
  }
  return color;
}

}  // namespace

Result<ColorPresentationParams> decode_color_presentation(const json::value& value) {
  auto params = as_object(value);
  if (!params) return tl::make_unexpected(params.error());
  auto uri = document_uri(**params);
  if (!uri) return tl::make_unexpected(uri.error());
  auto color = decoded_member(**params, "color", decode_color);
  if (!color) return tl::make_unexpected(color.error());
  auto range = range_member(**params);
  if (!range) return tl::make_unexpected(range.error());
  return ColorPresentationParams{std::move(*uri), *color, *range};
}

Result<RenameParams> decode_rename(const json::value& value) {
  auto params = as_object(value);
  if (!params) return tl::make_unexpected(params.error());
  auto uri = document_uri(**params);
  if (!uri) return tl::make_unexpected(uri.error());
  auto position = position_member(**params);
  if (!position) return tl::make_unexpected(position.error());
  // Just a string at this point; rename() decides whether it is an acceptable name.
  auto new_name = string_member(**params, "newName");
  if (!new_name) return tl::make_unexpected(new_name.error());
  return RenameParams{std::move(*uri), *position, std::move(*new_name)};
}

Result<DocumentFormattingParams> decode_formatting(const json::value& value) {
  auto params = as_object(value);
  if (!params) return tl::make_unexpected(params.error());
  auto uri = document_uri(**params);
  if (!uri) return tl::make_unexpected(uri.error());
  auto options = object_member(**params, "options");
  if (!options) return tl::make_unexpected(options.error());
  // The options must be an object, but its entries are kept as sent and not checked here.
  return DocumentFormattingParams{std::move(*uri), json::value(**options)};
}

}  // namespace tarno_lsp::language
