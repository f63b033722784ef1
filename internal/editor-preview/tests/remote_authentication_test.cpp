/*
 * Runs authenticate() against a scripted viewer, with two in-memory frame queues in place of the
 * websocket and one io_context driving both sides. Exchange owns the queues and gives the viewer
 * scripts their send and receive helpers; its run() starts the editor's coroutine and the script
 * together and blocks until the context has no work left. The editor's side leaves its result in
 * outcome, the prompts it raised in prompts and the changes to the stored token in token_updates.
 * Tests fill in answers before run() and read the other fields after it.
 */
#include "editor-preview/remote_authentication.h"

#include <gtest/gtest.h>

#include <deque>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "live-preview/protocol/tests/viewer_side.h"

namespace i_tarno_editor_preview {

namespace pairing = i_tarno_live_preview::protocol::pairing;
namespace protocol = i_tarno_live_preview::protocol;
namespace {

namespace asio = boost::asio;
namespace to_viewer = protocol::lsp_to_preview;
namespace from_viewer = protocol::preview_to_lsp;
// One direction of the test's websocket: frames queued at once, a waiting
// reader woken by a timer's cancellation (which also honours a reader that
// loses a race and is cancelled itself).
struct FrameQueue {
  // The expiry is the furthest time point there is, so a wait on this timer ends through a
  // cancellation and not through time passing.
  explicit FrameQueue(asio::io_context& context) : signal(context, asio::steady_timer::time_point::max()) {}
  // The frame must be in the queue before the cancellation, since the woken reader tests the queue
  // again. With no reader waiting the cancellation does nothing, and the next pop() finds the
  // frame without suspending.
  void push(Frame frame) {
    frames.push_back(std::move(frame));
    signal.cancel();
  }
  // Closing drops nothing: frames queued earlier are still handed out, and only then does pop()
  // report the end.
  void close() {
    closed = true;
    signal.cancel();
  }
  asio::awaitable<std::optional<Frame>> pop() {
    // A loop and not a single test, because a wake-up tells only that something changed; the
    // queue's state decides whether to go on waiting.
    while (frames.empty() && !closed) {
      boost::system::error_code error;
      // A cancelled wait completes with an error, which is the normal wake-up here. Redirecting it
      // into a variable keeps it from being thrown.
      co_await signal.async_wait(asio::redirect_error(asio::use_awaitable, error));
      // The timer's error looks the same for a push and for a reader that was itself cancelled, so
      // the coroutine's own cancellation state tells them apart. A cancelled reader leaves the
      // frames in place for the next one.
      if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) {
        co_return std::nullopt;
      }
    }
    // Reached with an empty queue only after close(): nullopt stands for the end of the
    // connection.
    if (frames.empty()) co_return std::nullopt;
    Frame frame = std::move(frames.front());
    frames.pop_front();
    co_return frame;
  }
  std::deque<Frame> frames;
  bool closed = false;
  asio::steady_timer signal;
};

struct ChannelSender final : ViewerSender {
  explicit ChannelSender(FrameQueue& out) : out(out) {}
  asio::awaitable<tl::expected<void, std::string>> send_binary(std::vector<std::uint8_t> bytes) override {
    // A closed queue refuses the frame and reports an error, as a dropped connection would,
    // instead of queueing bytes nobody reads.
    if (out.closed) co_return tl::unexpected(std::string("the viewer is gone"));
    Frame frame{false, std::move(bytes)};
    out.push(std::move(frame));
    co_return tl::expected<void, std::string>();
  }
  // Held by reference: the queue must outlive the sender. In Exchange it does, being declared
  // earlier.
  FrameQueue& out;
};

struct ChannelReceiver final : ViewerReceiver {
  explicit ChannelReceiver(FrameQueue& in) : in(in) {}
  // Not a coroutine itself: it passes on the awaitable of pop(), so a cancellation of the caller
  // reaches the wait there.
  asio::awaitable<std::optional<Frame>> receive() override { return in.pop(); }
  FrameQueue& in;
};

// A view of the same bytes, not a copy: the text must outlive the span. The callers pass string
// literals, which do.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One pairing exchange between the editor and a viewer script of the test.
struct Exchange {
  // Declared first because the timers of both queues are built on it; members are destroyed in
  // reverse order, so the timers go before their context.
  asio::io_context context;
  FrameQueue to_editor{context};
  FrameQueue to_viewer{context};
  // The queues are named after their reader, so the editor sends into to_viewer and receives from
  // to_editor.
  ChannelSender editor_sender{to_viewer};
  ChannelReceiver editor_receiver{to_editor};
  std::vector<PromptKind> prompts;
  std::vector<PairingAnswer> answers;  // in order, one per prompt
  // An empty entry means that the editor asked for the stored token to be forgotten; a filled one
  // is the token to keep.
  std::vector<std::optional<StoredToken>> token_updates;
  // Stays empty until authenticate() returns, which lets failure() tell an attempt that never
  // ended from one that failed.
  std::optional<tl::expected<AuthenticationOutcome, AuthenticationError>> outcome;

  // Queued at once: no temporary lives across a suspension.
  void send(const protocol::PreviewToLspMessage& message) { send_raw(Frame{false, *protocol::encode_compact(message)}); }
  // Takes bytes as they are, so a script can also send text frames and messages cut short.
  void send_raw(Frame frame) { to_editor.push(std::move(frame)); }
  asio::awaitable<protocol::LspToPreviewMessage> receive() {
    auto frame = co_await to_viewer.pop();
    // Once the editor has finished, its queue is closed. A script still waiting gets a Quit and
    // can end; one that expects a particular other message fails in std::get.
    if (!frame) co_return protocol::LspToPreviewMessage(to_viewer::Quit{});
    co_return *protocol::decode_lsp_to_preview(frame->bytes);
  }
  // The viewer's side of one exchange for `secret`: its element goes out in
  // `opening`; it answers the editor's response with its confirmation, or
  // with a refusal when the editor's confirmation is wrong.
  asio::awaitable<std::optional<pairing::PairingKeys>> viewer_exchange(const pairing::testing::ViewerSide& viewer) {
    auto response = std::get<to_viewer::PairingResponse>(co_await receive());
    auto keys = viewer.finish(response.element);
    // A different secret on the editor's side gives a different confirmation. The viewer checks it
    // before sending its own, so a wrong code never gets the viewer's confirmation.
    if (!keys || response.confirmation != keys->editor_confirmation.bytes) {
      send(from_viewer::PairingRejected{pairing::SimpleRejection::BadCode});
      co_return std::nullopt;
    }
    send(from_viewer::PairingConfirm{keys->viewer_confirmation.bytes});
    co_return keys;
  }

  void run(std::function<asio::awaitable<void>(Exchange&)> viewer, std::optional<StoredToken> stored = std::nullopt) {
    Prompt prompt = [this](PromptKind kind) -> asio::awaitable<PairingAnswer> {
      prompts.push_back(kind);
      // The user takes a moment, so that the viewer may speak first.
      asio::steady_timer pause(context, std::chrono::milliseconds(20));
      co_await pause.async_wait(asio::use_awaitable);
      // A prompt beyond the listed answers counts as cancelled, so an unexpected prompt shows up
      // as a failed outcome and does not hang the test.
      if (answers.empty()) co_return CancelPairing{};
      PairingAnswer answer = answers.front();
      answers.erase(answers.begin());
      co_return answer;
    };
    // The lambda refers to this call's parameters, which is valid because run() does not return
    // before the context has run dry.
    asio::co_spawn(
        context,
        [&, prompt]() -> asio::awaitable<void> {
          outcome = co_await authenticate(editor_sender, editor_receiver, std::move(stored), prompt,
                                          [this](std::optional<StoredToken> token) { token_updates.push_back(token); },
                                          Timing{std::chrono::milliseconds(500)});
          // Wakes a script still blocked in receive(). Nothing else would end its wait, and the
          // test would hang.
          to_viewer.close();
        },
        asio::detached);
    // The coroutine may use the captures held in `viewer`, so that object has to live until
    // context.run() returns; as a parameter it does.
    asio::co_spawn(context, viewer(*this), asio::detached);
    context.run();
  }
};

// Successes get a text of their own, so comparing the result with an expected error also fails
// readably when the pairing went through.
std::string failure(const Exchange& e) {
  if (!e.outcome) return "no outcome";
  if (*e.outcome) return "paired or unpaired";
  return e.outcome->error().text();
}

TEST(RemoteAuthentication, ACodeTypedRightPairsAndStoresTheNewToken) {
  Exchange e;
  e.answers = {TypedCode{"123456"}};
  std::optional<pairing::PairingKeys> viewer_keys;
  const Frame text_frame{true, {'h', 'i'}};
  e.run([&](Exchange& x) -> asio::awaitable<void> {
    x.send(from_viewer::PairingReady{});
    auto hello = std::get<to_viewer::PairingHello>(co_await x.receive());
    EXPECT_FALSE(hello.token);
    x.send_raw(text_frame);  // text frames are skipped
    const pairing::testing::ViewerSide viewer(pairing::kCodePrefix, bytes_of("123456"));
    // The first number is the attempts left and the third the count of code digits, which the
    // prompt must pass on: the 6 here comes back as code_digits below.
    x.send(from_viewer::PairingRequired{3, 300, 6, viewer.element});
    viewer_keys = co_await x.viewer_exchange(viewer);
  });
  ASSERT_TRUE(e.outcome && *e.outcome) << failure(e);
  const auto& keys = std::get<Paired>(**e.outcome).keys;
  ASSERT_TRUE(viewer_keys);
  EXPECT_EQ(keys.editor_to_viewer_key.bytes, viewer_keys->editor_to_viewer_key.bytes);
  ASSERT_EQ(e.prompts.size(), 1u);
  EXPECT_EQ(std::get<CodeRequest>(e.prompts[0]).code_digits, 6);
  ASSERT_EQ(e.token_updates.size(), 1u);
  ASSERT_TRUE(e.token_updates[0]);
  EXPECT_EQ(e.token_updates[0]->token.bytes, viewer_keys->reconnect_token.bytes);
  EXPECT_EQ(e.token_updates[0]->id, viewer_keys->token_id.bytes);
}

TEST(RemoteAuthentication, AWrongCodeIsAskedForAgain) {
  Exchange e;
  e.answers = {TypedCode{"000000"}, TypedCode{"123456"}};
  e.run([&](Exchange& x) -> asio::awaitable<void> {
    x.send(from_viewer::PairingReady{});
    co_await x.receive();
    // Runs for 3 and then 2 attempts. The first round meets the code 000000 and ends in BadCode;
    // the second meets 123456 and leaves the loop, hence two prompts, the second with
    // attempts_left 2.
    for (std::uint8_t attempts = 3; attempts > 1; --attempts) {
      const pairing::testing::ViewerSide viewer(pairing::kCodePrefix, bytes_of("123456"));
      x.send(from_viewer::PairingRequired{attempts, 300, 6, viewer.element});
      if (co_await x.viewer_exchange(viewer)) break;
    }
  });
  ASSERT_TRUE(e.outcome && *e.outcome) << failure(e);
  ASSERT_EQ(e.prompts.size(), 2u);
  EXPECT_EQ(std::get<CodeRequest>(e.prompts[1]).attempts_left, 2);
}

TEST(RemoteAuthentication, AReplayedConfirmationDoesNotPair) {
  // A confirmation recorded from an earlier exchange with the same code.
  Exchange earlier;
  earlier.answers = {TypedCode{"4242"}};
  pairing::Confirmation recorded{};
  earlier.run([&](Exchange& x) -> asio::awaitable<void> {
    x.send(from_viewer::PairingReady{});
    co_await x.receive();
    const pairing::testing::ViewerSide viewer(pairing::kCodePrefix, bytes_of("4242"));
    x.send(from_viewer::PairingRequired{3, 300, 4, viewer.element});
    recorded = (co_await x.viewer_exchange(viewer))->viewer_confirmation.bytes;
  });
  ASSERT_TRUE(earlier.outcome && *earlier.outcome);

  Exchange e;
  e.answers = {TypedCode{"4242"}};
  e.run([&](Exchange& x) -> asio::awaitable<void> {
    x.send(from_viewer::PairingReady{});
    co_await x.receive();
    // The code is the same as in the recorded exchange, so a confirmation that depended on the
    // code alone would be accepted here.
    const pairing::testing::ViewerSide viewer(pairing::kCodePrefix, bytes_of("4242"));
    x.send(from_viewer::PairingRequired{3, 300, 4, viewer.element});
    co_await x.receive();
    x.send(from_viewer::PairingConfirm{recorded});
  });
  EXPECT_EQ(failure(e), "The viewer could not confirm the pairing");
  EXPECT_TRUE(e.token_updates.empty());
}

TEST(RemoteAuthentication, TruncatedOrMalformedInputEndsTheAttempt) {
  const pairing::testing::ViewerSide viewer(pairing::kCodePrefix, bytes_of("1234"));
  struct Case {
    std::function<asio::awaitable<void>(Exchange&)> after_hello;
    std::string error;
  };
  const Case cases[] = {
      {[&](Exchange& x) -> asio::awaitable<void> {
         // The message itself is well formed; only the element is one byte short, 32 instead of
         // 33.
         pairing::Element truncated(viewer.element.begin(), viewer.element.end() - 1);
         x.send(from_viewer::PairingRequired{3, 300, 4, truncated});
         co_return;
       },
       "The viewer sent a malformed handshake"},
      {[&](Exchange& x) -> asio::awaitable<void> {
         auto frame = *protocol::encode_compact(from_viewer::PairingRequired{3, 300, 4, viewer.element});
         // Here the encoding itself is cut, so no message can be decoded. The editor reports that
         // like a closed connection.
         frame.resize(frame.size() - 5);
         x.send_raw(Frame{false, frame});
         co_return;
       },
       "The viewer closed the connection during pairing"},
      {[&](Exchange& x) -> asio::awaitable<void> {
         x.send(from_viewer::PairingRequired{3, 300, 4, viewer.element});
         co_await x.receive();
         x.send(from_viewer::Pong{});
         co_return;
       },
       "The viewer sent an unexpected Pong during pairing"},
      // The element is told by its length alone.
      {[&](Exchange& x) -> asio::awaitable<void> {
         x.send(from_viewer::PairingRequired{3, 300, 4, viewer.element});
         co_await x.receive();
         x.send(from_viewer::PairingTokenChallenge{viewer.element});
         co_return;
       },
       "The viewer sent an unexpected PairingTokenChallenge { element: <33 bytes> } during pairing"},
      {[&](Exchange& x) -> asio::awaitable<void> {
         x.send(from_viewer::PairingTokenChallenge{viewer.element});
         co_return;
       },
       "The viewer opened an exchange for a token we never announced"},
      {[&](Exchange& x) -> asio::awaitable<void> {
         x.send(from_viewer::PairingRejected{pairing::TooSoon{30}});
         co_return;
       },
       "Try again in less than 30s"},
      {[&](Exchange& x) -> asio::awaitable<void> {
         x.send(from_viewer::PairingRequired{3, 300, 4, viewer.element});
         // The close comes during the prompt's 20 ms pause. The request queued before it is still
         // read, so the editor is already waiting for the code when the connection ends.
         x.to_editor.close();
         co_return;
       },
       "The viewer closed the connection while waiting for the code"},
      {[&](Exchange&) -> asio::awaitable<void> { co_return; }, "The viewer stopped responding during pairing"},
  };
  // Each case gets a fresh Exchange, since a queue once closed stays closed and the outcome
  // belongs to one attempt.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Exchange e;
    e.answers = {TypedCode{"1234"}};
    e.run([&](Exchange& x) -> asio::awaitable<void> {
      x.send(from_viewer::PairingReady{});
      co_await x.receive();
      co_await c.after_hello(x);
    });
    EXPECT_EQ(failure(e), c.error);
  }
}

TEST(RemoteAuthentication, AReconnectWithTheTokenKeepsItAndARejectedOneIsForgotten) {
  StoredToken stored;
  stored.id[0] = 7;
  stored.token.bytes[0] = 9;
  Exchange e;
  e.run(
      [&](Exchange& x) -> asio::awaitable<void> {
        x.send(from_viewer::PairingReady{});
        auto hello = std::get<to_viewer::PairingHello>(co_await x.receive());
        EXPECT_EQ(hello.token, stored.id);
        // The exchange is the same as with a code, but the secret is the stored token, under the
        // token's own prefix. The greeting above carried only the token's id.
        const pairing::testing::ViewerSide viewer(pairing::kTokenPrefix, stored.token.bytes);
        x.send(from_viewer::PairingTokenChallenge{viewer.element});
        co_await x.viewer_exchange(viewer);
      },
      stored);
  ASSERT_TRUE(e.outcome && *e.outcome) << failure(e);
  // A successful reconnect reports no change, so the caller's stored token stays as it is.
  EXPECT_TRUE(e.token_updates.empty());

  Exchange forgotten;
  forgotten.run(
      [&](Exchange& x) -> asio::awaitable<void> {
        x.send(from_viewer::PairingReady{});
        co_await x.receive();
        x.send(from_viewer::PairingRejected{pairing::SimpleRejection::BadToken});
        // After refusing the token the viewer tries to go on without any exchange. The editor must
        // drop the token and still not take this as a pairing.
        x.send(from_viewer::PairingAccepted{});
      },
      stored);
  EXPECT_EQ(failure(forgotten), "The viewer skipped the reconnect exchange");
  ASSERT_FALSE(forgotten.token_updates.empty());
  EXPECT_FALSE(forgotten.token_updates[0]);
}

TEST(RemoteAuthentication, AnUnpairedViewerNeedsTheUsersConsent) {
  Exchange e;
  e.answers = {AcceptUnpaired{}};
  const from_viewer::RequestState second{{}, {"second"}};
  e.run([&](Exchange& x) -> asio::awaitable<void> {
    x.send(from_viewer::PairingReady{});
    co_await x.receive();
    x.send(from_viewer::PairingAccepted{});
    x.send(from_viewer::RequestState{});
    x.send(second);
  });
  ASSERT_TRUE(e.outcome && *e.outcome) << failure(e);
  const auto& unpaired = std::get<Unpaired>(**e.outcome);
  ASSERT_TRUE(unpaired.held);
  // Both requests arrive while the user is being asked. The one held has no settings, so it is the
  // first and not `second`.
  EXPECT_TRUE(std::get<from_viewer::RequestState>(*unpaired.held).settings.empty());

  Exchange declined;
  declined.answers = {CancelPairing{}};
  declined.run([&](Exchange& x) -> asio::awaitable<void> {
    x.send(from_viewer::PairingReady{});
    co_await x.receive();
    x.send(from_viewer::PairingAccepted{});
  });
  EXPECT_EQ(failure(declined), "Connection cancelled");
}

}  // namespace
}  // namespace i_tarno_editor_preview
