// The four remote commands: each builds its small body, posts it with `remote_post` and
// reads the reply into its record. They run on the event thread and hold nothing.
#pragma once

#include "lib/commands.h"
#include "remote/remote_client.h"

namespace zk {

// Registers remote_pair, remote_code, remote_attach_key_box and remote_push against the
// build's remote API.
void register_remote_commands(CommandTable& table);

// The same against another API base and CA (the tests' loopback stand-in).
void register_remote_commands(CommandTable& table, RemoteSettings settings);

}  // namespace zk
