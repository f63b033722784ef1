/*
 * Moves whole messages between two file descriptors and the server through a pair of closable
 * queues. The reader thread decodes frames into the incoming queue and sends answers to bad ones
 * to the outgoing queue, which the writer thread encodes and writes. Closing a queue is the signal
 * to stop: its consumer takes what is left and then gets nothing more. IoThreads closes the
 * outgoing queue before it waits for the writer, which would otherwise stay blocked in pop.
 */
#include "common/protocol/transport.h"

#include <unistd.h>

#include <cerrno>

namespace i_tarno_common::protocol {

bool MessageQueue::push(Message message) {
  {
    // The lock is released before the notify, so the woken thread does not run straight into a
    // held mutex.
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    messages_.push_back(std::move(message));
  }
  ready_.notify_one();
  return true;
}

std::optional<Message> MessageQueue::pop() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return closed_ || !messages_.empty(); });
  // Emptiness decides, not closed_: a closed queue still hands out the messages it holds.
  if (messages_.empty()) return std::nullopt;
  Message message = std::move(messages_.front());
  messages_.pop_front();
  return message;
}

// An empty result does not tell a timeout from a closed and drained queue; closed() helps to tell
// them apart.
std::optional<Message> MessageQueue::pop_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, timeout, [&] { return closed_ || !messages_.empty(); });
  if (messages_.empty()) return std::nullopt;
  Message message = std::move(messages_.front());
  messages_.pop_front();
  return message;
}

void MessageQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  // Every waiting thread has to see the close; waking just one would leave the others blocked.
  ready_.notify_all();
}

bool MessageQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

// Success means the message was queued, not that it has been written.
tl::expected<void, std::string> Sender::send(Message message) const {
  if (!queue_->push(std::move(message)))
    return tl::make_unexpected(std::string("the connection to the editor is closed"));
  return {};
}

IoThreads::IoThreads(std::thread reader, std::thread writer, std::future<void> writer_done,
                     std::shared_ptr<MessageQueue> outgoing)
    : reader_(std::move(reader)),
      writer_(std::move(writer)),
      writer_done_(std::move(writer_done)),
      outgoing_(std::move(outgoing)) {}

IoThreads::~IoThreads() {
  // Threads still joinable here belong to a server that ended in failure.
  // Its last answers (the error that explains the failure) must still reach
  // the editor, so the writer drains the queue; a client that stopped reading
  // gets a moment, not a hang. The reader may sit in a read forever.
  close_output();
  // std::thread has no join with a timeout, so the future stands in for one. It becomes ready when
  // the writer's loop has returned, and the join is then short.
  if (writer_.joinable() && writer_done_.valid() &&
      writer_done_.wait_for(std::chrono::seconds(2)) == std::future_status::ready) {
    writer_.join();
  }
  // Destroying a thread that is still joinable terminates the process, so whatever was not joined
  // is let go here.
  detach();
}

void IoThreads::close_output() {
  // The pointer is null once the object has been moved from, and its destructor still comes
  // through here.
  if (outgoing_) outgoing_->close();
}

void IoThreads::finish_output() {
  close_output();
  if (writer_.joinable()) writer_.join();
}

// The reader is waited for last and without limit, until its input ends or `exit` arrives. The
// joinable checks allow a repeated call and the destructor afterwards.
void IoThreads::join() {
  close_output();
  if (writer_.joinable()) writer_.join();
  if (reader_.joinable()) reader_.join();
}

void IoThreads::detach() {
  if (writer_.joinable()) writer_.detach();
  if (reader_.joinable()) reader_.detach();
}

void read_messages(FrameReader& reader, MessageQueue& incoming, const Sender& outgoing) {
  for (;;) {
    Frame frame = reader.next();
    if (std::holds_alternative<FrameEnd>(frame)) break;
    // An error that is not fatal costs one frame and reading goes on. No id could be read, so the
    // answer carries none.
    if (auto* error = std::get_if<FrameError>(&frame)) {
      (void)outgoing.send(Response::failure(std::nullopt, error_code::parse_error, std::move(error->message)));
      if (error->fatal) break;
      continue;
    }
    auto message = decode_message(std::get<std::string>(frame));
    // The error of a failed decode is already the response to send.
    if (!message) {
      (void)outgoing.send(std::move(message.error()));
      continue;
    }
    const auto* notification = std::get_if<Notification>(&*message);
    // Worked out before the message is moved into the queue, since notification points into it.
    // The `exit` itself is still forwarded.
    const bool is_exit = notification != nullptr && notification->method == "exit";
    incoming.push(std::move(*message));
    if (is_exit) break;
  }
  // Reached on each way out of the loop, so a receiver waiting for a message is woken.
  incoming.close();
}

namespace {

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // A write may take only part of the data: if 4 of 10 bytes go out, the loop continues with the
    // other 6. An interrupted call is repeated, and a result of 0 counts as failure so that the
    // loop cannot spin.
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void write_messages(MessageQueue& outgoing, int fd) {
  // Both buffers live as long as the writer: an answer of megabytes is
  // written without growing a new string each time.
  std::string body;
  std::string frames;
  while (std::optional<Message> message = outgoing.pop()) {
    // Both append functions add to what is there, so each buffer is emptied first. The body is
    // built before the frame because the header states its length.
    body.clear();
    append_message(body, *message);
    frames.clear();
    append_frame(frames, body);
    if (!write_all(fd, frames)) {
      // Nobody reads any more: later sends fail instead of piling up.
      outgoing.close();
      return;
    }
  }
}

}  // namespace

std::pair<Connection, IoThreads> start_transport(int input_fd, int output_fd, FrameLimits limits) {
  auto incoming = std::make_shared<MessageQueue>();
  auto outgoing = std::make_shared<MessageQueue>();
  Sender sender(outgoing);
  // The threads hold their own shares of the queues, which therefore outlive the returned objects
  // if the threads are detached.
  std::thread reader([incoming, sender, input_fd, limits] {
    FrameReader frames(
        [input_fd](char* buffer, std::size_t size) -> std::ptrdiff_t {
          for (;;) {
            const ssize_t got = ::read(input_fd, buffer, size);
            if (got < 0 && errno == EINTR) continue;
            return got;
          }
        },
        limits);
    read_messages(frames, *incoming, sender);
  });
  std::promise<void> writer_finished;
  std::future<void> writer_done = writer_finished.get_future();
  // The lambda is mutable because set_value changes the promise it owns.
  std::thread writer([outgoing, output_fd, finished = std::move(writer_finished)]() mutable {
    write_messages(*outgoing, output_fd);
    finished.set_value();
  });
  return {Connection{sender, Receiver(incoming)},
          IoThreads(std::move(reader), std::move(writer), std::move(writer_done), outgoing)};
}

}  // namespace i_tarno_common::protocol
