#include "platform/secret.h"

#include "platform/folders.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <vector>

namespace zk::platform {
namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

bool read_key(const std::string& path, Key& key) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = ::read(fd, key.data(), key.size());
  ::close(fd);
  return n == static_cast<ssize_t>(key.size());
}

// Creates the key file once; a racing second creator reads the winner's key.
std::optional<Key> load_or_create_key(bool create) {
  if (sodium_init() < 0) return std::nullopt;
  auto path = secret_key_path();
  if (!path) return std::nullopt;
  Key key{};
  if (read_key(*path, key)) return key;
  if (!create) return std::nullopt;
  auto folder = config_folder();
  if (folder) ::mkdir(folder->c_str(), 0700);
  randombytes_buf(key.data(), key.size());
  const std::string tmp = *path + ".tmp" + std::to_string(::getpid());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  const bool ok = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  ::close(fd);
  // link() fails when another process created the key first; then use theirs.
  if (ok) ::link(tmp.c_str(), path->c_str());
  ::unlink(tmp.c_str());
  Key stored{};
  if (read_key(*path, stored)) return stored;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> secret_key_path() {
  auto folder = config_folder();
  if (!folder) return std::nullopt;
  return *folder + "/zelkwall.key";
}

bool is_protected(std::string_view value) { return value.substr(0, protected_prefix.size()) == protected_prefix; }

std::optional<std::string> protect_secret(std::string_view clear) {
  auto key = load_or_create_key(true);
  if (!key) return std::nullopt;
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + clear.size());
  unsigned char* nonce = box.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(clear.data()),
                        clear.size(), nonce, key->data());
  std::string b64(sodium_base64_encoded_len(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
  b64.resize(b64.find('\0') == std::string::npos ? b64.size() : b64.find('\0'));
  return std::string(protected_prefix) + b64;
}

std::optional<std::string> unprotect_secret(std::string_view value) {
  if (!is_protected(value)) return std::nullopt;
  auto key = load_or_create_key(false);
  if (!key) return std::nullopt;
  const std::string_view b64 = value.substr(protected_prefix.size());
  std::vector<unsigned char> box(b64.size());
  std::size_t len = 0;
  if (sodium_base642bin(box.data(), box.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  if (len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
  std::string clear(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()), box.data() + crypto_secretbox_NONCEBYTES,
                                 len - crypto_secretbox_NONCEBYTES, box.data(), key->data()) != 0) {
    return std::nullopt;
  }
  return clear;
}

}  // namespace zk::platform
