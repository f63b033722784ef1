// One device on a serial line: the connection thread greets it, checks its
// identification and then keeps it showing the design the user previews —
// compiled for the device whenever it changes, sent as blobs the device lacks,
// confirmed by the device. Everything for the server side leaves as
// `SerialEvent` values through the event sink; the server side talks to the
// thread only through the `Input` queue.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "editor-preview/serial_port.h"
#include "editor-preview/serial_reader.h"
#include "live-preview/protocol/preview_to_lsp.h"

namespace i_tarno_editor_preview::serial {

using Clock = std::chrono::steady_clock;

namespace event {
struct Message {
  i_tarno_live_preview::protocol::PreviewToLspMessage message;
};
struct Status {
  std::string device;
  std::optional<std::string> problem;
};
struct Closed {
  std::string reason;
};
}  // namespace event
using SerialEvent = std::variant<event::Message, event::Status, event::Closed>;
using EventSink = std::function<void(SerialEvent)>;

// The last state the server announced.
struct Design {
  i_tarno_live_preview::protocol::PreviewConfig config;
  std::optional<std::string> project;
  std::optional<i_tarno_live_preview::protocol::PreviewComponent> target;
  std::map<std::string, i_tarno_live_preview::protocol::lsp_to_preview::SetContents> contents;

  // True when the design changed in a way that needs a new compilation and a
  // target is set.
  bool apply(const i_tarno_live_preview::protocol::LspToPreviewMessage& message);
};

// A design compiled for the device.
struct Compiled {
  std::string component;
  std::vector<std::uint8_t> design;
  std::vector<std::vector<std::uint8_t>> resources;
};
// The design's compilation for a device of this scale factor, or the text the
// user is shown ("The design has errors, ...", "No component to show", ...).
using CompileDesign = std::function<tl::expected<Compiled, std::string>(const Design&, float scale_factor)>;

struct Shown {
  std::string name;
  std::vector<std::uint64_t> resources;
  std::uint64_t design = 0;
  bool operator==(const Shown&) const = default;
};

struct Stopped {};
// A failure's reason, or success with whether the session stops.
using Step = tl::expected<bool, std::string>;

class Session {
 public:
  Session(const i_tarno_live_preview::serial::device::Hello& hello, Design design, SerialPort& port,
          InputQueue::Receiver& inputs, EventSink events, CompileDesign compile);

  Step handle(Input input);
  Step on_deadline();
  Step send();
  void report_problem(std::optional<std::string> problem);

  // The earlier of the pending send and the confirmation limit, if any.
  std::optional<Clock::time_point> wake_up() const;
  const Design& design() const { return design_; }

 private:
  struct InFlight {
    Clock::time_point started;
    std::uint64_t bytes = 0;
    std::uint32_t number = 0;
  };
  void debug(std::string text);

  std::string name_;
  float scale_factor_ = 1;
  std::optional<Shown> shown_;
  std::set<std::uint64_t> known_;
  std::uint32_t generation_ = 0;
  Design design_;
  std::optional<Shown> last_sent_;
  std::optional<Shown> crashed_;
  std::optional<std::string> last_panic_;
  std::optional<Clock::time_point> send_at_;
  std::optional<InFlight> in_flight_;
  std::uint32_t show_counter_ = 0;
  SerialPort& port_;
  InputQueue::Receiver& inputs_;
  EventSink events_;
  CompileDesign compile_;
};

// A running connection, held by the server side. Dropping it sends `Stop`
// and lets the thread end on its own.
class SerialConnection {
 public:
  struct Options {
    std::string host_version;
    CompileDesign compile;
    std::chrono::milliseconds handshake = std::chrono::seconds(5);
  };
  // Starts the connection thread; `previous` is the thread of the connection
  // this one replaces, waited for before the port is opened.
  static SerialConnection connect(std::string port, EventSink events, Options options,
                                  std::optional<std::thread> previous = std::nullopt);

  // The moved-from connection no longer holds a sender, so its end sends no `Stop`.
  SerialConnection(SerialConnection&& other) noexcept
      : sender_(std::exchange(other.sender_, std::nullopt)), thread_(std::move(other.thread_)) {}
  SerialConnection& operator=(SerialConnection&&) = delete;
  ~SerialConnection();

  // A copy of a message the server sends to previews; dropped once the thread ended.
  void send(const i_tarno_live_preview::protocol::LspToPreviewMessage& message) const;
  // Sends `Stop` and hands over the thread, for the connection replacing this one.
  std::thread release();

 private:
  SerialConnection(InputQueue::Sender sender, std::thread thread) : sender_(std::move(sender)), thread_(std::move(thread)) {}
  std::optional<InputQueue::Sender> sender_;
  std::thread thread_;
};

}  // namespace i_tarno_editor_preview::serial
