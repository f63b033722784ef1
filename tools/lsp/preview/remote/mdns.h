// A DNS-SD browser over multicast DNS (IPv4, port 5353): it asks the local networks for
// the instances of a service type and resolves each to its host, port, addresses and TXT
// properties. The daemon runs one thread with one socket joined to 224.0.0.251 on every
// multicast-capable interface; browsers read its events from a channel without blocking.
//
// Names are compared without regard to ASCII case and end with a dot. A responder's
// goodbye (a PTR record with TTL 0) removes an instance. Malformed packets are dropped
// whole; name compression is followed at most 64 times per name, so no packet loops.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <netinet/in.h>

#include <tl/expected.hpp>

namespace tarno_lsp::preview::mdns {

inline constexpr std::uint16_t kPort = 5353;
inline constexpr std::string_view kGroup = "224.0.0.251";

// One address of a resolved service; the interface index tells link-local IPv6
// addresses apart (0 when unknown).
struct ScopedAddress {
  std::variant<in_addr, in6_addr> address;
  std::uint32_t interface_index = 0;
  friend bool operator<(const ScopedAddress& a, const ScopedAddress& b);
  friend bool operator==(const ScopedAddress& a, const ScopedAddress& b) { return !(a < b) && !(b < a); }
};

struct ResolvedService {
  std::string service_type;
  std::string full_name;
  std::string host_name;
  std::uint16_t port = 0;
  std::set<ScopedAddress> addresses;
  std::map<std::string, std::string> txt_properties;
};

namespace event {
struct SearchStarted {
  std::string service_type;
};
struct ServiceFound {
  std::string service_type;
  std::string full_name;
};
struct ServiceResolved {
  ResolvedService service;
};
struct ServiceRemoved {
  std::string service_type;
  std::string full_name;
};
struct SearchStopped {
  std::string service_type;
};
}  // namespace event
using BrowseEvent = std::variant<event::SearchStarted, event::ServiceFound, event::ServiceResolved,
                                 event::ServiceRemoved, event::SearchStopped>;

// The events of one browse. The daemon writes, one reader takes; any threads.
class BrowseChannel {
 public:
  struct Empty {};
  struct Closed {};
  using Received = std::variant<BrowseEvent, Empty, Closed>;

  Received try_recv();
  void send(BrowseEvent event);
  void close();

 private:
  std::mutex mutex_;
  std::vector<BrowseEvent> queue_;
  std::size_t next_ = 0;
  bool closed_ = false;
};

class Daemon {
 public:
  // Opens the socket and starts the thread; fails with the system's text, or when no
  // interface can receive multicast.
  static tl::expected<std::shared_ptr<Daemon>, std::string> create();
  ~Daemon();
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  // Starts asking for `service_type` ("_x._tcp.local."); a second browse of the same type
  // replaces the first, whose channel closes.
  tl::expected<std::shared_ptr<BrowseChannel>, std::string> browse(const std::string& service_type);
  // Closes the type's channel; nothing for a type not browsed.
  void stop_browse(const std::string& service_type);
  // Ends the thread and closes every channel; fails once it has been shut down.
  tl::expected<void, std::string> shutdown();

 private:
  struct Instance {
    std::string service_type;
    std::optional<std::pair<std::string, std::uint16_t>> target;  // host and port, from SRV
    std::map<std::string, std::string> txt;
    bool found_reported = false;
  };
  struct Browse {
    std::shared_ptr<BrowseChannel> channel;
    std::uint64_t next_query_ms = 0;
    std::uint64_t interval_ms = 0;
  };

  Daemon(int socket, int wake, std::vector<in_addr> interfaces);
  void run();
  void handle_packet(std::span<const std::uint8_t> packet, std::uint32_t interface_index);
  void send_query(const std::vector<std::pair<std::string, std::uint16_t>>& questions);
  void send_due_queries(std::uint64_t now_ms);

  int socket_;
  int wake_;
  std::vector<in_addr> interfaces_;
  std::atomic<bool> stopping_{false};
  bool shut_down_ = false;
  std::mutex mutex_;  // guards the maps below, shared by the caller's and the daemon's threads
  std::map<std::string, Browse> browses_;
  std::map<std::string, Instance> instances_;                 // by lower-case full name
  std::map<std::string, std::set<ScopedAddress>> addresses_;  // by lower-case host name
  std::thread thread_;
};

// The wire form of DNS messages, shared by the daemon and by whoever answers it.
namespace wire {

enum RecordType : std::uint16_t { A = 1, PTR = 12, TXT = 16, AAAA = 28, SRV = 33 };

struct Record {
  std::string name;
  std::uint16_t type = 0;
  std::uint32_t ttl = 0;
  // PTR and SRV: the name; SRV: the port; TXT: the strings; A and AAAA: the bytes.
  std::string target;
  std::uint16_t port = 0;
  std::vector<std::string> strings;
  std::vector<std::uint8_t> address;
};

struct Message {
  bool response = false;
  std::vector<std::pair<std::string, std::uint16_t>> questions;  // name and type
  std::vector<Record> records;  // answers, authorities and additionals
};

std::vector<std::uint8_t> encode(const Message& message);
// None for a packet that does not parse.
std::optional<Message> decode(std::span<const std::uint8_t> packet);

}  // namespace wire

}  // namespace tarno_lsp::preview::mdns
