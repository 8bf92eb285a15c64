// Decides whether the page may call one shell service, and whether the opener may open a URL.
#pragma once

#include "config/permissions.h"

#include <string>
#include <string_view>

namespace zk::shell {

enum class Verdict { allowed, not_granted, other_window, foreign_page };

Verdict check_service(const config::PermissionSet& grant, std::string_view service, std::string_view window_label,
                      bool local_page);

// The refusal text a call gets for a verdict other than `allowed`.
std::string refusal_text(Verdict verdict, std::string_view service, std::string_view window_label);

// A pattern where "*" matches any run of characters (the grant's patterns end in one).
bool pattern_matches(std::string_view pattern, std::string_view text);

bool url_in_scope(const config::PermissionSet& grant, std::string_view url);

// The opener's refusal for a URL outside its scope.
std::string url_refusal_text(std::string_view url);

}  // namespace zk::shell
