// Protection of secrets at rest for the signed-in user.
//
// A protected value is a text that begins with `protected_prefix`; anything else is a
// clear value. Values are sealed with a random per-user key kept in a 0600 file in the
// user's config folder (outside the program's data folder).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zk::platform {

inline constexpr std::string_view protected_prefix = "zkp1:";

bool is_protected(std::string_view value);

// The protected form of `clear`; nullopt when no key can be had, with `why` (when given)
// saying why. A key file of the wrong length is replaced by a new key first; `key_replaced`
// (when given) is then set to true.
std::optional<std::string> protect_secret(std::string_view clear, bool* key_replaced = nullptr, std::string* why = nullptr);

// The clear text of a protected value; nullopt when it does not open under this user's key,
// with `why` (when given) saying what stood in the way (never the value itself).
std::optional<std::string> unprotect_secret(std::string_view value, std::string* why = nullptr);

// Path of the key file (for tests and diagnostics).
std::optional<std::string> secret_key_path();

}  // namespace zk::platform
