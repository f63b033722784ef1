// The mDNS browser against real multicast packets: a responder of the test's own answers
// inside a network namespace the test makes, with only a multicast-capable loopback.
#include "lsp/preview/remote/mdns.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarno_lsp::preview::mdns {
namespace {

// Exit status with which the child tells the parent that no namespace could be set up; the parent
// then skips the test instead of failing it.
constexpr int kSkipped = 77;
const std::string kType = "_tarno-preview._tcp.local.";
const std::string kInstance = "Desk._tarno-preview._tcp.local.";

// In the child: a network namespace of its own with the loopback up and multicast on.
std::string enter_network_namespace() {
  // A network namespace alone needs privileges. Without them the second call also makes a user
  // namespace, in which the process gains the rights to configure its new network.
  if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
    return std::string("cannot make a network namespace: ") + std::strerror(errno);
  }
  // No traffic goes through this socket; the ioctl just needs a descriptor to reach the interface
  // settings.
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ifreq request{};
  // The zeroed request and the bound of IFNAMSIZ - 1 keep the name terminated.
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  request.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING | IFF_MULTICAST;
  const bool up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  // Saved before close, which may overwrite errno.
  const int error = errno;
  ::close(fd);
  // Like the failure text above, this begins with "cannot ", the prefix by which the test tells a
  // skip from a failure. An empty string means success.
  if (!up) return std::string("cannot bring the loopback up: ") + std::strerror(error);
  return {};
}

// A responder joined to the group on the loopback.
int open_responder() {
  // Non-blocking, so that the receive loop in browse_in_namespace ends once the queue is empty
  // instead of hanging there.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  // Both options let another socket in this namespace share the port, provided it sets them too.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_port = htons(kPort);
  ::bind(fd, reinterpret_cast<const sockaddr*>(&bound), sizeof bound);
  // The loopback is named for joining as well as for sending, because a fresh namespace has no
  // route from which the kernel could choose an interface.
  ip_mreq membership{};
  ::inet_pton(AF_INET, std::string(kGroup).c_str(), &membership.imr_multiaddr);
  ::inet_pton(AF_INET, "127.0.0.1", &membership.imr_interface);
  ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership);
  ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &membership.imr_interface, sizeof membership.imr_interface);
  return fd;
}

void multicast(int fd, const wire::Message& message) {
  const auto packet = wire::encode(message);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kPort);
  ::inet_pton(AF_INET, std::string(kGroup).c_str(), &to.sin_addr);
  ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// With a positive ttl, builds the full answer: the pointer from type to instance, then the
// instance's host and port, its text strings and the host's address. With ttl 0 it builds the
// goodbye, which needs the pointer record alone.
wire::Message announcement(std::uint32_t ttl) {
  wire::Message message;
  message.response = true;
  wire::Record ptr;
  ptr.name = kType;
  ptr.type = wire::PTR;
  ptr.ttl = ttl;
  ptr.target = kInstance;
  message.records.push_back(ptr);
  if (ttl == 0) return message;
  wire::Record srv;
  srv.name = kInstance;
  srv.type = wire::SRV;
  srv.ttl = ttl;
  srv.target = "desk.local.";
  srv.port = 4242;
  message.records.push_back(srv);
  wire::Record txt;
  txt.name = kInstance;
  txt.type = wire::TXT;
  txt.ttl = ttl;
  txt.strings = {"protocols=tarno-preview.1.19.overrides-1", "tarno=1.19.1"};
  message.records.push_back(txt);
  wire::Record a;
  a.name = "desk.local.";
  a.type = wire::A;
  a.ttl = ttl;
  a.address = {192, 168, 1, 42};
  message.records.push_back(a);
  return message;
}

// One line of text per event, without the newline. An event that is none of the first four must be
// a ServiceResolved, since std::get throws otherwise; an address that is not IPv4 would throw in
// the same way.
std::string event_text(const BrowseEvent& event) {
  if (const auto* found = std::get_if<event::ServiceFound>(&event)) return "found " + found->full_name;
  if (const auto* removed = std::get_if<event::ServiceRemoved>(&event)) return "removed " + removed->full_name;
  if (const auto* started = std::get_if<event::SearchStarted>(&event)) return "started " + started->service_type;
  if (const auto* stopped = std::get_if<event::SearchStopped>(&event)) return "stopped " + stopped->service_type;
  const ResolvedService& service = std::get<event::ServiceResolved>(event).service;
  std::string text = "resolved " + service.full_name + " at " + service.host_name + ":" + std::to_string(service.port);
  for (const ScopedAddress& address : service.addresses) {
    char buffer[INET6_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &std::get<in_addr>(address.address), buffer, sizeof buffer);
    text += std::string(" ") + buffer;
  }
  for (const auto& [key, value] : service.txt_properties) text += " " + key + "=" + value;
  return text;
}

// The browse as the child sees it: every event, one per line, in order; the responder
// answers the first query and says goodbye once the instance is resolved.
std::string browse_in_namespace() {
  // The namespace has to exist before any socket is opened: a socket stays in the namespace in
  // which it was created.
  if (std::string failure = enter_network_namespace(); !failure.empty()) return failure;
  const int responder = open_responder();
  auto daemon = Daemon::create();
  if (!daemon) return "no daemon: " + daemon.error();
  auto channel = (*daemon)->browse(kType);
  if (!channel) return "no browse: " + channel.error();
  std::string events;
  bool said_goodbye = false;
  // Bounds the whole exchange. If an expected event never comes, the events gathered so far are
  // returned and the comparison in the test shows what is absent.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // Waits at most 20 ms for a query, so the daemon's events are still looked at when no packet
    // arrives.
    pollfd fd{responder, POLLIN, 0};
    ::poll(&fd, 1, 20);
    std::uint8_t buffer[9000];
    for (ssize_t size; (size = ::recv(responder, buffer, sizeof buffer, 0)) > 0;) {
      auto query = wire::decode(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(size)));
      // Responses are passed over because the responder's own multicasts can loop back to it.
      // After the goodbye, queries go unanswered too, or the removed service would be announced
      // again.
      if (!query || query->response || said_goodbye) continue;
      for (const auto& [name, type] : query->questions) {
        if (name == kType && type == wire::PTR) multicast(responder, announcement(120));
      }
    }
    for (;;) {
      auto received = (*channel)->try_recv();
      if (!std::holds_alternative<BrowseEvent>(received)) break;
      const auto& event = std::get<BrowseEvent>(received);
      events += event_text(event) + "\n";
      // The flag limits the goodbye to one, even if the service is reported as resolved more than
      // once.
      if (std::holds_alternative<event::ServiceResolved>(event) && !said_goodbye) {
        said_goodbye = true;
        multicast(responder, announcement(0));
      }
      // Stopping only after the removal keeps "removed" ahead of "stopped" in the text; the
      // channel closing then ends the outer loop before the deadline.
      if (std::holds_alternative<event::ServiceRemoved>(event)) {
        (*daemon)->stop_browse(kType);
      }
    }
    if (std::holds_alternative<BrowseChannel::Closed>((*channel)->try_recv())) break;
  }
  return events;
}

TEST(Mdns, AViewerIsFoundResolvedAndRemovedOverMulticast) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // The fork confines the namespace change to the child, which also starts with a single thread,
  // as unshare requires for a new user namespace.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    const std::string events = browse_in_namespace();
    // Texts such as "no daemon: ..." do not count as skipped: they exit with 0 and fail the
    // comparison below.
    const bool skipped = events.starts_with("cannot ");
    (void)!::write(pipe_fds[1], events.data(), events.size());
    ::_exit(skipped ? kSkipped : 0);
  }
  ::close(pipe_fds[1]);
  std::string output;
  char buffer[4096];
  // Reads until end of file, which comes only because the parent has closed its own write end.
  // Reading before waitpid keeps a child with more output than the pipe holds from blocking
  // forever.
  for (ssize_t size; (size = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, size);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // False when a signal ended the child; the output then shows how far it got.
  ASSERT_TRUE(WIFEXITED(status)) << output;
  if (WEXITSTATUS(status) == kSkipped) GTEST_SKIP() << output;
  EXPECT_EQ(output,
            "started " + kType + "\n" +
                "found " + kInstance + "\n" +
                "resolved " + kInstance +
                " at desk.local.:4242 192.168.1.42 protocols=tarno-preview.1.19.overrides-1 tarno=1.19.1\n" +
                "removed " + kInstance + "\n" + "stopped " + kType + "\n");
}

TEST(Mdns, PacketsThatDoNotParseAreDropped) {
  const std::vector<std::vector<std::uint8_t>> packets = {
      {},
      {0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0},  // one answer, no bytes for it
      // A name that points at itself.
      {0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0xC0, 12, 0, 12, 0, 1, 0, 0, 0, 1, 0, 0},
      // A record whose data runs past the packet.
      {0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 9, 1},
  };
  for (const auto& packet : packets) EXPECT_FALSE(wire::decode(packet)) << packet.size();
  // The counterpart to the rejected packets: a full announcement survives encoding and decoding.
  // Its four records keep their order, so index 1 is the SRV record with host and port.
  const auto round = wire::decode(wire::encode(announcement(120)));
  ASSERT_TRUE(round);
  EXPECT_EQ(round->records.size(), 4u);
  EXPECT_EQ(round->records[1].target, "desk.local.");
  EXPECT_EQ(round->records[1].port, 4242);
}

}  // namespace
}  // namespace tarno_lsp::preview::mdns
