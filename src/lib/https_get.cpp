/*
 * Fetches one https URL into memory, blocking until the transfer ends. The function table comes
 * from curl_api(), and on_data gathers the body through a Sink that writes straight into the
 * reply. An HTTP error status such as 404 still counts as success here, so callers must check
 * reply.status.
 */
#include "lib/https_get.h"

#include "lib/curl_api.h"

namespace zk {
namespace {

struct Sink {
  std::string* body;
  std::size_t max_bytes;
  bool too_large = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  // Tested before appending, so the body never passes the limit: with max_bytes 10 and 8 bytes
  // held, a chunk of 2 is taken and one of 3 is refused.
  if (sink->body->size() + n > sink->max_bytes) {
    sink->too_large = true;
    return 0;  // aborts the transfer
  }
  sink->body->append(data, n);
  return n;
}

}  // namespace

Result<HttpsReply> https_get(const std::string& url, const std::string& ca_file, std::size_t max_bytes,
                             std::chrono::seconds timeout) {
  const Result<const CurlApi*> library = curl_api();
  if (!library) return fail(library.error());
  const CurlApi* api = library.value();
  CURL* curl = api->easy_init();
  if (curl == nullptr) return fail("could not start an HTTP client");
  HttpsReply reply;
  Sink sink{&reply.body, max_bytes};
  char message[CURL_ERROR_SIZE] = {0};
  api->easy_setopt(curl, CURLOPT_URL, url.c_str());
  api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  api->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  api->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  api->easy_setopt(curl, CURLOPT_MAXREDIRS, 4L);
  api->easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  api->easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  api->trust_extra_ca(curl, &ca_file);
  api->easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
  api->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  // Keeps curl from using signals for its timeouts, which is unsafe in a program with several
  // threads.
  api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  api->easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  api->easy_setopt(curl, CURLOPT_USERAGENT, "zelkwall-updater");
  api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  api->easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  api->easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
  const CURLcode code = api->easy_perform(curl);
  if (code == CURLE_OK) api->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  // Freed before the outcome is examined, so each return below leaves no handle behind; message
  // and sink are locals and stay readable.
  api->easy_cleanup(curl);
  if (code == CURLE_OK) return reply;
  // Comes first because curl reports the abort by on_data as a mere write error, which would hide
  // the real reason.
  if (sink.too_large) return fail("reply larger than " + std::to_string(max_bytes) + " bytes");
  return fail(message[0] != '\0' ? std::string(message) : std::string(api->easy_strerror(code)));
}

}  // namespace zk
