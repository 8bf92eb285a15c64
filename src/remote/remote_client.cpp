#include "remote/remote_client.h"

#include "build_config.h"
#include "lib/curl_api.h"
#include "lib/utf8.h"

#include <memory>

namespace zk {
namespace {

using Clock = std::chrono::steady_clock;

// Carries the function table so that the handle is freed through the same one that made it;
// `unique_ptr` skips the call for a null handle.
struct CurlDeleter {
  const CurlApi* api;
  void operator()(CURL* c) const { api->easy_cleanup(c); }
};
struct ListDeleter {
  const CurlApi* api;
  void operator()(curl_slist* l) const { api->slist_free_all(l); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// One request's reply as it arrives.
struct Exchange {
  const CurlApi* api = nullptr;
  CURL* curl = nullptr;
  std::string body;
  bool too_big = false;
  bool headers_done = false;  // the final reply's head was read (its status is known)
};

// Returning fewer bytes than were offered makes curl fail the transfer with a write error, and
// `too_big` lets `remote_post` tell that apart from other errors. The limit counts bytes after
// gzip decoding, since curl hands over decoded data.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  if (x->body.size() + n > remote_max_body) {
    x->too_big = true;
    return 0;  // stops the transfer
  }
  x->body.append(data, n);
  return n;
}

// Called once per header line; the blank line ends a head. An interim head such as 100 ends the
// same way, so only a status of 200 or above sets `headers_done`.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    x->api->easy_getinfo(x->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) x->headers_done = true;
  }
  return n;
}

// Curl copies each string as it is appended, so the temporary lines need not outlive this call.
HeaderList header_list(const CurlApi* api, std::initializer_list<std::string> lines) {
  curl_slist* list = nullptr;
  for (const std::string& line : lines) list = api->slist_append(list, line.c_str());
  return HeaderList(list, ListDeleter{api});
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

PostResult failure(std::string text) { return fail(std::move(text)); }

// "<url>: <kind>: <details>"; only a status failure may begin with a digit.
PostResult transport_failure(const std::string& url, const std::string& kind, const std::string& details) {
  std::string text = url.empty() ? kind : url + ": " + kind;
  if (!details.empty() && details != kind) text += ": " + details;
  // An `api_base` that starts with a digit would make the text look like "<status> <body>", so a
  // prefix keeps the two kinds of failure apart.
  if (!text.empty() && text[0] >= '0' && text[0] <= '9') text = "request failed: " + text;
  return failure(std::move(text));
}

}  // namespace

std::string remote_url(std::string_view api_base, std::string_view path) {
  std::string base(api_base);
  while (!base.empty() && base.back() == '/') base.pop_back();
  constexpr std::string_view fixed_path = "/api/remote";
  if (!base.ends_with(fixed_path)) base += fixed_path;
  return base + "/" + std::string(path);
}

RemoteSettings RemoteSettings::of_build() { return RemoteSettings{build::api_base, build::extra_ca_file}; }

PostResult remote_post(const RemoteSettings& settings, std::string_view path, const std::optional<std::string>& token,
                       const Json& body) {
  const auto deadline = Clock::now() + remote_timeout;
  std::string url = remote_url(settings.api_base, path);
  if (token && token->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return transport_failure(url, "invalid header value", "the token holds a line break or NUL");
  }
  const std::string payload = to_compact(body);

  const Result<const CurlApi*> library = curl_api();
  if (!library) return transport_failure(url, "could not create an HTTP client", library.error());
  const CurlApi* api = library.value();
  const std::unique_ptr<CURL, CurlDeleter> handle(api->easy_init(), CurlDeleter{api});
  if (!handle) return transport_failure(url, "could not create an HTTP client", "");
  CURL* c = handle.get();

  Exchange x;
  x.api = api;
  x.curl = c;
  char details[CURL_ERROR_SIZE] = {};
  api->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  api->easy_setopt(c, CURLOPT_ERRORBUFFER, details);
  api->easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  api->easy_setopt(c, CURLOPT_WRITEDATA, &x);
  api->easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  api->easy_setopt(c, CURLOPT_HEADERDATA, &x);
  api->easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  api->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  api->easy_setopt(c, CURLOPT_DEFAULT_PROTOCOL, "https");
  api->easy_setopt(c, CURLOPT_PROXY, "");  // no proxy, whatever the environment says
  // Redirects are followed here rather than by curl, which would repeat a custom
  // Authorization header to a target on the same host.
  api->easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  api->easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
  api->easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  api->easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  api->easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  api->trust_extra_ca(c, &settings.extra_ca_file);

  // "Expect:" keeps curl from waiting for a 100 Continue before larger bodies.
  const HeaderList first_headers = token ? header_list(api, {"Content-Type: application/json", "Authorization: Bearer " + *token, "Expect:"})
                                         : header_list(api, {"Content-Type: application/json", "Expect:"});
  const HeaderList redirect_headers = header_list(api, {"Content-Type: application/json", "Expect:"});

  bool post = true;
  for (int request = 1;; ++request) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return transport_failure(url, api->easy_strerror(CURLE_OPERATION_TIMEDOUT), "no time left");
    api->easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    api->easy_setopt(c, CURLOPT_URL, url.c_str());
    if (post) {
      api->easy_setopt(c, CURLOPT_POSTFIELDS, payload.data());
      api->easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
      api->easy_setopt(c, CURLOPT_HTTPHEADER, request == 1 ? first_headers.get() : redirect_headers.get());
    } else {
      api->easy_setopt(c, CURLOPT_HTTPGET, 1L);
      api->easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    }
    x.body.clear();
    x.too_big = false;
    x.headers_done = false;
    details[0] = '\0';

    const CURLcode rc = api->easy_perform(c);
    long status = 0;
    api->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK) {
      // A refusal whose body cannot be read still answers its status.
      if (x.headers_done && status >= 400) return failure(std::to_string(status) + " ");
      if (x.too_big) {
        return transport_failure(url, "error reading the reply body",
                                 "the body is larger than " + std::to_string(remote_max_body) + " bytes");
      }
      return transport_failure(url, api->easy_strerror(rc), details);
    }

    char* target = nullptr;
    api->easy_getinfo(c, CURLINFO_REDIRECT_URL, &target);
    if (is_redirect(status) && target != nullptr) {
      if (request == remote_max_requests) return transport_failure(url, "error following redirect", "too many redirects");
      if (status == 303 || ((status == 301 || status == 302) && post)) post = false;  // as browsers do
      url = target;
      continue;
    }

    const bool readable = is_valid_utf8(x.body);
    if (status >= 400) return failure(std::to_string(status) + " " + (readable ? x.body : std::string()));
    if (!readable) return transport_failure(url, "error reading the reply body", "the body is not valid UTF-8");
    return std::move(x.body);
  }
}

}  // namespace zk
