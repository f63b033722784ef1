// What reaches a serial connection's thread (`Input`, on one unbounded queue
// with several senders) and the reader thread that makes most of it: device
// frames between 0x00 delimiters, plain text lines the device prints on the
// same line, and the failure that ends reading. Nothing a device sends is
// trusted: a frame is at most 16,513 bytes, anything else is text.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "editor-preview/serial_port.h"
#include "live-preview/protocol/lsp_to_preview.h"
#include "live-preview/serial/frames.h"

namespace i_tarno_editor_preview::serial {

namespace input {
struct Message {
  std::shared_ptr<const i_tarno_live_preview::protocol::LspToPreviewMessage> message;
};
struct Device {
  i_tarno_live_preview::serial::DeviceMessage message;
};
struct Log {
  std::string line;
};
struct Lost {
  std::string reason;
};
struct Stop {};
}  // namespace input
using Input = std::variant<input::Message, input::Device, input::Log, input::Lost, input::Stop>;

// An unbounded queue of inputs: any number of senders, one receiver.
// Sending never blocks; it fails only once the receiver is gone.
class InputQueue {
  struct State;

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> state);
    Sender(const Sender& other);
    Sender& operator=(const Sender&) = delete;
    ~Sender();
    bool send(Input value) const;

   private:
    std::shared_ptr<State> state_;
  };

  struct TimedOut {};
  struct Closed {};  // every sender is gone
  using Received = std::variant<Input, TimedOut, Closed>;

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) = default;
    ~Receiver();
    // Waits until `deadline`, or without limit when none is given.
    Received receive(std::optional<std::chrono::steady_clock::time_point> deadline);
    std::optional<Input> try_receive();

   private:
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Input> values;
    int senders = 0;
    bool receiver_gone = false;
  };
};

// The reader's handling of the bytes it reads, in order; `emit` gets each
// device message and text line.
class DeviceStream {
 public:
  using Emit = std::function<void(Input)>;
  void feed(std::span<const std::uint8_t> bytes, const Emit& emit);

 private:
  void text(std::span<const std::uint8_t> piece, const Emit& emit);
  std::vector<std::uint8_t> pending_;
  bool in_frame_ = false;
};

// A text line as the log shows it: invalid UTF-8 replaced by U+FFFD, trailing
// white space (Unicode's, so also a carriage return) removed.
std::string log_line(std::span<const std::uint8_t> bytes);
// The bytes as text, invalid UTF-8 replaced by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

// Reads until `stop` is set (noticed within one read time-out), the line
// ends ("the port was closed") or a read fails (its text).
void run_reader(SerialPort port, InputQueue::Sender sender, std::shared_ptr<std::atomic<bool>> stop);

}  // namespace i_tarno_editor_preview::serial
