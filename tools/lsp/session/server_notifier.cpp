/*
 * Sends the server's messages and matches its requests with their answers. `send_request` enters a
 * one-shot channel in the shared table, writes the request and returns a handle; `wait` then races
 * that channel against a timer. Whoever receives the answer takes the channel out of the table by
 * id. Destroying the handle clears an entry that is still there, and `close_all` ends the waits
 * when no answers can come.
 */
#include "lsp/session/server_notifier.h"

#include <atomic>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tarno_lsp {
namespace protocol = i_tarno_common::protocol;
namespace asio = boost::asio;
namespace json = boost::json;

namespace {
std::atomic<std::int32_t> request_counter{0};
}  // namespace

// Returns the value before the increment, so the first id is 0. Atomic arithmetic wraps, so after
// 2147483647 comes -2147483648.
std::int32_t next_request_id() { return request_counter.fetch_add(1); }

void PendingRequests::insert(const protocol::RequestId& id, std::shared_ptr<ReplyChannel> reply) {
  std::shared_ptr<ReplyChannel> replaced;
  {
    std::lock_guard lock(mutex_);
    // The editor's input is over: a request that waited the whole give-up time
    // for its answer kept the server running that long after the editor left.
    if (closed_) {
      replaced = std::move(reply);
    } else if (auto [entry, inserted] = entries_.try_emplace(id, reply); !inserted) {
      replaced = std::move(entry->second);
      entry->second = std::move(reply);
    }
  }
  // Closed only after the lock is released, so waking a waiter never happens while the table is
  // held. `close_all` keeps to the same order by swapping the entries out first.
  if (replaced) replaced->close();
}

std::shared_ptr<ReplyChannel> PendingRequests::take(const protocol::RequestId& id) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  if (found == entries_.end()) return nullptr;
  std::shared_ptr<ReplyChannel> reply = std::move(found->second);
  entries_.erase(found);
  return reply;
}

void PendingRequests::close_all() {
  std::unordered_map<protocol::RequestId, std::shared_ptr<ReplyChannel>> closed;
  {
    std::lock_guard lock(mutex_);
    // Set under the same lock as the swap, so an `insert` on another thread either lands in the
    // swapped-out map or sees the flag.
    closed_ = true;
    closed.swap(entries_);
  }
  for (auto& [id, reply] : closed) reply->close();
}

std::size_t PendingRequests::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

ServerNotifier::PendingRequest::PendingRequest(protocol::RequestId id, std::shared_ptr<PendingRequests> table,
                                               std::shared_ptr<ReplyChannel> reply, asio::any_io_executor executor)
    : id_(std::move(id)), table_(std::move(table)), reply_(std::move(reply)), executor_(std::move(executor)) {}

ServerNotifier::PendingRequest::~PendingRequest() {
  // Moved-from requests own nothing.
  if (!table_) return;
  // Only our own entry: a newer request under the same id keeps its own.
  std::shared_ptr<ReplyChannel> entry = table_->take(id_);
  if (entry && entry != reply_) table_->insert(id_, std::move(entry));
}

// The coroutine uses this object's members, so the `PendingRequest` must stay alive and unmoved
// until the wait ends.
asio::awaitable<tl::expected<json::value, std::string>> ServerNotifier::PendingRequest::wait() {
  using namespace asio::experimental::awaitable_operators;
  // The time limit runs from the moment the wait starts, not from when the request was sent.
  asio::steady_timer timer(executor_, client_response_timeout);
  // The first to finish cancels the other: index 0 is the channel, index 1 the timer. `as_tuple`
  // delivers errors as values, so a closed channel arrives as `ec` instead of an exception.
  auto outcome = co_await (reply_->async_receive(asio::as_tuple(asio::use_awaitable)) ||
                           timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  const std::string no_response = "no response from the client";
  if (outcome.index() == 1) co_return tl::make_unexpected(no_response);
  auto [ec, response] = std::get<0>(std::move(outcome));
  if (ec) co_return tl::make_unexpected(no_response);
  if (response.error) co_return tl::make_unexpected(response.error->message);
  co_return response.result ? protocol::result_value(std::move(*response.result)) : json::value(nullptr);
}

ServerNotifier::ServerNotifier(protocol::Sender sender, std::shared_ptr<PendingRequests> pending,
                               asio::any_io_executor executor)
    : sender_(std::move(sender)), pending_(std::move(pending)), executor_(std::move(executor)) {}

tl::expected<ServerNotifier::PendingRequest, std::string> ServerNotifier::send_request(std::string method,
                                                                                       json::value params) const {
  const protocol::RequestId id(std::int64_t{next_request_id()});
  // Room for one response lets an answer be stored even before `wait` has begun to receive.
  auto reply = std::make_shared<ReplyChannel>(executor_, 1);
  // In the table before the request is written: an answer sent at once finds it.
  pending_->insert(id, reply);
  // Built before sending so that it owns the table entry: if the send fails, its destructor
  // removes the entry on return.
  PendingRequest pending(id, pending_, reply, executor_);
  auto sent = sender_.send(protocol::Request{id, std::move(method), std::move(params), false});
  if (!sent) return tl::make_unexpected(sent.error());
  return pending;
}

// The body starts only when awaited and then reads `this`, so the notifier must still exist at
// that point.
asio::awaitable<tl::expected<json::value, std::string>> ServerNotifier::request(std::string method,
                                                                                json::value params) const {
  auto pending = send_request(std::move(method), std::move(params));
  if (!pending) co_return tl::make_unexpected(pending.error());
  co_return co_await pending->wait();
}

tl::expected<void, std::string> ServerNotifier::send_notification(std::string method, json::value params) const {
  return sender_.send(protocol::Notification{std::move(method), std::move(params), false});
}

tl::expected<void, std::string> ServerNotifier::send_response(protocol::Response response) const {
  return sender_.send(std::move(response));
}

}  // namespace tarno_lsp
