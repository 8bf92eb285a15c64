// The update service: a JSON manifest on an HTTPS feed names the newest version and,
// per platform, the package (the new executable) and its minisign signature. A package
// replaces the running executable only when its signature verifies.
#pragma once

#include "lib/result.h"

#include <cstddef>
#include <optional>
#include <string>

namespace zk {

struct UpdaterSettings {
  std::string feed_url;         // HTTPS URL of the manifest
  std::string public_key;       // minisign public key (key line, key file, or its base64)
  std::string ca_file;          // extra trusted CA bundle; "" for the system's roots only
  std::string current_version;  // "1.0.8"
  std::string platform = "linux-x86_64";
  std::string exe_path;         // the file that an install replaces
  std::size_t max_package_bytes = 512u * 1024u * 1024u;
};

// The settings of this build, for the running executable.
UpdaterSettings build_updater_settings();

struct UpdateOffer {
  std::string version;
  std::string notes;
  std::string url;
  std::string signature;  // the text of the package's .minisig file
};

// The offer, absent when the running version is the newest; or why the check failed.
using UpdateCheck = Result<std::optional<UpdateOffer>>;

// Compares dotted numeric versions ("1.0.10" > "1.0.9"); nullopt when either is not one.
std::optional<int> compare_versions(const std::string& a, const std::string& b);

UpdateCheck check_for_update(const UpdaterSettings& settings);

// Downloads, verifies and atomically replaces the executable; on every failure the
// installed program is untouched.
Result<void> download_and_install(const UpdaterSettings& settings, const UpdateOffer& offer);

}  // namespace zk
