/*
 * Converts the messages from the language server to a preview into JSON and back. The writer
 * visits the message variant and puts each message's fields in an object under the message name.
 * The reader turns the name into a position in kNames, and read_fields switches on that position
 * to fill the matching struct. The two halves share no table of fields, so a field renamed, added
 * or moved on one side needs the same change on the other. Bad input comes back as an error text
 * in tl::expected.
 */
#include "live-preview/lsp_to_preview.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "live-preview/json_fields.h"

namespace i_tarno_live_preview::protocol {
namespace json = boost::json;
namespace {

// An absent text is written as an explicit null, so the member is present in the object either
// way. An empty text stays an empty string and is not turned into null.
json::value optional_text(const std::optional<std::string>& text) {
  return text ? json::value(json::string(*text)) : json::value(nullptr);
}

// Wraps the fields under the message name: the name "ForgetFile" with the fields {"url": U} gives
// {"ForgetFile": {"url": U}}.
json::value tagged(std::string_view name, json::object fields) { return json::object{{name, std::move(fields)}}; }

// Writes bytes as an array of numbers, so contents that are not valid UTF-8 survive the trip,
// which a JSON string could not promise. Takes a std::string as well as byte containers.
template <class Bytes>
json::array byte_array(const Bytes& bytes) {
  json::array array;
  array.reserve(bytes.size());
  // The cast matters for std::string, whose char may be signed: the byte 0xC3 would otherwise be
  // written as -61 instead of 195.
  for (auto byte : bytes) array.push_back(static_cast<std::uint8_t>(byte));
  return array;
}

// These names are also what read_state compares against, so one spelling serves both directions.
std::string_view state_name(RemoteConnectionStateKind kind) {
  switch (kind) {
    case RemoteConnectionStateKind::Disconnected: return "disconnected";
    case RemoteConnectionStateKind::Connecting: return "connecting";
    case RemoteConnectionStateKind::Reconnecting: return "reconnecting";
    case RemoteConnectionStateKind::PairingRequired: return "pairing-required";
    case RemoteConnectionStateKind::UnpairedWarning: return "unpaired-warning";
    case RemoteConnectionStateKind::Connected: return "connected";
    case RemoteConnectionStateKind::Failed: return "failed";
  }
  // Reached only by a value that is none of the enumerators, as each of them returns from the
  // switch.
  return "disconnected";
}

}  // namespace

// Pairing is the one state that carries data, so it alone becomes an object: six digits give
// {"pairing-required": {"code_digits": 6}}, while the other states are a bare string such as
// "connected". The code_digits of those other states are not written.
json::value to_json(const RemoteConnectionState& state) {
  if (state.kind == RemoteConnectionStateKind::PairingRequired) {
    return json::object{{"pairing-required", json::object{{"code_digits", state.code_digits}}}};
  }
  return json::string(state_name(state.kind));
}

json::value to_json(const PreviewConfig& config) {
  // The project writer gives the overrides' shape; what it cannot write
  // (no such text is expected) is sent as no overrides at all.
  boost::system::error_code error;
  // write_overrides gives JSON as text. It is parsed again so that the overrides are nested in the
  // message as a value and not as a string holding JSON; passing the error code makes a syntax
  // error a result to test instead of an exception.
  json::value overrides = json::parse(i_tarno_compiler::project_file::write_overrides(config.overrides), error);
  if (error) overrides = nullptr;
  json::object editions;
  for (const auto& entry : config.rust_macro_editions) editions[entry.first] = entry.second.to_string();
  // An unset hide_ui goes out as null, which keeps "not specified" apart from false. The order of
  // the members here matches the positions that preview_config_from_json uses for the array form.
  return json::object{{"hide_ui", config.hide_ui ? json::value(*config.hide_ui) : json::value(nullptr)},
                      {"overrides", std::move(overrides)},
                      {"rust_macro_editions", std::move(editions)},
                      {"format_utf8", config.format_utf8}};
}

json::value to_json(const LspToPreviewMessage& message) {
  using namespace lsp_to_preview;
  return std::visit(
      [](const auto& m) -> json::value {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, InvalidateContents>) {
          return tagged("InvalidateContents", {{"url", m.url}});
        } else if constexpr (std::is_same_v<M, ForgetFile>) {
          return tagged("ForgetFile", {{"url", m.url}});
        } else if constexpr (std::is_same_v<M, SetContents>) {
          // The version sits beside the URL in a nested object, not beside the contents. Version 3
          // of a document U that holds "hi" gives {"url": {"url": U, "version": 3}, "contents":
          // [104, 105]}; without a version that member is null.
          return tagged("SetContents", {{"url", json::object{{"url", m.url},
                                                              {"version", m.version ? json::value(*m.version)
                                                                                    : json::value(nullptr)}}},
                                        {"contents", byte_array(m.contents)}});
        } else if constexpr (std::is_same_v<M, SetConfiguration>) {
          return tagged("SetConfiguration", {{"config", to_json(m.config)}});
        } else if constexpr (std::is_same_v<M, SetUserSettings>) {
          return tagged("SetUserSettings", {{"name", m.name}, {"contents", m.contents}});
        } else if constexpr (std::is_same_v<M, ShowPreview>) {
          return tagged("ShowPreview", {{"url", m.component.url}, {"component", optional_text(m.component.component)}});
        } else if constexpr (std::is_same_v<M, HighlightFromEditor>) {
          // Here the URL itself may be absent and is then null, unlike the other messages with a
          // URL, where it is required by the struct.
          return tagged("HighlightFromEditor", {{"url", optional_text(m.url)}, {"offset", m.offset}});
        } else if constexpr (std::is_same_v<M, lsp_to_preview::RemoteConnectionState>) {
          // The qualified name picks the message, not the connection state of the same name that
          // it carries in its state member.
          return tagged("RemoteConnectionState",
                        {{"state", to_json(m.state)}, {"target", m.target}, {"error", optional_text(m.error)}});
        } else if constexpr (std::is_same_v<M, Quit>) {
          return json::string("Quit");
        } else if constexpr (std::is_same_v<M, Ping>) {
          return json::string("Ping");
        } else if constexpr (std::is_same_v<M, OpenProject>) {
          return tagged("OpenProject", {{"root", optional_text(m.root)}});
        } else if constexpr (std::is_same_v<M, PairingHello>) {
          return tagged("PairingHello", {{"token", m.token ? json::value(byte_array(*m.token)) : json::value(nullptr)}});
        } else {
          // The last branch accepts one type only, so a message type added to the variant without
          // a branch of its own stops the build here instead of being written as a
          // PairingResponse.
          static_assert(std::is_same_v<M, PairingResponse>);
          return tagged("PairingResponse",
                        {{"element", byte_array(m.element)}, {"confirmation", byte_array(m.confirmation)}});
        }
      },
      message);
}

// ---- reader ----

namespace {

using namespace json_fields;

// The position of a name is the number of its message in the reader: OpenProject is at 10 and is
// read by case 10 of read_fields. Moving or inserting a name therefore shifts the case labels and
// the constants below. The order of the variant plays no part, since the writer goes by type.
constexpr std::array<std::string_view, 13> kNames = {
    "InvalidateContents", "ForgetFile", "SetContents",         "SetConfiguration", "SetUserSettings",
    "ShowPreview",        "HighlightFromEditor", "RemoteConnectionState", "Quit", "Ping",
    "OpenProject",        "PairingHello",        "PairingResponse"};
// The positions of the two messages without fields. They must follow kNames, because
// lsp_to_preview_from_json uses them to decide which JSON form a name may have.
constexpr std::size_t kQuit = 8;
constexpr std::size_t kPing = 9;

// The states read_state searches. A state left out here could still be written but would be
// refused when read.
constexpr std::array<RemoteConnectionStateKind, 7> kStateKinds = {
    RemoteConnectionStateKind::Disconnected,    RemoteConnectionStateKind::Connecting,
    RemoteConnectionStateKind::Reconnecting,    RemoteConnectionStateKind::PairingRequired,
    RemoteConnectionStateKind::UnpairedWarning, RemoteConnectionStateKind::Connected,
    RemoteConnectionStateKind::Failed};

// The fields of an object or an array, or why the value is neither.
Result<Fields> fields_of(const json::value& value, std::string_view what) {
  // One of the two pointers given to Fields is set after this check: the object for fields looked
  // up by name, or the array for fields looked up by position.
  if (!value.is_object() && !value.is_array()) return tl::make_unexpected(unexpected_type(value, what));
  return Fields(what, value.if_object(), value.if_array());
}

template <std::size_t N>
Result<std::array<std::uint8_t, N>> read_fixed_bytes(const json::value& value) {
  auto bytes = read_bytes(value);
  if (!bytes) return tl::make_unexpected(bytes.error());
  // The length must match exactly before the copy below, which writes as many bytes as were read
  // into an array of N. With N = 16, an input of 17 bytes ends here with an error.
  if (bytes->size() != N) {
    return tl::make_unexpected("invalid length " + std::to_string(bytes->size()) + ", expected " + std::to_string(N) +
                               " bytes");
  }
  std::array<std::uint8_t, N> fixed{};
  std::copy(bytes->begin(), bytes->end(), fixed.begin());
  return fixed;
}

// Accepts both forms that to_json writes for a state: the object with the single key
// "pairing-required", and otherwise a name.
Result<RemoteConnectionState> read_state(const json::value& value) {
  if (const json::object* object = value.if_object();
      object != nullptr && object->size() == 1 && object->begin()->key() == "pairing-required") {
    auto fields = fields_of(object->begin()->value(), "struct variant pairing-required");
    if (!fields) return tl::make_unexpected(fields.error());
    RemoteConnectionState state{RemoteConnectionStateKind::PairingRequired, 0};
    TRY(field(*fields, state.code_digits, "code_digits", 0, as_int<std::uint8_t>));
    TRY(fields->finish(1));
    return state;
  }
  auto name = read_unit_name(value);
  if (!name) return tl::make_unexpected(name.error());
  for (RemoteConnectionStateKind kind : kStateKinds) {
    // Pairing is skipped because it needs its digit count; the bare string "pairing-required" is
    // thus reported as an unknown variant and not taken as pairing with zero digits.
    if (kind != RemoteConnectionStateKind::PairingRequired && state_name(kind) == *name) {
      return RemoteConnectionState{kind, 0};
    }
  }
  return tl::make_unexpected("unknown variant `" + *name + "`");
}

// The inverse of byte_array for document contents. The bytes are taken as they are, with no check
// of their encoding.
Result<std::string> read_contents(const json::value& value) {
  auto bytes = read_bytes(value);
  if (!bytes) return tl::make_unexpected(bytes.error());
  return std::string(bytes->begin(), bytes->end());
}

// A message whose one field is a URL.
template <class M>
Result<LspToPreviewMessage> read_url_message(Fields& fields) {
  M m;
  TRY(field(fields, m.url, "url", 0, as_url));
  TRY(fields.finish(1));
  return m;
}

// Fills the message whose position in kNames is the index. Each field is given by name for the
// object form and by position for the array form, and the number passed to finish is the count of
// fields at that level.
Result<LspToPreviewMessage> read_fields(std::size_t index, Fields& fields) {
  using namespace lsp_to_preview;
  switch (index) {
    case 0: return read_url_message<InvalidateContents>(fields);
    case 1: return read_url_message<ForgetFile>(fields);
    case 2: {
      SetContents m;
      auto url = fields.required("url", 0);
      // The "url" member is itself a struct of two fields, so it gets a reader and a finish of its
      // own, apart from those of the outer message.
      if (!url) return tl::make_unexpected(url.error());
      auto versioned = fields_of(**url, "struct VersionedUrl");
      if (!versioned) return tl::make_unexpected(versioned.error());
      TRY(field(*versioned, m.url, "url", 0, as_url));
      TRY(optional_field(*versioned, m.version, "version", 1, as_int<std::int32_t>));
      TRY(versioned->finish(2));
      TRY(field(fields, m.contents, "contents", 1, read_contents));
      TRY(fields.finish(2));
      return m;
    }
    case 3: {
      SetConfiguration m;
      TRY(field(fields, m.config, "config", 0, preview_config_from_json));
      TRY(fields.finish(1));
      return m;
    }
    case 4: {
      SetUserSettings m;
      TRY(field(fields, m.name, "name", 0, as_string));
      TRY(field(fields, m.contents, "contents", 1, as_string));
      TRY(fields.finish(2));
      return m;
    }
    case 5: {
      ShowPreview m;
      TRY(field(fields, m.component.url, "url", 0, as_url));
      TRY(optional_field(fields, m.component.component, "component", 1, as_string));
      TRY(fields.finish(2));
      return m;
    }
    case 6: {
      HighlightFromEditor m;
      TRY(optional_field(fields, m.url, "url", 0, as_url));
      TRY(field(fields, m.offset, "offset", 1, as_int<std::uint32_t>));
      TRY(fields.finish(2));
      return m;
    }
    case 7: {
      lsp_to_preview::RemoteConnectionState m;
      TRY(field(fields, m.state, "state", 0, read_state));
      TRY(field(fields, m.target, "target", 1, as_string));
      TRY(optional_field(fields, m.error, "error", 2, as_string));
      TRY(fields.finish(3));
      return m;
    }
    case 10: {
      OpenProject m;
      TRY(optional_field(fields, m.root, "root", 0, as_url));
      TRY(fields.finish(1));
      return m;
    }
    case 11: {
      PairingHello m;
      TRY(optional_field(fields, m.token, "token", 0, read_fixed_bytes<16>));
      TRY(fields.finish(1));
      return m;
    }
    case 12: {
      PairingResponse m;
      TRY(field(fields, m.element, "element", 0, read_bytes));
      TRY(field(fields, m.confirmation, "confirmation", 1, read_fixed_bytes<32>));
      TRY(fields.finish(2));
      return m;
    }
    default:
      break;
  }
  // The two messages without fields have no case and would end here; lsp_to_preview_from_json
  // answers them before it calls this function.
  return tl::make_unexpected("invalid type: struct variant, expected unit variant " + std::string(kNames[index]));
}

std::string unknown_variant(std::string_view name) {
  std::string text = "unknown variant `" + std::string(name) + "`, expected one of ";
  for (std::size_t i = 0; i < kNames.size(); ++i) text += (i > 0 ? ", `" : "`") + std::string(kNames[i]) + "`";
  return text;
}

}  // namespace

tl::expected<PreviewConfig, std::string> preview_config_from_json(const json::value& value) {
  auto fields = fields_of(value, "struct PreviewConfig");
  if (!fields) return tl::make_unexpected(fields.error());
  PreviewConfig config;
  TRY(optional_field(*fields, config.hide_ui, "hide_ui", 0, as_bool));
  auto overrides = fields->get("overrides", 1);
  if (!overrides) return tl::make_unexpected(overrides.error());
  // A missing member is a null pointer and a JSON null is a value, so both are tested. Either
  // leaves the default overrides, which also covers the null that to_json writes when it has no
  // usable text.
  if (*overrides != nullptr && !(*overrides)->is_null()) {
    // read_overrides takes text, so the nested value is serialized again before it is handed over.
    auto read = i_tarno_compiler::project_file::read_overrides(json::serialize(**overrides));
    if (!read) return tl::make_unexpected("overrides: " + read.error().to_string());
    config.overrides = std::move(*read);
  }
  auto editions = fields->get("rust_macro_editions", 2);
  if (!editions) return tl::make_unexpected(editions.error());
  if (*editions != nullptr && !(*editions)->is_null()) {
    const json::object* map = (*editions)->if_object();
    if (map == nullptr) return tl::make_unexpected(unexpected_type(**editions, "a map"));
    // The first bad edition ends the read with an error. The entries stored before it are lost
    // with the local config, so a caller does not get a half-filled one.
    for (const auto& entry : *map) {
      auto text = read_string(entry.value());
      if (!text) return tl::make_unexpected(text.error());
      auto edition = i_tarno_compiler::tarno_edition::TarnoEdition::parse(*text);
      if (!edition) return tl::make_unexpected("rust_macro_editions: " + edition.error());
      config.rust_macro_editions[std::string(entry.key())] = *edition;
    }
  }
  TRY(field(*fields, config.format_utf8, "format_utf8", 3, as_bool));
  TRY(fields->finish(4));
  return config;
}

// Two shapes are accepted: a string for a message without fields, and an object with exactly one
// member for either kind. A known name in the wrong shape gets a different error from an unknown
// name.
tl::expected<LspToPreviewMessage, std::string> lsp_to_preview_from_json(const json::value& value) {
  const auto index_of = [](std::string_view name) -> std::optional<std::size_t> {
    const auto found = std::find(kNames.begin(), kNames.end(), name);
    if (found == kNames.end()) return std::nullopt;
    return static_cast<std::size_t>(found - kNames.begin());
  };
  // Must be called with kQuit or kPing only, as every other number would come out as Ping. Both
  // callers test the index first.
  const auto fieldless = [](std::size_t index) -> LspToPreviewMessage {
    if (index == kQuit) return lsp_to_preview::Quit{};
    return lsp_to_preview::Ping{};
  };
  if (value.is_string()) {
    const std::string_view name = value.get_string();
    const std::optional<std::size_t> index = index_of(name);
    if (!index) return tl::make_unexpected(unknown_variant(name));
    if (*index != kQuit && *index != kPing) {
      return tl::make_unexpected("invalid type: unit variant, expected struct variant " + std::string(name));
    }
    return fieldless(*index);
  }
  const json::object* object = value.if_object();
  // The size is tested before the first member is used below, so an empty object is refused here,
  // as is one that names two messages.
  if (object == nullptr || object->size() != 1) {
    return tl::make_unexpected(unexpected_type(value, "an object with exactly one member naming a message"));
  }
  const auto& member = *object->begin();
  const std::optional<std::size_t> index = index_of(member.key());
  if (!index) return tl::make_unexpected(unknown_variant(member.key()));
  if (*index == kQuit || *index == kPing) {
    // {"Quit": null} means the same as "Quit", whereas {"Quit": {}} is refused.
    if (!member.value().is_null()) return tl::make_unexpected(unexpected_type(member.value(), "unit variant"));
    return fieldless(*index);
  }
  auto fields = fields_of(member.value(), "struct variant " + std::string(member.key()));
  if (!fields) return tl::make_unexpected(fields.error());
  return read_fields(*index, *fields);
}

tl::expected<LspToPreviewMessage, std::string> lsp_to_preview_from_json_text(std::string_view text) {
  boost::system::error_code ec;
  // With an error code, malformed text is reported through ec and not thrown. The text must be one
  // complete JSON value; anything but white space after it is an error.
  json::value value = json::parse(text, ec);
  if (ec) return tl::make_unexpected(ec.message());
  return lsp_to_preview_from_json(value);
}

}  // namespace i_tarno_live_preview::protocol
