// The protocol connection over two byte streams (standard input and output
// in the server): a reader thread that frames and decodes, a writer thread
// that encodes and frames, and two queues of whole messages between them and
// the server.
//
// The reader answers undecodable frames itself (-32700 or -32600, through the
// writer) and stops after the client's `exit` notification, as after the end
// of its input; either closes the incoming queue once every message read
// before has been taken.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <tl/expected.hpp>

#include "common/protocol/framing.h"
#include "common/protocol/json_rpc.h"

namespace i_tarno_common::protocol {

// A closable queue between threads. Unbounded: producers never wait.
class MessageQueue {
 public:
  // False when the queue is closed; the message is dropped.
  bool push(Message message);
  // Blocks until a message or the close; none once closed and drained.
  std::optional<Message> pop();
  // As `pop`, waiting at most `timeout`; none as well when it ran out.
  std::optional<Message> pop_for(std::chrono::milliseconds timeout);
  void close();
  bool closed() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Message> messages_;
  bool closed_ = false;
};

// The sending end of whole messages to the editor; cloned freely (copies
// share the queue).
class Sender {
 public:
  explicit Sender(std::shared_ptr<MessageQueue> queue) : queue_(std::move(queue)) {}
  // Fails once the transport has closed its output.
  tl::expected<void, std::string> send(Message message) const;

 private:
  std::shared_ptr<MessageQueue> queue_;
};

// The receiving end of the editor's messages.
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<MessageQueue> queue) : queue_(std::move(queue)) {}
  std::optional<Message> receive() const { return queue_->pop(); }

 private:
  std::shared_ptr<MessageQueue> queue_;
};

struct Connection {
  Sender sender;
  Receiver receiver;
};

// The transport's two threads. `close_output` lets the writer finish what is
// queued and end; `join` then waits for both threads. The reader ends by
// itself at the end of input or after `exit`.
class IoThreads {
 public:
  IoThreads(std::thread reader, std::thread writer, std::future<void> writer_done,
            std::shared_ptr<MessageQueue> outgoing);
  IoThreads(IoThreads&&) = default;
  IoThreads& operator=(IoThreads&&) = default;
  ~IoThreads();

  void close_output();
  // Lets the writer finish what is queued and waits for it, not for the
  // reader (which may sit in a read): for an end in failure, whose last
  // answers must still reach the editor.
  void finish_output();
  void join();
  // Lets both threads run on alone; the process ends without waiting.
  void detach();

 private:
  std::thread reader_;
  std::thread writer_;
  std::future<void> writer_done_;
  std::shared_ptr<MessageQueue> outgoing_;
};

// Starts the transport on two open file descriptors, which stay open (the
// caller owns them).
std::pair<Connection, IoThreads> start_transport(int input_fd, int output_fd, FrameLimits limits = {});

// The reader thread's work on any byte source, for tests and benchmarks:
// frames read from `reader` go decoded to `incoming`, answers to bad frames to
// `outgoing`; returns at the end of input or after `exit`, leaving `incoming`
// closed.
void read_messages(FrameReader& reader, MessageQueue& incoming, const Sender& outgoing);

}  // namespace i_tarno_common::protocol
