/*
 * Converts the messages from a preview to the language server into JSON and back, and words
 * pairing rejections for display. The index of a message in its variant ties the parts together:
 * it selects the name in the table, tells whether the message has fields, and picks the case that
 * reads them. The writer sends a message without fields as a bare name and the others as an object
 * with one member. Telemetry takes a path of its own in both directions, because its members are
 * free-form. The reader returns an error text for input it refuses.
 */
#include "live-preview/preview_to_lsp.h"

#include <algorithm>
#include <limits>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>

#include "live-preview/json_fields.h"

namespace i_tarno_live_preview::protocol {
namespace json = boost::json;
using namespace preview_to_lsp;
using namespace json_fields;

namespace pairing {

std::string display_text(const PairingRejection& rejection) {
  // The variant holds either a TooSoon or a simple reason. TooSoon has to be handled first,
  // because std::get below throws when the variant holds the other type. A wait of 30 gives "Try
  // again in less than 30s".
  if (const auto* too_soon = std::get_if<TooSoon>(&rejection)) {
    return "Try again in less than " + std::to_string(too_soon->retry_after_seconds) + "s";
  }
  switch (std::get<SimpleRejection>(rejection)) {
    case SimpleRejection::BadCode:
      return "Incorrect pairing code";
    case SimpleRejection::BadToken:
      return "The viewer no longer recognizes this editor";
    case SimpleRejection::Expired:
      return "The pairing code expired before it was entered";
    case SimpleRejection::TooManyAttempts:
      return "Too many incorrect pairing codes";
    case SimpleRejection::Busy:
      return "Another computer is pairing with the viewer";
  }
  // Reached only by a value outside the enumerators named above.
  return "";
}

}  // namespace pairing

namespace {

// The order must be that of the alternatives in PreviewToLspMessage: message_name indexes this
// table with the variant's index, and the reader uses a position found here as that index. Two
// swapped names would make messages go out under each other's name. The case labels in read_fields
// and the 7 for telemetry count along the same order.
constexpr std::array<std::string_view, 26> names = {
    "Diagnostics",      "ShowDocument",          "PreviewTypeChanged", "RequestState",
    "UpdateUserSettings", "SendWorkspaceEdit",   "SendShowMessage",    "TelemetryEvent",
    "DebugMessage",     "ConnectRemote",         "DisconnectRemote",   "SubmitPairingCode",
    "CancelPairing",    "AcceptUnpairedConnection", "Pong",            "RequestPreview",
    "PairingReady",     "PairingRequired",       "PairingTokenChallenge", "PairingConfirm",
    "PairingAccepted",  "PairingRejected",       "Exited",             "ClearHighlight",
    "HighlightInRunPreview", "ConnectSerial",
};

// Indexed by the numeric value of SimpleRejection when writing and cast back to it when reading,
// so the order must match the enumerators. "too-soon" is left out because it carries a number and
// is written as an object.
constexpr std::array<std::string_view, 5> rejection_names = {"bad-code", "bad-token", "expired",
                                                             "too-many-attempts", "busy"};

template <std::size_t... I>
PreviewToLspMessage fieldless_by_index(std::size_t index, std::index_sequence<I...>) {
  PreviewToLspMessage message;
  ((index == I ? (message.emplace<I>(), 0) : 0), ...);
  return message;
}

// A struct counts as having no fields when it is an empty class. Giving such a message its first
// data member therefore changes its JSON form from a bare name to an object, and it then needs a
// branch in fields_of and a case in read_fields.
template <class T>
constexpr bool is_fieldless = std::is_empty_v<T>;

bool has_no_fields(std::size_t index) {
  // Builds a throwaway message of the given index just to ask its type, so no separate list of
  // messages without fields has to be kept. The 26 is the number of alternatives and of names; the
  // two calls in preview_to_lsp_from_json repeat it.
  return std::visit([](const auto& m) { return is_fieldless<std::decay_t<decltype(m)>>; },
                    fieldless_by_index(index, std::make_index_sequence<26>()));
}

// ---- writer ----

json::value url_or_null(const std::optional<std::string>& url) {
  // Serves any optional text, such as the label of an edit or the name of a component, not only
  // URLs.
  return url ? json::value(json::string(*url)) : json::value(nullptr);
}

// Takes a pointer and a size so that byte vectors and fixed-size arrays can share it. A size of
// zero gives an empty array.
json::array bytes(const std::uint8_t* data, std::size_t size) {
  json::array array;
  for (std::size_t i = 0; i < size; ++i) array.push_back(data[i]);
  return array;
}

// A TooSoon of 30 seconds becomes {"too-soon": {"retry_after_seconds": 30}}, and the other reasons
// a plain string such as "busy". read_rejection accepts both forms.
json::value rejection_to_json(const pairing::PairingRejection& rejection) {
  if (const auto* too_soon = std::get_if<pairing::TooSoon>(&rejection)) {
    return json::object{{"too-soon", json::object{{"retry_after_seconds", too_soon->retry_after_seconds}}}};
  }
  return json::string(rejection_names[static_cast<std::size_t>(std::get<pairing::SimpleRejection>(rejection))]);
}

json::array strings(const std::vector<std::string>& list) {
  json::array array;
  for (const std::string& text : list) array.push_back(json::string(text));
  return array;
}

// Gives the members that go under the message name. to_json calls it for messages with fields
// other than telemetry, and the member names and their order have to agree with the names and
// positions in read_fields.
json::object fields_of(const PreviewToLspMessage& message) {
  return std::visit(
      [](const auto& m) -> json::object {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, Diagnostics>) {
          json::array list;
          for (const auto& diagnostic : m.diagnostics) list.push_back(i_tarno_common::protocol::to_json(diagnostic));
          // The diagnostics are serialized to text first, so this member is a string that contains
          // JSON: an empty list goes out as the string "[]", not as an empty array.
          // read_embedded_diagnostics undoes this second layer.
          return {{"uri", m.uri},
                  {"version", m.version ? json::value(*m.version) : json::value(nullptr)},
                  {"diagnostics", json::serialize(list)}};
        } else if constexpr (std::is_same_v<M, ShowDocument>) {
          return {{"file", m.file},
                  {"selection", i_tarno_common::protocol::to_json(m.selection)},
                  {"take_focus", m.take_focus}};
        } else if constexpr (std::is_same_v<M, PreviewTypeChanged>) {
          return {{"target", to_string(m.target)}};
        } else if constexpr (std::is_same_v<M, RequestState>) {
          return {{"files", strings(m.files)}, {"settings", strings(m.settings)}};
        } else if constexpr (std::is_same_v<M, UpdateUserSettings>) {
          return {{"name", m.name}, {"contents", m.contents}};
        } else if constexpr (std::is_same_v<M, SendWorkspaceEdit>) {
          return {{"label", url_or_null(m.label)}, {"edit", m.edit}};
        } else if constexpr (std::is_same_v<M, SendShowMessage>) {
          return {{"message", i_tarno_common::protocol::to_json(m.message)}};
        } else if constexpr (std::is_same_v<M, DebugMessage>) {
          json::value location = nullptr;
          // A location is written as a tuple without names, in the order path, line, column, for
          // example ["a", 4, 2]. Without a location the member is null.
          if (m.location) location = json::array{json::string(m.location->path), m.location->line, m.location->column};
          return {{"location", location}, {"message", m.message}};
        } else if constexpr (std::is_same_v<M, ConnectRemote>) {
          return {{"addresses", strings(m.addresses)}, {"port", m.port}};
        } else if constexpr (std::is_same_v<M, SubmitPairingCode>) {
          return {{"code", m.code}};
        } else if constexpr (std::is_same_v<M, RequestPreview>) {
          // The URL and the optional component name are nested one level deeper, under
          // "component", which holds an inner member of that same name.
          return {{"component", json::object{{"url", m.component.url}, {"component", url_or_null(m.component.component)}}}};
        } else if constexpr (std::is_same_v<M, PairingRequired>) {
          return {{"attempts_left", m.attempts_left},
                  {"expires_in_seconds", m.expires_in_seconds},
                  {"code_digits", m.code_digits},
                  {"element", bytes(m.element.data(), m.element.size())}};
        } else if constexpr (std::is_same_v<M, PairingTokenChallenge>) {
          return {{"element", bytes(m.element.data(), m.element.size())}};
        } else if constexpr (std::is_same_v<M, PairingConfirm>) {
          return {{"confirmation", bytes(m.confirmation.data(), m.confirmation.size())}};
        } else if constexpr (std::is_same_v<M, PairingRejected>) {
          return {{"reason", rejection_to_json(m.reason)}};
        } else if constexpr (std::is_same_v<M, HighlightInRunPreview>) {
          return {{"url", url_or_null(m.url)}, {"offset", m.offset}};
        } else if constexpr (std::is_same_v<M, ConnectSerial>) {
          return {{"port", m.port}};
        } else {
          // Messages without fields end here, though to_json does not ask for theirs. A type that
          // has fields needs a branch above, since this one would write it as an empty object
          // without a build error.
          return {};
        }
      },
      message);
}

// ---- reader ----

Result<PreviewTarget> read_target(const json::value& value) {
  auto name = read_unit_name(value);
  if (!name) return tl::make_unexpected(name.error());
  if (auto target = preview_target_from_string(*name)) return *target;
  // The accepted names are spelled out in this text by hand, apart from
  // preview_target_from_string, so a new target has to be added here too.
  return tl::make_unexpected("unknown variant `" + *name + "`, expected one of `child-process`, `embedded-wasm`, `dummy`");
}

Result<pairing::PairingRejection> read_rejection(const json::value& value) {
  // Only an object with the single key "too-soon" takes this path. A bare "too-soon" string falls
  // through to the names below, is not found there, and is refused as unknown.
  if (const json::object* object = value.if_object(); object != nullptr && object->size() == 1 &&
                                                      object->begin()->key() == "too-soon") {
    const json::value& inner = object->begin()->value();
    Fields fields("too-soon", inner.if_object(), inner.if_array());
    // The inner value may be an object or an array, so [30] is read like {"retry_after_seconds":
    // 30}. This check comes before the first field is asked for, as both pointers given to Fields
    // are null for any other value.
    if (!inner.is_object() && !inner.is_array()) return tl::make_unexpected(unexpected_type(inner, "struct variant too-soon"));
    auto seconds = fields.required("retry_after_seconds", 0);
    if (!seconds) return tl::make_unexpected(seconds.error());
    auto number = read_integer<std::uint16_t>(**seconds);
    if (!number) return tl::make_unexpected(number.error());
    if (auto finished = fields.finish(1); !finished) return tl::make_unexpected(finished.error());
    return pairing::PairingRejection(pairing::TooSoon{*number});
  }
  auto name = read_unit_name(value);
  if (!name) return tl::make_unexpected(name.error());
  for (std::size_t i = 0; i < rejection_names.size(); ++i) {
    // The position in the table becomes the enumerator: "expired" is at 2 and gives the
    // SimpleRejection whose value is 2.
    if (rejection_names[i] == *name) return pairing::PairingRejection(static_cast<pairing::SimpleRejection>(i));
  }
  return tl::make_unexpected("unknown variant `" + *name + "`");
}

// Undoes the two layers the writer adds: the value must be a string, its text must parse as JSON,
// and the result must be an array. The first element that cannot be decoded fails the whole
// message, so a list is not delivered in part.
Result<std::vector<i_tarno_common::protocol::Diagnostic>> read_embedded_diagnostics(const json::value& value) {
  auto text = read_string(value);
  if (!text) return tl::make_unexpected(text.error());
  boost::system::error_code ec;
  json::value parsed = json::parse(*text, ec);
  if (ec) return tl::make_unexpected(ec.message());
  const json::array* array = parsed.if_array();
  if (array == nullptr) return tl::make_unexpected(unexpected_type(parsed, "a sequence"));
  std::vector<i_tarno_common::protocol::Diagnostic> list;
  for (const json::value& element : *array) {
    auto diagnostic = i_tarno_common::protocol::decode_diagnostic(element);
    if (!diagnostic) return tl::make_unexpected(diagnostic.error());
    list.push_back(std::move(*diagnostic));
  }
  return list;
}

// A list field that is empty when missing.
Result<void> list_field(Fields& fields, std::vector<std::string>& target, std::string_view name, std::size_t index,
                        bool urls) {
  auto found = fields.get(name, index);
  if (!found) return tl::make_unexpected(found.error());
  // Only a missing member leaves the target as it was. A JSON null is a value that is present and
  // goes on to read_strings, unlike the label of SendWorkspaceEdit, where null counts as absent.
  if (*found == nullptr) return {};
  auto value = read_strings(**found, urls);
  if (!value) return tl::make_unexpected(value.error());
  target = std::move(*value);
  return {};
}

// Reads the fields of the message at this index in names. Every field is given both its name, for
// the object form, and its position, for the array form, so reordering the calls is harmless but
// changing a number alters the format. The count given to finish is the number of fields at that
// level.
Result<PreviewToLspMessage> read_fields(std::size_t index, Fields& fields) {
  switch (index) {
    case 0: {
      Diagnostics m;
      TRY(field(fields, m.uri, "uri", 0, as_url));
      TRY(optional_field(fields, m.version, "version", 1, as_int<std::int32_t>));
      TRY(field(fields, m.diagnostics, "diagnostics", 2, read_embedded_diagnostics));
      TRY(fields.finish(3));
      return m;
    }
    case 1: {
      ShowDocument m;
      TRY(field(fields, m.file, "file", 0, as_url));
      TRY(field(fields, m.selection, "selection", 1,
                [](const json::value& v) { return i_tarno_common::protocol::decode_range(v); }));
      TRY(field(fields, m.take_focus, "take_focus", 2, as_bool));
      TRY(fields.finish(3));
      return m;
    }
    case 2: {
      PreviewTypeChanged m;
      TRY(field(fields, m.target, "target", 0, read_target));
      TRY(fields.finish(1));
      return m;
    }
    case 3: {
      RequestState m;
      // The last argument tells whether the strings are read as URLs: files are, names of settings
      // are not.
      TRY(list_field(fields, m.files, "files", 0, true));
      TRY(list_field(fields, m.settings, "settings", 1, false));
      TRY(fields.finish(2));
      return m;
    }
    case 4: {
      UpdateUserSettings m;
      TRY(field(fields, m.name, "name", 0, as_string));
      TRY(field(fields, m.contents, "contents", 1, as_string));
      TRY(fields.finish(2));
      return m;
    }
    case 5: {
      SendWorkspaceEdit m;
      // In the array form an absent label is still given, as null.
      auto label = fields.get("label", 0);
      if (!label) return tl::make_unexpected(label.error());
      // A label that is missing and one that is null both leave m.label unset. An empty string is
      // a label and is stored.
      if (*label != nullptr && !(*label)->is_null()) {
        auto text = read_string(**label);
        if (!text) return tl::make_unexpected(text.error());
        m.label = std::move(*text);
      }
      // Only the outer shape of the edit is checked. Its content is kept as JSON and handed on
      // unread, so errors deeper inside it are not found here.
      TRY(field(fields, m.edit, "edit", 1, [](const json::value& v) -> Result<json::value> {
        if (!v.is_object()) return tl::make_unexpected(unexpected_type(v, "struct WorkspaceEdit"));
        return v;
      }));
      TRY(fields.finish(2));
      return m;
    }
    case 6: {
      SendShowMessage m;
      TRY(field(fields, m.message, "message", 0,
                [](const json::value& v) { return i_tarno_common::protocol::decode_show_message(v); }));
      TRY(fields.finish(1));
      return m;
    }
    case 8: {
      DebugMessage m;
      TRY(optional_field(fields, m.location, "location", 0, [](const json::value& v) -> Result<SourceLocation> {
        const json::array* array = v.if_array();
        // The tuple needs exactly three elements; the size is tested before they are used by
        // position. A missing location, in contrast, is no error, since the field is optional.
        if (array == nullptr || array->size() != 3) return tl::make_unexpected(unexpected_type(v, "a tuple of size 3"));
        SourceLocation location;
        auto path = read_string((*array)[0]);
        if (!path) return tl::make_unexpected(path.error());
        auto line = read_integer<std::uint64_t>((*array)[1]);
        if (!line) return tl::make_unexpected(line.error());
        auto column = read_integer<std::uint64_t>((*array)[2]);
        if (!column) return tl::make_unexpected(column.error());
        return SourceLocation{std::move(*path), *line, *column};
      }));
      TRY(field(fields, m.message, "message", 1, as_string));
      TRY(fields.finish(2));
      return m;
    }
    case 9: {
      ConnectRemote m;
      TRY(field(fields, m.addresses, "addresses", 0, [](const json::value& v) { return read_strings(v, false); }));
      TRY(field(fields, m.port, "port", 1, as_int<std::uint16_t>));
      TRY(fields.finish(2));
      return m;
    }
    case 11: {
      SubmitPairingCode m;
      TRY(field(fields, m.code, "code", 0, as_string));
      TRY(fields.finish(1));
      return m;
    }
    case 15: {
      RequestPreview m;
      // The nested component is read through a Fields of its own with its own count of two, while
      // the outer message has just the one field.
      TRY(field(fields, m.component, "component", 0, [](const json::value& v) -> Result<PreviewComponent> {
        Fields inner("PreviewComponent", v.if_object(), v.if_array());
        if (!v.is_object() && !v.is_array()) return tl::make_unexpected(unexpected_type(v, "struct PreviewComponent"));
        PreviewComponent component;
        TRY(field(inner, component.url, "url", 0, as_url));
        TRY(optional_field(inner, component.component, "component", 1, as_string));
        TRY(inner.finish(2));
        return component;
      }));
      TRY(fields.finish(1));
      return m;
    }
    case 17: {
      PairingRequired m;
      TRY(field(fields, m.attempts_left, "attempts_left", 0, as_int<std::uint8_t>));
      TRY(field(fields, m.expires_in_seconds, "expires_in_seconds", 1, as_int<std::uint16_t>));
      TRY(field(fields, m.code_digits, "code_digits", 2, as_int<std::uint8_t>));
      // The element may have any length at this stage, unlike the confirmation of PairingConfirm,
      // whose size is fixed.
      TRY(field(fields, m.element, "element", 3, read_bytes));
      TRY(fields.finish(4));
      return m;
    }
    case 18: {
      PairingTokenChallenge m;
      TRY(field(fields, m.element, "element", 0, read_bytes));
      TRY(fields.finish(1));
      return m;
    }
    case 19: {
      PairingConfirm m;
      TRY(field(fields, m.confirmation, "confirmation", 0, [](const json::value& v) -> Result<pairing::Confirmation> {
        auto element = read_bytes(v);
        if (!element) return tl::make_unexpected(element.error());
        // The copy below goes into a fixed-size array, so the length has to be checked first. An
        // input of 31 bytes is refused and not padded with zeros.
        if (element->size() != 32) {
          return tl::make_unexpected("invalid length " + std::to_string(element->size()) + ", expected an array of length 32");
        }
        pairing::Confirmation confirmation{};
        std::copy(element->begin(), element->end(), confirmation.begin());
        return confirmation;
      }));
      TRY(fields.finish(1));
      return m;
    }
    case 21: {
      PairingRejected m;
      TRY(field(fields, m.reason, "reason", 0, read_rejection));
      TRY(fields.finish(1));
      return m;
    }
    case 24: {
      HighlightInRunPreview m;
      TRY(optional_field(fields, m.url, "url", 0, as_url));
      TRY(field(fields, m.offset, "offset", 1, as_int<std::uint32_t>));
      TRY(fields.finish(2));
      return m;
    }
    case 25: {
      ConnectSerial m;
      TRY(field(fields, m.port, "port", 0, as_string));
      TRY(fields.finish(1));
      return m;
    }
    default:
      break;
  }
  // Reached when an index has no case above. Telemetry, at 7, is one of these and is taken by
  // preview_to_lsp_from_json before this call, as are the messages without fields.
  return tl::make_unexpected(std::string("internal: no fields for ") + std::string(names[index]));
}

std::string unknown_variant(std::string_view name) {
  std::string text = "unknown variant `" + std::string(name) + "`, expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += "`" + std::string(names[i]) + "`";
  }
  return text;
}

// Gives the position of a name, which is also the variant index of its message, or nothing for an
// unknown name. The comparison is exact, including upper and lower case.
std::optional<std::size_t> index_of(std::string_view name) {
  const auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end()) return std::nullopt;
  return static_cast<std::size_t>(found - names.begin());
}

}  // namespace

std::string_view message_name(const PreviewToLspMessage& message) { return names[message.index()]; }

json::value to_json(const PreviewToLspMessage& message) {
  const std::string_view name = message_name(message);
  // Telemetry must be handled before the general path, because fields_of has no branch for it and
  // would drop its data.
  if (const auto* telemetry = std::get_if<TelemetryEvent>(&message)) {
    // Members in ascending byte order of their keys.
    std::vector<const json::key_value_pair*> members;
    // Pointers avoid copying the values while sorting. They stay valid because the message is
    // const and outlives this block.
    for (const auto& member : telemetry->data) members.push_back(&member);
    // A boost::json::object keeps the order of insertion, so sorting and then inserting fixes the
    // order of the output: the keys b, a, B come out as B, a, b. Only the top level is sorted;
    // objects nested in the values keep their own order.
    std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->key() < b->key(); });
    json::object sorted;
    for (const auto* member : members) sorted.emplace(member->key(), member->value());
    return json::object{{name, std::move(sorted)}};
  }
  // This choice of form is the one the reader expects, since both sides ask has_no_fields.
  if (has_no_fields(message.index())) return json::string(name);
  return json::object{{name, fields_of(message)}};
}

std::string to_json_text(const PreviewToLspMessage& message) { return json::serialize(to_json(message)); }

// The name is looked up first and the index then decides which shape its value must have: nothing
// or null for a message without fields, an object for telemetry, and an object or an array for the
// rest.
tl::expected<PreviewToLspMessage, std::string> preview_to_lsp_from_json(const json::value& value) {
  if (value.is_string()) {
    const std::string_view name = value.get_string();
    const std::optional<std::size_t> index = index_of(name);
    if (!index) return tl::make_unexpected(unknown_variant(name));
    // A bare name is enough only for a message without fields. For "ShowDocument" it is refused
    // here, even though the name is known.
    if (!has_no_fields(*index)) return tl::make_unexpected("invalid type: unit variant, expected struct variant " + std::string(name));
    return fieldless_by_index(*index, std::make_index_sequence<26>());
  }
  const json::object* object = value.if_object();
  // Testing for exactly one member also rules out the empty object, so the first member can be
  // used below.
  if (object == nullptr || object->size() != 1) {
    return tl::make_unexpected(unexpected_type(value, "an object with exactly one member naming a message"));
  }
  const auto& member = *object->begin();
  const std::optional<std::size_t> index = index_of(member.key());
  if (!index) return tl::make_unexpected(unknown_variant(member.key()));
  const json::value& inner = member.value();
  if (has_no_fields(*index)) {
    // The object form of a message without fields must carry null: {"Pong": null} is read like
    // "Pong", and {"Pong": {}} is an error.
    if (!inner.is_null()) return tl::make_unexpected(unexpected_type(inner, "unit variant"));
    return fieldless_by_index(*index, std::make_index_sequence<26>());
  }
  // The position of TelemetryEvent in names. Its object is taken whole, with no check of the
  // member names and no sorting, and the array form is refused because the members have no fixed
  // positions.
  if (*index == 7) {
    if (!inner.is_object()) return tl::make_unexpected(unexpected_type(inner, "a map"));
    return PreviewToLspMessage(TelemetryEvent{inner.get_object()});
  }
  if (!inner.is_object() && !inner.is_array()) {
    return tl::make_unexpected(unexpected_type(inner, "struct variant " + std::string(member.key())));
  }
  Fields fields(names[*index], inner.if_object(), inner.if_array());
  return read_fields(*index, fields);
}

tl::expected<PreviewToLspMessage, std::string> preview_to_lsp_from_json_text(std::string_view text) {
  boost::system::error_code ec;
  // Malformed text, including anything but white space after the first JSON value, is reported
  // through ec and returned as its message, so a caller sees the same kind of error as for a wrong
  // shape.
  json::value value = json::parse(text, ec);
  if (ec) return tl::make_unexpected(ec.message());
  return preview_to_lsp_from_json(value);
}

}  // namespace i_tarno_live_preview::protocol
