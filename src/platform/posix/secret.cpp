#include "platform/secret.h"

#include "platform/folders.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zk::platform {
namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

enum class KeyFile { ok, missing, wrong_length, failed };

// What kept the key from being had, for the log line of the caller.
void say(std::string* why, const std::string& path, const std::string& what) {
  if (why) *why = "key file " + path + " " + what;
}

KeyFile read_key(const std::string& path, Key& key, std::string* why = nullptr) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    say(why, path, error == ENOENT ? "is missing" : std::string("cannot be read: ") + std::strerror(error));
    return error == ENOENT ? KeyFile::missing : KeyFile::failed;
  }
  struct stat st {};
  KeyFile outcome = KeyFile::failed;
  say(why, path, "is not a regular file");
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // One byte more than a key tells a longer file from a whole key.
    std::array<unsigned char, crypto_secretbox_KEYBYTES + 1> bytes{};
    std::size_t got = 0;
    for (;;) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) say(why, path, std::string("cannot be read: ") + std::strerror(errno));
      if (n <= 0) {
        outcome = n == 0 ? (got == key.size() ? KeyFile::ok : KeyFile::wrong_length) : KeyFile::failed;
        break;
      }
      got += static_cast<std::size_t>(n);
      if (got == bytes.size()) {
        outcome = KeyFile::wrong_length;
        break;
      }
    }
    if (outcome == KeyFile::wrong_length) say(why, path, "has the wrong length");
    if (outcome == KeyFile::ok) std::copy_n(bytes.begin(), key.size(), key.begin());
    sodium_memzero(bytes.data(), bytes.size());
  }
  ::close(fd);
  return outcome;
}

// Writes a fresh key beside `path`; the temporary name when that worked.
std::optional<std::string> write_new_key(const std::string& path) {
  Key key{};
  randombytes_buf(key.data(), key.size());
  const std::string tmp = path + ".tmp" + std::to_string(::getpid());
  // The temporary file sits in the key's own folder because link() and rename() cannot cross file
  // systems. O_TRUNC clears a leftover from an earlier process with the same pid.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  // A short write counts as failure, and the fsync comes before the caller gives the file its
  // final name, so that name is not put on a key still unwritten.
  const bool ok = fd >= 0 && ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  sodium_memzero(key.data(), key.size());
  if (fd < 0) return std::nullopt;
  if (::close(fd) != 0 || !ok) {
    ::unlink(tmp.c_str());
    return std::nullopt;
  }
  return tmp;
}

// The user's key. With `create`, a missing key file is made once (a racing second creator
// reads the winner's key), and one of the wrong length, whose secrets could not be opened
// anyway, is replaced by a new key in one rename.
std::optional<Key> load_or_create_key(bool create, bool* replaced, std::string* why) {
  if (why) *why = "no key could be had";
  if (sodium_init() < 0) return std::nullopt;
  auto path = secret_key_path();
  if (!path) return std::nullopt;
  Key key{};
  const KeyFile found = read_key(*path, key, why);
  if (found == KeyFile::ok) return key;
  if (!create || (found != KeyFile::missing && found != KeyFile::wrong_length)) return std::nullopt;
  auto folder = config_folder();
  if (folder) ::mkdir(folder->c_str(), 0700);
  auto tmp = write_new_key(*path);
  if (!tmp) return std::nullopt;
  if (found == KeyFile::missing) {
    // link() fails when another process created the key first; then use theirs.
    ::link(tmp->c_str(), path->c_str());
    ::unlink(tmp->c_str());
  } else if (::rename(tmp->c_str(), path->c_str()) == 0) {
    if (replaced) *replaced = true;
  } else {
    ::unlink(tmp->c_str());
  }
  if (read_key(*path, key, why) == KeyFile::ok) return key;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> secret_key_path() {
  auto folder = config_folder();
  if (!folder) return std::nullopt;
  return *folder + "/zelkwall.key";
}

bool is_protected(std::string_view value) { return value.substr(0, protected_prefix.size()) == protected_prefix; }

std::optional<std::string> protect_secret(std::string_view clear, bool* key_replaced, std::string* why) {
  auto key = load_or_create_key(true, key_replaced, why);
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

std::optional<std::string> unprotect_secret(std::string_view value, std::string* why) {
  if (why) *why = "it is not a sealed value";
  if (!is_protected(value)) return std::nullopt;
  auto key = load_or_create_key(false, nullptr, why);
  if (!key) return std::nullopt;
  if (why) *why = "it is not a sealed value";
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
    if (why) *why = "it was sealed under another key";
    return std::nullopt;
  }
  return clear;
}

}  // namespace zk::platform
