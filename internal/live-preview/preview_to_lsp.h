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
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <tl/expected.hpp>

#include "common/protocol/records.h"
#include "live-preview/lsp_to_preview.h"
#include "live-preview/preview_target.h"

namespace i_tarno_live_preview::protocol {

namespace pairing {

using Element = std::vector<std::uint8_t>;
using Confirmation = std::array<std::uint8_t, 32>;

struct TooSoon {
  std::uint16_t retry_after_seconds = 0;
  bool operator==(const TooSoon&) const = default;
};
enum class SimpleRejection { BadCode, BadToken, Expired, TooManyAttempts, Busy };
using PairingRejection = std::variant<SimpleRejection, TooSoon>;

// "Incorrect pairing code", ..., "Try again in less than 5s".
std::string display_text(const PairingRejection& rejection);

}  // namespace pairing

namespace preview_to_lsp {

namespace lsp = i_tarno_common::protocol;

struct SourceLocation {
  std::string path;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

struct Diagnostics {
  std::string uri;
  std::optional<std::int32_t> version;
  std::vector<lsp::Diagnostic> diagnostics;
};
struct ShowDocument {
  std::string file;
  lsp::Range selection;
  bool take_focus = false;
};
struct PreviewTypeChanged {
  PreviewTarget target = PreviewTarget::ChildProcess;
};
struct RequestState {
  std::vector<std::string> files;
  std::vector<std::string> settings;
};
struct UpdateUserSettings {
  std::string name;
  std::string contents;
};
struct SendWorkspaceEdit {
  std::optional<std::string> label;
  boost::json::value edit;  // the protocol's WorkspaceEdit, passed on as it came
};
struct SendShowMessage {
  lsp::ShowMessageParams message;
};
struct TelemetryEvent {
  boost::json::object data;
};
struct DebugMessage {
  std::optional<SourceLocation> location;
  std::string message;
};
struct ConnectRemote {
  std::vector<std::string> addresses;
  std::uint16_t port = 0;
};
struct DisconnectRemote {};
struct SubmitPairingCode {
  std::string code;
};
struct CancelPairing {};
struct AcceptUnpairedConnection {};
struct Pong {};
struct RequestPreview {
  PreviewComponent component;
};
struct PairingReady {};
struct PairingRequired {
  std::uint8_t attempts_left = 0;
  std::uint16_t expires_in_seconds = 0;
  std::uint8_t code_digits = 0;
  pairing::Element element;
};
struct PairingTokenChallenge {
  pairing::Element element;
};
struct PairingConfirm {
  pairing::Confirmation confirmation{};
};
struct PairingAccepted {};
struct PairingRejected {
  pairing::PairingRejection reason;
};
struct Exited {};
struct ClearHighlight {};
struct HighlightInRunPreview {
  std::optional<std::string> url;
  std::uint32_t offset = 0;
};
struct ConnectSerial {
  std::string port;
};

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
// The compact JSON text, without a line break.
std::string to_json_text(const PreviewToLspMessage& message);

tl::expected<PreviewToLspMessage, std::string> preview_to_lsp_from_json(const boost::json::value& value);
// Exactly one JSON text, whitespace at most around it.
tl::expected<PreviewToLspMessage, std::string> preview_to_lsp_from_json_text(std::string_view text);

}  // namespace i_tarno_live_preview::protocol
