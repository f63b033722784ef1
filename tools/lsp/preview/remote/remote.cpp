/*
 * Keeps the panel's list of discovered viewers current and turns the panel's buttons into messages
 * for the language server. The browse thread and the serial-scan thread turn what they find into
 * closures; `post_to_ui` carries these to the UI thread, where the `apply_` functions edit the
 * list through `with_viewers`. The timer's `prune_stale` edits the same list, also on the UI
 * thread, so the list needs no lock. A run's threads share one stop flag with `RemoteDiscovery`,
 * which must set it before joining them. The `on_remote_` handlers take the other road: they check
 * the input, fetch the connection and send one message.
 */
#include "lsp/preview/remote/remote.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <utility>

#include <arpa/inet.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/context/platform.h"
#include "core/model/model.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/ui/api.h"

namespace tarno_lsp::preview::remote {

namespace {

namespace protocol = i_tarno_live_preview::protocol;
using tarno_interpreter::ModelValue;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;
using ViewerList = i_tarno_core::model::VecModel<Value>;

// Runs `update` later on the UI thread with the editing UI, when it still exists; dropped
// when there is no event loop to post to.
template <class F>
void post_to_ui(const ApiHandle& ui, F update) {
  (void)i_tarno_core::context::invoke_from_event_loop([ui, update = std::move(update)]() mutable {
    // The handle is upgraded when the closure runs, not when it is posted, because the UI may go
    // away in between.
    if (std::shared_ptr<ui::Api> api = ui.upgrade()) update(*api);
  });
}

// Fetches the list from the UI for each update instead of caching it, so an update lands in the
// list that `start` installed last. The local `model` holds that list while `update` runs. Only a
// `ViewerList` can be pushed to and removed from in place, so a model of another kind is left
// alone.
template <class F>
void with_viewers(const ui::Api& api, F update) {
  ModelValue model = api.remote_discovered_viewers();
  auto* viewers = model.as<ViewerList>();
  if (viewers == nullptr) {
    spdlog::warn("remote-discovered-viewers is not a VecModel; update dropped");
    return;
  }
  update(*viewers);
}

// A row that is no struct, a missing field and a field of another type all read as empty text.
// Callers lean on this: an empty "serial-port" means a network viewer.
std::string text_field(const Value& row, std::string_view name) {
  const Struct* fields = row.get_if<Struct>();
  const Value* field = fields != nullptr ? fields->get_field(name) : nullptr;
  const auto* text = field != nullptr ? field->get_if<i_tarno_core::string::SharedString>() : nullptr;
  return text != nullptr ? std::string(text->as_str()) : std::string();
}

// A missing number reads as 0, so a row without "last-seen" counts as seen when the clock began
// and is pruned once `now` reaches 61.
double number_field(const Value& row, std::string_view name) {
  const Struct* fields = row.get_if<Struct>();
  const Value* field = fields != nullptr ? fields->get_field(name) : nullptr;
  return field != nullptr ? field->number_or(0) : 0;
}

// The index holds only until the next push or remove, so callers use it at once.
std::optional<std::size_t> row_with_id(const ViewerList& viewers, std::string_view id) {
  for (std::size_t i = 0; i < viewers.row_count(); ++i) {
    if (text_field(*viewers.row_data(i), "id") == id) return i;
  }
  return std::nullopt;
}

// One row of the panel's list, for both kinds of viewer. `id` is the key that updates search by:
// the full service name for a network viewer, "serial:" and the port name for a USB one.
// `serial_port` stays empty for network viewers, which is how later code tells the two kinds
// apart.
struct ViewerRow {
  std::string id, host, incompatibility, name, serial_port;
  std::vector<std::string> addresses;
  bool with_addresses = false;
  std::int32_t last_seen = 0;
  std::int32_t port = 0;
  bool compatible = false;

  Value to_value() const {
    // A serial row carries a default model here, while a network viewer without a usable address
    // carries an empty list.
    ModelValue address_model;
    if (with_addresses) {
      std::vector<Value> rows;
      for (const std::string& address : addresses) rows.push_back(Value::string(address));
      address_model = ViewerList::make(std::move(rows));
    }
    // `text_field` and `number_field` look up "id", "serial-port" and "last-seen" by these exact
    // names; a name changed on one side only would read as empty or 0 with no error.
    return Value(Struct{{"id", Value::string(id)},
                        {"host", Value::string(host)},
                        {"incompatibility-reason", Value::string(incompatibility)},
                        {"name", Value::string(name)},
                        {"serial-port", Value::string(serial_port)},
                        {"addresses", Value(address_model)},
                        {"last-seen", Value::number(last_seen)},
                        {"port", Value::number(port)},
                        {"compatible", Value::boolean(compatible)}});
  }
};

// Appends unless the list is full: announcements from a crowded (or hostile) network
// must not grow the panel's list without end.
void append_capped(ViewerList& viewers, const ViewerRow& row) {
  // Network and serial rows share this limit. Replacing a row does not pass through here, so
  // viewers already listed are still refreshed when the list is full.
  if (viewers.row_count() >= kMaxViewers) {
    spdlog::debug("Not listing discovered viewer \"{}\": the list holds {} viewers already", row.id, kMaxViewers);
    return;
  }
  viewers.push(row.to_value());
}

// The result is a view into the caller's text and must not outlive it.
std::string_view trim(std::string_view text) {
  // The cast matters: `std::isspace` is undefined for a negative `char`, which bytes outside ASCII
  // can be.
  const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// An optional "+" and ASCII digits only, 1 to 65535.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // Wider than a port so that "70000" parses and is then refused by the range test. A number too
  // large even for 32 bits comes back as an error from `from_chars`.
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

void send_logged(PreviewToLsp& to_lsp, const protocol::PreviewToLspMessage& message) {
  auto sent = to_lsp.send(message);
  if (!sent) spdlog::error("Failed sending {} to LSP: {}", protocol::message_name(message), sent.error());
}

bool has_space(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

// Ends when the channel closes or the flag is set, and sleeps `kPollWait` when there is nothing to
// read, which bounds how late it sees the flag. Only resolved and removed services reach the list;
// a service merely found has no host or port yet, so that event is passed over.
void browse_loop(std::shared_ptr<mdns::BrowseChannel> channel, ApiHandle ui,
                 std::shared_ptr<std::atomic<bool>> stop) {
  while (!stop->load()) {
    auto received = channel->try_recv();
    if (std::holds_alternative<mdns::BrowseChannel::Closed>(received)) return;
    if (std::holds_alternative<mdns::BrowseChannel::Empty>(received)) {
      std::this_thread::sleep_for(kPollWait);
      continue;
    }
    // The flag may have been set since the loop's test; an event taken in that gap is dropped.
    if (stop->load()) return;
    auto& event = std::get<mdns::BrowseEvent>(received);
    if (auto* resolved = std::get_if<mdns::event::ServiceResolved>(&event)) {
      post_to_ui(ui, [service = std::move(resolved->service)](ui::Api& api) { apply_resolved(api, service); });
    } else if (auto* removed = std::get_if<mdns::event::ServiceRemoved>(&event)) {
      post_to_ui(ui, [name = std::move(removed->full_name)](ui::Api& api) { apply_removed(api, name); });
    }
  }
}

void serial_scan_loop(std::function<std::vector<serial_ports::UsbSerialPort>()> list, ApiHandle ui,
                      std::shared_ptr<std::atomic<bool>> stop) {
  while (!stop->load()) {
    // The capture calls `list()` here, on the scanning thread, so reading the ports never holds up
    // the UI thread; only the finished result is posted.
    post_to_ui(ui, [ports = list()](ui::Api& api) { apply_serial_ports(api, ports); });
    // The pause between scans is cut into `kPollWait` slices, so a stop is noticed without waiting
    // out the whole two seconds.
    const auto until = std::chrono::steady_clock::now() + kSerialScanPeriod;
    while (!stop->load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(kPollWait);
  }
}

}  // namespace

// Both the "last-seen" stamps and the `now` given to `prune_stale` come from this clock, so its
// starting point does not matter, and a change of the system's time cannot make rows look stale.
std::int32_t now_secs() {
  static const auto start = std::chrono::steady_clock::now();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  if (elapsed.count() < 0) return 0;
  return static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
}

// --- Discovery

RemoteDiscovery::~RemoteDiscovery() {
  // The order counts: `stop` sets the flag that lets the joins return, and the joins must come
  // before `threads_` is destroyed, since destroying a joinable `std::thread` terminates the
  // process. The daemon goes last, when no thread reads its channel any more.
  stop();
  for (std::thread& thread : threads_) thread.join();
  if (daemon_) {
    auto shut = daemon_->shutdown();
    if (!shut) spdlog::error("Failed shutting down mDNS service daemon: {}", shut.error());
  }
}

void RemoteDiscovery::start(const ApiHandle& ui) {
  // A non-null flag is what marks discovery as running.
  if (stop_flag_) return;
  // Posted before either thread exists, so it runs before anything they post.
  post_to_ui(ui, [](ui::Api& api) { api.set_remote_discovered_viewers(ViewerList::make({})); });
  // Threads of an earlier run were told to end by `stop` but are still joinable. The wait is
  // short: what is left of a poll sleep, or of a port scan in progress.
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  // Each run gets its own flag. The threads hold copies of the pointer, so the flag outlives
  // `stop` letting go of the member.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  threads_.emplace_back(serial_scan_loop, services_.list_serial_ports, ui, stop);
  // Set before the daemon is tried, so a failure below still counts as running, with USB ports
  // only. Calling `start` again then does nothing until `stop` has been called.
  stop_flag_ = stop;
  // The daemon survives `stop` and is reused by the next run. After a failed creation the pointer
  // is still null, so the next run tries again.
  if (!daemon_) {
    auto daemon = services_.create_daemon();
    if (!daemon) {
      spdlog::error("Failed to create mDNS service daemon: {}", daemon.error());
      return;
    }
    daemon_ = std::move(*daemon);
  }
  auto channel = daemon_->browse(std::string(kServiceType));
  if (!channel) {
    spdlog::error("Failed to start mDNS browsing: {}", channel.error());
    return;
  }
  threads_.emplace_back(browse_loop, std::move(*channel), ui, stop);
  // Reached only when browsing works: without it no network rows arrive, and serial rows are never
  // pruned by age.
  prune_timer_.emplace();
  prune_timer_->start(i_tarno_core::timers::TimerMode::repeated, kPrunePeriod, [ui] {
    if (std::shared_ptr<ui::Api> api = ui.upgrade()) prune_stale(*api, now_secs());
  });
}

void RemoteDiscovery::stop() {
  prune_timer_.reset();
  if (!stop_flag_) return;
  // Clearing the member makes `running` false at once and a second `stop` harmless, while the
  // store reaches the threads through their own copies of the pointer.
  std::exchange(stop_flag_, nullptr)->store(true);
  // Closing the channel is the browse thread's second way out, besides the flag.
  if (daemon_) daemon_->stop_browse(std::string(kServiceType));
}

// --- The list

std::vector<std::string> dialable_addresses(const std::set<mdns::ScopedAddress>& addresses) {
  std::vector<std::string> result;
  char text[INET6_ADDRSTRLEN];
  for (const mdns::ScopedAddress& scoped : addresses) {
    if (const auto* v4 = std::get_if<in_addr>(&scoped.address)) {
      ::inet_ntop(AF_INET, v4, text, sizeof text);
      result.emplace_back(text);
      continue;
    }
    const in6_addr& v6 = std::get<in6_addr>(scoped.address);
    ::inet_ntop(AF_INET6, &v6, text, sizeof text);
    // Matches fe80::/10, where the first ten bits are fixed: a second byte of 0xBF gives 0x80
    // under the mask and matches, 0xC0 does not.
    const bool link_local = v6.s6_addr[0] == 0xFE && (v6.s6_addr[1] & 0xC0) == 0x80;
    if (!link_local) {
      // The brackets keep the address's own colons apart from a port's; `parse_manual_address`
      // leaves them on the host too, so both roads send the same form.
      result.push_back(fmt::format("[{}]", text));
    } else if (scoped.interface_index != 0) {
      result.push_back(fmt::format("[{}%{}]", text, scoped.interface_index));
    }
  }
  return result;
}

std::string incompatibility(const std::map<std::string, std::string>& txt) {
  auto protocols = txt.find("protocols");
  if (protocols == txt.end()) {
    return fmt::format("Viewer pre-dates protocol versioning; this LSP speaks {} (Tarno {})", kProtocol, kVersion);
  }
  std::string_view rest = protocols->second;
  for (;;) {
    const std::size_t comma = rest.find(',');
    // Entries are compared whole after trimming, so in "other, tarno-preview.1.19.overrides-1" the
    // second entry matches, while a longer name that merely starts the same does not. For the last
    // entry `comma` is `npos`, and `substr` takes all that is left.
    if (trim(rest.substr(0, comma)) == kProtocol) return {};
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  auto version = txt.find("tarno");
  return fmt::format("Viewer runs Tarno {} (protocols {}); this LSP speaks {} (Tarno {})",
                     version != txt.end() ? version->second : "unknown", protocols->second, kProtocol, kVersion);
}

void apply_resolved(const ui::Api& api, const mdns::ResolvedService& service) {
  ViewerRow row;
  const std::string suffix = "." + service.service_type;
  const std::string& full = service.full_name;
  // Strips the type to get the instance's own name: "Desk._tarno-preview._tcp.local." becomes
  // "Desk". When the name lacks the suffix, or nothing stands before it, the host name is shown
  // instead.
  row.name = full.size() > suffix.size() && full.ends_with(suffix) ? full.substr(0, full.size() - suffix.size())
                                                                     : service.host_name;
  row.incompatibility = incompatibility(service.txt_properties);
  row.compatible = row.incompatibility.empty();
  row.id = full;
  row.host = service.host_name;
  row.addresses = dialable_addresses(service.addresses);
  row.with_addresses = true;
  row.last_seen = now_secs();
  row.port = service.port;
  with_viewers(api, [&](ViewerList& viewers) {
    // A service resolved again replaces its whole row, new "last-seen" included, which restarts
    // its time to staleness.
    if (auto index = row_with_id(viewers, row.id)) {
      viewers.set_row_data(*index, row.to_value());
    } else {
      append_capped(viewers, row);
    }
  });
}

void apply_removed(const ui::Api& api, std::string_view full_name) {
  with_viewers(api, [&](ViewerList& viewers) {
    if (auto index = row_with_id(viewers, full_name)) viewers.remove(*index);
  });
}

void apply_serial_ports(const ui::Api& api, const std::vector<serial_ports::UsbSerialPort>& ports) {
  with_viewers(api, [&](ViewerList& viewers) {
    // Walks backwards because a removal shifts the later rows down; those have already been
    // visited. Removing first also frees room under the limit for new ports.
    for (std::size_t i = viewers.row_count(); i-- > 0;) {
      const std::string port = text_field(*viewers.row_data(i), "serial-port");
      if (port.empty()) continue;
      const bool present = std::any_of(ports.begin(), ports.end(), [&](const auto& p) { return p.port_name == port; });
      if (!present) viewers.remove(i);
    }
    for (const auto& port : ports) {
      ViewerRow row;
      row.id = "serial:" + port.port_name;
      // A known port keeps its row untouched. A port refused because the list was full is not
      // known, so the next scan tries it again.
      if (row_with_id(viewers, row.id)) continue;
      row.name = "USB: " + port.label + " (" + port.port_name + ")";
      row.serial_port = port.port_name;
      row.last_seen = now_secs();
      // Taken as compatible without a check, since a port listing carries no protocol versions.
      row.compatible = true;
      append_capped(viewers, row);
    }
  });
}

void prune_stale(const ui::Api& api, std::int32_t now) {
  // The test keeps the subtraction from overflowing for a very low `now`. With `now` at 100 the
  // cutoff is 40: a row last seen at 40 stays and one at 39 goes.
  const std::int32_t cutoff =
      now < std::numeric_limits<std::int32_t>::min() + kStaleAfterSeconds ? std::numeric_limits<std::int32_t>::min()
                                                                          : now - kStaleAfterSeconds;
  with_viewers(api, [&](ViewerList& viewers) {
    for (std::size_t i = viewers.row_count(); i-- > 0;) {
      const Value row = *viewers.row_data(i);
      // Serial rows are skipped because `apply_serial_ports` alone decides when they leave; their
      // "last-seen" is never renewed.
      if (!text_field(row, "serial-port").empty() || number_field(row, "last-seen") >= cutoff) continue;
      spdlog::debug("Pruning stale discovered viewer \"{}\"", text_field(row, "id"));
      viewers.remove(i);
    }
  });
}

// --- The panel's requests

bool names_serial_port(std::string_view text) {
  // The second prefix reads `\\.\` once unescaped, the Windows form of a device path.
  if (text.starts_with("/dev/") || text.starts_with("\\\\.\\")) return true;
  // At least one digit must follow the three letters, so "COM3" is a port and plain "com" is not.
  // "com3:80" fails the digit test and is read as a host and port.
  if (text.size() < 4) return false;
  const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  if (lower(text[0]) != 'c' || lower(text[1]) != 'o' || lower(text[2]) != 'm') return false;
  return std::all_of(text.begin() + 3, text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

tl::expected<ManualAddress, std::string> parse_manual_address(std::string_view text) {
  const std::string missing_port = "Missing `:port`";
  const std::string bad_port = "Port must be a number between 1 and 65535";
  const std::string empty_host = "Host is empty";
  if (text.empty()) return tl::unexpected(std::string("Enter a host and port"));
  std::string host;
  std::string_view port_text;
  if (text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return tl::unexpected(missing_port);
    if (close == 1) return tl::unexpected(empty_host);
    if (close + 1 >= text.size() || text[close + 1] != ':') return tl::unexpected(missing_port);
    // The brackets stay on the host: "[::1]:1234" has `close` at 4, giving "[::1]" and the port
    // text "1234".
    host = std::string(text.substr(0, close + 1));
    port_text = text.substr(close + 2);
  } else {
    // Without brackets exactly one colon is allowed, as more would leave the split unclear. "::1"
    // gets the hint about brackets, "a:b:1" the complaint about too many colons.
    const std::size_t colons = static_cast<std::size_t>(std::count(text.begin(), text.end(), ':'));
    if (colons == 0) return tl::unexpected(missing_port);
    if (colons >= 2) {
      if (text.find("::") != std::string_view::npos) {
        return tl::unexpected(std::string("IPv6 addresses must be bracketed, e.g. [::1]:1234"));
      }
      return tl::unexpected(std::string("Too many `:` characters; expected host:port"));
    }
    const std::size_t colon = text.find(':');
    if (colon == 0) return tl::unexpected(empty_host);
    host = std::string(text.substr(0, colon));
    port_text = text.substr(colon + 1);
  }
  // "host:" has its colon but no digits, so it ends here with the port's error, not as a missing
  // port.
  std::optional<std::uint16_t> port = parse_port(port_text);
  if (!port) return tl::unexpected(bad_port);
  // No host name or address holds white space: a host typed with a space in it would
  // only fail later, in the server's connector, far from where it was typed.
  if (has_space(host)) return tl::unexpected(std::string("Host must not contain white space"));
  return ManualAddress{std::move(host), *port};
}

void connect_serial(PreviewToLsp& to_lsp, const std::string& port) {
  auto sent = to_lsp.send(protocol::preview_to_lsp::ConnectSerial{port});
  if (!sent) spdlog::error("Failed sending ConnectSerial to LSP: {}", sent.error());
}

void report_manual_entry_error(const ApiHandle& ui, std::string error) {
  // The closure owns the text, because it runs after the caller has returned.
  post_to_ui(ui, [error = std::move(error)](ui::Api& api) {
    // A live connection is not disturbed by a typing mistake.
    if (api.remote_connection_state() == ui::RemoteConnectionState::connected) return;
    api.set_remote_connection_state(ui::RemoteConnectionState::failed);
    api.set_remote_connection_target("");
    api.set_remote_connection_message(error);
  });
}

namespace {

// The panel's requests go out on the preview's connection to the server; none before
// the connection is made.
std::shared_ptr<PreviewToLsp> connection() { return borrow()->to_lsp; }

// The editing UI for the results that come back later, from the discovery threads too.
ApiHandle ui_handle() { return ApiHandle(editing_ui()); }

}  // namespace

std::shared_ptr<RemoteDiscovery>& remote_discovery() {
  // One record per thread, so a call from another thread would find its own empty pointer instead
  // of the running discovery.
  thread_local std::shared_ptr<RemoteDiscovery> discovery;
  return discovery;
}

void on_remote_start_discovery() {
  // Only a leftover failure is cleared when the panel starts discovery; any other connection state
  // stays as it is.
  if (std::shared_ptr<ui::Api> live = editing_ui();
      live && live->remote_connection_state() == ui::RemoteConnectionState::failed) {
    live->set_remote_connection_state(ui::RemoteConnectionState::disconnected);
    live->set_remote_connection_message("");
  }
  if (!remote_discovery()) remote_discovery() = std::make_shared<RemoteDiscovery>();
  // Held for the call: a handler run meanwhile may replace the record.
  std::shared_ptr<RemoteDiscovery> discovery = remote_discovery();
  discovery->start(ui_handle());
}

void on_remote_stop_discovery() {
  std::shared_ptr<RemoteDiscovery> discovery = remote_discovery();
  if (discovery) discovery->stop();
}

void on_remote_connect(ModelValue addresses, std::int32_t port) {
  // The port arrives as a 32-bit number from the UI; past this test the cast to 16 bits below
  // loses nothing.
  if (port < 1 || port > 65535) {
    spdlog::warn("Discovered viewer has invalid port {}; not connecting", port);
    report_manual_entry_error(ui_handle(), "Discovered viewer has an invalid port");
    return;
  }
  std::vector<std::string> list;
  for (std::size_t i = 0; i < addresses.row_count(); ++i) {
    if (std::optional<Value> row = addresses.row_data(i)) {
      const auto* text = row->get_if<i_tarno_core::string::SharedString>();
      // A row that is not text becomes an empty string instead of being skipped.
      list.emplace_back(text != nullptr ? text->as_str() : std::string_view());
    }
  }
  if (std::shared_ptr<PreviewToLsp> to_lsp = connection())
    send_logged(*to_lsp, protocol::preview_to_lsp::ConnectRemote{std::move(list), static_cast<std::uint16_t>(port)});
}

void on_remote_connect_serial(std::string port) {
  if (std::shared_ptr<PreviewToLsp> to_lsp = connection()) connect_serial(*to_lsp, port);
}

void on_remote_connect_manual(std::string entered) {
  std::shared_ptr<PreviewToLsp> to_lsp = connection();
  if (!to_lsp) return;
  const std::string_view trimmed = trim(entered);
  // Tested before the address, since "COM3" or "/dev/ttyACM0" has no colon and would be refused
  // for a missing port. `trimmed` points into `entered`, which lives until the handler returns.
  if (names_serial_port(trimmed)) {
    connect_serial(*to_lsp, std::string(trimmed));
    return;
  }
  auto address = parse_manual_address(trimmed);
  if (!address) {
    spdlog::warn("Invalid manual remote-preview address {:?}: {}", entered, address.error());
    report_manual_entry_error(ui_handle(), address.error());
    return;
  }
  send_logged(*to_lsp, protocol::preview_to_lsp::ConnectRemote{{address->host}, address->port});
}

// Like the pairing handlers below, does nothing when there is no connection yet.
void on_remote_disconnect() {
  if (std::shared_ptr<PreviewToLsp> to_lsp = connection())
    send_logged(*to_lsp, protocol::preview_to_lsp::DisconnectRemote{});
}

void on_remote_submit_pairing_code(std::string entered) {
  const std::string_view code = trim(entered);
  const bool digits = std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
  // Accepts 4 to 12 ASCII digits after trimming. The length test also catches empty input, for
  // which `all_of` is true. The warning leaves the typed code out of the log.
  if (code.size() < 4 || code.size() > 12 || !digits) {
    spdlog::warn("Ignoring malformed pairing code");
    return;
  }
  if (std::shared_ptr<PreviewToLsp> to_lsp = connection())
    send_logged(*to_lsp, protocol::preview_to_lsp::SubmitPairingCode{std::string(code)});
}

void on_remote_cancel_pairing() {
  if (std::shared_ptr<PreviewToLsp> to_lsp = connection())
    send_logged(*to_lsp, protocol::preview_to_lsp::CancelPairing{});
}

void on_remote_accept_unpaired() {
  if (std::shared_ptr<PreviewToLsp> to_lsp = connection())
    send_logged(*to_lsp, protocol::preview_to_lsp::AcceptUnpairedConnection{});
}

}  // namespace tarno_lsp::preview::remote
