#include "lib/updater.h"

#include "build_config.h"
#include "lib/https_get.h"
#include "lib/json.h"
#include "lib/minisign.h"
#include "platform/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <vector>

namespace zk {
namespace {

constexpr std::size_t manifest_limit = 1024 * 1024;

// Strict parse: from_chars reports an empty component or an overflowing number, and a trailing dot
// is caught separately, so "1..2", "1.2." and "v1.2" all give nullopt, as does an empty string.
std::optional<std::vector<unsigned long>> version_parts(const std::string& v) {
  std::vector<unsigned long> parts;
  const char* p = v.data();
  const char* end = v.data() + v.size();
  while (p < end) {
    unsigned long n = 0;
    auto [next, ec] = std::from_chars(p, end, n);
    if (ec != std::errc() || next == p) return std::nullopt;
    parts.push_back(n);
    p = next;
    if (p == end) break;
    if (*p != '.') return std::nullopt;
    ++p;
    if (p == end) return std::nullopt;
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

// A missing key and a value of another type both become "", so callers test one condition for
// either case.
std::string text_field(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool write_executable(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) return false;
  std::string_view rest = bytes;
  bool ok = true;
  while (ok && !rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) ok = false; else rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // The mode given to open is narrowed by the umask and ignored for a file that already exists, so
  // fchmod sets it outright. The fsync comes before the caller's rename, so the new name is not
  // given to data still waiting to be written.
  ok = ok && ::fchmod(fd, 0755) == 0 && ::fsync(fd) == 0;
  // close stands first so that the descriptor is released even when an earlier step failed.
  return ::close(fd) == 0 && ok;
}

}  // namespace

UpdaterSettings build_updater_settings() {
  UpdaterSettings s;
  s.feed_url = build::update_feed;
  s.public_key = build::update_pubkey;
  s.ca_file = build::extra_ca_file;
  s.current_version = build::version;
  // An unknown path becomes "", which still allows a check but makes download_and_install refuse.
  s.exe_path = platform::executable_path().value_or("");
  return s;
}

std::optional<int> compare_versions(const std::string& a, const std::string& b) {
  auto pa = version_parts(a);
  auto pb = version_parts(b);
  if (!pa || !pb) return std::nullopt;
  const std::size_t n = std::max(pa->size(), pb->size());
  for (std::size_t i = 0; i < n; ++i) {
    // Missing components count as 0: "1.2" equals "1.2.0", while "1.0.10" against "1.0.9" differs
    // at 10 and 9 and gives 1.
    const unsigned long x = i < pa->size() ? (*pa)[i] : 0;
    const unsigned long y = i < pb->size() ? (*pb)[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

UpdateCheck check_for_update(const UpdaterSettings& settings) {
  const Result<HttpsReply> got =
      https_get(settings.feed_url, settings.ca_file, manifest_limit, std::chrono::seconds(30));
  if (!got) return fail("update feed unreachable: " + got.error());
  const HttpsReply& reply = got.value();
  if (reply.status != 200) return fail("update feed answered status " + std::to_string(reply.status));
  auto manifest = parse_json(reply.body);
  if (!manifest || !manifest->is_object()) return fail("malformed update manifest");
  const std::string version = text_field(*manifest, "version");
  auto order = compare_versions(version, settings.current_version);
  if (!order) return fail("malformed update manifest: bad version");
  if (*order <= 0) return std::optional<UpdateOffer>();
  auto platforms = manifest->find("platforms");
  if (platforms == manifest->end() || !platforms->is_object() || !platforms->contains(settings.platform) ||
      !(*platforms)[settings.platform].is_object()) {
    return fail("update manifest has no package for " + settings.platform);
  }
  const Json& entry = (*platforms)[settings.platform];
  UpdateOffer offer{version, text_field(*manifest, "notes"), text_field(entry, "url"), text_field(entry, "signature")};
  if (offer.url.empty() || offer.signature.empty()) {
    return fail("malformed update manifest: package without url or signature");
  }
  return std::optional<UpdateOffer>(std::move(offer));
}

Result<void> download_and_install(const UpdaterSettings& settings, const UpdateOffer& offer) {
  auto key = parse_minisign_key(settings.public_key);
  if (!key) return fail("no valid update key is configured");
  if (settings.exe_path.empty()) return fail("the program's own file is unknown");
  const Result<HttpsReply> got =
      https_get(offer.url, settings.ca_file, settings.max_package_bytes, std::chrono::seconds(600));
  if (!got) return fail("download failed: " + got.error());
  const HttpsReply& package = got.value();
  if (package.status != 200) return fail("download failed: status " + std::to_string(package.status));
  if (package.body.empty()) return fail("download failed: empty package");
  if (std::string why = verify_minisign(*key, offer.signature, package.body); !why.empty()) {
    return fail("package refused: " + why);
  }
  // Only verified bytes reach the disk, beside the executable, then replace it in one rename.
  const std::string staged = settings.exe_path + ".update-" + std::to_string(::getpid());
  if (!write_executable(staged, package.body)) {
    ::unlink(staged.c_str());
    return fail("could not write the new program beside the old one");
  }
  if (std::rename(staged.c_str(), settings.exe_path.c_str()) != 0) {
    ::unlink(staged.c_str());
    return fail("could not replace the program file");
  }
  return {};
}

}  // namespace zk
