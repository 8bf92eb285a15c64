/*
 * Loads libcurl and the OpenSSL libraries at run time and hands out their functions as one table
 * of pointers. The first curl_api() call runs load() through loaded(); later calls, and the
 * add_bundle callback, read that same stored result. A null easy_init marks failure, whichever
 * step failed, and error then holds the reason.
 */
#include "lib/curl_api.h"

#include "platform/library.h"

#include <openssl/err.h>
#include <openssl/opensslv.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <mutex>

namespace zk {
namespace {

// ZK_SHLIB passes its argument on so that a macro is expanded before ZK_TEXT quotes it: a version
// macro defined as 3 gives "libssl.so.3", not the macro's name.
#define ZK_TEXT(x) #x
#define ZK_SHLIB(name, version) "lib" name ".so." ZK_TEXT(version)

// The TLS library that this libcurl speaks through (the one the program is built with):
// its calls add the extra roots to curl's store.
struct TlsCalls {
  decltype(&::SSL_CTX_get_cert_store) ctx_get_cert_store;
  decltype(&::X509_STORE_load_file) store_load_file;
  decltype(&::ERR_clear_error) clear_error;
};

struct Loaded {
  CurlApi api{};
  TlsCalls tls{};
  std::string error;
};

// F is deduced from the slot, so the looked-up address is cast to exactly the type the header
// declares.
template <typename F>
bool bind(void* library, const char* symbol, F& slot, std::string& error) {
  slot = reinterpret_cast<F>(platform::library_symbol(library, symbol, error));
  return slot != nullptr;
}

Loaded load() {
  Loaded l;
  void* curl = platform::load_library("libcurl.so.4", l.error);
  if (curl == nullptr) return l;
  void* ssl = platform::load_library(ZK_SHLIB("ssl", OPENSSL_SHLIB_VERSION), l.error);
  if (ssl == nullptr) return l;
  void* crypto = platform::load_library(ZK_SHLIB("crypto", OPENSSL_SHLIB_VERSION), l.error);
  if (crypto == nullptr) return l;
  decltype(&::curl_global_init) global_init = nullptr;
  CurlApi& a = l.api;
  // The chain stops at the first missing symbol, so no later lookup can overwrite its error.
  const bool bound =
      bind(curl, "curl_global_init", global_init, l.error) && bind(curl, "curl_easy_init", a.easy_init, l.error) &&
      bind(curl, "curl_easy_setopt", a.easy_setopt, l.error) &&
      bind(curl, "curl_easy_perform", a.easy_perform, l.error) &&
      bind(curl, "curl_easy_getinfo", a.easy_getinfo, l.error) &&
      bind(curl, "curl_easy_cleanup", a.easy_cleanup, l.error) &&
      bind(curl, "curl_easy_strerror", a.easy_strerror, l.error) &&
      bind(curl, "curl_slist_append", a.slist_append, l.error) &&
      bind(curl, "curl_slist_free_all", a.slist_free_all, l.error) &&
      bind(ssl, "SSL_CTX_get_cert_store", l.tls.ctx_get_cert_store, l.error) &&
      bind(crypto, "X509_STORE_load_file", l.tls.store_load_file, l.error) &&
      bind(crypto, "ERR_clear_error", l.tls.clear_error, l.error);
  if (!bound) {
    // The second lookup may already have filled easy_init, so it is cleared for curl_api() to see
    // the failure.
    l.api.easy_init = nullptr;
    return l;
  }
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    l.api.easy_init = nullptr;
    l.error = "libcurl could not be set up";
  }
  return l;
}

const Loaded& loaded() {
  static std::once_flag once;
  static Loaded l;
  std::call_once(once, [] { l = load(); });
  return l;
}

// Adds the bundle to the roots that curl has already loaded from the system.
CURLcode add_bundle(CURL*, void* ssl_ctx, void* user) {
  const auto* path = static_cast<const std::string*>(user);
  const TlsCalls& tls = loaded().tls;
  if (X509_STORE* store = tls.ctx_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx))) {
    tls.store_load_file(store, path->c_str());  // an unreadable file only means no extra roots
  }
  // A failed load leaves entries in the thread's OpenSSL error queue, where a later TLS call could
  // take them for its own failure.
  tls.clear_error();
  return CURLE_OK;
}

}  // namespace

void CurlApi::trust_extra_ca(CURL* curl, const std::string* ca_file) const {
  if (ca_file == nullptr || ca_file->empty()) return;
  easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, add_bundle);
  // curl keeps this pointer, not a copy of the text, and add_bundle reads it during the transfer.
  easy_setopt(curl, CURLOPT_SSL_CTX_DATA, ca_file);
}

Result<const CurlApi*> curl_api() {
  const Loaded& l = loaded();
  if (l.api.easy_init == nullptr) return fail("the HTTPS library could not be loaded: " + l.error);
  return &l.api;
}

}  // namespace zk
