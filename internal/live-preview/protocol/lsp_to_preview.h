// Messages from the language server to a preview; the interfaces of the
// connections that carry them are in `preview_connections.h`.
//
// The JSON form is the one of the child's standard input and of the editor's
// preview notification: externally tagged, every field written (null when
// absent), byte sequences as arrays of numbers.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>
#include <tl/expected.hpp>

#include "compiler/loader/project_file.h"
#include "compiler/syntax/tarno_edition.h"
#include "live-preview/protocol/compact.h"
#include "live-preview/protocol/pairing_types.h"
#include "live-preview/protocol/preview_target.h"

namespace i_tarno_live_preview::protocol {

// A document URL with the editor's version of it.
struct VersionedUrl {
  std::string url;
  std::optional<std::int32_t> version;
  bool operator==(const VersionedUrl&) const = default;
};

// A document and, optionally, one component in it.
struct PreviewComponent {
  std::string url;
  std::optional<std::string> component;
  bool operator==(const PreviewComponent&) const = default;
};

// The configuration a preview compiles with.
struct PreviewConfig {
  std::optional<bool> hide_ui;
  i_tarno_compiler::Overrides overrides;
  // The edition each open host-language source's macro declares, by URL.
  std::map<std::string, i_tarno_compiler::TarnoEdition> rust_macro_editions;
  // Positions exchanged with the editor count UTF-8 bytes (else UTF-16 units).
  bool format_utf8 = false;

  // Every field: a preview rebuilds when any of them changes, a new one included.
  bool operator==(const PreviewConfig&) const = default;
};

enum class RemoteConnectionStateKind {
  Disconnected,
  Connecting,
  Reconnecting,
  PairingRequired,
  UnpairedWarning,
  Connected,
  Failed
};
struct RemoteConnectionState {
  RemoteConnectionStateKind kind = RemoteConnectionStateKind::Disconnected;
  std::uint8_t code_digits = 0;  // of PairingRequired only
  bool operator==(const RemoteConnectionState&) const = default;
};

namespace lsp_to_preview {

#define FIELD(type, name, codec) type name{};
#define LSP_TO_PREVIEW_FIELDS(Name, index, fields) \
  struct Name {                                   \
    fields                                        \
  };
#define LSP_TO_PREVIEW_VALUE(Name, index, type, name, codec) \
  struct Name {                                             \
    type name{};                                            \
  };
#define LSP_TO_PREVIEW_UNIT(Name, index) \
  struct Name {};
#include "live-preview/protocol/lsp_to_preview.def"
#undef LSP_TO_PREVIEW_UNIT
#undef LSP_TO_PREVIEW_VALUE
#undef LSP_TO_PREVIEW_FIELDS
#undef FIELD

}  // namespace lsp_to_preview

// In the order of the variant tags of the compact form (checked against the
// list where the codecs expand it).
using LspToPreviewMessage =
    std::variant<lsp_to_preview::InvalidateContents, lsp_to_preview::ForgetFile, lsp_to_preview::SetContents,
                 lsp_to_preview::SetConfiguration, lsp_to_preview::SetUserSettings, lsp_to_preview::ShowPreview,
                 lsp_to_preview::HighlightFromEditor, lsp_to_preview::RemoteConnectionState, lsp_to_preview::Quit,
                 lsp_to_preview::Ping, lsp_to_preview::OpenProject, lsp_to_preview::PairingHello,
                 lsp_to_preview::PairingResponse>;

// The variant's name ("SetContents", ...).
std::string_view message_name(const LspToPreviewMessage& message);

// The compact JSON text, members in declaration order, no line break. Fails
// only for a project path that is not UTF-8.
tl::expected<std::string, std::string> to_json_text(const LspToPreviewMessage& message);
// The same shapes as a JSON value whose objects keep their members sorted by
// name; 32-bit floats held as the double of equal value.
tl::expected<boost::json::value, std::string> to_json_value(const LspToPreviewMessage& message);
// The value form for the editor's notification; a message that cannot be
// written (a non-UTF-8 project path) becomes null.
boost::json::value to_json(const LspToPreviewMessage& message);
boost::json::value to_json(const PreviewConfig& config);
boost::json::value to_json(const RemoteConnectionState& state);

// The readers of those forms: fields in any order or as an array in
// declaration order, unknown fields skipped, optional ones missing. Input
// they refuse comes back as a text naming what did not fit.
tl::expected<LspToPreviewMessage, std::string> lsp_to_preview_from_json(const boost::json::value& value);
// Exactly one JSON text, whitespace at most around it.
tl::expected<LspToPreviewMessage, std::string> lsp_to_preview_from_json_text(std::string_view text);
tl::expected<PreviewConfig, std::string> preview_config_from_json(const boost::json::value& value);
// The "overrides" member of a configuration: an object, or an array in key
// order that may stop early.
tl::expected<i_tarno_compiler::Overrides, std::string> named_overrides(const boost::json::value& value);

// The compact binary form towards remote viewers; fails like the JSON writer.
tl::expected<std::vector<std::uint8_t>, std::string> encode_compact(const LspToPreviewMessage& message);
CompactResult<LspToPreviewMessage> decode_lsp_to_preview(std::span<const std::uint8_t> frame);

// "SetContents { url: VersionedUrl { url: \"file:///a\", version: Some(3) }, contents: <3 bytes> }":
// for log lines; secrets and byte contents show their length only.
std::string debug_text(const LspToPreviewMessage& message);

}  // namespace i_tarno_live_preview::protocol
