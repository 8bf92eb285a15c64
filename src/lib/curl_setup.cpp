#include "lib/curl_setup.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <mutex>

namespace zk {
namespace {

// Adds the bundle to the roots that curl has already loaded from the system.
CURLcode add_bundle(CURL*, void* ssl_ctx, void* user) {
  const auto* path = static_cast<const std::string*>(user);
  if (X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx))) {
    X509_STORE_load_file(store, path->c_str());  // an unreadable file only means no extra roots
  }
  ERR_clear_error();
  return CURLE_OK;
}

}  // namespace

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void trust_extra_ca(CURL* curl, const std::string* ca_file) {
  if (ca_file == nullptr || ca_file->empty()) return;
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, add_bundle);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, ca_file);
}

}  // namespace zk
