// Messages from a preview to the language server, and their JSON form: one
// compact JSON text per message on the preview child's output, and the
// parameters of the `tarno/preview_to_lsp` notification of an editor-hosted
// preview.
//
// The reader accepts what the writer produces and more: fields in any order
// or as an array in declaration order, unknown fields skipped, optional ones
// missing. It never throws; a message it refuses comes back as a text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <tl/expected.hpp>

#include "common/protocol/records.h"
#include "live-preview/protocol/compact.h"
#include "live-preview/protocol/lsp_to_preview.h"
#include "live-preview/protocol/pairing_types.h"
#include "live-preview/protocol/preview_target.h"

namespace i_tarno_live_preview::protocol {

namespace preview_to_lsp {


struct SourceLocation {
  std::string path;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

#define FIELD(type, name, codec) type name{};
#define PREVIEW_TO_LSP_FIELDS(Name, index, fields) \
  struct Name {                                   \
    fields                                        \
  };
#define PREVIEW_TO_LSP_VALUE(Name, index, type, name, codec) \
  struct Name {                                             \
    type name{};                                            \
  };
#define PREVIEW_TO_LSP_UNIT(Name, index) \
  struct Name {};
#include "live-preview/protocol/preview_to_lsp.def"
#undef PREVIEW_TO_LSP_UNIT
#undef PREVIEW_TO_LSP_VALUE
#undef PREVIEW_TO_LSP_FIELDS
#undef FIELD

}  // namespace preview_to_lsp

// In declaration order: the order is the message's tag in the compact form.
using PreviewToLspMessage = std::variant<
    preview_to_lsp::Diagnostics, preview_to_lsp::ShowDocument, preview_to_lsp::PreviewTypeChanged,
    preview_to_lsp::RequestState, preview_to_lsp::UpdateUserSettings, preview_to_lsp::SendWorkspaceEdit,
    preview_to_lsp::SendShowMessage, preview_to_lsp::TelemetryEvent, preview_to_lsp::DebugMessage,
    preview_to_lsp::ConnectRemote, preview_to_lsp::DisconnectRemote, preview_to_lsp::SubmitPairingCode,
    preview_to_lsp::CancelPairing, preview_to_lsp::AcceptUnpairedConnection, preview_to_lsp::Pong,
    preview_to_lsp::RequestPreview, preview_to_lsp::PairingReady, preview_to_lsp::PairingRequired,
    preview_to_lsp::PairingTokenChallenge, preview_to_lsp::PairingConfirm, preview_to_lsp::PairingAccepted,
    preview_to_lsp::PairingRejected, preview_to_lsp::Exited, preview_to_lsp::ClearHighlight,
    preview_to_lsp::HighlightInRunPreview, preview_to_lsp::ConnectSerial>;

// The variant's name ("Diagnostics", ...).
std::string_view message_name(const PreviewToLspMessage& message);

boost::json::value to_json(const PreviewToLspMessage& message);
// The compact JSON text, without a line break. Fails only for a debug
// message whose location path is not UTF-8.
tl::expected<std::string, std::string> to_json_text(const PreviewToLspMessage& message);

tl::expected<PreviewToLspMessage, std::string> preview_to_lsp_from_json(const boost::json::value& value);
// Exactly one JSON text, whitespace at most around it.
tl::expected<PreviewToLspMessage, std::string> preview_to_lsp_from_json_text(std::string_view text);

// One frame of a remote viewer in the compact binary form. The frame's end is
// not checked: a message followed by more bytes reads as the message.
CompactResult<PreviewToLspMessage> decode_compact(std::span<const std::uint8_t> frame);
// The writer of the same form; fails for what the form cannot carry (a
// telemetry object with members, document changes of a workspace edit).
tl::expected<std::vector<std::uint8_t>, std::string> encode_compact(const PreviewToLspMessage& message);

// "Pong", "ConnectSerial { port: \"/dev/ttyACM0\" }", "TelemetryEvent({...})":
// for log lines; pairing elements and confirmations show their length only.
std::string debug_text(const PreviewToLspMessage& message);

}  // namespace i_tarno_live_preview::protocol
