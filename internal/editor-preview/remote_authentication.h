// The editor's side of the pairing exchange with a remote viewer: the viewer
// opens it, the editor announces a reconnect token or none, then either both
// run the handshake (with the code the user types, or the token), or the
// user accepts an unsealed connection. Runs as one task on the server's
// single-threaded executor; the websocket halves are the caller's, lent here.
//
// Nothing of the exchange's secrets reaches a log line: messages are logged
// in their debug form, which shows elements and confirmations by length only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <tl/expected.hpp>

#include "live-preview/protocol/pairing.h"
#include "live-preview/protocol/preview_to_lsp.h"

namespace i_tarno_editor_preview {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// One websocket message from the viewer.
struct Frame {
  bool text = false;
  std::vector<std::uint8_t> bytes;
};

// The sending half: one binary message, accepted and flushed, or the error's text.
class ViewerSender {
 public:
  virtual ~ViewerSender() = default;
  virtual boost::asio::awaitable<tl::expected<void, std::string>> send_binary(std::vector<std::uint8_t> bytes) = 0;
};

// The receiving half: the next message, or none once the viewer closed the
// connection, the stream ended or failed. Must honour cancellation: a wait
// that loses a race against a deadline or the user is dropped.
class ViewerReceiver {
 public:
  virtual ~ViewerReceiver() = default;
  virtual boost::asio::awaitable<std::optional<Frame>> receive() = 0;
};

// The reconnect token the editor keeps for a viewer.
struct StoredToken {
  i_tarno_live_preview::protocol::pairing::TokenId id{};
  i_tarno_live_preview::protocol::pairing::SecretBytes<32> token;
};

struct CodeRequest {
  std::uint8_t attempts_left = 0;
  std::uint16_t expires_in_seconds = 0;
  std::uint8_t code_digits = 0;
};
struct UnpairedWarning {};
using PromptKind = std::variant<CodeRequest, UnpairedWarning>;

struct TypedCode {
  std::string code;
};
struct AcceptUnpaired {};
struct CancelPairing {};
using PairingAnswer = std::variant<TypedCode, AcceptUnpaired, CancelPairing>;

// The user's next answer to a prompt; dropped when the viewer decides first.
using Prompt = std::function<boost::asio::awaitable<PairingAnswer>(PromptKind)>;
// Stores the token for the viewer, or forgets it (none).
using TokenUpdate = std::function<void(std::optional<StoredToken>)>;

struct Paired {
  i_tarno_live_preview::protocol::pairing::PairingKeys keys;
};
struct Unpaired {
  std::optional<i_tarno_live_preview::protocol::PreviewToLspMessage> held;
};
using AuthenticationOutcome = std::variant<Paired, Unpaired>;

struct AuthenticationError {
  enum class Kind { PairingCancelled, ConnectionCancelled, Rejected, Failed };
  Kind kind = Kind::Failed;
  i_tarno_live_preview::protocol::pairing::PairingRejection rejection;  // of Rejected
  std::string message;                  // of Failed
  // "Pairing cancelled", "Connection cancelled", the rejection's display text, or the message.
  std::string text() const;
};

struct Timing {
  // Every wait and send of the exchange; shorter in tests.
  std::chrono::milliseconds deadline = std::chrono::seconds(10);
};

boost::asio::awaitable<tl::expected<AuthenticationOutcome, AuthenticationError>> authenticate(
    ViewerSender& sender, ViewerReceiver& receiver, std::optional<StoredToken> stored, Prompt prompt,
    TokenUpdate update_token, Timing timing = {});

struct Rejected {
  i_tarno_live_preview::protocol::pairing::PairingRejection reason;
};
using ExchangeResult = std::variant<Paired, Rejected>;

// Finishes the handshake against the viewer's element, sends the response
// and checks the viewer's confirmation, all before `deadline`.
boost::asio::awaitable<tl::expected<ExchangeResult, std::string>> run_exchange(
    i_tarno_live_preview::protocol::pairing::Handshake handshake,
    const i_tarno_live_preview::protocol::pairing::Element& viewer_element, ViewerSender& sender,
    ViewerReceiver& receiver, Deadline deadline);

// The next message that decodes; text frames are logged and skipped; none at
// the end of the stream or for a frame that does not decode.
boost::asio::awaitable<std::optional<i_tarno_live_preview::protocol::PreviewToLspMessage>> next_message(
    ViewerReceiver& receiver);
boost::asio::awaitable<tl::expected<i_tarno_live_preview::protocol::PreviewToLspMessage, std::string>>
next_handshake_message(ViewerReceiver& receiver, Deadline deadline);
boost::asio::awaitable<tl::expected<void, std::string>> send_message(
    ViewerSender& sender, const i_tarno_live_preview::protocol::LspToPreviewMessage& message, Deadline deadline);

}  // namespace i_tarno_editor_preview
