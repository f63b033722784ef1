#include "lsp/preview/remote/mdns.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarno_lsp::preview::mdns {

bool operator<(const ScopedAddress& a, const ScopedAddress& b) {
  if (a.address.index() != b.address.index()) return a.address.index() < b.address.index();
  const int order = a.address.index() == 0
                        ? std::memcmp(&std::get<0>(a.address), &std::get<0>(b.address), sizeof(in_addr))
                        : std::memcmp(&std::get<1>(a.address), &std::get<1>(b.address), sizeof(in6_addr));
  if (order != 0) return order < 0;
  return a.interface_index < b.interface_index;
}

// --- The channel

BrowseChannel::Received BrowseChannel::try_recv() {
  std::lock_guard lock(mutex_);
  if (next_ < queue_.size()) {
    BrowseEvent event = std::move(queue_[next_++]);
    if (next_ == queue_.size()) {
      queue_.clear();
      next_ = 0;
    }
    return event;
  }
  if (closed_) return Closed{};
  return Empty{};
}

void BrowseChannel::send(BrowseEvent event) {
  std::lock_guard lock(mutex_);
  if (!closed_) queue_.push_back(std::move(event));
}

void BrowseChannel::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

// --- The wire form

namespace wire {

namespace {

constexpr std::size_t kMaxPointerJumps = 64;
constexpr std::size_t kMaxNameLength = 255;

void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value >> 16));
  put16(out, static_cast<std::uint16_t>(value));
}

// Labels of at most 63 bytes each; an overlong label is cut, as no responder could
// answer it anyway.
void put_name(std::vector<std::uint8_t>& out, std::string_view name) {
  while (!name.empty()) {
    const std::size_t dot = name.find('.');
    std::string_view label = name.substr(0, dot);
    if (label.size() > 63) label = label.substr(0, 63);
    out.push_back(static_cast<std::uint8_t>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
    if (dot == std::string_view::npos) break;
    name.remove_prefix(dot + 1);
  }
  out.push_back(0);
}

struct Reader {
  std::span<const std::uint8_t> packet;
  std::size_t at = 0;

  bool has(std::size_t count) const { return at <= packet.size() && packet.size() - at >= count; }
  std::optional<std::uint16_t> u16() {
    if (!has(2)) return std::nullopt;
    const auto value = static_cast<std::uint16_t>((packet[at] << 8) | packet[at + 1]);
    at += 2;
    return value;
  }
  std::optional<std::uint32_t> u32() {
    auto high = u16();
    auto low = u16();
    if (!high || !low) return std::nullopt;
    return (std::uint32_t{*high} << 16) | *low;
  }
  // A name from `at`, following compression pointers; `at` moves past the name as
  // written here.
  std::optional<std::string> name() {
    std::string result;
    std::size_t position = at;
    std::optional<std::size_t> end;
    for (std::size_t jumps = 0;;) {
      if (position >= packet.size()) return std::nullopt;
      const std::uint8_t length = packet[position];
      if ((length & 0xC0) == 0xC0) {
        if (position + 1 >= packet.size() || ++jumps > kMaxPointerJumps) return std::nullopt;
        if (!end) end = position + 2;
        position = ((length & 0x3F) << 8) | packet[position + 1];
        continue;
      }
      if ((length & 0xC0) != 0) return std::nullopt;
      if (length == 0) {
        at = end ? *end : position + 1;
        if (result.empty()) result = ".";
        return result;
      }
      if (position + 1 + length > packet.size()) return std::nullopt;
      result.append(reinterpret_cast<const char*>(&packet[position + 1]), length);
      result.push_back('.');
      if (result.size() > kMaxNameLength) return std::nullopt;
      position += 1 + length;
    }
  }
};

}  // namespace

std::vector<std::uint8_t> encode(const Message& message) {
  std::vector<std::uint8_t> out;
  put16(out, 0);
  put16(out, message.response ? 0x8400 : 0);
  put16(out, static_cast<std::uint16_t>(message.questions.size()));
  put16(out, static_cast<std::uint16_t>(message.records.size()));
  put16(out, 0);
  put16(out, 0);
  for (const auto& [name, type] : message.questions) {
    put_name(out, name);
    put16(out, type);
    put16(out, 1);
  }
  for (const Record& record : message.records) {
    put_name(out, record.name);
    put16(out, record.type);
    put16(out, 1);
    put32(out, record.ttl);
    std::vector<std::uint8_t> data;
    switch (record.type) {
      case PTR: put_name(data, record.target); break;
      case SRV:
        put16(data, 0);
        put16(data, 0);
        put16(data, record.port);
        put_name(data, record.target);
        break;
      case TXT:
        for (const std::string& text : record.strings) {
          data.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(text.size(), 255)));
          data.insert(data.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(text.size(), 255)));
        }
        break;
      default: data = record.address; break;
    }
    put16(out, static_cast<std::uint16_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

std::optional<Message> decode(std::span<const std::uint8_t> packet) {
  Reader reader{packet};
  Message message;
  auto id = reader.u16();
  auto flags = reader.u16();
  auto questions = reader.u16();
  auto answers = reader.u16();
  auto authorities = reader.u16();
  auto additionals = reader.u16();
  if (!id || !flags || !questions || !answers || !authorities || !additionals) return std::nullopt;
  message.response = (*flags & 0x8000) != 0;
  for (std::uint16_t i = 0; i < *questions; ++i) {
    auto name = reader.name();
    auto type = reader.u16();
    auto klass = reader.u16();
    if (!name || !type || !klass) return std::nullopt;
    message.questions.emplace_back(std::move(*name), *type);
  }
  const std::size_t count = std::size_t{*answers} + *authorities + *additionals;
  for (std::size_t i = 0; i < count; ++i) {
    Record record;
    auto name = reader.name();
    auto type = reader.u16();
    auto klass = reader.u16();
    auto ttl = reader.u32();
    auto length = reader.u16();
    if (!name || !type || !klass || !ttl || !length || !reader.has(*length)) return std::nullopt;
    record.name = std::move(*name);
    record.type = *type;
    record.ttl = *ttl;
    const std::size_t end = reader.at + *length;
    // Names inside the data may point anywhere in the packet; their end is the data's.
    Reader data{packet, reader.at};
    switch (*type) {
      case PTR: {
        auto target = data.name();
        if (!target) return std::nullopt;
        record.target = std::move(*target);
        break;
      }
      case SRV: {
        auto priority = data.u16();
        auto weight = data.u16();
        auto port = data.u16();
        auto target = data.name();
        if (!priority || !weight || !port || !target) return std::nullopt;
        record.port = *port;
        record.target = std::move(*target);
        break;
      }
      case TXT:
        while (data.at < end) {
          const std::size_t size = packet[data.at];
          if (data.at + 1 + size > end) return std::nullopt;
          record.strings.emplace_back(reinterpret_cast<const char*>(&packet[data.at + 1]), size);
          data.at += 1 + size;
        }
        break;
      default: record.address.assign(packet.begin() + static_cast<std::ptrdiff_t>(reader.at),
                                     packet.begin() + static_cast<std::ptrdiff_t>(end));
    }
    reader.at = end;
    message.records.push_back(std::move(record));
  }
  return message;
}

}  // namespace wire

// --- The daemon

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return result;
}

std::string system_error(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// The first query goes out at once, the next after 1 s, then at doubling intervals up to
// 15 s: a viewer that started later is found soon, and every one is heard again well
// within the minute after which the list forgets it.
constexpr std::uint64_t kFirstInterval = 1000;
constexpr std::uint64_t kLongestInterval = 15000;

}  // namespace

tl::expected<std::shared_ptr<Daemon>, std::string> Daemon::create() {
  const int socket_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket_fd < 0) return tl::unexpected(system_error("cannot open a UDP socket"));
  const auto fail = [&](std::string text) {
    ::close(socket_fd);
    return tl::unexpected(std::move(text));
  };
  const int on = 1;
  ::setsockopt(socket_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(socket_fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  ::setsockopt(socket_fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  const unsigned char ttl = 255;
  const unsigned char loop = 1;
  ::setsockopt(socket_fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
  ::setsockopt(socket_fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_port = htons(kPort);
  bound.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(socket_fd, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
    return fail(system_error("cannot bind UDP port 5353"));
  }
  in_addr group{};
  ::inet_pton(AF_INET, std::string(kGroup).c_str(), &group);
  std::vector<in_addr> interfaces;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return fail(system_error("cannot list the network interfaces"));
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_MULTICAST) == 0) continue;
    ip_mreq membership{};
    membership.imr_multiaddr = group;
    membership.imr_interface = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
    if (::setsockopt(socket_fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) == 0 ||
        errno == EADDRINUSE) {
      interfaces.push_back(membership.imr_interface);
    }
  }
  ::freeifaddrs(list);
  if (interfaces.empty()) return fail("no network interface receives multicast");
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return fail(system_error("cannot make an event descriptor"));
  std::shared_ptr<Daemon> daemon(new Daemon(socket_fd, wake, std::move(interfaces)));
  daemon->thread_ = std::thread([raw = daemon.get()] { raw->run(); });
  return daemon;
}

Daemon::Daemon(int socket, int wake, std::vector<in_addr> interfaces)
    : socket_(socket), wake_(wake), interfaces_(std::move(interfaces)) {}

Daemon::~Daemon() {
  (void)shutdown();
  if (thread_.joinable()) thread_.join();
  ::close(socket_);
  ::close(wake_);
}

tl::expected<std::shared_ptr<BrowseChannel>, std::string> Daemon::browse(const std::string& service_type) {
  auto channel = std::make_shared<BrowseChannel>();
  {
    std::lock_guard lock(mutex_);
    if (shut_down_) return tl::unexpected(std::string("the mDNS daemon was shut down"));
    Browse& browse = browses_[lower(service_type)];
    if (browse.channel) browse.channel->close();
    browse = Browse{channel, 0, kFirstInterval};
  }
  channel->send(event::SearchStarted{service_type});
  const std::uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  return channel;
}

void Daemon::stop_browse(const std::string& service_type) {
  std::lock_guard lock(mutex_);
  auto found = browses_.find(lower(service_type));
  if (found == browses_.end()) return;
  found->second.channel->send(event::SearchStopped{service_type});
  found->second.channel->close();
  browses_.erase(found);
}

tl::expected<void, std::string> Daemon::shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (shut_down_) return tl::unexpected(std::string("the mDNS daemon was already shut down"));
    shut_down_ = true;
    for (auto& [type, browse] : browses_) browse.channel->close();
    browses_.clear();
  }
  stopping_ = true;
  const std::uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  return {};
}

void Daemon::send_query(const std::vector<std::pair<std::string, std::uint16_t>>& questions) {
  if (questions.empty()) return;
  const std::vector<std::uint8_t> packet = wire::encode(wire::Message{false, questions, {}});
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kPort);
  ::inet_pton(AF_INET, std::string(kGroup).c_str(), &to.sin_addr);
  for (const in_addr& interface : interfaces_) {
    ::setsockopt(socket_, IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof interface);
    (void)::sendto(socket_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
}

void Daemon::send_due_queries(std::uint64_t now) {
  std::vector<std::pair<std::string, std::uint16_t>> questions;
  {
    std::lock_guard lock(mutex_);
    for (auto& [type, browse] : browses_) {
      if (browse.next_query_ms > now) continue;
      questions.emplace_back(type, wire::PTR);
      browse.next_query_ms = now + browse.interval_ms;
      browse.interval_ms = std::min(browse.interval_ms * 2, kLongestInterval);
    }
  }
  send_query(questions);
}

void Daemon::run() {
  std::vector<std::uint8_t> buffer(9000);
  while (!stopping_) {
    const std::uint64_t now = now_ms();
    send_due_queries(now);
    std::uint64_t next = now + kLongestInterval;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [type, browse] : browses_) next = std::min(next, browse.next_query_ms);
    }
    pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
    const int timeout = static_cast<int>(next > now ? next - now : 0);
    if (::poll(fds, 2, timeout) < 0 && errno != EINTR) break;
    if ((fds[1].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      (void)!::read(wake_, &count, sizeof count);
    }
    if ((fds[0].revents & POLLIN) == 0) continue;
    for (;;) {
      iovec io{buffer.data(), buffer.size()};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
      msghdr header{};
      header.msg_iov = &io;
      header.msg_iovlen = 1;
      header.msg_control = control;
      header.msg_controllen = sizeof control;
      const ssize_t size = ::recvmsg(socket_, &header, 0);
      if (size < 0) break;
      std::uint32_t interface_index = 0;
      for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
          in_pktinfo info;
          std::memcpy(&info, CMSG_DATA(c), sizeof info);
          interface_index = static_cast<std::uint32_t>(info.ipi_ifindex);
        }
      }
      handle_packet(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(size)), interface_index);
    }
  }
}

void Daemon::handle_packet(std::span<const std::uint8_t> packet, std::uint32_t interface_index) {
  std::optional<wire::Message> message = wire::decode(packet);
  if (!message || !message->response) return;
  std::vector<std::pair<std::shared_ptr<BrowseChannel>, BrowseEvent>> events;
  std::vector<std::pair<std::string, std::uint16_t>> questions;
  {
    std::lock_guard lock(mutex_);
    std::set<std::string> touched;
    std::set<std::string> touched_hosts;
    for (const wire::Record& record : message->records) {
      const std::string name = lower(record.name);
      if (record.type == wire::PTR) {
        auto browse = browses_.find(name);
        if (browse == browses_.end()) continue;
        const std::string instance = lower(record.target);
        if (record.ttl == 0) {
          if (instances_.erase(instance) != 0) {
            events.emplace_back(browse->second.channel, event::ServiceRemoved{browse->first, record.target});
          }
          continue;
        }
        Instance& entry = instances_[instance];
        entry.service_type = browse->first;
        if (!entry.found_reported) {
          entry.found_reported = true;
          events.emplace_back(browse->second.channel, event::ServiceFound{browse->first, record.target});
        }
        touched.insert(instance);
      } else if (record.type == wire::SRV || record.type == wire::TXT) {
        auto instance = instances_.find(name);
        if (instance == instances_.end()) continue;
        if (record.type == wire::SRV) {
          instance->second.target = std::pair{record.target, record.port};
        } else {
          instance->second.txt.clear();
          for (const std::string& text : record.strings) {
            const std::size_t equals = text.find('=');
            if (text.empty() || equals == 0) continue;
            instance->second.txt[text.substr(0, equals)] =
                equals == std::string::npos ? std::string() : text.substr(equals + 1);
          }
        }
        touched.insert(name);
      } else if (record.type == wire::A && record.address.size() == 4) {
        in_addr address;
        std::memcpy(&address, record.address.data(), 4);
        addresses_[name].insert(ScopedAddress{address, interface_index});
        touched_hosts.insert(name);
      } else if (record.type == wire::AAAA && record.address.size() == 16) {
        in6_addr address;
        std::memcpy(&address, record.address.data(), 16);
        addresses_[name].insert(ScopedAddress{address, interface_index});
        touched_hosts.insert(name);
      }
    }
    for (auto& [name, instance] : instances_) {
      const bool host_touched = instance.target && touched_hosts.contains(lower(instance.target->first));
      if (!touched.contains(name) && !host_touched) continue;
      auto browse = browses_.find(instance.service_type);
      if (browse == browses_.end()) continue;
      if (!instance.target) {
        questions.emplace_back(name, wire::SRV);
        questions.emplace_back(name, wire::TXT);
        continue;
      }
      auto addresses = addresses_.find(lower(instance.target->first));
      if (addresses == addresses_.end() || addresses->second.empty()) {
        questions.emplace_back(instance.target->first, wire::A);
        continue;
      }
      // The name as announced, kept in its written case.
      std::string full_name = name;
      for (const wire::Record& record : message->records) {
        if (record.type == wire::PTR && lower(record.target) == name) full_name = record.target;
        if ((record.type == wire::SRV || record.type == wire::TXT) && lower(record.name) == name)
          full_name = record.name;
      }
      events.emplace_back(browse->second.channel,
                          event::ServiceResolved{ResolvedService{instance.service_type, full_name,
                                                                 instance.target->first, instance.target->second,
                                                                 addresses->second, instance.txt}});
    }
  }
  for (auto& [channel, event] : events) channel->send(std::move(event));
  send_query(questions);
}

}  // namespace tarno_lsp::preview::mdns
