// Remote viewers: finding them (viewer programs announced over mDNS as
// "_tarno-preview._tcp.local.", devices on USB serial ports) and the remote preview
// panel's requests to connect, pair and disconnect, which go to the language server: the
// preview never connects to a viewer itself.
//
// Discovery runs an mDNS thread and a serial-scanning thread per run, plus a prune timer
// on the UI thread. The threads never touch the list the panel shows; every change is a
// closure posted to the UI thread, which does nothing once the editing UI is gone. The
// list holds at most `kMaxViewers` rows, so a flood of announcements cannot grow it
// without end.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <tl/expected.hpp>

#include "core/timers/timer.h"
#include "lsp/preview/remote/mdns.h"
#include "lsp/preview/remote/serial_ports.h"
#include "lsp/preview/state/preview_state.h"
#include "lsp/preview/state/to_lsp.h"

namespace tarno_lsp::preview::ui {
class Api;
}

namespace tarno_lsp::preview::remote {

using ApiHandle = ThreadBoundWeak<ui::Api>;

inline constexpr std::string_view kServiceType = "_tarno-preview._tcp.local.";
inline constexpr std::string_view kProtocol = "tarno-preview.1.19.overrides-1";
inline constexpr std::string_view kVersion = "1.19.1";
inline constexpr std::size_t kMaxViewers = 64;
inline constexpr std::chrono::milliseconds kPollWait{250};
inline constexpr std::chrono::seconds kSerialScanPeriod{2};
inline constexpr std::chrono::seconds kPrunePeriod{5};
inline constexpr std::int32_t kStaleAfterSeconds = 60;

// Whole seconds since the first call in the process (monotonic), truncated to 32 bits.
std::int32_t now_secs();

// What discovery uses of the machine; tests replace them.
struct DiscoveryServices {
  std::function<tl::expected<std::shared_ptr<mdns::Daemon>, std::string>()> create_daemon = mdns::Daemon::create;
  std::function<std::vector<serial_ports::UsbSerialPort>()> list_serial_ports = [] {
    return serial_ports::list_usb_serial_ports();
  };
};

class RemoteDiscovery {
 public:
  explicit RemoteDiscovery(DiscoveryServices services = {}) : services_(std::move(services)) {}
  // Stops discovery and shuts the mDNS daemon down.
  ~RemoteDiscovery();
  RemoteDiscovery(const RemoteDiscovery&) = delete;
  RemoteDiscovery& operator=(const RemoteDiscovery&) = delete;

  // Empties the list and starts both threads and the prune timer; nothing while
  // discovery runs. Without an mDNS daemon (or browsing) only USB ports are listed.
  // Failures are logged. UI thread.
  void start(const ApiHandle& ui);
  // Tells the threads to end (within 250 ms) and stops the timer; the list stays. UI
  // thread.
  void stop();
  bool running() const { return stop_flag_ != nullptr; }

 private:
  DiscoveryServices services_;
  std::shared_ptr<std::atomic<bool>> stop_flag_;
  std::shared_ptr<mdns::Daemon> daemon_;
  std::optional<i_tarno_core::timers::Timer> prune_timer_;
  // Joined when the next run starts and at destruction, so stopping never waits.
  std::vector<std::thread> threads_;
};

// The updates the threads post, run on the UI thread against the panel's list.
// A resolved network viewer: its row is replaced, or appended while the list has room.
void apply_resolved(const ui::Api& api, const mdns::ResolvedService& service);
void apply_removed(const ui::Api& api, std::string_view full_name);
// The USB ports now present: rows of gone ports leave, new ports are appended.
void apply_serial_ports(const ui::Api& api, const std::vector<serial_ports::UsbSerialPort>& ports);
// Removes network rows last seen more than a minute before `now`.
void prune_stale(const ui::Api& api, std::int32_t now);

// "192.168.1.42", "[fe80::1%3]", "[2001:db8::7]"; link-local IPv6 without an interface
// is left out.
std::vector<std::string> dialable_addresses(const std::set<mdns::ScopedAddress>& addresses);
// The row's `incompatibility-reason` from the TXT properties: empty when compatible.
std::string incompatibility(const std::map<std::string, std::string>& txt);

// --- The panel's requests.

// A manual entry that names neither a serial port nor a host and port: the text shown.
struct ManualAddress {
  std::string host;
  std::uint16_t port = 0;
};
tl::expected<ManualAddress, std::string> parse_manual_address(std::string_view trimmed);
bool names_serial_port(std::string_view trimmed);

// The handlers of the panel's callbacks: discovery started and stopped, and the requests
// to connect (to a discovered viewer, to an address typed in, to a serial port), pair and
// disconnect, which go out on the preview state's connection to the server (none before
// it is made). Results and errors reach the panel through the editing UI's road.
// The discovery the panel's buttons start and stop; null until it is first started.
// UI thread only.
std::shared_ptr<RemoteDiscovery>& remote_discovery();

void on_remote_start_discovery();
void on_remote_stop_discovery();
void on_remote_connect(tarno_interpreter::ModelValue addresses, std::int32_t port);
void on_remote_connect_manual(std::string entered);
void on_remote_connect_serial(std::string port);
void on_remote_submit_pairing_code(std::string entered);
void on_remote_cancel_pairing();
void on_remote_accept_unpaired();
void on_remote_disconnect();
// Sends `ConnectSerial`; a failure is logged.
void connect_serial(PreviewToLsp& to_lsp, const std::string& port);
// Shows `error` as the failed state, unless connected, after the current callback.
void report_manual_entry_error(const ApiHandle& ui, std::string error);

}  // namespace tarno_lsp::preview::remote
