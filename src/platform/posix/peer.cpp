#include "platform/peer.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace zk::platform {
namespace {

// Both ends of a connection: `self` is ours, `peer` the other side's.
struct Ends {
  sockaddr_storage self{};
  sockaddr_storage peer{};
};

std::uint16_t port_of(const sockaddr_storage& a) {
  return a.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(a).sin_port
                                : reinterpret_cast<const sockaddr_in6&>(a).sin6_port;
}

// The address bytes, in network order, as the socket table holds them (4 or 16 bytes).
const void* address_of(const sockaddr_storage& a) {
  return a.ss_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in&>(a).sin_addr)
                                : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr);
}

std::size_t address_size(const sockaddr_storage& a) { return a.ss_family == AF_INET ? 4 : 16; }

// A socket that holds a user: not one in TIME_WAIT or a half-open request, which the
// table lists with user 0 (TCP_NEW_SYN_RECV, 12, is the kernel's own and not in the headers).
bool has_owner(unsigned state) { return state != TCP_TIME_WAIT && state != 12; }

// One netlink socket per thread, kept: the lookup runs for every accepted connection.
class DiagSocket {
 public:
  ~DiagSocket() { reset(); }
  int get() {
    if (fd_ < 0) {
      fd_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
      timeval limit{1, 0};
      if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    return fd_;
  }
  // After anything unexpected, the next lookup starts on a fresh socket.
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// sock_diag: asks for the one socket whose local end is the peer's address and whose
// remote end is ours.
std::optional<std::uint32_t> lookup_by_netlink(const Ends& ends) {
  thread_local DiagSocket diag;
  thread_local std::uint32_t sequence = 0;
  const int fd = diag.get();
  if (fd < 0) return std::nullopt;

  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.header.nlmsg_seq = ++sequence;
  message.request.sdiag_family = static_cast<std::uint8_t>(ends.peer.ss_family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  inet_diag_sockid& id = message.request.id;
  id.idiag_sport = port_of(ends.peer);
  id.idiag_dport = port_of(ends.self);
  std::memcpy(id.idiag_src, address_of(ends.peer), address_size(ends.peer));
  std::memcpy(id.idiag_dst, address_of(ends.self), address_size(ends.self));
  id.idiag_if = 0;
  id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  std::optional<std::uint32_t> user;
  if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof message)) {
    alignas(nlmsghdr) char buffer[8192];
    ssize_t n;
    do {
      n = ::recv(fd, buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    auto* first = reinterpret_cast<nlmsghdr*>(buffer);
    // An answer to an earlier question (one that timed out) means the socket is out of step.
    if (n <= 0 || !NLMSG_OK(first, static_cast<unsigned>(n)) || first->nlmsg_seq != message.header.nlmsg_seq) diag.reset();
    for (auto* h = first; n > 0 && NLMSG_OK(h, static_cast<unsigned>(n)); h = NLMSG_NEXT(h, n)) {
      if (h->nlmsg_seq != message.header.nlmsg_seq) break;
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) break;
      const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      // The kernel matched the four-tuple; check it all the same.
      if (found->id.idiag_sport == id.idiag_sport && found->id.idiag_dport == id.idiag_dport &&
          std::memcmp(found->id.idiag_src, id.idiag_src, address_size(ends.peer)) == 0 &&
          std::memcmp(found->id.idiag_dst, id.idiag_dst, address_size(ends.self)) == 0 && has_owner(found->idiag_state)) {
        user = found->idiag_uid;
      }
      break;
    }
  } else {
    diag.reset();
  }
  return user;
}

// The address as /proc/net/tcp{,6} prints it: each 32-bit word in host order, in hex.
std::string proc_address(const sockaddr_storage& a) {
  const auto* bytes = static_cast<const unsigned char*>(address_of(a));
  std::string out;
  char hex[9];
  for (std::size_t word = 0; word < address_size(a) / 4; ++word) {
    std::uint32_t v;
    std::memcpy(&v, bytes + 4 * word, 4);
    std::snprintf(hex, sizeof hex, "%08X", v);
    out += hex;
  }
  char port[6];
  std::snprintf(port, sizeof port, "%04X", ntohs(port_of(a)));
  return out + ":" + port;
}

// The same question through the text tables, where sock_diag is not available.
std::optional<std::uint32_t> lookup_by_proc(const Ends& ends) {
  FILE* table = std::fopen(ends.peer.ss_family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6", "re");
  if (table == nullptr) return std::nullopt;
  const std::string local = proc_address(ends.peer);
  const std::string remote = proc_address(ends.self);
  std::optional<std::uint32_t> user;
  char line[512];
  std::fgets(line, sizeof line, table);  // the heading
  while (std::fgets(line, sizeof line, table) != nullptr) {
    char l[64], r[64];
    unsigned state = 0;
    unsigned long uid = 0;
    // sl local rem st tx:rx tr:when retrnsmt uid
    if (std::sscanf(line, " %*s %63s %63s %x %*s %*s %*s %lu", l, r, &state, &uid) != 4) continue;
    if (local == l && remote == r) {
      if (has_owner(state)) user = static_cast<std::uint32_t>(uid);
      break;
    }
  }
  std::fclose(table);
  return user;
}

std::optional<Ends> ends_of(int connection) {
  Ends ends;
  socklen_t size = sizeof ends.self;
  if (::getsockname(connection, reinterpret_cast<sockaddr*>(&ends.self), &size) != 0) return std::nullopt;
  size = sizeof ends.peer;
  if (::getpeername(connection, reinterpret_cast<sockaddr*>(&ends.peer), &size) != 0) return std::nullopt;
  if (ends.self.ss_family != ends.peer.ss_family || (ends.self.ss_family != AF_INET && ends.self.ss_family != AF_INET6)) {
    return std::nullopt;
  }
  return ends;
}

}  // namespace

std::optional<std::uint32_t> tcp_peer_user(int connection) {
  const auto ends = ends_of(connection);
  if (!ends) return std::nullopt;
  // The kernel answers "no such socket" and "no sock_diag here" alike; the text table
  // then has the last word.
  if (auto user = lookup_by_netlink(*ends)) return user;
  return lookup_by_proc(*ends);
}

std::optional<std::uint32_t> tcp_peer_user_from_table(int connection) {
  const auto ends = ends_of(connection);
  if (!ends) return std::nullopt;
  return lookup_by_proc(*ends);
}

std::optional<std::uint32_t> unix_peer_user(int connection) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred) return std::nullopt;
  return static_cast<std::uint32_t>(cred.uid);
}

std::uint32_t current_user() { return static_cast<std::uint32_t>(::geteuid()); }

}  // namespace zk::platform
