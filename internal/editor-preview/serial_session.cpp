/*
 * Keeps a device showing the editor's current design over a serial port. SerialConnection starts a
 * thread that opens the port, starts the reader, exchanges Hellos and then runs a Session until a
 * stop or a failure. Its loop waits on the input queue until Session::wake_up(); handle() takes
 * inputs, on_deadline() does what is due, and send() compiles and transfers. Other threads reach
 * the session through the queue, so its state needs no lock. A Step of false goes on, true ends
 * quietly, and an error ends with its text as the reason.
 */
#include "editor-preview/serial_session.h"

#include <fmt/format.h>

#include "live-preview/serial/frames.h"

namespace i_tarno_editor_preview::serial {

namespace frames = i_tarno_live_preview::serial;
namespace preview = i_tarno_live_preview::protocol;

namespace to_preview = preview::lsp_to_preview;

namespace {

// A hang-up reads the same whichever side of the line notices it first.
std::string write_failure(std::string_view doing, const PortError& error) {
  if (error.kind == PortError::Kind::Closed) return "Lost the connection: " + error.text;
  return std::string(doing) + error.text;
}

}  // namespace

// Takes an editor message into the design and tells whether it has to be sent again. Without a
// target there is nothing to send, so changes are stored but reported as false; setting the target
// then brings them along. Dropping a text reports a change even if none was held.
bool Design::apply(const preview::LspToPreviewMessage& message) {
  const bool targeted = target.has_value();
  if (const auto* m = std::get_if<to_preview::InvalidateContents>(&message)) {
    contents.erase(m->url);
    return targeted;
  }
  if (const auto* m = std::get_if<to_preview::ForgetFile>(&message)) {
    contents.erase(m->url);
    return targeted;
  }
  if (const auto* m = std::get_if<to_preview::SetContents>(&message)) {
    auto found = contents.find(m->url.url);
    const bool changed = found == contents.end() || found->second.contents != m->contents;
    contents[m->url.url] = *m;
    return changed && targeted;
  }
  if (const auto* m = std::get_if<to_preview::SetConfiguration>(&message)) {
    const bool changed = config != m->config;
    config = m->config;
    return changed && targeted;
  }
  if (const auto* m = std::get_if<to_preview::ShowPreview>(&message)) {
    const bool changed = !target || *target != m->component;
    target = m->component;
    return changed;
  }
  if (const auto* m = std::get_if<to_preview::OpenProject>(&message)) {
    const bool changed = project != m->root;
    project = m->root;
    return changed && targeted;
  }
  return false;
}

Session::Session(const frames::device::Hello& hello, Design design, SerialPort& port, InputQueue::Receiver& inputs,
                 EventSink events, CompileDesign compile)
    : name_(hello.name),
      scale_factor_(hello.scale_factor),
      design_(std::move(design)),
      port_(port),
      inputs_(inputs),
      events_(std::move(events)),
      compile_(std::move(compile)) {
  // A target already chosen during the handshake is sent on the first pass of the loop, without
  // the delay that later edits get.
  if (design_.target) send_at_ = Clock::now();
}

void Session::debug(std::string text) {
  events_(event::Message{preview::preview_to_lsp::DebugMessage{std::nullopt, std::move(text)}});
}

void Session::report_problem(std::optional<std::string> problem) {
  events_(event::Status{name_, problem});
  if (problem) debug(*problem);
}

// The earlier of the planned send and the end of the 60 s wait for the device's confirmation;
// empty when neither is pending, which makes the queue wait without limit.
std::optional<Clock::time_point> Session::wake_up() const {
  std::optional<Clock::time_point> at = send_at_;
  if (in_flight_) {
    const auto limit = in_flight_->started + std::chrono::seconds(60);
    if (!at || limit < *at) at = limit;
  }
  return at;
}

Step Session::handle(Input input) {
  if (auto* m = std::get_if<input::Message>(&input)) {
    // Each further change moves the send back, so a burst of typing is compiled once: changes at 0
    // and 30 ms lead to one send at 80 ms.
    if (design_.apply(*m->message)) send_at_ = Clock::now() + std::chrono::milliseconds(50);
    return false;
  }
  if (auto* log = std::get_if<input::Log>(&input)) {
    debug("[device] " + log->line);
    // Kept for the report after a restart, when the device itself no longer tells why.
    if (log->line.size() >= 5 && log->line.starts_with("Panic")) last_panic_ = log->line;
    return false;
  }
  if (auto* lost = std::get_if<input::Lost>(&input)) return tl::unexpected("Lost the connection: " + lost->reason);
  if (std::holds_alternative<input::Stop>(input)) {
    (void)write_patiently(port_, frames::encode_frame(frames::host::Goodbye{}));
    return true;
  }
  auto& device = std::get<input::Device>(input).message;
  if (auto* hello = std::get_if<frames::device::Hello>(&device)) {
    // Only a Hello sent on booting means a restart; any other leaves the session as it is.
    if (!hello->booted) return false;
    in_flight_.reset();
    known_.clear();
    shown_.reset();
    // Makes a send() that is in the middle of its transfer, and called this method for the waiting
    // input, give up instead of carrying on towards a device that has forgotten the earlier parts.
    ++generation_;
    scale_factor_ = hello->scale_factor;
    std::optional<Shown> sent = std::exchange(last_sent_, std::nullopt);
    if (!sent) {
      debug("The device restarted");
      if (design_.target) send_at_ = Clock::now();
      return false;
    }
    // The design sent last is taken as the cause. No new send is planned, and send() refuses an
    // identical design, so the device isn't driven into restarting over and over; an edit that
    // changes the compiled result is sent as usual.
    crashed_ = std::move(sent);
    std::optional<std::string> panic = std::exchange(last_panic_, std::nullopt);
    report_problem("The device restarted while showing the design" + (panic ? ": " + *panic : std::string()));
    return false;
  }
  if (auto* showing = std::get_if<frames::device::Showing>(&device)) {
    // Only the answer to the latest Show counts; a late one for an earlier design must not end the
    // wait or clear a problem.
    if (!in_flight_ || in_flight_->number != showing->number) return false;
    const InFlight done = *in_flight_;
    in_flight_.reset();
    crashed_.reset();
    report_problem(std::nullopt);
    const auto elapsed = Clock::now() - done.started;
    const auto milliseconds = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    debug(fmt::format("The device shows {}: {} KiB sent in {} ms, {} KiB free", shown_ ? shown_->name : std::string(),
                      done.bytes / 1024, milliseconds, showing->free / 1024));
    return false;
  }
  const auto& problem = std::get<frames::device::Problem>(device);
  report_problem("The device reports: " + problem.message);
  // What the device still holds is uncertain after a problem, so the next send transfers the
  // design and its resources afresh.
  known_.clear();
  shown_.reset();
  if (!problem.number) ++generation_;
  else if (in_flight_ && in_flight_->number == *problem.number) in_flight_.reset();
  return false;
}

Step Session::on_deadline() {
  const auto now = Clock::now();
  // Resetting in_flight_ also takes the passed limit out of wake_up(); left in place, it would
  // bring the loop back here without any wait.
  if (in_flight_ && now >= in_flight_->started + std::chrono::seconds(60)) {
    report_problem("The device didn't confirm showing the design");
    in_flight_.reset();
    known_.clear();
    shown_.reset();
  }
  if (send_at_ && now >= *send_at_) {
    // Cleared before sending, because send() reads a newly set send_at_ as the sign that the
    // design changed during its transfer.
    send_at_.reset();
    return send();
  }
  return false;
}

// Compiles the design and transfers what the device lacks: first the blobs, then the Show that
// refers to them by id. Problems with the design are reported and leave the connection open; a
// failed write ends it. The transfer handles waiting inputs between frames and may be given up
// halfway, in which case no Show is sent and shown_ isn't set to the new design.
Step Session::send() {
  if (!design_.target) {
    report_problem("No component to show");
    return false;
  }
  auto compiled = compile_(design_, scale_factor_);
  if (!compiled) {
    report_problem(compiled.error());
    return false;
  }
  Shown wanted{compiled->component, {}, frames::blob_id(compiled->design)};
  for (const auto& resource : compiled->resources) wanted.resources.push_back(frames::blob_id(resource));
  if (shown_ && *shown_ == wanted) {
    report_problem(std::nullopt);
    return false;
  }
  // Returns without clearing the reported problem, so the restart message stays visible for as
  // long as the design is the one that was followed by the restart.
  if (crashed_ && *crashed_ == wanted) return false;
  // Encoded before any blob goes out, so that a list of resources too long for one frame is found
  // before time is spent on the transfer. The counter itself only moves once the Show is written,
  // so a transfer given up leaves its number to the next.
  const auto show = frames::encode_frame(
      frames::host::Show{show_counter_ + 1, wanted.name, wanted.design, wanted.resources});
  if (show.size() > frames::kMaxFrameLength) {
    report_problem(fmt::format("The design has too many images and fonts for the device: {}", wanted.resources.size()));
    return false;
  }
  // Set before the first byte, so a restart during the transfer is blamed on this design too.
  last_sent_ = wanted;
  const std::uint32_t generation = generation_;
  const auto started = Clock::now();

  struct Blob {
    const std::vector<std::uint8_t>* bytes;
    std::uint64_t id;
    bool resource;
  };
  std::vector<Blob> blobs;
  if (!(shown_ && shown_->design == wanted.design)) blobs.push_back({&compiled->design, wanted.design, false});
  for (std::size_t i = 0; i < compiled->resources.size(); ++i) {
    const std::uint64_t id = wanted.resources[i];
    // An image used twice has one id and goes out once: for resources A, B, A with B already
    // known, the design and a single A are sent. The pointers stay valid because compiled lives
    // until the end of this method.
    const bool listed = std::any_of(blobs.begin(), blobs.end(), [&](const Blob& b) { return b.resource && b.id == id; });
    if (!known_.contains(id) && !listed) blobs.push_back({&compiled->resources[i], id, true});
  }
  std::uint64_t bytes = 0;
  for (const Blob& blob : blobs) {
    frames::StoreFrames store(blob.id, *blob.bytes, blob.resource);
    while (auto frame = store.next()) {
      if (auto written = write_patiently(port_, *frame); !written) {
        return tl::unexpected(write_failure("Cannot send the design: ", written.error()));
      }
      // What arrived meanwhile is handled at once: the device may have
      // restarted, or the design changed again.
      while (auto waiting = inputs_.try_receive()) {
        auto step = handle(std::move(*waiting));
        if (!step || *step) return step;
      }
      // A planned send means newer content is waiting, so finishing this one would be wasted time;
      // the changed generation means the device has lost its state.
      if (send_at_ || generation_ != generation) return false;
    }
    bytes += blob.bytes->size();
    // Noted only after its last frame, so a transfer given up later still spares the finished
    // resources next time. A restart returns above, before this line could refill the set that
    // handle() emptied.
    if (blob.resource) known_.insert(blob.id);
  }
  if (auto written = write_patiently(port_, show); !written) {
    return tl::unexpected(write_failure("Cannot send the design: ", written.error()));
  }
  ++show_counter_;
  // Resources this design doesn't use count as unknown from here. Going from A, B to B, C sends
  // only C, but going back sends A again.
  known_ = std::set<std::uint64_t>(wanted.resources.begin(), wanted.resources.end());
  shown_ = wanted;
  in_flight_ = InFlight{started, bytes, show_counter_};
  return false;
}

// ---- the connection thread ----

namespace {

void run_connection(std::string path, InputQueue::Receiver inputs, InputQueue::Sender reader_sender, EventSink events,
                    SerialConnection::Options options, std::optional<std::thread> previous) {
  // The earlier connection may still hold the port's lock, so its thread has to end before the
  // open below can succeed. Joining here keeps the caller of connect() from waiting.
  if (previous && previous->joinable()) previous->join();
  bool status_sent = false;
  const EventSink emit = [&](SerialEvent value) {
    if (std::holds_alternative<event::Status>(value)) status_sent = true;
    events(std::move(value));
  };
  auto port = SerialPort::open(path);
  if (!port) {
    emit(event::Closed{fmt::format("Cannot open {}: {}", path, port.error())});
    return;
  }
  port->lower_control_lines();
  auto reading = port->clone();
  if (!reading) {
    emit(event::Closed{reading.error()});
    return;
  }
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // The reader gets its own handle and a sender to the same queue, so device messages and editor
  // messages reach this thread in one order.
  std::thread reader(run_reader, std::move(*reading), std::move(reader_sender), stop);
  std::optional<std::string> reason;
  const auto run = [&]() -> std::optional<std::string> {
    if (auto written = write_patiently(*port, frames::encode_frame(frames::host::Hello{})); !written) {
      return write_failure("Cannot write to the port: ", written.error());
    }
    const std::string no_answer =
        "The device didn't answer: does it run the viewer firmware of this exact Tarno version?";
    const auto deadline = Clock::now() + options.handshake;
    Design design;
    std::optional<frames::device::Hello> hello;
    while (!hello) {
      // Needed besides the queue's own time-out: receive() returns queued inputs even after the
      // deadline, so a device that prints without pause would otherwise hold the handshake open.
      if (Clock::now() >= deadline) return no_answer;
      auto received = inputs.receive(deadline);
      if (std::holds_alternative<InputQueue::TimedOut>(received)) return no_answer;
      if (std::holds_alternative<InputQueue::Closed>(received)) return std::nullopt;
      auto& value = std::get<Input>(received);
      if (auto* m = std::get_if<input::Message>(&value)) {
        // Editor messages that arrive before the device answers are collected here and handed to
        // the session, so none are lost; the result is ignored because the session's constructor
        // looks at the target itself.
        design.apply(*m->message);
      } else if (auto* log = std::get_if<input::Log>(&value)) {
        emit(event::Message{preview::preview_to_lsp::DebugMessage{std::nullopt, "[device] " + log->line}});
      } else if (auto* lost = std::get_if<input::Lost>(&value)) {
        return "Lost the connection: " + lost->reason;
      } else if (std::holds_alternative<input::Stop>(value)) {
        return std::nullopt;
      } else if (auto* device = std::get_if<input::Device>(&value)) {
        if (auto* problem = std::get_if<frames::device::Problem>(&device->message)) return problem->message;
        if (auto* greeting = std::get_if<frames::device::Hello>(&device->message)) {
          if (greeting->version != options.host_version) {
            return fmt::format("The device runs Tarno {}, not {}: flash the firmware of Tarno {}", greeting->version,
                               options.host_version, options.host_version);
          }
          if (greeting->protocol != frames::kProtocolVersion) {
            return fmt::format(
                "The device speaks protocol {}, not {}: flash the viewer firmware of this exact Tarno version",
                greeting->protocol, frames::kProtocolVersion);
          }
          hello = *greeting;
        }
      }
    }
    emit(event::Message{preview::preview_to_lsp::DebugMessage{std::nullopt, "Connected to " + hello->name}});
    emit(event::Status{hello->name, std::nullopt});
    emit(event::Message{preview::preview_to_lsp::RequestState{}});
    Session session(*hello, std::move(design), *port, inputs, emit, options.compile);
    while (true) {
      auto received = inputs.receive(session.wake_up());
      Step step = false;
      if (std::holds_alternative<InputQueue::TimedOut>(received)) step = session.on_deadline();
      else if (std::holds_alternative<InputQueue::Closed>(received)) step = session.handle(input::Stop{});
      else step = session.handle(std::move(std::get<Input>(received)));
      if (!step) return step.error();
      if (*step) return std::nullopt;
    }
  };
  reason = run();
  // Without a status the handshake never succeeded, and a Hello the other end didn't take may
  // still be queued; dropping it keeps the close from waiting for it to drain.
  if (!status_sent) port->discard_output();
  stop->store(true);
  // The reader's duplicate keeps the port open and locked until its thread ends, which takes up to
  // one read time-out. Closed is emitted last, so whoever receives it finds the port free to open
  // again.
  reader.join();
  port = tl::unexpected(std::string());  // closes the port
  if (reason) emit(event::Closed{*reason});
}

}  // namespace

SerialConnection SerialConnection::connect(std::string port, EventSink events, Options options,
                                           std::optional<std::thread> previous) {
  auto [sender, receiver] = InputQueue::make();
  InputQueue::Sender reader_sender = sender;
  std::thread thread(run_connection, std::move(port), std::move(receiver), std::move(reader_sender), std::move(events),
                     std::move(options), std::move(previous));
  return SerialConnection(std::move(sender), std::move(thread));
}

// Asks the thread to stop but doesn't wait for it, so the event sink can still be called after
// this returns and must not depend on the connection object.
SerialConnection::~SerialConnection() {
  if (sender_) sender_->send(input::Stop{});
  sender_.reset();
  if (thread_.joinable()) thread_.detach();
}

void SerialConnection::send(const preview::LspToPreviewMessage& message) const {
  if (sender_) sender_->send(input::Message{std::make_shared<const preview::LspToPreviewMessage>(message)});
}

// Stops the connection but leaves the thread joinable, to be passed to the next connect() as
// previous. Afterwards send() does nothing and the destructor has neither a sender nor a thread to
// deal with.
std::thread SerialConnection::release() {
  if (sender_) sender_->send(input::Stop{});
  sender_.reset();
  return std::move(thread_);
}

}  // namespace i_tarno_editor_preview::serial
