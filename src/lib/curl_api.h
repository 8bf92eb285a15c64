// libcurl for the two HTTPS clients (the update feed and the remote API), loaded when the
// first of them needs it. Linked into the program, it and the TLS libraries it brings were
// loaded and set up at every start, before the window could open (~20 ms here).
#pragma once

#include "lib/result.h"
#include <curl/curl.h>

#include <string>

namespace zk {

struct CurlApi {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;

  // Trusts the PEM bundle at `*ca_file` in addition to the system's roots; nothing when it
  // is empty. `ca_file` must outlive the handle's transfers.
  void trust_extra_ca(CURL* curl, const std::string* ca_file) const;
};

// The library, loaded and set up once, whichever client comes first; or why it cannot be
// loaded (every later call answers the same).
Result<const CurlApi*> curl_api();

}  // namespace zk
