// What the two HTTPS clients (the update feed and the remote API) set up alike.
#pragma once

#include <string>

typedef void CURL;

namespace zk {

// curl's process-wide set-up, done once whichever client comes first.
void init_curl_once();

// Trusts the PEM bundle at `*ca_file` in addition to the system's roots; nothing when it
// is empty. `ca_file` must outlive the handle's transfers.
void trust_extra_ca(CURL* curl, const std::string* ca_file);

}  // namespace zk
