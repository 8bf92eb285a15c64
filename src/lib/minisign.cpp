/*
 * Reads minisign public keys and checks signature files with libsodium. Both paths split the text
 * with `lines_of` and decode its base64 lines with `from_base64`, then check the exact length
 * before using any offset. A signature file must pass two checks with the same key: one over the
 * message, and one that ties the trusted comment to that first signature.
 */
#include "lib/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace zk {
namespace {

std::optional<std::vector<unsigned char>> from_base64(std::string_view text) {
  // Decoding never grows the text (four characters give at most three bytes), so its own length is
  // room enough.
  std::vector<unsigned char> out(text.size());
  std::size_t len = 0;
  // With no end pointer given, libsodium rejects text that has anything but the ignored white
  // space after the base64.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// The views point into `text`, which must outlive them. A final line feed adds no empty line:
// "a\nb\n" gives two lines, while "a\n\nb" gives three.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<MinisignKey> key_from_line(std::string_view line) {
  auto bytes = from_base64(line);
  // The 42 bytes are 2 of algorithm, 8 of key id and 32 of public key, hence the offsets 2 and 10
  // below.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
  MinisignKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.public_key.data(), bytes->data() + 10, 32);
  return key;
}

}  // namespace

std::optional<MinisignKey> parse_minisign_key(std::string_view text) {
  // `sodium_init` returns 1 when it has already run, so only a negative value is a failure.
  if (sodium_init() < 0) return std::nullopt;
  auto lines = lines_of(text);
  if (lines.size() == 1) {
    if (auto key = key_from_line(lines[0])) return key;
    // The base64 of a whole key file.
    auto file = from_base64(lines[0]);
    if (!file) return std::nullopt;
    // The decoded bytes are parsed as key text again; each round is shorter than the one before,
    // so the recursion ends.
    return parse_minisign_key(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  }
  if (lines.size() >= 2 && lines[0].starts_with("untrusted comment:")) return key_from_line(lines[1]);
  return std::nullopt;
}

std::string verify_minisign(const MinisignKey& key, std::string_view signature_file, std::string_view message) {
  if (sodium_init() < 0) return "crypto library unavailable";
  auto lines = lines_of(signature_file);
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with("trusted comment: ")) {
    return "malformed signature file";
  }
  auto sig = from_base64(lines[1]);
  // 2 bytes of algorithm, 8 of key id and 64 of signature make 74.
  if (!sig || sig->size() != 74) return "malformed signature";
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !legacy) return "unsupported signature algorithm";
  // Compared first so that a wrong key gets its own message instead of a plain mismatch.
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0) return "signature made with another key";
  const unsigned char* signature = sig->data() + 10;

  bool good = false;
  if (prehashed) {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       nullptr, 0);
    good = crypto_sign_verify_detached(signature, hash, sizeof hash, key.public_key.data()) == 0;
  } else {
    good = crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size(), key.public_key.data()) == 0;
  }
  if (!good) return "signature does not match";

  const std::string_view trusted = lines[2].substr(std::strlen("trusted comment: "));
  auto global = from_base64(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) return "malformed global signature";
  // The global signature covers the 64 raw signature bytes followed by the comment without its
  // "trusted comment: " prefix, so a comment moved over from another signature fails.
  std::vector<unsigned char> signed_part(signature, signature + crypto_sign_BYTES);
  signed_part.insert(signed_part.end(), trusted.begin(), trusted.end());
  if (crypto_sign_verify_detached(global->data(), signed_part.data(), signed_part.size(), key.public_key.data()) != 0) {
    return "trusted comment does not match";
  }
  return "";
}

}  // namespace zk
