// Who is at the other end of a local TCP connection: the kernel's socket table records
// the user that created each socket, so a connection over loopback can be told to come
// from this user or from another one before anything of it is read.
#pragma once

#include <cstdint>
#include <optional>

namespace zk::platform {

// The user id owning the peer socket of the connected TCP socket `connection`, when both
// ends are on this machine; nullopt when the kernel has no such socket (or no user for it,
// as for a connection the peer has already closed).
std::optional<std::uint32_t> tcp_peer_user(int connection);

// The same, read from the kernel's text tables (/proc/net/tcp, tcp6) alone: what
// tcp_peer_user falls back to where the kernel offers no sock_diag.
std::optional<std::uint32_t> tcp_peer_user_from_table(int connection);

// The user id of the process at the other end of the connected Unix socket `connection`
// (as the kernel recorded it at connect or listen); nullopt when it cannot be told.
std::optional<std::uint32_t> unix_peer_user(int connection);

// The user id that this process runs as.
std::uint32_t current_user();

}  // namespace zk::platform
