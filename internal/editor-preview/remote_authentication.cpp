/*
 * Runs the pairing dialogue as one coroutine, with the viewer's messages choosing each step.
 * authenticate waits for the viewer to open, announces the stored token's id if there is one, then
 * loops: a code request or a token challenge leads into run_exchange, an acceptance without keys
 * leads into confirm_unpaired. Waits on the viewer alone and sends race against a shared deadline,
 * while waits on the user race against the viewer's stream instead. A refused code or token keeps
 * the loop going; other refusals, timeouts and a closed stream end it with an error.
 */
#include "editor-preview/remote_authentication.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

namespace i_tarno_editor_preview {

namespace pairing = i_tarno_live_preview::protocol::pairing;
namespace protocol = i_tarno_live_preview::protocol;

namespace asio = boost::asio;
using protocol::LspToPreviewMessage;
using protocol::PreviewToLspMessage;
namespace to_viewer = protocol::lsp_to_preview;
namespace from_viewer = protocol::preview_to_lsp;

std::string AuthenticationError::text() const {
  switch (kind) {
    case Kind::PairingCancelled:
      return "Pairing cancelled";
    case Kind::ConnectionCancelled:
      return "Connection cancelled";
    case Kind::Rejected:
      return pairing::display_text(rejection);
    case Kind::Failed:
      return message;
  }
  return message;
}

namespace {

AuthenticationError failed(std::string message) { return {AuthenticationError::Kind::Failed, {}, std::move(message)}; }
AuthenticationError rejected(pairing::PairingRejection reason) {
  return {AuthenticationError::Kind::Rejected, reason, {}};
}

// The awaited value, or none when the deadline passes first (the wait is then dropped).
template <class T>
asio::awaitable<std::optional<T>> before(Deadline deadline, asio::awaitable<T> operation) {
  // The deadline is a point in time, not a duration, so consecutive waits given the same one share
  // a single time budget.
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  using namespace asio::experimental::awaitable_operators;
  // The first side to finish cancels the other, and the race returns once both have ended. An
  // operation that ignores cancellation would therefore hold up the timeout.
  auto result = co_await (std::move(operation) || timer.async_wait(asio::use_awaitable));
  if (result.index() == 0) co_return std::move(std::get<0>(result));
  co_return std::nullopt;
}

// False as well when the reason holds another alternative of the variant.
bool is_simple(const pairing::PairingRejection& reason, pairing::SimpleRejection which) {
  const auto* simple = std::get_if<pairing::SimpleRejection>(&reason);
  return simple != nullptr && *simple == which;
}

// A view without a copy: the text must outlive its use.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The user's answer in a box of its own, so that racing it against the viewer
// gives two alternatives rather than the answer's variant spread out.
struct Answered {
  // Asio's || merges a variant operand into its own result. Unboxed, the three answers would take
  // indices 0 to 2 and the viewer index 3; boxed, the user is 0 and the viewer 1.
  PairingAnswer answer;
};
asio::awaitable<Answered> answered(asio::awaitable<PairingAnswer> answer) {
  // Awaited apart from the braces: a suspension inside an aggregate's
  // initialiser destroys its temporaries twice with this compiler.
  PairingAnswer given = co_await std::move(answer);
  co_return Answered{std::move(given)};
}

}  // namespace

asio::awaitable<std::optional<PreviewToLspMessage>> next_message(ViewerReceiver& receiver) {
  while (true) {
    std::optional<Frame> frame = co_await receiver.receive();
    if (!frame) co_return std::nullopt;
    if (frame->text) {
      spdlog::warn("Ignoring text message from remote viewer: {}",
                   std::string_view(reinterpret_cast<const char*>(frame->bytes.data()), frame->bytes.size()));
      continue;
    }
    auto message = protocol::decode_compact(frame->bytes);
    if (!message) {
      spdlog::error("Failed decoding message from remote viewer: {}", protocol::to_string(message.error()));
      // Callers cannot tell this from a closed stream, so a message that does not decode ends the
      // pairing with the same text.
      co_return std::nullopt;
    }
    co_return std::move(*message);
  }
}

asio::awaitable<tl::expected<PreviewToLspMessage, std::string>> next_handshake_message(ViewerReceiver& receiver,
                                                                                       Deadline deadline) {
  auto message = co_await before(deadline, next_message(receiver));
  // Two layers of optional: the outer one is empty when the deadline passed, the inner one when
  // the stream gave no message.
  if (!message) co_return tl::unexpected(std::string("The viewer stopped responding during pairing"));
  if (!*message) co_return tl::unexpected(std::string("The viewer closed the connection during pairing"));
  co_return std::move(**message);
}

asio::awaitable<tl::expected<void, std::string>> send_message(ViewerSender& sender, const LspToPreviewMessage& message,
                                                              Deadline deadline) {
  auto bytes = protocol::encode_compact(message);
  if (!bytes) {
    co_return tl::unexpected("Failed encoding " + protocol::debug_text(message) + ": " + bytes.error());
  }
  auto sent = co_await before(deadline, sender.send_binary(std::move(*bytes)));
  // Again two layers: no value means the deadline passed, an error inside means the send itself
  // failed.
  if (!sent) co_return tl::unexpected(std::string("Sending to the viewer timed out during pairing"));
  if (!*sent) co_return tl::unexpected("Failed sending to the viewer: " + sent->error());
  co_return tl::expected<void, std::string>();
}

asio::awaitable<tl::expected<ExchangeResult, std::string>> run_exchange(pairing::Handshake handshake,
                                                                        const pairing::Element& viewer_element,
                                                                        ViewerSender& sender,
                                                                        ViewerReceiver& receiver, Deadline deadline) {
  to_viewer::PairingResponse response;
  // Must be read before finish, which consumes the handshake.
  response.element = handshake.element();
  auto keys = std::move(handshake).finish(viewer_element);
  if (!keys) co_return tl::unexpected(std::string("The viewer sent a malformed handshake"));
  response.confirmation = keys->own_confirmation();
  auto sent = co_await send_message(sender, response, deadline);
  // The copy of the confirmation in the response is overwritten before the send result is looked
  // at, so the failure path does it too.
  pairing::SecretBytes<32> wipe_response;
  response.confirmation = wipe_response.bytes;
  if (!sent) co_return tl::unexpected(sent.error());
  auto answer = co_await next_handshake_message(receiver, deadline);
  if (!answer) co_return tl::unexpected(answer.error());
  if (auto* confirm = std::get_if<from_viewer::PairingConfirm>(&*answer)) {
    // The keys leave this function only after the viewer's confirmation matches them.
    if (!keys->confirms(confirm->confirmation)) {
      co_return tl::unexpected(std::string("The viewer could not confirm the pairing"));
    }
    co_return ExchangeResult(Paired{std::move(*keys)});
  }
  if (auto* refusal = std::get_if<from_viewer::PairingRejected>(&*answer)) {
    // A refusal is returned as a result, not an error, so that the caller can read its reason and
    // decide whether to try again.
    co_return ExchangeResult(Rejected{refusal->reason});
  }
  co_return tl::unexpected("The viewer sent an unexpected " + protocol::debug_text(*answer) + " during pairing");
}

namespace {

// Waits without a deadline until the user answers or the viewer's stream ends. Viewer messages
// that arrive meanwhile do not settle the question.
asio::awaitable<tl::expected<AuthenticationOutcome, AuthenticationError>> confirm_unpaired(const Prompt& prompt,
                                                                                          ViewerReceiver& receiver) {
  std::optional<PreviewToLspMessage> held;
  // The user's answer and the viewer's stream race; a message from the viewer
  // restarts the race with the same prompt still open.
  auto answer = answered(prompt(UnpairedWarning{}));
  while (true) {
    using namespace asio::experimental::awaitable_operators;
    auto result = co_await (std::move(answer) || next_message(receiver));
    if (result.index() == 0) {
      // The two other answers, a typed code or a cancel, both count as cancelling the connection.
      if (std::holds_alternative<AcceptUnpaired>(std::get<0>(result).answer)) co_return AuthenticationOutcome(Unpaired{std::move(held)});
      co_return tl::unexpected(AuthenticationError{AuthenticationError::Kind::ConnectionCancelled, {}, {}});
    }
    auto& message = std::get<1>(result);
    if (!message) co_return tl::unexpected(failed("The viewer closed the connection while waiting for the user"));
    const auto* request = std::get_if<from_viewer::RequestState>(&*message);
    // Keeps the first state request that lists no files and hands it back in the outcome, so the
    // caller can still answer it after the user accepts. Later ones and other messages are logged
    // and dropped.
    if (request != nullptr && request->files.empty() && !held) {
      held = std::move(*message);
    } else {
      spdlog::debug("Ignoring {} while the user decides", protocol::debug_text(*message));
    }
    // The lost race has used up and cancelled the previous wait, so a new one is needed. The
    // prompt callback must accept being called repeatedly for the same question.
    answer = answered(prompt(UnpairedWarning{}));
  }
}

}  // namespace

asio::awaitable<tl::expected<AuthenticationOutcome, AuthenticationError>> authenticate(
    ViewerSender& sender, ViewerReceiver& receiver, std::optional<StoredToken> stored, Prompt prompt,
    TokenUpdate update_token, Timing timing) {
  // Covers the opening message, the hello and the viewer's replies together; it is renewed only
  // around a typed code.
  Deadline deadline = Clock::now() + timing.deadline;
  auto first = co_await next_handshake_message(receiver, deadline);
  if (!first) co_return tl::unexpected(failed(first.error()));
  if (!std::holds_alternative<from_viewer::PairingReady>(*first)) {
    co_return tl::unexpected(failed("The viewer did not start the pairing handshake"));
  }
  to_viewer::PairingHello hello;
  if (stored) hello.token = stored->id;
  // Remembered apart from the token, because forget_token empties `stored` while the fact that a
  // token was announced still matters for the acceptance check below.
  const bool announced = stored.has_value();
  if (auto sent = co_await send_message(sender, hello, deadline); !sent) co_return tl::unexpected(failed(sent.error()));

  // Clears both the local copy and, through the callback, the one kept for the viewer, so neither
  // this loop nor a later connection uses it again.
  const auto forget_token = [&] {
    stored.reset();
    update_token(std::nullopt);
  };

  while (true) {
    auto message = co_await next_handshake_message(receiver, deadline);
    if (!message) co_return tl::unexpected(failed(message.error()));

    if (auto* required = std::get_if<from_viewer::PairingRequired>(&*message)) {
      const pairing::Element viewer_element = required->element;
      using namespace asio::experimental::awaitable_operators;
      // No deadline here: the user may take as long as the viewer allows. The viewer's stream is
      // watched at the same time so that its refusal or disconnect ends the wait.
      auto answer = co_await (answered(prompt(CodeRequest{required->attempts_left, required->expires_in_seconds,
                                                          required->code_digits})) ||
                              next_message(receiver));
      if (answer.index() == 1) {
        auto& viewer = std::get<1>(answer);
        if (viewer) {
          // A message from the viewer at this point ends the pairing, whatever it is; a refusal
          // also keeps its reason.
          if (auto* refusal = std::get_if<from_viewer::PairingRejected>(&*viewer)) co_return tl::unexpected(rejected(refusal->reason));
        }
        co_return tl::unexpected(failed("The viewer closed the connection while waiting for the code"));
      }
      const auto* typed = std::get_if<TypedCode>(&std::get<0>(answer).answer);
      // Null for each answer that is not a code, so accepting an unpaired connection here also
      // cancels.
      if (typed == nullptr) co_return tl::unexpected(AuthenticationError{AuthenticationError::Kind::PairingCancelled, {}, {}});
      auto handshake = pairing::Handshake::start(pairing::kCodePrefix, bytes_of(typed->code));
      if (!handshake) co_return tl::unexpected(failed(handshake.error()));
      // Restarted because typing used up the old budget. With the default of 10 seconds, a user
      // who needs 40 seconds still leaves the exchange its full 10.
      deadline = Clock::now() + timing.deadline;
      auto result = co_await run_exchange(std::move(*handshake), viewer_element, sender, receiver, deadline);
      if (!result) co_return tl::unexpected(failed(result.error()));
      if (auto* paired = std::get_if<Paired>(&*result)) {
        // Filled and handed to the callback before the keys are moved into the outcome.
        StoredToken token;
        token.id = paired->keys.token_id.bytes;
        token.token = paired->keys.reconnect_token;
        update_token(std::move(token));
        co_return AuthenticationOutcome(std::move(*paired));
      }
      const auto& reason = std::get<Rejected>(*result).reason;
      // A wrong code is the one refusal that allows another try: the loop waits for the viewer's
      // next code request, which carries the new number of attempts left. Other reasons are final.
      if (!is_simple(reason, pairing::SimpleRejection::BadCode)) co_return tl::unexpected(rejected(reason));
      deadline = Clock::now() + timing.deadline;
      continue;
    }

    if (auto* challenge = std::get_if<from_viewer::PairingTokenChallenge>(&*message)) {
      // Also reached when the token was announced but has since been forgotten after a refusal.
      if (!stored) co_return tl::unexpected(failed("The viewer opened an exchange for a token we never announced"));
      auto handshake = pairing::Handshake::start(pairing::kTokenPrefix, stored->token.bytes);
      if (!handshake) co_return tl::unexpected(failed(handshake.error()));
      auto result = co_await run_exchange(std::move(*handshake), challenge->element, sender, receiver, deadline);
      if (!result) co_return tl::unexpected(failed(result.error()));
      // A reconnect keeps the stored token: the next one uses it again.
      if (auto* paired = std::get_if<Paired>(&*result)) co_return AuthenticationOutcome(std::move(*paired));
      const auto& reason = std::get<Rejected>(*result).reason;
      // A refused token is dropped and the loop goes on, so the viewer can ask for a code instead.
      // The deadline is not renewed for this.
      if (!is_simple(reason, pairing::SimpleRejection::BadToken)) co_return tl::unexpected(rejected(reason));
      forget_token();
      continue;
    }

    if (std::holds_alternative<from_viewer::PairingAccepted>(*message)) {
      // Once a token was announced, an acceptance without an exchange is an error, even after that
      // token was refused. The user is asked about an unpaired connection only if none was
      // announced.
      if (announced) {
        forget_token();
        co_return tl::unexpected(failed("The viewer skipped the reconnect exchange"));
      }
      co_return co_await confirm_unpaired(prompt, receiver);
    }

    if (auto* refusal = std::get_if<from_viewer::PairingRejected>(&*message)) {
      // The same refusals can arrive outside an exchange and are treated alike: a bad code waits
      // on, a bad token is forgotten first, the rest end the pairing.
      if (is_simple(refusal->reason, pairing::SimpleRejection::BadCode)) continue;
      if (is_simple(refusal->reason, pairing::SimpleRejection::BadToken)) {
        forget_token();
        continue;
      }
      co_return tl::unexpected(rejected(refusal->reason));
    }

    // An ignored message does not extend the deadline, so a stream of them cannot keep the loop
    // alive.
    spdlog::warn("Ignoring {} during pairing", protocol::debug_text(*message));
  }
}

}  // namespace i_tarno_editor_preview
