/*
 * Encodes and decodes the messages of LspToPreviewMessage as JSON, as compact binary frames and as
 * debug text. A codec struct handles one kind of value, and the each_field and each_value
 * visitors, partly generated from lsp_to_preview.def, tie messages to the codecs of their members.
 * Writers record a failure in the output object and carry on; the public functions that return a
 * result test it at the end and drop what was written. JSON values are made by writing the text
 * and parsing it back, so text and value share one writer.
 */
#include "live-preview/protocol/lsp_to_preview.h"

#include <algorithm>

#include "live-preview/protocol/record_codecs.h"
#include "live-preview/protocol/strict_json.h"

namespace i_tarno_live_preview::protocol {

namespace json = boost::json;

namespace codec {
namespace {

// Indexed by the numeric value of RemoteConnectionStateKind, here and in the debug names below, so
// both lists must keep the order of that enum. The length also bounds the index accepted from a
// compact frame.
constexpr std::array<std::string_view, 7> kStateNames = {"disconnected", "connecting",       "reconnecting",
                                                         "pairing-required", "unpaired-warning", "connected",
                                                         "failed"};
constexpr std::array<std::string_view, 7> kStateDebugNames = {"Disconnected",    "Connecting",      "Reconnecting",
                                                              "PairingRequired", "UnpairedWarning", "Connected",
                                                              "Failed"};
// The enum value as a plain index, for comparison with the number read from a frame before it
// becomes a state.
constexpr auto kPairingRequired = static_cast<std::size_t>(RemoteConnectionStateKind::PairingRequired);

// Holds the payload of the one state that carries data, so that fields_read can parse it like any
// other record.
struct CodeDigits {
  std::uint8_t code_digits = 0;
};

// Binds to const and non-const objects alike through remove_const_t, so one visitor can serve
// writing and reading.
template <class M, class F>
  requires std::same_as<std::remove_const_t<M>, CodeDigits>
void each_field(M& m, F&& f) {
  f(U8{}, std::string_view("code_digits"), m.code_digits);
}

// Seven states of which only PairingRequired has a payload. In JSON the others are a bare string
// such as "connected", while pairing with 6 digits is {"pairing-required":{"code_digits":6}}. In
// the compact form the same state is the bytes 03 06: its index as a varint, then the digit count
// as one byte.
struct ConnectionState {
  using Type = RemoteConnectionState;
  static constexpr bool missing_is_default = false;
  static void text(TextOut& o, const Type& v) {
    const std::string_view name = kStateNames[static_cast<std::size_t>(v.kind)];
    if (v.kind != RemoteConnectionStateKind::PairingRequired) {
      append_json_string(o.out, name);
      return;
    }
    o.out += "{\"pairing-required\":{\"code_digits\":";
    append_number(o.out, unsigned{v.code_digits});
    o.out += "}}";
  }
  static Result<Type> read(const json::value& v) {
    if (v.is_string()) {
      auto kind = read_enum_name<RemoteConnectionStateKind>(v, kStateNames);
      if (!kind) return tl::unexpected(kind.error());
      // A bare "pairing-required" is refused, because it would lose the digit count without
      // notice.
      if (*kind == RemoteConnectionStateKind::PairingRequired) {
        return tl::unexpected(std::string(
            "invalid type: unit variant, expected struct variant RemoteConnectionState::PairingRequired"));
      }
      return Type{*kind, 0};
    }
    const json::object* object = v.if_object();
    // The size test also guards the begin() below, which needs at least one member.
    if (object == nullptr || object->size() != 1) {
      return tl::unexpected(codec::unexpected_type(v, "string or map with a single key"));
    }
    const auto& member = *object->begin();
    // Wrapped in a JSON value because read_enum_name takes one, so the key goes through the same
    // lookup as the string form.
    const json::value name = json::string(member.key());
    auto kind = read_enum_name<RemoteConnectionStateKind>(name, kStateNames);
    if (!kind) return tl::unexpected(kind.error());
    if (*kind != RemoteConnectionStateKind::PairingRequired) {
      // A state without payload may also be written as an object, but only with null:
      // {"connected":null} is accepted, {"connected":1} is not.
      if (!member.value().is_null()) return tl::unexpected(codec::unexpected_type(member.value(), "unit variant"));
      return Type{*kind, 0};
    }
    auto digits =
        fields_read<CodeDigits>(member.value(), "struct variant RemoteConnectionState::PairingRequired");
    if (!digits) return tl::unexpected(digits.error());
    return Type{*kind, digits->code_digits};
  }
  static void put(CompactOut& o, const Type& v) {
    o.writer.varint(static_cast<std::uint32_t>(v.kind));
    if (v.kind == RemoteConnectionStateKind::PairingRequired) o.writer.byte(v.code_digits);
  }
  static CompactResult<Type> get(CompactReader& r) {
    auto index = r.u32();
    if (!index) return tl::unexpected(index.error());
    // Must precede the cast: an index of 7 or more would give a kind with no entry in the name
    // tables, and the writers index those without a check.
    if (*index >= kStateNames.size()) return tl::unexpected(CompactDecodeError::InvalidValue);
    Type state{static_cast<RemoteConnectionStateKind>(*index), 0};
    // The digit byte follows only for this state. Reading it for another one would consume the
    // first byte of whatever comes next.
    if (*index == kPairingRequired) {
      auto digits = r.byte();
      if (!digits) return tl::unexpected(digits.error());
      state.code_digits = *digits;
    }
    return state;
  }
  static void debug(std::string& o, const Type& v) {
    o += kStateDebugNames[static_cast<std::size_t>(v.kind)];
    // Other states print as the bare name; this one as "PairingRequired { code_digits: 6 }".
    if (v.kind != RemoteConnectionStateKind::PairingRequired) return;
    o += " { code_digits: ";
    append_number(o, unsigned{v.code_digits});
    o += " }";
  }
};

// File names on POSIX systems are arbitrary bytes, but JSON text has to be UTF-8, so the main,
// include and library paths are tested before they are written.
bool paths_are_utf8(const i_tarno_compiler::ProjectFileData& data) {
  const auto utf8 = [](const std::filesystem::path& path) { return is_utf8(path.native()); };
  if (data.main && !utf8(*data.main)) return false;
  if (data.include_paths && !std::all_of(data.include_paths->begin(), data.include_paths->end(), utf8)) return false;
  if (data.library_paths) {
    for (const auto& entry : *data.library_paths)
      if (!utf8(entry.second)) return false;
  }
  return true;
}

// Laid out as their own JSON text in both encodings: the compact form carries
// that text as a string.
struct OverridesCodec {
  using Type = i_tarno_compiler::Overrides;
  static constexpr bool missing_is_default = true;
  // Shared by both writers. Nothing is returned exactly when a failure was recorded in `o`, and
  // `put` relies on that when it dereferences the error.
  static std::optional<std::string> written(TextOut& o, const Type& v) {
    if (!paths_are_utf8(v.project)) {
      o.fail("path contains invalid UTF-8 characters");
      return std::nullopt;
    }
    return i_tarno_compiler::write_overrides(v);
  }
  static void text(TextOut& o, const Type& v) {
    // On failure no text is appended, which leaves the output incomplete; the recorded error tells
    // the caller to discard it.
    if (auto json = written(o, v)) o.out += *json;
  }
  static Result<Type> read(const json::value& v) { return named_overrides(v); }
  static void put(CompactOut& o, const Type& v) {
    // A scratch output that only catches the error message, since `written` reports to a TextOut
    // and not to a CompactOut.
    TextOut text;
    auto json = written(text, v);
    if (!json) o.fail(*text.error);
    // An empty string stands in after a failure; encode_compact tests the error and returns no
    // bytes.
    o.writer.string(json ? *json : std::string());
  }
  static CompactResult<Type> get(CompactReader& r) {
    auto text = r.string();
    if (!text) return tl::unexpected(text.error());
    auto overrides = i_tarno_compiler::read_overrides(*text);
    // The reader's own message is dropped, as compact errors are plain codes without text.
    if (!overrides) return tl::unexpected(CompactDecodeError::InvalidValue);
    return std::move(*overrides);
  }
  static void debug(std::string& o, const Type& v) { o += v.debug_string(); }
};

using i_tarno_compiler::TarnoEdition;

// Maps URLs to editions: an object in JSON, and in the compact form a count followed by pairs of
// strings. The map keeps its keys sorted, so equal maps are written identically whatever order
// they were filled in.
struct EditionMap {
  using Type = std::map<std::string, TarnoEdition>;
  static constexpr bool missing_is_default = true;
  static void text(TextOut& o, const Type& v) {
    o.out.push_back('{');
    bool first = true;
    for (const auto& [url, edition] : v) {
      if (!first) o.out.push_back(',');
      first = false;
      append_json_string(o.out, url);
      o.out.push_back(':');
      append_json_string(o.out, edition.to_string());
    }
    o.out.push_back('}');
  }
  static Result<Type> read(const json::value& v) {
    const json::object* map = v.if_object();
    if (map == nullptr) return tl::unexpected(codec::unexpected_type(v, "a map"));
    Type editions;
    for (const auto& entry : *map) {
      // Object keys do not pass through a string reader, so the URL test is made here.
      if (!parses_as_url(entry.key())) return tl::unexpected("invalid URL: " + std::string(entry.key()));
      auto text = codec::read_string(entry.value());
      if (!text) return tl::unexpected(text.error());
      auto edition = TarnoEdition::parse(*text);
      // The field name is put in front because the parse error alone would not tell which part of
      // the configuration was wrong.
      if (!edition) return tl::unexpected("rust_macro_editions: " + edition.error());
      editions[std::string(entry.key())] = *edition;
    }
    return editions;
  }
  static void put(CompactOut& o, const Type& v) {
    o.writer.varint(v.size());
    for (const auto& [url, edition] : v) {
      o.writer.string(url);
      o.writer.string(edition.to_string());
    }
  }
  static CompactResult<Type> get(CompactReader& r) {
    auto count = r.u64();
    if (!count) return tl::unexpected(count.error());
    Type editions;
    // The count is not trusted for any allocation. Each round needs bytes from the frame, so an
    // inflated count ends with EndOfInput once they run out.
    for (std::uint64_t i = 0; i < *count; ++i) {
      auto url = Url::get(r);
      if (!url) return tl::unexpected(url.error());
      auto text = r.string();
      if (!text) return tl::unexpected(text.error());
      auto edition = TarnoEdition::parse(*text);
      if (!edition) return tl::unexpected(CompactDecodeError::InvalidValue);
      // A URL that occurs twice in the frame keeps its last edition.
      editions[std::move(*url)] = *edition;
    }
    return editions;
  }
  static void debug(std::string& o, const Type& v) {
    o.push_back('{');
    bool first = true;
    for (const auto& [url, edition] : v) {
      if (!first) o += ", ";
      first = false;
      debug_string(o, url);
      o += ": ";
      o += edition.to_string();
    }
    o.push_back('}');
  }
};

}  // namespace
}  // namespace codec

template <class M, class F>
  requires std::same_as<std::remove_const_t<M>, PreviewConfig>
void each_field(M& m, F&& f) {
  // The order of these calls is the field order for forms that carry no names, such as a JSON
  // array or a compact frame. Moving or inserting a line breaks peers that expect the old order.
  f(codec::Optional<codec::Bool>{}, std::string_view("hide_ui"), m.hide_ui);
  f(codec::OverridesCodec{}, std::string_view("overrides"), m.overrides);
  f(codec::EditionMap{}, std::string_view("rust_macro_editions"), m.rust_macro_editions);
  f(codec::Bool{}, std::string_view("format_utf8"), m.format_utf8);
}

namespace codec {
namespace {
struct PreviewConfigName {
  static constexpr std::string_view value = "PreviewConfig";
};
using PreviewConfigRecord = Record<PreviewConfig, PreviewConfigName>;
}  // namespace
}  // namespace codec

namespace lsp_to_preview {

#define FIELD CODEC_EACH_FIELD_ENTRY
// The list in lsp_to_preview.def is included three times with different macro definitions. This
// pass generates the visitors: each_field for messages with named fields, each_value for messages
// that wrap one value, and nothing for messages without data. The macros are undefined after each
// pass so that the next can define them anew.
#define LSP_TO_PREVIEW_FIELDS(Name, index, fields)                 \
  template <class M, class F>                                      \
    requires std::same_as<std::remove_const_t<M>, Name>            \
  void each_field(M& m, F&& f) {                                   \
    fields                                                         \
  }
#define LSP_TO_PREVIEW_VALUE(Name, index, type, name, codec)       \
  template <class M, class F>                                      \
    requires std::same_as<std::remove_const_t<M>, Name>            \
  void each_value(M& m, F&& f) {                                   \
    f(codec{}, m.name);                                            \
  }
#define LSP_TO_PREVIEW_UNIT(Name, index)
#include "live-preview/protocol/lsp_to_preview.def"
#undef LSP_TO_PREVIEW_UNIT
#undef LSP_TO_PREVIEW_VALUE
#undef LSP_TO_PREVIEW_FIELDS
#undef FIELD

}  // namespace lsp_to_preview

namespace {

// Second pass: checks at compile time that the index given for each message is the position of its
// type in the variant, so a reordered variant stops the build instead of changing what an index
// means.
#define LSP_TO_PREVIEW_FIELDS(Name, index, fields)                                                          \
  static_assert(std::is_same_v<std::variant_alternative_t<index, LspToPreviewMessage>, lsp_to_preview::Name>);
// Only the name and the index matter to this check, so the other two kinds forward to it with an
// empty field list.
#define LSP_TO_PREVIEW_VALUE(Name, index, type, name, codec) LSP_TO_PREVIEW_FIELDS(Name, index, )
#define LSP_TO_PREVIEW_UNIT(Name, index) LSP_TO_PREVIEW_FIELDS(Name, index, )
#include "live-preview/protocol/lsp_to_preview.def"
#undef LSP_TO_PREVIEW_UNIT
#undef LSP_TO_PREVIEW_VALUE
#undef LSP_TO_PREVIEW_FIELDS

// Third pass: turns each message name into a string. The array is indexed by the variant's index,
// so entries in the .def file must stand in index order.
struct LspToPreviewSet {
  using Message = LspToPreviewMessage;
  static constexpr std::string_view prefix = "LspToPreviewMessage";
  static constexpr std::string_view names[] = {
#define LSP_TO_PREVIEW_FIELDS(Name, index, fields) #Name,
#define LSP_TO_PREVIEW_VALUE(Name, index, type, name, codec) #Name,
#define LSP_TO_PREVIEW_UNIT(Name, index) #Name,
#include "live-preview/protocol/lsp_to_preview.def"
#undef LSP_TO_PREVIEW_UNIT
#undef LSP_TO_PREVIEW_VALUE
#undef LSP_TO_PREVIEW_FIELDS
  };
};
// Catches a message that was added to the variant but not to the list, or the reverse. It compares
// the counts only, not the order.
static_assert(std::size(LspToPreviewSet::names) == std::variant_size_v<LspToPreviewMessage>);

using LspToPreviewCodec = codec::Messages<LspToPreviewSet>;

// Members sorted by name at every level, as the value writer keeps them.
json::value sorted(json::value value) {
  // An explicit stack replaces recursion, so the nesting depth of the value does not use up the
  // call stack.
  std::vector<json::value*> pending{&value};
  while (!pending.empty()) {
    json::value* at = pending.back();
    pending.pop_back();
    if (json::object* object = at->if_object()) {
      std::vector<std::pair<std::string, json::value>> members;
      members.reserve(object->size());
      // Keys are copied and values moved out, because clear() below destroys the members.
      for (auto& member : *object) members.emplace_back(std::string(member.key()), std::move(member.value()));
      std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      object->clear();
      for (auto& [key, member] : members) object->emplace(key, std::move(member));
      // Pointers are collected only after the refill, when the members have their final place.
      // Later rounds change what is inside a member but never add to or remove from this object,
      // so the pointers stay valid.
      for (auto& member : *object) pending.push_back(&member.value());
    } else if (json::array* array = at->if_array()) {
      for (auto& element : *array) pending.push_back(&element);
    }
  }
  return value;
}

}  // namespace

std::string_view message_name(const LspToPreviewMessage& message) { return LspToPreviewSet::names[message.index()]; }

tl::expected<std::string, std::string> to_json_text(const LspToPreviewMessage& message) {
  codec::TextOut out;
  out.out.reserve(128);
  LspToPreviewCodec::text(out, message);
  // The error is tested before the text is used, since a failed writer may leave incomplete JSON
  // behind.
  if (out.error) return tl::unexpected(std::move(*out.error));
  return std::move(out.out);
}

tl::expected<json::value, std::string> to_json_value(const LspToPreviewMessage& message) {
  auto text = to_json_text(message);
  if (!text) return tl::unexpected(text.error());
  json::value value = json::parse(*text);
  if (const auto* configuration = std::get_if<lsp_to_preview::SetConfiguration>(&message)) {
    // The value holds the single-precision factor as the double of equal value.
    if (const auto& factor = configuration->config.overrides.const_scale_factor; factor && std::isfinite(*factor)) {
      // Parsing yields the double nearest to the written digits, which may differ from the float's
      // exact value: digits 1.1 parse to 1.1, while the float 1.1f widens to about 1.10000002.
      value.at("SetConfiguration").at("config").at("overrides").as_object()["const_scale_factor"] =
          static_cast<double>(*factor);
    }
  }
  return sorted(std::move(value));
}

// Turns any failure into null and loses the reason; to_json_value keeps it.
json::value to_json(const LspToPreviewMessage& message) {
  auto value = to_json_value(message);
  return value ? std::move(*value) : json::value(nullptr);
}

json::value to_json(const PreviewConfig& config) {
  codec::TextOut out;
  codec::PreviewConfigRecord::text(out, config);
  // Becomes a JSON null. The test must come before the parse, which would throw on incomplete
  // text.
  if (out.error) return nullptr;
  return json::parse(out.out);
}

// No error test is needed, as the codec for this state never records one.
json::value to_json(const RemoteConnectionState& state) {
  codec::TextOut out;
  codec::ConnectionState::text(out, state);
  return json::parse(out.out);
}

tl::expected<LspToPreviewMessage, std::string> lsp_to_preview_from_json(const json::value& value) {
  return LspToPreviewCodec::read(value);
}

tl::expected<LspToPreviewMessage, std::string> lsp_to_preview_from_json_text(std::string_view text) {
  return read_from_text(text, [](const json::value& value) { return LspToPreviewCodec::read(value); });
}

tl::expected<PreviewConfig, std::string> preview_config_from_json(const json::value& value) {
  return codec::PreviewConfigRecord::read(value);
}

// Accepts the overrides as an object or as an array of values in key order, brings both to an
// object, and passes its text to the compiler's own reader. Thus ["a", "b"] becomes
// {"project":"a","style":"b"} before any value is checked.
tl::expected<i_tarno_compiler::Overrides, std::string> named_overrides(const json::value& value) {
  static constexpr std::array<std::string_view, 8> keys = {
      "project", "style", "embed_resources", "const_scale_factor", "default_translation_context",
      "debug_info", "library_name", "rust_module"};
  json::object object;
  if (const json::array* array = value.if_array()) {
    // Values in key order; those not given are absent.
    if (array->size() > keys.size()) {
      // The bound also protects the loop below, which uses the position to index `keys`.
      return tl::unexpected("invalid length " + std::to_string(array->size()) + ", expected struct Overrides with 8 elements");
    }
    for (std::size_t i = 0; i < array->size(); ++i) object[keys[i]] = (*array)[i];
  } else if (value.is_object()) {
    object = value.get_object();
  } else {
    return tl::unexpected(codec::unexpected_type(value, "struct Overrides"));
  }
  auto overrides = i_tarno_compiler::read_overrides(json::serialize(object));
  if (!overrides) return tl::unexpected("overrides: " + overrides.error().to_string());
  return std::move(*overrides);
}

tl::expected<std::vector<std::uint8_t>, std::string> encode_compact(const LspToPreviewMessage& message) {
  codec::CompactOut out;
  LspToPreviewCodec::put(out, message);
  // Bytes written up to the failure are discarded, so a caller gets a whole message or an error.
  if (out.error) return tl::unexpected(std::move(*out.error));
  return std::move(out.writer.bytes);
}

CompactResult<LspToPreviewMessage> decode_lsp_to_preview(std::span<const std::uint8_t> frame) {
  return LspToPreviewCodec::get(frame);
}

std::string debug_text(const LspToPreviewMessage& message) { return LspToPreviewCodec::debug(message); }

}  // namespace i_tarno_live_preview::protocol
