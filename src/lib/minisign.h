// Verification of minisign signatures (Ed25519; legacy and prehashed forms).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zk {

struct MinisignKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> public_key{};
};

// Reads a public key given as the key line (base64 of 42 bytes), as a whole
// two-line key file, or as the base64 of such a file. nullopt when it is none of these.
std::optional<MinisignKey> parse_minisign_key(std::string_view text);

// Checks a four-line signature file against `message`: the key id, the signature
// (over the BLAKE2b-512 hash for "ED", over the message itself for "Ed") and the global
// signature over the signature and the trusted comment. Returns "" when everything
// verifies, else the reason.
std::string verify_minisign(const MinisignKey& key, std::string_view signature_file, std::string_view message);

}  // namespace zk
